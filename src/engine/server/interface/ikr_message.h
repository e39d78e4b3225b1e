#pragma once
// The message interface: byte-aligned little-endian values, read or written. The
// default bodies read zero values and write nothing; the engine's message replaces them.
#include "kr_types.h"

class IKRMessage {
 public:
  virtual ~IKRMessage() = default;
  // Reads one text into buffer, at most size - 1 bytes, always terminated.
  virtual void ReadStringInto(char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
  }
  virtual void WriteString(const char* text) {}
  virtual uint8_t ReadU8() { return 0; }
  virtual uint16_t ReadU16() { return 0; }
  virtual uint32_t ReadU32() { return 0; }
  virtual float ReadFloat() { return 0; }
  virtual void WriteU8(uint8_t value) {}
  virtual void WriteU16(uint16_t value) {}
  virtual void WriteU32(uint32_t value) {}
  virtual void WriteFloat(float value) {}
  // The handle, then a 32-bit 0.
  virtual void WriteObject(ObjectHandle handle) {}
  virtual ObjectHandle ReadObject() { return 0; }
  // A new handle owned by the caller, or null for an empty text.
  virtual HSTRING ReadHString() { return nullptr; }
  virtual void WriteHString(HSTRING text) {}
  // Deletes the message.
  virtual void Release() {}
  virtual void ReadVectorInto(KRVector* out) {
    if (out) *out = KRVector{};
  }
  virtual KRVector ReadVector() { return KRVector{}; }
  virtual void WriteVector(const KRVector& v) {}
  virtual void WriteRotation(const KRRotation& q) {}
  virtual KRRotation ReadRotation() { return KRRotation{}; }
  virtual void ReadRotationInto(KRRotation* out) {}
  virtual KRVector ReadCompVector() { return KRVector{}; }
  virtual void WriteCompVector(const KRVector& v) {}
  virtual KRVector ReadCompPosition() { return KRVector{}; }
  virtual void WriteCompPosition(const KRVector& v) {}
  virtual KRRotation ReadCompRotation() { return KRRotation{}; }
  virtual void WriteCompRotation(const KRRotation& q) {}
  // A text inside the message (valid while the message lives).
  virtual const char* ReadStringPointer() { return ""; }
  virtual void ReadHStringAsText(char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
  }
  virtual void ReadData(void* buffer, uint32_t length) {}
  virtual void WriteData(const void* buffer, uint32_t length) {}
  virtual uint32_t Reserved1() { return 0; }
  virtual void Reserved2() {}
  virtual void Reserved3() {}
  virtual void Reserved4() {}
  virtual uint32_t Reserved5() { return 0; }
  // True once a read ran past the end of a reading message (that read gave zeros), so
  // readers of counted lists can stop instead of trusting a count.
  virtual bool HasReadPastEnd() { return false; }
  // Takes up to limit bytes from the read position of a reading message in one step and
  // gives them in place (valid until the message is released or reset) with their count;
  // null and 0 for a writer or when nothing is left. Readers take a whole body this way and
  // read fields past its end as zeros.
  virtual const uint8_t* TakeUnreadBytes(uint32_t limit, uint32_t* count) {
    if (count) *count = 0;
    return nullptr;
  }

 protected:
  IKRMessage() = default;
};
