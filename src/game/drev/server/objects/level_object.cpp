/*
 * Wraps the engine calls that level objects share, so that a missing server, manager or argument
 * gives a neutral result instead of a crash. Scalar property reads pass through one scratch record
 * per thread, while texts, vectors and rotations have engine calls of their own. The save writer
 * and reader mirror each other call for call: nothing here writes a field's name or type, so a
 * load must read the fields in the order in which the save wrote them.
 */
#include "drev/server/objects/level_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drev/server/command_mgr.h"
#include "engine_services.h"
#include "drev/shared/name_compare.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"

bool ReadPropGeneric(const char* name, GenericProp* out) {
  IKRServer* s = g_pKRServer;
  return s && name && out && s->GetPropGeneric(name, out) == KR_OK;
}

bool ReadPropText(const char* name, std::string* out, size_t maxChars) {
  IKRServer* s = g_pKRServer;
  if (!s || !name || !out) return false;
  char buffer[1024];
  // One character more than maxChars leaves room for the ending 0, within the buffer: 499 gives a
  // size of 500, 2000 gives 1024 and so at most 1023 characters.
  const size_t size = maxChars + 1 < sizeof buffer ? maxChars + 1 : sizeof buffer;
  if (s->GetPropString(name, buffer, static_cast<int32_t>(size)) != KR_OK) return false;
  out->assign(buffer);
  return true;
}

namespace {
// One read's record, kept for the thread: a level makes many reads, and only the scalar and
// text forms these helpers take need clearing (a property of another type leaves them).
GenericProp& Scratch() {
  // Callers share this one record, so a value must be copied out before the next read on the same
  // thread clears it.
  thread_local GenericProp prop;
  prop.realVal = 0;
  prop.longVal = 0;
  prop.boolVal = 0;
  prop.text[0] = 0;
  return prop;
}
}  // namespace

bool ReadPropReal(const char* name, float* out) {
  GenericProp& p = Scratch();
  if (!out || !ReadPropGeneric(name, &p)) return false;
  *out = p.realVal;
  // A property of another type still counts as read: the field then gets the cleared 0, not a
  // value left by an earlier read.
  return true;
}

bool ReadPropBool(const char* name, bool* out) {
  GenericProp& p = Scratch();
  if (!out || !ReadPropGeneric(name, &p)) return false;
  *out = p.boolVal != 0;
  return true;
}

bool ReadPropLong(const char* name, int32_t* out) {
  GenericProp& p = Scratch();
  if (!out || !ReadPropGeneric(name, &p)) return false;
  *out = p.longVal;
  return true;
}

namespace {
// A property string carries every value as text.
bool VectorFromText(const char* name, KRVector* out) {
  GenericProp& p = Scratch();
  if (!ReadPropGeneric(name, &p) || !p.text[0]) return false;
  float x, y, z;
  // All three numbers must parse: "1 2 3" is taken, "1 2" fails and leaves the caller's vector as
  // it was.
  if (std::sscanf(p.text, "%f %f %f", &x, &y, &z) != 3) return false;
  *out = KRVector{x, y, z};
  return true;
}
}  // namespace

bool ReadPropVector(const char* name, KRVector* out) {
  IKRServer* s = g_pKRServer;
  if (!s || !name || !out) return false;
  KRVector v;
  if (s->GetPropVector(name, &v) == KR_OK) {
    *out = v;
    return true;
  }
  return VectorFromText(name, out);
}

bool ReadPropColor(const char* name, KRVector* out) {
  IKRServer* s = g_pKRServer;
  if (!s || !name || !out) return false;
  KRVector v;
  if (s->GetPropColor(name, &v) == KR_OK) {
    *out = v;
    return true;
  }
  return VectorFromText(name, out);
}

bool ReadPropRotation(const char* name, float out[3]) {
  IKRServer* s = g_pKRServer;
  if (!s || !name || !out) return false;
  float e[3];
  if (s->GetPropRotationEuler(name, e) != KR_OK) return false;
  out[0] = e[0], out[1] = e[1], out[2] = e[2];
  return true;
}

// ---- KeptString ----

void KeptString::Set(const char* text) {
  // The old handle goes first, so text must not point into this object's own kept text.
  Clear();
  if (text && g_pKRServer) handle_ = g_pKRServer->CreateString(text);
}

void KeptString::Adopt(HSTRING handle) {
  // The handle passed in must not be the one already held, which is freed here.
  Clear();
  handle_ = handle;
}

void KeptString::Clear() {
  if (handle_ && g_pKRServer) g_pKRServer->FreeString(handle_);
  handle_ = nullptr;
}

// The pointer belongs to the engine's string; don't use it after the kept text is replaced or
// cleared.
const char* KeptString::Text() const {
  if (!handle_ || !g_pKRServer) return "";
  const char* text = g_pKRServer->GetStringData(handle_);
  return text ? text : "";
}

bool KeptString::ReadProp(const char* name, size_t maxChars) {
  IKRServer* s = g_pKRServer;
  if (!s || !name) return false;
  char buffer[1024];
  const size_t size = maxChars + 1 < sizeof buffer ? maxChars + 1 : sizeof buffer;
  if (s->GetPropString(name, buffer, static_cast<int32_t>(size)) != KR_OK) return false;
  SetIfNotEmpty(buffer);
  return true;
}

// ---- Trigger text ----

bool SameWord(const char* a, const char* b) { return SameNoCase(a, b); }

bool TriggerCommand::Is(const char* word) const { return argc > 0 && SameWord(argv[0], word); }

float TriggerCommand::Number(int i) const {
  const char* a = Arg(i);
  return a ? static_cast<float>(std::atof(a)) : 0.0f;
}

int TriggerCommand::Switch(int i) const {
  const char* a = Arg(i);
  // SameWord is false for null, so an absent argument falls through both tests to -1.
  if (SameWord(a, "1") || SameWord(a, "TRUE")) return 1;
  if (SameWord(a, "0") || SameWord(a, "FALSE")) return 0;
  return -1;
}

bool RunCommandIfValid(const char* text) {
  CCommandMgr* commands = CCommandMgr::Instance();
  if (!commands || !text || !text[0] || !commands->IsValidCmd(text)) return false;
  commands->ProcessCmd(text, -1);
  return true;
}

// ---- Scheduling ----

void SetObjectNextUpdate(ObjectHandle handle, float delta, bool stayActive) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  if (!(delta > 0)) delta = 0;  // negative and NaN count as 0
  s->SetNextUpdate(handle, delta);
  if (stayActive) return;
  if (delta > 0) {
    // A delta of 0.5 puts the update at 0.5 s and the deactivation at 1.5 s, so the update comes
    // first and can schedule the next one.
    s->SetDeactivationTime(handle, delta + 1.0f);
  } else {
    s->SetDeactivationTime(handle, 0.001f);
    s->SetObjectState(handle, 3);
  }
}

// ---- Save records ----

void LevelSaveWriter::U8(uint8_t v) {
  if (s_ && msg_) s_->WriteMsgU8(msg_, v);
}
void LevelSaveWriter::U32(uint32_t v) {
  if (s_ && msg_) s_->WriteMsgU32(msg_, v);
}
void LevelSaveWriter::Float(float v) {
  if (s_ && msg_) s_->WriteMsgFloat(msg_, v);
}
void LevelSaveWriter::Vector(const KRVector& v) {
  if (s_ && msg_) s_->WriteMsgVector(msg_, &v);
}
void LevelSaveWriter::Rotation(const KRRotation& r) {
  if (s_ && msg_) s_->WriteMsgRotation(msg_, &r);
}
void LevelSaveWriter::String(HSTRING text) {
  if (s_ && msg_) s_->WriteMsgString(msg_, text);
}
void LevelSaveWriter::ObjectRef(ObjectHandle handle) {
  if (s_ && msg_) s_->WriteMsgObjectRef(msg_, handle);
}
void LevelSaveWriter::ObjectList(const ObjectHandle* handles, uint32_t count) {
  // Cut before the count is written: 300 as a byte would become 44 with 300 references behind it,
  // and the reader would take the rest for the next fields.
  if (count > 255) count = 255;
  U8(static_cast<uint8_t>(count));
  // A null array still writes a 0 for each counted entry, to keep the count and the references in
  // step.
  for (uint32_t i = 0; i < count; ++i) ObjectRef(handles ? handles[i] : 0);
}

void LevelSaveWriter::Text(const char* text) {
  if (!s_ || !msg_) return;
  HSTRING h = text && text[0] ? s_->CreateString(text) : nullptr;
  s_->WriteMsgString(msg_, h);
  if (h) s_->FreeString(h);
}

uint8_t LevelSaveReader::U8() { return s_ && msg_ ? s_->ReadMsgU8(msg_) : 0; }
uint32_t LevelSaveReader::U32() { return s_ && msg_ ? s_->ReadMsgU32(msg_) : 0; }
float LevelSaveReader::Float() { return s_ && msg_ ? s_->ReadMsgFloat(msg_) : 0.0f; }
int32_t LevelSaveReader::FloatCount(int32_t nanValue) { return SaturatingInt32(Float(), nanValue); }
KRVector LevelSaveReader::Vector() {
  KRVector v;
  if (s_ && msg_) s_->ReadMsgVector(msg_, &v);
  return v;
}
KRRotation LevelSaveReader::Rotation() {
  KRRotation r;
  if (s_ && msg_) s_->ReadMsgRotation(msg_, &r);
  return r;
}
HSTRING LevelSaveReader::String() { return s_ && msg_ ? s_->ReadMsgString(msg_) : nullptr; }
ObjectHandle LevelSaveReader::ObjectRef() {
  ObjectHandle h = 0;
  if (s_ && msg_) s_->ReadMsgObjectRefInto(msg_, &h);
  return h;
}
uint32_t LevelSaveReader::ObjectList(ObjectHandle* handles, uint32_t capacity) {
  const uint32_t count = U8();
  for (uint32_t i = 0; i < count; ++i) {
    // References beyond the capacity are read too, or the next field would start in the middle of
    // the list. With a count of 10 and room for 4, four are stored and 10 is returned, so callers
    // must limit their own loops.
    const ObjectHandle h = ObjectRef();
    if (handles && i < capacity) handles[i] = h;
  }
  return count;
}
void LevelSaveReader::Text(char* out, size_t size) {
  // Read even when size is 0, so that the record moves on past this field.
  HSTRING h = String();
  const char* text = h && s_ ? s_->GetStringData(h) : nullptr;
  if (size) {
    // One byte is held back for the ending 0: a 10-character text in a buffer of 8 keeps 7.
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
  }
  // String() gives a handle only when there is a server, so s_ needs no test here.
  if (h) s_->FreeString(h);
}

// ---- Sounds ----

uintptr_t PlayLevelSound(const KRVector& pos, const char* file, float radius, uint8_t priority, uint32_t flags,
                         uint8_t volume, float pitch) {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!sounds || !file || !file[0]) return 0;
  return sounds->PlaySoundFromPos(pos, file, radius, priority, flags, volume, pitch);
}
