// The inverse transform's vector form gives the portable form's bytes, for
// blocks from small to wrapping-large and for both writing and adding; the
// residue reader, which takes refinement bits many at a time, reads what a
// reader taking one bit at a time reads; the vector colour conversions give
// the one-pixel-at-a-time formula's bytes at every width.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bink_tables.h"
#include "bink_transforms.h"

namespace drev::cinedeck {
namespace {

struct BlockKind {
  const char* name;
  int32_t magnitude;  // coefficients drawn from -magnitude .. magnitude
  int rows, cols;     // the non-zero ones fill this top-left corner of the block
};

// The vector form picks a shorter path by how many rows and columns hold
// coefficients, so the corners cover each of its paths (one, two, four and
// eight rows; four and eight columns).
TEST(InverseTransform, VectorFormMatchesThePortableForm) {
  const BlockKind kinds[] = {
      {"dc only", 1 << 16, 1, 1},
      {"low frequencies", 4000, 1, 6},
      {"every coefficient", 2000, 8, 8},
      {"clamped both ways", 1 << 20, 8, 8},
      {"wrapping products", INT32_MAX, 8, 8},
      {"zero", 0, 8, 8},
      {"first two rows", 1 << 20, 2, 8},
      {"first two rows, wrapping", INT32_MAX, 2, 8},
      {"first row, four columns", 1 << 20, 1, 4},
      {"two rows, four columns", 4000, 2, 4},
      {"two rows, four columns, wrapping", INT32_MAX, 2, 4},
      {"four rows", 1 << 20, 4, 8},
      {"four rows, four columns", 1 << 20, 4, 4},
      {"every row, four columns", 1 << 20, 8, 4},
      {"first column", 1 << 20, 8, 1},
      {"four rows, wrapping", INT32_MAX, 4, 8},
  };
  std::mt19937 rng(77);
  for (const BlockKind& kind : kinds) {
    std::uniform_int_distribution<int64_t> value(-int64_t(kind.magnitude), int64_t(kind.magnitude));
    for (int trial = 0; trial < 200; ++trial) {
      int32_t block[64] = {};
      for (int r = 0; r < kind.rows; ++r)
        for (int c = 0; c < kind.cols; ++c) block[r * 8 + c] = int32_t(value(rng));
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

// The residue format read one bit at a time: a list of (first coefficient,
// mode) entries walked once per bit plane, after one refinement bit for each
// coefficient already non-zero; count is the budget of values and refinements.
void ResidueOneBitAtATime(BitReader& bits, int16_t block[64], int count) {
  struct Entry {
    int coef, mode;
  };
  std::vector<Entry> list = {{4, 0}, {24, 0}, {44, 0}, {0, 2}};
  std::vector<int> nonzero;
  int mask = 1 << bits.Read(3);
  bool done = false;
  auto value = [&](int index) {
    const int pos = kCoefficientScan[index & 63];
    block[pos] = int16_t(bits.Read(1) ? -mask : mask);
    nonzero.push_back(pos);
    return --count < 0;
  };
  // Returns true when the budget is spent; new entries go to the front.
  auto four = [&](int first, size_t& at) {
    for (int j = 0; j < 4; ++j) {
      if (bits.Read(1)) {
        list.insert(list.begin(), Entry{first + j, 3});
        ++at;
      } else if (value(first + j)) {
        return true;
      }
    }
    return false;
  };
  for (; mask && !done; mask >>= 1) {
    const size_t known = nonzero.size();
    for (size_t i = 0; i < known; ++i) {
      if (!bits.Read(1)) continue;
      int16_t& v = block[nonzero[i]];
      v = int16_t(v < 0 ? v - mask : v + mask);
      if (--count < 0) return;
    }
    for (size_t at = 0; at < list.size() && !done;) {
      Entry e = list[at];
      if (e.coef == 0 && e.mode == 0) {
        ++at;
        continue;
      }
      if (!bits.Read(1)) {
        ++at;
        continue;
      }
      switch (e.mode) {
        case 0:
          list[at] = {e.coef + 4, 1};
          done = four(e.coef, at);
          break;
        case 1:
          list[at].mode = 2;
          for (int k = 1; k <= 3; ++k) list.push_back({e.coef + 4 * k, 2});
          break;
        case 2:
          list[at] = {0, 0};
          ++at;
          done = four(e.coef, at);
          break;
        default:
          list[at] = {0, 0};
          ++at;
          done = value(e.coef);
          break;
      }
    }
  }
}

TEST(ResidueReader, MatchesAReaderTakingOneBitAtATime) {
  std::mt19937 rng(5);
  for (const int ones_in_8 : {1, 4, 7}) {  // sparse, even and dense bit streams
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint8_t> data(96);
      for (uint8_t& b : data) {
        b = 0;
        for (int k = 0; k < 8; ++k) b = uint8_t(b | (int(rng() % 8) < ones_in_8 ? 1 << k : 0));
      }
      const int count = int(rng() % 128);
      BitReader want_bits(data.data(), data.size(), true), got_bits(data.data(), data.size(), true);
      int16_t want[64] = {}, got[64] = {};
      ResidueOneBitAtATime(want_bits, want, count);
      ReadResidue(got_bits, got, count);
      ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << ones_in_8 << "/8 ones, trial " << trial;
      ASSERT_EQ(want_bits.position(), got_bits.position()) << ones_in_8 << "/8 ones, trial " << trial;
    }
  }
}

// DCT coefficients read one bit at a time: the same list of (first
// coefficient, mode) entries walked once per bit count, spent entries marked
// and passed over without a bit.
int DctOneBitAtATime(BitReader& bits, int32_t block[64], uint8_t coded[64], int* quant) {
  struct Entry {
    int coef, mode;
  };
  std::vector<Entry> list = {{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}};
  int count = 0;
  auto value = [&](int index, int nbits) {
    int32_t v;
    if (nbits == 0) {
      v = bits.Read(1) ? -1 : 1;
    } else {
      v = int32_t(bits.Read(nbits)) | (int32_t(1) << nbits);
      if (bits.Read(1)) v = -v;
    }
    block[kCoefficientScan[index & 63]] = v;
    coded[count++] = uint8_t(index & 63);
  };
  auto four = [&](int first, int nbits, size_t& at) {
    for (int j = 0; j < 4; ++j) {
      if (bits.Read(1)) {
        list.insert(list.begin(), Entry{first + j, 3});
        ++at;
      } else {
        value(first + j, nbits);
      }
    }
  };
  for (int nbits = int(bits.Read(4)) - 1; nbits >= 0; --nbits) {
    for (size_t at = 0; at < list.size();) {
      const Entry e = list[at];
      if ((e.coef == 0 && e.mode == 0) || !bits.Read(1)) {
        ++at;
        continue;
      }
      switch (e.mode) {
        case 0:
          list[at] = {e.coef + 4, 1};
          four(e.coef, nbits, at);
          break;
        case 1:
          list[at].mode = 2;
          for (int k = 1; k <= 3; ++k) list.push_back({e.coef + 4 * k, 2});
          break;
        case 2:
          list[at] = {0, 0};
          ++at;
          four(e.coef, nbits, at);
          break;
        default:
          list[at] = {0, 0};
          ++at;
          value(e.coef, nbits);
          break;
      }
    }
  }
  *quant = int(bits.Read(4));
  return count;
}

TEST(DctReader, MatchesAReaderTakingOneBitAtATime) {
  std::mt19937 rng(11);
  for (const int ones_in_8 : {1, 3, 6}) {  // sparse to dense blocks
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<uint8_t> data(160);
      for (uint8_t& b : data) {
        b = 0;
        for (int k = 0; k < 8; ++k) b = uint8_t(b | (int(rng() % 8) < ones_in_8 ? 1 << k : 0));
      }
      data[0] = uint8_t((data[0] & 0xF0) | rng() % 16);  // every bit count, the top ones too
      BitReader want_bits(data.data(), data.size(), true), got_bits(data.data(), data.size(), true);
      int32_t want[64] = {}, got[64] = {};
      uint8_t want_coded[64], got_coded[64];
      int want_quant = -1, got_quant = -1;
      const int want_n = DctOneBitAtATime(want_bits, want, want_coded, &want_quant);
      const int got_n = ReadDctCoefficients(got_bits, got, got_coded, &got_quant);
      const std::string where = std::to_string(ones_in_8) + "/8 ones, trial " + std::to_string(trial);
      ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << where;
      ASSERT_EQ(want_n, got_n) << where;
      ASSERT_EQ(0, std::memcmp(want_coded, got_coded, size_t(want_n))) << where;
      ASSERT_EQ(want_quant, got_quant) << where;
      ASSERT_EQ(want_bits.position(), got_bits.position()) << where;
    }
  }
}

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

TEST(ColourConversion, VectorFormsMatchThePixelFormulaAtEveryWidth) {
  std::mt19937 rng(9);
  for (const bool with_alpha : {false, true})
    for (uint32_t width : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 63u, 64u, 70u, 97u}) {
      const uint32_t height = 5;
      const uint32_t cw = (width + 1) / 2 + 8, ch = (height + 1) / 2;  // chroma rows wider than needed
      std::vector<uint8_t> y(size_t(width + 3) * height), cb(size_t(cw) * ch), cr(size_t(cw) * ch),
          a(size_t(width + 3) * height);
      for (auto* plane : {&y, &cb, &cr, &a})
        for (uint8_t& v : *plane) v = uint8_t(rng());
      std::vector<uint8_t> got(size_t(width) * height * 4);
      ConvertToRgba(y.data(), width + 3, cb.data(), cr.data(), cw, with_alpha ? a.data() : nullptr, width + 3, width,
                    height, got.data());
      for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) {
          const int Y = y[r * (width + 3) + c], Cb = cb[(r / 2) * cw + c / 2], Cr = cr[(r / 2) * cw + c / 2];
          const uint8_t want[4] = {Clamp(Y + ((359 * Cr - 45824) >> 8)), Clamp(Y + ((34816 - 183 * Cr - 88 * Cb) >> 8)),
                                   Clamp(Y + ((454 * Cb - 57984) >> 8)),
                                   with_alpha ? a[r * (width + 3) + c] : uint8_t(255)};
          ASSERT_EQ(0, std::memcmp(want, &got[(size_t(r) * width + c) * 4], 4))
              << width << " wide, alpha " << with_alpha << ", pixel " << c << "," << r;
        }
    }
}

}  // namespace
}  // namespace drev::cinedeck
