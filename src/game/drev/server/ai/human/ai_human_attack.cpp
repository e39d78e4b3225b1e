// The Attack state: the plain fire fight.
#include <cstdlib>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/characters/character_sound_sets.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// A valueId of -1 on either side matches every value of the same group: group 2 value -1 equals
// group 2 value 5, while group 2 and group 3 differ whatever their values.
bool SameAnimProp(const CAnimationProp& a, const CAnimationProp& b) {
  return a.groupId == b.groupId && (a.valueId == b.valueId || a.valueId == -1 || b.valueId == -1);
}

// Sets the state's own fields afresh, since a pooled object can be used again. Shooting and
// dodging are taken for every attack; the grenade strategy waits for Init, where the human and its
// weapons are known.
void CAIHumanStateAttack::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAttack);
  chaseTimer_ = 0;
  chase_ = 1;
  chaseNotBefore_ = 0;
  posture_ = HumanAnimProps[kHumanStand];
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
  TakeStrategy<CAIHumanStrategyDodge>(kSlotDodge);
}

void CAIHumanStateAttack::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateAttack::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // Only a human with exactly two weapons gets the grenade strategy. constructFailed_ lets
  // SetState log a strategy that could not be taken; a grenade Init that fails returns false
  // without it.
  if (human_->WeaponCount() == 2) {
    CAIHumanStrategy* grenade = TakeStrategyOfType(kSlotGrenade, kStrategyGrenadeThrow);
    if (!grenade) {
      constructFailed_ = true;
      return false;
    }
    return grenade->Init(human_);
  }
  return true;
}

bool CAIHumanStateAttack::WantsWideBerth() {
  CAIHumanStrategyDodge* dodge = Dodge();
  return dodge && dodge->dodging != 0;
}

void CAIHumanStateAttack::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value) return;
  if (SameWord(name, "CHASE")) {
    chase_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "CHASEDELAY")) {
    IKRServer* s = g_pKRServer;
    // Kept as a point in time, not a length: "5" read at time 100 holds the chase back until 105.
    chaseNotBefore_ = (s ? s->GetTime() : 0.0f) + static_cast<float>(std::atof(value));
  } else if (SameWord(name, "POSTURE")) {
    if (SameWord(value, "CROUCH")) {
      posture_ = HumanAnimProps[kHumanCrouch];
    } else if (SameWord(value, "STAND")) {
      posture_ = HumanAnimProps[kHumanStand];
    }
  }
}

// The cases stand in order of priority and the first that applies ends the step: no weapon, no
// target, a throw, dodge or reload under way, a chase, a new dodge, a due reload, and last the
// shot. Moving a case changes what can interrupt what.
void CAIHumanStateAttack::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  CAIHumanStrategyShoot* shoot = Shoot();
  CAIHumanStrategyDodge* dodge = Dodge();
  CAIHumanStrategyGrenadeThrow* grenade = Grenade();
  CAIBrain* brain = human_->GetBrain();
  const AIBrainRecord* record = brain ? brain->Record() : nullptr;
  if (!human_->ListedWeapon(0)) {
    human_->QueueCommandText("PANIC");
    return;
  }
  if (IsFirstUpdate()) {
    if (PlaysFirstSound() || (record && GetRandomFloat(0.0f, 1.0f) < record->attackSoundChance)) {
      human_->PlayAISound(CSK_COMBAT_AGGRESSIVE);
    }
  }
  // Takes the posture back from what the driver holds, with standing tested first; when it holds
  // neither, posture_ stays.
  if (human_->DriverHasProp(kHumanStand)) {
    posture_ = HumanAnimProps[kHumanStand];
  } else if (human_->DriverHasProp(kHumanCrouch)) {
    posture_ = HumanAnimProps[kHumanCrouch];
  }
  // Everything below faces or reads the target, so this test has to come first.
  if (!human_->HasTarget()) {
    human_->QueueCommandText("AWARE");
    return;
  }
  if (grenade && grenade->IsThrowing()) {
    human_->FaceTarget();
    grenade->Update();
    return;
  }
  if (dodge && dodge->dodging) {
    human_->FaceTarget();
    dodge->Update();
    return;
  }
  if (shoot && shoot->IsReloading()) {
    human_->FaceTarget();
    shoot->UpdateFiring(0);
    return;
  }
  // Rolled after the driver's posture was read above, which would otherwise overwrite the crouch.
  // A first update that returned earlier gets no second roll.
  if (IsFirstUpdate() && record && record->attackPoseCrouchChance >= GetRandomFloat(0.0f, 1.0f)) {
    posture_ = HumanAnimProps[kHumanCrouch];
  }
  const float now = s->GetTime();
  if (chase_ && now >= chaseNotBefore_ && brain && brain->GetAttackRangeStatus() == 2) {
    CDestructible& d = human_->Destructible();
    // The charge sound needs a one in four draw and less than a quarter of full health: below 25
    // points out of 100. The chase is queued either way.
    if (GetRandomFloat(0.0f, 1.0f) < 0.25f && d.GetHitPoints() < d.GetMaxHitPoints() * 0.25f) {
      human_->PlayAISound(CSK_CHARGE);
    }
    human_->QueueCommandText("CHASE");
    return;
  }
  // New dodges and grenade throws are considered only while standing; a crouching human goes on to
  // reload or fire.
  const bool standing = SameAnimProp(posture_, HumanAnimProps[kHumanStand]);
  if (standing && dodge) {
    dodge->Update();
    if (dodge->decision == CAIBrain::kDodge || dodge->decision == CAIBrain::kFlee) {
      dodge->Dodge();
      return;
    }
  }
  human_->FaceTarget();
  if (shoot && shoot->needsReload) {
    shoot->Reload(false);
    return;
  }
  const CAITarget* target = human_->GetTarget();
  if (target->visible && target->inView) {
    CCharacter* c = CharacterOfHandle(target->object);
    // A dead character is not fired at, while a target object that is not a character still is.
    if (target->object && !(c && c->Destructible().IsDead())) {
      if (grenade && standing && grenade->ShouldThrow()) {
        grenade->Throw(0.5f);
      } else if (shoot) {
        shoot->UpdateFiring(0);
      }
    }
    // Set again in each step that reaches here with the target in view. A chase time of 3 with a
    // random part of 0 to 2 allows 3 to 5 seconds out of sight before the chase; without a brain
    // record it is 0.
    chaseTimer_ = (record ? record->attackChaseTime : 0.0f) +
                  (record ? GetRandomFloat(record->attackChaseTimeRandomMin, record->attackChaseTimeRandomMax) : 0.0f);
    return;
  }
  chaseTimer_ -= s->GetFrameTime();
  if (chase_ && chaseTimer_ <= 0 && now >= chaseNotBefore_) human_->QueueCommandText("CHASE");
}

void CAIHumanStateAttack::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  CAIHumanStrategyGrenadeThrow* grenade = Grenade();
  if (grenade && grenade->IsThrowing()) {
    grenade->UpdateAnimation();
    return;
  }
  // Posture and "up" are set first, then the dodge or the shooting adds its own properties; a
  // throw in progress returned above and sets its animation alone.
  human_->SetAnimPropValue(posture_);
  human_->SetAnimProp(kHumanUp);
  CAIHumanStrategyDodge* dodge = Dodge();
  if (dodge && dodge->dodging) {
    dodge->UpdateAnimation();
  } else if (CAIHumanStrategyShoot* shoot = Shoot()) {
    shoot->UpdateAnimation();
  }
}

template <class V, class Rec>
void CAIHumanStateAttack::SaveFields(V& v, Rec& self) {
  CAnimationProp::SaveFields(v, self.posture_);
  v.f32(self.chaseTimer_);
  v.flag(self.chase_);
  v.f32(self.chaseNotBefore_);
}

void CAIHumanStateAttack::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  if (CAIHumanStrategy* shoot = Strategy(kSlotShoot)) shoot->Save(msg);
  if (CAIHumanStrategy* dodge = Strategy(kSlotDodge)) dodge->Save(msg);
  LevelSaveWriter w(msg);
  CAIHumanStrategy* grenade = Strategy(kSlotGrenade);
  // Shooting and dodging need no type in the record, as Construct takes both. The grenade strategy
  // is optional, so its type goes first, with 0 for none.
  w.I32(grenade ? grenade->GetType() : 0);
  if (grenade) grenade->Save(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateAttack::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  CAIHumanStrategy* shoot = Strategy(kSlotShoot);
  CAIHumanStrategy* dodge = Strategy(kSlotDodge);
  if (!shoot || !dodge || !shoot->Load(msg) || !dodge->Load(msg)) return false;
  LevelSaveReader r(msg);
  const int32_t grenadeType = r.I32();
  if (r.PastEnd()) return false;
  // Init may have taken a grenade strategy from the weapon count; it is dropped so that the record
  // alone decides.
  DropStrategy(kSlotGrenade);
  if (grenadeType == kStrategyGrenadeThrow) {
    CAIHumanStrategy* grenade = TakeStrategyOfType(kSlotGrenade, grenadeType);
    if (!grenade || !grenade->Init(human_) || !grenade->Load(msg)) return false;
  } else if (grenadeType != 0) {
    // An unknown type has fields of unknown length, so the rest could not be read in place.
    return false;
  }
  SaveFields(r, *this);
  return !r.PastEnd();
}
