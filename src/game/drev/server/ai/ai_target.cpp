// The AI's target, aim lag, accuracy and the difficulty factor.
#include "drev/server/ai/ai_target.h"

#include <cmath>

#include "drev/server/ai/ai.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

float GetDifficultyFactor() {
  CGameServerShell* shell = GetGameServerShell();
  if (!shell) return 1.0f;
  switch (shell->Difficulty()) {
    case 0: return 0.8f;
    case 1: return 0.9f;
    case 2: return 1.0f;
    case 3: return 1.1f;
    default: return 1.0f;
  }
}

bool ShotPassedNear(const KRVector& a, const KRVector& b, const KRVector& q) {
  const KRVector ab = b - a;
  const float lenSqr = VectorDot(ab, ab);
  KRVector c = b;
  if (lenSqr > 1e-12f) {
    // t is 0 at b and -1 at a. For a = (0,0,0), b = (100,0,0) and q = (50,0,30) it is -0.5, so c
    // is (50,0,0), 30 units from q, which is near.
    const float t = VectorDot(ab, q - b) / lenSqr;
    c = b + ab * t;
  }
  const KRVector cq = c - q;
  return VectorDot(cq, cq) < 10000.0f;
}

void CAITarget::Construct() {
  // The default record assigned next has a null ai, so the owner is carried across the reset.
  CAI* owner = ai;
  *this = CAITarget();
  ai = owner;
}

template <class V, class Rec>
void CAITarget::SaveFields(V& v, Rec& self) {
  v.u8(self.valid);
  v.u8(self.visible);
  v.u8(self.inView);
  v.obj(self.object);
  v.vec(self.lastKnownPosition);
  v.vec(self.aimPosition);
  v.vec(self.aimOffset);
  v.u8(self.shotNear);
  v.u8(self.aimOffsetChosen);
  v.floatCount(self.scanPhase);
  v.floatCount(self.lastVisiblePhase);
}

void CAITarget::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAITarget::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The phases index nothing; any value is brought back into the scan's eight steps.
  scanPhase &= 7;
  lastVisiblePhase &= 7;
  // A target without an object handle cannot be followed, so it counts as none.
  if (valid && !object) valid = 0;
}

void CAI::SetTarget(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  if (!s || !target_) return;
  if (!h) {
    if (target_->valid && target_->object) s->BreakInterObjectLink(GetHandle(), target_->object);
    target_->valid = 0;
    target_->object = 0;
    return;
  }
  // A handle that is not a character leaves the present target as it is.
  if (!IsCharacter(h)) return;
  if (target_->valid && target_->object) s->BreakInterObjectLink(GetHandle(), target_->object);
  s->GetObjectPos(h, &target_->lastKnownPosition);
  target_->valid = 1;
  target_->object = h;
  target_->visible = target_->inView = target_->shotNear = 0;
  UpdateTarget();
  s->CreateInterObjectLink(GetHandle(), h);
}

void CAI::UpdateTarget() {
  IKRServer* s = g_pKRServer;
  if (!s || !target_ || !target_->valid) return;
  CAITarget& t = *target_;
  CCharacter* character = CharacterOfHandle(t.object);
  if (!character || character->Destructible().IsDead()) {
    if (t.object) s->BreakInterObjectLink(GetHandle(), t.object);
    t.valid = 0;
    return;
  }
  const float dt = s->GetFrameTime();
  const float factor = GetDifficultyFactor();
  KRVector p;
  s->GetObjectPos(t.object, &p);
  // The scan has come round to the phase of the last hit. After a hit at phase 3 the probes at 4
  // to 7 and 0 to 2 may all miss before visible drops, so a partly covered target is not lost at
  // the first miss.
  if (t.scanPhase == t.lastVisiblePhase) {
    t.lastKnownPosition = p;
    t.scanPhase = t.lastVisiblePhase = 0;
    t.visible = t.inView = 0;
  }
  // Phase 0 probes 53 units below the object's position, phase 4 at it and phase 7 39.75 above it.
  p.y += static_cast<float>(t.scanPhase) * 13.25f - 53.0f;
  const CAISense* see = senseMgr_ ? senseMgr_->GetSense(kSenseSeeEnemy) : nullptr;
  const float range = see ? see->distanceSqr : 0.0f;
  const bool seen = shootThrough_ ? IsObjectPositionVisibleFromPos(SightFilter, ShootThroughPolyFilter, t.object, p,
                                                                   range, false)
                                  : IsObjectPositionVisibleFromPos(SightFilter, nullptr, t.object, p, range, false);
  if (seen) {
    t.lastVisiblePhase = t.scanPhase;
    t.lastKnownPosition = p;
    t.visible = t.inView = 1;
  }
  t.scanPhase = (t.scanPhase + 1) % 8;

  bool newOffset = false;
  if (!t.visible && !t.inView) {
    // A higher factor makes the lag grow slower and shrink faster. With both rates 1, dt 0.1 and
    // factor 0.8 it grows by 0.125 unseen and shrinks by 0.08 seen.
    const float grown = lag_ + dt * lagIncreaseRate_ / factor;
    lag_ = grown < lagLimit_ ? grown : lagLimit_;
    newOffset = true;
  } else {
    const float shrunk = lag_ - dt * factor * lagDecreaseRate_;
    lag_ = shrunk > 0 ? shrunk : 0;
    lagTimer_ -= dt;
    if (lagTimer_ <= 0) lagTimer_ = lag_;
  }
  // The 0.01 keeps the divisor above zero when lagLimit_ is 0. At lag 2, limit 2 and factor 1 the
  // fraction is about 0.995, an aim error of 99.5 units.
  const float fraction = lag_ / (lagLimit_ / factor + 0.01f);
  // While the target is unseen a new direction is drawn each update. Once it is seen the direction
  // stays and only the error's length changes, so the aim closes in along one line.
  if (newOffset || !t.aimOffsetChosen) {
    KRVector o;
    o.z = GetRandomFloat(-1.0f, 1.0f);
    o.y = GetRandomFloat(-0.5f, 0.5f);
    o.x = GetRandomFloat(-1.0f, 1.0f);
    VectorSetMagnitude(o, 1.0f);
    t.aimOffset = o;
    t.aimOffsetChosen = 1;
  }
  t.aimPosition = t.lastKnownPosition + t.aimOffset * (fraction * 100.0f);

  t.shotNear = 0;
  const WeaponFireRecord& shot = character->GetWeaponFireInfo();
  // A shot counts for half a second after its time and is measured against this AI's own position.
  if (shot.time + 0.5f > s->GetTime() && shot.weaponId != 255) {
    t.shotNear = ShotPassedNear(shot.firePos, shot.impactPos, position_) ? 1 : 0;
  }
}

float CAI::GetAccuracy() const {
  const float factor = GetDifficultyFactor();
  // The penalty fades with the time left: accuracy 0.5, factor 1, modifier 0.4 and half the time
  // left give 0.5 - 0.5 * 0.4 * 0.5 = 0.4.
  const float share = modifierDuration_ > 0 ? modifierTimeLeft_ / modifierDuration_ : 0.0f;
  return accuracy_ * factor - share * accuracyModifier_ * accuracy_;
}

void CAI::SetAccuracyModifier(float amount, float duration) {
  const float factor = GetDifficultyFactor();
  accuracyModifier_ = amount;
  // A higher factor shortens the effect: 2 seconds become 2.5 at factor 0.8.
  modifierDuration_ = modifierTimeLeft_ = duration / factor;
}
