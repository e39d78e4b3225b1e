// The readers' fuzz drivers without libFuzzer:
//   fuzz_readers <reader> [iterations] [seed]   every truncation and that many mutations
//                                               of each seed (writer output)
//   fuzz_readers <reader> --replay file...      feeds files as they are, printing for each
//                                               whether it was read or refused
//   fuzz_readers <reader> --seeds dir           writes the reader's seeds into dir
//   fuzz_readers --write-corpus dir             writes every reader's seeds into
//                                               dir/<reader>/ (the committed corpus)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_readers.h"
#include "support/assets/fuzz.h"

namespace {

using namespace drev::fuzz;

std::string FileName(const Seed& s) { return s.damaged ? s.name : "seed-" + s.name; }

int WriteCorpus(const std::filesystem::path& root) {
  for (const Reader& r : Readers()) {
    const std::filesystem::path dir = root / r.name;
    std::filesystem::create_directories(dir);
    for (const Seed& s : r.seeds()) {
      if (s.bytes.empty() && !s.damaged) {
        std::fprintf(stderr, "%s: the writer made no bytes for %s\n", r.name, s.name.c_str());
        return 1;
      }
      std::ofstream out(dir / FileName(s), std::ios::binary | std::ios::trunc);
      out << s.bytes;
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (dir / FileName(s)).c_str());
        return 1;
      }
    }
  }
  return 0;
}

int Replay(const Reader& reader, int count, char** files) {
  for (int i = 0; i < count; ++i) {
    std::ifstream in(files[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", files[i]);
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Outcome outcome = reader.drive(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    std::printf("%s: %s\n", files[i], outcome == Outcome::kRead ? "read" : "refused");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) return WriteCorpus(argv[2]);
  if (argc > 2 && std::strcmp(argv[2], "--replay") == 0) {
    const Reader* reader = FindReader(argv[1]);
    if (!reader) {
      std::fprintf(stderr, "unknown reader %s\n", argv[1]);
      return 2;
    }
    return Replay(*reader, argc - 3, argv + 3);
  }
  std::string names;
  for (const Reader& r : Readers()) names += (names.empty() ? "" : "|") + std::string(r.name);
  return drev::test::RunFuzzDriver(
      argc, argv, names.c_str(),
      [](const std::string& name) {
        std::vector<std::string> bytes;
        if (const Reader* r = FindReader(name))
          for (const Seed& s : r->seeds()) bytes.push_back(s.bytes);
        return bytes;
      },
      [](const std::string& name, const uint8_t* data, size_t size) {
        // An exact-size copy, so that a read past the input is caught by the sanitizers.
        const std::vector<uint8_t> bytes(data, data + size);
        if (const Reader* r = FindReader(name)) r->drive(bytes.empty() ? nullptr : bytes.data(), bytes.size());
      });
}
