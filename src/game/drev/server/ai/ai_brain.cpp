/*
 * Decides for one AI, at timed intervals, whether to dodge, throw a grenade or change its distance
 * to the target. Init binds the attribute record and sets the first due times as absolute server
 * times. Each later check compares the clock, sets its next due time and only then rolls the dice,
 * so a failed roll still costs a whole interval. A null record_ marks an unbound brain, and the
 * queries then give their neutral answers. Save and Load carry the timers and the last threat, but
 * not the binding.
 */
#include "drev/server/ai/ai_brain.h"

#include <cmath>
#include <cstdio>

#include "drev/server/ai/ai.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/shared/game_random.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"

namespace {

float Now() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetTime() : 0.0f;
}

float Draw() { return GetRandomFloat(0.0f, 1.0f); }

}  // namespace

// Nulls threatName_ without freeing it, so a reused brain must have gone through Destruct first or
// the string would leak.
void CAIBrain::Construct() {
  name_[0] = 0;
  record_ = nullptr;
  owner_ = nullptr;
  threatName_ = nullptr;
  reserved_ = 0;
  dodgeStatus_ = kNoDodge;
}

void CAIBrain::Destruct() {
  if (threatName_ && g_pKRServer) g_pKRServer->FreeString(threatName_);
  threatName_ = nullptr;
}

// The stored name is cut to 127 characters, while the lookup uses the name as passed. An unknown
// name falls back to record 0. If that is missing too, the timers are not started and record_
// stays null, which the other methods test.
void CAIBrain::Init(CAI* owner, const char* name) {
  IKRServer* s = g_pKRServer;
  owner_ = owner;
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
  const CAIButeMgr* butes = CAIButeMgr::Instance();
  const int32_t index = butes ? butes->GetBrainIndex(name) : -1;
  if (index < 0) {
    if (s) s->PrintToConsole("DANGER!!!! AI had no brain, but settled for default!!!!");
    record_ = butes ? butes->GetBrain(0) : nullptr;
  } else {
    record_ = butes->GetBrain(index);
  }
  if (!record_) {
    if (s) s->PrintToConsole("DANGER!!!! AI has no brain!!!!");
    return;
  }
  const float f = GetDifficultyFactor();
  const float now = Now();
  dodgeStatus_ = kNoDodge;
  // The first check waits a full interval: a check time of 2 with factor 2 comes due 1 second from
  // now.
  nextVectorCheck_ = now + record_->dodgeVectorCheckTime / f;
  nextProjectileCheck_ = now + record_->dodgeProjectileCheckTime / f;
  nextGrenadeCheck_ = now + record_->attackGrenadeThrowTime / f;
}

// Uses the delay times, not the check times that CheckDodge rearms with, and leaves the grenade
// timer alone.
void CAIBrain::ResetDodgeTimers() {
  if (!record_) return;
  const float f = GetDifficultyFactor();
  nextVectorCheck_ = Now() + record_->dodgeVectorDelayTime / f;
  nextProjectileCheck_ = Now() + record_->dodgeProjectileDelayTime / f;
}

// The aim test comes first, and once it reaches a verdict the grenade test is skipped with its
// timer untouched, so it stays due for the next call. The direction, action and node outputs are
// written only on the paths that need them; read status first.
void CAIBrain::CheckDodge(int32_t* status, int32_t* direction, int32_t* action, int32_t* node) {
  auto answer = [&](int32_t s) {
    dodgeStatus_ = s;
    if (status) *status = s;
  };
  IKRServer* s = g_pKRServer;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* volume = volumes && owner_ ? volumes->GetVolume(owner_->GetCurrentVolumeIndex()) : nullptr;
  // An unbound brain answers no dodge.
  if (!s || !record_ || !owner_ || !owner_->HasTarget() || !volume) {
    if (status) *status = kNoDodge;
    return;
  }
  const float f = GetDifficultyFactor();
  const float now = Now();
  const CAITarget& target = *owner_->GetTarget();
  if (now >= nextVectorCheck_) {
    nextVectorCheck_ = now + record_->dodgeVectorCheckTime / f;
    CCharacter* enemy = CharacterOfHandle(target.object);
    // The factor scales the chance: 0.4 at factor 1.5 passes draws up to 0.6.
    if (Draw() <= f * record_->dodgeVectorCheckChance && (target.visible || target.inView) && enemy &&
        enemy->GetWeaponKind() != 0) {
      KRRotation rot;
      KRVector r, u, fwd, tp;
      s->GetObjectRotation(target.object, &rot);
      s->GetRotationAxes(rot, r, u, fwd);
      s->GetObjectPos(target.object, &tp);
      KRVector d = owner_->Position() - tp;
      d.y = 0;
      // Unit length makes the dot products below cosines. The guard avoids scaling a zero vector
      // when both stand on the same spot; the 0.95 test then fails.
      if (VectorMagnitude(d) > 0.00001f) VectorSetMagnitude(d, 1.0f);
      // A cosine of 0.95 is about 18 degrees: the enemy must face this AI that closely, and the AI
      // must look back almost exactly the opposite way.
      if (VectorDot(fwd, d) > 0.95f && VectorDot(fwd, owner_->Forward()) < -0.95f) {
        // One draw picks among three moves. With cover 0.3 and roll 0.5, a draw of 0.2 takes
        // cover, 0.6 rolls and 0.9 shuffles.
        const float roll = Draw();
        if (roll <= record_->dodgeVectorCoverChance) {
          CAINodeMgr* nodes = CAINodeMgr::Instance();
          CAINode* cover = nodes ? nodes->FindNearestCoverNode(owner_->Position(), target.object) : nullptr;
          if (cover) {
            if (action) *action = kCover;
            if (node) *node = cover->index;
            answer(kDodge);
          } else {
            answer(kNoDodge);
          }
          return;
        }
        const bool rolls = roll <= record_->dodgeVectorCoverChance + record_->dodgeVectorRollChance;
        const float distance = rolls ? 140.0f : 109.0f;
        if (action) *action = rolls ? kRoll : kShuffle;
        const KRVector right = owner_->Right();
        // Right (0) is tried before left (1). Only the end point is tested against the volume, not
        // the path to it.
        for (int side = 0; side < 2; ++side) {
          const KRVector end = owner_->Position() + right * (side == 0 ? distance : -distance);
          if (volume->ContainsPointInset(end, owner_->Radius())) {
            if (direction) *direction = side;
            answer(kDodge);
            return;
          }
        }
        answer(kNoDodge);
        return;
      }
    }
  }
  if (now >= nextProjectileCheck_) {
    // This one interval grows with the difficulty factor.
    nextProjectileCheck_ = now + f * record_->dodgeProjectileCheckTime;
    ObjectHandle grenade = 0;
    KRVector at;
    if (Draw() <= f * record_->dodgeProjectileCheckChance &&
        FindNearbyGrenade(owner_->Position(), 40000.0f, &grenade, &at)) {
      // The old name is freed before it is replaced. The threat is kept as a name and a position,
      // not as a handle.
      if (threatName_) s->FreeString(threatName_);
      threatName_ = s->CreateString(s->GetObjectName(grenade));
      threatPosition_ = at;
      if (action) *action = kFleeAction;
      answer(kFlee);
      return;
    }
  }
  answer(kNoDodge);
}

int32_t CAIBrain::CheckGrenadeThrow() {
  const float now = Now();
  if (!record_ || !owner_ || now < nextGrenadeCheck_) return 1;
  const float f = GetDifficultyFactor();
  // Rearmed before the roll and the target test, so having no target also uses up the interval.
  nextGrenadeCheck_ = now + record_->attackGrenadeThrowTime / f;
  if (Draw() > f * record_->attackGrenadeThrowChance) return 1;
  if (!owner_->HasTarget()) return 1;
  IKRServer* s = g_pKRServer;
  KRVector p;
  s->GetObjectPos(owner_->GetTarget()->object, &p);
  const float d = VectorMagnitude(p - owner_->Position());
  return record_->attackProjectileRangeMin < d && d < record_->attackProjectileRangeMax ? 0 : 1;
}

int32_t CAIBrain::GetAttackRangeStatus() {
  if (!record_ || !owner_ || !owner_->HasTarget()) return 0;
  CWeapon* weapon = owner_->ListedWeapon(0);
  const AmmoRecord* ammo = weapon ? weapon->GetAmmoRecord() : nullptr;
  if (!ammo || ammo->eType != 0) return 0;
  IKRServer* s = g_pKRServer;
  KRVector p;
  s->GetObjectPos(owner_->GetTarget()->object, &p);
  const KRVector d = p - owner_->Position();
  const float d2 = VectorDot(d, d);
  const float lo = record_->attackVectorRangeMin, hi = record_->attackVectorRangeMax;
  // Squares are compared to spare a square root. With limits 100 and 1000, distance 50 gives 2500
  // < 10000 and returns 1; exactly 100 is in range.
  if (d2 < lo * lo) return 1;
  if (d2 > hi * hi) return 2;
  return 0;
}

// One walk serves both directions, so the order of these lines is the save format. Init also
// restarts the timers, so it has to run before Load for the saved times to stand.
template <class V, class Rec>
void CAIBrain::SaveFields(V& v, Rec& self) {
  v.u32(self.reserved_);
  v.f32(self.reservedFloat_);
  v.u32(self.dodgeStatus_);
  v.f32(self.nextVectorCheck_);
  v.f32(self.nextProjectileCheck_);
  v.handle(self.threatName_);
  v.vec(self.threatPosition_);
  v.f32(self.nextGrenadeCheck_);
}

void CAIBrain::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIBrain::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The unsigned compare also catches negatives: -1 becomes the largest value and is reset to
  // kNoDodge.
  if (static_cast<uint32_t>(dodgeStatus_) > static_cast<uint32_t>(kNoDodge)) dodgeStatus_ = kNoDodge;
}
