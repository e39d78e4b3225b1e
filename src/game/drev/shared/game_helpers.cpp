/*
 * Holds small independent helpers for version texts, colours, curves, rotations, console variables
 * and command parsing. Two of them keep state between calls: the language record is one atomic
 * pointer for the whole process, and the spare parse records are a list for each thread. A
 * ConsoleVarHandle has to go through Init before Value can give anything but the fallback.
 */
#include "drev/shared/game_helpers.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "drev/shared/game_bute_mgr.h"
#include "drev/shared/game_server_interface.h"
#include "ikr_client.h"

namespace {

constexpr const char* kVersion = "0.4.1";
// Fixed when the program is built.
constexpr const char* kBuildDescription = "v0.4.1-beta-33-g2058cfe4-dirty";

// Borrowed, not owned: whoever holds the record must call ForgetLanguageRecord before it goes
// away, or readers keep a dangling pointer.
std::atomic<const LanguageRecord*> g_language{nullptr};

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// The sine shifted by pi/2 is cos(pi x), so the curve runs from 0 at 0 through 0.5 at 0.5 to 1 at
// 1.
float Sine(float x) { return (1.0f - std::sin(kPi * x + kHalfPi)) * 0.5f; }
float Linear(float x) { return x; }
// Changing curve at 0.5 causes no jump, because Sine(0.5) is 0.5 as well; SlowOn relies on the
// same point.
float SlowOff(float x) { return x < 0.5f ? x : Sine(x); }
float SlowOn(float x) { return x < 0.5f ? Sine(x) : x; }

int ClampComponent(float c) {
  // The cast cuts towards zero, so 254.9 gives 254 and -0.5 gives 0. The clamp then keeps a
  // component from spilling into its neighbours' bits when it is packed.
  const int v = static_cast<int>(c);
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

const char* GetVersionString() { return kVersion; }

const char* GetBuildVersionString() {
  // Formatted by the first caller; a second first call waits for it instead of writing
  // into the same buffer at once.
  static const struct BuildText {
    char text[64];
    BuildText() { std::snprintf(text, sizeof text, "%s+%s", kVersion, kBuildDescription); }
  } build;
  return build.text;
}

LanguageRecord* InitLanguageName(LanguageRecord* record) {
  if (!record) return record;
  g_language.store(record, std::memory_order_release);
  // CopyButeText writes only the text and its terminator, so the rest of an older, longer name is
  // wiped here.
  std::memset(record->Name, 0, sizeof record->Name);
  record->Quiet = 0;
  CopyButeText(record->Name, std::string("English"));
  return record;
}

const LanguageRecord* GetLanguageRecord() { return g_language.load(std::memory_order_acquire); }

void ForgetLanguageRecord(const LanguageRecord* record) {
  // Clears the pointer only if it still holds this record, so an old holder going away does not
  // drop a newer one.
  const LanguageRecord* expected = record;
  g_language.compare_exchange_strong(expected, nullptr);
}

uint16_t PackRGB565(const KRVector& colour) {
  const int r = ClampComponent(colour.x), g = ClampComponent(colour.y), b = ClampComponent(colour.z);
  // Red and blue keep their top 5 bits and green its top 6: (255, 128, 8) gives 0xF800 | 0x0400 |
  // 0x0001 = 0xFC01, which unpacks to (248, 128, 8).
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b >> 3) & 0x1F));
}

void UnpackRGB565(uint16_t colour, KRVector& out) {
  out.x = static_cast<float>((colour >> 8) & 0xF8);
  out.y = static_cast<float>((colour >> 3) & 0xFC);
  out.z = static_cast<float>((colour & 0x1F) << 3);
}

WaveformFn GetWaveformFunction(int32_t type) {
  switch (type) {
    case WAVE_LINEAR:
      return &Linear;
    case WAVE_SINE:
      return &Sine;
    case WAVE_SLOWOFF:
      return &SlowOff;
    default:
      return &SlowOn;
  }
}

int32_t WaveformTypeFromName(const char* name) {
  // The order must match WaveformType, since the index found is returned as the type. A null name
  // equals none of them and gives WAVE_LINEAR.
  static const char* const kNames[] = {"LINEAR", "SINE", "SLOWOFF", "SLOWON"};
  for (int32_t i = 0; i < 4; ++i)
    if (ButeNamesEqual(name, kNames[i])) return i;
  return WAVE_LINEAR;
}

KRRotation* RotationFromCompressedYaw(CommonServices* services, int8_t yaw, KRRotation* out) {
  if (!out) return out;
  // 127 gives exactly pi and -127 gives -pi; -128 goes slightly past it, to about -1.008 pi.
  const float angle = static_cast<float>(yaw) / 127.0f * kPi;
  if (services) {
    services->RotationFromEuler(*out, 0.0f, angle, 0.0f);
  } else if (g_pKRMath) {
    g_pKRMath->RotationFromEuler(*out, 0.0f, angle, 0.0f);
  } else {
    IKRMath().RotationFromEuler(*out, 0.0f, angle, 0.0f);  // no server: the interface's own bodies
  }
  return out;
}

namespace {
// Looks the variable up and, when it is missing, runs the console line that makes it and
// looks again.
HCONSOLEVAR ClientVarMadeByLine(IKRClient* client, const char* name, const char* line) {
  HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar(name);
  if (!var) {
    client->RunConsoleString(line);
    // The second lookup can still find nothing, so callers must accept a null handle.
    var = static_cast<IKRCSBase*>(client)->GetConsoleVar(name);
  }
  return var;
}
}  // namespace

HCONSOLEVAR ClientVarMadeByConsole(IKRClient* client, const char* name, float numberDefault) {
  if (!client || !name) return nullptr;
  char line[256];
  std::snprintf(line, sizeof line, "+%s %f", name, numberDefault);
  return ClientVarMadeByLine(client, name, line);
}

int ConsoleVarHandle::Init(IKRClient* client, const char* varName, const char* textDefault, float numberDefault) {
  // Keeps the pointer and not a copy, so the text must outlive the handle.
  name = varName;
  var = nullptr;
  if (!client || !varName) return 0;
  if (!textDefault) {
    var = ClientVarMadeByConsole(client, varName, numberDefault);
    return 1;
  }
  char line[256];
  std::snprintf(line, sizeof line, "+%s \"%s\"", varName, textDefault);
  var = ClientVarMadeByLine(client, varName, line);
  // The result tells only that there were a client and a name; var may still be null, and Value
  // then returns the fallback.
  return 1;
}

float ConsoleVarHandle::Value(IKRClient* client, float fallback) const {
  return client && var ? static_cast<IKRCSBase*>(client)->GetVarValueFloat(var) : fallback;
}

namespace {
std::vector<std::unique_ptr<CommandParseRecord>>& SpareParseRecords() {
  // One list for each thread, so lending needs no lock.
  thread_local std::vector<std::unique_ptr<CommandParseRecord>> spare;
  return spare;
}
}  // namespace

LentParseRecord::LentParseRecord(const char* text) {
  std::vector<std::unique_ptr<CommandParseRecord>>& spare = SpareParseRecords();
  if (spare.empty()) {
    record_ = std::make_unique<CommandParseRecord>(text);
    return;
  }
  // The record leaves the list while it is lent, so a nested handler on the same thread gets a
  // different one.
  record_ = std::move(spare.back());
  spare.pop_back();
  // Builds the record in the storage it already has, which saves the allocation. The earlier
  // object's destructor is not run, so CommandParseRecord must not come to own anything that needs
  // freeing.
  new (record_.get()) CommandParseRecord(text);  // as made new: the cursor at the text, the rest cleared
}

// The record joins the list of the thread that ends the scope and stays there for reuse until that
// thread exits.
LentParseRecord::~LentParseRecord() { SpareParseRecords().push_back(std::move(record_)); }
