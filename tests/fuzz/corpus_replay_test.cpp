// Replays every reader's corpus (tests/corpus/<reader>/): the fixture writers' seeds and
// every input that once crashed, hung or allocated too much. Each file must be read or
// refused; a crash, a failed driver check or (in the sanitizer build) a sanitizer report
// stops the test. Seeds ("seed-*") must still be read: a refused seed means its format
// moved on and the corpus needs `fuzz_readers --write-corpus tests/corpus` (docs/fuzzing.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/fuzz_readers.h"

namespace drev::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = DREV_CORPUS_DIR;

std::vector<fs::path> FilesOf(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, EveryFolderHasAReaderAndEveryReaderSeeds) {
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(kCorpus))
    if (e.is_directory()) folders.insert(e.path().filename().string());
  for (const std::string& f : folders) EXPECT_NE(FindReader(f), nullptr) << "tests/corpus/" << f << " has no reader";
  for (const Reader& r : Readers()) {
    const std::vector<fs::path> files = FilesOf(kCorpus / r.name);
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const fs::path& p) { return p.filename().string().rfind("seed-", 0) == 0; }))
        << "tests/corpus/" << r.name << " holds no seed";
  }
}

class CorpusReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusReplay, EveryFileIsReadOrRefused) {
  const Reader* reader = FindReader(GetParam());
  ASSERT_NE(reader, nullptr);
  for (const fs::path& file : FilesOf(kCorpus / reader->name)) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named before it runs: a crash shows which file it was.
    std::fprintf(stderr, "replaying %s/%s (%zu bytes)\n", reader->name, file.filename().c_str(), bytes.size());
    std::fflush(stderr);
    const Outcome outcome = reader->drive(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (file.filename().string().rfind("seed-", 0) == 0) {
      EXPECT_TRUE(outcome == Outcome::kRead) << file.filename() << " is a seed its reader refuses: rewrite the seeds";
    }
  }
}

std::vector<const char*> ReaderNames() {
  std::vector<const char*> names;
  for (const Reader& r : Readers()) names.push_back(r.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Readers, CorpusReplay, ::testing::ValuesIn(ReaderNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace drev::fuzz
