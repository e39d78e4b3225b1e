#pragma once
// The two walkers of a message body's field list. Each body names its fields once, in
// order, as a generic lambda `[](auto& v, auto& b)`; BodyOut walks it over a const body and
// writes each field, BodyIn walks it over a body to fill and reads each field. A field that
// only the reader sets (nothing travels for it) goes through readerSets. Internal to the
// message writers and readers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drev/shared/game_messages.h"

// Both walkers keep their place (the writer's end, the reader's copy of the view's cursor) in
// members of their own, handed back to the writer or the view when the walk ends. Every member that
// sees the walker is inline, so the walker's address is never taken and an inlined walk
// keeps it in registers: storing a field's bytes (which may alias anything in memory) then
// does not make the next field reload the place. A list walked from more than one place
// may be left out of line (the walker then lives in memory), so a hot body's other forms
// go through one of them.
class BodyOut {
 public:
  static constexpr bool kReads = false;

  explicit BodyOut(GameMessageWriter& w) : w_(w), end_{w.end_.data, w.end_.size, w.end_.capacity} {}
  // The place is copied field by field (see GameMessageWriter::Append); the buffer and its
  // room are the writer's already (a growth goes through it), so only the size goes back.
  ~BodyOut() { w_.end_.size = end_.size; }
  BodyOut(const BodyOut&) = delete;
  BodyOut& operator=(const BodyOut&) = delete;

  void u8(uint8_t x) { Put(&x, 1); }
  void i8(int8_t x) { u8(static_cast<uint8_t>(x)); }
  void u16(uint16_t x) { Put(&x, 2); }
  void u32(uint32_t x) { Put(&x, 4); }
  void i32(int32_t x) { u32(static_cast<uint32_t>(x)); }
  void f32(float x) { Put(&x, 4); }
  void vec(const KRVector& x) {
    const float xyz[3] = {x.x, x.y, x.z};
    Put(xyz, sizeof xyz);
  }
  // Four floats x, y, z, w.
  void rot(const KRRotation& q) {
    const float xyzw[4] = {q.x, q.y, q.z, q.w};
    Put(xyzw, sizeof xyzw);
  }
  // The handle, then a 32-bit 0.
  void obj(ObjectHandle h) {
    const uint32_t words[2] = {h, 0};
    Put(words, sizeof words);
  }
  void compPos(const KRVector& x) {
    uint8_t bytes[GameMessageWriter::kCompPositionBytes];
    GameMessageWriter::EncodeCompPosition(x, bytes);
    Put(bytes, sizeof bytes);
  }
  // A text and its NUL (a null text writes the NUL alone); the size is the reader's buffer.
  void str(const char* text, size_t = 0) {
    if (text) Put(text, std::strlen(text));
    u8(0);
  }
  // A name that travels as " " when empty.
  void nameOrBlank(const char* text) { str(text && text[0] ? text : " "); }
  // A component truncated toward zero to a signed 16-bit integer (far values wrap).
  void trunc16(float x) { u16(Trunc16(x)); }
  // A counted list of string ids: at most max travel.
  void idList(uint8_t count, const uint32_t* ids, uint8_t max) {
    const uint8_t n = count < max ? count : max;
    u8(n);
    Put(ids, n * sizeof(uint32_t));
  }
  // The constant byte that leads a body; the reader answers whether it read that byte.
  bool tag(uint8_t value) {
    u8(value);
    return true;
  }
  // Whether an optional trailing field follows: the writer's flag, the reader's bytes left.
  bool more(bool present) { return present; }
  // An embedded message (a 32-bit length and the fields) when present, else a 0 length;
  // whether the fields travelled.
  template <class Fields>
  bool embedded(bool present, Fields&& fields) {
    const size_t mark = end_.size;
    u32(0);
    if (!present) return false;
    fields(*this);
    const auto length = static_cast<uint32_t>(end_.size - mark - 4);
    std::memcpy(end_.data + mark, &length, 4);
    return true;
  }
  template <class T, class U>
  void readerSets(const T&, U) {}
  bool ended() const { return false; }

 private:
  void Put(const void* bytes, size_t count) { GameMessageWriter::Append(w_, end_, bytes, count); }
  // Out of line and static: it never sees the walker.
  static uint16_t Trunc16(float x);

  GameMessageWriter& w_;
  BodyEnd end_;
};

class BodyIn {
 public:
  static constexpr bool kReads = true;

  explicit BodyIn(GameBodyView& r) : r_(r), c_(r.cur_) {}
  ~BodyIn() {
    // The end never moves: only the place and the flag go back.
    r_.cur_.at = c_.at;
    r_.cur_.ended = c_.ended;
  }
  BodyIn(const BodyIn&) = delete;
  BodyIn& operator=(const BodyIn&) = delete;

  void u8(uint8_t& x) { x = c_.Take<uint8_t>(); }
  void i8(int8_t& x) { x = static_cast<int8_t>(c_.Take<uint8_t>()); }
  void u16(uint16_t& x) { x = c_.Take<uint16_t>(); }
  void u32(uint32_t& x) { x = c_.Take<uint32_t>(); }
  void i32(int32_t& x) { x = static_cast<int32_t>(c_.Take<uint32_t>()); }
  void f32(float& x) { x = c_.Take<float>(); }
  // Vectors, objects and compressed positions are one field each: all of it or zeros.
  void vec(KRVector& x) {
    float xyz[3];
    c_.TakeBytes(xyz, sizeof xyz);
    x = KRVector{xyz[0], xyz[1], xyz[2]};
  }
  // Four floats, each a field of its own.
  void rot(KRRotation& q) {
    q.x = c_.Take<float>();
    q.y = c_.Take<float>();
    q.z = c_.Take<float>();
    q.w = c_.Take<float>();
  }
  void obj(ObjectHandle& h) {
    uint32_t words[2];
    c_.TakeBytes(words, sizeof words);
    h = words[0];
  }
  void compPos(KRVector& x) {
    uint8_t bytes[GameMessageWriter::kCompPositionBytes];
    x = c_.TakeBytes(bytes, sizeof bytes) ? GameBodyView::DecodeCompPosition(bytes) : KRVector{};
  }
  template <size_t N>
  void str(char (&buffer)[N]) {
    str(buffer, N);
  }
  void str(char* buffer, size_t size) {
    BodyCursor c = c_;
    c.String(buffer, size);
    c_ = c;
  }
  template <size_t N>
  void nameOrBlank(char (&buffer)[N]) {
    str(buffer, N);
  }
  void trunc16(float& x) { x = static_cast<float>(static_cast<int16_t>(c_.Take<uint16_t>())); }
  // Keeps at most max ids (the rest read and dropped), stopping where the body runs out.
  void idList(uint8_t& count, uint32_t* ids, uint8_t max) {
    const uint8_t listed = c_.Take<uint8_t>();
    count = 0;
    for (uint32_t i = 0; i < listed; ++i) {
      const auto id = c_.Take<uint32_t>();
      if (c_.ended) break;
      if (count < max) ids[count++] = id;
    }
  }
  bool tag(uint8_t value) { return c_.Take<uint8_t>() == value; }
  bool more(bool& present) {
    present = c_.Left() > 0;
    return present;
  }
  // A missing or empty embedded message leaves the fields unread (only the length is taken).
  template <class Fields>
  bool embedded(bool& present, Fields&& fields) {
    BodyCursor c = c_;
    BodyCursor inner;
    present = c.Embedded(&inner);
    c_ = c;
    if (present) {
      GameBodyView block(inner);
      BodyIn in(block);
      fields(in);
    }
    return present;
  }
  template <class T, class U>
  void readerSets(T& field, U value) {
    field = static_cast<T>(value);
  }
  bool ended() const { return c_.ended; }

 private:
  GameBodyView& r_;
  // The out-of-line readers (texts, embedded messages) work on a copy, so this one's address
  // is never taken.
  BodyCursor c_;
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
