// The resting and impaired kinds: Idle, Aware, LookAt, Drowsy, Unconscious, Stunned.
#include <cstdio>
#include <cstdlib>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/character_sound_sets.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// The Unconscious state clears this engine user-flag bit in Init and sets it again in Destruct.
// Both do a read-modify-write, so the object's other user flags survive.
constexpr uint32_t kUserFlagConscious = 0x8;

// Gives 0 while no server exists, so the callers below can do their time sums without a null test.
float Now() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetTime() : 0.0f;
}

// "GOTO PT=<position> NEXT=(FACEDIR <forward>) <tail>" for the resting kinds, into the
// state's kept buffer: however long the numbers, handing out the text allocates nothing.
const char* ReturnHere(CAI* ai, const char* tail, char* out, size_t size) {
  const KRVector& p = ai->Position();
  const KRVector& f = ai->Forward();
  // With position (1,2,3), forward (0,0,1) and the Idle tail this gives "GOTO
  // PT=1.000000,2.000000,3.000000 NEXT=(FACEDIR 0.000000,0.000000,1.000000) NEXT=IDLE MOVE=WALK".
  // A finite float prints in at most 47 characters, so with the tails used here the text stays
  // within 333 characters and fits the 512-byte buffer; snprintf would cut anything longer and
  // still terminate it.
  std::snprintf(out, size, "GOTO PT=%f,%f,%f NEXT=(FACEDIR %f,%f,%f) %s", static_cast<double>(p.x),
                static_cast<double>(p.y), static_cast<double>(p.z), static_cast<double>(f.x), static_cast<double>(f.y),
                static_cast<double>(f.z), tail);
  return out;
}

// A resting state's property as two 32-bit integers (not the property's own float ids).
template <class V, class Prop>
void PropFields(V& v, Prop& p) {
  // One walk serves both the writer and the reader, so the order of these two calls is the record
  // layout. Changing it makes earlier saves read back wrongly.
  v.u32(p.groupId);
  v.i32(p.valueId);
}

// Called after the fields have been walked, so the state may already hold values from a short
// record when this returns true. Load must then return false and the state should not be used.
bool Refused(CAIHumanState* state, LevelSaveReader& r) {
  if (!r.PastEnd()) return false;
  drev::compat::GameLog(2, "[server] human AI state '%s': refused restore (record ends early)", state->GetName());
  return true;
}

}  // namespace

// ---- Idle ----

void CAIHumanStateIdle::Construct() {
  CAIHumanState::Construct();
  // Has to come after the base Construct, which fills the whole command mask with 1 and would undo
  // any entry ApplyKind clears.
  ApplyKind(kHumanStateIdle);
}
void CAIHumanStateIdle::Destruct() { CAIHumanState::Destruct(); }

void CAIHumanStateIdle::UpdateAnimation() {
  // Leaves pose_ at standing or sitting, so exactly one of the two tests below passes.
  PoseCheck();
  if (pose_ == kPoseStand) SetProp(kHumanStand);
  if (pose_ == kPoseSit) SetProp(kHumanSit);
  SetProp(kHumanDown);
}

const char* CAIHumanStateIdle::GetReturnCommand() {
  if (!ai_) return nullptr;
  // The text lives in the state's own buffer: the next call overwrites it, and it must not be used
  // after the state is gone.
  return ReturnHere(ai_, "NEXT=IDLE MOVE=WALK", restReturn_, sizeof restReturn_);
}

// ---- Aware ----

void CAIHumanStateAware::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAware);
  static constexpr int kAlerts[3] = {kHumanAlert1, kHumanAlert2, kHumanAlert3};
  // Drawn once per Construct, so the AI keeps the same alert animation for the whole stay in this
  // state. The choice is saved, and a restored AI shows the same one.
  alert_ = HumanAnimProps[kAlerts[GetRandom(0, 2)]];
}
void CAIHumanStateAware::Destruct() { CAIHumanState::Destruct(); }

void CAIHumanStateAware::Update() { FirstSoundRule(CSK_DISTURB); }

// Standing is requested whatever pose_ says, unlike Idle and Drowsy, which keep a seated AI
// seated.
void CAIHumanStateAware::UpdateAnimation() {
  PoseCheck();
  SetProp(kHumanStand);
  SetProp(kHumanUp);
  if (human_) human_->SetAnimPropValue(alert_);
}

const char* CAIHumanStateAware::GetReturnCommand() {
  if (!ai_) return nullptr;
  return ReturnHere(ai_, "NEXT=(AWARE) MOVE=WALK", restReturn_, sizeof restReturn_);
}

template <class V, class Rec>
void CAIHumanStateAware::SaveFields(V& v, Rec& self) {
  PropFields(v, self.alert_);
}

void CAIHumanStateAware::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateAware::Load(IKRMessage* msg) {
  // The base part comes first, in the order Save wrote it; only then does the reader reach this
  // kind's own fields.
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !Refused(this, r);
}

// ---- LookAt ----

void CAIHumanStateLookAt::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateLookAt);
  // The default side, used when no POSITION pair arrives while the AI is bound.
  look_ = HumanAnimProps[kHumanLookLeft];
}
void CAIHumanStateLookAt::Destruct() { CAIHumanState::Destruct(); }

void CAIHumanStateLookAt::HandleNameValuePair(const char* name, const char* value) {
  if (!name || !value) return;
  CAIHumanState::HandleNameValuePair(name, value);
  if (!SameWord(name, "POSITION") || !ai_) return;
  // Missing coordinates read as 0.
  KRVector point;
  std::sscanf(value, "%f,%f,%f", &point.x, &point.y, &point.z);
  // The sign of the dot product with the AI's right vector picks the side. For an AI at the origin
  // with right (1,0,0), "5,0,3" gives 5 and looks right, while "-5,0,3" gives -5 and looks left. A
  // point straight ahead or behind gives 0 and also looks left.
  look_ = HumanAnimProps[VectorDot(point - ai_->Position(), ai_->Right()) > 0 ? kHumanLookRight : kHumanLookLeft];
}

void CAIHumanStateLookAt::UpdateAnimation() {
  PoseCheck();
  SetProp(kHumanStand);
  if (!human_) return;
  human_->SetAnimPropValue(look_);
  // A head turn the animation script does not name cannot play: locking would keep the
  // standing animation locked for good (its selection never changes) and the AI in LookAt.
  if (look_.valueId == 0) return;
  // Update waits for this lock to end, so the head turn decides how long the state lasts.
  if (CAnimationDriver* driver = human_->GetAnimationDriver()) driver->Lock();
}

void CAIHumanStateLookAt::Update() {
  FirstSoundRule(CSK_DISTURB);
  // The first update never leaves the state. From the second on, an unlocked driver ends it:
  // either the turn is over, or nothing was locked because the animation has no value id or there
  // is no driver.
  if (IsFirstUpdate() || !human_) return;
  CAnimationDriver* driver = human_->GetAnimationDriver();
  if (driver && driver->IsLocked()) return;
  // Held in a local so that the sound below does not depend on ai_ still being set once Return has
  // run.
  CAI* ai = ai_;
  Return("IDLE");
  if (!ai->CinematicTrigger()) ai->PlayAISound(CSK_GAVE_UP);
}

template <class V, class Rec>
void CAIHumanStateLookAt::SaveFields(V& v, Rec& self) {
  PropFields(v, self.look_);
}

void CAIHumanStateLookAt::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateLookAt::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !Refused(this, r);
}

// ---- Drowsy ----

void CAIHumanStateDrowsy::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateDrowsy);
  awake_ = 1;
}
void CAIHumanStateDrowsy::Destruct() { CAIHumanState::Destruct(); }

// Asleep, the AI polls just four hearing senses, and does so without the interrupt_ test that
// PollSharedSenses makes. Awake, it polls the full shared list, provided interrupt_ is on.
void CAIHumanStateDrowsy::UpdateSenses() {
  if (!awake_) {
    static constexpr int32_t kAsleep[] = {kSenseHearEnemyWeaponFire, kSenseHearEnemyWeaponImpact, kSenseHearAllyPain,
                                          kSenseHearAllyWeaponFire};
    // The count is written by hand and must match the number of entries in kAsleep.
    PollSenses(kAsleep, 4);
    return;
  }
  PollSharedSenses();
}

void CAIHumanStateDrowsy::Update() {
  // Flips the flag once, on entry: Construct sets it to 1, so a fresh state goes to sleep on its
  // first update. After that only the AWAKE and ASLEEP commands change it.
  if (IsFirstUpdate()) awake_ = awake_ ? 0 : 1;
}

bool CAIHumanStateDrowsy::HandleCommand(const char* const* args, int32_t count) {
  if (!args || count <= 0 || !args[0]) return false;
  if (SameWord(args[0], "AWAKE")) {
    awake_ = 1;
    return true;
  }
  if (SameWord(args[0], "ASLEEP")) {
    awake_ = 0;
    return true;
  }
  return false;
}

void CAIHumanStateDrowsy::HandleDamage(const DamageRecord& damage) {
  // Damage types 0 to 9 make the AI send DESTROY to itself, whatever the amount of damage. Other
  // types have no effect here.
  if (damage.damageType >= 0 && damage.damageType <= 9 && ai_) SendTriggerMsgToObject(ai_, ai_->GetHandle(), "DESTROY");
}

void CAIHumanStateDrowsy::UpdateAnimation() {
  PoseCheck();
  SetProp(kHumanDrowsy);
  if (pose_ == kPoseStand) SetProp(kHumanStand);
  if (pose_ == kPoseSit) SetProp(kHumanSit);
  SetProp(awake_ ? kHumanAwake : kHumanAsleep);
}

template <class V, class Rec>
void CAIHumanStateDrowsy::SaveFields(V& v, Rec& self) {
  v.flag32(self.awake_);
}

void CAIHumanStateDrowsy::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateDrowsy::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !Refused(this, r);
}

// ---- Unconscious ----

void CAIHumanStateUnconscious::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateUnconscious);
  phase_ = 0;
  wakeTime_ = 0;
  aware_ = 1;
  duration_ = 15.0f;
}

void CAIHumanStateUnconscious::Destruct() {
  // Undoes what Init did, and must run before the base Destruct because that clears human_. A
  // state that was never bound has a null human_ and nothing to undo.
  if (human_) {
    if (IKRServer* s = g_pKRServer) {
      const ObjectHandle h = human_->GetHandle();
      s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | kUserFlagConscious);
    }
    human_->EnableBlink(true);
  }
  CAIHumanState::Destruct();
}

bool CAIHumanStateUnconscious::Init(CAI* ai) {
  // Once the base Init succeeds human_ is known to be non-null, which is why it is used below
  // without a test.
  if (!CAIHumanState::Init(ai)) return false;
  // A higher difficulty factor shortens the sleep: the default 15 at factor 1.5 wakes the AI 10
  // after now.
  wakeTime_ = Now() + duration_ / GetDifficultyFactor();
  if (IKRServer* s = g_pKRServer) {
    const ObjectHandle h = human_->GetHandle();
    s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) & ~kUserFlagConscious);
  }
  human_->EnableBlink(false);
  return true;
}

void CAIHumanStateUnconscious::HandleNameValuePair(const char* name, const char* value) {
  if (!name || !value) return;
  CAIHumanState::HandleNameValuePair(name, value);
  if (SameWord(name, "AWARE")) {
    aware_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "TIME")) {
    // A non-number reads as 0: the AI gets up at once.
    duration_ = static_cast<float>(std::atof(value));
    wakeTime_ = Now() + duration_ / GetDifficultyFactor();
  }
}

void CAIHumanStateUnconscious::HandleDamage(const DamageRecord& damage) {
  // Damage type 11 restarts the full sleep, even when the AI is already getting up: phase 0 makes
  // UpdateAnimation lay it down again.
  if (damage.damageType != 11) return;
  phase_ = 0;
  wakeTime_ = Now() + duration_ / GetDifficultyFactor();
}

int32_t CAIHumanStateUnconscious::GetDeathAnimation() {
  IKRServer* s = g_pKRServer;
  if (!s || !human_ || !DriverHas(kHumanUnconscious)) return -1;
  const uint32_t anim = s->GetAnimIndex(human_->GetHandle(), "PrUn");
  // Every failure comes out as -1. The index 0xFFFFFFFF is compared before the cast, so the result
  // does not hang on how that value converts to a signed integer.
  return anim == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(anim);
}

void CAIHumanStateUnconscious::Update() {
  if (!human_) return;
  if (IsFirstUpdate()) human_->KillDlgSnd();
  // Phase 0 lies until wakeTime_ has passed, phase 1 waits for the driver to show Stand, and phase
  // 2 hands over to the next state. Each update advances at most one phase.
  switch (phase_) {
    case 0:
      if (wakeTime_ < Now()) phase_ = 1;
      break;
    case 1:
      // UpdateAnimation asks for Stand as soon as the phase leaves 0; waiting for the driver to
      // show it keeps the next command from starting while the AI is still on the ground.
      if (DriverHas(kHumanStand)) phase_ = 2;
      break;
    case 2:
      // The phase stays at 2, so the command is queued again on each update until another state
      // takes over.
      if (!aware_) {
        human_->QueueCommandText("IDLE");
      } else {
        QueueCommandWithSearchPause("AWARE");
      }
      break;
    default: break;
  }
}

void CAIHumanStateUnconscious::UpdateAnimation() {
  PoseCheck();
  if (phase_ == 0) {
    SetProp(kHumanProne);
    SetProp(kHumanUnconscious);
  } else {
    SetProp(kHumanStand);
    SetProp(kHumanDown);
  }
}

// The phase is checked before it is taken.
template <class V, class Rec>
void CAIHumanStateUnconscious::SaveFields(V& v, Rec& self, int32_t& phase) {
  v.i32(phase);
  // Stored as a point on the server clock, not as time left.
  v.f32(self.wakeTime_);
  v.flag(self.aware_);
  v.f32(self.duration_);
}

void CAIHumanStateUnconscious::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  int32_t phase = phase_;
  SaveFields(w, *this, phase);
}

bool CAIHumanStateUnconscious::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  int32_t phase = 0;
  SaveFields(r, *this, phase);
  if (Refused(this, r)) return false;
  // The bounds match the cases in Update. Any other value would land in its default branch, and
  // the AI would never get up by itself. The other fields have already been overwritten when this
  // refuses.
  if (phase < 0 || phase > 2) {
    drev::compat::GameLog(2, "[server] human AI state '%s': refused restore (phase %d)", GetName(), phase);
    return false;
  }
  phase_ = phase;
  return true;
}

// ---- Stunned ----

void CAIHumanStateStunned::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateStunned);
  stunTimer_ = 0;
}

void CAIHumanStateStunned::Destruct() {
  // Reverses Init's blink change while human_ is still set; the base Destruct clears it.
  if (human_) human_->EnableBlink(true);
  CAIHumanState::Destruct();
}

bool CAIHumanStateStunned::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  human_->EnableBlink(false);
  return true;
}

void CAIHumanStateStunned::Update() {
  if (!human_) return;
  if (IsFirstUpdate()) human_->KillDlgSnd();
  // The stun lasts 15 divided by the difficulty factor, so 7.5 at factor 2. Past that point ATTACK
  // is queued on each update until the state is replaced.
  if (Elapsed() > 15.0f / GetDifficultyFactor()) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  IKRServer* s = g_pKRServer;
  stunTimer_ -= s ? s->GetFrameTime() : 0.0f;
  if (stunTimer_ <= 0) stunTimer_ = GetRandomFloat(2.0f, 4.0f);
}

void CAIHumanStateStunned::UpdateAnimation() {
  PoseCheck();
  SetProp(kHumanStand);
  SetProp(kHumanStunned);
}

template <class V, class Rec>
void CAIHumanStateStunned::SaveFields(V& v, Rec& self) {
  v.f32(self.stunTimer_);
}

void CAIHumanStateStunned::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateStunned::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !Refused(this, r);
}
