/*
 * Turns senses and level commands into the dog's behaviour: idling, barking at a fence, excitement
 * and heat. A reaction becomes queued command text, whose first word is later looked up in the
 * command table to pick a pooled state that replaces the current one. The bark state drives a path
 * walker over the dog's own steering set, then a cycle of one-shot animations, while strings sent
 * by the model report barks and bites back to the dog. Saving and loading walk the same field
 * lists, so the order of the parts must stay equal on both sides.
 */
#include "drev/server/ai/animals/ai_dog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_plugin.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/combat/hit_box.h"
#include "model_manager.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/weapon_mgr.h"

// ---- Class registration ----

// The dog's reactions: CAI's defaults, hidden (0x1) except the sighting and ally-death ones.
#define DREV_DOG_REACTION(Prefix, Kind, First, Plain) \
  ADD_PROP_NAMED(Prefix Kind "1st", PT_STRING, 0, 0, 0, "Nothing", First) \
  ADD_PROP_NAMED(Prefix Kind, PT_STRING, 0, 0, 0, "Nothing", Plain)
// F holds the flags of the "1st" entry and L those of the plain one. Or-ing in 1 hides an entry,
// so an individual 0x40080 becomes 0x40081. "SE" keeps both entries visible, "HADeath" just the
// plain one.
#define DREV_DOG_REACTIONS(P, F, L)                                     \
  DREV_DOG_REACTION(P, "SE", F, L)                                      \
  DREV_DOG_REACTION(P, "SEFalse", F | 1, L | 1)                         \
  DREV_DOG_REACTION(P, "SEFlashlight", F | 1, L | 1)                    \
  DREV_DOG_REACTION(P, "SEFlashlightFalse", F | 1, L | 1)               \
  DREV_DOG_REACTION(P, "SEFootprint", F | 1, L | 1)                     \
  DREV_DOG_REACTION(P, "SADeath", F | 1, L | 1)                         \
  DREV_DOG_REACTION(P, "HEFootstep", F | 1, L | 1)                      \
  DREV_DOG_REACTION(P, "HEFootstepFalse", F | 1, L | 1)                 \
  DREV_DOG_REACTION(P, "HEWeaponFire", F | 1, L | 1)                    \
  DREV_DOG_REACTION(P, "HEWeaponImpact", F | 1, L | 1)                  \
  DREV_DOG_REACTION(P, "HEDisturbance", F | 1, L | 1)                   \
  DREV_DOG_REACTION(P, "HAPain", F | 1, L | 1)                          \
  DREV_DOG_REACTION(P, "HADeath", F | 1, L)                             \
  DREV_DOG_REACTION(P, "HAWeaponFire", F | 1, L | 1)

BEGIN_CLASS_PROPS(AI_Dog)
ADD_LONGINTPROP_FLAG(AttributeOverrides, 0, 0x120)
ADD_STRINGPROP_FLAG(BarkDistance, "", 0x102)
ADD_STRINGPROP_FLAG(AttackDistance, "", 0x102)
ADD_STRINGPROP_FLAG(WalkSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(RunSpeed, "", 0x100)
ADD_LONGINTPROP_FLAG(IndividualReactions, 0, 0xa0)
DREV_DOG_REACTIONS("I", 0x40080, 0x20080)
ADD_LONGINTPROP_FLAG(GroupReactions, 0, 0x420)
DREV_DOG_REACTIONS("G", 0x40400, 0x20400)
END_CLASS_PROPS_PLUGIN(AI_Dog, &CAIAnimal_ClassRecord, 1, &MakeObjectPlugin<CAIDogPlugin>)

DREV_AI_ALLEGIANCE_VARIANTS(Dog)

const AIKindCommand DogStateCommandTable[] = {
    {"IDLE", kDogIdle}, {"BARK", kDogBark}, {"EXCITED", kDogExcited}, {"HEAT", kDogHeat}};
// Must equal the number of rows above, since the lookup gets the table as a bare pointer with this
// count.
const int DogStateCommandCount = 4;

// ---- States ----

void CAIDogStateIdle::Construct() {
  // States are pooled and used again, so the pose is reset here; otherwise a dog could start in
  // the pose left by the last user.
  CAIState::Construct();
  pose_.Reset();
}

void CAIDogStateIdle::Destruct() { CAIState::Destruct(); }

void CAIDogStateIdle::UpdateSenses() {
  CAISenseMgr* senses = ai_ ? ai_->GetSenseMgr() : nullptr;
  if (!senses) return;
  senses->PollSense(kSenseSeeEnemy);
  for (int i = 0; i < 9; ++i) senses->PollSense(kSenseHearEnemyWeaponFire);
}

// Puts a reused state back to its starting values. Taking the walker's path can fail when the pool
// cannot grow; the result is kept in constructed_, and Init then refuses the state.
void CAIDogStateBark::Construct() {
  CAIState::Construct();
  phase_ = kRunning;
  fenceNode_ = -1;
  startDelay_ = 0;
  constructed_ = follow_.Take();
}

// Gives the path back and clears the animation strategy's pointer to the dog, so the pooled state
// holds on to neither.
void CAIDogStateBark::Destruct() {
  follow_.Release();
  oneShot_.Init(nullptr);
  CAIState::Destruct();
}

// CAIDogState::Init must come first because it sets kind_, which both strategies are bound to
// here.
bool CAIDogStateBark::Init(CAI* ai) {
  if (!constructed_ || !CAIDogState::Init(ai)) return false;
  if (!follow_.Init(kind_, &kind_->Steering(), kWalkerDog) || !oneShot_.Init(kind_)) return false;
  follow_.SetMovement(kAnimalRunning);
  return true;
}

// Queues the command instead of switching state at once: a switch replaces this state and returns
// it to its pool, while its own Update may still be running.
void CAIDogStateBark::GiveUp() {
  if (ai_) ai_->QueueCommandText("IDLE");
}

// Enters a phase together with its animation, so that the two stay in step; an animation that
// cannot be set ends the barking.
void CAIDogStateBark::Start(int32_t phase, int32_t animation) {
  phase_ = phase;
  if (!oneShot_.Set(animation)) GiveUp();
}

void CAIDogStateBark::Update() {
  if (!kind_) return;
  // The delay is drawn once, between 0 and 1. With 0.4, updates return early until Elapsed()
  // reaches 0.4, so dogs alerted together need not start together.
  if (IsFirstUpdate()) startDelay_ = GetRandomFloat(0.0f, 1.0f);
  if (Elapsed() < startDelay_) return;
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  if (phase_ == kRunning) {
    // Holds until a destination has been set, so the nearest node is chosen from where the dog
    // stands at the start and not searched for again while it runs.
    if (follow_.State() == CAIFollowPathStrategy::kNoPath) {
      CAINode* node = nodes ? nodes->FindNearestNode(kind_->Position()) : nullptr;
      if (!node) {
        GiveUp();
        return;
      }
      // The index is kept rather than the pointer: it can be saved, and the node is looked up
      // afresh at each use.
      fenceNode_ = node->index;
      if (!follow_.SetDestinationNode(node)) GiveUp();
    }
    if (!follow_.Update()) GiveUp();
    if (follow_.State() == CAIFollowPathStrategy::kDone) {
      kind_->SetMovementSpeed(0);
      Start(kJumping, kAnimalFenceJump);
    }
    // On arrival Start has already moved the phase to kJumping, so that same update goes on to the
    // facing and the animation below.
    if (phase_ == kRunning) return;
  }
  // Turns the dog along the node's forward direction, not towards the node itself, for as long as
  // fenceNode_ is set.
  if (fenceNode_ != -1 && nodes) {
    if (CAINode* node = nodes->GetNode(static_cast<uint32_t>(fenceNode_))) kind_->FaceDirection(node->forward);
  }
  // The phases go round jump, bark, drop and jump again until another command replaces the state.
  // Each step begins in the same update in which the previous animation stops playing.
  switch (phase_) {
    case kJumping:
      if (!oneShot_.Update()) GiveUp();
      if (!oneShot_.Playing()) Start(kBarking, kAnimalFenceBark);
      break;
    case kBarking:
      // The node's command is sent at the first bark, not when the bark animation starts. Clearing
      // fenceNode_ makes it a single send: later rounds bark without it, and the facing step above
      // stops too.
      if (kind_->Barked() && fenceNode_ != -1 && nodes) {
        CAINode* node = nodes->GetNode(static_cast<uint32_t>(fenceNode_));
        if (node && node->backupCmd.HasText()) {
          SendTriggerMsgsToObjectFromHString(kind_, kind_->GetHandle(), node->backupCmd.Get());
          fenceNode_ = -1;
        }
      }
      if (!oneShot_.Update()) GiveUp();
      if (!oneShot_.Playing()) Start(kDropping, kAnimalFenceUnjump);
      break;
    case kDropping:
      if (!oneShot_.Update()) GiveUp();
      if (!oneShot_.Playing()) Start(kJumping, kAnimalFenceJump);
      break;
    default: break;
  }
}

// Picks one of three death animations at random; -1 means there is none to play, because the
// server, the dog or the animation was not found.
int32_t CAIDogStateBark::GetDeathAnimation() {
  static const char* const kDeaths[3] = {"Death2", "Death2_sit", "Death2_laydown"};
  IKRServer* s = g_pKRServer;
  if (!s || !kind_) return -1;
  const uint32_t a = s->GetAnimIndex(kind_->GetHandle(), kDeaths[GetRandom(0, 2)]);
  return a == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(a);
}

template <class V, class Rec>
void CAIDogStateBark::SaveFields(V& v, Rec& self) {
  v.i32(self.fenceNode_);
  v.u32(self.phase_);
  v.f32(self.startDelay_);
}

bool CAIDogStateBark::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg)) return false;
  if (!follow_.Load(msg)) return false;
  oneShot_.Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // A phase outside the enum would match no case in Update and leave the dog standing without end,
  // so such a record is refused.
  if (phase_ < kRunning || phase_ > kDropping) return false;
  return !r.PastEnd();
}

void CAIDogStateBark::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  follow_.Save(msg);
  oneShot_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIDogStateExcited::Construct() { CAIState::Construct(); }
void CAIDogStateExcited::Destruct() { CAIState::Destruct(); }

void CAIDogStateHeat::Construct() { CAIState::Construct(); }

// Ends the effect that Init started, whichever way the state is left. kind_ is still null if Init
// never found a dog, and is cleared so that the pooled state forgets this one.
void CAIDogStateHeat::Destruct() {
  if (kind_) kind_->StopHeatFX();
  kind_ = nullptr;
  CAIState::Destruct();
}

bool CAIDogStateHeat::Init(CAI* ai) {
  if (!CAIDogState::Init(ai)) return false;
  kind_->StartHeatFX();
  return true;
}

void CAIDogStateHeat::Update() {
  if (kind_) kind_->SetMain(kAnimalSniffPoodle);
}

// ---- The dog ----

AI_Dog::AI_Dog() {
  stateWords_ = DogStateCommandTable;
  stateWordCount_ = DogStateCommandCount;
  UseModel("Dog");
  alignment_ = kAllegianceBad;
  SetTemplateName("Dog");
  runSpeed_ = 0;
  walkSpeed_ = 0;
  steerable_.owner = this;
  steerable_.turnRadius = 1.9f;
  steerable_.brake = 0;
  if (!steering_.Init(&steerable_)) drev::compat::GameLog(1, "could not initialize dog's steeringmgr");
  SetState(kDogIdle);
}

AI_Dog::~AI_Dog() {
  // The state goes first, while the dog is still whole: the heat state's Destruct calls back into
  // it.
  DropState();
  steering_.seek.Clear();
  steering_.arrival.Clear();
}

// Take() is evaluated before AdoptState lets go of the current state, so "BARK" given to a barking
// dog needs a second bark state for a moment. An unknown type leaves the dog without a state.
bool AI_Dog::SetKindState(int32_t type) {
  switch (type) {
    case kDogIdle: return AdoptState(CAIDogStateIdle::Take());
    case kDogBark: return AdoptState(CAIDogStateBark::Take());
    case kDogExcited: return AdoptState(CAIDogStateExcited::Take());
    case kDogHeat: return AdoptState(CAIDogStateHeat::Take());
    default: AdoptState(nullptr); return false;
  }
}

void AI_Dog::ReactToSense(const char* reaction, CAISense& sense, bool) {
  IKRServer* s = g_pKRServer;
  if (!reaction || std::strcmp(reaction, "Nothing") == 0) return;
  std::string command;
  if (std::strcmp(reaction, "Bark") == 0) {
    const char* name = s && sense.stimulusObject ? s->GetObjectName(sense.stimulusObject) : "";
    // Two commands in one text: for an object named Guard1 it reads "TARGET Guard1;BARK", so the
    // target is set before the bark state starts.
    command = std::string("TARGET ") + (name ? name : "") + ";BARK";
  } else if (std::strcmp(reaction, "Excited") == 0) {
    command = "EXCITED";
  } else if (std::strcmp(reaction, "Heat") == 0) {
    command = "HEAT";
  } else {
    // A level's own text is the command as it stands, never a format.
    command = reaction;
  }
  PrintSenseBanner(sense);
  QueueCommandText(command.c_str());
  if (senseMgr_) senseMgr_->reacted = 1;
}

void AI_Dog::PostUpdate() {
  CAI::PostUpdate();
  // Cleared after the update, so one "BARK" string from the model counts for one pass of the bark
  // state and not for the following ones.
  barked_ = 0;
}

void AI_Dog::UpdateMovement() { steering_.Update(); }

void AI_Dog::UpdateHeadTracking() {
  IKRServer* s = g_pKRServer;
  ModelManager* mm = s ? s->GetModelManager() : nullptr;
  // The stored head position is the fallback when the joint or its transform cannot be had.
  KRVector head = headPosition_;
  uint64_t node = 0;
  if (mm && mm->FindNode(GetHandle(), "jnt5_1", &node) == KR_OK) {
    KRVector p;
    KRRotation r;
    if (mm->GetNodeTransform(GetHandle(), node, &p, &r) == KR_OK) head = p;
  }
  SetHeadTracking(head, forward_);
}

void AI_Dog::HandleModelString(const ArgList* args) {
  CAI::HandleModelString(args);
  if (!args || args->argc < 1 || !args->argv[0]) return;
  if (SameWord(args->argv[0], "BARK")) {
    barked_ = 1;
    PlayAISound(12);
  } else if (SameWord(args->argv[0], "BITE")) {
    Bite();
  }
}

// Casts a segment 100 units ahead of the dog. Only a character's hit box counts, and the 10 points
// of damage go to the box's owner, who must still exist, not to the box.
void AI_Dog::Bite() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IntersectQuery q;
  q.from = position_;
  q.to = position_ + forward_ * 100.0f;
  q.flags = 3;
  IntersectInfo info;
  AICountSightQuery();
  if (!s->IntersectSegment(&q, &info) || !info.object) return;
  auto* box = dynamic_cast<CCharacterHitBox*>(s->HandleToObject(info.object));
  if (!box || !box->Owner() || !s->HandleToObject(box->Owner())) return;
  DamageRecord d;
  d.direction = forward_;
  d.damageType = DT_CRUSH;
  d.amount = 10.0f;
  d.duration = 0;
  d.damager = GetHandle();
  d.Send(this, box->Owner(), 0);
}

bool AI_Dog::HandleAICommand(const char* const* args, int32_t count) {
  if (CAI::HandleAICommand(args, count)) return true;
  if (!args || count <= 0 || !args[0]) return false;
  const int32_t type = FindKindCommand(DogStateCommandTable, DogStateCommandCount, args[0]);
  if (type < 0) return false;
  // The state is switched before the pairs are handled, so that arguments such as POSE reach the
  // new state and not the one being left.
  SetState(type);
  HandleNameValuePairs(args, count);
  return true;
}

// Template values come first and the object's own properties after them, so a property that holds
// text wins and one without leaves the template's value.
void AI_Dog::ReadAttributes() {
  if (const AIAttributeTemplate* t = KindTemplate()) {
    barkDistance_ = t->barkDistance;
    attackDistance_ = t->attackDistance;
    walkSpeed_ = t->walkSpeed;
    runSpeed_ = t->runSpeed;
  }
  ReadNumberProp("BarkDistance", &barkDistance_);
  ReadNumberProp("AttackDistance", &attackDistance_);
  ReadNumberProp("WalkSpeed", &walkSpeed_);
  ReadNumberProp("RunSpeed", &runSpeed_);
  CAI::ReadAttributes();
}

void AI_Dog::InitialUpdate() {
  CAI::InitialUpdate();
  if (IKRServer* s = g_pKRServer) s->GetObjectPos(GetHandle(), &position_);
  steerable_.mass = 10.0f;
  steerable_.maxForce = 100.0f;
  // Starts the steered point mass at the position just read from the server, so this must follow
  // that read.
  steerable_.position = position_;
}

void AI_Dog::CacheSquaredDistances() {
  CAI::CacheSquaredDistances();
  // Squares let distances be compared without a square root: 300 is kept as 90000. They must be
  // computed again whenever the plain distances change.
  barkDistanceSqr_ = barkDistance_ * barkDistance_;
  attackDistanceSqr_ = attackDistance_ * attackDistance_;
}

template <class V, class Rec>
void AI_Dog::SaveFields(V& v, Rec& self) {
  v.flag(self.barked_);
  v.f32(self.movementSpeed_);
  v.f32(self.barkDistance_);
  v.f32(self.barkDistanceSqr_);
  v.f32(self.attackDistance_);
  v.f32(self.attackDistanceSqr_);
}

void AI_Dog::Save(IKRMessage* msg) {
  if (!msg) return;
  CAI::Save(msg);
  // The qualified call writes the base part only; the owner pointer, turn radius and brake are set
  // by the constructor.
  steerable_.CSteerable::Save(msg);
  steering_.Save(msg);
  SaveState(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool AI_Dog::Load(IKRMessage* msg) {
  if (!msg || !CAI::Load(msg)) return false;
  steerable_.CSteerable::Load(msg);
  steering_.Load(msg);
  if (!LoadState(msg, "dog AI")) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (r.PastEnd()) return RefuseLoad("dog AI", "record ends early");
  return true;
}
