// EngineServer: message calls, file streams, sound calls, strings, clock and console.
#include <random>

#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/hstring.h"
#include "engine/server/message_buffer.h"
#include "engine/server/vfs_stream.h"

namespace drev::compat {

// Game code reaches services through these calls, which mostly guard against null pointers and
// then hand the work to a message object, a string helper or a callback. The callbacks,
// fileReader_ and the members of sound_, may be unset, and each has its own fallback result.
// Message fields carry no names, so a reader must take them in the order and widths in which they
// were written. Object references go further: the writer stores a save index, and the reader turns
// it back into a handle through restoreTable_. restoreVersion_ decides whether a rotation read
// consumes anything.
IKRMath* EngineServer::GetMathInterface() {
  static IKRMath math;
  return &math;
}

float EngineServer::GetTime() { return GetGameTime(); }

float EngineServer::GetFrameTime() {
  float t = GetThreadFrameTime();
  // Clamps the step to 0 through 0.1 seconds, so a long stall cannot hand game code one huge step:
  // 0.25 comes back as 0.1, and -0.01 as 0.
  return t < 0 ? 0 : (t > 0.1f ? 0.1f : t);
}

// ---- Messages ----

void EngineServer::WriteMsgU8(IKRMessage* msg, uint8_t value) {
  if (msg) msg->WriteU8(value);
}
void EngineServer::WriteMsgU16(IKRMessage* msg, uint16_t value) {
  if (msg) msg->WriteU16(value);
}
void EngineServer::WriteMsgU32(IKRMessage* msg, uint32_t value) {
  if (msg) msg->WriteU32(value);
}
void EngineServer::WriteMsgFloat(IKRMessage* msg, float value) {
  if (msg) msg->WriteFloat(value);
}
void EngineServer::WriteMsgVector(IKRMessage* msg, const KRVector* v) {
  if (msg && v) msg->WriteVector(*v);
}
void EngineServer::WriteMsgString(IKRMessage* msg, HSTRING text) {
  if (msg) msg->WriteHString(text);
}
// A null q still writes the four floats of a default KRRotation, which keeps the fields after it
// where the reader expects them.
void EngineServer::WriteMsgRotation(IKRMessage* msg, const KRRotation* q) {
  if (!msg) return;
  KRRotation r = q ? *q : KRRotation{};
  msg->WriteFloat(r.x);
  msg->WriteFloat(r.y);
  msg->WriteFloat(r.z);
  msg->WriteFloat(r.w);
}
void EngineServer::WriteMsgObject(IKRMessage* msg, ObjectHandle handle) {
  if (msg) msg->WriteObject(handle);
}
ObjectHandle EngineServer::ReadMsgObject(IKRMessage* msg) { return msg ? msg->ReadObject() : 0; }
uint8_t EngineServer::ReadMsgU8(IKRMessage* msg) { return msg ? msg->ReadU8() : 0; }
uint16_t EngineServer::ReadMsgU16(IKRMessage* msg) { return msg ? msg->ReadU16() : 0; }
uint32_t EngineServer::ReadMsgU32(IKRMessage* msg) { return msg ? msg->ReadU32() : 0; }
float EngineServer::ReadMsgFloat(IKRMessage* msg) { return msg ? msg->ReadFloat() : 0; }
// Without a message the output is set to a default vector, so the caller does not go on with stale
// values.
void EngineServer::ReadMsgVector(IKRMessage* msg, KRVector* out) {
  if (!out) return;
  if (!msg) {
    *out = KRVector{};
    return;
  }
  msg->ReadVectorInto(out);
}
HSTRING EngineServer::ReadMsgString(IKRMessage* msg) { return msg ? msg->ReadHString() : nullptr; }

void EngineServer::ReadMsgRotation(IKRMessage* msg, KRRotation* out) {
  if (!msg) return;
  // Saves of versions 1 to 7 carried no rotations here.
  if (restoreVersion_ >= 1 && restoreVersion_ <= 7) {
    if (out) *out = KRRotation{};
    return;
  }
  // The four floats are read even when out is null, so the message still moves past the rotation.
  // The order x, y, z, w mirrors WriteMsgRotation.
  KRRotation q;
  q.x = msg->ReadFloat();
  q.y = msg->ReadFloat();
  q.z = msg->ReadFloat();
  q.w = msg->ReadFloat();
  if (out) *out = q;
}

void EngineServer::WriteMsgText(IKRMessage* msg, const char* text) {
  if (msg) msg->WriteString(text);
}
void EngineServer::WriteMsgCompPosition(IKRMessage* msg, const KRVector* v) {
  if (msg && v) WriteCompressedPosition(msg, *v);
}
void EngineServer::WriteMsgCompVector(IKRMessage* msg, const KRVector* v) {
  if (msg && v) WriteCompressedVector(msg, *v);
}
void EngineServer::WriteMsgMessage(IKRMessage* msg, IKRMessage* embedded) {
  // Embedding is offered by MessageBuffer, not through the IKRMessage pointer. The cast gives null
  // for a null msg or another implementation, and then nothing is written.
  if (auto* m = dynamic_cast<MessageBuffer*>(msg)) m->WriteMessage(embedded);
}
// Stores the object's save index rather than its handle; ReadMsgObjectRef is the counterpart and
// must be used to read it back.
void EngineServer::WriteMsgObjectRef(IKRMessage* msg, ObjectHandle handle) {
  if (!msg) return;
  msg->WriteU32(SaveIndexOf(handle));
}
ObjectHandle EngineServer::ReadMsgObjectRef(IKRMessage* msg) {
  if (!msg) return 0;
  uint32_t i = msg->ReadU32();
  // Index 0 stands for no object, and an index past the table also gives 0. With a table of 5
  // entries, 1 to 4 are looked up, while 0 and 5 return 0.
  return i > 0 && i < restoreTable_.size() ? restoreTable_[i] : 0;
}
void EngineServer::ReadMsgObjectRefInto(IKRMessage* msg, ObjectHandle* handle) {
  ObjectHandle h = ReadMsgObjectRef(msg);
  if (handle) *handle = h;
}
void EngineServer::ReadMsgCompPosition(IKRMessage* msg, KRVector* v) {
  if (!v) return;
  *v = msg ? ReadCompressedPosition(msg) : KRVector{};
}
IKRMessage* EngineServer::ReadMsgMessage(IKRMessage* msg) {
  auto* m = dynamic_cast<MessageBuffer*>(msg);
  return m ? m->ReadMessage() : nullptr;
}
// Gives up the caller's hold on the message through Release; a null message counts as success.
KRRESULT EngineServer::FreeMessage(IKRMessage* msg) {
  if (msg) msg->Release();
  return KR_OK;
}

uint32_t EngineServer::FindContainersAtPoint(const KRVector* point, ObjectHandle* handles, uint32_t capacity) {
  ObjectTable* table = GetCurrentTable();
  if (!table || !point) return 0;
  return table->FindContainersAtPoint(*point, handles, capacity);
}

// ---- Strings ----

HSTRING EngineServer::CreateString(const char* text) { return StringCreate(text); }
HSTRING EngineServer::CopyString(HSTRING text) { return StringCopy(text); }
void EngineServer::FreeString(HSTRING text) { StringFree(text); }
const char* EngineServer::GetStringData(HSTRING text) { return StringGetData(text); }

// ---- Files ----

KRRESULT EngineServer::OpenFile(const char* fileName, IKRStream** stream) {
  if (!fileName || !stream) return KR_ERROR;
  *stream = nullptr;
  if (!fileReader_) return KR_ERROR;
  std::vector<uint8_t> bytes;
  if (!fileReader_(fileName, bytes)) return KR_ERROR;
  *stream = new VFSStream(std::move(bytes));
  return KR_OK;
}

// ---- Sounds ----

KRRESULT EngineServer::PlaySound(PlaySoundInfo* info) {
  if (!info) return KR_MISSING_OUTPUT;
  // An empty name is a request for no sound: it succeeds with handle 0 and never reaches the
  // callback.
  if (!info->fileName[0]) {
    info->soundHandle = 0;
    return KR_OK;
  }
  // Works on a copy so that the added flag and the forced terminator stay out of the caller's
  // struct; just soundHandle is written back.
  PlaySoundInfo request = *info;
  request.flags |= 0x10;  // the front then returns the sound's handle
  request.fileName[259] = 0;
  KRRESULT r = sound_.play ? sound_.play(request) : KR_ERROR;
  if (r != KR_OK) {
    // KR_UNSUPPORTED is kept out of the log. A missing play callback counts as KR_ERROR and is
    // logged.
    if (r != KR_UNSUPPORTED) LogMessage(1, "EngineServer::PlaySound: failed to play '%s'", request.fileName);
    info->soundHandle = 0;
  } else {
    info->soundHandle = request.soundHandle;
  }
  // A failed play also returns KR_OK, so callers must test soundHandle for 0 to learn that nothing
  // started.
  return KR_OK;
}

KRRESULT EngineServer::KillSound(HSOUNDDE sound) {
  if (sound_.kill) sound_.kill(sound);
  return KR_OK;
}

KRRESULT EngineServer::KillSoundLoop(HSOUNDDE sound) {
  if (sound_.stop) sound_.stop(sound);
  return KR_OK;
}

KRRESULT EngineServer::GetSoundDuration(HSOUNDDE sound, float* duration) {
  if (!duration) return KR_MISSING_OUTPUT;
  // KR_ERROR covers both a missing callback and one that reports failure.
  return sound_.duration && sound_.duration(sound, duration) ? KR_OK : KR_ERROR;
}

// In the expression below, || binds tighter than ?:, so the result is 1 when the callback is unset
// or when it returns true.
KRRESULT EngineServer::IsSoundDone(HSOUNDDE sound, uint32_t* done) {
  if (!done) return KR_MISSING_OUTPUT;
  // Without a sound front no sound plays, so every handle is done.
  *done = !sound_.isDone || sound_.isDone(sound) ? 1 : 0;
  return KR_OK;
}

// ---- Console and utilities ----

void EngineServer::RunConsoleString(const char* text) { RunConsoleCommand(text); }

float EngineServer::GetRandom(float low, float high) {
  // Each thread seeds and keeps its own generator, so concurrent callers share no state and need
  // no lock.
  thread_local std::mt19937 rng{std::random_device{}()};
  // Written as a negated comparison so that equal bounds, reversed bounds and NaN all return low;
  // the distribution requires low not to exceed high.
  if (!(high > low)) return low;
  float v = std::uniform_real_distribution<float>(low, high)(rng);
  // Rounding in float arithmetic can push a result beyond the intended range, so it is capped at
  // high.
  return v > high ? high : v;
}

}  // namespace drev::compat
