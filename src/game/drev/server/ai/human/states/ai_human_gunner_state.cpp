// HeliAttack, the helicopter gunner.
#include "drev/server/ai/human/states/ai_human_gunner_state.h"

#include <cmath>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

namespace {

// The horizontal part of the vector, of unit length unless it is (nearly) zero.
KRVector Flat(KRVector v) {
  v.y = 0;
  const float len = std::sqrt(v.x * v.x + v.z * v.z);
  // Skips the division when there is hardly any length. The result then stays close to zero, so
  // its product with a heading is about 0 and Update holds fire. Otherwise (3, 5, 4) becomes (0.6,
  // 0, 0.8).
  if (len > 0.00001f) {
    v.x /= len;
    v.z /= len;
  }
  return v;
}

}  // namespace

void CAIHumanStateHeliAttack::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateHeliAttack);
  heli_ = 0;
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateHeliAttack::Destruct() {
  // The link is taken off first, while the base part and its human_ are still set up.
  DropHelicopter();
  CAIHumanState::Destruct();
}

bool CAIHumanStateHeliAttack::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // The door gunner fires without turning its body to the target first.
  Shoot()->ignoreFacing = 1;
  return true;
}

// The interface is looked up from the handle on each call and no pointer is kept, so callers must
// expect null when no helicopter is set.
IAIHelicopter* CAIHumanStateHeliAttack::Helicopter() const { return heli_ ? AIHelicopterOf(heli_) : nullptr; }

void CAIHumanStateHeliAttack::DropHelicopter() {
  UnlinkFrom(human_, heli_);
  heli_ = 0;
}

void CAIHumanStateHeliAttack::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_ || !SameWord(name, "HELI")) return;
  // The old helicopter goes before the new name is looked up. A HELI that fails therefore leaves
  // the gunner with none: it does not fire, and CanTakeDamage returns true.
  DropHelicopter();
  ObjectHandle h = 0;
  if (FindObjectByName(value, &h, false) != 0 || !h) {
    StateConsole("HELIATTACK HELI=%s::%s -- this object does not exist!", value, value);
    return;
  }
  if (!IsKindOf(h, "AI_Helicopter") || !AIHelicopterOf(h)) {
    StateConsole("HELIATTACK HELI=%s -- this object is not an AI_Helicopter!", value);
    return;
  }
  heli_ = h;
  // The link is what brings HandleBrokenLink when the helicopter goes away, so that heli_ does not
  // keep a stale handle.
  LinkTo(human_, heli_);
}

bool CAIHumanStateHeliAttack::HandleCommand(const char* const* args, int32_t count) {
  IAIHelicopter* heli = Helicopter();
  // False tells the caller that the command was not handled here; without a helicopter that goes
  // for OPEN and CLOSE too.
  if (!heli || !args || count <= 0 || !args[0]) return false;
  if (SameWord(args[0], "OPEN")) {
    heli->OpenDoor();
    return true;
  }
  if (SameWord(args[0], "CLOSE")) {
    heli->CloseDoor();
    return true;
  }
  return false;
}

// Without a helicopter the gunner can be hurt like anyone. With one, a closed door shields it, and
// once its hit points are gone further damage is refused.
bool CAIHumanStateHeliAttack::CanTakeDamage() {
  IAIHelicopter* heli = Helicopter();
  if (!heli) return true;
  return heli->IsDoorOpen() && human_ && human_->Destructible().GetHitPoints() > 0;
}

void CAIHumanStateHeliAttack::HandleDamage(const DamageRecord&) {
  // Damage that leaves some hit points needs no reaction here; the rest is the death.
  if (!human_ || human_->Destructible().GetHitPoints() > 0) return;
  if (CAnimationDriver* d = human_->GetAnimationDriver()) {
    d->SetScriptedAnimation(GetRandomCrouchDeathAnimation());
    // The animation is held at its end, so the body stays in the door.
    d->HoldScriptedAnimation();
  }
  human_->Destructible().SetCanDamage(false);
}

void CAIHumanStateHeliAttack::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  // The link is already broken at this point, so the handle is just cleared, without the unlinking
  // that DropHelicopter does.
  if (handle && handle == heli_) heli_ = 0;
}

void CAIHumanStateHeliAttack::Update() {
  if (!human_ || human_->Destructible().GetHitPoints() <= 0 || !human_->HasTarget()) return;
  IAIHelicopter* heli = Helicopter();
  if (!heli || !heli->IsDoorOpen()) return;
  IKRServer* s = g_pKRServer;
  if (!s) return;
  KRVector target;
  const CAITarget* t = human_->GetTarget();
  // Having a target does not guarantee an object behind it, and the position is read from the
  // object.
  if (!t->object) return;
  s->GetObjectPos(t->object, &target);
  // Measured from the gunner's place in the helicopter, not from the human's own position.
  const KRVector toTarget = Flat(target - heli->GetGunnerPosition());
  KRVector right, up, forward;
  s->GetRotationAxes(heli->GetGunnerRotation(), right, up, forward);
  // Flattened like toTarget, so the product below is the cosine of the horizontal angle alone: 45
  // degrees off gives about 0.71 and fires, 90 degrees gives 0 and does not.
  forward = Flat(forward);
  // 60 degrees or more off the helicopter's heading: the door frame is in the way.
  if (VectorDot(toTarget, forward) <= 0.5f) return;
  CAIHumanStrategyShoot* shoot = Shoot();
  if (shoot->needsReload) shoot->Reload(true);
  shoot->UpdateFiring(0);
}

void CAIHumanStateHeliAttack::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanCrouch);
  SetProp(kHumanUp);
  Shoot()->UpdateAnimation();
}

template <class V, class Rec>
void CAIHumanStateHeliAttack::SaveFields(V& v, Rec& self) {
  v.obj(self.heli_);
}

void CAIHumanStateHeliAttack::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  // The shooter's record comes before the helicopter handle, and Load reads them in that order.
  Shoot()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateHeliAttack::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!Shoot()->Load(msg)) return RefuseStateRestore(this, "its shooter's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // Links are not part of a save: the restored state asks for its own again.
  LinkTo(human_, heli_);
  return true;
}

DREV_HUMAN_STATE_KIND(kHumanStateHeliAttack, CAIHumanStateHeliAttack);
