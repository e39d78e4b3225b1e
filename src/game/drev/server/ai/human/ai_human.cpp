/*
 * Registers the human AI class and carries its states, brain, attributes and saved record. A state
 * is taken from its pool by kind, bound to the human by Init, and released when SetState replaces
 * it; humanState_ and state_ point at the same object and change together. ReadAttributes takes
 * the speeds from a template and lets the level's properties override them, and ApplyMovementProp
 * later picks one as the current speed. Save and Load walk the record in one fixed order, with
 * brain, driver and state each made before its own fields are read.
 */
#include "drev/server/ai/human/ai_human.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human_plugin.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/object_cast.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"

// ---- Class registration ----

#define DREV_HUMAN_REACTION(Prefix, Kind, Later, First, Plain)        \
  ADD_PROP_NAMED(Prefix Kind "1st", PT_STRING, 0, 0, 0, "Nothing", First) \
  ADD_PROP_NAMED(Prefix Kind, PT_STRING, 0, 0, 0, Later, Plain)
#define DREV_HUMAN_ATTACHMENT(Name) ADD_PROP_NAMED(Name, PT_STRING, 0, 0, 0, "<none>", 0x20800)

// Each reaction line gives two properties: ("I", "SE", "Attack") makes "ISE1st", which defaults to
// "Nothing", and "ISE", which defaults to "Attack". The speeds default to an empty text, which
// ReadAttributes takes as "keep the template's speed".
BEGIN_CLASS_PROPS(CAIHuman)
ADD_STRINGPROP_FLAG(Brain, "Default", 0x20000)
ADD_LONGINTPROP_FLAG(Attachments, 0, 0x820)
DREV_HUMAN_ATTACHMENT("LeftHand")
DREV_HUMAN_ATTACHMENT("RightHand")
DREV_HUMAN_ATTACHMENT("Head")
DREV_HUMAN_ATTACHMENT("Eyes")
DREV_HUMAN_ATTACHMENT("Nose")
DREV_HUMAN_ATTACHMENT("Chin")
DREV_HUMAN_ATTACHMENT("Back")
DREV_HUMAN_ATTACHMENT("LeftFoot")
DREV_HUMAN_ATTACHMENT("RightFoot")
DREV_HUMAN_ATTACHMENT("Motorcycle")
DREV_HUMAN_ATTACHMENT("Snowmobile")
ADD_LONGINTPROP_FLAG(AttributeOverrides, 0, 0x120)
ADD_STRINGPROP_FLAG(CreepSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(WalkSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(SwimSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(RunSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(RollSpeed, "", 0x100)
ADD_LONGINTPROP_FLAG(IndividualReactions, 0, 0xa0)
DREV_HUMAN_REACTION("I", "SE", "Attack", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "SEFalse", "Investigate and search", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "SEFlashlight", "Attack", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "SEFlashlightFalse", "Investigate and search", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "SEFootprint", "Investigate and search", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "SADeath", "Investigate and search", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HEFootstep", "Look at", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HEFootstepFalse", "Call out", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HEWeaponFire", "Attack", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HEWeaponImpact", "Attack from cover", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HEDisturbance", "Investigate and return", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HAPain", "Attack", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HADeath", "Investigate and return", 0x40080, 0x20080)
DREV_HUMAN_REACTION("I", "HAWeaponFire", "Attack", 0x40080, 0x20080)
ADD_LONGINTPROP_FLAG(GroupReactions, 0, 0x420)
DREV_HUMAN_REACTION("G", "SE", "Attack", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "SEFalse", "Nothing", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "SEFlashlight", "AttacK", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "SEFlashlightFalse", "Nothing", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "SEFootprint", "Nothing", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "SADeath", "Become alert", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HEFootstep", "Nothing", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HEFootstepFalse", "Nothing", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HEWeaponFire", "Attack", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HAWeaponFire", "Attack", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HEWeaponImpact", "Attack from cover", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HEDisturbance", "Nothing", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HAPain", "Attack", 0x40400, 0x20400)
DREV_HUMAN_REACTION("G", "HADeath", "Attack", 0x40400, 0x20400)
ADD_LONGINTPROP_FLAG(Commands, 0, 0x220)
ADD_STRINGPROP_FLAG(Lighter, "", 0x200)
END_CLASS_PROPS_PLUGIN(CAIHuman, &CAI_ClassRecord, 1, &MakeObjectPlugin<CAIHumanPlugin>)

CAIHuman* AsHuman(BaseClass* object) { return CastObject<CAIHuman>(object); }

// Null without a server, for a null handle, and for an object of another class, so callers test
// the result alone.
CAIHuman* HumanOfHandle(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  return s && handle ? AsHuman(s->HandleToObject(handle)) : nullptr;
}

void ActivateObject(BaseClass* sender, ObjectHandle object) {
  if (object) SendTriggerMsgToObject(sender, object, "ACTIVATE");
}

// The bounds given to GetRandom are the first and last index of the table; another name needs the
// array size and the upper bound raised together.
const char* GetRandomCrouchDeathAnimation() {
  static const char* const kNames[4] = {"DCrouch2", "DCrouch3", "DCrouch4", "DCrouch5"};
  return kNames[GetRandom(0, 3)];
}

// ---- The state pools ----

namespace {
// The kinds of the states library by id; zero before any static initialiser runs.
HumanStateTake g_registeredKinds[kHumanStateKinds];
}  // namespace

// The kind is looked up before it serves as an array index, so an unknown id is refused.
// Registering a kind twice keeps the later function. The kinds named in TakeHumanState's switch do
// not consult this table when taken.
bool RegisterHumanStateKind(int32_t kind, HumanStateTake take) {
  if (!FindHumanStateKind(kind) || !take) return false;
  g_registeredKinds[kind] = take;
  return true;
}

// Must name the same kinds as the switch in TakeHumanState. SetState asks here before it gives up
// the current state; a kind listed here but not there would pass, cost the human its old state and
// then yield no new one.
bool HumanStateBuilt(int32_t kind) {
  switch (kind) {
    case kHumanStateIdle:
    case kHumanStateAware:
    case kHumanStateLookAt:
    case kHumanStateDrowsy:
    case kHumanStateUnconscious:
    case kHumanStateStunned:
    case kHumanStateAttack: return true;
    default: return FindHumanStateKind(kind) && g_registeredKinds[kind];
  }
}

// A null result has two meanings, told apart by unavailable: true for a known kind that has no
// registered function, false for an unknown id or a pool that gave nothing. SetState logs a pool
// failure on the strength of this.
CAIHumanState* TakeHumanState(int32_t kind, bool* unavailable) {
  if (unavailable) *unavailable = false;
  switch (kind) {
    case kHumanStateIdle: return CAIHumanStateIdle::Take();
    case kHumanStateAware: return CAIHumanStateAware::Take();
    case kHumanStateLookAt: return CAIHumanStateLookAt::Take();
    case kHumanStateDrowsy: return CAIHumanStateDrowsy::Take();
    case kHumanStateUnconscious: return CAIHumanStateUnconscious::Take();
    case kHumanStateStunned: return CAIHumanStateStunned::Take();
    case kHumanStateAttack: return CAIHumanStateAttack::Take();
    default: break;
  }
  const HumanStateKind* info = FindHumanStateKind(kind);
  if (!info) return nullptr;
  if (HumanStateTake take = g_registeredKinds[kind]) return take();
  if (unavailable) *unavailable = true;
  return nullptr;
}

// ---- Construction ----

CAIHuman::CAIHuman() {
  neighbours_.Init(this);
  runSpeed_ = 0;
  walkSpeed_ = 0;
  swimSpeed_ = 0;
  blinkEnabled_ = 1;
  twitchEnabled_ = 1;
  // Comes after neighbours_.Init, which zeroes the wideBerth that SetState writes. No driver
  // exists yet, so the unlock has no effect. Virtual calls made on the human from here reach
  // CAIHuman's versions, not those of a derived class, whose part is not yet constructed.
  SetState(kHumanStateIdle, true);
}

CAIHuman::~CAIHuman() {
  lighter_.Clear();
  brainName_.Clear();
  holster_.Clear();
  // The state goes before the driver and the brain, so both still exist while it is released. The
  // pointers are cleared first, so code reached from Release finds no half-released state.
  if (humanState_) {
    CAIHumanState* old = humanState_;
    humanState_ = nullptr;
    state_ = nullptr;
    old->Release();
  }
  if (driver_) {
    // The driver is given back through the animation manager while there is one; without it the
    // driver is deleted directly.
    if (CAnimationMgr* mgr = GetHumanAnimationMgr()) {
      mgr->DestroyAnimationDriver(driver_);
    } else {
      delete driver_;
    }
    driver_ = nullptr;
  }
  if (brain_) {
    brain_->Release();
    brain_ = nullptr;
  }
}

const char* CAIHuman::BrainName() const { return brainName_.Text(); }

// ---- States and brain ----

bool CAIHuman::SetState(int32_t kind, bool unlockAnimation) {
  IKRServer* s = g_pKRServer;
  if (FindHumanStateKind(kind) && !HumanStateBuilt(kind)) {
    // A kind no linked library registered (a test binary without the states library): the
    // current state stays.
    return false;
  }
  // Setting the kind the human already has also passes here, so the state starts anew. From this
  // point on a failure leaves the human with no state, unlike the early return above.
  if (humanState_) {
    CAIHumanState* old = humanState_;
    humanState_ = nullptr;
    state_ = nullptr;
    old->Release();
  }
  bool unavailable = false;
  CAIHumanState* next = TakeHumanState(kind, &unavailable);
  if (!next) {
    // Only a known kind whose pool gave nothing is logged; an unknown id fails without a line.
    if (!unavailable && FindHumanStateKind(kind)) {
      drev::compat::GameLog(1, "[server] AI '%s': no %s state (its pool cannot grow)",
                            s ? s->GetObjectName(GetHandle()) : "", FindHumanStateKind(kind)->name);
    }
    UpdateActivateFlag();
    return false;
  }
  // Both pointers are set before Init runs, so anything Init reaches through the human finds the
  // new state. A failed Init takes them back below.
  humanState_ = next;
  state_ = next;
  neighbours_.wideBerth = next->WantsWideBerth() ? 1 : 0;
  // Load passes false here, so a driver it has just restored is not unlocked by putting the state
  // back.
  if (unlockAnimation && driver_) driver_->Unlock();
  if (!next->Init(this)) {
    // Tells a strategy that could not be taken from an Init that failed for another reason; the
    // second kind is not logged, but both release the state.
    if (next->ConstructFailed()) {
      drev::compat::GameLog(1, "[server] AI '%s': no %s state (a strategy pool cannot grow)",
                            s ? s->GetObjectName(GetHandle()) : "", next->GetName());
    }
    humanState_ = nullptr;
    state_ = nullptr;
    next->Release();
    UpdateActivateFlag();
    return false;
  }
  // The state an AI takes, for played runs to follow.
  const char* name = AIStateTraceOn() && s ? s->GetObjectName(GetHandle()) : nullptr;
  if (name && name[0]) drev::compat::GameLog(0, "[ai] '%s' state %s", name, next->GetName());
  UpdateActivateFlag();
  return true;
}

// brainName_ is left as it was even when "Default" steps in, so a saved game keeps the name the
// level gave and a restore falls back in the same way.
void CAIHuman::SetBrain(const char* name) {
  IKRServer* s = g_pKRServer;
  if (brain_) {
    brain_->Release();
    brain_ = nullptr;
  }
  brain_ = CAIBrain::Take();
  // The old brain is already gone here, so brain_ stays null when none can be taken; Load tests
  // for that before it reads the brain's fields.
  if (!brain_) return;
  const CAIButeMgr* butes = CAIButeMgr::Instance();
  if (!name || !name[0] || !butes || butes->GetBrainIndex(name) < 0) {
    if (s) {
      s->PrintToConsole("AI ''%s'' does not have a valid brain specified! Using ''Default''.",
                        s->GetObjectName(GetHandle()));
    }
    name = "Default";
  }
  brain_->Init(this, name);
}

float CAIHuman::GetTurnAdjustedSpeed() const {
  // With unit vectors the dot product runs from 1 to -1. At a movementSpeed_ of 250, facing the
  // goal gives (1 + 1) * 0.5 * 250 = 250, standing side on gives 125 and facing away gives 0.
  return (VectorDot(forward_, goalForward_) + 1.0f) * 0.5f * movementSpeed_;
}

// ---- Attributes ----

void CAIHuman::ReadAttributes() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // A missing or unknown template prints a line and leaves the speeds as they were; the properties
  // below are still read.
  if (templateName_.HasText()) {
    const CAIButeMgr* butes = CAIButeMgr::Instance();
    const AIAttributeTemplate* t = butes ? butes->GetTemplate(butes->GetTemplateIndex(templateName_.Text())) : nullptr;
    if (!t) {
      s->PrintToConsole("Bad AI Attribute Template referenced! : %s", templateName_.Text());
    } else {
      runSpeed_ = t->runSpeed;
      walkSpeed_ = t->walkSpeed;
      swimSpeed_ = t->swimSpeed;
      rollSpeed_ = t->rollSpeed;
      creepSpeed_ = t->creepSpeed;
    }
  } else {
    s->PrintToConsole("No attribute template specified for AI!");
  }
  auto speed = [](const char* name, float* out) {
    std::string text;
    // An empty text leaves the speed alone. Other text goes through atof, which gives 0 when it
    // does not begin with a number.
    if (ReadPropText(name, &text) && !text.empty()) *out = static_cast<float>(std::atof(text.c_str()));
  };
  // Must follow the template, whose values these replace: a template run speed of 300 with
  // "RunSpeed" set to "250" ends as 250.
  speed("CreepSpeed", &creepSpeed_);
  speed("WalkSpeed", &walkSpeed_);
  speed("SwimSpeed", &swimSpeed_);
  speed("RunSpeed", &runSpeed_);
  speed("RollSpeed", &rollSpeed_);
  lighter_.ReadProp("Lighter");
  brainName_.ReadProp("Brain");
  CAI::ReadAttributes();
}

void CAIHuman::CreateAttachments() {
  // Attachments already made are kept, so a repeated call does not replace them.
  if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kHuman);
}

// ---- Save and load ----

namespace {
constexpr uint32_t kHumanRecordEnd = 0x4E4D5548u;

// Whether the human part ended where the record does: with the end mark, or with its last
// field (a record written without the mark). The reader stands at the record's start again
// only after a read that ended exactly at its end, with the whole record before it; a
// record cut between two fields was read on from its start and has less left.
bool AtRecordEnd(IKRMessage* msg) {
  uint32_t left = 0;
  const uint8_t* rest = msg->TakeUnreadBytes(0xFFFFFFFFu, &left);
  if (left == sizeof kHumanRecordEnd && rest && std::memcmp(rest, &kHumanRecordEnd, sizeof kHumanRecordEnd) == 0) {
    return true;
  }
  // The first take used up what was left. If 10 stray bytes of a 200-byte record remained, it gave
  // 10 and the rewound reader now gives 200: not the end. If the fields ended exactly at the end,
  // the reader had already rewound, so both takes give 200.
  uint32_t whole = 0;
  msg->TakeUnreadBytes(0xFFFFFFFFu, &whole);
  return left > 0 && whole == left;
}
}  // namespace

// One walk serves both directions: Save passes a const record and a writer, Load a mutable one and
// a reader. The order of the lines is the layout of the record.
template <class V, class Rec>
void CAIHumanNeighbours::SaveFields(V& v, Rec& self) {
  v.flag32(self.avoiding);
  v.flag32(self.wideBerth);
  v.vec(self.push);
}

void CAIHumanNeighbours::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIHumanNeighbours::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// These fields follow the state's record, whose length depends on its kind, so they can be found
// only after the state has read exactly what it wrote. Adding or moving a line changes the layout
// for Save and Load alike.
template <class V, class Rec>
void CAIHuman::TailFields(V& v, Rec& self) {
  v.flag(self.placeAfterDeath_);
  v.vec(self.movePosition_);
  v.flag(self.movePositionSet_);
  v.flag(self.groundRecheck_);
  v.f32(self.movementSpeed_);
  v.f32(self.creepSpeed_);
  v.flag(self.hitTwitch_);
  v.str(self.lighter_);
  v.flag(self.forceGround_);
  v.str(self.holster_);
}

void CAIHuman::Save(IKRMessage* msg) {
  if (!msg || !g_pKRServer) return;
  CAI::Save(msg);
  LevelSaveWriter w(msg);
  w.String(brainName_);
  // A byte of 1 or 0 goes ahead of the brain, and likewise of the driver, to tell Load whether
  // fields follow and the object must be made first.
  w.U8(brain_ ? 1 : 0);
  if (brain_) brain_->Save(msg);
  w.U8(driver_ ? 1 : 0);
  if (driver_) driver_->Save(msg);
  neighbours_.Save(msg);
  if (humanState_) {
    // The kind precedes the fields because Load has to take a state of that kind before anything
    // can read them.
    w.U32(static_cast<uint32_t>(humanState_->GetType()));
    humanState_->Save(msg);
  } else {
    w.U32(kNoHumanState);
  }
  TailFields(w, *this);
  // The record's end mark: a record cut anywhere (the engine rewinds a read that ends
  // exactly at the end) does not end with it.
  w.U32(kHumanRecordEnd);
}

bool CAIHuman::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!msg || !s) return false;
  if (!CAI::Load(msg)) return false;
  const char* name = s->GetObjectName(GetHandle());
  // Every refusal after the base part goes through here, which logs the reason and sets
  // loadRefused_ besides returning false.
  auto refuse = [&](const char* why) {
    drev::compat::GameLog(2, "[server] human AI '%s': refused restore (%s)", name ? name : "", why);
    loadRefused_ = true;
    return false;
  };
  LevelSaveReader r(msg);
  r.String(&brainName_);
  if (r.U8()) {
    // Makes a brain bound to the saved name, then lets the record overwrite its changing fields.
    SetBrain(brainName_.Text());
    if (brain_) {
      brain_->Load(msg);
    } else {
      return refuse("no brain could be taken");
    }
  }
  if (driver_) {
    if (CAnimationMgr* mgr = GetHumanAnimationMgr()) mgr->DestroyAnimationDriver(driver_);
    driver_ = nullptr;
  }
  // The driver is restored before the state, so it is in place when SetState initialises the state
  // below.
  if (r.U8()) {
    CAnimationMgr* mgr = GetHumanAnimationMgr();
    driver_ = mgr ? mgr->CreateAnimationDriver(GetHandle()) : nullptr;
    if (!driver_) return refuse("no animation driver could be made");
    driver_->Load(msg);
  }
  neighbours_.Load(msg);
  // Read unsigned, so a single compare with kHumanStateKinds turns away each value out of range
  // before the cast to int32_t. PastEnd is tested before the number is trusted as a kind.
  const uint32_t kind = r.U32();
  if (r.PastEnd()) return refuse("record ends early");
  if (kind != kNoHumanState) {
    // A kind that cannot be taken or initialised leaves its fields unread: the rest of the
    // record would be read out of place, so the restore stops here.
    if (kind >= static_cast<uint32_t>(kHumanStateKinds) || !SetState(static_cast<int32_t>(kind), false)) {
      char why[64];
      // The longest text, with the kind 4294967295, is 40 characters and fits the 64 with its
      // terminator.
      std::snprintf(why, sizeof why, "state kind %u cannot be restored", kind);
      return refuse(why);
    }
    // SetState has already run Init, so the saved fields replace the starting values Init gave.
    if (!humanState_->Load(msg)) return refuse("its state's record is damaged");
  } else if (humanState_) {
    // The constructor gave this human an Idle state; a record saved without a state has to remove
    // it.
    CAIHumanState* old = humanState_;
    humanState_ = nullptr;
    state_ = nullptr;
    old->Release();
  }
  TailFields(r, *this);
  if (r.PastEnd() || !AtRecordEnd(msg)) return refuse("record ends early");
  // Reached only when the whole record was accepted; a refused restore returns before it.
  CacheSquaredDistances();
  return true;
}

// Walk, run or swim: the animation property and the speed that goes with it.
void CAIHuman::ApplyMovementProp(int32_t movement) {
  // Sets the animation property and movementSpeed_ together, so the pace matches the motion shown;
  // GetTurnAdjustedSpeed scales that speed by facing. Without a driver only the speed changes, and
  // another movement value changes neither.
  switch (movement) {
    case kMovementWalk:
      SetAnimProp(kHumanWalk);
      SetMovementSpeed(WalkSpeed());
      break;
    case kMovementRun:
      SetAnimProp(kHumanRun);
      SetMovementSpeed(RunSpeed());
      break;
    case kMovementSwim:
      SetAnimProp(kHumanSwim);
      SetMovementSpeed(SwimSpeed());
      break;
    default: break;
  }
}
