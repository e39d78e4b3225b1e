/*
 * Appends fields to one growing byte string, with no padding or alignment between them. Multi-byte
 * numbers are copied from memory by raw, so their byte order is the host's. A size or offset known
 * only later is written as a placeholder and then overwritten by a patch call.
 */
#pragma once
// Little-endian byte building for the fixture writers of the asset formats.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace drev::test {

class ByteWriter {
 public:
  ByteWriter& u8(uint8_t v) { out_.push_back(static_cast<char>(v)); return *this; }
  ByteWriter& u16(uint16_t v) { return raw(&v, 2); }
  ByteWriter& u32(uint32_t v) { return raw(&v, 4); }
  ByteWriter& i32(int32_t v) { return raw(&v, 4); }
  ByteWriter& f32(float v) { return raw(&v, 4); }
  ByteWriter& bytes(std::string_view s) { out_.append(s); return *this; }
  ByteWriter& zeros(size_t n) { out_.append(n, '\0'); return *this; }
  ByteWriter& cstr(std::string_view s) { out_.append(s); out_.push_back('\0'); return *this; }
  // u16 length, then the bytes.
  ByteWriter& str16(std::string_view s) { u16(static_cast<uint16_t>(s.size())); return bytes(s); }
  ByteWriter& raw(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); return *this; }
  // Overwrites in place and never grows the string: at + 4 must not exceed size().
  void patch32(size_t at, uint32_t v) { std::memcpy(&out_[at], &v, 4); }
  void patch16(size_t at, uint16_t v) { std::memcpy(&out_[at], &v, 2); }
  size_t size() const { return out_.size(); }
  const std::string& str() const { return out_; }
  // Moves the bytes out, so call it last.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

inline std::vector<uint8_t> ToBytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace drev::test
