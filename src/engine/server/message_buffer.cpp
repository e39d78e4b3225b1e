#include "engine/server/message_buffer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/server/hstring.h"

namespace drev::compat {

const char* MessageReader::ReadText(uint64_t* length, bool* terminated) {
  *length = 0;
  *terminated = false;
  if (pos_ >= size_) {
    overflow_ = true;
    return "";
  }
  const char* start = reinterpret_cast<const char*>(data_ + pos_);
  const void* nul = std::memchr(start, 0, size_ - pos_);
  if (!nul) {
    // No terminator: the rest of the data, flagged; the position stays at the end so
    // every later read overflows.
    *length = size_ - pos_;
    pos_ = size_;
    overflow_ = true;
    return start;
  }
  *length = static_cast<const char*>(nul) - start;
  *terminated = true;
  Advance(*length + 1);
  return start;
}

namespace {

// Released messages kept for the next ones made on the same thread: a shot, an update or a
// sound makes and releases one or a few, and a kept one brings its storage.
constexpr size_t kKeptMessages = 16;
constexpr size_t kKeptBytes = 4096;
// Made at a thread's first message: a pickup or a kill nests messages several deep (each
// handler's reading copy, the notices it sends), and the first one in play would otherwise
// make each of them.
constexpr size_t kKeptAhead = 12;
constexpr size_t kRoomAhead = 512;
struct KeptMessages {
  std::vector<MessageBuffer*> free;
  ~KeptMessages();
};
// 0 before the thread's first release, 1 while the list lives, 2 after the thread's end freed it.
thread_local int t_keptState = 0;
thread_local KeptMessages t_kept;

KeptMessages::~KeptMessages() {
  t_keptState = 2;
  for (MessageBuffer* m : free) delete m;
}

}  // namespace

void MessageBuffer::KeepRoomAhead() {
  if (t_keptState != 0) return;
  // The thread's end frees what the list holds.
  t_kept.free.reserve(kKeptMessages);
  t_keptState = 1;
  for (size_t i = 0; i < kKeptAhead; ++i) {
    auto* m = new MessageBuffer();
    m->bytes_.reserve(kRoomAhead);
    t_kept.free.push_back(m);
  }
}

MessageBuffer* MessageBuffer::Take() {
  KeepRoomAhead();
  if (t_keptState == 1 && !t_kept.free.empty()) {
    MessageBuffer* m = t_kept.free.back();
    t_kept.free.pop_back();
    return m;
  }
  return new MessageBuffer();
}

MessageBuffer* MessageBuffer::CreateWriter() {
  MessageBuffer* m = Take();
  m->writer_ = true;
  m->bytes_.reserve(64);  // a typical update fits without growing
  return m;
}

MessageBuffer* MessageBuffer::CreateReader(const void* bytes, uint64_t length) {
  MessageBuffer* m = Take();
  if (bytes && length) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    m->bytes_.assign(b, b + length);
  }
  m->reader_ = MessageReader(m->bytes_.data(), m->bytes_.size());
  return m;
}

MessageBuffer* MessageBuffer::CloneAsReader() const {
  if (!writer_) return CreateReader(nullptr, 0);
  return CreateReader(bytes_.data(), bytes_.size());
}

const uint8_t* MessageBuffer::GetWrittenBytes(uint64_t* count) const {
  if (!writer_) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = bytes_.size();
  return bytes_.data();
}

MessageBuffer::~MessageBuffer() = default;

template <typename T>
T MessageBuffer::ReadValue() {
  T v{};
  if (!writer_) reader_.Read(&v, sizeof v);
  return v;
}

template <typename T>
void MessageBuffer::WriteValue(T value) {
  if (!writer_) return;
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // every target is little-endian
  bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
}

void MessageBuffer::WriteBytes(const void* bytes, uint64_t n) {
  if (!writer_ || !n || !bytes) return;
  const auto* b = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), b, b + n);
}

uint8_t MessageBuffer::ReadU8() { return ReadValue<uint8_t>(); }
uint16_t MessageBuffer::ReadU16() { return ReadValue<uint16_t>(); }
uint32_t MessageBuffer::ReadU32() { return ReadValue<uint32_t>(); }
float MessageBuffer::ReadFloat() { return ReadValue<float>(); }
void MessageBuffer::WriteU8(uint8_t value) { WriteValue(value); }
void MessageBuffer::WriteU16(uint16_t value) { WriteValue(value); }
void MessageBuffer::WriteU32(uint32_t value) { WriteValue(value); }
void MessageBuffer::WriteFloat(float value) { WriteValue(value); }

void MessageBuffer::WriteString(const char* text) {
  if (!writer_) return;
  if (text) WriteBytes(text, std::strlen(text));
  bytes_.push_back(0);
}

// Reads one text; returns its start inside the copy and its length (not terminated
// when the data ran out).
static const char* ReadTextFrom(MessageReader& r, uint64_t* len) {
  bool terminated = false;
  return r.ReadText(len, &terminated);
}

void MessageBuffer::ReadStringInto(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  uint64_t len = 0;
  const char* text = writer_ ? "" : ReadTextFrom(reader_, &len);
  uint64_t n = len < size - 1 ? len : size - 1;
  if (n) std::memcpy(buffer, text, n);
  std::memset(buffer + n, 0, size - n);
}

void MessageBuffer::WriteObject(ObjectHandle handle) {
  WriteValue<uint32_t>(handle);
  WriteValue<uint32_t>(0);
}

ObjectHandle MessageBuffer::ReadObject() {
  ObjectHandle h = ReadValue<uint32_t>();
  ReadValue<uint32_t>();
  return h;
}

HSTRING MessageBuffer::ReadHString() {
  if (writer_) return nullptr;
  uint64_t len = 0;
  const char* text = ReadTextFrom(reader_, &len);
  if (len == 0) return nullptr;
  std::string s(text, len);
  return StringCreate(s.c_str());
}

void MessageBuffer::WriteHString(HSTRING text) { WriteString(text ? StringGetData(text) : nullptr); }

void MessageBuffer::Release() {
  KeepRoomAhead();
  if (t_keptState != 1 || t_kept.free.size() >= kKeptMessages || bytes_.capacity() > kKeptBytes) {
    delete this;
    return;
  }
  gameMessageId_ = -1;
  writer_ = false;
  bytes_.clear();
  reader_ = MessageReader();
  t_kept.free.push_back(this);
}

void MessageBuffer::ReadVectorInto(KRVector* out) {
  if (out) *out = ReadVector();
}

KRVector MessageBuffer::ReadVector() {
  KRVector v;
  v.x = ReadFloat();
  v.y = ReadFloat();
  v.z = ReadFloat();
  return v;
}

void MessageBuffer::WriteVector(const KRVector& v) {
  WriteFloat(v.x);
  WriteFloat(v.y);
  WriteFloat(v.z);
}

// Rotations travel as four floats x, y, z, w, symmetric with the engine interface's
// rotation calls, so nothing written through the message object is lost.
void MessageBuffer::WriteRotation(const KRRotation& q) {
  WriteFloat(q.x);
  WriteFloat(q.y);
  WriteFloat(q.z);
  WriteFloat(q.w);
}

KRRotation MessageBuffer::ReadRotation() {
  KRRotation q;
  ReadRotationInto(&q);
  return q;
}

void MessageBuffer::ReadRotationInto(KRRotation* out) {
  if (writer_) return;
  KRRotation q;
  q.x = ReadFloat();
  q.y = ReadFloat();
  q.z = ReadFloat();
  q.w = ReadFloat();
  if (out) *out = q;
}

KRVector MessageBuffer::ReadCompVector() { return ReadVector(); }
void MessageBuffer::WriteCompVector(const KRVector& v) { WriteVector(v); }
KRVector MessageBuffer::ReadCompPosition() { return ReadVector(); }
void MessageBuffer::WriteCompPosition(const KRVector& v) { WriteVector(v); }
KRRotation MessageBuffer::ReadCompRotation() { return ReadRotation(); }
void MessageBuffer::WriteCompRotation(const KRRotation& q) { WriteRotation(q); }

const char* MessageBuffer::ReadStringPointer() {
  if (writer_) return "";
  uint64_t len = 0;
  bool terminated = false;
  const char* t = reader_.ReadText(&len, &terminated);
  // An unterminated tail cannot be handed out in place; it reads as empty (flag set).
  return terminated ? t : "";
}

void MessageBuffer::ReadHStringAsText(char* buffer, uint32_t size) { ReadStringInto(buffer, size); }

void MessageBuffer::ReadData(void* buffer, uint32_t length) {
  if (!buffer || length == 0) return;
  if (writer_) {
    std::memset(buffer, 0, length);
    return;
  }
  reader_.Read(buffer, length);
}

void MessageBuffer::WriteData(const void* buffer, uint32_t length) { WriteBytes(buffer, length); }

const uint8_t* MessageBuffer::TakeUnreadBytes(uint32_t limit, uint32_t* count) {
  const uint64_t left = writer_ ? 0 : reader_.Remaining();
  const uint32_t n = static_cast<uint32_t>(left < limit ? left : limit);
  if (count) *count = n;
  if (n == 0) return nullptr;
  const uint8_t* bytes = bytes_.data() + reader_.position();
  reader_.Read(nullptr, n);
  return bytes;
}

void MessageBuffer::WriteMessage(const IKRMessage* embedded) {
  if (!writer_) return;
  const auto* m = dynamic_cast<const MessageBuffer*>(embedded);
  if (!m) {
    WriteValue<uint32_t>(0);
    return;
  }
  if (m != this) {
    WriteValue<uint32_t>(static_cast<uint32_t>(m->bytes_.size()));
    WriteBytes(m->bytes_.data(), m->bytes_.size());
    return;
  }
  // A message embedding itself copies its bytes first.
  std::vector<uint8_t> tmp(m->bytes_);
  WriteValue<uint32_t>(static_cast<uint32_t>(tmp.size()));
  WriteBytes(tmp.data(), tmp.size());
}

MessageBuffer* MessageBuffer::ReadMessage() {
  if (writer_) return nullptr;
  uint32_t n = ReadValue<uint32_t>();
  if (n == 0 || reader_.Remaining() < n) return nullptr;
  MessageBuffer* out = CreateReader(bytes_.data() + reader_.position(), n);
  reader_.Read(nullptr, n);
  return out;
}

void WriteCompressedPosition(IKRMessage* msg, const KRVector& v) {
  for (float c : {v.x, v.y, v.z}) {
    float f = std::floor(c);
    msg->WriteU16(static_cast<uint16_t>(static_cast<int32_t>(f)));
    msg->WriteU8(static_cast<uint8_t>(static_cast<int32_t>((c - f) * 256.0f)));
  }
}

KRVector ReadCompressedPosition(IKRMessage* msg) {
  float out[3];
  for (float& c : out) {
    int16_t i = static_cast<int16_t>(msg->ReadU16());
    uint8_t b = msg->ReadU8();
    c = static_cast<float>(i) + static_cast<float>(b) / 256.0f;
  }
  return {out[0], out[1], out[2]};
}

void WriteCompressedVector(IKRMessage* msg, const KRVector& v) {
  for (float c : {v.x, v.y, v.z}) msg->WriteU16(static_cast<uint16_t>(static_cast<int32_t>(c)));
}

}  // namespace drev::compat
