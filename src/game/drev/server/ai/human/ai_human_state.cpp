/*
 * Gives human AI states their common behaviour: a table of per-kind traits, the life cycle of
 * pooled states, shared sense polling and the base part of the save record. Construct resets a
 * pooled object, the kind then applies its table row and takes strategies, Init binds the human
 * and initialises those strategies, and Destruct gives them back. During play PreUpdate settles
 * the pose and PostUpdate closes the shoot strategy's frame, while messages and model strings are
 * passed on to the strategies concerned. Two free helpers at the end turn node flags into a random
 * cover strategy or panic animation.
 */
#include "drev/server/ai/human/ai_human_state.h"

#include <cstdio>
#include <cstring>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/animation/animation_driver.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// id, name, lifts distance, wide berth, clears Search, NOCINEMATICS off.
constexpr HumanStateKind kKinds[] = {
    {0, "Idle", false, false, false, true},
    {1, "Aware", false, false, false, true},
    {2, "LookAt", false, false, false, true},
    {3, "Drowsy", false, true, false, false},
    {4, "Unconscious", false, true, false, false},
    {5, "Stunned", false, true, false, false},
    {6, "Assassinate", true, false, false, false},
    {7, "Draw", true, false, true, false},
    {8, "Attack", true, false, true, false},
    {9, "AttackFromCover", true, true, true, false},
    {10, "AttackFromVantage", true, false, true, false},
    {11, "AttackFromView", true, false, true, false},
    {12, "AttackOnSight", true, false, true, false},
    {13, "AttackProp", true, false, false, false},
    {14, "Cover", true, true, false, false},
    {15, "Panic", true, false, false, false},
    {16, "Distress", true, false, false, false},
    {17, "Patrol", false, true, false, true},
    {18, "Goto", false, false, false, true},
    {19, "Flee", false, false, false, true},
    {20, "Search", false, false, false, false},
    {21, "Chase", true, false, true, false},
    {22, "Tail", false, true, false, false},
    {23, "FollowFootprint", false, true, false, false},
    {24, "Investigate", false, false, false, false},
    {25, "CheckBody", false, true, false, false},
    {26, "PickupObject", true, true, true, false},
    {27, "UseObject", true, true, true, false},
    {28, "Talk", false, true, false, true},
    {29, "GetBackup", true, true, false, false},
    {31, "Charge", true, false, true, false},
    {32, "Animate", false, true, false, true},
    {33, "Follow", true, false, false, false},
    {34, "ParaDive", true, false, false, false},
    {35, "ParaShoot", true, false, false, false},
    {36, "ParaDie", true, false, false, false},
    {37, "ParaEscape", true, false, false, false},
    {38, "HeliAttack", true, false, false, false},
    {39, "ScotBox", true, true, false, false},
    {41, "IngeSing", true, true, false, false},
};

// Listed in polling order. PollSharedSenses derives the count from the array, so an entry can be
// added without touching it.
constexpr int32_t kSharedSenses[] = {kSenseSeeEnemy,          kSenseSeeEnemyFootprint,  kSenseSeeEnemyFlashlight,
                                     kSenseHearEnemyWeaponFire, kSenseHearAllyWeaponFire, kSenseHearEnemyWeaponImpact,
                                     kSenseHearEnemyFootstep, kSenseHearEnemyDisturbance, kSenseSeeAllyDeath,
                                     kSenseHearAllyDeath,     kSenseHearAllyPain};

}  // namespace

// Compares ids instead of indexing, because the table has no rows for 30 and 40: Charge, id 31,
// sits at index 30 and IngeSing, id 41, at index 39. The result points into the constant table and
// needs no release.
const HumanStateKind* FindHumanStateKind(int32_t id) {
  for (const HumanStateKind& k : kKinds) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

// ---- The base ----

void CAIHumanState::Construct() {
  CAIState::Construct();
  human_ = nullptr;
  interrupt_ = 1;
  // Only clears the pointers and releases nothing, so a reused object must have gone through
  // Destruct first or its strategies would be lost to their pools.
  for (CAIHumanStrategy*& s : strategies_) s = nullptr;
  // Allows every kind. Filling with the byte 1 works because each mask entry is one byte wide.
  std::memset(mask_, 1, sizeof mask_);
  pose_ = kPoseUnknown;
  // Needs resetting because pooled objects are reused. It also means a kind may take strategies
  // only after this call, or a recorded failure would be wiped.
  constructFailed_ = false;
}

// For Attack this calls SetAlert(true) and bars Search in the mask, leaving noCinematics_ alone.
// For Idle it calls SetAlert(false), keeps the mask full and sets noCinematics_ to 0. An id
// without a table row changes nothing.
void CAIHumanState::ApplyKind(int32_t id) {
  const HumanStateKind* kind = FindHumanStateKind(id);
  if (!kind) return;
  SetAlert(kind->liftsDistance);
  if (kind->clearsSearch) mask_[kHumanStateSearch] = 0;
  if (kind->cinematicsAllowed) noCinematics_ = 0;
}

void CAIHumanState::DropStrategy(HumanStrategySlot slot) {
  if (CAIHumanStrategy* s = strategies_[slot]) {
    // Emptied before the release, so nothing that runs during Release can reach the strategy
    // through this slot.
    strategies_[slot] = nullptr;
    s->Release();
  }
}

void CAIHumanState::Destruct() {
  // Strategies go back first, while the base part and human_ are still in place.
  for (int i = 0; i < kStrategySlots; ++i) DropStrategy(static_cast<HumanStrategySlot>(i));
  CAIState::Destruct();
  human_ = nullptr;
}

bool CAIHumanState::Init(CAI* ai) {
  if (!CAIState::Init(ai)) return false;
  // Gives null for an AI that is not human, which refuses the state. human_ stays set when a later
  // check fails, so a kind's Destruct can meet a bound human although its own Init steps never
  // ran.
  human_ = dynamic_cast<CAIHuman*>(ai);
  if (!human_ || constructFailed_) return false;
  return InitStrategies();
}

bool CAIHumanState::InitStrategies() {
  for (CAIHumanStrategy* s : strategies_) {
    // Empty slots are fine. The first failure stops the loop, and strategies already initialised
    // stay in their slots until Destruct.
    if (s && !s->Init(human_)) return false;
  }
  return true;
}

CAIHumanStrategy* CAIHumanState::TakeStrategyOfType(HumanStrategySlot slot, int32_t type) {
  // The old strategy is given up before the new one is known, so the slot ends up empty when none
  // can be had. The new one is not initialised here; a state that is already bound has to see to
  // that itself.
  DropStrategy(slot);
  strategies_[slot] = TakeHumanStrategy(type);
  return strategies_[slot];
}

bool CAIHumanState::WantsWideBerth() {
  const HumanStateKind* kind = FindHumanStateKind(GetType());
  return kind && kind->wideBerth;
}

const char* CAIHumanState::GetName() {
  const HumanStateKind* kind = FindHumanStateKind(GetType());
  return kind ? kind->name : "AIState";
}

// The pose is checked before it is taken.
template <class V, class Rec>
void CAIHumanState::SaveFields(V& v, Rec& self, int32_t& pose) {
  v.i32(pose);
  v.flag(self.interrupt_);
  // One flag per kind id, 42 in all, so changing kHumanStateKinds changes the length of the
  // record.
  for (auto& m : self.mask_) v.flag(m);
}

void CAIHumanState::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  LevelSaveWriter w(msg);
  int32_t pose = pose_;
  SaveFields(w, *this, pose);
}

bool CAIHumanState::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg)) return false;
  LevelSaveReader r(msg);
  int32_t pose = 0;
  SaveFields(r, *this, pose);
  // A short record and a pose outside 0 to 2 are refused alike. By then interrupt_ and the mask
  // have been overwritten, so only pose_ still has its old value.
  if (r.PastEnd() || pose < kPoseUnknown || pose > kPoseSit) {
    drev::compat::GameLog(2, "[server] human AI state '%s': refused restore (pose %d)", GetName(), pose);
    return false;
  }
  pose_ = pose;
  return true;
}

void CAIHumanState::PoseCheck() {
  // A known pose is kept, so a POSE pair or a restored pose wins over what the driver shows.
  if (pose_ != kPoseUnknown) return;
  pose_ = DriverHas(kHumanSit) ? kPoseSit : kPoseStand;
}

void CAIHumanState::PreUpdate() {
  CAIState::PreUpdate();
  PoseCheck();
}

void CAIHumanState::PostUpdate() {
  CAIState::PostUpdate();
  if (CAIHumanStrategy* shoot = strategies_[kSlotShoot]) shoot->EndFrame();
}

void CAIHumanState::HandleNameValuePair(const char* name, const char* value) {
  if (!name || !value) return;
  // The base state sees every pair first, including the two handled below.
  CAIState::HandleNameValuePair(name, value);
  if (SameWord(name, "POSE")) {
    if (SameWord(value, "STAND") || SameWord(value, "LEAN")) {
      // LEAN counts as standing and CHAIR as sitting; any other word leaves the pose as it was.
      pose_ = kPoseStand;
    } else if (SameWord(value, "SIT") || SameWord(value, "CHAIR")) {
      pose_ = kPoseSit;
    }
  } else if (SameWord(name, "INTERRUPT")) {
    interrupt_ = AIBoolText(value) ? 1 : 0;
  }
}

void CAIHumanState::HandleBrokenLink(ObjectHandle handle) {
  if (CAIHumanStrategy* s = strategies_[kSlotFollowPath]) s->HandleBrokenLink(handle);
  if (CAIHumanStrategy* s = strategies_[kSlotFlashlight]) s->HandleBrokenLink(handle);
}

void CAIHumanState::HandleModelString(const ArgList* args) {
  // Dodge, cover and one-shot animation strategies are not told about model strings.
  for (HumanStrategySlot slot : {kSlotShoot, kSlotGrenade, kSlotFollowPath, kSlotFlashlight}) {
    if (CAIHumanStrategy* s = strategies_[slot]) s->HandleModelString(args);
  }
}

void CAIHumanState::PollSenses(const int32_t* kinds, int count) {
  CAISenseMgr* senses = ai_ ? ai_->GetSenseMgr() : nullptr;
  if (!senses) return;
  for (int i = 0; i < count; ++i) senses->PollSense(static_cast<AISenseType>(kinds[i]));
}

void CAIHumanState::PollSharedSenses() {
  // With Interrupt off no shared sense is polled at all.
  if (!interrupt_) return;
  PollSenses(kSharedSenses, static_cast<int>(sizeof kSharedSenses / sizeof kSharedSenses[0]));
}

void CAIHumanState::FirstSoundRule(int32_t soundKind) {
  if (!ai_ || !IsFirstUpdate() || !PlaysFirstSound() || ai_->CinematicTrigger()) return;
  ai_->PlayAISound(soundKind);
}

void CAIHumanState::QueueCommandWithSearchPause(const char* command) {
  if (!ai_) return;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* volume = volumes ? volumes->GetVolume(ai_->GetCurrentVolumeIndex()) : nullptr;
  // A missing manager, volume or region simply skips the search. In a region with 3 search nodes
  // "AWARE" is queued behind "SEARCH PAUSE=TRUE"; with 0 nodes it is queued alone.
  const CAIRegion* region = volume && volume->HasRegion() ? volume->GetRegion() : nullptr;
  if (region && region->searchNodeCount > 0) ai_->QueueCommandText("SEARCH PAUSE=TRUE");
  ai_->QueueCommandText(command);
}

void CAIHumanState::SetProp(int propId) {
  if (human_) human_->SetAnimProp(propId);
}

bool CAIHumanState::DriverHas(int propId) const { return human_ && human_->DriverHasProp(propId); }

// ---- Shared helpers ----

int32_t GetRandomCoverStrategy(uint32_t coverFlags, const char* nodeName) {
  static constexpr int32_t kTypes[4] = {kStrategyCoverDuck, kStrategyCoverBlind, kStrategyCover1WayCorner,
                                        kStrategyCover2WayCorner};
  int32_t found[4];
  int count = 0;
  for (int bit = 0; bit < 4; ++bit) {
    // Packs the types whose bit is set to the front of found. Flags 5 (bits 0 and 2) give duck and
    // one-way corner with count 2, so the draw below is between 0 and 1. Bits above 3 are ignored.
    if (coverFlags & (1u << bit)) found[count++] = kTypes[bit];
  }
  // Handled apart because the draw below would otherwise ask for the range 0 to -1 and read an
  // entry never filled in.
  if (count == 0) {
    if (IKRServer* s = g_pKRServer) {
      s->PrintToConsole("GetRandomCoverStrategy - couldn't get random cover node for node %s", nodeName ? nodeName : "");
    }
    return kStrategyCoverBlind;
  }
  return found[GetRandom(0, count - 1)];
}

CAnimationProp GetRandomPanic(uint32_t panicFlags, const char* nodeName) {
  int32_t found[2];
  int count = 0;
  // Flags 3 leave an even choice of entries between standing and crouching, while 1 or 2 alone
  // settles it. Higher bits are ignored, so flags 4 end in the fallback.
  if (panicFlags & 1u) found[count++] = kHumanStand;
  if (panicFlags & 2u) found[count++] = kHumanCrouch;
  if (count == 0) {
    if (IKRServer* s = g_pKRServer) {
      s->PrintToConsole("GetRandomPanic - couldn't get random Panic action for node %s", nodeName ? nodeName : "");
    }
    return HumanAnimProps[kHumanAlert1];
  }
  return HumanAnimProps[found[GetRandom(0, count - 1)]];
}
