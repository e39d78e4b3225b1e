/*
 * Builds bitmap font test data: a list file of fixed-size records and, from a TrueType font, one
 * record with its matching glyph strip. RasteriseFont measures and renders the glyphs first,
 * because the strip's width is the sum of their advances, then copies them into cells and hands
 * the pixels to WritePcx. In both tables a character's place is its code less a base, 33 for
 * offsets and 32 for widths, so the space has a width but no offset.
 */
#include "support/client/font_writer.h"

#include <algorithm>
#include <cmath>

#include "support/assets/byte_writer.h"
#include "support/client/pcx_writer.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

namespace drev::test {

// Characters outside 33..126 get no entry but still take up a cell: for "A B" at width 8, A sits
// at 0 and B at 16. A repeated character keeps its last position.
FontRecordSpec FontRecordForStrip(const std::string& path, const std::string& chars, int32_t width) {
  FontRecordSpec r;
  r.bitmapPath = path;
  int32_t x = 0;
  for (unsigned char c : chars) {
    if (c >= 33 && c <= 126) {
      r.xOffsets[c - 33] = x;
      r.widths[c - 32] = width;
    }
    x += width;
  }
  return r;
}

std::string WriteFontFile(const std::vector<FontRecordSpec>& records, uint32_t tag, int64_t count) {
  ByteWriter w;
  w.u32(tag).u32(static_cast<uint32_t>(count >= 0 ? count : static_cast<int64_t>(records.size())));
  for (const FontRecordSpec& r : records) {
    // Cutting at 255 before padding to 256 leaves a zero byte after even the longest path. A
    // record is then 256 + 94 x 4 + 95 x 4 = 1012 bytes.
    std::string path = r.bitmapPath.substr(0, 255);
    path.resize(256, '\0');
    w.bytes(path);
    for (int32_t x : r.xOffsets) w.i32(x);
    for (int32_t x : r.widths) w.i32(x);
  }
  return w.take();
}

bool RasteriseFont(const std::string& ttf, int32_t pixelHeight, const std::string& bitmapPath, RasterisedFont* out,
                   std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (pixelHeight < 6 || pixelHeight > 96) return fail("font height " + std::to_string(pixelHeight) + " out of range");
  const auto* data = reinterpret_cast<const unsigned char*>(ttf.data());
  stbtt_fontinfo info;
  // The size test must come first, since stb_truetype is given no length and reads the header
  // straight away.
  if (ttf.size() < 12 || stbtt_GetFontOffsetForIndex(data, 0) < 0 || !stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)))
    return fail("not a TrueType font");
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  if (ascent - descent <= 0) return fail("font without vertical metrics");
  // Row 0 stays blank: the strip's first pixel is the reader's colour key and must be 0.
  const float scale = static_cast<float>(pixelHeight - 1) / static_cast<float>(ascent - descent);
  // With ascent 800, descent -200 and height 21, scale is 20 / 1000 and the baseline is row 1 + 16
  // = 17.
  const int32_t baseline = 1 + static_cast<int32_t>(std::lround(ascent * scale));

  struct Glyph {
    int32_t advance = 0, x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<unsigned char> pixels;
  };
  std::vector<Glyph> glyphs(94);
  int32_t total = 0;
  for (int c = 33; c <= 126; ++c) {
    if (stbtt_FindGlyphIndex(&info, c) == 0) return fail(std::string("font lacks the character '") + char(c) + "'");
    Glyph& g = glyphs[c - 33];
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info, c, &adv, &lsb);
    // One column of room after each glyph: at menu sizes bold letters otherwise touch ("ls"
    // reads as "k").
    g.advance = std::max<int32_t>(1, static_cast<int32_t>(std::lround(adv * scale))) + 1;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
    g.x0 = x0;
    g.y0 = y0;
    g.w = std::max(0, x1 - x0);
    g.h = std::max(0, y1 - y0);
    g.pixels.assign(static_cast<size_t>(g.w) * g.h, 0);
    if (g.w > 0 && g.h > 0) stbtt_MakeCodepointBitmap(&info, g.pixels.data(), g.w, g.h, g.w, scale, scale, c);
    total += g.advance;
  }
  // The strip's width must fit the 16-bit width of PcxSpec.
  if (total > 0xFFFF) return fail("glyph strip too wide");

  PcxSpec spec;
  spec.width = static_cast<uint16_t>(total);
  spec.height = static_cast<uint16_t>(pixelHeight);
  spec.data.assign(static_cast<size_t>(total) * pixelHeight, 0);
  spec.palette.resize(768);
  for (int i = 0; i < 256; ++i) spec.palette[3 * i] = spec.palette[3 * i + 1] = spec.palette[3 * i + 2] = static_cast<uint8_t>(i);
  RasterisedFont font;
  font.record.bitmapPath = bitmapPath;
  int32_t cellX = 0;
  for (int c = 33; c <= 126; ++c) {
    const Glyph& g = glyphs[c - 33];
    font.record.xOffsets[c - 33] = cellX;
    font.record.widths[c - 32] = g.advance;
    // Each glyph is clipped to its own cell (and below the blank top row).
    for (int32_t y = 0; y < g.h; ++y) {
      // y0 is negative above the baseline: with baseline 17 and y0 -14, the glyph's top row lands
      // on row 3.
      const int32_t dy = baseline + g.y0 + y;
      if (dy < 1 || dy >= pixelHeight) continue;
      for (int32_t x = 0; x < g.w; ++x) {
        const int32_t dx = g.x0 + x;
        if (dx < 0 || dx >= g.advance) continue;
        uint8_t& px = spec.data[static_cast<size_t>(dy) * total + cellX + dx];
        px = std::max(px, g.pixels[static_cast<size_t>(y) * g.w + x]);
      }
    }
    cellX += g.advance;
  }
  // The space is not rasterised, so it borrows the width of '!'.
  font.record.widths[0] = font.record.widths[1];
  font.strip = WritePcx(spec);
  *out = std::move(font);
  return true;
}

}  // namespace drev::test
