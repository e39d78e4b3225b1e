// Damaged movies are refused at open or decode safely: random truncations, bit
// flips and rewritten header words over a movie that uses every block type.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "fuzz_body.h"
#include "movie_builder.h"

namespace drev::test::video {
namespace {

TEST(DamagedMovies, AreRefusedOrDecodedSafely) {
  const std::vector<uint8_t> good = RichMovie();
  {
    Stream s(good);
    ASSERT_TRUE(s);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(s.Next().empty()) << i;
    EXPECT_FALSE(s.Audio().empty());
  }
  std::mt19937 rng(20261217);
  const auto started = std::chrono::steady_clock::now();
  const uint32_t edge_values[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, uint32_t(good.size()), 4096, 65535};
  for (int iter = 0; iter < 600; ++iter) {
    std::vector<uint8_t> bytes = good;
    switch (iter % 4) {
      case 0:
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        for (uint32_t n = 1 + rng() % 8; n > 0; --n) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 2: {
        // Rewrite one word of the header, the track tables or the index.
        const size_t header = 44 + 12 * 2 + 4 * 4;
        const size_t at = (rng() % (header / 4)) * 4;
        const uint32_t v = (rng() & 1) ? edge_values[rng() % 8] : uint32_t(rng());
        for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
        break;
      }
      default:
        // Flip bits in the packets only, so that the frames still open.
        for (uint32_t n = 1 + rng() % 16; n > 0; --n) {
          const size_t at = 84 + rng() % (bytes.size() - 84);
          bytes[at] ^= uint8_t(1u << (rng() % 8));
        }
        break;
    }
    FuzzOneInput(bytes.data(), bytes.size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 30.0);
}

}  // namespace
}  // namespace drev::test::video
