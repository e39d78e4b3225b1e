#include "bink_transforms.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The inverse DCT picks an AVX2 form at run time where the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CINEDECK_X86_DISPATCH 1
#include <immintrin.h>
#else
#define CINEDECK_X86_DISPATCH 0
#endif

#include "bink_tables.h"

namespace drev::cinedeck {

namespace {

// Both coefficient readers keep a list of entries (first coefficient, mode)
// in locals: used from start to end of two 128-entry arrays that begin at 64,
// prepends going below start and appends above end.

// nbits bits under a leading 1, then the sign: one read of nbits + 1 bits.
CINEDECK_INLINE int32_t ReadDctValue(BitReader& bits, int nbits) {
  const uint32_t raw = bits.Read(nbits + 1);
  const int32_t v = int32_t((raw & ((1u << nbits) - 1)) | (1u << nbits));
  return (raw >> nbits) ? -v : v;
}

inline uint8_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : uint8_t(v)); }

inline int32_t M(int32_t k, int32_t v) { return (k * v) >> 11; }

template <typename In, typename Out>
inline void Idct8(const In* x, ptrdiff_t step, Out out) {
  const int32_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step], x4 = x[4 * step],
                x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
  const int32_t a0 = x0 + x4, a1 = x0 - x4, a2 = x2 + x6, a3 = M(2896, x2 - x6);
  const int32_t a4 = x5 + x3, a5 = x5 - x3, a6 = x1 + x7, a7 = x1 - x7;
  const int32_t b0 = a4 + a6;
  const int32_t b1 = M(3784, a5 + a7);
  const int32_t b2 = M(-5352, a5) - b0 + b1;
  const int32_t b3 = M(2896, a6 - a4) - b2;
  const int32_t b4 = M(2217, a7) + b3 - b1;
  out(0, a0 + a2 + b0);
  out(1, a1 + a3 - a2 + b2);
  out(2, a1 - a3 + a2 + b3);
  out(3, a0 - a2 - b4);
  out(4, a0 - a2 + b4);
  out(5, a1 - a3 + a2 - b3);
  out(6, a1 + a3 - a2 - b2);
  out(7, a0 + a2 - b0);
}

void IdctColumns(int32_t block[64]) {
  for (int c = 0; c < 8; ++c) {
    int32_t* col = block + c;
    Idct8(col, 8, [col](int i, int32_t v) { col[i * 8] = v; });
  }
}

}  // namespace

namespace {

// The readers work on a local copy of the bit reader: kept in registers, as
// the coefficient stores could otherwise alias it.
//
// Each pass over the coefficient list drops the entries it spends as it goes,
// so that the entries from pos to end are always live and a run of zero bits
// (each leaving its entry as it is) is taken in one step, not a branch per bit.
CINEDECK_INLINE int ReadDctCoefficientsFrom(BitReader& bits, int32_t block[64], uint8_t coded[64], int* quant) {
  uint8_t coef[128], mode[128];
  int start = 64, end = 64;
  auto append = [&](int c, int m) {
    if (end >= 128) return;
    coef[end] = uint8_t(c);
    mode[end] = uint8_t(m);
    ++end;
  };
  append(4, 0);
  append(24, 0);
  append(44, 0);
  append(1, 3);
  append(2, 3);
  append(3, 3);
  int count = 0;
  auto read_value = [&](int index, int nbits) CINEDECK_LAMBDA_INLINE {
    index &= 63;
    block[kCoefficientScan[index]] = ReadDctValue(bits, nbits);
    if (count < 64) coded[count++] = uint8_t(index);
  };
  auto read_four = [&](int first, int nbits) CINEDECK_LAMBDA_INLINE {
    for (int j = 0; j < 4; ++j) {
      if (bits.Bit()) {
        if (start > 0) {
          --start;
          coef[start] = uint8_t(first + j);
          mode[start] = 3;
        }
      } else {
        read_value(first + j, nbits);
      }
    }
  };
  const int top = int(bits.Read(4)) - 1;
  for (int nbits = top; nbits >= 0; --nbits) {
    int pos = start, keep = start;  // entries kept so far end at keep
    for (;;) {
      const int live = end - pos;
      if (live <= 0) break;
      bits.Need(32);
      const int zeros = __builtin_ctzll(bits.Window() | (uint64_t(1) << 32));
      const int skip = std::min(zeros, live);
      bits.Drop(skip);
      if (keep != pos)
        for (int k = 0; k < skip; ++k) {
          coef[keep + k] = coef[pos + k];
          mode[keep + k] = mode[pos + k];
        }
      keep += skip;
      pos += skip;
      if (skip == live) break;
      if (zeros == 32) continue;
      bits.Drop(1);
      const int c = coef[pos];
      switch (mode[pos]) {
        case 0:  // stays, as the next four
          coef[pos] = uint8_t(c + 4);
          mode[pos] = 1;
          read_four(c, nbits);
          break;
        case 1:  // stays
          mode[pos] = 2;
          append(c + 4, 2);
          append(c + 8, 2);
          append(c + 12, 2);
          break;
        case 2:  // spent
          ++pos;
          read_four(c, nbits);
          break;
        default:  // spent
          ++pos;
          read_value(c, nbits);
          break;
      }
    }
    end = keep;
  }
  *quant = int(bits.Read(4));
  return count;
}

}  // namespace

int ReadDctCoefficients(BitReader& reader, int32_t block[64], uint8_t coded[64], int* quant) {
  BitReader bits = reader;
  const int n = ReadDctCoefficientsFrom(bits, block, coded, quant);
  reader = bits;
  return n;
}

bool Dequantise(int32_t block[64], const uint8_t* coded, int coded_count, const int32_t* matrix) {
  if (matrix[0] == 0) return false;
  for (int i = 0; i < coded_count; ++i)
    if (matrix[coded[i]] == 0) return false;
  block[0] = int32_t((int64_t(block[0]) * matrix[0]) >> 11);
  for (int i = 0; i < coded_count; ++i) {
    const int k = coded[i];
    int32_t& v = block[kCoefficientScan[k]];
    v = int32_t((int64_t(v) * matrix[k]) >> 11);
  }
  return true;
}

namespace {

CINEDECK_INLINE void ReadResidueFrom(BitReader& bits, int16_t block[64], int count) {
  // The coefficient list (see above) in locals that stay in
  // registers. Each pass drops the entries it spends as it goes, so that the
  // entries from pos to end are always live and their zero bits can be taken
  // together.
  uint8_t coef[128], mode[128];
  int start = 64, end = 64;
  auto append = [&](int c, int m) CINEDECK_LAMBDA_INLINE {
    if (end >= 128) return;
    coef[end] = uint8_t(c);
    mode[end] = uint8_t(m);
    ++end;
  };
  append(4, 0);
  append(24, 0);
  append(44, 0);
  append(0, 2);
  uint8_t nonzero[64];
  int nonzero_count = 0;

  int mask = 1 << bits.Read(3);
  // Returns true when the event budget is spent.
  auto read_value = [&](int index) CINEDECK_LAMBDA_INLINE {
    index &= 63;
    const int pos = kCoefficientScan[index];
    block[pos] = int16_t(bits.Bit() ? -mask : mask);
    if (nonzero_count < 64) nonzero[nonzero_count++] = uint8_t(pos);
    return --count < 0;
  };
  auto read_four = [&](int first) CINEDECK_LAMBDA_INLINE {
    for (int j = 0; j < 4; ++j) {
      if (bits.Bit()) {
        if (start > 0) {
          --start;
          coef[start] = uint8_t(first + j);
          mode[start] = 3;
        }
      } else if (read_value(first + j)) {
        return true;
      }
    }
    return false;
  };
  for (; mask; mask >>= 1) {
    // One bit per coefficient already non-zero: refine those whose bit is
    // set, up to 32 bits at a time, stopping right after the set bit that
    // spends the budget.
    const int known = nonzero_count;
    for (int i = 0; i < known; i += 32) {
      const int n = std::min(known - i, 32);
      bits.Need(n);
      uint32_t set = uint32_t(bits.Window() & ((uint64_t(1) << n) - 1));
      while (set) {
        const int b = __builtin_ctz(set);
        set &= set - 1;
        int16_t& v = block[nonzero[i + b]];
        v = int16_t(v < 0 ? v - mask : v + mask);
        if (--count < 0) {
          bits.Drop(b + 1);
          return;
        }
      }
      bits.Drop(n);
    }
    // One bit per live entry: 0 leaves it, 1 acts on it.
    int pos = start, keep = start;  // entries kept so far end at keep
    for (;;) {
      const int live = end - pos;
      if (live <= 0) break;
      bits.Need(32);
      const int zeros = __builtin_ctzll(bits.Window() | (uint64_t(1) << 32));
      const int skip = std::min(zeros, live);
      bits.Drop(skip);
      if (keep != pos)
        for (int k = 0; k < skip; ++k) {
          coef[keep + k] = coef[pos + k];
          mode[keep + k] = mode[pos + k];
        }
      keep += skip;
      pos += skip;
      if (skip == live) break;
      if (zeros == 32) continue;
      bits.Drop(1);
      const int c = coef[pos];
      switch (mode[pos]) {
        case 0:  // stays, as the next four
          coef[pos] = uint8_t(c + 4);
          mode[pos] = 1;
          if (read_four(c)) return;
          break;
        case 1:  // stays
          mode[pos] = 2;
          append(c + 4, 2);
          append(c + 8, 2);
          append(c + 12, 2);
          break;
        case 2:  // spent
          ++pos;
          if (read_four(c)) return;
          break;
        default:  // spent
          ++pos;
          if (read_value(c)) return;
          break;
      }
    }
    end = keep;
  }
}

}  // namespace

void ReadResidue(BitReader& reader, int16_t block[64], int count) {
  BitReader bits = reader;
  ReadResidueFrom(bits, block, count);
  reader = bits;
}

void IdctPutPortable(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  IdctColumns(block);
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = dst + r * stride;
    Idct8(block + r * 8, 1, [row](int i, int32_t v) { row[i] = Clamp255((v + 127) >> 8); });
  }
}

void IdctAddPortable(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  IdctColumns(block);
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = dst + r * stride;
    Idct8(block + r * 8, 1,
          [row](int i, int32_t v) { row[i] = Clamp255(row[i] + ((v + 127) >> 8)); });
  }
}

#if CINEDECK_X86_DISPATCH
namespace {

// The same transform on eight lanes of 32-bit integers: the column pass works
// on the rows as vectors, the row pass on the transposed block. Every step is
// the portable one's 32-bit wrapping arithmetic, so results are identical.
#define CINEDECK_AVX2 __attribute__((target("avx2"), always_inline)) inline

CINEDECK_AVX2 __m256i MulShift(int32_t k, __m256i v) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(k), v), 11);
}

CINEDECK_AVX2 void Idct8Lanes(__m256i x[8]) {
  const __m256i a0 = _mm256_add_epi32(x[0], x[4]), a1 = _mm256_sub_epi32(x[0], x[4]);
  const __m256i a2 = _mm256_add_epi32(x[2], x[6]), a3 = MulShift(2896, _mm256_sub_epi32(x[2], x[6]));
  const __m256i a4 = _mm256_add_epi32(x[5], x[3]), a5 = _mm256_sub_epi32(x[5], x[3]);
  const __m256i a6 = _mm256_add_epi32(x[1], x[7]), a7 = _mm256_sub_epi32(x[1], x[7]);
  const __m256i b0 = _mm256_add_epi32(a4, a6);
  const __m256i b1 = MulShift(3784, _mm256_add_epi32(a5, a7));
  const __m256i b2 = _mm256_add_epi32(_mm256_sub_epi32(MulShift(-5352, a5), b0), b1);
  const __m256i b3 = _mm256_sub_epi32(MulShift(2896, _mm256_sub_epi32(a6, a4)), b2);
  const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(MulShift(2217, a7), b3), b1);
  const __m256i s02 = _mm256_add_epi32(a0, a2), d02 = _mm256_sub_epi32(a0, a2);
  const __m256i p13 = _mm256_sub_epi32(_mm256_add_epi32(a1, a3), a2);
  const __m256i m13 = _mm256_add_epi32(_mm256_sub_epi32(a1, a3), a2);
  x[0] = _mm256_add_epi32(s02, b0);
  x[1] = _mm256_add_epi32(p13, b2);
  x[2] = _mm256_add_epi32(m13, b3);
  x[3] = _mm256_sub_epi32(d02, b4);
  x[4] = _mm256_add_epi32(d02, b4);
  x[5] = _mm256_sub_epi32(m13, b3);
  x[6] = _mm256_sub_epi32(p13, b2);
  x[7] = _mm256_sub_epi32(s02, b0);
}

// Idct8Lanes where x2 .. x7 are zero (coefficients in the block's first two
// rows only, as in most blocks): the same terms with the zero ones left out.
CINEDECK_AVX2 void Idct8LanesTwoRows(__m256i x[8]) {
  const __m256i x0 = x[0], x1 = x[1];
  const __m256i b1 = MulShift(3784, x1);
  const __m256i b2 = _mm256_sub_epi32(b1, x1);
  const __m256i b3 = _mm256_sub_epi32(MulShift(2896, x1), b2);
  const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(MulShift(2217, x1), b3), b1);
  x[0] = _mm256_add_epi32(x0, x1);
  x[1] = _mm256_add_epi32(x0, b2);
  x[2] = _mm256_add_epi32(x0, b3);
  x[3] = _mm256_sub_epi32(x0, b4);
  x[4] = _mm256_add_epi32(x0, b4);
  x[5] = _mm256_sub_epi32(x0, b3);
  x[6] = _mm256_sub_epi32(x0, b2);
  x[7] = _mm256_sub_epi32(x0, x1);
}

CINEDECK_AVX2 void Transpose8(__m256i r[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

CINEDECK_AVX2 __m256i LoadRow(const int32_t block[64], int i) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i * 8));
}

// Both passes; rows[] ends as the rows of (v + 127) >> 8.
CINEDECK_AVX2 void IdctRows(const int32_t block[64], __m256i rows[8]) {
  // Loaded one by one (a loop here becomes a copy through the stack in
  // 16-byte halves, which the 32-byte reads after it then wait on).
  rows[0] = LoadRow(block, 0);
  rows[1] = LoadRow(block, 1);
  rows[2] = LoadRow(block, 2);
  rows[3] = LoadRow(block, 3);
  rows[4] = LoadRow(block, 4);
  rows[5] = LoadRow(block, 5);
  rows[6] = LoadRow(block, 6);
  rows[7] = LoadRow(block, 7);
  const __m256i deep = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(rows[2], rows[3]), _mm256_or_si256(rows[4], rows[5])),
                                       _mm256_or_si256(rows[6], rows[7]));
  if (_mm256_testz_si256(deep, deep))
    Idct8LanesTwoRows(rows);
  else
    Idct8Lanes(rows);
  Transpose8(rows);
  Idct8Lanes(rows);
  Transpose8(rows);
  const __m256i bias = _mm256_set1_epi32(127);
  for (int i = 0; i < 8; ++i) rows[i] = _mm256_srai_epi32(_mm256_add_epi32(rows[i], bias), 8);
}

// Two rows as sixteen saturated 16-bit values, row a then row b. Saturation
// keeps the sign and stays beyond 0 .. 255 wherever the value was, so the
// final byte clamp gives the same bytes.
CINEDECK_AVX2 __m256i PackRows(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

CINEDECK_AVX2 __m256i LoadRows(const uint8_t* a, const uint8_t* b) {
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
  return _mm256_cvtepu8_epi16(v);
}

// ab and cd hold rows r, r+1 and r+2, r+3 as 16-bit values.
CINEDECK_AVX2 void StoreFourRows(__m256i ab, __m256i cd, uint8_t* dst, ptrdiff_t stride) {
  const __m256i bytes = _mm256_packus_epi16(ab, cd);  // rows a, c | b, d
  const __m128i ac = _mm256_castsi256_si128(bytes), bd = _mm256_extracti128_si256(bytes, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), ac);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), bd);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * stride), _mm_unpackhi_epi64(ac, ac));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * stride), _mm_unpackhi_epi64(bd, bd));
}

__attribute__((target("avx2"))) void IdctPutAvx2(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  __m256i rows[8];
  IdctRows(block, rows);
  for (int r = 0; r < 8; r += 4)
    StoreFourRows(PackRows(rows[r], rows[r + 1]), PackRows(rows[r + 2], rows[r + 3]), dst + r * stride, stride);
}

__attribute__((target("avx2"))) void IdctAddAvx2(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  __m256i rows[8];
  IdctRows(block, rows);
  for (int r = 0; r < 8; r += 4) {
    uint8_t* d = dst + r * stride;
    const __m256i ab = _mm256_adds_epi16(PackRows(rows[r], rows[r + 1]), LoadRows(d, d + stride));
    const __m256i cd = _mm256_adds_epi16(PackRows(rows[r + 2], rows[r + 3]), LoadRows(d + 2 * stride, d + 3 * stride));
    StoreFourRows(ab, cd, d, stride);
  }
}

using IdctFn = void (*)(int32_t*, uint8_t*, ptrdiff_t);
bool HasAvx2() {
  __builtin_cpu_init();  // may run before the library's other initialisers
  return __builtin_cpu_supports("avx2");
}
const IdctFn kPut = HasAvx2() ? IdctPutAvx2 : IdctPutPortable;
const IdctFn kAdd = HasAvx2() ? IdctAddAvx2 : IdctAddPortable;

}  // namespace

void IdctPut(int32_t block[64], uint8_t* dst, ptrdiff_t stride) { kPut(block, dst, stride); }
void IdctAdd(int32_t block[64], uint8_t* dst, ptrdiff_t stride) { kAdd(block, dst, stride); }
#else
void IdctPut(int32_t block[64], uint8_t* dst, ptrdiff_t stride) { IdctPutPortable(block, dst, stride); }
void IdctAdd(int32_t block[64], uint8_t* dst, ptrdiff_t stride) { IdctAddPortable(block, dst, stride); }
#endif

namespace {

#if defined(__SSE2__)
// Sixteen pixels of two rows that share one row of chroma. The chroma terms
// are exact in 32 bits; Y plus a term fits 16 bits, and the saturating pack
// is the clamp to 0 .. 255.
inline void Convert16(const uint8_t* cb, const uint8_t* cr, const uint8_t* y0, const uint8_t* y1,
                      const uint8_t* a0, const uint8_t* a1, uint8_t* out0, uint8_t* out1) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i cb16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero);
  const __m128i cr16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero);
  const __m128i lo = _mm_unpacklo_epi16(cr16, cb16), hi = _mm_unpackhi_epi16(cr16, cb16);
  auto term = [&](short kcr, short kcb, int add) {
    const __m128i k = _mm_set_epi16(kcb, kcr, kcb, kcr, kcb, kcr, kcb, kcr);
    const __m128i c = _mm_set1_epi32(add);
    const __m128i l = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, k), c), 8);
    const __m128i h = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, k), c), 8);
    return _mm_packs_epi32(l, h);
  };
  const __m128i rt = term(359, 0, -45824), gt = term(-183, -88, 34816), bt = term(0, 454, -57984);
  const __m128i rt0 = _mm_unpacklo_epi16(rt, rt), rt1 = _mm_unpackhi_epi16(rt, rt);
  const __m128i gt0 = _mm_unpacklo_epi16(gt, gt), gt1 = _mm_unpackhi_epi16(gt, gt);
  const __m128i bt0 = _mm_unpacklo_epi16(bt, bt), bt1 = _mm_unpackhi_epi16(bt, bt);
  auto row = [&](const uint8_t* yr, const uint8_t* ar, uint8_t* out) {
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yr));
    const __m128i ya = _mm_unpacklo_epi8(yv, zero), yb = _mm_unpackhi_epi8(yv, zero);
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(ya, rt0), _mm_add_epi16(yb, rt1));
    const __m128i g = _mm_packus_epi16(_mm_add_epi16(ya, gt0), _mm_add_epi16(yb, gt1));
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(ya, bt0), _mm_add_epi16(yb, bt1));
    const __m128i a = ar ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(ar)) : _mm_set1_epi8(-1);
    const __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
    const __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
  };
  row(y0, a0, out0);
  if (y1) row(y1, a1, out1);
}
#endif

// The columns from x0 on of rows r and r + 1 (when below height), one pixel at a time.
void ConvertTail(const uint8_t* y, ptrdiff_t y_stride, const uint8_t* cb, const uint8_t* cr, ptrdiff_t c_stride,
                 const uint8_t* alpha, ptrdiff_t a_stride, uint32_t width, uint32_t height, uint32_t r,
                 uint32_t x0, uint8_t* rgba) {
  for (uint32_t rr = r; rr < r + 2 && rr < height; ++rr) {
    for (uint32_t c = x0; c < width; ++c) {
      const int32_t Y = y[ptrdiff_t(rr) * y_stride + c];
      const int32_t Cb = cb[ptrdiff_t(r >> 1) * c_stride + (c >> 1)];
      const int32_t Cr = cr[ptrdiff_t(r >> 1) * c_stride + (c >> 1)];
      uint8_t* px = rgba + (size_t(rr) * width + c) * 4;
      px[0] = Clamp255(Y + ((359 * Cr - 45824) >> 8));
      px[1] = Clamp255(Y + ((34816 - 183 * Cr - 88 * Cb) >> 8));
      px[2] = Clamp255(Y + ((454 * Cb - 57984) >> 8));
      px[3] = alpha ? alpha[ptrdiff_t(rr) * a_stride + c] : 255;
    }
  }
}

}  // namespace

#if CINEDECK_X86_DISPATCH && defined(__SSE2__)
namespace {

// Convert16 on 32 pixels: each 128-bit lane does Convert16's work for 16 of
// them, with the same arithmetic.
CINEDECK_AVX2 __m256i Halves(const uint8_t* p) {  // p[0..7] to the low lane, p[8..15] to the high one
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(v), _mm_srli_si128(v, 8), 1);
}

CINEDECK_AVX2 __m256i Term(__m256i lo, __m256i hi, short kcr, short kcb, int add) {
  const __m256i k = _mm256_set_epi16(kcb, kcr, kcb, kcr, kcb, kcr, kcb, kcr, kcb, kcr, kcb, kcr, kcb, kcr, kcb, kcr);
  const __m256i c = _mm256_set1_epi32(add);
  const __m256i l = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, k), c), 8);
  const __m256i h = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, k), c), 8);
  return _mm256_packs_epi32(l, h);
}

struct Terms32 {
  __m256i rt0, rt1, gt0, gt1, bt0, bt1;
};

CINEDECK_AVX2 void Row32(const Terms32& t, const uint8_t* yr, const uint8_t* ar, uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yr));
  const __m256i ya = _mm256_unpacklo_epi8(yv, zero), yb = _mm256_unpackhi_epi8(yv, zero);
  const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(ya, t.rt0), _mm256_add_epi16(yb, t.rt1));
  const __m256i g = _mm256_packus_epi16(_mm256_add_epi16(ya, t.gt0), _mm256_add_epi16(yb, t.gt1));
  const __m256i b = _mm256_packus_epi16(_mm256_add_epi16(ya, t.bt0), _mm256_add_epi16(yb, t.bt1));
  const __m256i a = ar ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ar)) : _mm256_set1_epi8(-1);
  const __m256i rg0 = _mm256_unpacklo_epi8(r, g), rg1 = _mm256_unpackhi_epi8(r, g);
  const __m256i ba0 = _mm256_unpacklo_epi8(b, a), ba1 = _mm256_unpackhi_epi8(b, a);
  // Pixels 0-3, 4-7, 8-11, 12-15 in the low lanes, 16-19 ... 28-31 in the high ones.
  const __m256i o0 = _mm256_unpacklo_epi16(rg0, ba0), o1 = _mm256_unpackhi_epi16(rg0, ba0);
  const __m256i o2 = _mm256_unpacklo_epi16(rg1, ba1), o3 = _mm256_unpackhi_epi16(rg1, ba1);
  __m256i* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_permute2x128_si256(o0, o1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(o2, o3, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(o0, o1, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(o2, o3, 0x31));
}

CINEDECK_AVX2 void Convert32(const uint8_t* cb, const uint8_t* cr, const uint8_t* y0, const uint8_t* y1,
                             const uint8_t* a0, const uint8_t* a1, uint8_t* out0, uint8_t* out1) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cb16 = _mm256_unpacklo_epi8(Halves(cb), zero);
  const __m256i cr16 = _mm256_unpacklo_epi8(Halves(cr), zero);
  const __m256i lo = _mm256_unpacklo_epi16(cr16, cb16), hi = _mm256_unpackhi_epi16(cr16, cb16);
  const __m256i rt = Term(lo, hi, 359, 0, -45824), gt = Term(lo, hi, -183, -88, 34816);
  const __m256i bt = Term(lo, hi, 0, 454, -57984);
  Terms32 t;
  t.rt0 = _mm256_unpacklo_epi16(rt, rt);
  t.rt1 = _mm256_unpackhi_epi16(rt, rt);
  t.gt0 = _mm256_unpacklo_epi16(gt, gt);
  t.gt1 = _mm256_unpackhi_epi16(gt, gt);
  t.bt0 = _mm256_unpacklo_epi16(bt, bt);
  t.bt1 = _mm256_unpackhi_epi16(bt, bt);
  Row32(t, y0, a0, out0);
  if (y1) Row32(t, y1, a1, out1);
}

}  // namespace
#endif

namespace {

template <bool kWide>
#if CINEDECK_X86_DISPATCH && defined(__SSE2__)
__attribute__((target("avx2")))
#endif
void ConvertRows(const uint8_t* y, ptrdiff_t y_stride, const uint8_t* cb, const uint8_t* cr, ptrdiff_t c_stride,
                 const uint8_t* alpha, ptrdiff_t a_stride, uint32_t width, uint32_t height, uint8_t* rgba) {
  for (uint32_t r = 0; r < height; r += 2) {
    uint32_t x = 0;
#if defined(__SSE2__)
    const bool second = r + 1 < height;
    const uint8_t* cbr = cb + ptrdiff_t(r >> 1) * c_stride;
    const uint8_t* crr = cr + ptrdiff_t(r >> 1) * c_stride;
    const uint8_t* y0 = y + ptrdiff_t(r) * y_stride;
    const uint8_t* a0 = alpha ? alpha + ptrdiff_t(r) * a_stride : nullptr;
    uint8_t* out0 = rgba + size_t(r) * width * 4;
#if CINEDECK_X86_DISPATCH
    if (kWide)
      for (; x + 32 <= width; x += 32)
        Convert32(cbr + x / 2, crr + x / 2, y0 + x, second ? y0 + y_stride + x : nullptr, a0 ? a0 + x : nullptr,
                  a0 && second ? a0 + a_stride + x : nullptr, out0 + size_t(x) * 4,
                  out0 + (size_t(width) + x) * 4);
#endif
    for (; x + 16 <= width; x += 16)
      Convert16(cbr + x / 2, crr + x / 2, y0 + x, second ? y0 + y_stride + x : nullptr, a0 ? a0 + x : nullptr,
                a0 && second ? a0 + a_stride + x : nullptr, out0 + size_t(x) * 4,
                out0 + (size_t(width) + x) * 4);
#endif
    if (x < width) ConvertTail(y, y_stride, cb, cr, c_stride, alpha, a_stride, width, height, r, x, rgba);
  }
}

#if CINEDECK_X86_DISPATCH && defined(__SSE2__)
const bool kConvertWide = HasAvx2();
#else
const bool kConvertWide = false;
#endif

}  // namespace

void ConvertToRgba(const uint8_t* y, ptrdiff_t y_stride, const uint8_t* cb, const uint8_t* cr,
                   ptrdiff_t c_stride, const uint8_t* alpha, ptrdiff_t a_stride, uint32_t width,
                   uint32_t height, uint8_t* rgba) {
  if (kConvertWide)
    ConvertRows<true>(y, y_stride, cb, cr, c_stride, alpha, a_stride, width, height, rgba);
  else
    ConvertRows<false>(y, y_stride, cb, cr, c_stride, alpha, a_stride, width, height, rgba);
}

}  // namespace drev::cinedeck
