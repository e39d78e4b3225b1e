#include "bink_transforms.h"

#include <cstring>

#include "bink_tables.h"

namespace drev::cinedeck {

namespace {

// The coefficient list shared by both readers: entries (first coefficient,
// mode) used from start to end; prepends go below start, appends above end.
struct CoefficientList {
  uint8_t coef[128];
  uint8_t mode[128];
  int start = 64;
  int end = 64;

  void Append(int c, int m) {
    if (end >= 128) return;
    coef[end] = uint8_t(c);
    mode[end] = uint8_t(m);
    ++end;
  }
  void Prepend(int c, int m) {
    if (start <= 0) return;
    --start;
    coef[start] = uint8_t(c);
    mode[start] = uint8_t(m);
  }
};

int32_t ReadDctValue(BitReader& bits, int nbits) {
  if (nbits == 0) return 1 - 2 * int32_t(bits.Bit());
  int32_t v = int32_t(bits.Read(nbits)) | (int32_t(1) << nbits);
  if (bits.Bit()) v = -v;
  return v;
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

int ReadDctCoefficients(BitReader& bits, int32_t block[64], uint8_t coded[64], int* quant) {
  CoefficientList list;
  list.Append(4, 0);
  list.Append(24, 0);
  list.Append(44, 0);
  list.Append(1, 3);
  list.Append(2, 3);
  list.Append(3, 3);
  int count = 0;
  auto read_value = [&](int index, int nbits) {
    index &= 63;
    block[kCoefficientScan[index]] = ReadDctValue(bits, nbits);
    if (count < 64) coded[count++] = uint8_t(index);
  };
  auto read_four = [&](int first, int nbits) {
    for (int j = 0; j < 4; ++j) {
      if (bits.Bit())
        list.Prepend(first + j, 3);
      else
        read_value(first + j, nbits);
    }
  };
  const int top = int(bits.Read(4)) - 1;
  for (int nbits = top; nbits >= 0; --nbits) {
    int pos = list.start;
    while (pos < list.end) {
      const int c = list.coef[pos], m = list.mode[pos];
      if (c == 0 && m == 0) {
        ++pos;
        continue;
      }
      if (!bits.Bit()) {
        ++pos;
        continue;
      }
      switch (m) {
        case 0:
          list.coef[pos] = uint8_t(c + 4);
          list.mode[pos] = 1;
          read_four(c, nbits);
          break;
        case 1:
          list.mode[pos] = 2;
          list.Append(c + 4, 2);
          list.Append(c + 8, 2);
          list.Append(c + 12, 2);
          break;
        case 2:
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          read_four(c, nbits);
          break;
        default:
          read_value(c, nbits);
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          break;
      }
    }
  }
  *quant = int(bits.Read(4));
  return count;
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

void ReadResidue(BitReader& bits, int16_t block[64], int count) {
  CoefficientList list;
  list.Append(4, 0);
  list.Append(24, 0);
  list.Append(44, 0);
  list.Append(0, 2);
  uint8_t nonzero[64];
  int nonzero_count = 0;
  bool done = false;

  int mask = 1 << bits.Read(3);
  // Returns true when the event budget is spent.
  auto read_value = [&](int index) {
    index &= 63;
    const int pos = kCoefficientScan[index];
    block[pos] = int16_t(bits.Bit() ? -mask : mask);
    if (nonzero_count < 64) nonzero[nonzero_count++] = uint8_t(pos);
    return --count < 0;
  };
  auto read_four = [&](int first) {
    for (int j = 0; j < 4; ++j) {
      if (bits.Bit()) {
        list.Prepend(first + j, 3);
      } else if (read_value(first + j)) {
        return true;
      }
    }
    return false;
  };
  for (; mask && !done; mask >>= 1) {
    const int known = nonzero_count;
    for (int i = 0; i < known; ++i) {
      if (!bits.Bit()) continue;
      int16_t& v = block[nonzero[i]];
      v = int16_t(v < 0 ? v - mask : v + mask);
      if (--count < 0) return;
    }
    int pos = list.start;
    while (pos < list.end && !done) {
      const int c = list.coef[pos], m = list.mode[pos];
      if (c == 0 && m == 0) {
        ++pos;
        continue;
      }
      if (!bits.Bit()) {
        ++pos;
        continue;
      }
      switch (m) {
        case 0:
          list.coef[pos] = uint8_t(c + 4);
          list.mode[pos] = 1;
          done = read_four(c);
          break;
        case 1:
          list.mode[pos] = 2;
          list.Append(c + 4, 2);
          list.Append(c + 8, 2);
          list.Append(c + 12, 2);
          break;
        case 2:
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          done = read_four(c);
          break;
        default:
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          done = read_value(c);
          break;
      }
    }
  }
}

void IdctPut(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  IdctColumns(block);
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = dst + r * stride;
    Idct8(block + r * 8, 1, [row](int i, int32_t v) { row[i] = Clamp255((v + 127) >> 8); });
  }
}

void IdctAdd(int32_t block[64], uint8_t* dst, ptrdiff_t stride) {
  IdctColumns(block);
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = dst + r * stride;
    Idct8(block + r * 8, 1,
          [row](int i, int32_t v) { row[i] = Clamp255(row[i] + ((v + 127) >> 8)); });
  }
}

namespace {

// One row of up to a chunk of pixels; the chroma terms come per pixel column.
// (256 Y + t) >> 8 equals Y + (t >> 8), so the shifted terms are kept per column.
template <bool kAlpha>
void ConvertRow(const uint8_t* yr, const uint8_t* ar, const int16_t* rt, const int16_t* gt,
                const int16_t* bt, uint32_t n, uint8_t* out) {
  for (uint32_t c = 0; c < n; ++c) {
    const int16_t Y = yr[c];
    int16_t R = int16_t(Y + rt[c]), G = int16_t(Y + gt[c]), B = int16_t(Y + bt[c]);
    R = R < 0 ? int16_t(0) : (R > 255 ? int16_t(255) : R);
    G = G < 0 ? int16_t(0) : (G > 255 ? int16_t(255) : G);
    B = B < 0 ? int16_t(0) : (B > 255 ? int16_t(255) : B);
    const uint32_t A = kAlpha ? uint32_t(ar[c]) : 255u;
    const uint32_t px = uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16) | (A << 24);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint32_t le = __builtin_bswap32(px);
#else
    const uint32_t le = px;
#endif
    std::memcpy(out + size_t(c) * 4, &le, 4);
  }
}

}  // namespace

void ConvertToRgba(const uint8_t* y, ptrdiff_t y_stride, const uint8_t* cb, const uint8_t* cr,
                   ptrdiff_t c_stride, const uint8_t* alpha, ptrdiff_t a_stride, uint32_t width,
                   uint32_t height, uint8_t* rgba) {
  // Columns are taken in chunks; the chroma terms of a chunk serve two rows.
  constexpr uint32_t kChunk = 512;
  int16_t rt[kChunk], gt[kChunk], bt[kChunk];
  for (uint32_t x0 = 0; x0 < width; x0 += kChunk) {
    const uint32_t n = width - x0 < kChunk ? width - x0 : kChunk;
    for (uint32_t r = 0; r < height; ++r) {
      if ((r & 1) == 0) {
        const uint8_t* br = cb + ptrdiff_t(r >> 1) * c_stride + (x0 >> 1);
        const uint8_t* rr = cr + ptrdiff_t(r >> 1) * c_stride + (x0 >> 1);
        for (uint32_t c = 0; c < n; c += 2) {
          const int32_t Cb = br[c >> 1], Cr = rr[c >> 1];
          rt[c] = rt[c + 1] = int16_t((359 * Cr - 45824) >> 8);
          gt[c] = gt[c + 1] = int16_t((34816 - 183 * Cr - 88 * Cb) >> 8);
          bt[c] = bt[c + 1] = int16_t((454 * Cb - 57984) >> 8);
        }
      }
      const uint8_t* yr = y + ptrdiff_t(r) * y_stride + x0;
      uint8_t* out = rgba + (size_t(r) * width + x0) * 4;
      if (alpha)
        ConvertRow<true>(yr, alpha + ptrdiff_t(r) * a_stride + x0, rt, gt, bt, n, out);
      else
        ConvertRow<false>(yr, nullptr, rt, gt, bt, n, out);
    }
  }
}

}  // namespace drev::cinedeck
