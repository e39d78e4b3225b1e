/*
 * Feeds damaged copies of well-formed inputs to a reader callback. RunFuzzDriver binds the reader
 * name and hands the remaining words to RunFuzzWords, which writes seeds, replays files, or runs
 * each seed through truncations and then mutations. The callbacks return nothing, so the final
 * summary is reached just when each call has come back.
 */
#include "support/assets/fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace drev::test {

void ForEachTruncation(const std::string& bytes, size_t max_cuts,
                       const std::function<void(const std::string&)>& feed) {
  const size_t n = bytes.size();
  // Above this limit n - 64 is at least 1, so the tail loop below cannot wrap around.
  if (n <= max_cuts + 64) {
    for (size_t len = 0; len < n; ++len) feed(bytes.substr(0, len));
    return;
  }
  // With 10000 bytes and 4000 cuts the lengths run 0, 2, 5, 7 and so on. The full input is not fed
  // in either branch.
  for (size_t i = 0; i < max_cuts; ++i) feed(bytes.substr(0, n * i / max_cuts));
  for (size_t len = n - 64; len < n; ++len) feed(bytes.substr(0, len));
}

void ForEachMutation(const std::string& bytes, int iterations, uint32_t seed,
                     const std::function<void(const std::string&)>& feed) {
  // Drawing raw values and reducing them with % keeps the sequence the same across standard
  // libraries, which distributions would not.
  std::mt19937 rng(seed);
  static const uint8_t kExtremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  for (int it = 0; it < iterations; ++it) {
    std::string m = bytes;
    // An empty input has no position to edit, and rng() % 0 is undefined, so it is fed unchanged.
    if (m.empty()) {
      feed(m);
      continue;
    }
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t pos = rng() % m.size();
      switch (rng() % 3) {
        case 0: m[pos] = static_cast<char>(m[pos] ^ (1u << (rng() % 8))); break;
        case 1: m[pos] = static_cast<char>(kExtremes[rng() % 5]); break;
        default: m[pos] = static_cast<char>(rng()); break;
      }
    }
    // About one input in eight is cut, to between 0 and size - 1 bytes.
    if (rng() % 8 == 0) m.resize(rng() % m.size());
    feed(m);
  }
}

namespace {

// The words after the program (and the reader, for several readers), for the inputs of
// one reader named `name`: "--seeds dir", "--replay file..." or "[iterations] [seed]".
// With `seeds_required`, a reader without seeds is unknown (exit code 2).
int RunFuzzWords(int count, char** words, const std::string& name,
                 const std::function<std::vector<std::string>()>& seeds,
                 const std::function<void(const uint8_t* data, size_t size)>& feed, int default_iterations,
                 bool seeds_required) {
  if (count > 1 && std::strcmp(words[0], "--seeds") == 0) {
    int n = 0;
    for (const std::string& s : seeds()) {
      std::ofstream out(std::string(words[1]) + "/seed" + std::to_string(n++), std::ios::binary);
      out << s;
    }
    // Parsed as (n || !seeds_required) ? 0 : 2.
    return n || !seeds_required ? 0 : 2;
  }
  if (count > 0 && std::strcmp(words[0], "--replay") == 0) {
    for (int i = 1; i < count; ++i) {
      std::ifstream in(words[i], std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
  }
  const int iterations = count > 0 ? std::atoi(words[0]) : default_iterations;
  uint32_t seed = count > 1 ? static_cast<uint32_t>(std::strtoul(words[1], nullptr, 10)) : 1;
  const std::vector<std::string> inputs = seeds();
  if (inputs.empty() && seeds_required) {
    std::fprintf(stderr, "unknown reader %s\n", name.c_str());
    return 2;
  }
  size_t fed = 0;
  auto one = [&](const std::string& m) {
    feed(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    ++fed;
  };
  for (const std::string& s : inputs) {
    ForEachTruncation(s, 4000, one);
    // The random seed rises by one per input: started with 1, the third input uses 3.
    ForEachMutation(s, iterations, seed++, one);
  }
  std::printf("%s: %zu inputs, no failure\n", name.c_str(), fed);
  return 0;
}

}  // namespace

int RunFuzzDriver(int argc, char** argv, const char* readers,
                  const std::function<std::vector<std::string>(const std::string& reader)>& seeds,
                  const std::function<void(const std::string& reader, const uint8_t* data, size_t size)>& feed) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <%s> [iterations] [seed] | --replay file... | --seeds dir\n", argv[0], readers);
    return 2;
  }
  const std::string reader = argv[1];
  // The program name and reader are skipped. An unknown reader is recognised by its empty seed
  // list.
  return RunFuzzWords(
      argc - 2, argv + 2, reader, [&] { return seeds(reader); },
      [&](const uint8_t* data, size_t size) { feed(reader, data, size); }, 100000, true);
}

}  // namespace drev::test
