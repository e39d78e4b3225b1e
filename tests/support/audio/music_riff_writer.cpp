/*
 * Assembles little-endian RIFF data bottom-up. ByteBuilder appends fields and returns itself for
 * chaining; List and Riff put a type code before their joined children and pass the result through
 * Chunk, which measures it and leaves the layout to ChunkWithSize.
 */
#include "support/audio/music_riff_writer.h"

#include <cstring>

namespace drev::test {

ByteBuilder& ByteBuilder::u8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}
ByteBuilder& ByteBuilder::u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
ByteBuilder& ByteBuilder::u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
// The double's bit pattern is copied unchanged and written low word first.
ByteBuilder& ByteBuilder::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return u32(uint32_t(bits)).u32(uint32_t(bits >> 32));
}
ByteBuilder& ByteBuilder::raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}
ByteBuilder& ByteBuilder::zeros(size_t n) {
  bytes_.insert(bytes_.end(), n, 0);
  return *this;
}
ByteBuilder& ByteBuilder::text(const std::string& s) {
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  return *this;
}

// The declared size is written as given, even if it disagrees with the payload. Padding follows
// the real length and is not counted by Chunk: 3 bytes declare 3 but occupy 8 + 3 + 1. An id under
// four characters is not filled up.
Bytes ChunkWithSize(const std::string& id, uint32_t declared, const Bytes& payload) {
  ByteBuilder b;
  b.text(id.substr(0, 4)).u32(declared).raw(payload);
  if (payload.size() % 2) b.u8(0);
  return b;
}

Bytes Chunk(const std::string& id, const Bytes& payload) {
  return ChunkWithSize(id, uint32_t(payload.size()), payload);
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes List(const std::string& type, const std::vector<Bytes>& children) {
  ByteBuilder b;
  b.text(type.substr(0, 4)).raw(Concat(children));
  return Chunk("LIST", b);
}

Bytes Riff(const std::string& form, const std::vector<Bytes>& children) {
  ByteBuilder b;
  b.text(form.substr(0, 4)).raw(Concat(children));
  return Chunk("RIFF", b);
}

// Each byte becomes one unit, so UTF-8 sequences are not decoded; a zero unit ends the text.
Bytes Utf16(const std::string& text) {
  ByteBuilder b;
  for (unsigned char c : text) b.u16(c);
  b.u16(0);
  return b;
}

// No terminator is added here.
Bytes Utf16Units(std::initializer_list<uint16_t> units) {
  ByteBuilder b;
  for (uint16_t u : units) b.u16(u);
  return b;
}

}  // namespace drev::test
