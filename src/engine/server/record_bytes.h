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
  // Each field is put together first and appended in one step: a byte at a time, every
  // store to the buffer could change the vector's own pointers as far as the compiler
  // knows, so each would be read back.
  void u16(uint16_t v) { Append(Little(v)); }
  void u32(uint32_t v) { Append(Little(v)); }
  void u64(uint64_t v) { Append(Little(v)); }
  void f32(float f) { Append(Little(Bits(f))); }
  void vec(const KRVector& v) { Append(Floats<3>({v.x, v.y, v.z})); }
  void rot(const KRRotation& q) { Append(Floats<4>({q.x, q.y, q.z, q.w})); }
  // The bytes and one NUL.
  void text(const std::string& s) { bytes(s.c_str(), s.size() + 1); }
  // A 32-bit length, then the bytes.
  void blob(const uint8_t* p, size_t n) {
    u32(static_cast<uint32_t>(n));
    if (n) bytes(p, n);
  }

 private:
  template <size_t N>
  struct Field {
    uint8_t b[N];
  };
  static uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }
  template <typename T>
  static Field<sizeof(T)> Little(T v) {
    Field<sizeof(T)> f;
    for (size_t i = 0; i < sizeof(T); ++i) f.b[i] = static_cast<uint8_t>(v >> (8 * i));
    return f;
  }
  template <size_t N>
  static Field<4 * N> Floats(const float (&v)[N]) {
    Field<4 * N> f;
    for (size_t k = 0; k < N; ++k) {
      const uint32_t bits = Bits(v[k]);
      for (size_t i = 0; i < 4; ++i) f.b[4 * k + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return f;
  }
  template <size_t N>
  void Append(const Field<N>& f) {
    out.insert(out.end(), f.b, f.b + N);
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
