// The human AI's strategies: the base and its pools, the burst shooters, the grenade
// thrower, the dodger and path following through doors.
#include <cmath>
#include <cstdio>

#include "drev/server/ai/ai_brain.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/objects/door_kinds.h"
#include "drev/server/objects/doors.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

namespace {

float FrameTime() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetFrameTime() : 0.0f;
}

CAnimationDriver* DriverOf(CAIHuman* ai) { return ai ? ai->GetAnimationDriver() : nullptr; }

bool DriverLocked(CAIHuman* ai) {
  CAnimationDriver* d = DriverOf(ai);
  return d && d->IsLocked();
}

void LockDriver(CAIHuman* ai) {
  if (CAnimationDriver* d = DriverOf(ai)) d->Lock();
}

void ClearProps(CAIHuman* ai) {
  if (CAnimationDriver* d = DriverOf(ai)) d->Request().Clear();
}

void PlayDodgeMotif() {
  if (CMusicMgr* music = CMusicMgr::Instance()) music->PlayEventMotif(2);
}

CWeapon* CurrentWeapon(CAIHuman* ai) { return ai ? ai->ListedWeapon(0) : nullptr; }

// Refills the clip and tops the ammunition up so the AI never runs dry.
void TopUp(CWeapon* weapon) {
  if (!weapon) return;
  weapon->ReloadClip(0, -1);
  if (CWeapons* inventory = weapon->GetInventory()) inventory->AddAmmo(weapon->GetAmmoId(), 999999);
}

KRVector Normalised(const KRVector& v) {
  const float m = VectorMagnitude(v);
  return m > 0.00001f ? v * (1.0f / m) : v;
}

Door* DoorOf(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  return s && h ? dynamic_cast<Door*>(s->HandleToObject(h)) : nullptr;
}

// Whether shots pass the door's surface (the top byte of its user flags names it).
bool SurfaceShootThrough(ObjectHandle door) {
  IKRServer* s = g_pKRServer;
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  if (!s || !surfaces) return false;
  const SurfaceRecord* r = surfaces->GetSurface(static_cast<int32_t>(s->GetObjectUserFlags(door) >> 24));
  return r && r->bCanShootThrough != 0;
}

}  // namespace

// ---- Shared helpers ----

bool CAIHumanStrategy::Init(CAIHuman* ai) {
  human_ = ai;
  return ai != nullptr;
}

CAIHumanStrategy* TakeHumanStrategy(int32_t type) {
  switch (type) {
    case kStrategyOneShotAni: return CAIHumanStrategyOneShotAni::Take();
    case kStrategyFollowPath: return CAIHumanStrategyFollowPath::Take();
    case kStrategyDodge: return CAIHumanStrategyDodge::Take();
    case kStrategyCoverDuck: return CAIHumanStrategyCoverDuck::Take();
    case kStrategyCover1WayCorner: return CAIHumanStrategyCover1WayCorner::Take();
    case kStrategyCover2WayCorner: return CAIHumanStrategyCover2WayCorner::Take();
    case kStrategyCoverBlind: return CAIHumanStrategyCoverBlind::Take();
    case kStrategyGrenadeThrow: return CAIHumanStrategyGrenadeThrow::Take();
    case kStrategyShootBurst: return CAIHumanStrategyShootBurst::Take();
    case kStrategyShootBurstBlind: return CAIHumanStrategyShootBurstBlind::Take();
    case kStrategyFlashlight: return CAIHumanStrategyFlashlight::Take();
    default: return nullptr;
  }
}

float HumanAnimationProgress(CAIHuman* ai) {
  IKRServer* s = g_pKRServer;
  ModelManager* mm = s && ai ? s->GetModelManager() : nullptr;
  AnimTracker* tracker = nullptr;
  if (!mm || mm->GetMainTracker(ai->GetHandle(), &tracker) != KR_OK || !tracker) return 0;
  uint32_t time = 0, length = 0;
  if (mm->GetCurAnimTime(tracker, &time) != KR_OK || mm->GetCurAnimLength(tracker, &length) != KR_OK || !length) {
    return 0;
  }
  return static_cast<float>(time) / static_cast<float>(length);
}

int32_t HumanWeaponAniType(CAIHuman* ai) {
  CWeapon* w = CurrentWeapon(ai);
  const WeaponRecord* r = w ? w->GetWeaponRecord() : nullptr;
  return r ? r->nAniType : -1;
}

bool ModelKeyIs(const ArgList* args, const char* key) {
  return args && args->argc > 0 && args->argv && SameWord(args->argv[0], key);
}

// ---- Shooters ----

void CAIHumanStrategyShoot::ConstructShoot() {
  human_ = nullptr;
  phase = kAim;
  firedThisFrame = 0;
  needsReload = 0;
  reserved = 0;
  firstUpdate = 1;
  ignoreFacing = 0;
  burstPause = 0;
  burstShots = 0;
}

void CAIHumanStrategyShootBurst::Construct() { ConstructShoot(); }
void CAIHumanStrategyShootBurst::Destruct() { human_ = nullptr; }
void CAIHumanStrategyShootBurstBlind::Construct() { ConstructShoot(); }
void CAIHumanStrategyShootBurstBlind::Destruct() { human_ = nullptr; }

bool CAIHumanStrategyShoot::Init(CAIHuman* ai) {
  if (!CAIHumanStrategy::Init(ai)) return false;
  CWeapon* w = CurrentWeapon(ai);
  const WeaponRecord* r = w ? w->GetWeaponRecord() : nullptr;
  if (r) {
    burstPause = 0;
    burstShots = GetRandom(r->nAIMinBurstShots, r->nAIMaxBurstShots);
  } else {
    burstPause = kNeverPause;
    burstShots = 0;
  }
  return true;
}

void CAIHumanStrategyShoot::NewBurst() {
  CWeapon* w = CurrentWeapon(human_);
  const WeaponRecord* r = w ? w->GetWeaponRecord() : nullptr;
  if (r) {
    burstPause = GetRandomFloat(r->fAIMinBurstInterval, r->fAIMaxBurstInterval);
    burstShots = GetRandom(r->nAIMinBurstShots, r->nAIMaxBurstShots);
  } else {
    burstPause = kNeverPause;
    burstShots = 0;
  }
}

void CAIHumanStrategyShoot::UpdateFiring(ObjectHandle target) {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  const bool given = target != 0;
  if (!given && human_->HasTarget()) target = human_->GetTarget()->object;
  CWeapon* weapon = CurrentWeapon(human_);
  if (!target || !weapon || !weapon->GetInventory()) return;
  if (phase == kReload) {
    if (!DriverLocked(human_)) phase = kAim;
  } else {
    if (firedThisFrame) {
      KRVector aim;
      if (given) {
        s->GetObjectPos(target, &aim);
      } else {
        KRVector dims;
        s->GetObjectDims(target, &dims);
        aim = human_->GetTarget()->lastKnownPosition + KRVector{0, dims.y * 0.5f, 0};
      }
      FireAt(target, aim, weapon);
    } else {
      UpdateBurst(target);
    }
    if (weapon->GetClip() > 0) {
      needsReload = 0;
    } else {
      CWeapons* inventory = weapon->GetInventory();
      if (inventory->GetAmmoCount(weapon->GetAmmoId()) == 0) inventory->AddAmmo(weapon->GetAmmoId(), 999999);
      needsReload = 1;
    }
  }
  firstUpdate = 0;
}

void CAIHumanStrategyShoot::UpdateBurst(ObjectHandle target) {
  IKRServer* s = g_pKRServer;
  if (burstShots <= 0) {
    NewBurst();
    phase = kAim;
  } else if (burstPause > 0) {
    burstPause -= FrameTime();
    phase = kAim;
  } else if (!ignoreFacing && !IsBlind()) {
    KRVector at;
    if (s) s->GetObjectPos(target, &at);
    KRVector d = at - human_->Position();
    d.y = 0;
    d = Normalised(d);
    phase = VectorDot(d, human_->Forward()) < 0.7f ? kAim : kFire;
  } else {
    phase = kFire;
  }
}

void CAIHumanStrategyShoot::FireAt(ObjectHandle target, const KRVector& point, CWeapon* weapon) {
  if (!human_ || !weapon) return;
  const KRVector muzzle = human_->GetEyePosition();
  KRVector direction = IsBlind() ? human_->Forward() : Normalised(point - muzzle);
  float perturb = (1.0f - human_->GetAccuracy()) * 4.0f / GetDifficultyFactor();
  if (IsBlind()) perturb *= 10.0f;
  WeaponFireInfo info;
  info.firedFrom = human_->GetHandle();
  info.testObject = target;
  info.direction = direction;
  info.firePosition = muzzle;
  info.flashPosition = muzzle;
  info.spreadUp = perturb;
  info.spreadRight = perturb;
  weapon->Fire(info, true);
  if (burstShots > 0) {
    phase = kFire;
  } else {
    NewBurst();
    phase = kAim;
  }
}

void CAIHumanStrategyShoot::HandleFire() {
  --burstShots;
  firedThisFrame = 1;
}

void CAIHumanStrategyShoot::HandleModelString(const ArgList* args) {
  if (ModelKeyIs(args, "FIRE")) HandleFire();
}

void CAIHumanStrategyShoot::Reload(bool instant) {
  CWeapon* weapon = CurrentWeapon(human_);
  if (weapon && weapon->GetInventory()) {
    TopUp(weapon);
    if (!instant) phase = kReload;
  }
  needsReload = 0;
}

void CAIHumanStrategyShoot::UpdateAnimation() {
  if (!human_) return;
  switch (phase) {
    case kAim:
      human_->SetAnimProp(kHumanAim);
      human_->SetAnimProp(kHumanUp);
      phase = kNothing;
      break;
    case kFire:
      human_->SetAnimProp(kHumanFire);
      human_->SetAnimProp(kHumanUp);
      phase = kNothing;
      break;
    case kReload:
      LockDriver(human_);
      human_->SetAnimProp(kHumanReload);
      human_->SetAnimProp(kHumanUp);
      break;
    default: break;
  }
}

// The phase is checked before it is taken.
template <class V, class Rec>
void CAIHumanStrategyShoot::SaveFields(V& v, Rec& self, int32_t& phase) {
  v.i32(phase);
  v.flag(self.firedThisFrame);
  v.flag(self.needsReload);
  v.flag(self.reserved);
  v.flag(self.firstUpdate);
  v.flag(self.ignoreFacing);
  v.f32(self.burstPause);
  v.floatCount(self.burstShots);
}

void CAIHumanStrategyShoot::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  int32_t p = phase;
  SaveFields(w, *this, p);
}

bool CAIHumanStrategyShoot::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  int32_t p = 0;
  SaveFields(r, *this, p);
  if (r.PastEnd() || p < kNothing || p > kReload) return false;
  phase = p;
  return true;
}

// ---- Grenade thrower ----

void CAIHumanStrategyGrenadeThrow::Construct() {
  human_ = nullptr;
  throwState = kIdle;
  flightTime = 0.5f;
}
void CAIHumanStrategyGrenadeThrow::Destruct() { human_ = nullptr; }

KRVector GrenadeLaunchVelocity(const KRVector& muzzle, const KRVector& target, const KRVector& gravity, float t) {
  if (t <= 0) return target - muzzle;
  const KRVector d = target - muzzle - gravity * (t * t * 0.5f);
  return d * (1.0f / t);
}

bool CAIHumanStrategyGrenadeThrow::ShouldThrow() {
  CAIBrain* brain = human_ ? human_->GetBrain() : nullptr;
  return brain && brain->CheckGrenadeThrow() == 0;
}

void CAIHumanStrategyGrenadeThrow::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s || !human_->HasTarget() || throwState == kIdle) return;
  if (throwState == kThrown) {
    if (!DriverLocked(human_)) throwState = kFinished;
  } else if (throwState == kFinished) {
    throwState = kIdle;
  }
  human_->FaceTarget();
  if (throwState != kRelease) return;
  CWeapon* grenade = human_->ListedWeapon(1);
  if (!grenade) {
    // Without a grenade weapon the throw ends, or the attack would do nothing else.
    throwState = kFinished;
    return;
  }
  KRVector target;
  s->GetObjectPos(human_->GetTarget()->object, &target);
  const KRVector muzzle = human_->GetEyePosition();
  KRVector gravity;
  s->GetGlobalForce(&gravity);
  const KRVector v = GrenadeLaunchVelocity(muzzle, target, gravity, flightTime);
  const float speed = VectorMagnitude(v);
  TopUp(grenade);
  WeaponFireInfo info;
  info.firedFrom = human_->GetHandle();
  info.testObject = human_->GetTarget()->object;
  info.direction = Normalised(v);
  info.firePosition = muzzle;
  info.flashPosition = muzzle;
  info.spreadUp = info.spreadRight = 1.0f - human_->GetAccuracy();
  info.velocityOverride = 1;
  info.velocity = speed;
  grenade->Fire(info, true);
  throwState = kThrown;
}

void CAIHumanStrategyGrenadeThrow::UpdateAnimation() {
  if (!human_) return;
  human_->SetAnimProp(kHumanStand);
  human_->SetAnimProp(kHumanThrow);
  LockDriver(human_);
}

void CAIHumanStrategyGrenadeThrow::HandleModelString(const ArgList* args) {
  if (ModelKeyIs(args, "THROW") && throwState == kWindingUp) throwState = kRelease;
}

// The throw's state is checked before it is taken.
template <class V, class Rec>
void CAIHumanStrategyGrenadeThrow::SaveFields(V& v, Rec& self, int32_t& throwState) {
  v.i32(throwState);
  v.f32(self.flightTime);
}

void CAIHumanStrategyGrenadeThrow::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  int32_t st = throwState;
  SaveFields(w, *this, st);
}

bool CAIHumanStrategyGrenadeThrow::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  int32_t st = 0;
  SaveFields(r, *this, st);
  if (r.PastEnd() || st < kIdle || st > kFinished) return false;
  throwState = st;
  return true;
}

// ---- Dodger ----

void CAIHumanStrategyDodge::Construct() {
  human_ = nullptr;
  reserved[0] = reserved[1] = 0;
  coverNode = -1;
  dodging = 0;
  decision = CAIBrain::kNoDodge;
  action = 0;
  side = 0;
  direction = KRVector{1, 0, 0};
  progress = 0;
}
void CAIHumanStrategyDodge::Destruct() { human_ = nullptr; }

void CAIHumanStrategyDodge::Dodge() {
  if (dodging || decision == CAIBrain::kNoDodge) return;
  decision = CAIBrain::kNoDodge;
  progress = 0;
  if (action == CAIBrain::kShuffle || action == CAIBrain::kRoll || action == CAIBrain::kFleeAction ||
      action == CAIBrain::kCover) {
    PlayDodgeMotif();
    dodging = 1;
  }
}

void CAIHumanStrategyDodge::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  CAIBrain* brain = human_->GetBrain();
  if (!dodging) {
    if (!brain) return;
    int32_t node = -1;
    brain->CheckDodge(&decision, &side, &action, &node);
    if (decision == CAIBrain::kDodge) {
      if (action == CAIBrain::kShuffle || action == CAIBrain::kRoll) {
        direction = side ? human_->Right() * -1.0f : human_->Right();
      } else if (action == CAIBrain::kCover) {
        coverNode = node;
      }
    }
    return;
  }
  switch (action) {
    case CAIBrain::kShuffle:
    case CAIBrain::kRoll: {
      if (!DriverLocked(human_)) {
        if (brain) brain->ResetDodgeTimers();
        dodging = 0;
        break;
      }
      const bool roll = action == CAIBrain::kRoll;
      const int prop = roll ? (side ? kHumanRollLeft : kHumanRollRight) : (side ? kHumanShuffleLeft : kHumanShuffleRight);
      if (human_->DriverHasProp(prop)) {
        const float now = HumanAnimationProgress(human_);
        const float d =
            GetDodgeAnimationDistance(HumanWeaponAniType(human_), roll ? 4 : 3, side ? 5 : 6, progress, now);
        human_->SetMovePosition(human_->Position() + direction * d);
        progress = now;
      }
      break;
    }
    case CAIBrain::kFleeAction: {
      CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
      CAIVolume* volume = volumes ? volumes->GetVolume(human_->GetCurrentVolumeIndex()) : nullptr;
      KRVector point;
      if (volume && brain &&
          volumes->FindDodgePosition(volume, human_->Position(), brain->ThreatPosition(), 40000.0f, &point)) {
        const char* danger = brain->ThreatName() ? s->GetStringData(brain->ThreatName()) : "";
        human_->QueueCommand("FLEE DANGER=%s PT=%f,%f,%f MOVE=RUN NEXT=ATTACKONSIGHT", danger ? danger : "",
                             static_cast<double>(point.x), static_cast<double>(point.y), static_cast<double>(point.z));
      } else {
        dodging = 0;
      }
      break;
    }
    case CAIBrain::kCover: {
      CAINodeMgr* nodes = CAINodeMgr::Instance();
      const CAINode* node = nodes ? nodes->GetNode(coverNode) : nullptr;
      if (node) {
        human_->QueueCommand("ATTACKFROMCOVER DEST=%s", node->Name());
      } else {
        dodging = 0;
      }
      break;
    }
    default: dodging = 0; break;
  }
}

void CAIHumanStrategyDodge::UpdateAnimation() {
  if (!human_ || !dodging) return;
  if (action == CAIBrain::kShuffle) {
    human_->SetAnimProp(side ? kHumanShuffleLeft : kHumanShuffleRight);
    LockDriver(human_);
  } else if (action == CAIBrain::kRoll) {
    human_->SetAnimProp(kHumanCrouch);
    human_->SetAnimProp(side ? kHumanRollLeft : kHumanRollRight);
    LockDriver(human_);
  }
}

// The decision and the action are checked before they are taken.
template <class V, class Rec>
void CAIHumanStrategyDodge::SaveFields(V& v, Rec& self, int32_t& decision, int32_t& action) {
  v.i32(self.coverNode);
  v.f32(self.reserved[0]);
  v.f32(self.reserved[1]);
  v.flag32(self.dodging);
  v.i32(decision);
  v.i32(action);
  v.flag32(self.side);
  v.vec(self.direction);
  v.f32(self.progress);
}

void CAIHumanStrategyDodge::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  int32_t d = decision, a = action;
  SaveFields(w, *this, d, a);
}

bool CAIHumanStrategyDodge::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  int32_t d = 0, a = 0;
  SaveFields(r, *this, d, a);
  if (r.PastEnd() || d < 0 || d > 2 || a < 0 || a > 4) return false;
  decision = d;
  action = a;
  return true;
}

// ---- Path following ----

void CAIHumanStrategyFollowPath::Construct() {
  human_ = nullptr;
  state = kNoPath;
  swimming = 0;
  doorShooting = 0;
  doorStep = kDoorNone;
  knockTimer = 0;
  doorShootable = false;
  extraProp = CAnimationProp{};
  extraPropSet = false;
  movement.Init();
  blind_ = CAIHumanStrategyShootBurstBlind::Take();
  path_ = CAIPath::Take();
}

void CAIHumanStrategyFollowPath::Destruct() {
  if (blind_) blind_->Release();
  blind_ = nullptr;
  if (path_) path_->Release();
  path_ = nullptr;
  human_ = nullptr;
}

bool CAIHumanStrategyFollowPath::Init(CAIHuman* ai) {
  if (!CAIHumanStrategy::Init(ai) || !blind_ || !path_) return false;
  if (!blind_->Init(ai)) return false;
  movement.SetOwner(ai);
  path_->Init(ai);
  return true;
}

void CAIHumanStrategyFollowPath::ResetForPath() {
  doorStep = kDoorNone;
  knockTimer = 0;
  doorShootable = false;
  movement.state = kMoverIdle;
}

bool CAIHumanStrategyFollowPath::SetPathToPoint(const KRVector& point) {
  CAIPathMgr* paths = CAIPathMgr::Instance();
  const bool found = human_ && path_ && paths && paths->FindPath(human_, point, path_);
  ResetForPath();
  state = found ? kFollowing : kNoPath;
  return found;
}

bool CAIHumanStrategyFollowPath::SetPathToNode(const CAINode* node) {
  CAIPathMgr* paths = CAIPathMgr::Instance();
  const bool found = human_ && path_ && node && paths && paths->FindPathToNode(human_, node, path_);
  ResetForPath();
  state = found ? kFollowing : kNoPath;
  return found;
}

void CAIHumanStrategyFollowPath::SetMovement(int32_t movementProp) {
  movement.movementProp = movementProp;
  const bool swim = movementProp == kMovementSwim;
  swimming = swim ? 1 : 0;
  movement.vertical = swim;
}

bool CAIHumanStrategyFollowPath::ShootsThroughDoor() const {
  return doorShootable && doorShooting == 1 && CurrentWeapon(human_) && human_->HasTarget();
}

void CAIHumanStrategyFollowPath::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !path_ || !s) return;
  while (path_->current < path_->count) {
    const int32_t before = path_->current;
    const CAIPathWaypoint& wp = path_->waypoints[path_->current];
    switch (wp.instruction) {
      case eInstructionMoveTo:
        if (movement.state == kMoverIdle || movement.state == kMoverArrived) {
          movement.SetDestination(wp.point);
        } else if (movement.Update() && movement.state == kMoverArrived) {
          ++path_->current;
        }
        break;
      case eInstructionRotatingDoor: RotatingDoorStep(wp); break;
      case eInstructionDoor: {
        doorStep = kDoorWait;
        Door* doors[2] = {DoorOf(wp.door1), DoorOf(wp.door2)};
        for (int i = 0; i < 2; ++i) {
          if (doors[i] && doors[i]->State() == Door::kClosed) ActivateObject(human_, doors[i]->GetHandle());
        }
        const bool open1 = !doors[0] || doors[0]->State() == Door::kOpen;
        const bool open2 = !doors[1] || doors[1]->State() == Door::kOpen;
        if (open1 && open2) {
          doorStep = kDoorNone;
          ++path_->current;
        }
        break;
      }
      case eInstructionFaceDoor: {
        bool closedDoor = false;
        for (ObjectHandle h : {wp.door1, wp.door2}) {
          if (Door* d = DoorOf(h); d && d->State() != Door::kOpen) closedDoor = true;
        }
        if (!closedDoor || human_->FaceDirection(wp.point)) ++path_->current;
        break;
      }
      default: s->PrintToConsole("CAIHumanStrategyFollowPath::Update - unrecognized waypoint instruction"); break;
    }
    if (path_->current == before) break;
  }
  if (path_->current >= path_->count) {
    state = kDone;
    doorStep = kDoorNone;
  }
  if (blind_) blind_->EndFrame();
}

void CAIHumanStrategyFollowPath::RotatingDoorStep(const CAIPathWaypoint& wp) {
  bool anyBlocked = false, anyOpening = false, anyLocked = false, allOpen = true;
  for (ObjectHandle h : {wp.door1, wp.door2}) {
    Door* d = DoorOf(h);
    if (!d) continue;
    const int32_t st = d->State();
    if (st == Door::kClosed || st == Door::kClosing) {
      if (doorStep == kDoorWait) {
        doorStep = kDoorNone;
        return;
      }
      if (doorStep == kDoorKeyed || doorStep == 2) {
        ActivateObject(human_, h);
      } else {
        doorStep = kDoorOpen;
      }
    }
    // What the door does now, after an "ACTIVATE" it may just have taken.
    const int32_t after = d->State();
    auto* rotating = dynamic_cast<RotatingDoor*>(d);
    if (rotating && rotating->Held()) anyBlocked = true;
    if (after == Door::kOpening) anyOpening = true;
    if (d->Locked()) anyLocked = true;
    if (after != Door::kOpen) allOpen = false;
    if (anyBlocked || anyLocked) doorShootable = SurfaceShootThrough(h);
  }
  if (anyOpening) doorStep = kDoorWait;
  if (allOpen) {
    doorStep = kDoorNone;
    ++path_->current;
    knockTimer = 0;
    doorShootable = false;
  } else if (anyBlocked) {
    knockTimer = 2.0f;
  } else if (!anyLocked) {
    knockTimer -= FrameTime();
    if (knockTimer < -1.0f) knockTimer = -1.0f;
  }
  if (knockTimer > 0 && ShootsThroughDoor() && blind_) {
    TopUp(CurrentWeapon(human_));
    blind_->needsReload = 0;
    blind_->UpdateFiring(0);
  }
}

void CAIHumanStrategyFollowPath::UpdateAnimation() {
  if (!human_ || !path_ || state != kFollowing || path_->current < 0 || path_->current >= path_->count) return;
  const CAIPathWaypoint& wp = path_->waypoints[path_->current];
  if (wp.instruction == eInstructionMoveTo) {
    movement.ApplyAnimationProp();
    if (extraPropSet) human_->SetAnimPropValue(extraProp);
    return;
  }
  if (wp.instruction != eInstructionRotatingDoor) return;
  switch (doorStep) {
    case kDoorOpen:
      ClearProps(human_);
      human_->SetAnimProp(kHumanStand);
      human_->SetAnimProp(kHumanLower);
      human_->SetAnimProp(kHumanOpenDoor);
      break;
    case 2:
    case kDoorKeyed:
      if (!DriverLocked(human_)) doorStep = kDoorWait;
      break;
    case kDoorWait:
      if (knockTimer <= 0) break;
      if (ShootsThroughDoor() && blind_) {
        blind_->UpdateAnimation();
      } else {
        ClearProps(human_);
        human_->SetAnimProp(kHumanStand);
        human_->SetAnimProp(kHumanLower);
        human_->SetAnimProp(kHumanKnockOnDoor);
      }
      break;
    default: break;
  }
}

void CAIHumanStrategyFollowPath::HandleModelString(const ArgList* args) {
  if (ModelKeyIs(args, "DOOR")) {
    doorStep = kDoorKeyed;
  } else if (ModelKeyIs(args, "FIRE") && blind_) {
    blind_->HandleFire();
  }
}

void CAIHumanStrategyFollowPath::HandleBrokenLink(ObjectHandle handle) {
  if (path_) path_->RemoveObjectReferences(handle);
}

template <class V, class Rec>
void CAIHumanStrategyFollowPath::SaveFields(V& v, Rec& self) {
  v.i32(self.doorStep);
  v.i32(self.state);
  v.flag32(self.swimming);
  v.flag32(self.doorShooting);
  CAnimationProp::SaveFields(v, self.extraProp);
  v.flag(self.extraPropSet);
  v.f32(self.knockTimer);
  v.flag(self.doorShootable);
}

void CAIHumanStrategyFollowPath::Save(IKRMessage* msg) {
  if (blind_) blind_->Save(msg);
  if (path_) path_->Save(msg);
  movement.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStrategyFollowPath::Load(IKRMessage* msg) {
  if (!blind_ || !path_ || !blind_->Load(msg) || !path_->Load(msg)) return false;
  movement.Load(msg);
  const int32_t step = doorStep, st = state;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (r.PastEnd() || doorStep < kDoorNone || doorStep > kDoorWait || state < kNoPath || state > kDone) {
    // A refused record leaves the step and the state as they were.
    doorStep = step;
    state = st;
    return false;
  }
  return true;
}
