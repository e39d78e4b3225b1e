#include "support/assets/fuzz.h"

namespace drev::test {

void ForEachTruncation(const std::string& bytes, size_t max_cuts,
                       const std::function<void(const std::string&)>& feed) {
  const size_t n = bytes.size();
  if (n <= max_cuts + 64) {
    for (size_t len = 0; len < n; ++len) feed(bytes.substr(0, len));
    return;
  }
  for (size_t i = 0; i < max_cuts; ++i) feed(bytes.substr(0, n * i / max_cuts));
  for (size_t len = n - 64; len < n; ++len) feed(bytes.substr(0, len));
}

void ForEachMutation(const std::string& bytes, int iterations, uint32_t seed,
                     const std::function<void(const std::string&)>& feed) {
  std::mt19937 rng(seed);
  static const uint8_t kExtremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  for (int it = 0; it < iterations; ++it) {
    std::string m = bytes;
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
    if (rng() % 8 == 0) m.resize(rng() % m.size());
    feed(m);
  }
}

}  // namespace drev::test
