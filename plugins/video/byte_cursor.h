#pragma once
// Bounds-checked little-endian cursor over movie bytes. A read past the end
// sets a sticky failure flag and yields 0; callers check ok() once per step.
#include <cstddef>
#include <cstdint>

namespace drev::cinedeck {

class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }

  bool Seek(size_t pos) {
    if (pos > size_) return Fail();
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (n > remaining()) return Fail();
    pos_ += n;
    return true;
  }
  uint8_t U8() {
    if (remaining() < 1) return Fail(), 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    if (remaining() < 2) return Fail(), 0;
    uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (remaining() < 4) return Fail(), 0;
    uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                 (uint32_t(data_[pos_ + 2]) << 16) | (uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }

 private:
  bool Fail() {
    ok_ = false;
    pos_ = size_;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace drev::cinedeck
