/*
 * Carries a weapon's shot from firing to impact, either as an engine object that flies until it
 * detonates or as an instant line scan that may go on through several surfaces. Setup copies the
 * weapon's figures into the projectile and starts one of the two paths. Both report through
 * AddImpact, which sends the effect and may create an explosion, and deal direct damage through
 * ImpactDamageObject. A scan alters direction_, instDamage_ and impactCount_ as it goes, so a
 * reused projectile needs Setup again before its next shot. Weapons reach all this through the
 * service object installed at the end.
 */
#include "drev/server/combat/projectile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drev/server/combat/body.h"
#include "drev/server/characters/character.h"
#include "drev/server/combat/combat_support.h"
#include "common_services.h"
#include "engine_services.h"
#include "drev/server/combat/explosion.h"
#include "drev/shared/fx_records.h"
#include "drev/shared/game_random.h"
#include "drev/server/combat/hit_box.h"
#include "kr_math.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/object_cast.h"
#include "drev/server/object_messages.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/weapons/weapons.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/server/save_or_load.h"
#include "drev/shared/weapon_mgr.h"

DEFINE_CLASS_NOPROPS(CProjectile, &GameBase_ClassRecord, ClassFlagHidden)

using namespace combat;

namespace {

constexpr int32_t kSky = 110;
constexpr int32_t kLiquid = 201;
constexpr int32_t kInvisible = 202;
// DoVector gives up once pass + 1 exceeds this, so a scan makes at most 21 segment queries (pass 0
// to pass 20).
constexpr int kMaxPasses = 20;

IKRServer* S() { return g_pKRServer; }

// "[projectile]" lines on standard error with VORLEN_CINE_TRACE: which class a weapon's
// projectile is when it sets out and where it goes off.
void TraceProjectile(const char* what, ObjectHandle self) {
  // Read once, on the first call; a later change of the variable has no effect on a running
  // process.
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  IKRServer* s = S();
  if (!trace || !s || !self) return;
  const char* cls = s->GetClassName(s->GetObjectClass(self));
  const KRVector p = ObjectPos(self);
  std::fprintf(stderr, "[projectile] %s %s at (%.0f,%.0f,%.0f)\n", cls ? cls : "?", what, p.x, p.y, p.z);
}

// The variables the hit scan reads per shot, looked up once per process and registered
// with their defaults when missing.
struct ScanVars {
  HCONSOLEVAR hitDebug = nullptr;
  HCONSOLEVAR invisibleThickness = nullptr;
  HCONSOLEVAR friendlyFire = nullptr;
  IKRServer* server = nullptr;
};
ScanVars g_vars;

// The handles are tied to the server they came from: when g_pKRServer points to another server,
// the variables are registered and looked up again. With no server the old handles are returned,
// and VarValue then falls back to its default.
const ScanVars& Vars() {
  IKRServer* s = S();
  if (s && g_vars.server != s) {
    RegisterVar("HitDebug", 0);
    RegisterVar("InvisibleMaxThickness", 33);
    RegisterVar("NetFriendlyFire", 0);
    g_vars.server = s;
    g_vars.hitDebug = s->GetConsoleVar("HitDebug");
    g_vars.invisibleThickness = s->GetConsoleVar("InvisibleMaxThickness");
    g_vars.friendlyFire = s->GetConsoleVar("NetFriendlyFire");
  }
  return g_vars;
}

float VarValue(HCONSOLEVAR v, float fallback) { return v && S() ? S()->GetVarValueFloat(v) : fallback; }
bool HitDebugOn() { return VarValue(Vars().hitDebug, 0) == 1.0f; }

// The user pointer holds the shooter's handle itself, cast to pointer size, not the address of
// one. Nothing has to outlive the query, but Segment must pack the value in the same way.
int FilterThunk(ObjectHandle object, void* user) {
  return CProjectile::VectorFilter(object, static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(user))) ? 1 : 0;
}

int BlockerWithoutSelf(ObjectHandle object, void* user) {
  return object != static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(user)) ? 1 : 0;
}

bool Segment(const KRVector& from, const KRVector& to, uint32_t flags, ObjectHandle shooter, IntersectInfo& info) {
  IntersectQuery q;
  q.from = from;
  q.to = to;
  q.flags = flags;
  q.filter = FilterThunk;
  q.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(shooter));
  return S()->IntersectSegment(&q, &info) != 0;
}

const SurfaceRecord* SurfaceOf(int32_t id) {
  const CSurfaceMgr* m = CSurfaceMgr::Instance();
  return m ? m->GetSurface(id) : nullptr;
}

int32_t AlignmentOf(ObjectHandle h) {
  CCharacter* c = CharacterOfHandle(h);
  return c ? c->GetAlignmentValue() : 0;
}

// Dims are half extents and the faces count as inside: a centre of 100 with a dim of 20 covers 80
// to 120 on that axis.
bool InBox(const KRVector& p, ObjectHandle object) {
  const KRVector c = ObjectPos(object);
  const KRVector d = ObjectDims(object);
  return p.x >= c.x - d.x && p.x <= c.x + d.x && p.y >= c.y - d.y && p.y <= c.y + d.y && p.z >= c.z - d.z &&
         p.z <= c.z + d.z;
}

// 255 marks a shooter that is not a player or has no client.
uint8_t ClientIdOf(ObjectHandle shooter) {
  IServerPlayer* p = PlayerOfHandle(shooter);
  return p && p->client ? static_cast<uint8_t>(p->client->id) : 255;
}

}  // namespace

// Compares axis by axis, not by distance. A tolerance of zero asks for exact equality, which
// HandleVectorImpact uses to tell whether a segment still starts at the fire position.
bool CProjectile::VectorNearlyEquals(const KRVector& a, const KRVector& b, float tolerance) {
  if (tolerance == 0) return a.x == b.x && a.y == b.y && a.z == b.z;
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

CProjectile::CProjectile() : GameBase(OT_MODEL) {
  // Collected here but handed to destructible_ at the initial update, where they are added to the
  // types it already refuses.
  immuneTypes_ = DamageTypeToFlag(DT_STUN) | DamageTypeToFlag(DT_SLEEPING) | DamageTypeToFlag(DT_BURN) |
                 DamageTypeToFlag(DT_FREEZE) | DamageTypeToFlag(DT_ELECTROCUTE) | DamageTypeToFlag(DT_POISON) |
                 DamageTypeToFlag(DT_ENDLESS_FALL);
  AddAggregate(&destructible_);
}

CProjectile::~CProjectile() {
  if (S() && firedFrom_ && GetHandle()) S()->BreakInterObjectLink(GetHandle(), firedFrom_);
}

// Fills in a shot from plain values, without a weapon, and launches nothing. The direction is
// normalised because later steps treat direction_ as one unit long. The ammo record is kept as a
// pointer, so it must outlive the projectile's use of it.
void CProjectile::Prepare(ObjectHandle shooter, const KRVector& firePos, const KRVector& dir, float range, float damage,
                          int32_t damageType, const AmmoRecord* ammo) {
  firedFrom_ = shooter;
  firePos_ = flashPos_ = firePos;
  direction_ = Unit(dir);
  range_ = range;
  instDamage_ = damage;
  instDamageType_ = damageType;
  ammoRecord_ = ammo;
  impactCount_ = 0;
  removed_ = detonated_ = 0;
}

void CProjectile::Setup(CWeapon* weapon, const WeaponFireInfo& info) {
  IKRServer* s = S();
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!s || !weapon || !info.firedFrom || !mgr) return;
  Vars();
  // A hit-scan projectile is used again for shot after shot; without this reset RemoveObject and
  // Detonate would return at once on the second one.
  removed_ = detonated_ = 0;
  direction_ = Unit(info.direction);
  firedFrom_ = info.firedFrom;
  weaponId_ = weapon->GetWeaponId();
  ammoId_ = weapon->GetAmmoId();
  const AmmoRecord* ammo = weapon->GetAmmoRecord();
  const ProjectileFXRecord* fx = ammo ? ammo->pProjectileFX : nullptr;
  // An override of zero counts as set, since the test is for zero or more. A flying projectile
  // with that lifetime goes off as soon as its motion is set up.
  lifetime_ = weapon->GetLifetimeOverride() >= 0 ? weapon->GetLifetimeOverride() : (fx ? fx->fLifeTime : 0.0f);
  instDamage_ = weapon->GetInstDamage();
  progDamage_ = weapon->GetProgDamage();
  weaponRecord_ = weapon->GetWeaponRecord();
  ammoRecord_ = ammo;
  if (!weaponRecord_ || !ammoRecord_) return;
  instDamageType_ = ammo->eInstDamageType;
  progDamageType_ = ammo->eProgDamageType;
  if (info.velocityOverride) {
    velocity_ = info.velocity;
  } else {
    velocity_ = fx ? static_cast<float>(info.alternateFire ? fx->nAltVelocity : fx->nVelocity) : 0.0f;
  }
  range_ = static_cast<float>(weaponRecord_->nRange);
  silenced_ = weapon->GetSilencer() ? 1 : 0;
  firePos_ = info.firePosition;
  flashPos_ = info.flashPosition;
  impactCount_ = 0;

  // Point-blank case: the muzzle is already inside the test object's box, so neither a flight nor
  // a scan could be relied on to meet it. Type 1 ammo detonates on the object, type 0 ammo damages
  // a character directly, and both end the shot here.
  if (info.testObject && InBox(firePos_, info.testObject)) {
    if (ammo->eType == 1) {
      Detonate(info.testObject);
      RemoveObject();
      return;
    }
    if (ammo->eType == 0 && IsCharacter(info.testObject)) {
      CCharacter* c = CharacterOfHandle(info.testObject);
      if (!c) {
        DoVector();
        return;
      }
      const CModelButeMgr* models = CModelButeMgr::Instance();
      const int32_t node = models ? models->GetSkeletonDefaultHitNode(c->SkeletonId()) : 255;
      c->SetLastHitNode(node);
      // No line crosses a node here, so the skeleton's default hit node gives the factor. Scaling
      // the member in place does not build up over shots, because Setup reads the damage from the
      // weapon each time.
      instDamage_ *= c->GetNodeDamageFactor(node);
      ImpactDamageObject(firedFrom_, info.testObject);
    }
    AddImpact(info.testObject, flashPos_, ObjectPos(info.testObject), KRVector{0, 1, 0},
              GetSurfaceTypeOfObject(info.testObject));
    RemoveObject();
    return;
  }
  if (ammo->eType == 1) {
    TraceProjectile("sets out", GetHandle());
    InitProjectileMotion();
  } else if (ammo->eType == 0) {
    DoVector();
  }
}

// Turns the already created engine object into the flying projectile: model, scale, flags, link to
// the shooter, rotation and velocity. The lifetime is checked last, so a projectile that detonates
// at once already has its rotation and velocity.
void CProjectile::InitProjectileMotion() {
  IKRServer* s = S();
  const ProjectileFXRecord* fx = ammoRecord_ ? ammoRecord_->pProjectileFX : nullptr;
  if (!s || !fx || !GetHandle()) return;
  const ObjectHandle self = GetHandle();
  if (fx->szModel[0]) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", fx->szModel);
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%.127s", fx->szSkin);
    if (CommonServices* cs = s->GetCommonServices()) cs->SetObjectFilenames(self, &ocs);
  }
  s->SetObjectScale(self, &fx->vModelScale);
  s->SetObjectFlags(self, s->GetObjectFlags(self) | 0x1);
  startTime_ = s->GetTime();
  flashPos_ = firePos_;
  // The link brings MID_LINKBROKEN when the shooter goes away, and the handler then clears
  // firedFrom_ so that no stale handle is used. The destructor breaks the link from this side.
  if (firedFrom_) s->CreateInterObjectLink(self, firedFrom_);
  KRRotation rot;
  IKRMath math;
  (g_pKRMath ? g_pKRMath : &math)->RotationFromForwardUp(rot, direction_, KRVector{0, 1, 0});
  s->SetObjectRotation(self, &rot);
  s->SetObjectFlags(self, s->GetObjectFlags(self) | fx->dwObjectFlags);
  const KRVector v = Scale(direction_, velocity_);
  s->SetVelocity(self, &v);
  if (lifetime_ > 0) {
    AddSpecialFX();
  } else {
    Detonate(0);
  }
}

void CProjectile::AddSpecialFX() {
  IKRServer* s = S();
  if (!s || !CWeaponMgr::Instance()) return;
  IKRMessage* msg = s->StartSpecialEffectMessage(this);
  if (!msg) return;
  GameMessageWriter w;
  w.U8(SFX_PROJECTILE);
  ProjectileFX fx;
  fx.weaponId = static_cast<uint8_t>(weaponId_);
  fx.ammoId = static_cast<uint8_t>(ammoId_);
  fx.clientId = ClientIdOf(firedFrom_);
  WriteProjectileFX(w, fx);
  w.WriteTo(msg);
  s->EndMessage(msg);
}

// May be called more than once, as Setup does after Detonate; removed_ lets just the first call
// through. A hit-scan projectile has no engine handle, so for it this sets the flag and nothing
// more.
void CProjectile::RemoveObject() {
  if (removed_) return;
  removed_ = 1;
  if (S() && GetHandle()) S()->RemoveObject(GetHandle());
}

void CProjectile::HandleImpact(ObjectHandle object) { Detonate(object); }

// Decides whether a touch counts. Characters and bodies are swapped for their hit boxes, so the
// node test decides instead of the coarse object box. The shooter, the shooter's own hit box and
// projectiles of the same kind from the same shooter are ignored, which keeps a burst from setting
// itself off.
void CProjectile::HandleTouchNotify(ObjectHandle object) {
  IKRServer* s = S();
  if (!s || removed_ || passingThrough_ || object == firedFrom_ || !object) return;
  if (CCharacter* c = CharacterOfHandle(object)) {
    object = c->HitBox();
  } else if (Body* b = BodyOfHandle(object)) {
    object = b->HitBox();
  }
  if (!object) return;
  if (CCharacterHitBox* box = HitBoxOfHandle(object); box && box->Owner() == firedFrom_) return;
  if (auto* other = CastObject<CProjectile>(s->HandleToObject(object))) {
    if (other->firedFrom_ == firedFrom_ && IsKindOfObject(object, GetHandle())) return;
  }
  if (s->GetObjectUserFlags(object) & 0x4) return;
  const bool world = IsMainWorld(object);
  const bool worldModel = s->GetObjectType(object) == OT_WORLDMODEL;
  if (!world) {
    // An object outside the main world without flag 0x2000 must pass one more test: a hit box must
    // accept the shot, after which its owner becomes the object hit, and anything else needs flag
    // 0x1000.
    if (!(s->GetObjectFlags(object) & 0x2000)) {
      if (CCharacterHitBox* box = HitBoxOfHandle(object)) {
        if (!box->DidProjectileImpact(this)) return;
        object = box->Owner();
      } else if (!(s->GetObjectFlags(object) & 0x1000)) {
        return;
      }
    }
    if (!worldModel) {
      HandleImpact(object);
      return;
    }
  }
  CollisionInfo c;
  s->GetLastCollision(&c);
  const int32_t surface = GetSurfaceTypeFromCollision(c);
  // A projectile that reaches the sky disappears with no effect, explosion or damage.
  if (surface == kSky) {
    RemoveObject();
  } else if (surface == kInvisible) {
    // The touch may stop the projectile, so its velocity and the place it would reach in one more
    // frame are saved and put back at the next update. At 3000 units a second and a 0.02 second
    // frame that place is 60 units further on. Touches are ignored until then.
    passingThrough_ = 1;
    s->GetVelocity(GetHandle(), &savedVelocity_);
    savedPosition_ = Add(ObjectPos(GetHandle()), Scale(savedVelocity_, s->GetFrameTime()));
    CommonServices* cs = s->GetCommonServices();
    if (!cs || cs->GetPointStatus(&savedPosition_) != 64) HandleImpact(object);
  } else {
    HandleImpact(object);
  }
}

// Ends the flight once: finds the exact impact point and surface, then sends the effect, deals the
// damage and removes the object. A null object means it went off in the air, by lifetime or by
// being destroyed, and there is no direct damage.
void CProjectile::Detonate(ObjectHandle object) {
  IKRServer* s = S();
  if (detonated_ || !s) return;
  // While a cinematic camera is active the projectile vanishes without effect or damage.
  if (g_nActiveCinematicCameras > 0) {
    RemoveObject();
    return;
  }
  // Set before any damage is sent, so a damage message that comes back to this projectile cannot
  // detonate it a second time.
  detonated_ = 1;
  KRVector pos = ObjectPos(GetHandle());
  KRVector normal{0, 1, 0};
  int32_t surface = 1;
  if (object) {
    const bool worldish = IsMainWorld(object) || s->GetObjectType(object) == OT_WORLDMODEL;
    if (worldish) {
      CollisionInfo c;
      s->GetLastCollision(&c);
      surface = c.poly != INVALID_HPOLY ? GetSurfaceTypeOfPoly(c.poly) : 0;
      KRVector v;
      s->GetVelocity(GetHandle(), &v);
      const float t = s->GetFrameTime();
      // The touch gives no exact point of contact, so the last frame's travel is traced again from
      // one frame back to the current position.
      const KRVector back = Sub(pos, Scale(v, t));
      IntersectQuery q;
      q.from = back;
      q.to = pos;
      q.flags = 7;
      q.filter = BlockerWithoutSelf;
      q.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(GetHandle()));
      IntersectInfo hit;
      if (s->IntersectSegment(&q, &hit)) {
        surface = GetSurfaceTypeFromIntersection(hit);
        // A projectile at rest has no direction to step back along: keep the hit point.
        pos = Length(v) > 1e-4f ? Sub(hit.point, Unit(v)) : hit.point;
        normal = hit.planeNormal;
      } else {
        const KRVector ahead = Add(pos, Scale(v, t));
        const float d0 = Dot(c.planeNormal, back) - c.planeDist;
        const float d1 = Dot(c.planeNormal, ahead) - c.planeDist;
        // The trace found nothing, so the collision plane is crossed with the path from one frame
        // back to one frame ahead. Opposite signs of d0 and d1 mean the path crosses it: with d0 =
        // 30 and d1 = -10 the point lies 30 / 40 = 0.75 of the way along. If it does not cross,
        // the point one frame ahead is used.
        if ((d0 < 0) != (d1 < 0) && d0 != d1) {
          pos = Add(back, Scale(Sub(ahead, back), d0 / (d0 - d1)));
        } else {
          pos = ahead;
        }
      }
      KRRotation rot;
      IKRMath math;
      (g_pKRMath ? g_pKRMath : &math)->RotationFromForwardUp(rot, normal, KRVector{0, 1, 0});
      s->SetObjectRotation(GetHandle(), &rot);
    }
    if (surface == 0 || !worldish) surface = GetSurfaceTypeOfObject(object);
  }
  TraceProjectile("goes off", GetHandle());
  AddImpact(object, flashPos_, pos, normal, surface);
  // The projectile itself stands as the damager once the shooter is gone.
  if (object) ImpactDamageObject(firedFrom_ ? firedFrom_ : GetHandle(), object);
  RemoveObject();
}

// Reports one impact: the effect message, the explosion if the ammo has one, and the shooter's
// record of the shot. A scan calls it for each surface that leaves a mark, so one shot may come
// here several times.
void CProjectile::AddImpact(ObjectHandle object, const KRVector& from, const KRVector& impact, const KRVector& normal,
                            int32_t surface) {
  WeaponFXRecord r;
  r.shooter = firedFrom_;
  r.hitObject = object;
  r.weaponId = static_cast<uint8_t>(weaponId_);
  r.ammoId = static_cast<uint8_t>(ammoId_);
  r.surfaceType = static_cast<uint8_t>(surface);
  r.flags = WeaponFXIgnoreFlags;
  r.clientId = ClientIdOf(firedFrom_);
  // The first impact is drawn from the muzzle flash; later ones start at the point the caller
  // gives, where the shot came out of the last surface.
  r.startPos = impactCount_ == 0 ? flashPos_ : from;
  r.impactPos = Sub(impact, direction_);
  r.normal = normal;
  // The flags are global. This impact has already taken its copy, so the change affects the next
  // message, unless the flags are set anew in between.
  WeaponFXIgnoreFlags = static_cast<uint16_t>((WeaponFXIgnoreFlags & ~0x0600) | 0x00E0);
  SendWeaponFX(r);
  // Area damage is held back in the sky, so a scan that hits nothing causes no blast at the end of
  // its range. Ammo with a progressive damage lifetime makes its explosion even there.
  if (ammoRecord_ && ((ammoRecord_->nAreaDamage > 0 && surface != kSky) || ammoRecord_->fProgDamageLifetime > 0)) {
    AddExplosion(impact, normal);
  }
  if (CCharacter* shooter = CharacterOfHandle(firedFrom_); shooter && ReportsImpacts() && instDamageType_ != DT_MELEE) {
    WeaponFireRecord fire;
    fire.object = object;
    fire.firePos = flashPos_;
    fire.impactPos = impact;
    fire.weaponId = static_cast<uint8_t>(weaponId_);
    fire.ammoId = static_cast<uint8_t>(ammoId_);
    fire.time = S() ? S()->GetTime() : 0;
    fire.silenced = static_cast<uint8_t>(silenced_);
    fire.impactSurface = static_cast<uint32_t>(surface);
    shooter->SetWeaponFireInfo(fire);
  }
  ++impactCount_;
}

void CProjectile::AddExplosion(const KRVector& position, const KRVector& normal) {
  IKRServer* s = S();
  const ServerClassRecord* cls = s ? s->GetClass("Explosion") : nullptr;
  if (!cls) return;
  ObjectCreateStruct ocs;
  ocs.pos = position;
  ocs.scale = KRVector{1, 1, 1};
  if (Length(normal) > 0) {
    IKRMath math;
    (g_pKRMath ? g_pKRMath : &math)->RotationFromForwardUp(ocs.rotation, normal, normal);
  }
  auto* e = dynamic_cast<Explosion*>(s->CreateObject(cls, &ocs));
  if (e && firedFrom_) e->SetupFromAmmo(firedFrom_, ammoId_);
}

// Sends up to two damage messages, instant and progressive. Progressive damage is left out when
// the ammo gives it a lifetime, because AddImpact has then created an explosion for it.
void CProjectile::ImpactDamageObject(ObjectHandle damager, ObjectHandle object) {
  DamageRecord r;
  r.direction = direction_;
  r.damager = damager;
  if (instDamage_ > 0) {
    r.damageType = instDamageType_;
    r.amount = instDamage_;
    r.duration = 0;
    r.Send(this, object, 0);
  }
  if (progDamage_ > 0 && (!ammoRecord_ || ammoRecord_->fProgDamageLifetime <= 0)) {
    r.damageType = progDamageType_;
    r.amount = progDamage_;
    r.duration = ammoRecord_ ? ammoRecord_->fProgDamageDuration : 0;
    r.Send(this, object, 0);
  }
}

// ---- The hit scan ----

bool CProjectile::VectorFilter(ObjectHandle object, ObjectHandle shooter) {
  if (!object || object == shooter) return false;
  // One class look-up answers the kind tests of the candidate.
  const uint32_t kinds = ClassKindsOf(object);
  if (kinds & (kKindCharacter | kKindBody | kKindIntelligence)) return false;
  CCharacterHitBox* box = (kinds & kKindHitBox) ? HitBoxOfHandle(object) : nullptr;
  if (!box) return true;
  const ObjectHandle target = box->Owner();
  CCharacter* targetCharacter = target ? CharacterOfHandle(target) : nullptr;
  if (!targetCharacter || target == shooter) return false;
  const int32_t targetAlign = targetCharacter->GetAlignmentValue();
  // Between two AIs, good does not hit good and bad does not hit bad. A neutral target skips this
  // test and can be hit by any AI.
  if (IsAI(shooter) && IsAI(target) && targetAlign != ALIGN_NEUTRAL) {
    const int32_t shooterAlign = AlignmentOf(shooter);
    if ((shooterAlign == ALIGN_GOOD && targetAlign == ALIGN_GOOD) ||
        (shooterAlign == ALIGN_BAD && targetAlign == ALIGN_BAD)) {
      return false;
    }
    return true;
  }
  // Team play matters in game type 1 alone. There, two players of the same team let each other's
  // shots through unless NetFriendlyFire is 1 or more.
  if (CurrentGameType() != 1) return true;
  if (VarValue(Vars().friendlyFire, 0) >= 1.0f) return true;
  if (IsPlayer(shooter) && IsPlayer(target)) {
    IServerPlayer* a = PlayerOfHandle(shooter);
    IServerPlayer* b = PlayerOfHandle(target);
    if (a && b && a->teamId == b->teamId) return false;
  }
  return true;
}

// Follows the shot as a chain of segments. Each pass finds the nearest blocker; a missed hit box
// or a shoot-through surface moves start forward and the loop goes on, while a real stop returns
// from inside. Leaving the loop means that nothing stopped the shot, and it is reported as a sky
// impact at the end of its range.
void CProjectile::DoVector() {
  IKRServer* s = S();
  if (!s) return;
  Vars();
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "[dovector] from=(%.0f,%.0f,%.0f) dir=(%.2f,%.2f,%.2f) range=%.0f\n", firePos_.x, firePos_.y,
                 firePos_.z, direction_.x, direction_.y, direction_.z, range_);
  }
  KRVector start = firePos_;
  KRVector end = Add(firePos_, Scale(direction_, range_));
  const bool heavy = instDamageType_ == DT_POISON || instDamageType_ == DT_SLEEPING || instDamageType_ == DT_MELEE;
  const uint32_t flags = heavy ? 15 : 7;
  ObjectHandle lastBox = 0;
  for (int pass = 0;; ++pass) {
    IntersectInfo info;
    if (!Segment(start, end, flags, firedFrom_, info)) break;
    // A miss moves start past the entry point, so meeting the same box again means the scan is not
    // getting clear of it. The shot is given up instead of testing the box over and over.
    if (lastBox && info.object == lastBox) {
      s->PrintToConsole("ERROR: vector intersected character hitbox twice");
      break;
    }
    if (IsCharacterHitBox(info.object)) {
      lastBox = info.object;
      if (CCharacterHitBox* box = HitBoxOfHandle(info.object)) {
        // HandleImpact writes the continuation point into start, so the segment's own start is
        // kept for reporting the impact.
        const KRVector before = start;
        if (box->HandleImpact(this, info, direction_, start)) {
          KRVector from = before;
          // The result is ignored on purpose of the return below: a shot that hits a hit box's
          // owner ends there, even if the surface could be shot through.
          HandleVectorImpact(info, from, end);
          return;
        }
      }
    } else {
      if (HandleVectorImpact(info, start, end)) return;
    }
    // A melee blow gets a single segment and does not carry on behind what it met.
    if (instDamageType_ == DT_MELEE) break;
    if (pass + 1 > kMaxPasses) {
      s->PrintToConsole("ERROR in CProjectile::DoVector() - Infinite loop encountered!!!");
      break;
    }
  }
  AddImpact(0, flashPos_, end, KRVector{0, 1, 0}, kSky);
  RemoveObject();
}

// Deals with one blocker and returns true when the shot ends there. On false, from and to hold the
// next segment, and direction_ and instDamage_ may have changed.
bool CProjectile::HandleVectorImpact(IntersectInfo& info, KRVector& from, KRVector& to) {
  IKRServer* s = S();
  int32_t surface = GetSurfaceTypeFromIntersection(info);
  static bool gateLogged = false;
  if (!gateLogged) {
    gateLogged = true;
    HCONSOLEVAR direct = s->GetConsoleVar("HitDebug");
    const char* text = direct ? s->GetVarValueString(direct) : nullptr;
    s->PrintToConsole("[F1049] gate check: track=%.2f direct=%s hVar=%s",
                      static_cast<double>(VarValue(Vars().hitDebug, 0)), text ? text : "(null)", direct ? "ok" : "NULL");
  }
  const bool debug = HitDebugOn();
  if (debug) {
    const char* cls = IsMainWorld(info.object) ? "WORLD" : s->GetClassName(s->GetObjectClass(info.object));
    const char* name = info.object ? s->GetObjectName(info.object) : "";
    s->PrintToConsole("Vector hit: %s '%s' surf=%d hpoly=%s at (%.0f %.0f %.0f)", cls && cls[0] ? cls : "?",
                      name ? name : "", surface, info.poly != INVALID_HPOLY ? "yes" : "no", info.point.x, info.point.y,
                      info.point.z);
  }
  if (surface == kInvisible) {
    const float thickness = VarValue(Vars().invisibleThickness, 33);
    IntersectInfo behind;
    // Looks for something solid just behind the invisible surface by tracing back towards the
    // shooter, from 33 units beyond it by default. If the trace meets another kind of surface,
    // that replaces the hit altogether and takes the damage and effect. Otherwise the shot passes
    // on and leaves no mark.
    if (Segment(Add(info.point, Scale(direction_, thickness)), Sub(info.point, direction_), 7, firedFrom_, behind) &&
        GetSurfaceTypeFromIntersection(behind) != kInvisible) {
      info = behind;
      surface = GetSurfaceTypeFromIntersection(behind);
    } else {
      const SurfaceRecord* rec = SurfaceOf(kInvisible);
      if (!rec) return true;
      if (debug) s->PrintToConsole("...invisible surface: passing through");
      return UpdateDoVectorValues(*rec, 0, info.point, from, to);
    }
  }
  const bool world = IsMainWorld(info.object);
  // Damage goes out before UpdateDoVectorValues weakens the shot, so this object takes the full
  // amount and the loss applies to what lies behind it.
  if (!world && surface != kLiquid) ImpactDamageObject(firedFrom_, info.object);
  const KRVector effectStart = VectorNearlyEquals(from, firePos_, 0) ? flashPos_ : from;
  AddImpact(info.object, effectStart, info.point, info.planeNormal, surface);
  const SurfaceRecord* rec = SurfaceOf(surface);
  if (!rec || !rec->bCanShootThrough) return true;
  const int32_t maxThickness = rec->nMaxShootThroughThickness;
  if (debug) s->PrintToConsole("...shoot-through surface (maxThickness=%d)", maxThickness);
  if (maxThickness == 0) return UpdateDoVectorValues(*rec, 0, info.point, from, to);
  if (!world && info.object) {
    const KRVector d = ObjectDims(info.object);
    const float t = static_cast<float>(maxThickness);
    // An object stops the shot when its full size on all three axes reaches the limit. With a
    // limit of 32, half extents of 20, 20 and 4 give 40, 40 and 8, so the thin side lets the shot
    // go on to the exit test.
    if (2 * d.x >= t && 2 * d.y >= t && 2 * d.z >= t) return true;
  }
  IntersectInfo exit;
  // Finds the exit by tracing backwards, from one unit past the greatest thickness to one unit
  // before the entry. If that meets nothing, the shot ends here.
  if (!Segment(Add(info.point, Scale(direction_, static_cast<float>(maxThickness) + 1.0f)), Sub(info.point, direction_),
               7, firedFrom_, exit)) {
    return true;
  }
  return UpdateDoVectorValues(*rec, Length(Sub(exit.point, info.point)), exit.point, from, to);
}

// Prepares the next segment after a surface. With a range of 1000, an impact 400 from the muzzle
// and a range factor of 0.5, the 600 left become 300, and the new end lies 300 beyond the new
// start. Less than one unit left ends the shot.
bool CProjectile::UpdateDoVectorValues(const SurfaceRecord& surface, float, const KRVector& impact, KRVector& from,
                                       KRVector& to) {
  float remaining = range_ - Length(Sub(impact, firePos_));
  if (remaining < 1.0f) return true;
  instDamage_ *= surface.fBulletDamageDampen;
  remaining *= surface.fBulletRangeDampen;
  const int32_t p = surface.nMaxShootThroughPerturb;
  if (p != 0) {
    KRRotation rot;
    IKRMath math;
    IKRMath* m = g_pKRMath ? g_pKRMath : &math;
    m->RotationFromForwardUp(rot, direction_, KRVector{0, 1, 0});
    KRVector right, up, forward;
    m->GetRotationAxes(rot, right, up, forward);
    // Perturbation is in thousandths of the forward length: with p = 100 the shot moves by up to
    // 0.1 sideways and 0.1 up or down, under six degrees on each axis.
    const float r1 = static_cast<float>(GetRandom(-p, p));
    const float r2 = static_cast<float>(GetRandom(-p, p));
    direction_ = Unit(Add(direction_, Add(Scale(right, r1 / 1000.0f), Scale(up, r2 / 1000.0f))));
  }
  // If the segment began within a unit of this impact on each axis, starting there again could
  // meet the same surface forever, so the start is pushed one unit along the shot.
  if (VectorNearlyEquals(from, impact, 1.0f)) {
    from = Add(from, direction_);
  } else {
    from = impact;
  }
  to = Add(from, Scale(direction_, remaining));
  return false;
}

// ---- Engine messages and saves ----

uint32_t CProjectile::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  IKRServer* s = S();
  switch (messageId) {
    case MID_PRECREATE:
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) {
        ocs->flags = createFlags_;
        // A placeholder so that the object is created with a model; InitProjectileMotion puts in
        // the ammo's own when it names one.
        std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", "Models\\Default.abc");
      }
      break;
    case MID_INITIALUPDATE:
      // Skipped for an object restored from a save, which must keep its loaded state. One hit
      // point and no armor mean that a small amount of damage of a type not refused is enough to
      // set the projectile off.
      if (s && CreateKindOf(argument) != CREATE_RESTORED) {
        s->SetObjectUserFlags(GetHandle(), s->GetObjectUserFlags(GetHandle()) | 0x20);
        destructible_.SetObject(GetHandle());
        destructible_.SetMass(mass_);
        destructible_.SetCantDamageTypes(destructible_.CantDamageTypes() | immuneTypes_);
        destructible_.SetMaxHitPoints(1);
        destructible_.SetMaxArmor(0);
        destructible_.Reset(1, 0);
        destructible_.SetCanHeal(false);
        destructible_.SetCanRepair(false);
        destructible_.SetPushOnDamage(false);
        SetNextUpdate(0.001f);
        s->SetObjectDims(GetHandle(), &dims_);
      }
      break;
    case MID_UPDATE:
      if (s) {
        // Puts back the motion saved at the invisible surface before the lifetime is checked, so a
        // projectile that expires in this update goes off at the far side.
        if (passingThrough_) {
          passingThrough_ = 0;
          s->SetVelocity(GetHandle(), &savedVelocity_);
          s->SetObjectPos(GetHandle(), &savedPosition_);
        }
        SetNextUpdate(0.001f);
        // A projectile launched at 10.0 with a lifetime of 2.5 goes off at the first update at or
        // after 12.5.
        if (s->GetTime() >= startTime_ + lifetime_) Detonate(0);
      }
      break;
    case MID_TOUCHNOTIFY: HandleTouchNotify(HandleFromMessageData(data)); break;
    case MID_LINKBROKEN:
      if (HandleFromMessageData(data) == firedFrom_) firedFrom_ = 0;
      break;
    case MID_SAVEOBJECT:
    case MID_LOADOBJECT:
      return SaveOrLoadAfterBase<GameBase>(*this, messageId, data, argument, &CProjectile::Save, &CProjectile::Load);
    default: break;
  }
  return GameBase::HandleEngineMessage(messageId, data, argument);
}

uint32_t CProjectile::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  const uint32_t r = GameBase::HandleObjectMessage(sender, messageId, msg);
  // Checked after the base class has handled the message, so the damage just received counts. A
  // projectile that is shot down goes off where it is.
  if (messageId == MID_DAMAGE && destructible_.IsDead()) Detonate(0);
  return r;
}

template <class V, class Rec>
void CProjectile::SaveFields(V& v, Rec& self) {
  v.obj(self.firedFrom_);
  v.vec(self.flashPos_);
  v.vec(self.firePos_);
  v.vec(self.direction_);
  for (auto* b : {&self.silenced_, &self.reserved_, &self.removed_, &self.detonated_, &self.weaponId_, &self.ammoId_,
                  &self.instDamageType_, &self.progDamageType_})
    v.u8(*b);
  for (auto* f : {&self.instDamage_, &self.progDamage_, &self.startTime_, &self.lifetime_, &self.velocity_, &self.range_})
    v.f32(*f);
  v.u8(self.passingThrough_);
  v.vec(self.savedVelocity_);
  v.vec(self.savedPosition_);
}

void CProjectile::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CProjectile::Load(IKRMessage* msg) {
  if (!S() || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The records are pointers and are not saved; they are found again from the ids just read.
  if (const CWeaponMgr* mgr = CWeaponMgr::Instance()) {
    weaponRecord_ = mgr->GetWeapon(weaponId_);
    ammoRecord_ = mgr->GetAmmo(ammoId_);
  }
}

// ---- The services the weapons reach ----

namespace {

// The hit-scan projectile an inventory keeps: never an engine object, set up afresh for
// each vector and done with it before the call returns.
class InventoryHitScan : public CProjectile, public IHitScanShot {};

class CombatProjectileServices : public IProjectileServices {
 public:
  void HitScan(CWeapon& weapon, const WeaponFireInfo& info) override {
    CWeapons* inventory = weapon.GetInventory();
    if (!inventory) {
      // Without an inventory to keep the projectile, one on the stack will do, since Setup
      // finishes the whole scan before it returns.
      InventoryHitScan once;
      once.Setup(&weapon, info);
      return;
    }
    PrepareHitScan(*inventory);
    // The unchecked cast holds because PrepareHitScan fills the slot with an InventoryHitScan;
    // whatever else fills it must use the same type.
    static_cast<InventoryHitScan&>(*inventory->HitScanShot()).Setup(&weapon, info);
  }
  // Creates the projectile on first need and leaves an existing one alone, so it can be called
  // ahead of time to spare the first shot the allocation. The inventory's slot owns it.
  void PrepareHitScan(CWeapons& inventory) override {
    std::unique_ptr<IHitScanShot>& slot = inventory.HitScanShot();
    if (!slot) slot = std::make_unique<InventoryHitScan>();
  }
  // False when the object is null or not a CProjectile. True says that Setup was called, not that
  // the shot was launched, as Setup returns early when records are missing.
  bool SetupProjectile(BaseClass* projectile, CWeapon& weapon, const WeaponFireInfo& info) override {
    auto* p = dynamic_cast<CProjectile*>(projectile);
    if (!p) return false;
    p->Setup(&weapon, info);
    return true;
  }
};

}  // namespace

void InstallProjectileServices() {
  // Static, so the pointer handed over stays valid after this function returns.
  static CombatProjectileServices services;
  SetProjectileServices(&services);
}
