#pragma once
// The two walkers of a message body's field list. Each body names its fields once, in
// order, as a generic lambda `[](auto& v, auto& b)`; BodyOut walks it over a const body and
// writes each field, BodyIn walks it over a body to fill and reads each field. A field that
// only the reader sets (nothing travels for it) goes through readerSets. Internal to the
// message writers and readers.
#include <cstddef>
#include <cstdint>

#include "drev/shared/game_messages.h"

class BodyOut {
 public:
  static constexpr bool kReads = false;

  explicit BodyOut(GameMessageWriter& w) : w_(w) {}

  void u8(uint8_t x) { w_.U8(x); }
  void i8(int8_t x) { w_.U8(static_cast<uint8_t>(x)); }
  void u16(uint16_t x) { w_.U16(x); }
  void u32(uint32_t x) { w_.U32(x); }
  void i32(int32_t x) { w_.U32(static_cast<uint32_t>(x)); }
  void f32(float x) { w_.Float(x); }
  void vec(const KRVector& x) { w_.Vector(x); }
  // Four floats x, y, z, w.
  void rot(const KRRotation& q) {
    const float xyzw[4] = {q.x, q.y, q.z, q.w};
    w_.Bytes(xyzw, sizeof xyzw);
  }
  void obj(ObjectHandle h) { w_.Object(h); }
  void compPos(const KRVector& x) { w_.CompPosition(x); }
  // A text and its NUL; the size is the reader's buffer.
  void str(const char* text, size_t = 0) { w_.String(text); }
  // A name that travels as " " when empty.
  void nameOrBlank(const char* text) { w_.String(text && text[0] ? text : " "); }
  // A component truncated toward zero to a signed 16-bit integer (far values wrap).
  void trunc16(float x);
  // A counted list of string ids: at most max travel.
  void idList(uint8_t count, const uint32_t* ids, uint8_t max);
  // The constant byte that leads a body; the reader answers whether it read that byte.
  bool tag(uint8_t value) {
    w_.U8(value);
    return true;
  }
  // Whether an optional trailing field follows: the writer's flag, the reader's bytes left.
  bool more(bool present) { return present; }
  // An embedded message (a 32-bit length and the fields) when present, else a 0 length;
  // whether the fields travelled.
  template <class Fields>
  bool embedded(bool present, Fields&& fields) {
    if (!present) {
      w_.U32(0);
      return false;
    }
    const size_t mark = w_.BeginEmbedded();
    fields(*this);
    w_.EndEmbedded(mark);
    return true;
  }
  template <class T, class U>
  void readerSets(const T&, U) {}
  bool ended() const { return false; }

 private:
  GameMessageWriter& w_;
};

class BodyIn {
 public:
  static constexpr bool kReads = true;

  explicit BodyIn(GameBodyView& r) : r_(r) {}

  void u8(uint8_t& x) { x = r_.U8(); }
  void i8(int8_t& x) { x = static_cast<int8_t>(r_.U8()); }
  void u16(uint16_t& x) { x = r_.U16(); }
  void u32(uint32_t& x) { x = r_.U32(); }
  void i32(int32_t& x) { x = static_cast<int32_t>(r_.U32()); }
  void f32(float& x) { x = r_.Float(); }
  void vec(KRVector& x) { x = r_.Vector(); }
  void rot(KRRotation& q) {
    q.x = r_.Float();
    q.y = r_.Float();
    q.z = r_.Float();
    q.w = r_.Float();
  }
  void obj(ObjectHandle& h) { h = r_.Object(); }
  void compPos(KRVector& x) { x = r_.CompPosition(); }
  template <size_t N>
  void str(char (&buffer)[N]) {
    r_.String(buffer, N);
  }
  void str(char* buffer, size_t size) { r_.String(buffer, size); }
  template <size_t N>
  void nameOrBlank(char (&buffer)[N]) {
    r_.String(buffer, N);
  }
  void trunc16(float& x) { x = static_cast<float>(static_cast<int16_t>(r_.U16())); }
  // Keeps at most max ids (the rest read and dropped), stopping where the body runs out.
  void idList(uint8_t& count, uint32_t* ids, uint8_t max);
  bool tag(uint8_t value) { return r_.U8() == value; }
  bool more(bool& present) {
    present = r_.Remaining() > 0;
    return present;
  }
  // A missing or empty embedded message leaves the fields unread (only the length is taken).
  template <class Fields>
  bool embedded(bool& present, Fields&& fields) {
    GameBodyView block;
    present = r_.Embedded(&block);
    if (present) {
      BodyIn in(block);
      fields(in);
    }
    return present;
  }
  template <class T, class U>
  void readerSets(T& field, U value) {
    field = static_cast<T>(value);
  }
  bool ended() const { return r_.Ended(); }

 private:
  GameBodyView& r_;
};

// Writes one body through its field list into w.
template <class Body, class Fields>
void PutFields(GameMessageWriter& w, const Body& body, Fields&& fields) {
  BodyOut out(w);
  fields(out, body);
}

// Writes one body through its field list to a message.
template <class Body, class Fields>
void SendFields(IKRMessage* msg, const Body& body, Fields&& fields) {
  GameMessageWriter w;
  PutFields(w, body, fields);
  w.WriteTo(msg);
}

// Reads one body through its field list from r, over a fresh body.
template <class Body, class Fields>
void TakeFields(GameBodyView& r, Body* out, Fields&& fields) {
  *out = Body{};
  BodyIn in(r);
  fields(in, *out);
}

// Reads one body through its field list from the unread bytes of a message.
template <class Body, class Fields>
Body ReceiveFields(IKRMessage* msg, Fields&& fields) {
  GameMessageReader r(msg);
  Body body{};
  BodyIn in(r);
  fields(in, body);
  return body;
}
