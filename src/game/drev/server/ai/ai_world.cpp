/*
 * Gives the AI plain calls for doors, helicopters, the player, dead bodies, resting grenades and
 * trigger texts, in place of the server classes behind them. Lookups go through the server or a
 * manager at the time of the call, and one that finds nothing answers null, 0 or false. The
 * stimulus search runs the other way: it wraps the AI's sense in an adapter and hands it to the
 * character manager, which polls it.
 */
#include "drev/server/ai/ai_world.h"

#include <cstring>
#include <string>
#include <vector>

#include "drev/server/ai/ai.h"
#include "drev/server/character_mgr.h"
#include "engine_services.h"
#include "drev/server/combat/projectile_kinds.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/world_properties.h"

// The cast is checked at run time, so a handle to another kind of object gives null just as handle
// 0 does.
IAIDoor* AIDoorOf(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  return s && handle ? dynamic_cast<IAIDoor*>(s->HandleToObject(handle)) : nullptr;
}

IAIHelicopter* AIHelicopterOf(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  return s && handle ? dynamic_cast<IAIHelicopter*>(s->HandleToObject(handle)) : nullptr;
}

ObjectHandle AIFirstPlayerHandle() {
  IKRServer* s = g_pKRServer;
  if (!s) return 0;
  for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) {
    if (IsPlayer(h)) return h;
  }
  return 0;
}

bool AIPlayerFlashlight(ObjectHandle player, KRVector* point) {
  const IServerPlayer* p = PlayerOfHandle(player);
  return p && p->Flashlight(point);
}

// A null out only asks whether a record exists; without a record, out is left untouched.
bool AIBodyDeathRecord(ObjectHandle body, AIBodyDeath* out) {
  CCharacterMgr* mgr = CCharacterMgr::Instance();
  const BodyDeathRecord* r = mgr ? mgr->FindBody(body) : nullptr;
  if (!r) return false;
  if (out) {
    out->fallNoiseTime = r->fallNoiseEnd;
    out->fallNoise = r->fallNoise;
    out->lastDamageTime = r->lastDamageTime;
    out->damageWeight = r->damageWeight;
  }
  return true;
}

// False marks the end of the list: ForEachRestingGrenade counts up from 0 and stops at the first
// false.
bool AIRestingGrenade(int index, ObjectHandle* handle, KRVector* position) {
  CGrenade* g = RestingGrenadeList::Instance().At(index);
  if (!g) return false;
  if (handle) *handle = g->GetHandle();
  if (position && g_pKRServer) g_pKRServer->GetObjectPos(g->GetHandle(), position);
  return true;
}

void AIClearRestingGrenades() { RestingGrenadeList::Instance().Clear(); }

// Takes the first grenade in list order, not the nearest. Distances are compared squared, so a
// radius of 100 is passed as 10000, and a grenade exactly on the radius does not count.
bool FindNearbyGrenade(const KRVector& point, float radiusSqr, ObjectHandle* grenade, KRVector* position) {
  return ForEachRestingGrenade([&](ObjectHandle h, const KRVector& p) {
    const KRVector d = p - point;
    if (VectorDot(d, d) >= radiusSqr) return false;
    if (grenade) *grenade = h;
    if (position) *position = p;
    return true;
  });
}

// ---- The stimulus search ----

namespace {

// The AI's sense as the character manager polls it.
class SensePoll final : public IAISense {
 public:
  explicit SensePoll(CAISense* sense) : sense_(sense) {}
  int32_t Kind() const override { return sense_->GetType(); }
  bool Detect(ObjectHandle candidate, float elapsed) override { return sense_->Detect(candidate, elapsed); }
  bool DetectCharacter(CCharacter* candidate, float elapsed) override {
    return sense_->DetectCharacter(candidate, elapsed);
  }
  void SetStimulusObject(ObjectHandle object) override { sense_->SetStimulusObject(object); }

 private:
  CAISense* sense_;
};

}  // namespace

bool AILookForStimulus(CAI* ai, CAISense* sense, float elapsed) {
  CCharacterMgr* mgr = CCharacterMgr::Instance();
  if (!mgr || !ai || !sense) return false;
  // The adapter lives on this stack frame and only borrows the sense, so it is valid for this one
  // search.
  SensePoll poll(sense);
  return mgr->LookForStimulus(ai, &poll, elapsed);
}

ObjectHandle AIWorldPropertiesHandle() {
  WorldProperties* world = WorldProperties::Instance();
  return world ? world->GetHandle() : 0;
}

void AISendTexts(BaseClass* sender, ObjectHandle target, const char* text) {
  if (!text) return;
  // Split on a copy: a recipient that sends texts of its own cannot change the parts to go.
  // The copy is on the stack unless the text is long; each part is ended in place.
  char small[512];
  std::string large;
  const size_t n = std::strlen(text);
  char* copy = small;
  // The terminator needs a place too: 511 characters still fit the stack buffer, 512 go to the
  // string.
  if (n < sizeof small) {
    std::memcpy(small, text, n + 1);
  } else {
    large.assign(text, n);
    copy = large.data();
  }
  // Empty parts are skipped: "a;;b" sends "a", then "b".
  for (char* part = copy;;) {
    char* end = std::strchr(part, ';');
    if (end) *end = 0;
    if (*part) SendTriggerMsgToObject(sender, target, part);
    if (!end) break;
    part = end + 1;
  }
}

bool AIStateTraceOn() {
  // Read once, at the first call. Any non-empty value switches the trace on, even "0".
  static const bool on = [] {
    const char* v = drev::compat::GameTunable("VORLEN_AI_TRACE");
    return v && v[0];
  }();
  return on;
}
