#pragma once
// Writes the bitmap font list file for tests (tag 0x3F8147AE, a count, 1012-byte records)
// and glyph strip bitmaps to go with it.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

struct FontRecordSpec {
  std::string bitmapPath;  // up to 255 bytes are written
  int32_t xOffsets[94] = {};  // characters 33..126
  int32_t widths[95] = {};    // characters 32..126
};

// A record whose glyphs for the characters of `chars` sit side by side, each `width` wide.
FontRecordSpec FontRecordForStrip(const std::string& path, const std::string& chars, int32_t width);

// tag and count as given (the count may disagree with the records, for damaged files).
std::string WriteFontFile(const std::vector<FontRecordSpec>& records, uint32_t tag = 0x3F8147AE, int64_t count = -1);

}  // namespace drev::test

namespace drev::test {

// One font of the list rasterised from a TrueType font: the record (glyphs 33..126 side by
// side, each cell its advance wide) and its glyph strip, an 8-bit PCX whose palette index i is
// the grey i and whose pixels are the glyphs' coverage, so the reader draws it in grey mode
// (smooth edges in any colour).
struct RasterisedFont {
  FontRecordSpec record;
  std::string strip;  // PCX bytes
};

// `ttf` holds the whole TrueType file; `pixelHeight` is the strip's height (ascent to
// descent plus a blank top row). False with `error` set for bytes that are not a font, a
// height outside 6..96 or a font that lacks a printable character.
bool RasteriseFont(const std::string& ttf, int32_t pixelHeight, const std::string& bitmapPath, RasterisedFont* out,
                   std::string* error);

}  // namespace drev::test
