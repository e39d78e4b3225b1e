/*
 * Encodes a PcxSpec as a PCX file: a 128-byte header, the scanline bytes from PcxScanlines,
 * optional padding and an optional 256-colour palette. A palette that is not exactly 768 bytes, or
 * 48 in the header, gives way to a computed pattern, which a test can work out entry by entry with
 * the two colour functions.
 */
#include "support/client/pcx_writer.h"

#include "support/assets/byte_writer.h"

namespace drev::test {

uint32_t PcxPatternColor(uint32_t i) { return (i & 0xFF) << 16 | ((255 - i) & 0xFF) << 8 | ((i * 7) & 0xFF); }
uint32_t PcxPatternHeaderColor(uint32_t i) { return ((i * 16) & 0xFF) << 16 | ((i * 3 + 1) & 0xFF) << 8 | 200; }

std::vector<uint8_t> PcxScanlines(const PcxSpec& spec) {
  const uint32_t bpl = spec.bytesPerLine >= 0 ? static_cast<uint32_t>(spec.bytesPerLine) : spec.width;
  const size_t total = size_t{spec.height} * bpl * spec.planes;
  // Given data is used as it is, so it may disagree with the size the header states.
  if (!spec.data.empty()) return spec.data;
  std::vector<uint8_t> out(total);
  size_t i = 0;
  for (uint32_t row = 0; row < spec.height; ++row)
    for (uint32_t plane = 0; plane < spec.planes; ++plane)
      for (uint32_t col = 0; col < bpl; ++col) out[i++] = static_cast<uint8_t>(row + col + plane * 40);
  return out;
}

std::string WritePcx(const PcxSpec& spec) {
  const uint32_t bpl = spec.bytesPerLine >= 0 ? static_cast<uint32_t>(spec.bytesPerLine) : spec.width;
  ByteWriter w;
  w.u8(10).u8(5).u8(1).u8(spec.bitsPerPixel);
  w.u16(spec.xmin).u16(spec.ymin);
  w.u16(static_cast<uint16_t>(spec.xmax >= 0 ? spec.xmax : spec.xmin + spec.width - 1));
  w.u16(static_cast<uint16_t>(spec.ymax >= 0 ? spec.ymax : spec.ymin + spec.height - 1));
  w.u16(72).u16(72);
  for (uint32_t i = 0; i < 16; ++i) {
    if (spec.headerPalette.size() == 48) {
      w.bytes(std::string(reinterpret_cast<const char*>(spec.headerPalette.data()) + i * 3, 3));
    } else {
      const uint32_t c = PcxPatternHeaderColor(i);
      w.u8(static_cast<uint8_t>(c >> 16)).u8(static_cast<uint8_t>(c >> 8)).u8(static_cast<uint8_t>(c));
    }
  }
  w.u8(0).u8(spec.planes).u16(static_cast<uint16_t>(bpl)).u16(1);
  w.zeros(128 - w.size());

  const std::vector<uint8_t> data = PcxScanlines(spec);
  // The data is one flat sequence here, so a run may cross from one row or plane into the next.
  // The count has six bits, so 70 equal bytes become runs of 63 and 7.
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    if (spec.rle)
      while (i + run < data.size() && run < 63 && data[i + run] == data[i]) ++run;
    // A byte above 191 would read as a run byte, so a single 200 goes out as C1 C8, even with rle
    // off.
    if (run > 1 || data[i] > 191) {
      w.u8(static_cast<uint8_t>(0xC0 | run)).u8(data[i]);
    } else {
      w.u8(data[i]);
    }
    i += run;
  }
  const size_t tail = spec.palette256 ? 769 : 0;
  // padTo includes the palette tail: with 500 bytes written, padTo 2000 adds 2000 - 500 - 769 =
  // 731 zeros. The comparison keeps the unsigned subtraction from wrapping.
  if (spec.padTo > w.size() + tail) w.zeros(spec.padTo - w.size() - tail);
  if (spec.palette256) {
    w.u8(12);
    for (uint32_t i = 0; i < 256; ++i) {
      if (spec.palette.size() == 768) {
        w.bytes(std::string(reinterpret_cast<const char*>(spec.palette.data()) + i * 3, 3));
      } else {
        const uint32_t c = PcxPatternColor(i);
        w.u8(static_cast<uint8_t>(c >> 16)).u8(static_cast<uint8_t>(c >> 8)).u8(static_cast<uint8_t>(c));
      }
    }
  }
  return w.take();
}

}  // namespace drev::test
