// The human AI's per-frame work: re-grounding, the movement step with ground snapping and
// the neighbour push, animation, head tracking and aim, body state, death animation and
// sound, the sleep effect, the lighter gadget and the damage rules.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "drev/server/ai/ai_brain.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/neighbour_grid.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/character_mgr.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "object_boxes.h"
#include "drev/shared/game_random.h"
#include "drev/server/combat/hit_box.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/objects/world_models.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int32_t kDamageBurn = 3;
constexpr int32_t kDamageSleeping = 11;
constexpr int32_t kDamageStun = 12;
constexpr int32_t kDamageMelee = 13;
constexpr int32_t kDamageGadgetLighter = 26;

float FrameTime() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetFrameTime() : 0.0f;
}

const char* NameOf(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  const char* n = s && h ? s->GetObjectName(h) : nullptr;
  return n ? n : "";
}

// The ground probe stops only at the world and at world models.
int GroundFilter(ObjectHandle object, void*) {
  IKRServer* s = g_pKRServer;
  if (!s) return 0;
  return drev::compat::IsWorldObjectHandle(object) || s->GetObjectType(object) == 2 ? 1 : 0;
}

// The alternations the damage rules share across all human AIs.
int g_burnTurn = 0, g_sleepTurn = 0, g_stunTurn = 0;

float Alternate(int& turn, float a0, float a1, float b0, float b1) {
  const bool first = (turn++ & 1) == 0;
  return first ? GetRandomFloat(a0, a1) : GetRandomFloat(b0, b1);
}

HCONSOLEVAR HitDebugVar() { return ServerVarMadeByConsole(g_pKRServer, "HitDebug", "HitDebug 0"); }

// The "from the feet" sight checks look from this far above the bottom of the AI's box.
constexpr float kFeetViewHeight = 2.0f;

KRVector FeetViewPoint(ObjectHandle self, const KRVector& position) {
  KRVector from = position;
  IKRServer* s = g_pKRServer;
  if (s && self) {
    KRVector d;
    s->GetObjectDims(self, &d);
    from.y = from.y - d.y * 0.5f + kFeetViewHeight;
  }
  return from;
}

}  // namespace

void ResetHumanDamageAlternationsForTests() { g_burnTurn = g_sleepTurn = g_stunTurn = 0; }

// ---- Animation helpers ----

void CAIHuman::SetAnimProp(int propId) {
  if (propId >= 0 && propId < kHumanAnimPropCount) SetAnimPropValue(HumanAnimProps[propId]);
}

void CAIHuman::SetAnimPropValue(const CAnimationProp& prop) {
  // A property the script does not name reads as "not set" of the first group: setting it
  // would clear whatever that group holds.
  if (driver_ && prop.valueId != 0) driver_->Request().Set(prop);
}

bool CAIHuman::DriverHasProp(int propId) const {
  // A property the animation script does not name is never current (its value 0 would
  // match every animation that leaves its group unset).
  return driver_ && propId >= 0 && propId < kHumanAnimPropCount && HumanAnimProps[propId].valueId != 0 &&
         driver_->HasCurrentProp(HumanAnimProps[propId]);
}

void CAIHuman::EnsureAnimationDriver() {
  if (driver_) return;
  if (CAnimationMgr* mgr = GetHumanAnimationMgr()) driver_ = mgr->CreateAnimationDriver(GetHandle());
}

// ---- Pre-update ----

void CAIHuman::Reground() {
  IKRServer* s = g_pKRServer;
  KRVector lo, hi;
  if (!s || s->GetWorldBox(&lo, &hi) != KR_OK) return;
  const float half = dims_.y;
  if (position_.y >= lo.y - 2 * half && position_.y <= hi.y + 2 * half) return;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  if (!volumes) return;
  CAIVolume* volume = volumes->GetVolume(GetCurrentVolumeIndex());
  if (!volume) {
    float best = 0;
    for (int32_t i = 0; i < volumes->Count(); ++i) {
      CAIVolume* v = volumes->GetVolume(i);
      if (!v) continue;
      const float cx = (v->MinX() + v->MaxX()) * 0.5f - position_.x;
      const float cz = (v->MinZ() + v->MaxZ()) * 0.5f - position_.z;
      const float d = cx * cx + cz * cz;
      if (!volume || d < best) {
        volume = v;
        best = d;
      }
    }
  }
  if (!volume) return;
  // The mean of the floor's four corners, raised by the half height.
  KRVector to{(volume->MinX() + volume->MaxX()) * 0.5f, volume->MinY() + half, (volume->MinZ() + volume->MaxZ()) * 0.5f};
  const KRVector from = position_;
  s->TeleportObject(GetHandle(), &to);
  drev::compat::MarkObjectTeleported(GetHandle());
  neighbours_.Moved();
  position_ = to;
  movePosition_ = to;
  groundRecheck_ = 1;
  drev::compat::GameLog(1,
                        "[F1247] re-grounded '%s' from (%.0f,%.0f,%.0f) to (%.0f,%.0f,%.0f) via its last volume "
                        "(world y=[%.0f..%.0f])",
                        NameOf(GetHandle()), static_cast<double>(from.x), static_cast<double>(from.y),
                        static_cast<double>(from.z), static_cast<double>(to.x), static_cast<double>(to.y),
                        static_cast<double>(to.z), static_cast<double>(lo.y), static_cast<double>(hi.y));
}

void CAIHuman::PlaceAfterDeath() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  KRVector pos;
  s->GetObjectPos(GetHandle(), &pos);
  pos.x = recordedPosition_.x;
  pos.z = recordedPosition_.z;
  s->TeleportObject(GetHandle(), &pos);
  drev::compat::MarkObjectTeleported(GetHandle());
  neighbours_.Moved();
  groundRecheck_ = 1;
  placeAfterDeath_ = 0;
}

void CAIHuman::PreUpdate() {
  // The animation driver (with the aim trackers the head's transform reads) is used later in
  // this update; asked for now, its lines arrive while the update goes on.
  if (driver_) {
    const char* d = reinterpret_cast<const char*>(driver_);
    for (size_t at = 0; at < sizeof(CAnimationDriver); at += 64) __builtin_prefetch(d + at);
  }
  CAI::PreUpdate();
  Reground();
  if (InFirstUpdate()) {
    if (!MoveToFloor()) groundRecheck_ = 0;
    neighbours_.Moved();
    EnsureAnimationDriver();
    if (!brain_) SetBrain(brainName_.Text());
  }
  if (placeAfterDeath_) PlaceAfterDeath();
}

// ---- Neighbours and the movement step ----

namespace {

// Every character's box, read once a step, the humans' bucketed on the ground plane, so each
// human's neighbour scan reads and tests only the characters near it. Kept from step to step (the
// server steps on one thread); it grows only past the most characters a level has held.
struct StepCharacters {
  struct Listed {
    CAIHuman* human;  // null for the other characters
    int list;
  };
  // How far a human may move between its bucketing and a scan in the same step (moved by
  // something other than itself, whose moves put it in its new cell) and still be found.
  static constexpr float kSlack = 32.0f;

  IKRServer* server = nullptr;
  CCharacterMgr* mgr = nullptr;
  uint64_t listChanges = 0;
  float time = 0;
  uint64_t build = 0;
  std::vector<Listed> listed;
  std::vector<ObjectHandle> handles;
  std::vector<KRVector> places, sizes;
  std::vector<uint8_t> found, bucketed;
  CNeighbourGrid grid;
  // One scan's candidates and their live boxes.
  std::vector<uint32_t> candidates;
  std::vector<ObjectHandle> candidateHandles;
  std::vector<KRVector> candidatePlaces, candidateSizes;
  std::vector<uint8_t> candidateFound;

  bool Current(IKRServer* s, CCharacterMgr* m, uint64_t askedBuild, float radius) const {
    return build != 0 && s == server && m == mgr && CCharacterMgr::ListChanges() == listChanges &&
           s->GetTime() == time && askedBuild != build && !(radius > grid.Reach());
  }

  void Build(IKRServer* s, CCharacterMgr* m, float radius) {
    const float reach = (build != 0 && s == server && m == mgr) ? std::max(grid.Reach(), radius) : radius;
    server = s;
    mgr = m;
    listChanges = CCharacterMgr::ListChanges();
    time = s->GetTime();
    ++build;
    listed.clear();
    handles.clear();
    // The characters lie apart in memory, each read for its handle alone: asked for all at once.
    for (int id = CCharacterMgr::kPlayers; id < CCharacterMgr::kCharacterLists; ++id) {
      for (CCharacter* c : m->List(static_cast<CCharacterMgr::ListId>(id)).Items()) {
        if (c) __builtin_prefetch(static_cast<const BaseClass*>(c));  // its first line holds the handle
      }
    }
    for (int id = CCharacterMgr::kPlayers; id < CCharacterMgr::kCharacterLists; ++id) {
      for (CCharacter* c : m->List(static_cast<CCharacterMgr::ListId>(id)).Items()) {
        if (!c) continue;
        const ObjectHandle h = c->GetHandle();
        if (!h) continue;
        listed.push_back({AsHuman(c), id});
        handles.push_back(h);
      }
    }
    const size_t n = handles.size();
    const float none = std::numeric_limits<float>::quiet_NaN();
    places.assign(n, KRVector{none, none, none});
    sizes.resize(n);
    found.resize(n);
    bucketed.resize(n);
    drev::compat::GetObjectBoxes(s, handles.data(), static_cast<uint32_t>(n), places.data(), sizes.data(), found.data());
    // Only the humans are bucketed (each tells the grid of its own moves); the players and the
    // other AIs move by their own code and are read afresh by every scan.
    for (size_t i = 0; i < n; ++i) bucketed[i] = found[i] && listed[i].human ? 1 : 0;
    grid.Build(places.data(), sizes.data(), bucketed.data(), static_cast<uint32_t>(n), reach, kSlack);
    candidates.reserve(n);
    candidateHandles.reserve(n);
    candidatePlaces.reserve(n);
    candidateSizes.reserve(n);
    candidateFound.reserve(n);
  }

  void Moved(IKRServer* s, CCharacterMgr* m, ObjectHandle h) {
    if (build == 0 || s != server || m != mgr || CCharacterMgr::ListChanges() != listChanges) return;
    for (size_t i = 0; i < handles.size(); ++i) {
      if (handles[i] != h || !bucketed[i]) continue;
      KRVector p{std::numeric_limits<float>::quiet_NaN(), 0, 0}, d;
      uint8_t f = 0;
      drev::compat::GetObjectBoxes(s, &h, 1, &p, &d, &f);
      grid.Move(static_cast<uint32_t>(i), p, f ? d : KRVector{std::numeric_limits<float>::quiet_NaN(), 0, 0});
      return;
    }
  }
};

StepCharacters& TheStepCharacters() {
  static thread_local StepCharacters step;
  return step;
}

}  // namespace

void CAIHumanNeighbours::Moved() {
  IKRServer* s = g_pKRServer;
  CCharacterMgr* characters = CCharacterMgr::Instance();
  if (!s || !characters || !owner_) return;
  TheStepCharacters().Moved(s, characters, owner_->GetHandle());
}

void CAIHumanNeighbours::Update(bool movePositionSet) {
  avoiding = 0;
  if (movePositionSet || wideBerth || !owner_) return;
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = owner_->GetHandle();
  KRVector at = owner_->Position();
  CCharacterMgr* characters = CCharacterMgr::Instance();
  if (!characters) return;
  // The characters whose boxes the sphere of the human's radius touches: the player and the
  // other humans. Only characters can push, so the character lists are asked rather than every
  // object of the level; the step's grid gives the characters that may be near (in list order),
  // and only their boxes are read and tested.
  const float radius = owner_->Radius();
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return;
  StepCharacters& step = TheStepCharacters();
  if (!step.Current(s, characters, gridBuild_, radius)) step.Build(s, characters, radius);
  gridBuild_ = step.build;
  std::vector<uint32_t>& near = step.candidates;
  if (!step.grid.Candidates(at, radius, near)) {
    near.clear();
    for (uint32_t i = 0; i < step.grid.Size(); ++i) near.push_back(i);
  }
  std::vector<ObjectHandle>& handles = step.candidateHandles;
  handles.clear();
  for (uint32_t i : near) handles.push_back(step.handles[i]);
  const size_t n = handles.size();
  const float none = std::numeric_limits<float>::quiet_NaN();
  step.candidatePlaces.assign(n, KRVector{none, none, none});
  step.candidateSizes.resize(n);
  step.candidateFound.resize(n);
  drev::compat::GetObjectBoxes(s, handles.data(), static_cast<uint32_t>(n), step.candidatePlaces.data(),
                               step.candidateSizes.data(), step.candidateFound.data());
  ObjectHandle player = 0;
  CAIHuman* humans[kMaxHumans];
  int count = 0;
  for (size_t i = 0; i < n && count < kMaxHumans; ++i) {
    if (handles[i] == self) continue;
    if (!step.candidateFound[i] || !BoxWithinReach(at, radius, step.candidatePlaces[i], step.candidateSizes[i])) continue;
    const StepCharacters::Listed& listed = step.listed[near[i]];
    if (CAIHuman* other = listed.human) {
      humans[count++] = other;
    } else if (listed.list == CCharacterMgr::kPlayers) {
      player = handles[i];
    }
  }
  if (count == 0) return;
  avoiding = 1;
  push = KRVector{};
  const float dt = FrameTime();
  auto away = [&](const KRVector& other, float rate) {
    KRVector d = at - other;
    d.y = 0;
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    if (len > 0.00001f) d = d * (1.0f / len);
    push = push + d * (rate * dt);
  };
  if (player) {
    KRVector p;
    s->GetObjectPos(player, &p);
    away(p, 64.0f);
  }
  for (int i = 0; i < count; ++i) away(humans[i]->Position(), humans[i]->Neighbours().wideBerth ? 48.0f : 24.0f);
}

void CAIHuman::UpdateMovement() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  neighbours_.Update(movePositionSet_ != 0);
  if (!movePositionSet_ || forceGround_ || groundRecheck_) {
    if (!neighbours_.avoiding && !forceGround_ && !groundRecheck_) {
      movePositionSet_ = 0;
      return;
    }
    if (!movePositionSet_) movePosition_ = position_;
  }
  KRVector push = neighbours_.push;
  if (neighbours_.avoiding) {
    CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
    CAIVolume* volume = volumes ? volumes->GetVolume(GetCurrentVolumeIndex()) : nullptr;
    if (!volume || !volume->ContainsPoint2D(movePosition_ + push, radius_)) push = KRVector{};
  } else {
    push = KRVector{};
  }
  const float half = dims_.y;
  KRVector move = movePosition_;
  if (!SwimsFreely()) {
    IntersectQuery q;
    q.from = KRVector{move.x, move.y + half, move.z};
    q.to = KRVector{move.x, move.y - 3 * half, move.z};
    q.flags = 3;
    q.filter = &GroundFilter;
    IntersectInfo hit;
    if (s->IntersectSegment(&q, &hit)) {
      const float y = hit.point.y + half;
      if (y - position_.y <= half * 0.5f) {
        move.y = y;
      } else {
        drev::compat::GameLog(1, "[F1247] refused ground snap for '%s': y=%.0f -> %.0f (hit %.0f on '%s' type=%d dims.y=%.0f)",
                              NameOf(GetHandle()), static_cast<double>(position_.y), static_cast<double>(y),
                              static_cast<double>(hit.point.y), NameOf(hit.object),
                              hit.object ? static_cast<int>(s->GetObjectType(hit.object)) : 0,
                              static_cast<double>(half));
        move.y = position_.y;
      }
    }
  }
  KRVector target = move + push;
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) {
    if (HasTarget()) {
      target = target + mgr->AvoidCharacters(target, dims_, GetHandle(), movePosition_ - position_, 200.0f * FrameTime());
    }
    mgr->PushOutOfPlayers(target, dims_, GetHandle());
  }
  s->TeleportObject(GetHandle(), &target);
  neighbours_.Moved();
  movePositionSet_ = 0;
  groundRecheck_ = 0;
}

void CAIHuman::Move(const KRVector& point) {
  CAI::Move(point);
  neighbours_.Moved();
  groundRecheck_ = 1;
}

void CAIHuman::Teleport(ObjectHandle point) {
  CAI::Teleport(point);
  neighbours_.Moved();
  IKRServer* s = g_pKRServer;
  if (!s || !point) return;
  if (auto* tp = dynamic_cast<TeleportPoint*>(s->HandleToObject(point))) {
    if (tp->MovesToFloor()) groundRecheck_ = 1;
  }
}

// ---- Animation, head and aim ----

void CAIHuman::UpdateAnimation() {
  CAI::UpdateAnimation();
  if (!driver_) return;
  if (!IsDead()) {
    int prop = kHumanWeapon3;
    if (CWeapon* weapon = ListedWeapon(0)) {
      if (const WeaponRecord* record = weapon->GetWeaponRecord()) {
        const int32_t t = record->nAniType;
        if (t == 0) {
          prop = kHumanWeapon1;
        } else if (t >= 1 && t <= 4) {
          prop = kHumanWeapon2;
        }
      }
    }
    SetAnimProp(prop);
  }
  if (SwimsFreely()) SetAnimProp(kHumanSwim);
  driver_->Update();
  if (CCharacterHitBox* box = HitBoxOfHandle(hitBox_)) {
    box->SetOffset(KRVector{recordedPosition_.x - position_.x, 0, recordedPosition_.z - position_.z});
  }
}

void CAIHuman::UpdateHeadTracking() {
  IKRServer* s = g_pKRServer;
  ModelManager* mm = s ? s->GetModelManager() : nullptr;
  bool tracked = false;
  if (mm) {
    if (!headNodeLooked_) {
      headNodeLooked_ = true;
      uint64_t node = 0;
      headNode_ = mm->FindNode(GetHandle(), "Head_node", &node) == KR_OK ? static_cast<int32_t>(node) : -1;
    }
    KRVector p;
    KRRotation r;
    if (headNode_ >= 0 && mm->GetNodeTransform(GetHandle(), static_cast<uint64_t>(headNode_), &p, &r) == KR_OK) {
      // A character's head bone looks along its up axis (its right axis is the vertical), as
      // the client's head turns assume.
      KRVector right, up, forward;
      s->GetRotationAxes(r, right, up, forward);
      SetHeadTracking(p, up);
      tracked = true;
    }
  }
  // Without the node (or without models at all) the AI sees from its eye height, straight
  // ahead; a head left unset would look nowhere and the field of view would hide everything.
  if (!tracked) SetHeadTracking(KRVector{position_.x, position_.y + dims_.y, position_.z}, forward_);
  recordedPosition_ = position_;
}

KRVector CAIHuman::GetEyePosition() {
  return KRVector{recordedPosition_.x, position_.y + dims_.y, recordedPosition_.z};
}

void CAIHuman::UpdateTarget() {
  CAI::UpdateTarget();
  IKRServer* s = g_pKRServer;
  if (!s || !driver_ || !HasTarget() || !GetTarget()->object) return;
  KRVector p;
  s->GetObjectPos(GetTarget()->object, &p);
  const float dx = p.x - position_.x, dz = p.z - position_.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  const float h = p.y - position_.y;
  driver_->SetAim((std::atan(h / (d + 0.001f)) + kPi * 0.5f) / kPi);
}

bool CAIHuman::IsObjectVisibleFromFeet(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object, float maxDistSqr,
                                       bool fov, AISightResult* out) {
  return IsObjectVisible(of, pf, FeetViewPoint(GetHandle(), position_), object, maxDistSqr, fov, out);
}

bool CAIHuman::IsPositionVisibleFromFeet(AIObjectFilter of, AIPolyFilter pf, const KRVector& point, float maxDistSqr,
                                         bool fov, AISightResult* out) {
  return IsPositionVisible(of, pf, FeetViewPoint(GetHandle(), position_), point, maxDistSqr, fov, out);
}

bool CAIHuman::IsLastHitNodeCritical() {
  if ((state_ && state_->IsAlert()) || lastHitNode_ == 255) return false;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  return models && (models->GetSkeletonNodeFlags(skeletonId_, lastHitNode_) & 1) != 0;
}

// ---- Body state, death animation and sound ----

int32_t CAIHuman::GetBodyState() {
  const int32_t choice = CCharacter::GetBodyState();
  if (DriverHasProp(kHumanUnconscious) || (humanState_ && humanState_->GetType() == kHumanStateUnconscious)) return 0;
  if (DriverHasProp(kHumanSit)) return PickBodyState(choice, 1);
  if (humanState_) return PickBodyState(choice, humanState_->GetBodyState());
  return choice;
}

int32_t CAIHuman::GetDeathAnimation(bool front) {
  if (humanState_) {
    const int32_t a = humanState_->GetDeathAnimation();
    if (a >= 0) return a;
  }
  IKRServer* s = g_pKRServer;
  if (s && driver_) {
    auto anim = [&](const char* name) {
      const uint32_t i = s->GetAnimIndex(GetHandle(), name);
      return i == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(i);
    };
    if (DriverHasProp(kHumanRun)) {
      const int32_t a = anim(GetRandom(0, 1) ? "DRun2" : "DRun");
      if (a >= 0) return a;
    }
    if (DriverHasProp(kHumanCrouch)) {
      const int32_t a = anim(GetRandomCrouchDeathAnimation());
      if (a >= 0) return a;
    }
    if (DriverHasProp(kHumanProne)) {
      const int32_t a = anim("DProne");
      if (a >= 0) return a;
    }
  }
  return CCharacter::GetDeathAnimation(front);
}

void CAIHuman::PlayDeathSound() {
  if (DriverHasProp(kHumanUnconscious) || (humanState_ && humanState_->GetType() == kHumanStateUnconscious)) return;
  const char* sound =
      IsLastHitNodeCritical() || DriverHasProp(kHumanAsleep) ? GetDeathQuietSound() : GetDeathSound();
  if (sound) PlaySound(sound, soundRadius_);
}

void CAIHuman::UpdateFX() {
  const bool asleep = DriverHasProp(kHumanAsleep);
  if ((effectFlags_ & CHARFX_ASLEEP) && !asleep) {
    StopSleepFX();
  } else if (!(effectFlags_ & CHARFX_ASLEEP) && asleep) {
    StartSleepFX();
  }
}

void CAIHuman::PreCreateCharacterFX(CHARCREATESTRUCT& cs) {
  cs.trackerIdCounter = 2;  // character kind: a human AI (the player flag stays 0)
  if (driver_ && DriverHasProp(kHumanAsleep)) {
    cs.effectFlags = static_cast<uint8_t>(cs.effectFlags | CHARFX_ASLEEP);
  } else {
    cs.effectFlags = static_cast<uint8_t>(cs.effectFlags & ~CHARFX_ASLEEP);
  }
}

void CAIHuman::HandleGadget(uint8_t ammoId) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(ammoId) : nullptr;
  if (!ammo || ammo->eInstDamageType != kDamageGadgetLighter || !lighter_.IsSet()) return;
  HSTRING text = lighter_.Release();
  SendTriggerMsgsToObjectFromHString(this, GetHandle(), text);
  if (IKRServer* s = g_pKRServer) s->FreeString(text);
}

// ---- Damage ----

void CAIHuman::HandleDamage(const DamageRecord& damage) {
  IKRServer* s = g_pKRServer;
  const uint32_t mask = Destructible().CantDamageTypes();
  const auto inMask = [&](int32_t type) { return type >= 0 && type < 32 && (mask & (1u << type)) != 0; };
  if (damage.damageType == kDamageMelee && inMask(kDamageMelee)) {
    if (!(state_ && state_->IsAlert()) && damage.amount > 100.0f) {
      painVolume_ = 0.1f;
      Destructible().SetHitPoints(0);
      Destructible().HandleDestruction(damage.damager);
    }
    return;
  }
  if (inMask(damage.damageType) || !CanTakeDamage()) return;
  if (damage.amount > 0 &&
      (DriverHasProp(kHumanUnconscious) || (humanState_ && humanState_->GetType() == kHumanStateUnconscious))) {
    Destructible().SetHitPoints(0);
    Destructible().HandleDestruction(damage.damager);
    return;
  }
  if (damage.damageType == kDamageBurn) {
    const float f = Alternate(g_burnTurn, 1.0f, 1.1f, 1.2f, 1.3f);
    Destructible().SetHitPoints(Destructible().GetHitPoints() / f);
  } else if (damage.damageType == kDamageSleeping || damage.damageType == kDamageStun) {
    const bool sleeping = damage.damageType == kDamageSleeping;
    const float d = sleeping ? Alternate(g_sleepTurn, 0.0f, 0.25f, 0.75f, 1.0f)
                             : Alternate(g_stunTurn, 0.0f, 0.25f, 0.75f, 1.0f);
    const char* self = NameOf(GetHandle());
    const char* damager = damage.damager ? NameOf(damage.damager) : "noone";
    QueueCommand("Delay %f (msg %s (TARGET (%s)));Delay %f (msg %s %s)", static_cast<double>(d), self, damager,
                 static_cast<double>(d), self, sleeping ? "UNCONSCIOUS" : "STUNNED");
    return;
  }
  CAI::HandleDamage(damage);
  if (!IsDead()) {
    if (hitTwitch_) PlayHitTwitch();
    return;
  }
  const bool critical = IsLastHitNodeCritical();
  if (critical) painVolume_ = 0.1f;
  if (s) {
    HCONSOLEVAR var = HitDebugVar();
    if (var && s->GetVarValueFloat(var) == 1.0f) {
      drev::compat::GameLog(0, "Kill: %s silent=%s painVolume=%.1f", NameOf(GetHandle()), critical ? "YES" : "no",
                            static_cast<double>(painVolume_));
    }
  }
  placeAfterDeath_ = 1;
}
