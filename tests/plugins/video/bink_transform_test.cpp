// The inverse transform's vector form gives the portable form's bytes, for
// blocks from small to wrapping-large and for both writing and adding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "bink_transforms.h"

namespace drev::cinedeck {
namespace {

struct BlockKind {
  const char* name;
  int32_t magnitude;   // coefficients drawn from -magnitude .. magnitude
  int coefficients;    // how many of the 64 are non-zero (from the first)
};

TEST(InverseTransform, VectorFormMatchesThePortableForm) {
  const BlockKind kinds[] = {
      {"dc only", 1 << 16, 1},        {"low frequencies", 4000, 6},  {"every coefficient", 2000, 64},
      {"clamped both ways", 1 << 20, 64}, {"wrapping products", INT32_MAX, 64}, {"zero", 0, 64},
  };
  std::mt19937 rng(77);
  for (const BlockKind& kind : kinds) {
    std::uniform_int_distribution<int64_t> value(-int64_t(kind.magnitude), int64_t(kind.magnitude));
    for (int trial = 0; trial < 200; ++trial) {
      int32_t block[64] = {};
      for (int i = 0; i < kind.coefficients; ++i) block[i] = int32_t(value(rng));
      if (trial % 7 == 0) block[63] = int32_t(value(rng));  // a lone high frequency
      uint8_t start[12 * 8];  // 8 rows at stride 12, the bytes between rows untouched
      for (uint8_t& b : start) b = uint8_t(rng());
      for (bool add : {false, true}) {
        uint8_t want[sizeof start], got[sizeof start];
        std::memcpy(want, start, sizeof start);
        std::memcpy(got, start, sizeof start);
        int32_t a[64], b[64];
        std::memcpy(a, block, sizeof block);
        std::memcpy(b, block, sizeof block);
        if (add) {
          IdctAddPortable(a, want, 12);
          IdctAdd(b, got, 12);
        } else {
          IdctPutPortable(a, want, 12);
          IdctPut(b, got, 12);
        }
        ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << kind.name << " trial " << trial << (add ? " add" : " put");
      }
    }
  }
}

}  // namespace
}  // namespace drev::cinedeck
