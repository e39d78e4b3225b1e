/*
 * Draws on, stores and decodes 32-bit images. The blits share Clip, which cuts a rectangle against
 * source and destination before a pixel is touched. SurfaceTable keeps surfaces in fixed slots and
 * hands out handles made of slot and generation, so Get can refuse a handle whose slot was freed
 * or reused. The decoders pick a format by the leading bytes and write the same R, G, B, A packing
 * that the drawing code takes apart. All row arithmetic relies on pixels holding width * height
 * entries.
 */
#include "engine/client/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/assets/dtx_texture.h"
#include "engine/client/pcx_decoder.h"

// The decoder is compiled here with internal linkage, so another library that compiles
// stb_image as well cannot clash with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace drev::compat {

namespace {

// Index range [lo, hi) of k in [0, count) with base + k inside [0, size), for each pair.
struct Span1 {
  int64_t lo, hi;
};
// Works in 64 bits so that negating or subtracting extreme 32-bit coordinates cannot overflow.
// Count 10, source base -2 of size 8 and destination base 5 of size 12 give lo = 2 and hi =
// min(10, 10, 7) = 7, so source 0 to 4 lands on 7 to 11. No overlap shows as lo >= hi.
Span1 Clip(int64_t count, int64_t srcBase, int64_t srcSize, int64_t dstBase, int64_t dstSize) {
  int64_t lo = std::max<int64_t>({0, -srcBase, -dstBase});
  int64_t hi = std::min<int64_t>({count, srcSize - srcBase, dstSize - dstBase});
  return {lo, hi};
}

}  // namespace

void Surface::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel) {
  const int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(height, int64_t{y} + h);
  const int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(width, int64_t{x} + w);
  // A negative w or h also ends here, as an empty range.
  if (r0 >= r1 || c0 >= c1) return;
  for (int64_t r = r0; r < r1; ++r) {
    uint32_t* row = pixels.data() + r * width;
    std::fill(row + c0, row + c1, pixel);
  }
}

void Surface::Blit(const Surface& source, int32_t srcX, int32_t srcY, int32_t w, int32_t h, int32_t dstX,
                   int32_t dstY) {
  const Span1 rows = Clip(h, srcY, source.height, dstY, height);
  const Span1 cols = Clip(w, srcX, source.width, dstX, width);
  // Without this return a negative column span would turn into a huge size_t in the memmove.
  if (rows.lo >= rows.hi || cols.lo >= cols.hi) return;
  for (int64_t i = rows.lo; i < rows.hi; ++i) {
    const uint32_t* s = source.pixels.data() + (srcY + i) * int64_t{source.width} + srcX;
    uint32_t* d = pixels.data() + (dstY + i) * int64_t{width} + dstX;
    // The source may be this same surface, where the two spans of a row can overlap.
    std::memmove(d + cols.lo, s + cols.lo, static_cast<size_t>(cols.hi - cols.lo) * sizeof(uint32_t));
  }
}

void Surface::BlitTransparent(const Surface& source, int32_t srcX, int32_t srcY, int32_t w, int32_t h, int32_t dstX,
                              int32_t dstY, uint32_t key) {
  const Span1 rows = Clip(h, srcY, source.height, dstY, height);
  const Span1 cols = Clip(w, srcX, source.width, dstX, width);
  // The key's low byte is dropped, so a pixel matches on colour whatever its alpha.
  const uint32_t k = key & 0xFFFFFF00u;
  for (int64_t i = rows.lo; i < rows.hi; ++i) {
    const uint32_t* s = source.pixels.data() + (srcY + i) * int64_t{source.width} + srcX;
    uint32_t* d = pixels.data() + (dstY + i) * int64_t{width} + dstX;
    for (int64_t c = cols.lo; c < cols.hi; ++c)
      if ((s[c] & 0xFFFFFF00u) != k) d[c] = s[c];
  }
}

void Surface::BlitTinted(const Surface& source, int32_t srcX, int32_t srcY, int32_t w, int32_t h, int32_t dstX,
                         int32_t dstY, uint32_t key, uint32_t tint, bool alphaMode, bool greyMode) {
  const Span1 rows = Clip(h, srcY, source.height, dstY, height);
  const Span1 cols = Clip(w, srcX, source.width, dstX, width);
  const uint32_t tR = tint >> 24, tG = (tint >> 16) & 0xFF, tB = (tint >> 8) & 0xFF;
  const uint32_t k = key & 0xFFFFFF00u;
  for (int64_t i = rows.lo; i < rows.hi; ++i) {
    const uint32_t* s = source.pixels.data() + (srcY + i) * int64_t{source.width} + srcX;
    uint32_t* d = pixels.data() + (dstY + i) * int64_t{width} + dstX;
    for (int64_t c = cols.lo; c < cols.hi; ++c) {
      const uint32_t p = s[c];
      const uint32_t sR = p >> 24, sG = (p >> 16) & 0xFF, sB = (p >> 8) & 0xFF, sA = p & 0xFF;
      uint32_t a, cR, cG, cB;
      // Grey mode takes red as coverage and paints the plain tint; the other modes multiply the
      // source colour by the tint. When both flags are set, alphaMode wins.
      if (greyMode && !alphaMode) {
        a = sR;
        cR = tR, cG = tG, cB = tB;
      } else {
        a = alphaMode ? sA : ((p & 0xFFFFFF00u) == k ? 0 : 255);
        cR = tR * sR / 255, cG = tG * sG / 255, cB = tB * sB / 255;
      }
      if (a == 0) continue;
      const uint32_t q = d[c];
      const uint32_t dR = q >> 24, dG = (q >> 16) & 0xFF, dB = (q >> 8) & 0xFF, dA = q & 0xFF;
      // The share of the destination that shows through. With a = 128 over an opaque pixel, hh =
      // 127 and o = 255, so white on black gives 128. Since a is at least 1 here, o is never 0 as
      // a divisor, and it cannot exceed 255.
      const uint32_t hh = dA * (255 - a) / 255;
      const uint32_t o = a + hh;
      d[c] = ((a * cR + hh * dR) / o) << 24 | ((a * cG + hh * dG) / o) << 16 | ((a * cB + hh * dB) / o) << 8 | o;
    }
  }
}

SurfaceHandle SurfaceTable::Create(uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (inUse_[i]) continue;
    inUse_[i] = true;
    // Raised before the handle is built, so slot 0 first yields 0x00010000 and not the 0 that
    // means failure. Slot 3 on its second use yields 0x00020003.
    ++generations_[i];
    Surface& s = surfaces_[i];
    s.width = width;
    s.height = height;
    s.pixels.assign(size_t{width} * height, 0u);
    s.alpha = 1.0f;
    return static_cast<SurfaceHandle>(generations_[i]) << 16 | i;
  }
  return 0;
}

Surface* SurfaceTable::Get(SurfaceHandle handle) {
  if (handle == 0 || (handle & 0xFF00u) != 0) return nullptr;
  const uint32_t i = handle & 0xFFu;
  // The in-use flag refuses a handle right after Free; the generation refuses it once the slot has
  // been given out again.
  if (!inUse_[i] || generations_[i] != static_cast<uint16_t>(handle >> 16)) return nullptr;
  return &surfaces_[i];
}

void SurfaceTable::Free(SurfaceHandle handle) {
  Surface* s = Get(handle);
  if (!s) return;
  inUse_[handle & 0xFFu] = false;
  // Assigning a fresh vector gives the memory back, where clear() would keep the capacity.
  s->pixels = std::vector<uint32_t>();
  s->width = 0;
}

void SurfaceTable::ResetForTest() {
  for (uint32_t i = 0; i < kSlots; ++i) {
    surfaces_[i] = Surface();
    generations_[i] = 0;
    inUse_[i] = false;
  }
}

SurfaceTable& GetSurfaceTable() {
  static SurfaceTable table;
  return table;
}

SurfaceColor MakeSurfaceColor(float r, float g, float b, bool transparent) {
  auto channel = [](float c) {
    float v = c < 0 ? 0.0f : (c > 1 ? 1.0f : c);
    // NaN passes both comparisons above unchanged, and converting it to an integer is undefined.
    if (std::isnan(c)) v = 0;
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
  };
  SurfaceColor color = channel(r) << 16 | channel(g) << 8 | channel(b);
  return transparent ? color | 0x80000000u : color;
}

bool ScaleSurface(Surface& target, const Surface& source, const KRRect& dr, const KRRect& sr) {
  if (dr.left >= dr.right || dr.top >= dr.bottom || sr.left >= sr.right || sr.top >= sr.bottom) return false;
  float a = source.alpha;
  a = std::isnan(a) ? 0.0f : std::min(std::max(a, 0.0f), 1.0f);
  const int64_t dstW = int64_t{dr.right} - dr.left, dstH = int64_t{dr.bottom} - dr.top;
  const int64_t srcW = int64_t{sr.right} - sr.left, srcH = int64_t{sr.bottom} - sr.top;
  const int64_t rowEnd = std::min<int64_t>(target.height, dr.bottom);
  const int64_t colEnd = std::min<int64_t>(target.width, dr.right);
  for (int64_t i = std::max<int64_t>(dr.top, 0); i < rowEnd; ++i) {
    // Measured from the unclipped top edge, so a partly hidden target keeps its scale. Two source
    // rows onto four target rows give 0, 0, 1, 1.
    const int64_t u = sr.top + (i - dr.top) * srcH / dstH;
    if (u < 0 || u >= source.height) continue;
    const uint32_t* srcRow = source.pixels.data() + u * source.width;
    uint32_t* dstRow = target.pixels.data() + i * target.width;
    for (int64_t j = std::max<int64_t>(dr.left, 0); j < colEnd; ++j) {
      const int64_t v = srcW * (j - dr.left) / dstW + sr.left;
      if (v < 0 || v >= source.width) continue;
      const uint32_t p = srcRow[v];
      // Replaces the target pixel without blending; alpha 255 at opacity 0.5 is stored as 128.
      dstRow[j] = (p & 0xFFFFFF00u) | static_cast<uint32_t>(static_cast<float>(p & 0xFF) * a + 0.5f);
    }
  }
  return true;
}

bool DecodePngToSurface(const uint8_t* bytes, size_t length, Surface& out) {
  if (!bytes || length == 0 || length > static_cast<size_t>(INT32_MAX)) return false;
  int w = 0, h = 0, channels = 0;
  // The size is checked from the header before any pixel memory is taken.
  if (!stbi_info_from_memory(bytes, static_cast<int>(length), &w, &h, &channels)) return false;
  if (w < 1 || h < 1 || w > 4096 || h > 4096) return false;
  // The final 4 asks for four channels whatever the file holds, which the i * 4 stepping below
  // depends on.
  stbi_uc* rgba = stbi_load_from_memory(bytes, static_cast<int>(length), &w, &h, &channels, 4);
  if (!rgba) return false;
  // The load call has written w and h again, and the copy below is sized by them.
  if (w < 1 || h < 1 || w > 4096 || h > 4096) {
    stbi_image_free(rgba);
    return false;
  }
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.pixels.resize(size_t{out.width} * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const stbi_uc* p = rgba + i * 4;
    out.pixels[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  stbi_image_free(rgba);
  return true;
}

bool DecodeImageToSurface(const uint8_t* bytes, size_t length, Surface& out) {
  if (!bytes || length < 4) return false;
  if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return DecodePngToSurface(bytes, length, out);
  if (bytes[0] == 10) return DecodePcx(bytes, length, out);
  drev::assets::DtxTexture texture;
  if (!drev::assets::DecodeDtx(std::span<const uint8_t>(bytes, length), texture) || texture.mips.empty())
    return false;
  out.width = texture.width;
  out.height = texture.height;
  out.pixels.assign(size_t{out.width} * out.height, 0u);
  const std::vector<uint8_t>& mip = texture.mips[0].rgba;
  // Takes the smaller of the two sizes, so a short mip is not read past its end and the remaining
  // pixels stay 0.
  const size_t n = std::min(out.pixels.size(), mip.size() / 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* b = mip.data() + i * 4;
    out.pixels[i] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  return true;
}

}  // namespace drev::compat
