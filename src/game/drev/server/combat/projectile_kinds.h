#pragma once
// The projectile kinds the ammunition's projectile effect names besides CProjectile: a
// grenade that bounces with damping, spins and comes to rest (and its timed, impact and
// proximity variants), a coin that distracts, and a spear that sticks into soft walls.
// Grenades at rest are kept in the process-wide RestingGrenadeList for the AI.
#include <cstdint>
#include <vector>

#include "drev/server/combat/projectile.h"
#include "drev/server/objects/timers_flares.h"

class PROXCLASSDATA;

class CGrenade : public CProjectile {
 public:
  CGrenade();
  ~CGrenade() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  void HandleImpact(ObjectHandle object) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  void Detonate(ObjectHandle object) override;

  virtual void UpdateGrenade();
  virtual void ResetRotationVel();
  virtual void ComeToRest();
  virtual bool CanPlayBounceSound(const SurfaceRecord& surface);
  virtual const char* GetBounceSound(const SurfaceRecord& surface);

  bool AtRest() const { return atRest_ != 0; }
  int32_t BounceCount() const { return bounceCount_; }
  int32_t LastSurface() const { return lastSurface_; }
  int32_t ContainerCode() const { return containerCode_; }

 protected:
  // The bounce itself; the kinds add to it.
  void Bounce(ObjectHandle object, CollisionInfo* collision);
  bool InLiquid() const { return containerCode_ == 1 || containerCode_ == 2 || containerCode_ == 4; }
  void StopBounceSound();

  int32_t spinEnabled_ = 1;
  int32_t spinning_ = 1;
  int32_t containerCode_ = 0;
  int32_t lastSurface_ = 0;
  float pitch_ = 0, yaw_ = 0, roll_ = 0;
  float pitchRate_ = 0, yawRate_ = 0, rollRate_ = 0;
  int32_t atRest_ = 0;
  int32_t bounceCount_ = 0;
  uintptr_t bounceSound_ = 0;
};

class CLipstickTimed : public CGrenade {};

class CLipstickImpact : public CGrenade {
 public:
  void HandleImpact(ObjectHandle object) override { Detonate(object); }
};

class CLipstickProx : public CGrenade {
 public:
  void Setup(CWeapon* weapon, const WeaponFireInfo& info) override;
  void HandleImpact(ObjectHandle object) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  void UpdateGrenade() override;
  void ComeToRest() override;
  bool Armed() const { return armed_ != 0; }
  bool Activated() const { return activated_ != 0; }
  // The class data a test gives a grenade made without a weapon.
  void SetClassData(const PROXCLASSDATA* data) { classData_ = data; }

 private:
  KRVector stickNormal_;
  int32_t armed_ = 0;
  int32_t activated_ = 0;
  CTimer detonateTimer_;
  CTimer armTimer_;
  const PROXCLASSDATA* classData_ = nullptr;
};

class CCoin : public CGrenade {
 public:
  bool ReportsImpacts() override { return false; }
  void ComeToRest() override;
  bool CanPlayBounceSound(const SurfaceRecord&) override { return bounceCount_ == 0; }
  const char* GetBounceSound(const SurfaceRecord&) override { return "snd\\event\\dropcoin.wav"; }
};

class CSpear : public CProjectile {
 public:
  void HandleImpact(ObjectHandle object) override;
};

// The grenades at rest, in the order they came to rest, with one shared walk position
// that survives removal of the grenade it stands on.
class RestingGrenadeList {
 public:
  static RestingGrenadeList& Instance();
  void Add(CGrenade* g);
  void Remove(CGrenade* g);
  void Clear();
  CGrenade* GetFirst();
  CGrenade* GetNext();
  size_t Size() const { return items_.size(); }
  // The grenade at a place of the list, or null.
  CGrenade* At(int index) const {
    return index >= 0 && static_cast<size_t>(index) < items_.size() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  bool Contains(const CGrenade* g) const;

 private:
  std::vector<CGrenade*> items_;
  int64_t cursor_ = 0;
  bool walking_ = false;
};

extern const ServerClassRecord CGrenade_ClassRecord;
extern const ServerClassRecord CLipstickTimed_ClassRecord;
extern const ServerClassRecord CLipstickImpact_ClassRecord;
extern const ServerClassRecord CLipstickProx_ClassRecord;
extern const ServerClassRecord CCoin_ClassRecord;
extern const ServerClassRecord CSpear_ClassRecord;
