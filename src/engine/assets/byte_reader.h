#pragma once
// The one bounds-checked cursor every reader of outside bytes goes through.
// A read past the end yields zero, sets a sticky failure flag and consumes nothing
// more; callers check ok() once after a block of reads and check counts against
// remaining() before allocating.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace drev::assets {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }
  bool failed() const { return !ok_; }
  void fail() { ok_ = false; }
  const uint8_t* data() const { return data_; }
  const uint8_t* current() const { return data_ + pos_; }

  // True when n more bytes can be read; otherwise fails the reader.
  bool need(size_t n) {
    if (!ok_ || n > remaining()) {
      ok_ = false;
      return false;
    }
    return true;
  }
  // True when count items of item_size bytes each can still be read (no overflow).
  bool needItems(uint64_t count, size_t item_size) {
    if (item_size != 0 && count > remaining() / item_size) {
      ok_ = false;
      return false;
    }
    return ok_;
  }

  bool seek(size_t offset) {
    if (!ok_ || offset > size_) {
      ok_ = false;
      return false;
    }
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) {
    if (!need(n)) return false;
    pos_ += n;
    return true;
  }

  uint8_t u8() { return readLE<uint8_t>(); }
  uint16_t u16() { return readLE<uint16_t>(); }
  uint32_t u32() { return readLE<uint32_t>(); }
  uint64_t u64() { return readLE<uint64_t>(); }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  float f32() {
    uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  uint16_t u16be() { uint16_t v = u16(); return static_cast<uint16_t>((v >> 8) | (v << 8)); }
  uint32_t u32be() { return __builtin_bswap32(u32()); }

  // Copies n bytes into out; zero-fills out on failure.
  bool bytes(void* out, size_t n) {
    if (!need(n)) {
      if (n) std::memset(out, 0, n);
      return false;
    }
    if (n) std::memcpy(out, data_ + pos_, n);  // an empty read may pass a null buffer
    pos_ += n;
    return true;
  }
  // A view of the next n bytes (empty on failure).
  std::span<const uint8_t> view(size_t n) {
    if (!need(n)) return {};
    std::span<const uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  // Exactly n bytes as text, cut at the first NUL.
  std::string fixedString(size_t n) {
    std::span<const uint8_t> s = view(n);
    size_t len = 0;
    while (len < s.size() && s[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(s.data()), len);
  }
  // A NUL-terminated text; fails when no NUL comes within max_len bytes or before the end.
  std::string cString(size_t max_len = SIZE_MAX) {
    if (!ok_) return {};
    size_t limit = remaining() < max_len ? remaining() : max_len;
    const void* nul = std::memchr(data_ + pos_, 0, limit);
    if (!nul) {
      ok_ = false;
      return {};
    }
    size_t len = static_cast<const uint8_t*>(nul) - (data_ + pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len + 1;
    return s;
  }
  // A text led by a little-endian 16-bit length.
  std::string lenString16() {
    uint16_t n = u16();
    return fixedString(n);
  }
  // A sub-reader over the next n bytes; this reader moves past them.
  ByteReader sub(size_t n) {
    if (!need(n)) {
      ByteReader r;
      r.ok_ = false;
      return r;
    }
    ByteReader r(data_ + pos_, n);
    pos_ += n;
    return r;
  }

 private:
  template <typename T>
  T readLE() {
    if (!need(sizeof(T))) return T{};
    T v;
    std::memcpy(&v, data_ + pos_, sizeof(T));  // x86-64 and every target here are little-endian
    pos_ += sizeof(T);
    return v;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace drev::assets
