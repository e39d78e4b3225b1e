/*
 * Expands DXT1, DXT3 and DXT5 blocks of 4x4 texels into rows of RGBA pixels. DecodeDxtImage checks
 * that enough blocks are there, decodes them one by one into a small texel buffer and copies out
 * the part that lies inside the image. The DXT3 and DXT5 decoders let the colour decoder fill all
 * four channels and then replace the alpha, so that order matters.
 */
#include <algorithm>
#include <cstring>

#include "engine/assets/dtx_texture.h"

namespace drev::assets {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// Scales each channel to 0..255, rounding down: a 5-bit 16 gives 16 * 255 / 31 = 131, and 31 gives
// 255.
Rgba Expand565(uint16_t c) {
  return Rgba{static_cast<uint8_t>(((c >> 11) & 31) * 255 / 31), static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63),
              static_cast<uint8_t>((c & 31) * 255 / 31), 255};
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void DecodeDxtColorBlock(const uint8_t* block, uint8_t texels[16][4], bool dxt1_mode) {
  uint16_t w0 = Le16(block), w1 = Le16(block + 2);
  Rgba pal[4];
  pal[0] = Expand565(w0);
  pal[1] = Expand565(w1);
  const Rgba& a = pal[0];
  const Rgba& b = pal[1];
  // In DXT1 the order of the two stored colours picks the palette: first not above second means
  // one midpoint and a transparent black. DXT3 and DXT5 pass false, so they get four opaque
  // colours whatever the order.
  if (dxt1_mode && w0 <= w1) {
    pal[2] = Rgba{static_cast<uint8_t>((a.r + b.r) >> 1), static_cast<uint8_t>((a.g + b.g) >> 1),
                  static_cast<uint8_t>((a.b + b.b) >> 1), 255};
    pal[3] = Rgba{0, 0, 0, 0};
  } else {
    // The + 1 rounds to the nearest value: 100 and 102 give 303 / 3 = 101, where plain division
    // would give 100.
    pal[2] = Rgba{static_cast<uint8_t>((2 * a.r + b.r + 1) / 3), static_cast<uint8_t>((2 * a.g + b.g + 1) / 3),
                  static_cast<uint8_t>((2 * a.b + b.b + 1) / 3), 255};
    pal[3] = Rgba{static_cast<uint8_t>((a.r + 2 * b.r + 1) / 3), static_cast<uint8_t>((a.g + 2 * b.g + 1) / 3),
                  static_cast<uint8_t>((a.b + 2 * b.b + 1) / 3), 255};
  }
  uint32_t indices = Le32(block + 4);
  for (int i = 0; i < 16; ++i) {
    const Rgba& c = pal[(indices >> (2 * i)) & 3];
    texels[i][0] = c.r;
    texels[i][1] = c.g;
    texels[i][2] = c.b;
    texels[i][3] = c.a;
  }
}

void DecodeDxt3Block(const uint8_t* block, uint8_t texels[16][4]) {
  DecodeDxtColorBlock(block + 8, texels, false);
  for (int i = 0; i < 16; ++i) {
    // Two texels share a byte, the even one in the low half. Times 17 spreads 0..15 over 0..255,
    // so 8 becomes 136.
    uint8_t nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
    texels[i][3] = static_cast<uint8_t>(nibble * 17);
  }
}

void DecodeDxt5Block(const uint8_t* block, uint8_t texels[16][4]) {
  DecodeDxtColorBlock(block + 8, texels, false);
  uint32_t a0 = block[0], a1 = block[1];
  uint8_t alpha[8];
  alpha[0] = static_cast<uint8_t>(a0);
  alpha[1] = static_cast<uint8_t>(a1);
  if (a0 > a1) {
    // Adding 3, half the divisor, rounds to nearest: for 255 and 0, k = 2 gives 1533 / 7 = 219.
    for (int k = 2; k <= 7; ++k) alpha[k] = static_cast<uint8_t>(((8 - k) * a0 + (k - 1) * a1 + 3) / 7);
  } else {
    for (int k = 2; k <= 5; ++k) alpha[k] = static_cast<uint8_t>(((6 - k) * a0 + (k - 1) * a1 + 2) / 5);
    alpha[6] = 0;
    alpha[7] = 255;
  }
  uint64_t bits = 0;
  // Six bytes make 48 bits, three for each of the 16 texels, lowest first.
  for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) texels[i][3] = alpha[(bits >> (3 * i)) & 7];
}

bool DecodeDxtImage(std::span<const uint8_t> blocks, uint32_t width, uint32_t height, uint8_t format,
                    std::vector<uint8_t>& out) {
  if (format != kDtxFormatDxt1 && format != kDtxFormatDxt3 && format != kDtxFormatDxt5) return false;
  const size_t across = std::max<size_t>(1, (size_t{width} + 3) / 4);
  const size_t down = std::max<size_t>(1, (size_t{height} + 3) / 4);
  const size_t block_size = format == kDtxFormatDxt1 ? 8 : 16;
  // Dividing avoids an overflow: at the largest sides, across * down * 16 would reach 2^64. A
  // refusal leaves out unchanged.
  if (blocks.size() / block_size < across * down) return false;
  out.assign(size_t{width} * height * 4, 0);
  if (out.empty()) return true;
  uint8_t texels[16][4];
  const uint8_t* src = blocks.data();
  for (size_t by = 0; by < down; ++by) {
    for (size_t bx = 0; bx < across; ++bx, src += block_size) {
      if (format == kDtxFormatDxt1) DecodeDxtColorBlock(src, texels, true);
      else if (format == kDtxFormatDxt3) DecodeDxt3Block(src, texels);
      else DecodeDxt5Block(src, texels);
      for (size_t ty = 0; ty < 4; ++ty) {
        size_t y = by * 4 + ty;
        if (y >= height) break;
        size_t x0 = bx * 4;
        // Blocks at the right edge are cropped: at width 5 the second block starts at x0 = 4 and
        // gives one texel per row.
        size_t n = std::min<size_t>(4, width > x0 ? width - x0 : 0);
        std::memcpy(&out[(y * width + x0) * 4], texels[ty * 4], n * 4);
      }
    }
  }
  return true;
}

}  // namespace drev::assets
