#pragma once
// A file opened through IKRCSBase::OpenFile: the whole file, consumed from memory.
#include "kr_types.h"

class IKRStream {
 public:
  virtual ~IKRStream() = default;
  // Destroys the stream.
  virtual void Release() {}
  // Fails as a whole (1, nothing copied) when fewer than length bytes remain.
  virtual KRRESULT Read(void* destination, uint32_t length) { return KR_ERROR; }
  // Copies up to a NUL (consumed, not copied), the end or size - 1 bytes; always terminates.
  virtual KRRESULT ReadString(char* destination, uint32_t size) {
    if (destination && size) destination[0] = 0;
    return KR_OK;
  }
  virtual KRRESULT Reserved1() { return KR_OK; }
  // offset > size fails without moving; the size itself is allowed.
  virtual KRRESULT SeekTo(uint32_t offset) { return KR_ERROR; }
  virtual KRRESULT GetPos(uint32_t* pos) {
    if (pos) *pos = 0;
    return KR_OK;
  }
  virtual KRRESULT GetLen(uint32_t* len) {
    if (len) *len = 0;
    return KR_OK;
  }
  virtual KRRESULT Reserved2() { return KR_ERROR; }
  virtual KRRESULT Reserved3() { return KR_ERROR; }
  virtual KRRESULT Reserved4() { return KR_ERROR; }

 protected:
  IKRStream() = default;
};
