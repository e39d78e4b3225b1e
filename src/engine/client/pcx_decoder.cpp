#include "engine/client/pcx_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/assets/byte_reader.h"
#include "engine/client/surface.h"

namespace drev::compat {

namespace {

constexpr size_t kMinLength = 897;
constexpr size_t kDataOffset = 128;
constexpr uint32_t kMaxSide = 4096;

// The decoded scanlines as the file lays them out (planes one after another per row),
// of which only the first `width` bytes of the first `kept` planes are stored.
class PlaneSink {
 public:
  PlaneSink(uint32_t width, uint32_t height, uint32_t bytesPerLine, uint32_t planes, uint32_t kept)
      : width_(width), height_(height), bytesPerLine_(bytesPerLine), planes_(planes), kept_(kept),
        stored_(size_t{height} * width * kept, 0) {
    Aim();
  }

  bool Full() const { return row_ >= height_; }

  // Writes the value count times at the current position; stops when the buffer fills.
  void Put(uint8_t value, uint32_t count) {
    while (count > 0 && !Full()) {
      const uint32_t segment = std::min(count, bytesPerLine_ - col_);
      if (dst_ && col_ < width_) std::memset(dst_ + col_, value, std::min(col_ + segment, width_) - col_);
      col_ += segment;
      count -= segment;
      if (col_ == bytesPerLine_) NextLine();
    }
  }
  void PutOne(uint8_t value) {
    if (dst_ && col_ < width_) dst_[col_] = value;
    if (++col_ == bytesPerLine_) NextLine();
  }

  // The kept bytes of plane p in row j.
  const uint8_t* Row(uint32_t p, uint32_t j) const { return stored_.data() + (size_t{j} * kept_ + p) * width_; }

 private:
  void NextLine() {
    col_ = 0;
    if (++plane_ == planes_) {
      plane_ = 0;
      ++row_;
    }
    Aim();
  }
  // Where the current plane line is stored; null for planes that are not kept.
  void Aim() {
    dst_ = (plane_ < kept_ && row_ < height_) ? stored_.data() + (size_t{row_} * kept_ + plane_) * width_ : nullptr;
  }

  uint32_t width_, height_, bytesPerLine_, planes_, kept_;
  std::vector<uint8_t> stored_;
  uint32_t row_ = 0, plane_ = 0, col_ = 0;
  uint8_t* dst_ = nullptr;
};

}  // namespace

bool DecodePcx(const uint8_t* bytes, size_t length, Surface& out) {
  if (!bytes || length < kMinLength || bytes[0] != 10) return false;
  drev::assets::ByteReader header(bytes, kDataOffset);
  header.skip(3);
  const uint8_t bitsPerPixel = header.u8();
  const int32_t xmin = header.u16(), ymin = header.u16(), xmax = header.u16(), ymax = header.u16();
  header.skip(4);
  uint8_t palette16[48];
  header.bytes(palette16, sizeof palette16);
  header.skip(1);
  const uint32_t planes = header.u8();
  const uint32_t bytesPerLine = header.u16();
  if (!header.ok()) return false;

  if (xmax - xmin < 0 || ymax - ymin < 0) return false;
  if (xmax - xmin > int32_t{kMaxSide} - 1 || ymax - ymin > int32_t{kMaxSide} - 1) return false;
  const uint32_t width = static_cast<uint32_t>(xmax - xmin + 1);
  const uint32_t height = static_cast<uint32_t>(ymax - ymin + 1);
  if (bitsPerPixel != 8) return false;
  if (planes != 1 && planes < 3) return false;
  // A scanline shorter than the image would leave the last row's pixels unread.
  if (bytesPerLine < width) return false;

  const uint32_t kept = planes == 1 ? 1 : 3;
  PlaneSink sink(width, height, bytesPerLine, planes, kept);
  size_t in = kDataOffset;
  while (!sink.Full() && in < length) {
    const uint8_t c = bytes[in];
    if (c > 191) {
      if (in + 1 >= length) break;
      sink.Put(bytes[in + 1], c & 0x3F);
      in += 2;
    } else {
      sink.PutOne(c);
      in += 1;
    }
  }

  out.width = width;
  out.height = height;
  out.pixels.resize(size_t{width} * height);
  if (planes == 1) {
    // Index to pixel: the 256-colour palette when the file ends in one, else the header's
    // 16 colours and grey above them.
    uint32_t lut[256];
    const bool fullPalette = bytes[length - 769] == 12;
    const uint8_t* palette256 = bytes + length - 768;
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t* c = fullPalette ? palette256 + i * 3 : (i <= 15 ? palette16 + i * 3 : nullptr);
      const uint32_t r = c ? c[0] : i, g = c ? c[1] : i, b = c ? c[2] : i;
      lut[i] = r << 24 | g << 16 | b << 8 | 0xFFu;
    }
    for (uint32_t j = 0; j < height; ++j) {
      const uint8_t* src = sink.Row(0, j);
      uint32_t* row = out.pixels.data() + size_t{j} * width;
      for (uint32_t k = 0; k < width; ++k) row[k] = lut[src[k]];
    }
    return true;
  }
  for (uint32_t j = 0; j < height; ++j) {
    const uint8_t *r = sink.Row(0, j), *g = sink.Row(1, j), *b = sink.Row(2, j);
    uint32_t* row = out.pixels.data() + size_t{j} * width;
    for (uint32_t k = 0; k < width; ++k) row[k] = uint32_t{r[k]} << 24 | uint32_t{g[k]} << 16 | uint32_t{b[k]} << 8 | 0xFFu;
  }
  return true;
}

}  // namespace drev::compat
