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

// Writes one record's fields straight into room made for them at the end of a buffer,
// in ByteWriter's byte order: the room (a bound of the record's size) is made once, so
// no field moves the buffer; Finish gives back what was not written.
class RecordWriter {
 public:
  RecordWriter(std::vector<uint8_t>& out, size_t bound) : out_(out) {
    const size_t start = out.size();
    out_.resize(start + bound);
    at_ = out_.data() + start;
    end_ = at_ + bound;
  }
  void u8(uint8_t v) { Put(&v, 1); }
  void u16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Put(b, 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Put(b, 4);
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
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
  void text(const char* s, size_t n) {
    Put(s, n);
    u8(0);
  }
  void text(const std::string& s) { text(s.data(), s.size()); }
  void blob(const uint8_t* p, size_t n) {
    u32(static_cast<uint32_t>(n));
    Put(p, n);
  }
  // Gives back the room not written.
  void Finish() { out_.resize(static_cast<size_t>(at_ - out_.data())); }

 private:
  void Put(const void* p, size_t n) {
    if (n > static_cast<size_t>(end_ - at_)) Grow(n);  // not reached while the bound holds
    if (n) std::memcpy(at_, p, n);
    at_ += n;
  }
  void Grow(size_t n) {
    const size_t used = static_cast<size_t>(at_ - out_.data());
    out_.resize(out_.size() + n + 256);
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  std::vector<uint8_t>& out_;
  uint8_t* at_;
  uint8_t* end_;
};

}  // namespace drev::compat
