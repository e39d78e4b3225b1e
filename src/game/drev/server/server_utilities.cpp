/*
 * Answers class questions about object handles, delivers trigger texts to objects or to the
 * command manager, and offers a few geometry and timing helpers. The class tests go through
 * ClassKindsOf or ClassNamed, which remember engine look-ups in tables tied to the current engine;
 * ResetClassTestCache empties them. The trigger senders end in SendTriggerMsgToObject, which
 * counts nesting, except where a named send hands a command straight to the manager. The functions
 * read the engine from g_pKRServer and give a neutral result when it is not set.
 */
#include "drev/server/server_utilities.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/command_mgr.h"
#include "drev/server/console_var_tracker.h"
#include "drev/server/object_messages.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"

namespace {

// One class name and the record found for it. The server field decides whether the entry is
// current, so a class the engine does not have is remembered as null too.
struct ClassTestCache {
  const char* name;
  const ServerClassRecord* record;
  IKRServer* server;  // the engine the record was found through
};
// The order is fixed by ClassKind: entry i sets bit 1 << i. "CAI" at index 0 gives 1 and
// "CPlayerObj" at index 5 gives 32, so a moved or inserted entry would change what the masks mean.
ClassTestCache g_classTests[] = {
    {"CAI", nullptr, nullptr},      {"Body", nullptr, nullptr},     {"CCharacter", nullptr, nullptr},
    {"CCharacterHitBox", nullptr, nullptr}, {"GameBase", nullptr, nullptr}, {"CPlayerObj", nullptr, nullptr},
    {"Intelligence", nullptr, nullptr},
};

// Read on the first call and kept for the whole run; a later change of the tunable has no effect.
bool ActTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_ACT_TRACE") != nullptr;
  return on;
}

// How many trigger sends are on the stack now. The scope object lowers it on each way out of the
// sender, including the early return after a command.
int g_triggerDepth = 0;
struct TriggerDepthScope {
  TriggerDepthScope() { ++g_triggerDepth; }
  ~TriggerDepthScope() { --g_triggerDepth; }
};

}  // namespace

bool IsAI(ObjectHandle h) { return (ClassKindsOf(h) & kKindAI) != 0; }
bool IsBody(ObjectHandle h) { return (ClassKindsOf(h) & kKindBody) != 0; }
bool IsCharacter(ObjectHandle h) { return (ClassKindsOf(h) & kKindCharacter) != 0; }
bool IsCharacterHitBox(ObjectHandle h) { return (ClassKindsOf(h) & kKindHitBox) != 0; }
bool IsGameBase(ObjectHandle h) { return (ClassKindsOf(h) & kKindGameBase) != 0; }
bool IsPlayer(ObjectHandle h) { return (ClassKindsOf(h) & kKindPlayer) != 0; }
bool IsIntelligence(ObjectHandle h) { return (ClassKindsOf(h) & kKindIntelligence) != 0; }

namespace {

// The kinds of a class record, worked out once: the hit scan asks them of every object a shot
// meets. Records live as long as the program; the table is dropped with the class tests.
struct KindsMemo {
  const ServerClassRecord* cls = nullptr;
  uint32_t kinds = 0;
};
KindsMemo g_kindsMemo[64];
IKRServer* g_kindsServer = nullptr;

uint32_t WorkOutKinds(IKRServer* s, const ServerClassRecord* cls) {
  uint32_t kinds = 0;
  for (size_t i = 0; i < sizeof g_classTests / sizeof g_classTests[0]; ++i) {
    ClassTestCache& cache = g_classTests[i];
    // A null record is not looked up again for the same engine; its bit simply stays clear.
    if (cache.server != s) {
      cache.server = s;
      cache.record = s->GetClass(cache.name);
    }
    if (cache.record && s->IsKindOf(cls, cache.record)) kinds |= 1u << i;
  }
  return kinds;
}

}  // namespace

uint32_t ClassKindsOf(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  if (!s || !h) return 0;
  const ServerClassRecord* cls = s->GetObjectClass(h);
  if (!cls) return 0;
  // Records are compared by address, and an address from another engine says nothing about this
  // one, so the whole table goes when the engine changes.
  if (g_kindsServer != s) {
    for (KindsMemo& m : g_kindsMemo) m = KindsMemo{};
    g_kindsServer = s;
  }
  // The address picks the first slot and the probe wraps round the 64 slots: a start of 63 goes on
  // to 0, then 1.
  const size_t start = (reinterpret_cast<uintptr_t>(cls) >> 4) % (sizeof g_kindsMemo / sizeof g_kindsMemo[0]);
  for (size_t n = 0; n < sizeof g_kindsMemo / sizeof g_kindsMemo[0]; ++n) {
    KindsMemo& m = g_kindsMemo[(start + n) % (sizeof g_kindsMemo / sizeof g_kindsMemo[0])];
    if (m.cls == cls) return m.kinds;
    // Slots are never emptied one by one, so the first empty slot proves that the class has not
    // been stored yet.
    if (!m.cls) {
      m.cls = cls;
      m.kinds = WorkOutKinds(s, cls);
      return m.kinds;
    }
  }
  return WorkOutKinds(s, cls);  // a full table: asked each time
}

namespace {

// The class records looked up by name, remembered by the text asked for: the callers ask for
// a few names every frame (the standing-on test of each character, the sight rays' filter)
// and the lookup by name walks every class. A remembered record is taken only for the same
// engine and the same name (compared with the copy kept), so a caller's reused buffer never
// gets another name's record. Dropped with the class tests.
struct NameMemo {
  // The engine this entry was filled from; null marks an unused slot.
  IKRServer* server = nullptr;
  char name[48] = {};
  const ServerClassRecord* record = nullptr;
};
// One table per thread, so look-ups need no lock.
thread_local NameMemo t_nameMemo[16];
thread_local IKRServer* t_nameMemoServer = nullptr;

const ServerClassRecord* ClassNamed(IKRServer* s, const char* className) {
  const size_t length = std::strlen(className);
  // The copy needs room for the ending zero, so names of 48 characters or more go straight to the
  // engine and are not remembered.
  if (length >= sizeof NameMemo::name) return s->GetClass(className);
  if (t_nameMemoServer != s) {
    for (NameMemo& m : t_nameMemo) m = NameMemo{};
    t_nameMemoServer = s;
  }
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(className[i])) * 16777619u;
  // Each name has exactly one slot. Two names that hash to the same slot replace each other, which
  // costs a new look-up but cannot give a wrong record, since the text is compared.
  NameMemo& m = t_nameMemo[hash % (sizeof t_nameMemo / sizeof t_nameMemo[0])];
  // Only a found record counts as a hit, so a missing class is asked for again on the next call.
  if (m.server == s && m.record && std::memcmp(m.name, className, length + 1) == 0) return m.record;
  const ServerClassRecord* record = s->GetClass(className);
  m.server = s;
  m.record = record;
  std::memcpy(m.name, className, length + 1);
  return record;
}

}  // namespace

// The name table belongs to a thread, so this clears the calling thread's entries; the class tests
// and the kinds table are shared.
void ResetClassTestCache() {
  for (ClassTestCache& c : g_classTests) c.record = nullptr, c.server = nullptr;
  for (NameMemo& m : t_nameMemo) m = NameMemo{};
  t_nameMemoServer = nullptr;
  for (KindsMemo& m : g_kindsMemo) m = KindsMemo{};
  g_kindsServer = nullptr;
}

bool IsKindOfObject(ObjectHandle a, ObjectHandle b) {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  return s->IsKindOf(s->GetObjectClass(a), s->GetObjectClass(b)) != 0;
}

bool IsKindOf(ObjectHandle handle, const char* className) {
  IKRServer* s = g_pKRServer;
  if (!s || !className) return false;
  return s->IsKindOf(s->GetObjectClass(handle), ClassNamed(s, className)) != 0;
}

bool IsMainWorld(ObjectHandle handle) { return drev::compat::IsWorldObjectHandle(handle); }

int32_t SaturatingInt32(float value, int32_t nanValue) {
  // NaN fails both comparisons below, so it must be caught before the cast.
  if (std::isnan(value)) return nanValue;
  // The limit is 2^31, which a float holds exactly, while INT32_MAX it does not. A value of
  // 3000000000 gives 2147483647.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int ContainsNoLetters(const char* text) {
  if (!text) return 1;
  for (; *text; ++text) {
    // The cast matters for bytes above 127: isalpha is undefined for negative values other than
    // EOF.
    if (std::isalpha(static_cast<unsigned char>(*text))) return 0;
  }
  return 1;
}

namespace {
float Axis(const KRVector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
void SetAxis(KRVector& v, int a, float value) { (a == 0 ? v.x : a == 1 ? v.y : v.z) = value; }

// The face of axis a on the start's side; 1 when the segment crosses it inside the box.
int FaceHit(const KRVector& s, const KRVector& e, const KRVector& lo, const KRVector& hi, int a, KRVector* hit,
            bool* outside) {
  constexpr float kTolerance = 0.05f;
  float face;
  // Returns -1 when both ends lie beyond the same face, which rules out a hit on the whole box,
  // and 0 when this axis alone decides nothing.
  if (Axis(s, a) < Axis(lo, a)) {
    if (Axis(e, a) < Axis(lo, a)) return -1;
    face = Axis(lo, a);
  } else if (Axis(s, a) > Axis(hi, a)) {
    if (Axis(e, a) > Axis(hi, a)) return -1;
    face = Axis(hi, a);
  } else {
    return 0;
  }
  *outside = true;
  // The divisor cannot be zero: the start lies strictly outside the face and the end does not.
  // From x = -5 to x = 5 with the face at 0, t is 5 / 10 = 0.5.
  const float t = (face - Axis(s, a)) / (Axis(e, a) - Axis(s, a));
  KRVector p{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t};
  // Put exactly on the face, free of the rounding in the interpolation.
  SetAxis(p, a, face);
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  if (Axis(p, b) > Axis(lo, b) - kTolerance && Axis(p, b) < Axis(hi, b) + kTolerance &&
      Axis(p, c) > Axis(lo, c) - kTolerance && Axis(p, c) < Axis(hi, c) + kTolerance) {
    if (hit) *hit = p;
    return 1;
  }
  return 0;
}
}  // namespace

// The first axis with a definite answer ends the search. A start inside the box lies beyond no
// face, so the three axes give 0 and the result is no hit.
int IntersectSegmentBox(const KRVector& start, const KRVector& end, const KRVector& boxMin, const KRVector& boxMax,
                        KRVector* hitPoint) {
  for (int a = 0; a < 3; ++a) {
    bool outside = false;
    const int r = FaceHit(start, end, boxMin, boxMax, a, hitPoint, &outside);
    if (r != 0) return r > 0 ? 1 : 0;
  }
  return 0;
}

int MoveObjectToFloor(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return 0;
  KRVector pos, dims;
  s->GetObjectPos(handle, &pos);
  s->GetObjectDims(handle, &dims);
  IntersectQuery query;
  query.from = pos;
  query.to = KRVector{pos.x, pos.y - 10000.0f, pos.z};
  query.flags = 7;
  IntersectInfo info;
  if (!s->IntersectSegment(&query, &info)) return 0;
  const float gap = pos.y - info.point.y;
  // Moves down only. With the centre at 100, a half height of 50 and the floor at 20, the gap of
  // 80 exceeds 50 and the centre goes to 70.1; an object already resting at a gap of 50 stays.
  if (!(gap > dims.y)) return 0;
  pos.y = info.point.y + dims.y + 0.1f;
  s->SetObjectPos(handle, &pos);
  if (info.object && !IsMainWorld(info.object) && s->GetObjectType(info.object) != OT_WORLDMODEL) {
    const std::string name = s->GetObjectName(handle);
    drev::compat::GameLog(0, "[floor] '%s' settled on object '%s' (top y=%.1f) -> centre y=%.1f", name.c_str(),
              s->GetObjectName(info.object), info.point.y, pos.y);
  }
  return 1;
}

void SendTriggerMsgToObject(BaseClass* sender, ObjectHandle target, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (g_triggerDepth >= kMaxTriggerDepth) {
    drev::compat::GameLog(1, "[trigmsg] trigger '%s' dropped: triggers nested deeper than %d", text ? text : "NULL",
              kMaxTriggerDepth);
    return;
  }
  // Raised before the command test, so triggers sent by a running command count towards the
  // nesting limit too.
  TriggerDepthScope depth;
  CCommandMgr* commands = CCommandMgr::Instance();
  // A valid command runs once and the target is ignored.
  if (commands && commands->IsValidCmd(text)) {
    commands->ProcessCmd(text, -1);
    return;
  }
  IKRMessage* msg = s->StartMessageToObject(sender, target, MID_TRIGGER);
  if (!msg) return;
  if (ServerVarFloat("ShowTriggers", 0.0f) != 0.0f) {
    const char* filter = ServerVarText("FilterTriggerMsgs");
    // The text is searched for inside the filter, not the reverse: a filter of "OPEN CLOSE" hides
    // the text "OPEN". Only the console lines are hidden; the message still goes out.
    const bool filtered = filter && filter[0] && text && std::strstr(filter, text);
    if (!filtered) {
      const std::string senderName = sender ? s->GetObjectName(sender->GetHandle()) : "Command Manager";
      s->PrintToConsole("Message: %s", text ? text : "NULL");
      s->PrintToConsole("  Sent from '%s', to '%s'", senderName.c_str(), s->GetObjectName(target));
    }
  }
  // The receiver reads the text in place before EndMessage returns.
  WriteTriggerText(msg, text);
  s->EndMessage2(msg, 0);
}

void SendTriggerMsgToObjectFromHString(BaseClass* sender, ObjectHandle target, HSTRING message) {
  if (!g_pKRServer) return;
  SendTriggerMsgToObject(sender, target, g_pKRServer->GetStringData(message));
}

void SendTriggerMsgsToObject(BaseClass* sender, ObjectHandle target, const char* text) {
  if (!text) return;
  // Each call splits its own copy: a recipient that sends triggers of its own while the
  // parts are delivered cannot rewrite the parts still to go.
  // The copy is on the stack; each part is ended in place.
  constexpr size_t kMaxText = 1023;
  constexpr int kMaxParts = 256;
  char copy[kMaxText + 1];
  // Text past 1023 bytes is cut off, which can shorten the last part.
  const size_t n = strnlen(text, kMaxText);
  std::memcpy(copy, text, n);
  copy[n] = 0;
  int sent = 0;
  // "A;;B" sends "A", skips the empty middle and sends "B". Empty parts do not count towards the
  // 256.
  for (char* cursor = copy; cursor && sent < kMaxParts;) {
    char* semi = std::strchr(cursor, ';');
    if (semi) *semi = 0;
    char* part = cursor;
    cursor = semi ? semi + 1 : nullptr;
    if (!*part) continue;
    SendTriggerMsgToObject(sender, target, part);
    ++sent;
  }
}

void SendTriggerMsgsToObjectFromHString(BaseClass* sender, ObjectHandle target, HSTRING message) {
  if (!g_pKRServer) return;
  SendTriggerMsgsToObject(sender, target, g_pKRServer->GetStringData(message));
}

int SendTriggerMsgToNamedObjects(BaseClass* sender, const char* targetName, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s || !text) return 0;
  CCommandMgr* commands = CCommandMgr::Instance();
  const bool isCommand = commands && commands->IsValidCmd(text);
  if (ActTrace()) {
    drev::compat::GameLog(0, "[trigmsg] target='%s' msg='%s' validCmd=%d", targetName ? targetName : "(cmd)", text,
              isCommand ? 1 : 0);
  }
  // Tested before the target name, so a command runs even when no target is given.
  if (isCommand) return commands->ProcessCmd(text, -1);
  if (!targetName || !targetName[0]) return 0;
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  uint32_t total = 0;
  s->FindNamedObjects(targetName, list, &total, 32);
  if (list.count == 0) return 0;
  // The array holds 32 handles, so the count is limited again before the loop indexes it.
  const uint32_t n = list.count < 32 ? list.count : 32;
  for (uint32_t i = 0; i < n; ++i) SendTriggerMsgToObject(sender, found[i], text);
  return 1;
}

int SendTriggerMsgToNamedObjectsFromHStrings(BaseClass* sender, HSTRING targetName, HSTRING message) {
  IKRServer* s = g_pKRServer;
  if (!s || !message) return 0;
  const char* text = s->GetStringData(message);
  CCommandMgr* commands = CCommandMgr::Instance();
  // The command test is needed here as well: without it a command with no target would stop at the
  // next check.
  if (commands && commands->IsValidCmd(text)) return commands->ProcessCmd(text, -1);
  if (!targetName) return 0;
  return SendTriggerMsgToNamedObjects(sender, s->GetStringData(targetName), text);
}

namespace {
// "ShowTiming" through its handle, looked up once per engine; while it is missing, asked
// again once per game time (a variable made meanwhile counts from the next tick).
bool ShowTimingOn() {
  static IKRServer* server = nullptr;
  static HCONSOLEVAR handle = nullptr;
  static float askedAt = -1.0f;
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  const float now = s->GetTime();
  // A found handle is kept until the engine changes. A missing one is asked for again only once
  // the game time has moved on.
  if (server != s || (!handle && now != askedAt)) {
    server = s;
    askedAt = now;
    handle = s->GetConsoleVar("ShowTiming");
  }
  return handle && s->GetVarValueFloat(handle) >= 1.0f;
}
}  // namespace

void StartTimingCounter() {
  if (ShowTimingOn()) g_pKRServer->StartCounter(nullptr);
}

void EndTimingCounter(const char* format, ...) {
  IKRServer* s = g_pKRServer;
  // Formatting is left until after this test, so the call costs little while timing is off.
  if (!s || !ShowTimingOn()) return;
  const uint32_t ticks = s->EndCounter(nullptr);
  char label[256];
  va_list args;
  va_start(args, format);
  // A label over 255 characters is cut, and a null format gives an empty label.
  std::vsnprintf(label, sizeof label, format ? format : "", args);
  va_end(args);
  s->PrintToConsole("%s : %d ticks", label, static_cast<int>(ticks));
}
