#pragma once
// Little-endian field writing and the vector and rotation reads shared by the object
// save file and the replication records (both use the message byte encoding).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/assets/byte_reader.h"
#include "engine/server/interface/kr_types.h"

namespace drev::compat {

// Appends fields to a byte vector it does not own.
struct ByteWriter {
  std::vector<uint8_t>& out;

  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) { little(v); }
  // Fields are appended in one step when the buffer has room (the common case), so
  // writing a record costs a few stores per field rather than a check per byte.
  void u32(uint32_t v) { little(v); }
  void u64(uint64_t v) { little(v); }
  void f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    u32(b);
  }
  void vec(const KRVector& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void rot(const KRRotation& q) {
    f32(q.x);
    f32(q.y);
    f32(q.z);
    f32(q.w);
  }
  // The bytes and one NUL.
  void text(const std::string& s) { bytes(s.c_str(), s.size() + 1); }
  // A 32-bit length, then the bytes.
  void blob(const uint8_t* p, size_t n) {
    u32(static_cast<uint32_t>(n));
    if (n) bytes(p, n);
  }

 private:
  template <typename T>
  void little(T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    if (out.capacity() - out.size() < sizeof(T)) out.reserve(out.capacity() * 2 + 64);
    for (uint8_t c : b) out.push_back(c);  // within capacity: a store each
  }
};

inline KRVector ReadVector(drev::assets::ByteReader& r) {
  KRVector v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}

inline KRRotation ReadRotation(drev::assets::ByteReader& r) {
  KRRotation q;
  q.x = r.f32();
  q.y = r.f32();
  q.z = r.f32();
  q.w = r.f32();
  return q;
}

}  // namespace drev::compat
