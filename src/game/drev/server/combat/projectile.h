#pragma once
// CProjectile: the base of everything a weapon fires. A projectile object (ammunition
// type 1) flies under engine physics, reacts to what it touches and detonates on impact,
// on lethal damage or when its lifetime ends. An instant-hit shot (type 0) uses the
// projectile embedded in the shooter's inventory, which is never an engine object: its
// Setup runs the hit scan (DoVector) that traces the shot through hit boxes, invisible
// and shoot-through surfaces and reports one final impact. Every hit goes through
// AddImpact: the weapon effect message, an explosion for area or lingering damage,
// damage to the object and the shooter's weapon-fire record.
#include <cstdint>

#include "drev/server/destructible.h"
#include "drev/server/game_base.h"

class CWeapon;
struct WeaponFireInfo;
struct WeaponRecord;
struct AmmoRecord;
struct SurfaceRecord;

class CProjectile : public GameBase {
 public:
  CProjectile();
  ~CProjectile() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  // ---- Virtual operations after GameBase's, in slot order ----
  virtual void Setup(CWeapon* weapon, const WeaponFireInfo& info);
  virtual bool TestsHitNodes() { return true; }
  virtual void HandleTouchNotify(ObjectHandle object);
  virtual void AddImpact(ObjectHandle object, const KRVector& from, const KRVector& impact, const KRVector& normal,
                         int32_t surface);
  virtual void AddExplosion(const KRVector& position, const KRVector& normal);
  virtual void AddSpecialFX();
  virtual void RemoveObject();
  virtual void HandleImpact(ObjectHandle object);
  virtual void ImpactDamageObject(ObjectHandle damager, ObjectHandle object);
  virtual void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  virtual void Load(IKRMessage* msg);
  virtual bool ReportsImpacts() { return true; }
  virtual void Detonate(ObjectHandle object);

  // ---- The hit scan ----
  void DoVector();
  // The object filter of every scan query (user data: the shooter).
  static bool VectorFilter(ObjectHandle object, ObjectHandle shooter);
  // True ends the scan; false continues it from the updated from/to.
  bool HandleVectorImpact(IntersectInfo& info, KRVector& from, KRVector& to);
  bool UpdateDoVectorValues(const SurfaceRecord& surface, float thickness, const KRVector& impact, KRVector& from,
                            KRVector& to);
  void InitProjectileMotion();

  // ---- State the hit box, the explosion and the kinds read ----
  void ScaleInstantDamage(float factor) { instDamage_ *= factor; }
  float InstantDamage() const { return instDamage_; }
  float ProgressiveDamage() const { return progDamage_; }
  int32_t InstantDamageType() const { return instDamageType_; }
  const KRVector& Direction() const { return direction_; }
  const KRVector& FirePosition() const { return firePos_; }
  const KRVector& FlashPosition() const { return flashPos_; }
  ObjectHandle FiredFrom() const { return firedFrom_; }
  float Range() const { return range_; }
  int32_t ImpactCount() const { return impactCount_; }
  bool Removed() const { return removed_ != 0; }
  bool Detonated() const { return detonated_ != 0; }
  float Lifetime() const { return lifetime_; }
  int32_t WeaponId() const { return weaponId_; }
  int32_t AmmoId() const { return ammoId_; }
  const AmmoRecord* Ammo() const { return ammoRecord_; }
  CDestructible& Destructible() { return destructible_; }
  // Sets the shot as Setup would, without a weapon (the hit scan of tests and benches).
  void Prepare(ObjectHandle shooter, const KRVector& firePos, const KRVector& dir, float range, float damage,
               int32_t damageType, const AmmoRecord* ammo);

  // Whether every component of a and b differs by at most tolerance.
  static bool VectorNearlyEquals(const KRVector& a, const KRVector& b, float tolerance);

 protected:
  KRVector flashPos_;
  KRVector firePos_;
  KRVector direction_;
  int32_t silenced_ = 0;
  int32_t reserved_ = 0;
  int32_t removed_ = 0;
  int32_t detonated_ = 0;
  int32_t weaponId_ = 0;
  int32_t ammoId_ = 0;
  int32_t instDamageType_ = 2;
  int32_t progDamageType_ = 0;
  float startTime_ = 0;
  float instDamage_ = 0;
  float progDamage_ = 0;
  float lifetime_ = 5.0f;
  float velocity_ = 0;
  float mass_ = 100000.0f;
  float range_ = 10000.0f;
  ObjectHandle firedFrom_ = 0;
  int32_t impactCount_ = 0;
  int32_t passingThrough_ = 0;
  KRVector savedVelocity_;
  KRVector savedPosition_;
  CDestructible destructible_;
  KRVector dims_{1, 1, 1};
  uint32_t createFlags_ = 0x7011200;
  uint32_t immuneTypes_ = 0;
  const WeaponRecord* weaponRecord_ = nullptr;
  const AmmoRecord* ammoRecord_ = nullptr;
};

extern const ServerClassRecord CProjectile_ClassRecord;

// Installs the projectile services the weapons reach (hit scan, projectile set-up).
void InstallProjectileServices();
