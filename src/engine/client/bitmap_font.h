#pragma once
// The game's bitmap fonts: "FontData.fnt" lists them (tag 0x3F8147AE, a count, then
// 1012-byte records of bitmap path, x offsets of characters 33..126 and widths of
// 32..126); each bitmap holds the glyphs side by side. A font whose bitmap does not
// load draws with the built-in 5x7 glyphs. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/surface.h"

namespace drev::compat {

inline constexpr uint32_t kFontFileTag = 0x3F8147AE;
inline constexpr uint64_t kFontRecordSize = 1012;

struct BitmapFont {
  int32_t cellWidth = 8;  // the 5x7 font's
  int32_t height = 16;    // the bitmap's height once it loads
  bool hasBitmap = false;
  int32_t xOffsets[94] = {};  // characters 33..126
  int32_t widths[95] = {};    // characters 32..126; 32's is never read
  Surface bitmap;
  std::string name;  // upper-cased base name of the bitmap path
  bool alphaMode = false;
  bool greyMode = false;
};

// Reads a whole file; false when it cannot be read.
using FontFileReader = std::function<bool(const std::string& path, std::vector<uint8_t>& out)>;

// Tries "DREV/FontData.fnt", "FontData.fnt", "vorlen/FontData.fnt". A missing or
// malformed file leaves the list as it was and returns false; otherwise the list is
// rebuilt and the result says whether it holds any font.
bool LoadFonts(const FontFileReader& reader);
// The same over the bytes of a font file already in memory.
bool LoadFontsFromBytes(const std::vector<uint8_t>& file, const FontFileReader& bitmapReader);
size_t GetFontCount();
BitmapFont* GetFont(int32_t index);
void MeasureText(const BitmapFont* font, const char* text, int32_t* width, int32_t* height);
// Tests: an empty list.
void ClearFontsForTest();

// Column bytes of the built-in 5x7 glyph of a character (bit 0 the top row); characters
// outside 32..126 give the blank glyph.
const uint8_t* Glyph5x7(unsigned char c);

}  // namespace drev::compat
