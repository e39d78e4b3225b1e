// ParaDive, ParaShoot, ParaDie and ParaEscape.
#include "drev/server/ai/human/states/ai_human_para_states.h"

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

constexpr int32_t kCrushDamage = 5;

}  // namespace

void CAIHumanStatePara::ConstructPara(int32_t kind) {
  CAIHumanState::Construct();
  ApplyKind(kind);
}

void CAIHumanStatePara::DestructPara() {
  // A looping scripted animation does not end by itself, so it is stopped here; otherwise it would
  // still be playing when the next state takes over the model.
  if (CAnimationDriver* d = human_ ? human_->GetAnimationDriver() : nullptr) d->StopScriptedAnimation();
  CAIHumanState::Destruct();
}

// Does nothing without an AI or a driver. A looped animation runs until it is replaced or stopped;
// one played once can be waited for with IsScriptedAnimationDone, as the landing states do.
void CAIHumanStatePara::StartScripted(const char* name, bool loop) {
  CAnimationDriver* d = human_ ? human_->GetAnimationDriver() : nullptr;
  if (!d) return;
  d->SetScriptedAnimation(name);
  if (loop) {
    d->LoopScriptedAnimation();
  } else {
    d->PlayScriptedAnimationOnce();
  }
}

// ---- ParaDive ----

void CAIHumanStateParaDive::Construct() { ConstructPara(kHumanStateParaDive); }
void CAIHumanStateParaDive::Destruct() { DestructPara(); }

void CAIHumanStateParaDive::Update() {
  // Started once, on the first Update, because Construct runs before the state has its AI; the
  // loop then carries the whole dive.
  if (IsFirstUpdate()) StartScripted("ParaDive", true);
}

// Characters alone are crushed; other objects are ignored. Each touch reported sends its own
// damage.
void CAIHumanStateParaDive::HandleTouch(ObjectHandle touched) {
  if (!human_ || !touched || !IsCharacter(touched)) return;
  DamageRecord crush;
  crush.direction = human_->Forward();
  crush.damageType = kCrushDamage;
  // The difficulty factor adds to a fixed base: a factor of 0 gives 25, 0.5 gives 37.5 and 1 gives
  // 50.
  crush.amount = 25.0f + 25.0f * GetDifficultyFactor();
  crush.duration = 0;
  crush.damager = human_->GetHandle();
  crush.Send(human_, touched, 0);
}

// ---- ParaShoot ----

void CAIHumanStateParaShoot::Construct() {
  ConstructPara(kHumanStateParaShoot);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateParaShoot::Destruct() { DestructPara(); }

void CAIHumanStateParaShoot::Update() {
  if (!human_ || !human_->HasTarget()) return;
  CAIHumanStrategyShoot* shoot = Shoot();
  // A weapon in need of a reload is seen to before the firing step of the same Update.
  if (shoot->needsReload) shoot->Reload(true);
  shoot->UpdateFiring(0);
  if (IsFirstUpdate()) StartScripted("ParaFire", true);
}

void CAIHumanStateParaShoot::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  // This state has no fields of its own, so the shooter's record directly follows the base part.
  Shoot()->Save(msg);
}

bool CAIHumanStateParaShoot::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!Shoot()->Load(msg)) return RefuseStateRestore(this, "its shooter's record");
  return true;
}

// ---- ParaDie and ParaEscape ----

void CAIHumanStateParaLanding::ConstructLanding(int32_t kind, const char* first, const char* final) {
  ConstructPara(kind);
  phase_ = 0;
  // The pointers are kept, not the text, so callers must pass strings that outlive the state, as
  // the literals below do. They are not saved either: Construct sets them for each kind.
  first_ = first;
  final_ = final;
}

// One phase is handled per Update. The first call starts the opening animation and signals the
// chute; later calls wait for that animation to end and then switch to the final loop.
void CAIHumanStateParaLanding::Update() {
  if (!human_) return;
  if (IsFirstUpdate()) StartScripted(first_, false);
  if (phase_ == 0) {
    // The parachute hangs at the back.
    CAttachments* attachments = human_->Attachments();
    CAttachmentPosition* back = attachments ? attachments->FindPosition("Back") : nullptr;
    // A missing attachment list, position or attachment gives 0, and the signal is skipped.
    const ObjectHandle chute = back && back->attachment ? back->attachment->GetObject() : 0;
    if (chute) SendTriggerMsgToObject(human_, chute, "ANIM OpenChute");
    // The phase moves on with or without a chute, so a trooper lacking one still finishes its
    // landing.
    phase_ = 1;
  } else if (phase_ == 1) {
    CAnimationDriver* d = human_->GetAnimationDriver();
    if (d && d->IsScriptedAnimationDone()) {
      StartScripted(final_, true);
      // Phase 2 has no branch above: the loop plays on until DestructPara stops it.
      phase_ = 2;
    }
  }
}

template <class V, class Rec>
void CAIHumanStateParaLanding::SaveFields(V& v, Rec& self) {
  v.i32(self.phase_);
}

void CAIHumanStateParaLanding::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateParaLanding::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // Update has branches for 0 and 1 and rests in 2; no other value is ever set, so one in a save
  // is refused.
  if (phase_ < 0 || phase_ > 2) return RefuseStateRestore(this, "a phase outside 0..2");
  return true;
}

// The two landing states share all their behaviour and differ in their kind and their two
// animations.
void CAIHumanStateParaDie::Construct() { ConstructLanding(kHumanStateParaDie, "ParaDie", "ParaDied"); }
void CAIHumanStateParaDie::Destruct() { DestructPara(); }
void CAIHumanStateParaEscape::Construct() { ConstructLanding(kHumanStateParaEscape, "ParaEscape", "ParaEscaped"); }
void CAIHumanStateParaEscape::Destruct() { DestructPara(); }

DREV_HUMAN_STATE_KIND(kHumanStateParaDive, CAIHumanStateParaDive);
DREV_HUMAN_STATE_KIND(kHumanStateParaShoot, CAIHumanStateParaShoot);
DREV_HUMAN_STATE_KIND(kHumanStateParaDie, CAIHumanStateParaDie);
DREV_HUMAN_STATE_KIND(kHumanStateParaEscape, CAIHumanStateParaEscape);
