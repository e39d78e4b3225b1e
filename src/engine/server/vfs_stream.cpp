/*
 * Serves a file's bytes from memory through one cursor, position_, which Read, ReadString and
 * SeekTo move and which never passes the end of the data.
 */
#include "engine/server/vfs_stream.h"

#include <cstring>

namespace drev::compat {

KRRESULT VFSStream::Read(void* destination, uint32_t length) {
  // The 64-bit cursor keeps this sum from wrapping. A read past the end fails whole, with nothing
  // copied and the cursor unmoved.
  if (position_ + length > data_.size()) return KR_ERROR;
  if (length == 0) return KR_OK;
  if (!destination) return KR_ERROR;
  std::memcpy(destination, data_.data() + position_, length);
  position_ += length;
  return KR_OK;
}

KRRESULT VFSStream::ReadString(char* destination, uint32_t size) {
  if (!destination || size == 0) return KR_OK;
  uint32_t copied = 0;
  while (position_ < data_.size()) {
    uint8_t c = data_[position_];
    if (c == 0) {
      ++position_;  // the terminator is consumed, not copied
      break;
    }
    // Text that does not fit stays in the stream: with size 4, "abcdef" gives "abc" and the next
    // read starts at 'd'.
    if (copied >= size - 1) break;
    destination[copied++] = static_cast<char>(c);
    ++position_;
  }
  destination[copied] = 0;
  return KR_OK;
}

KRRESULT VFSStream::SeekTo(uint32_t offset) {
  if (offset > data_.size()) return KR_ERROR;
  position_ = offset;
  return KR_OK;
}

KRRESULT VFSStream::GetPos(uint32_t* pos) {
  if (pos) *pos = static_cast<uint32_t>(position_);
  return KR_OK;
}

KRRESULT VFSStream::GetLen(uint32_t* len) {
  if (len) *len = static_cast<uint32_t>(data_.size());
  return KR_OK;
}

}  // namespace drev::compat
