#pragma once
// What a shot asks of the projectiles: the hit scan of one instant-hit vector (the
// inventory's hit-scan projectile) and the set-up of a projectile object made from the
// ammunition's projectile class. The combat part of the game provides them
// (InstallProjectileServices); tests may install their own in its place.
#include "base_class.h"

class CWeapon;
class CWeapons;
struct WeaponFireInfo;

class IProjectileServices {
 public:
  virtual ~IProjectileServices() = default;
  // One vector of an instant-hit round (ammunition type 0), spread already applied.
  virtual void HitScan(CWeapon& weapon, const WeaponFireInfo& info) = 0;
  // A new projectile object (ammunition type 1); false leaves the shot unfired and the
  // weapon removes the object again.
  virtual bool SetupProjectile(BaseClass* projectile, CWeapon& weapon, const WeaponFireInfo& info) = 0;
  // Makes now what the inventory's instant-hit rounds reuse shot after shot, so that its
  // first shot in play allocates nothing (an inventory armed with such a weapon).
  virtual void PrepareHitScan(CWeapons& inventory) { (void)inventory; }
};

// The installed services, process-wide, server thread only. Installing null puts the
// combat part's own services back; Get never answers null.
void SetProjectileServices(IProjectileServices* services);
IProjectileServices* GetProjectileServices();
