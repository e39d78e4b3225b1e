#pragma once
// Writes PCX images for tests: run-length encoded 8-bit data with one plane (the
// 256-colour palette at the end, or the header's 16 colours) or several colour planes,
// and header values a reader must refuse.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

struct PcxSpec {
  uint16_t xmin = 0, ymin = 0;
  uint16_t width = 4, height = 2;  // xmax = xmin + width - 1 unless xmax is set
  int32_t xmax = -1, ymax = -1;    // raw header values when not -1
  uint8_t bitsPerPixel = 8;
  uint8_t planes = 1;
  int32_t bytesPerLine = -1;  // the width when -1
  // One plane: width x height indices. Several planes: per row, every plane's bytes.
  // Empty: a pattern (row + column + plane).
  std::vector<uint8_t> data;
  bool palette256 = true;                   // the marker 12 and 768 palette bytes at the end
  std::vector<uint8_t> palette;             // 768 bytes; a pattern when empty
  std::vector<uint8_t> headerPalette;       // 48 bytes; a pattern when empty
  bool rle = true;                          // runs of equal bytes become run bytes
  size_t padTo = 0;                         // zero bytes appended before the palette up to this size
};

// The decoded scanline bytes (per row, planes one after another) the fixture holds.
std::vector<uint8_t> PcxScanlines(const PcxSpec& spec);
std::string WritePcx(const PcxSpec& spec);

// Palette entry i of the pattern palettes.
uint32_t PcxPatternColor(uint32_t index);        // 256-colour palette, R<<16 | G<<8 | B
uint32_t PcxPatternHeaderColor(uint32_t index);  // header palette

}  // namespace drev::test
