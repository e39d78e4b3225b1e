#pragma once
// Object services shared by the server and client engines, reached through
// IKRCSBase::GetCommonServices. Neutral bodies; the engine supplies the real ones.
#include "ikr_message.h"
#include "kr_math.h"

// The record of CommonServices::Parse. Set the cursor to a command text, then call Parse
// until it answers non-zero; each call leaves the next command's arguments in argv and
// argc (valid until the next call) and moves the cursor past that command. Commands end
// at ';', blanks separate arguments, double quotes group one, and a '(' that does not
// follow '=' starts an argument running to the matching ')' without the outer pair.
struct CommandParseRecord {
  static constexpr int kMaxArgs = 64;
  static constexpr size_t kBufferBytes = 5120;

  explicit CommandParseRecord(const char* text = nullptr) : cursor(text) {}

  const char* cursor = nullptr;
  int32_t argc = 0;
  const char* argv[kMaxArgs] = {};
  char buffer[kBufferBytes] = {};
};
using CommandParse = CommandParseRecord;

class CommonServices {
 public:
  virtual ~CommonServices() = default;
  // kind 0 flags (with the drawn-last-frame bit), 1 flags2, 2 client flags, 3 user flags.
  virtual uint32_t GetObjectFlags(ObjectHandle handle, uint32_t kind) { return 0; }
  // word = (value & mask) | (word & ~mask) for the same kinds.
  virtual KRRESULT SetObjectFlags(ObjectHandle handle, uint32_t kind, uint32_t value, uint32_t mask) {
    return KR_ERROR;
  }
  virtual KRRESULT GetAttachments(ObjectHandle handle, ObjectHandle* children, uint32_t capacity, uint32_t* count,
                                  uint32_t* total) {
    if (count) *count = 0;
    if (total) *total = 0;
    return KR_ERROR;
  }
  // The attachment's offset, or (world) its placement in the world.
  virtual KRRESULT GetAttachmentTransform(void* token, KRTransform* out, bool world) {
    if (out) *out = KRTransform{};
    return KR_ERROR;
  }
  virtual KRRESULT SetObjectFilenames(ObjectHandle handle, const ObjectCreateStruct* ocs) { return KR_ERROR; }
  // A new empty message for writing.
  virtual KRRESULT CreateMessage(IKRMessage** msg) {
    if (msg) *msg = nullptr;
    return KR_ERROR;
  }
  // The next command at the record's cursor: 0 when it holds at least one argument;
  // 1 when nothing more was parsed (or for a null record or cursor).
  virtual KRRESULT Parse(CommandParseRecord* record) { return KR_ERROR; }
  virtual KRRESULT GetPointStatus(const KRVector* point) { return point ? KR_UNSUPPORTED : KR_MISSING_OUTPUT; }
  virtual void RotationFromEuler(KRRotation& out, float pitch, float yaw, float roll) {
    IKRMath().RotationFromEuler(out, pitch, yaw, roll);
  }
};
