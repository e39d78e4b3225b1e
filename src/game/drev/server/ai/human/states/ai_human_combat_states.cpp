// Draw, AttackOnSight and AttackProp.
#include "drev/server/ai/human/states/ai_human_combat_states.h"

#include <cstdio>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/character_sound_sets.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// On the first update: the aggressive combat sound when FIRSTSOUND was given, or by the
// brain's attack-sound chance.
void CombatSoundOnFirstUpdate(CAIHumanState* state, CAIHuman* ai) {
  if (!ai || !state->IsFirstUpdate()) return;
  const AIBrainRecord* brain = StateBrain(ai);
  // With FIRSTSOUND the test stops there and draws no random number. Without it a brain is needed:
  // a chance of 0.25 plays the sound for draws below 0.25, about one time in four.
  if (state->PlaysFirstSound() || (brain && GetRandomFloat(0.0f, 1.0f) < brain->attackSoundChance)) {
    ai->PlayAISound(CSK_COMBAT_AGGRESSIVE);
  }
}

}  // namespace

// ---- Draw and AttackOnSight ----

void CAIHumanStateFlagged::ConstructFlagged(int32_t kind) {
  CAIHumanState::Construct();
  ApplyKind(kind);
  // Set here as well as in the member's initializer, so that every Construct starts from 0
  // whatever an earlier use left behind.
  flag_ = 0;
}

// Writer and reader walk this same list, which keeps their order equal; a field added here is both
// saved and restored.
template <class V, class Rec>
void CAIHumanStateFlagged::SaveFields(V& v, Rec& self) {
  v.flag(self.flag_);
}

void CAIHumanStateFlagged::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateFlagged::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

void CAIHumanStateDraw::Construct() { ConstructFlagged(kHumanStateDraw); }
void CAIHumanStateDraw::Destruct() { CAIHumanState::Destruct(); }

// Hands over only after HandleModelString has set flag_. Losing the target or having no holster
// text ends the state before that.
void CAIHumanStateDraw::Update() {
  if (!human_) return;
  if (!human_->HasTarget()) {
    human_->QueueCommandText("AWARE");
    return;
  }
  const char* holster = human_->HolsterText();
  if (!holster || !holster[0]) {
    human_->QueueCommandText("PANIC");
    return;
  }
  CombatSoundOnFirstUpdate(this, human_);
  human_->FaceTarget();
  CAnimationDriver* driver = human_->GetAnimationDriver();
  // Both conditions count: the weapon is in the hand and the animation lock is gone. Having no
  // driver counts as unlocked.
  if (flag_ && !(driver && driver->IsLocked())) RunNext("ATTACK");
}

void CAIHumanStateDraw::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDraw);
  // Update tests this lock, which holds back the next command while the draw animation plays.
  if (CAnimationDriver* driver = human_->GetAnimationDriver()) driver->Lock();
}

void CAIHumanStateDraw::HandleModelString(const ArgList* args) {
  CAIHumanState::HandleModelString(args);
  if (!human_ || !ModelKeyIs(args, "DRAW")) return;
  const char* holster = human_->HolsterText();
  if (!holster || !holster[0]) return;
  char text[1100];
  // A holster text of "X" gives "ATTACH RightHand (X)". The buffer size limits the text to 1099
  // characters and the terminator.
  std::snprintf(text, sizeof text, "ATTACH RightHand (%s)", holster);
  SendTriggerMsgToObject(human_, human_->GetHandle(), text);
  // Set only after the attach message has been sent, since Update takes it as leave to go on.
  flag_ = 1;
}

void CAIHumanStateAttackOnSight::Construct() { ConstructFlagged(kHumanStateAttackOnSight); }
void CAIHumanStateAttackOnSight::Destruct() { CAIHumanState::Destruct(); }

void CAIHumanStateAttackOnSight::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !SameWord(name, "CHASEDELAY")) return;
  flag_ = StateFlagText(value) ? 1 : 0;
}

// Being hurt ends the wait whether or not a target is seen, and the attack is queued without a
// chase delay even when flag_ is set.
void CAIHumanStateAttackOnSight::HandleDamage(const DamageRecord&) {
  if (human_) human_->QueueCommandText("ATTACK");
}

void CAIHumanStateAttackOnSight::Update() {
  if (!human_) return;
  if (!human_->ListedWeapon(0)) {
    human_->QueueCommandText("PANIC");
    return;
  }
  CombatSoundOnFirstUpdate(this, human_);
  if (!human_->HasTarget()) {
    human_->QueueCommandText("IDLE");
    return;
  }
  const CAITarget* target = human_->GetTarget();
  // One of the three signs is enough; with none of them the state goes on waiting.
  if (target->visible || target->inView || target->shotNear) {
    human_->QueueCommandText(flag_ ? "ATTACK CHASEDELAY=10.0" : "ATTACK");
  }
}

void CAIHumanStateAttackOnSight::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDown);
}

// ---- AttackProp ----

void CAIHumanStateAttackProp::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAttackProp);
  prop_ = 0;
  // Update, UpdateAnimation, Save and Load use Shoot() without a null test, so the slot has to be
  // filled here.
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateAttackProp::DropProp() {
  // The unlink needs the old handle, so it comes before the field is cleared.
  UnlinkFrom(human_, prop_);
  prop_ = 0;
}

void CAIHumanStateAttackProp::Destruct() {
  // Comes before the base Destruct because the unlink needs human_.
  DropProp();
  CAIHumanState::Destruct();
}

void CAIHumanStateAttackProp::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_ || !SameWord(name, "PROP")) return;
  // The former prop is let go before the new name is looked up, so a repeated PROP leaves no link
  // to the old one.
  DropProp();
  prop_ = LinkedByName("ATTACKPROP PROP", value, "Prop", "Prop");
  LinkTo(human_, prop_);
}

void CAIHumanStateAttackProp::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  // The link is already broken, so only the handle is cleared; the next Update then leaves the
  // state.
  if (handle && handle == prop_) prop_ = 0;
}

void CAIHumanStateAttackProp::Update() {
  if (!human_) return;
  if (!prop_) {
    RunNext("IDLE");
    return;
  }
  human_->FaceObject(prop_);
  CAIHumanStrategyShoot* shoot = Shoot();
  // A new reload is asked for only when none is running. A running one goes to UpdateFiring, as a
  // normal shot does.
  if (!shoot->IsReloading() && shoot->needsReload) {
    shoot->Reload(false);
  } else {
    shoot->UpdateFiring(prop_);
  }
}

void CAIHumanStateAttackProp::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanUp);
  Shoot()->UpdateAnimation();
}

template <class V, class Rec>
void CAIHumanStateAttackProp::SaveFields(V& v, Rec& self) {
  v.obj(self.prop_);
}

void CAIHumanStateAttackProp::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  // Load reads in this same order: base record, shooter, then the prop.
  Shoot()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateAttackProp::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!Shoot()->Load(msg)) return RefuseStateRestore(this, "its shooter's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Tested before linking, so a handle from a record that ended early is never linked.
  if (StateRecordEnded(this, r)) return false;
  // Links are not part of a save: the restored state asks for its own again.
  LinkTo(human_, prop_);
  return true;
}

DREV_HUMAN_STATE_KIND(kHumanStateDraw, CAIHumanStateDraw);
DREV_HUMAN_STATE_KIND(kHumanStateAttackOnSight, CAIHumanStateAttackOnSight);
DREV_HUMAN_STATE_KIND(kHumanStateAttackProp, CAIHumanStateAttackProp);
