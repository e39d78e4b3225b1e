/*
 * Lets the AI code reach the human AI, doors, bodies, grenades and trigger messages through plain
 * functions, and runs the search for what a sense notices. Human AI calls go through a table of
 * function pointers set by SetHumanAIHooks; without the table or the entry, the call is logged and
 * has no other effect. AILookForStimulus picks candidate lists from the sense's kind and the AI's
 * alignment, then offers candidates to the sense's Detect until one is accepted. Those lists are
 * shared between AIs and gathered again once the server time or the server itself changes.
 */
#include "ai_seams.h"

#include <string>
#include <vector>

#include "ai.h"
#include "character_mgr.h"
#include "projectile_kinds.h"
#include "server_globals.h"
#include "server_seams.h"
#include "server_utilities.h"
#include "world_properties.h"

namespace {
// Borrowed, not copied: the table has to stay alive for as long as it is set here.
const HumanAIHooks* g_humanHooks = nullptr;
}  // namespace

void SetHumanAIHooks(const HumanAIHooks* hooks) { g_humanHooks = hooks; }

float HumanAISeam::GetTurnAdjustedSpeed(CAI* ai) {
  // The entry is tested as well as the table, so a table may fill in only some of its functions.
  if (g_humanHooks && g_humanHooks->turnAdjustedSpeed) return g_humanHooks->turnAdjustedSpeed(ai);
  LogUnavailableOnce("the human AI (CAIHuman::GetTurnAdjustedSpeed)");
  return 0.0f;
}

void HumanAISeam::SetMovePosition(CAI* ai, const KRVector& point) {
  if (g_humanHooks && g_humanHooks->setMovePosition) {
    g_humanHooks->setMovePosition(ai, point);
    return;
  }
  LogUnavailableOnce("the human AI (CAIHuman::SetMovePosition)");
}

void HumanAISeam::ApplyMovementProp(CAI* ai, int32_t movement) {
  if (g_humanHooks && g_humanHooks->applyMovementProp) {
    g_humanHooks->applyMovementProp(ai, movement);
    return;
  }
  LogUnavailableOnce("the human AI (CAIHumanMovement::ApplyAnimationProp)");
}

// The cast gives null both for an object that is no door and for a handle that resolves to
// nothing, so one null test covers callers.
IAIDoor* AIDoorOf(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  return s && handle ? dynamic_cast<IAIDoor*>(s->HandleToObject(handle)) : nullptr;
}

ObjectHandle AIFirstPlayerHandle() {
  IKRServer* s = g_pKRServer;
  if (!s) return 0;
  for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) {
    if (IsPlayer(h)) return h;
  }
  return 0;
}

bool AIPlayerFlashlight(ObjectHandle, KRVector*) {
  LogUnavailableOnce("the player's flashlight as the AI senses see it");
  return false;
}

// A false result leaves out untouched. The fall noise time handed over is the record's
// fallNoiseEnd, from which CAISenseHearAllyDeath counts its one second of hearing.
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

bool AIRestingGrenade(int index, ObjectHandle* handle, KRVector* position) {
  CGrenade* g = RestingGrenadeList::Instance().At(index);
  if (!g) return false;
  if (handle) *handle = g->GetHandle();
  if (position && g_pKRServer) g_pKRServer->GetObjectPos(g->GetHandle(), position);
  return true;
}

void AIClearRestingGrenades() { RestingGrenadeList::Instance().Clear(); }

// Takes the radius squared, so 100 units are passed as 10000, and a grenade at exactly that
// distance is refused. Distances are not compared with each other, so the grenade found need not
// be the nearest.
bool FindNearbyGrenade(const KRVector& point, float radiusSqr, ObjectHandle* grenade, KRVector* position) {
  return ForEachRestingGrenade([&](ObjectHandle h, const KRVector& p) {
    const KRVector d = p - point;
    if (VectorDot(d, d) >= radiusSqr) return false;
    if (grenade) *grenade = h;
    if (position) *position = p;
    return true;
  });
}

// ---- Candidates of a sense ----

namespace {

// The candidates of the senses, sorted as the character manager's lists sort them: players,
// GOOD, BAD and NEUTRAL characters, and bodies; gathered once a game tick (objects leave at
// the end of a tick, so a gathered pointer holds within it). The character manager's lists
// take this over when they arrive.
enum CandidateList { kPlayers, kGood, kBad, kNeutral, kBodies, kListCount };

struct StimulusCandidate {
  ObjectHandle handle;
  CCharacter* character;  // null for a body
};

const std::vector<StimulusCandidate>* StimulusCandidates() {
  static std::vector<StimulusCandidate> lists[kListCount];
  static float gatheredAt = -1.0f;
  static IKRServer* gatheredBy = nullptr;
  IKRServer* s = g_pKRServer;
  const float now = s ? s->GetTime() : 0.0f;
  // The server pointer is part of the key because another server could show the same time while
  // the lists still hold the old one's characters.
  if (now == gatheredAt && s == gatheredBy) return lists;
  gatheredAt = now;
  gatheredBy = s;
  for (auto& list : lists) list.clear();
  if (!s) return lists;
  for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) {
    if (CCharacter* c = CharacterOfHandle(h)) {
      const int alignment = c->GetAlignmentValue();
      // The player test comes first, so a player is listed as one whatever its alignment. Any
      // alignment other than 1 or 2 lands in kNeutral.
      const int list = IsPlayer(h) ? kPlayers : alignment == 1 ? kGood : alignment == 2 ? kBad : kNeutral;
      lists[list].push_back({h, c});
    } else if (IsBody(h)) {
      lists[kBodies].push_back({h, nullptr});
    }
  }
  return lists;
}

// Which lists a sense kind scans for an AI of alignment a, in scan order.
int ListsFor(int kind, int a, int* out) {
  // No case adds more than four lists, so an array of kListCount entries is enough for out. A
  // return of 0 means this AI has nothing to scan for the kind.
  int n = 0;
  auto add = [&](int list) { out[n++] = list; };
  switch (kind) {
    case kSenseSeeAllyDeath:
    case kSenseHearAllyDeath: add(kBodies); break;
    case kSenseSeeEnemyFlashlight:
      if (a == 2) add(kPlayers);
      break;
    case kSenseHearAllyPain:
      if (a == 1) {
        add(kPlayers), add(kGood), add(kNeutral);
      } else if (a == 2) {
        add(kBad), add(kNeutral);
      } else {
        add(kPlayers), add(kGood), add(kBad), add(kNeutral);
      }
      break;
    case kSenseHearAllyWeaponFire:
      if (a == 2) add(kBad);
      break;
    default:
      if (a == 1) {
        add(kBad);
      } else if (a == 2) {
        add(kPlayers), add(kGood);
      } else if (a == 3) {
        add(kPlayers), add(kGood), add(kBad);
      } else {
        add(kPlayers), add(kGood), add(kBad), add(kNeutral);
      }
      break;
  }
  return n;
}

}  // namespace

bool AILookForStimulus(CAI* ai, CAISense* sense, float elapsed) {
  IKRServer* s = g_pKRServer;
  if (!s || !ai || !ai->GetHandle() || !sense) return false;
  const int kind = sense->GetType();
  if (kind < 0 || kind > 10) return false;
  int lists[kListCount];
  const int n = ListsFor(kind, ai->Alignment(), lists);
  const std::vector<StimulusCandidate>* all = StimulusCandidates();
  for (int l = 0; l < n; ++l) {
    for (const StimulusCandidate& c : all[lists[l]]) {
      // Bodies carry a null character and pass this test; a character that has died is left to the
      // body list.
      if (c.character && c.character->Destructible().IsDead()) continue;
      CAI* ally = nullptr;
      if (kind == kSenseHearAllyWeaponFire) {
        ally = AIOfHandle(c.handle);
        // An ally without a target is passed over, because its target is what gets stored as the
        // stimulus below.
        if (!ally || !ally->HasTarget()) continue;
      }
      // Detect changes the sense's state, so the scan ends at the first success: list order
      // decides which candidate wins, and a poll has one stimulus at most.
      if (sense->Detect(c.handle, elapsed)) {
        sense->SetStimulusObject(ally ? ally->GetTarget()->object : c.handle);
        return true;
      }
    }
  }
  return false;
}

ObjectHandle AIWorldPropertiesHandle() {
  WorldProperties* world = WorldProperties::Instance();
  return world ? world->GetHandle() : 0;
}

void AISendTexts(BaseClass* sender, ObjectHandle target, const char* text) {
  if (!text) return;
  // Split on a copy: a recipient that sends texts of its own cannot change the parts to go.
  std::string copy(text);
  size_t start = 0;
  while (start <= copy.size()) {
    size_t end = copy.find(';', start);
    if (end == std::string::npos) end = copy.size();
    // Empty parts are skipped: "a;;b" sends "a" and "b", and a trailing semicolon sends nothing
    // more.
    if (end > start) SendTriggerMsgToObject(sender, target, copy.substr(start, end - start).c_str());
    start = end + 1;
  }
}
