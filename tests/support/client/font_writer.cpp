#include "support/client/font_writer.h"

#include "support/assets/byte_writer.h"

namespace drev::test {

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
    std::string path = r.bitmapPath.substr(0, 255);
    path.resize(256, '\0');
    w.bytes(path);
    for (int32_t x : r.xOffsets) w.i32(x);
    for (int32_t x : r.widths) w.i32(x);
  }
  return w.take();
}

}  // namespace drev::test
