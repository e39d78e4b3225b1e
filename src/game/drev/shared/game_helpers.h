#pragma once
// Game-wide helpers beside the attribute managers: the version texts, the language
// record, 5-6-5 colour packing, the waveform curves, the compressed-yaw rotation and a
// console variable bound by name, and the command parse records lent per thread.
#include <cstdint>
#include <memory>

#include "common_services.h"
#include "ikr_csbase.h"
#include "kr_types.h"

class IKRClient;

// "0.4.1"
const char* GetVersionString();
// The version, "+" and the build description; formatted once, safely from any thread.
const char* GetBuildVersionString();

struct LanguageRecord {
  char Name[64] = {};
  uint8_t Quiet = 0;  // non-zero silences the player's pain and death sounds and some character sounds
};
// Remembers the record as the process-wide one, clears it, sets Name to "English".
LanguageRecord* InitLanguageName(LanguageRecord* record);
// The process-wide language record, null when none is set.
const LanguageRecord* GetLanguageRecord();
// Forgets the process-wide record when it is this one (its holder is going away).
void ForgetLanguageRecord(const LanguageRecord* record);

// Components 0-255, each truncated to an integer and held to 0-255 before packing.
uint16_t PackRGB565(const KRVector& colour);
// Components 0-255 with their low bits 0.
void UnpackRGB565(uint16_t colour, KRVector& out);

enum WaveformType : int32_t { WAVE_LINEAR = 0, WAVE_SINE = 1, WAVE_SLOWOFF = 2, WAVE_SLOWON = 3 };
using WaveformFn = float (*)(float);
// Type 0 the identity, 1 (1 - cos(pi x)) / 2, 2 linear then sine from 0.5, 3 and any other
// value sine then linear from 0.5.
WaveformFn GetWaveformFunction(int32_t type);
// "LINEAR", "SINE", "SLOWOFF", "SLOWON" ignoring ASCII case; 0 for anything else.
int32_t WaveformTypeFromName(const char* name);

// The signed byte as a yaw of byte / 127 * pi radians, no pitch or roll. Null services
// use the engine's plain rotation maths.
KRRotation* RotationFromCompressedYaw(CommonServices* services, int8_t yaw, KRRotation* out);

// The handle of a client console variable, made through the console ("+<name> %f" of its
// default, archived) when it is missing; null without an engine, a name, or when the console
// could not make it.
HCONSOLEVAR ClientVarMadeByConsole(IKRClient* client, const char* name, float numberDefault);

// A console variable bound by name and made with a default when it is missing (the console
// line "+<name> <default>", the text default in quotes).
struct ConsoleVarHandle {
  HCONSOLEVAR var = nullptr;
  const char* name = nullptr;
  // 1, 0 without an engine or a name.
  int Init(IKRClient* client, const char* name, const char* textDefault, float numberDefault);
  // Its number, or the fallback while it is unbound.
  float Value(IKRClient* client, float fallback) const;
};

// A command parse record (5 KB: too big for the stack of nested message handlers) lent from
// the thread's released ones and given back at the end of the scope, so handlers that parse
// in every step allocate none once the thread has as many as its deepest nesting used.
class LentParseRecord {
 public:
  explicit LentParseRecord(const char* text);
  ~LentParseRecord();
  LentParseRecord(const LentParseRecord&) = delete;
  LentParseRecord& operator=(const LentParseRecord&) = delete;
  CommandParseRecord* get() const { return record_.get(); }
  CommandParseRecord* operator->() const { return record_.get(); }

 private:
  std::unique_ptr<CommandParseRecord> record_;
};
