/*
 * Builds a texture file in memory: a 164-byte header, then the mip levels from the largest down,
 * with no gaps. WriteDtx uses the spec's texels for the uncompressed formats when their size
 * matches, and a generated pattern otherwise; block formats get generated blocks, as many as
 * DtxLevelBytes gives room for.
 */
#include "support/assets/dtx_writer.h"

#include "support/assets/byte_writer.h"

#include <algorithm>

namespace drev::test {

size_t DtxLevelBytes(uint8_t format, uint32_t w, uint32_t h) {
  if (format == 0 || format == 3) return size_t{w} * h * 4;
  // Partial blocks count as whole ones: 5x3 texels take 2x1 blocks.
  size_t blocks = ((size_t{w} + 3) / 4) * ((size_t{h} + 3) / 4);
  return blocks * (format == 4 ? 8 : 16);
}

std::string DxtColorBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
  ByteWriter w;
  w.u16(c0).u16(c1).u32(indices);
  return w.take();
}

std::string Dxt5AlphaBlock(uint8_t a0, uint8_t a1, uint64_t indices) {
  ByteWriter w;
  w.u8(a0).u8(a1);
  // Sixteen 3-bit indices fill 48 bits, written lowest byte first; the top 16 bits are dropped.
  for (int i = 0; i < 6; ++i) w.u8(static_cast<uint8_t>(indices >> (8 * i)));
  return w.take();
}

std::string WriteDtx(const DtxSpec& s) {
  ByteWriter w;
  w.u32(0).i32(s.version).u16(s.width).u16(s.height).u16(s.mips).u16(0).u32(s.flags).u32(s.user_flags);
  w.u8(s.extra).u8(0).u8(s.format).u8(s.bias).zeros(8);
  // A command of 128 characters or more fills the field and leaves no terminating zero.
  std::string cmd = s.command.substr(0, 128);
  w.bytes(cmd).zeros(128 - cmd.size());
  uint32_t lw = s.width, lh = s.height;
  std::vector<uint8_t> level_rgba = s.rgba;
  const bool own_texels = !s.rgba.empty() && s.rgba.size() == size_t{s.width} * s.height * 4;
  for (uint32_t level = 0; level < s.mips; ++level) {
    size_t n = DtxLevelBytes(s.format, lw, lh);
    if ((s.format == 0 || s.format == 3) && own_texels) {
      for (size_t i = 0; i < size_t{lw} * lh; ++i)
        w.u8(level_rgba[i * 4 + 2]).u8(level_rgba[i * 4 + 1]).u8(level_rgba[i * 4 + 0]).u8(level_rgba[i * 4 + 3]);
      // Must match the halving at the loop's end, or the next level would be read with the wrong
      // row length.
      const uint32_t nw = lw > 3 ? lw / 2 : 1, nh = lh > 3 ? lh / 2 : 1;
      std::vector<uint8_t> next(size_t{nw} * nh * 4);
      for (uint32_t y = 0; y < nh; ++y)
        for (uint32_t x = 0; x < nw; ++x)
          for (int c = 0; c < 4; ++c) {
            unsigned sum = 0;
            for (uint32_t dy = 0; dy < 2; ++dy)
              for (uint32_t dx = 0; dx < 2; ++dx) {
                // The clamp repeats the edge texel when a side is 1, so the sum still has four
                // samples.
                const uint32_t sx = std::min(lw - 1, x * 2 + dx), sy = std::min(lh - 1, y * 2 + dy);
                sum += level_rgba[(size_t{sy} * lw + sx) * 4 + c];
              }
            next[(size_t{y} * nw + x) * 4 + c] = static_cast<uint8_t>(sum / 4);
          }
      level_rgba.swap(next);
    } else if (s.format == 0 || s.format == 3) {
      for (uint32_t y = 0; y < lh; ++y)
        for (uint32_t x = 0; x < lw; ++x) w.u8(static_cast<uint8_t>(x)).u8(static_cast<uint8_t>(y)).u8(static_cast<uint8_t>(level)).u8(200);
    } else {
      size_t block = s.format == 4 ? 8 : 16;
      for (size_t b = 0; b < n / block; ++b) {
        // The alpha block comes before the colour block, and b makes neighbouring blocks differ.
        if (block == 16) w.bytes(Dxt5AlphaBlock(static_cast<uint8_t>(255 - b), static_cast<uint8_t>(b), 0x123456789ABull));
        w.bytes(DxtColorBlock(static_cast<uint16_t>(0xF800 + b), 0x001F, static_cast<uint32_t>(0x1B1B1B1Bu + b)));
      }
    }
    lw = lw > 3 ? lw / 2 : 1;
    lh = lh > 3 ? lh / 2 : 1;
  }
  std::string out = w.take();
  // Cuts bytes off the end to make a truncated file; a larger drop_tail leaves it empty.
  out.resize(out.size() - std::min(s.drop_tail, out.size()));
  return out;
}

}  // namespace drev::test
