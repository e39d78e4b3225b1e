/*
 * Takes grenades, coins and spears through flight, impact, rest and detonation on top of
 * CProjectile. An impact reaches HandleImpact, which for the bouncing kinds runs Bounce: it
 * reflects and damps the velocity and calls ComeToRest once the grenade is slow on a flat enough
 * surface. A MID_UPDATE message runs UpdateGrenade, which tracks the container and the spin and,
 * for the proximity kind, steps through arming, activation and detonation. Resting grenades share
 * one process-wide list of raw pointers, so resting, loading, detonating and destruction all have
 * to keep it in step. The spear ends on its first impact and may leave an ammunition box or
 * debris.
 */
#include "drev/server/combat/projectile_kinds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drev/server/characters/character.h"
#include "drev/server/combat/combat_support.h"
#include "drev/shared/debris_mgr.h"
#include "drev/server/destructible.h"
#include "engine_services.h"
#include "drev/shared/fx_records.h"
#include "drev/shared/game_random.h"
#include "kr_math.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"

DEFINE_CLASS_NOPROPS(CGrenade, &CProjectile_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CLipstickTimed, &CGrenade_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CLipstickImpact, &CGrenade_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CLipstickProx, &CGrenade_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CCoin, &CGrenade_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CSpear, &CProjectile_ClassRecord, ClassFlagHidden)

using namespace combat;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kSolid = 0x2000, kTouch = 0x10000, kGravity = 0x20000, kNoObjectTest = 0x200000;

IKRServer* S() { return g_pKRServer; }
float Now() { return S() ? S()->GetTime() : 0.0f; }

// Each looked up once per process and registered with its default when missing.
float Var(const char* name, float value) {
  RegisterVar(name, value);
  return ServerVarFloat(name, value);
}

const SurfaceRecord* SurfaceOf(int32_t id) {
  const CSurfaceMgr* m = CSurfaceMgr::Instance();
  return m ? m->GetSurface(id) : nullptr;
}

KRRotation Euler(float pitch, float yaw, float roll) {
  KRRotation r;
  IKRMath math;
  (g_pKRMath ? g_pKRMath : &math)->RotationFromEuler(r, pitch, yaw, roll);
  return r;
}

uintptr_t PlayAt(ObjectHandle object, const char* file, float radius, uint32_t flags, bool liquid) {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!sounds || !file || !file[0]) return 0;
  return sounds->PlaySoundFromPos(ObjectPos(object), file, radius, 1, flags, liquid ? 50 : 100, 1.0f);
}

// The duration of a proximity timer: 0 without the variable, its value when not negative,
// else the class data's.
float ProxDelay(const char* name, float classValue) {
  RegisterVar(name, -1);
  if (!S() || !S()->GetConsoleVar(name)) return 0;
  const float v = ServerVarFloat(name, -1);
  return v >= 0 ? v : classValue;
}

}  // namespace

// ---- The resting-grenade list ----

RestingGrenadeList& RestingGrenadeList::Instance() {
  static RestingGrenadeList list;
  return list;
}

bool RestingGrenadeList::Contains(const CGrenade* g) const {
  for (const CGrenade* i : items_) {
    if (i == g) return true;
  }
  return false;
}

void RestingGrenadeList::Add(CGrenade* g) {
  // A null or a grenade already listed is ignored, so a second Add keeps the first place. The list
  // doesn't own the grenades; the CGrenade destructor takes each one out before its pointer goes
  // stale.
  if (g && !Contains(g)) items_.push_back(g);
}

void RestingGrenadeList::Remove(CGrenade* g) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] != g) continue;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing at or before the cursor shifts the rest down, so the cursor steps back and GetNext
    // skips nobody. With A, B, C and the cursor at 1, removing B leaves 0; GetNext moves to 1 and
    // returns C. Removing the first item while standing on it gives -1, which is why the cursor is
    // signed.
    if (walking_ && static_cast<int64_t>(i) <= cursor_) --cursor_;
    return;
  }
}

void RestingGrenadeList::Clear() {
  items_.clear();
  walking_ = false;
  cursor_ = 0;
}

CGrenade* RestingGrenadeList::GetFirst() {
  // There is one walk for the whole process: calling GetFirst inside another caller's walk
  // restarts that walk too.
  walking_ = true;
  cursor_ = 0;
  if (items_.empty()) walking_ = false;
  return items_.empty() ? nullptr : items_[0];
}

CGrenade* RestingGrenadeList::GetNext() {
  if (!walking_) return nullptr;
  ++cursor_;
  if (cursor_ >= 0 && cursor_ < static_cast<int64_t>(items_.size())) return items_[static_cast<size_t>(cursor_)];
  walking_ = false;
  return nullptr;
}

// ---- Grenade ----

CGrenade::CGrenade() {
  dims_ = KRVector{5, 5, 5};
  pitchRate_ = GetRandomFloat(-kPi, kPi);
  yawRate_ = GetRandomFloat(-2 * kPi, 2 * kPi);
  rollRate_ = GetRandomFloat(-2 * kPi, 2 * kPi);
}

CGrenade::~CGrenade() {
  RestingGrenadeList::Instance().Remove(this);
  StopBounceSound();
}

void CGrenade::StopBounceSound() {
  if (bounceSound_ && S()) S()->KillSound(static_cast<HSOUNDDE>(bounceSound_));
  bounceSound_ = 0;
}

void CGrenade::UpdateGrenade() {
  IKRServer* s = S();
  if (!s) return;
  const KRVector pos = ObjectPos(GetHandle());
  ObjectHandle containers[1] = {};
  // Reset on each update, so a grenade that has left its container no longer counts as in liquid.
  containerCode_ = 0;
  if (s->FindContainersAtPoint(&pos, containers, 1) > 0) {
    uint16_t code = 0;
    static_cast<IKRCSBase*>(s)->GetContainerCode(containers[0], &code);
    containerCode_ = code;
  }
  if (spinEnabled_ && spinning_ && (pitchRate_ != 0 || yawRate_ != 0 || rollRate_ != 0)) {
    const float t = s->GetFrameTime();
    pitch_ += t * pitchRate_;
    yaw_ += t * yawRate_;
    roll_ += t * rollRate_;
    const KRRotation rot = Euler(pitch_, yaw_, roll_);
    s->SetObjectRotation(GetHandle(), &rot);
  }
  if (bounceSound_) {
    uint32_t done = 1;
    if (s->IsSoundDone(static_cast<HSOUNDDE>(bounceSound_), &done) != KR_OK || done) StopBounceSound();
  }
}

void CGrenade::ResetRotationVel() {
  if (!spinEnabled_) return;
  pitchRate_ = GetRandomFloat(-kPi, kPi);
  yawRate_ = GetRandomFloat(-2 * kPi, 2 * kPi);
  rollRate_ = GetRandomFloat(-2 * kPi, 2 * kPi);
}

namespace {

// "[grenade]" lines on standard error with VORLEN_CINE_TRACE: where a grenade comes to rest and
// where it goes off.
void TraceGrenade(const char* what, ObjectHandle grenade, int32_t bounces) {
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (!trace) return;
  const KRVector p = ObjectPos(grenade);
  std::fprintf(stderr, "[grenade] %s at (%.0f,%.0f,%.0f) after %d bounces\n", what, p.x, p.y, p.z, bounces);
}

}  // namespace

void CGrenade::ComeToRest() {
  // The guard lets this run more than once per grenade, which happens when CLipstickProx rests in
  // Bounce and again in its own HandleImpact: one list entry, one trace line.
  if (!atRest_) {
    RestingGrenadeList::Instance().Add(this);
    TraceGrenade("at rest", GetHandle(), bounceCount_);
  }
  atRest_ = 1;
  spinning_ = 0;
  if (spinEnabled_ && S()) {
    const KRRotation rot = Euler(0, yaw_, 0);
    S()->SetObjectRotation(GetHandle(), &rot);
  }
}

bool CGrenade::CanPlayBounceSound(const SurfaceRecord& surface) { return surface.szGrenadeImpactSnd[0] != 0; }

const char* CGrenade::GetBounceSound(const SurfaceRecord& surface) { return surface.szGrenadeImpactSnd; }

void CGrenade::Bounce(ObjectHandle object, CollisionInfo* collision) {
  IKRServer* s = S();
  if (!s) return;
  const ObjectHandle self = GetHandle();
  KRVector v;
  s->GetVelocity(self, &v);
  const uint16_t code = s->GetContainerCode(object);
  const bool liquid = code == 1 || code == 2 || code == 4;
  CollisionInfo c;
  s->GetLastCollision(&c);
  if (collision) *collision = c;
  // Adding the stop velocity twice mirrors the motion at the surface: a fall of -100 with a stop
  // velocity of 100 becomes +100. Liquid skips this, so the grenade isn't thrown back from its
  // surface.
  if (!liquid) v = Add(v, Scale(c.stopVelocity, 2.0f));
  lastSurface_ = GetSurfaceTypeFromCollision(c);
  float damp = Var("GrenadeDampenPercent", 0.35f);
  if (const SurfaceRecord* rec = SurfaceOf(lastSurface_)) {
    if (CanPlayBounceSound(*rec)) {
      StopBounceSound();
      bounceSound_ = PlayAt(self, GetBounceSound(*rec), rec->fGrenadeSndRadius, 0x30, InLiquid());
    }
    // A surface's hardness is the share of speed kept: 0.8 gives a damping of 0.2, and v is scaled
    // by 0.8. Without a record the variable's default of 0.35 leaves 0.65.
    damp = 1.0f - rec->fHardness;
  }
  // The clamp keeps the scale between 0 and 1, so no hardness or variable can speed the grenade up
  // or turn its motion round.
  damp = std::fmin(1.0f, std::fmax(0.0f, damp));
  v = Scale(v, 1.0f - damp);
  if (std::sqrt(v.x * v.x + v.z * v.z) < Var("GrenadeMinVelMag", 10)) {
    CollisionInfo on;
    if (s->GetStandingOn(self, &on) != KR_OK || !on.object) on = c;
    // With a unit normal, 0.75 allows slopes up to about 41 degrees, so a slow touch against a
    // wall doesn't bring the grenade to rest.
    if (on.object && on.planeNormal.y > 0.75f) {
      s->SetObjectFlags(self, s->GetObjectFlags(self) & ~(kSolid | kTouch | kGravity));
      ComeToRest();
    }
  }
  ResetRotationVel();
  // The stop velocity is taken off once because it is treated as still to be added by the engine:
  // the fall above, damped to 65, is set as -35 and ends as 65. CLipstickProx uses the same offset
  // to stand still.
  const KRVector out = Sub(v, c.stopVelocity);
  s->SetVelocity(self, &out);
  // Counted last, since CCoin's CanPlayBounceSound tests for zero bounces and must still see 0 on
  // the first one.
  ++bounceCount_;
}

void CGrenade::HandleImpact(ObjectHandle object) { Bounce(object, nullptr); }

void CGrenade::Detonate(ObjectHandle object) {
  RestingGrenadeList::Instance().Remove(this);
  if (!detonated_) TraceGrenade("detonates", GetHandle(), bounceCount_);
  CProjectile::Detonate(object);
}

uint32_t CGrenade::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  if (messageId == MID_UPDATE) UpdateGrenade();
  return CProjectile::HandleEngineMessage(messageId, data, argument);
}

template <class V, class Rec>
void CGrenade::SaveFields(V& v, Rec& self) {
  // The order here is the save format, walked by writer and reader alike. These four pass through
  // u8 and have to fit in a byte.
  for (auto* b : {&self.spinEnabled_, &self.spinning_, &self.containerCode_, &self.lastSurface_}) v.u8(*b);
  for (auto* f : {&self.pitch_, &self.yaw_, &self.roll_, &self.pitchRate_, &self.yawRate_, &self.rollRate_}) v.f32(*f);
  v.u8(self.atRest_);
  v.floatCount(self.bounceCount_);
}

void CGrenade::Save(IKRMessage* msg) {
  CProjectile::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CGrenade::Load(IKRMessage* msg) {
  CProjectile::Load(msg);
  if (!S() || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The list itself isn't saved; each resting grenade puts itself back as it loads.
  if (atRest_) RestingGrenadeList::Instance().Add(this);
}

// ---- Proximity grenade ----

void CLipstickProx::Setup(CWeapon* weapon, const WeaponFireInfo& info) {
  CProjectile::Setup(weapon, info);
  const ProjectileFXRecord* fx = ammoRecord_ ? ammoRecord_->pProjectileFX : nullptr;
  // Read after the base Setup, which provides ammoRecord_. Class data of another type casts to
  // null, and UpdateGrenade then leaves the grenade unarmed.
  classData_ = fx ? dynamic_cast<const PROXCLASSDATA*>(fx->pClassData) : nullptr;
}

void CLipstickProx::HandleImpact(ObjectHandle object) {
  CollisionInfo c;
  Bounce(object, &c);
  const SurfaceRecord* rec = SurfaceOf(lastSurface_);
  IKRServer* s = S();
  if (!rec || !rec->bMagnetic || !s) return;
  // Replaces the bounce velocity, cancelling the stop velocity so that the grenade stays where it
  // struck, on walls and ceilings too, since no slope is tested here.
  const KRVector still = Scale(c.stopVelocity, -1.0f);
  s->SetVelocity(GetHandle(), &still);
  stickNormal_ = c.planeNormal;
  s->SetObjectFlags(GetHandle(), (s->GetObjectFlags(GetHandle()) & ~(kSolid | kTouch | kGravity)) | kNoObjectTest);
  ComeToRest();
}

void CLipstickProx::ComeToRest() {
  CGrenade::ComeToRest();
  armTimer_.Start(ProxDelay("ProxArmDelay", classData_ ? classData_->fArmDelay : 0));
}

void CLipstickProx::UpdateGrenade() {
  CGrenade::UpdateGrenade();
  IKRServer* s = S();
  // ComeToRest clears spinning_, so it doubles as the sign that the grenade has stopped; nothing
  // below runs in flight.
  if (!s || spinning_ || !classData_) return;
  const KRVector zero;
  s->SetVelocity(GetHandle(), &zero);
  // Tested before activation below, so even a zero delay detonates on the next update at the
  // earliest.
  if (activated_ && detonateTimer_.Stopped(Now())) {
    Detonate(0);  // the grenade's own: it leaves the list of grenades at rest first
    return;
  }
  if (!armed_ && armTimer_.Stopped(Now())) {
    armed_ = 1;
    PlayAt(GetHandle(), classData_->szArmSound, static_cast<float>(classData_->nArmSndRadius), 0, InLiquid());
  }
  if (activated_ || !armed_ || !ammoRecord_) return;
  const KRVector pos = ObjectPos(GetHandle());
  ObjectList* list = s->FindObjectsTouchingSphere(&pos, static_cast<float>(classData_->nActivateRadius));
  if (!list) return;
  bool setOff = false;
  for (ObjectLink* l = list->first; l && !setOff; l = l->next) {
    const ObjectHandle h = l->handle;
    if (!CharacterOfHandle(h)) continue;
    bool friendly = false;
    // A team mate is ignored only in game type 1 with NetFriendlyFire below 1. The thrower is left
    // out of that test, so he can set off his own grenade.
    if (CurrentGameType() == 1 && IsPlayer(h) && IsPlayer(firedFrom_) && h != firedFrom_ &&
        ServerVarFloat("NetFriendlyFire", 0) < 1.0f) {
      IServerPlayer* a = PlayerOfHandle(h);
      IServerPlayer* b = PlayerOfHandle(firedFrom_);
      friendly = a && b && a->teamId == b->teamId;
    }
    setOff = !friendly;
  }
  // The engine's list has to be handed back before any return, so the loop ends through setOff
  // instead of leaving early.
  s->RelinquishList(list);
  if (!setOff) return;
  activated_ = 1;
  detonateTimer_.Start(ProxDelay("ProxDetonateDelay", classData_->fActivateDelay));
  PlayAt(GetHandle(), classData_->szActivateSound, static_cast<float>(classData_->nActivateSndRadius), 0, InLiquid());
}

template <class V, class Rec>
void CLipstickProx::SaveFields(V& v, Rec& self) {
  for (auto* t : {&self.detonateTimer_, &self.armTimer_}) {
    v.f32(t->start);
    v.f32(t->duration);
    v.f32(t->pauseTime);
  }
  v.vec(self.stickNormal_);
  v.u8(self.armed_);
  v.u8(self.activated_);
}

void CLipstickProx::Save(IKRMessage* msg) {
  CGrenade::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CLipstickProx::Load(IKRMessage* msg) {
  CGrenade::Load(msg);
  if (!S() || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  const ProjectileFXRecord* fx = ammoRecord_ ? ammoRecord_->pProjectileFX : nullptr;
  // The class data pointer isn't saved, so it is looked up again once the base Load has run.
  classData_ = fx ? dynamic_cast<const PROXCLASSDATA*>(fx->pClassData) : nullptr;
}

// ---- Coin ----

void CCoin::ComeToRest() {
  IKRServer* s = S();
  // Tested before CGrenade::ComeToRest sets atRest_, so one coin leaves one pickup.
  if (!atRest_ && s) {
    const KRVector at = Add(ObjectPos(GetHandle()), KRVector{0, 2, 0});
    if (BaseClass* pickup = SpawnObject("WeaponItem Gravity 0;AmmoAmount 1;WeaponType Coin;AmmoType Coin", at,
                                        KRRotation{})) {
      const KRVector zero;
      s->SetAcceleration(pickup->GetHandle(), &zero);
      s->SetVelocity(pickup->GetHandle(), &zero);
    }
    s->SetObjectFlags(GetHandle(), s->GetObjectFlags(GetHandle()) & ~0x1u);
  }
  CGrenade::ComeToRest();
  // The noise is filed with the thrower's character, so a coin whose thrower is gone makes none.
  // Without a surface record the volume is 1.
  if (CCharacter* thrower = CharacterOfHandle(firedFrom_)) {
    DisturbanceInfo d;
    d.time = Now();
    const SurfaceRecord* rec = SurfaceOf(lastSurface_);
    d.volume = rec ? rec->fMovementNoiseModifier : 1.0f;
    d.surface = static_cast<uint32_t>(lastSurface_);
    d.position = ObjectPos(GetHandle());
    thrower->SetDisturbanceInfo(d);
  }
}

// ---- Spear ----

void CSpear::HandleImpact(ObjectHandle object) {
  IKRServer* s = S();
  const ProjectileFXRecord* fx = ammoRecord_ ? ammoRecord_->pProjectileFX : nullptr;
  if (!s || !fx) {
    Detonate(object);
    return;
  }
  const KRVector p = ObjectPos(GetHandle());
  KRVector v;
  s->GetVelocity(GetHandle(), &v);
  CollisionInfo c;
  s->GetLastCollision(&c);
  bool stick = GetRandomFloat(0, 1) <= Var("SpearStickPercent", 0.9f);
  KRVector at = p;
  if (stick && IsMainWorld(object)) {
    const float t = s->GetFrameTime();
    // Takes the path from one frame back to one frame ahead and finds where it crosses the surface
    // plane. Distances of 6 and -2 give 6 / 8, three quarters of the way from a to b; with no
    // crossing the far end is used.
    const KRVector a = Sub(p, Scale(v, t)), b = Add(p, Scale(v, t));
    const float d0 = Dot(c.planeNormal, a) - c.planeDist, d1 = Dot(c.planeNormal, b) - c.planeDist;
    at = ((d0 < 0) != (d1 < 0) && d0 != d1) ? Add(a, Scale(Sub(b, a), d0 / (d0 - d1))) : b;
    s->SetObjectPos(GetHandle(), &at);
    const SurfaceRecord* rec = SurfaceOf(GetSurfaceTypeFromCollision(c));
    if (rec && rec->fHardness > 0.5f) stick = false;
  } else {
    stick = false;  // a spear never sticks into an object
  }
  if (stick) {
    const KRVector dir = Unit(v);
    const KRVector scale = fx->vModelScale;
    // Backs off by half of the scale's z along the flight: a z of 4 puts the box 2 units short of
    // the contact point.
    const KRVector point = Sub(at, Scale(dir, scale.z * 0.5f));
    char text[512];
    std::snprintf(text, sizeof text, "AmmoBox AmmoType1 %s;AmmoCount1 1;Filename %s;Skin %s", ammoRecord_->szName,
                  fx->szModel, fx->szSkin);
    KRRotation rot;
    IKRMath math;
    (g_pKRMath ? g_pKRMath : &math)->RotationFromForwardUp(rot, dir, KRVector{0, 1, 0});
    // Created far away and moved last, so the box never sits at the wall with its unscaled size.
    if (BaseClass* box = SpawnObject(text, KRVector{-10000, -10000, -10000}, rot)) {
      s->SetObjectScale(box->GetHandle(), &scale);
      KRVector dims = ObjectDims(box->GetHandle());
      dims = KRVector{dims.x * scale.x, dims.y * scale.y, dims.z * scale.z};
      s->SetObjectDims(box->GetHandle(), &dims);
      s->SetObjectPos(box->GetHandle(), &point);
    }
  } else if (const CDebrisMgr* debris = CDebrisMgr::Instance()) {
    if (const DebrisRecord* rec = debris->GetDebrisByName(ammoRecord_->szName)) {
      const KRVector back = Scale(Unit(v), -1.0f);
      CreateDebrisFX(p, &back, rec->nId);
    }
  }
  Detonate(object);
}
