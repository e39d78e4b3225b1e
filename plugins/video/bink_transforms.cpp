#include "bink_transforms.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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
// Both keep the coefficient list as one byte per entry (the first coefficient
// in the low six bits, the mode above), live from start to end of one array:
// prepends go below start, appends above end. Each pass drops the entries it
// spends as it goes, so that the entries still to visit are contiguous and a
// run of zero bits (each keeping its entry as it is) is one count of trailing
// zeros, not a branch per bit.
//
// Bounds: a list never holds more than the 4 to 6 first entries, the 9 that
// the three mode-1 entries append and the 64 coefficients prepended one by
// one, so start stays above 0 and end below kListBytes.
constexpr int kListBase = 68, kListBytes = 160;

CINEDECK_INLINE uint8_t Entry(int coefficient, int mode) { return uint8_t(coefficient | mode << 6); }

// One bit that Need already made available.
CINEDECK_INLINE uint32_t TakeBit(BitReader& bits) {
  const uint32_t b = uint32_t(bits.Window() & 1);
  bits.Drop(1);
  return b;
}

// One pass over the list from start to end: a clear bit keeps its entry, a
// set bit acts on it by its mode. group(c) reads the four coefficients from
// c, value(c) the single one at c, each finding at least 16 bits available;
// prepend(c) adds a single coefficient for the next pass. group and value
// answer true to end the reading, and the pass then answers true.
template <typename Group, typename Value>
CINEDECK_INLINE bool WalkList(BitReader& bits, uint8_t* list, int& start, int& end, Group&& group, Value&& value) {
  int pos = start, kept = start;
  bool ended = false;
  for (;;) {
    const int live = end - pos;
    if (live <= 0) break;
    bits.Need(48);
    const int zeros = __builtin_ctzll(bits.Window() | (uint64_t(1) << 32));
    const int skip = zeros < live ? zeros : live;
    bits.Drop(skip);
    if (kept != pos)
      for (int k = 0; k < skip; ++k) list[kept + k] = list[pos + k];
    kept += skip;
    pos += skip;
    if (skip == live) break;
    if (zeros == 32) continue;
    bits.Drop(1);
    const int e = list[pos], c = e & 63;
    switch (e >> 6) {
      case 0:  // stays, as the next four
        list[pos] = Entry(c + 4, 1);
        ended = group(c);
        break;
      case 1:  // stays
        list[pos] = Entry(c, 2);
        list[end] = Entry(c + 4, 2);
        list[end + 1] = Entry(c + 8, 2);
        list[end + 2] = Entry(c + 12, 2);
        end += 3;
        break;
      case 2:  // spent
        ++pos;
        ended = group(c);
        break;
      default:  // spent
        ++pos;
        ended = value(c);
        break;
    }
    if (ended) break;
  }
  end = kept;
  return ended;
}

// Four coefficients from c: per coefficient one bit, set prepends it for a
// later pass, clear reads it through value(c), which answers true to end the
// reading (and then so does this). kRefill: a flag and its value may take
// more than the 16 bits the walk makes available for the group.
template <bool kRefill, typename Value>
CINEDECK_INLINE bool ReadGroup(BitReader& bits, uint8_t* list, int& start, int c, Value&& value) {
  for (int j = 0; j < 4; ++j) {
    if (kRefill) bits.Need(16);
    if (TakeBit(bits))
      list[--start] = Entry(c + j, 3);
    else if (value(c + j))
      return true;
  }
  return false;
}

// nbits bits under a leading 1, then the sign: one read of nbits + 1 bits
// (at most 15), which Need already made available.
CINEDECK_INLINE int32_t ReadDctValue(BitReader& bits, int nbits) {
  const uint32_t raw = uint32_t(bits.Window() & ((uint64_t(2) << nbits) - 1));
  bits.Drop(nbits + 1);
  const int32_t v = int32_t((raw & ((1u << nbits) - 1)) | (1u << nbits));
  return (raw >> nbits) ? -v : v;
}

CINEDECK_INLINE int ReadDctCoefficientsFrom(BitReader& bits, int32_t block[64], uint8_t coded[64], int* quant) {
  uint8_t list[kListBytes];
  int start = kListBase, end = kListBase;
  for (const uint8_t e : {Entry(4, 0), Entry(24, 0), Entry(44, 0), Entry(1, 3), Entry(2, 3), Entry(3, 3)})
    list[end++] = e;
  int count = 0;  // at most 63: coefficient 0 is never in the list
  auto store = [&](int c, int32_t v) CINEDECK_LAMBDA_INLINE {
    block[kCoefficientScan[c]] = v;
    coded[count++] = uint8_t(c);
  };
  auto walk = [&](auto refill, auto&& value) CINEDECK_LAMBDA_INLINE {
    auto group = [&](int c) CINEDECK_LAMBDA_INLINE {
      return ReadGroup<decltype(refill)::value>(bits, list, start, c, value);
    };
    WalkList(bits, list, start, end, group, value);
  };
  const int top = int(bits.Read(4)) - 1;
  for (int nbits = top; nbits >= 0; --nbits) {
    if (nbits == 0)  // a value is its sign bit alone
      walk(std::false_type{}, [&](int c) CINEDECK_LAMBDA_INLINE {
        store(c, TakeBit(bits) ? -1 : 1);
        return false;
      });
    else
      walk(std::true_type{}, [&](int c) CINEDECK_LAMBDA_INLINE {
        store(c, ReadDctValue(bits, nbits));
        return false;
      });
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
  uint8_t list[kListBytes];
  int start = kListBase, end = kListBase;
  for (const uint8_t e : {Entry(4, 0), Entry(24, 0), Entry(44, 0), Entry(0, 2)}) list[end++] = e;
  uint8_t nonzero[64];  // block positions read so far, in order (each at most once)
  int nonzero_count = 0;
  int mask = 1 << bits.Read(3);
  // A value is its sign bit alone; it spends one of the budget, and reading
  // ends when the budget is spent.
  auto value = [&](int c) CINEDECK_LAMBDA_INLINE {
    const int p = kCoefficientScan[c];
    block[p] = int16_t(TakeBit(bits) ? -mask : mask);
    nonzero[nonzero_count++] = uint8_t(p);
    return --count < 0;
  };
  auto group = [&](int c) CINEDECK_LAMBDA_INLINE { return ReadGroup<false>(bits, list, start, c, value); };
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
    if (WalkList(bits, list, start, end, group, value)) return;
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

#define CINEDECK_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The same transform on four lanes of 32-bit integers (GCC vector types, so
// that terms known to be zero fold away): the column pass works on half rows
// (columns 0-3 and 4-7) as vectors, the row pass on the transposed halves.
// Every step is the portable one's 32-bit wrapping arithmetic, so results are
// identical. 128-bit vectors: the processors this runs on split 256-bit
// operations in two, and their lane-crossing shuffles cost several times an
// in-lane one. Compiled with VEX encoding (the AVX target), so chosen only where the
// processor has AVX.
#define CINEDECK_SSE41 __attribute__((target("avx"), always_inline)) inline

typedef int32_t Lanes4 __attribute__((vector_size(16)));

// Idct8 on values; x[i] for i >= kLive are zero.
template <int kLive>
CINEDECK_SSE41 void Idct8Lanes4(const Lanes4 in[8], Lanes4 y[8]) {
  const Lanes4 zero = {0, 0, 0, 0};
  Lanes4 x[8];
  for (int i = 0; i < 8; ++i) x[i] = i < kLive ? in[i] : zero;
  auto m = [](int32_t k, Lanes4 v) CINEDECK_LAMBDA_INLINE { return (k * v) >> 11; };
  const Lanes4 a0 = x[0] + x[4], a1 = x[0] - x[4], a2 = x[2] + x[6], a3 = m(2896, x[2] - x[6]);
  const Lanes4 a4 = x[5] + x[3], a5 = x[5] - x[3], a6 = x[1] + x[7], a7 = x[1] - x[7];
  const Lanes4 b0 = a4 + a6;
  const Lanes4 b1 = m(3784, a5 + a7);
  const Lanes4 b2 = m(-5352, a5) - b0 + b1;
  const Lanes4 b3 = m(2896, a6 - a4) - b2;
  const Lanes4 b4 = m(2217, a7) + b3 - b1;
  const Lanes4 s02 = a0 + a2, d02 = a0 - a2, p13 = a1 + a3 - a2, m13 = a1 - a3 + a2;
  y[0] = s02 + b0;
  y[1] = p13 + b2;
  y[2] = m13 + b3;
  y[3] = d02 - b4;
  y[4] = d02 + b4;
  y[5] = m13 - b3;
  y[6] = p13 - b2;
  y[7] = s02 - b0;
}

CINEDECK_SSE41 void Transpose4(const Lanes4 r[4], Lanes4 c[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(__m128i(r[0]), __m128i(r[1]));
  const __m128i t1 = _mm_unpackhi_epi32(__m128i(r[0]), __m128i(r[1]));
  const __m128i t2 = _mm_unpacklo_epi32(__m128i(r[2]), __m128i(r[3]));
  const __m128i t3 = _mm_unpackhi_epi32(__m128i(r[2]), __m128i(r[3]));
  c[0] = Lanes4(_mm_unpacklo_epi64(t0, t2));
  c[1] = Lanes4(_mm_unpackhi_epi64(t0, t2));
  c[2] = Lanes4(_mm_unpacklo_epi64(t1, t3));
  c[3] = Lanes4(_mm_unpackhi_epi64(t1, t3));
}

// Eight vectors of eight 16-bit values, transposed.
CINEDECK_SSE41 void Transpose8x16(__m128i v[8]) {
  __m128i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[i] = _mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
    a[i + 4] = _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
  }
  for (int h = 0; h < 8; h += 4) {
    b[h] = _mm_unpacklo_epi32(a[h], a[h + 1]);
    b[h + 1] = _mm_unpackhi_epi32(a[h], a[h + 1]);
    b[h + 2] = _mm_unpacklo_epi32(a[h + 2], a[h + 3]);
    b[h + 3] = _mm_unpackhi_epi32(a[h + 2], a[h + 3]);
  }
  for (int h = 0; h < 8; h += 4) {
    v[h] = _mm_unpacklo_epi64(b[h], b[h + 2]);
    v[h + 1] = _mm_unpackhi_epi64(b[h], b[h + 2]);
    v[h + 2] = _mm_unpacklo_epi64(b[h + 1], b[h + 3]);
    v[h + 3] = _mm_unpackhi_epi64(b[h + 1], b[h + 3]);
  }
}

// Both passes of a block whose non-zero coefficients lie in its first kRows
// rows and first kCols columns (columns of zeros stay zero through the column
// pass). rows[r] ends as row r of (v + 127) >> 8, saturated to 16 bits.
// Saturation keeps the sign and stays beyond 0 .. 255 wherever the value was,
// so the final byte clamp gives the same bytes.
template <int kRows, int kCols>
CINEDECK_SSE41 void IdctRows16(const Lanes4 lo[8], const Lanes4 hi[8], __m128i rows[8]) {
  const int kHalves = kCols > 4 ? 2 : 1;
  Lanes4 mid[2][8], col[2][8];  // [column half][row]; [row half][column]
  for (int h = 0; h < kHalves; ++h) {
    const Lanes4* in = h ? hi : lo;
    if (kRows == 1) {
      // The column pass of a single row copies it to every row.
      // The shuffle's selector must be a constant (clang refuses a loop counter).
      const __m128i row = __m128i(in[0]);
      const Lanes4 c[4] = {Lanes4(_mm_shuffle_epi32(row, 0x00)), Lanes4(_mm_shuffle_epi32(row, 0x55)),
                           Lanes4(_mm_shuffle_epi32(row, 0xAA)), Lanes4(_mm_shuffle_epi32(row, 0xFF))};
      for (int j = 0; j < 4; ++j) col[0][4 * h + j] = col[1][4 * h + j] = c[j];
    } else {
      Idct8Lanes4<kRows>(in, mid[h]);
      Transpose4(mid[h], col[0] + 4 * h);
      Transpose4(mid[h] + 4, col[1] + 4 * h);
    }
  }
  // The rounding term is added to x0 alone: every output takes x0 once, with
  // a plus sign, and wrapping sums may be taken in any order.
  Lanes4 out[2][8];
  const Lanes4 bias = {127, 127, 127, 127};
  for (int h = 0; h < (kRows == 1 ? 1 : 2); ++h) {
    col[h][0] += bias;
    Idct8Lanes4<kCols>(col[h], out[h]);
    for (int i = 0; i < 8; ++i) out[h][i] >>= 8;
  }
  for (int i = 0; i < 8; ++i)
    rows[i] = _mm_packs_epi32(__m128i(out[0][i]), __m128i(out[kRows == 1 ? 0 : 1][i]));
  Transpose8x16(rows);
}

CINEDECK_SSE41 Lanes4 LoadHalfRow(const int32_t* p) {
  return Lanes4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Picks the form for the block's extent of non-zero coefficients.
CINEDECK_SSE41 void IdctRowsAny(const int32_t block[64], __m128i rows[8]) {
  Lanes4 lo[8], hi[8];
  for (int r = 0; r < 8; ++r) {
    lo[r] = LoadHalfRow(block + 8 * r);
    hi[r] = LoadHalfRow(block + 8 * r + 4);
  }
  const __m128i right = __m128i((hi[0] | hi[1]) | (hi[2] | hi[3]) | ((hi[4] | hi[5]) | (hi[6] | hi[7])));
  const __m128i low = __m128i((lo[4] | lo[5]) | (lo[6] | lo[7]) | ((hi[4] | hi[5]) | (hi[6] | hi[7])));
  const __m128i mid = __m128i(lo[2] | lo[3] | hi[2] | hi[3]);
  const __m128i second = __m128i(lo[1] | hi[1]);
  const bool narrow = _mm_testz_si128(right, right);
  if (!_mm_testz_si128(low, low)) {
    if (narrow)
      IdctRows16<8, 4>(lo, hi, rows);
    else
      IdctRows16<8, 8>(lo, hi, rows);
  } else if (!_mm_testz_si128(mid, mid)) {
    if (narrow)
      IdctRows16<4, 4>(lo, hi, rows);
    else
      IdctRows16<4, 8>(lo, hi, rows);
  } else if (!_mm_testz_si128(second, second)) {
    if (narrow)
      IdctRows16<2, 4>(lo, hi, rows);
    else
      IdctRows16<2, 8>(lo, hi, rows);
  } else if (narrow) {
    IdctRows16<1, 4>(lo, hi, rows);
  } else {
    IdctRows16<1, 8>(lo, hi, rows);
  }
}

__attribute__((target("avx"))) void IdctPutSse41(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  __m128i rows[8];
  IdctRowsAny(block, rows);
  for (int r = 0; r < 8; r += 2) {
    const __m128i bytes = _mm_packus_epi16(rows[r], rows[r + 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 1) * stride), _mm_unpackhi_epi64(bytes, bytes));
  }
}

__attribute__((target("avx"))) void IdctAddSse41(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  __m128i rows[8];
  IdctRowsAny(block, rows);
  for (int r = 0; r < 8; r += 2) {
    uint8_t* d0 = dst + r * stride;
    uint8_t* d1 = d0 + stride;
    const __m128i p0 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d0)));
    const __m128i p1 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d1)));
    const __m128i bytes = _mm_packus_epi16(_mm_adds_epi16(rows[r], p0), _mm_adds_epi16(rows[r + 1], p1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d0), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d1), _mm_unpackhi_epi64(bytes, bytes));
  }
}

using IdctFn = void (*)(int32_t*, uint8_t*, ptrdiff_t);
bool HasAvx2() {
  __builtin_cpu_init();  // may run before the library's other initialisers
  return __builtin_cpu_supports("avx2");
}
bool HasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");  // the vector forms are built for it, not SSE4.1 alone
}
const IdctFn kPut = HasAvx() ? IdctPutSse41 : IdctPutPortable;
const IdctFn kAdd = HasAvx() ? IdctAddSse41 : IdctAddPortable;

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
  // Stored a 16-byte half at a time: a lane-crossing permute costs several
  // in-lane operations on processors that split 256-bit ones.
  __m128i* o = reinterpret_cast<__m128i*>(out);
  const __m256i quads[4] = {o0, o1, o2, o3};
  for (int i = 0; i < 4; ++i) {
    _mm_storeu_si128(o + i, _mm256_castsi256_si128(quads[i]));
    _mm_storeu_si128(o + 4 + i, _mm256_extracti128_si256(quads[i], 1));
  }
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
