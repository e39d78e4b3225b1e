#pragma once
// Byte and RIFF chunk builders for the music file fixtures of the tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace drev::test {

using Bytes = std::vector<uint8_t>;

// Little-endian field appends.
class ByteBuilder {
 public:
  ByteBuilder& u8(uint8_t v);
  ByteBuilder& u16(uint16_t v);
  ByteBuilder& u32(uint32_t v);
  ByteBuilder& i16(int16_t v) { return u16(uint16_t(v)); }
  ByteBuilder& i32(int32_t v) { return u32(uint32_t(v)); }
  ByteBuilder& f64(double v);
  ByteBuilder& raw(const Bytes& b);
  ByteBuilder& zeros(size_t n);
  ByteBuilder& text(const std::string& s);  // no terminator
  const Bytes& bytes() const { return bytes_; }
  operator Bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A chunk: id, u32 size, payload, pad byte when odd.
Bytes Chunk(const std::string& id, const Bytes& payload);
// A chunk whose size field claims declared bytes (payload written as given).
Bytes ChunkWithSize(const std::string& id, uint32_t declared, const Bytes& payload);
Bytes List(const std::string& type, const std::vector<Bytes>& children);
Bytes Riff(const std::string& form, const std::vector<Bytes>& children);
Bytes Concat(const std::vector<Bytes>& parts);
// UTF-16LE text with a terminating zero unit.
Bytes Utf16(const std::string& text);
Bytes Utf16Units(std::initializer_list<uint16_t> units);

}  // namespace drev::test
