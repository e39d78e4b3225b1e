#pragma once
// The engine's one message implementation: a message is either a writer (a growable
// byte vector) or a reader (a private copy under a cursor), never both. Reads past the
// end yield zeros and set a sticky overflow flag; they never read outside the copy.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/server/interface/ikr_message.h"

namespace drev::compat {

class MessageReader {
 public:
  MessageReader() = default;
  MessageReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  // Copies n bytes (out may be null to skip); on overflow sets the flag, zero-fills
  // out and leaves the position.
  bool Read(void* out, uint64_t n) {
    if (n > Remaining()) {
      overflow_ = true;
      if (out && n) std::memset(out, 0, n);
      return false;
    }
    if (n == 0) return true;
    if (out) std::memcpy(out, data_ + pos_, n);
    Advance(n);
    return true;
  }
  // One text: its start inside the data and its length; terminated is false (and the
  // flag set) when no NUL came before the end.
  const char* ReadText(uint64_t* length, bool* terminated);
  uint64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  uint64_t position() const { return pos_; }
  uint64_t size() const { return size_; }
  bool overflow() const { return overflow_; }

 private:
  void Advance(uint64_t n) {
    pos_ += n;
    // A read that ends exactly at the end rewinds, so the next handler reads from the start.
    if (pos_ == size_) pos_ = 0;
  }

  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  bool overflow_ = false;
};

class MessageBuffer final : public IKRMessage {
 public:
  static MessageBuffer* CreateWriter();
  // Copies the bytes (none for null or 0).
  static MessageBuffer* CreateReader(const void* bytes, uint64_t length);
  // A reader made to read a copy of these bytes from the start, as CreateReader makes
  // it, keeping its storage; a writer stays as it is.
  void ResetReader(const void* bytes, uint64_t length) {
    if (writer_) return;
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (b && length) {
      bytes_.assign(b, b + length);
    } else {
      bytes_.clear();
    }
    reader_ = MessageReader(bytes_.data(), bytes_.size());
    gameMessageId_ = -1;
  }
  // A reader over a copy of this writer's bytes; an empty reader for a reader.
  MessageBuffer* CloneAsReader() const;
  // The writer's bytes; null and 0 for a reader.
  const uint8_t* GetWrittenBytes(uint64_t* count) const;
  bool IsWriter() const { return writer_; }
  // A writer forgets what was written and keeps its storage, to serve as a new message.
  void ResetWriter() {
    if (!writer_) return;
    bytes_.clear();
    gameMessageId_ = -1;
  }
  // The game message id a client message was started with (-1: none), kept with the
  // message so that messages in flight at the same time keep their own ids.
  void SetGameMessageId(int32_t id) { gameMessageId_ = id; }
  int32_t GameMessageId() const { return gameMessageId_; }
  bool Overflowed() const { return !writer_ && reader_.overflow(); }
  uint64_t ReadPosition() const { return writer_ ? 0 : reader_.position(); }

  // Nested message: 32-bit length, then the bytes of a writer (or a reader's whole copy).
  void WriteMessage(const IKRMessage* embedded);
  // A new reading message the caller owns, or null.
  MessageBuffer* ReadMessage();
  void WriteBytes(const void* bytes, uint64_t n);

  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;
  ~MessageBuffer() override;
  void ReadStringInto(char* buffer, uint32_t size) override;
  void WriteString(const char* text) override;
  uint8_t ReadU8() override;
  uint16_t ReadU16() override;
  uint32_t ReadU32() override;
  float ReadFloat() override;
  void WriteU8(uint8_t value) override;
  void WriteU16(uint16_t value) override;
  void WriteU32(uint32_t value) override;
  void WriteFloat(float value) override;
  void WriteObject(ObjectHandle handle) override;
  ObjectHandle ReadObject() override;
  HSTRING ReadHString() override;
  void WriteHString(HSTRING text) override;
  void Release() override;
  void ReadVectorInto(KRVector* out) override;
  KRVector ReadVector() override;
  void WriteVector(const KRVector& v) override;
  void WriteRotation(const KRRotation& q) override;
  KRRotation ReadRotation() override;
  void ReadRotationInto(KRRotation* out) override;
  KRVector ReadCompVector() override;
  void WriteCompVector(const KRVector& v) override;
  KRVector ReadCompPosition() override;
  void WriteCompPosition(const KRVector& v) override;
  KRRotation ReadCompRotation() override;
  void WriteCompRotation(const KRRotation& q) override;
  const char* ReadStringPointer() override;
  void ReadHStringAsText(char* buffer, uint32_t size) override;
  void ReadData(void* buffer, uint32_t length) override;
  void WriteData(const void* buffer, uint32_t length) override;
  bool HasReadPastEnd() override { return Overflowed(); }
  const uint8_t* TakeUnreadBytes(uint32_t limit, uint32_t* count) override;

 private:
  MessageBuffer() = default;
  // A released message of this thread, or a new one.
  static MessageBuffer* Take();
  // Sets the thread's kept list up with a few messages' room, once.
  static void KeepRoomAhead();
  template <typename T>
  T ReadValue();
  template <typename T>
  void WriteValue(T value);

  int32_t gameMessageId_ = -1;
  bool writer_ = false;          // a writer appends to bytes_; a reader reads its copy in bytes_
  std::vector<uint8_t> bytes_;
  MessageReader reader_;
};

// Compressed forms carried by the engine interface's message calls.
void WriteCompressedPosition(IKRMessage* msg, const KRVector& v);
KRVector ReadCompressedPosition(IKRMessage* msg);
void WriteCompressedVector(IKRMessage* msg, const KRVector& v);

}  // namespace drev::compat
