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
