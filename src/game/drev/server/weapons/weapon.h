#pragma once
// CWeapon: one weapon of an inventory (CWeapons): its type, the ammunition it fires, the
// rounds in its clip, up to four fitted mods, and the fire operation that turns one
// trigger pull into projectiles or instant hits. DoFire enforces the fire rate, checks the
// ammunition, prepares the weapon effect's suppression bits (weapon_fx_message.h), spreads each
// vector of the round from the request's seed and hands each vector to a projectile
// object (ammunition type 1) or to the hit scan (type 0), both reached through
// projectile_services.h.
#include <cstdint>

#include "base_class.h"
#include "ikr_server.h"
#include "drev/shared/mission_data.h"  // CModData: one fitted-mod slot (255 empty)

struct WeaponRecord;
struct AmmoRecord;
struct ModRecord;
class CWeapons;

// One fire request, filled by the caller; DoFire replaces the direction with each
// vector's spread direction.
struct WeaponFireInfo {
  ObjectHandle firedFrom = 0;   // the shooter; 0 refuses the shot
  ObjectHandle testObject = 0;  // tested for a point-blank hit; 0 none
  KRVector direction;
  KRVector firePosition;   // where traces and projectiles start
  KRVector flashPosition;  // where the effects start
  uint8_t seed = 0;
  int32_t alternateFire = 0;
  float spreadUp = 0;     // 0 gives MinPerturb, 1 MaxPerturb
  float spreadRight = 0;
  int32_t velocityOverride = 0;
  float velocity = 0;
  uint32_t timestamp = 0;  // ms
};

class CWeapon {
 public:
  static constexpr int kModSlots = 4;
  // DoFire's answer for a shot fired (or an empty clip found).
  static constexpr int32_t kFired = 3;

  CWeapon() = default;
  CWeapon(const CWeapon&) = delete;
  CWeapon& operator=(const CWeapon&) = delete;
  virtual ~CWeapon() = default;
  // 0 when not allowed; else draws the seed (2..255) and the timestamp (game time in ms).
  virtual int32_t Fire(WeaponFireInfo& info, bool allowed);
  virtual void Deselect() {}
  // Refills the clip from the owner's ammunition.
  virtual void Select();
  // kFired when the weapon fired or found its clip empty, 0 when it refused.
  virtual int32_t DoFire(WeaponFireInfo& info);
  // A projectile object of the ammunition's projectile class at the fire position.
  virtual bool CreateProjectile(const KRRotation& rotation, WeaponFireInfo& info);

  // False without inventory or owner, or when the weapon or ammunition record is missing.
  bool Init(CWeapons* inventory, ObjectHandle owner, int32_t weaponId, int32_t ammoId);
  // n = amount, or the owner's count when amount < 0; refills the clip to min(n, clip size)
  // when it is not full. Returns n (amount without an inventory).
  int32_t ReloadClip(int32_t ignored, int32_t amount);
  bool AttachMod(int32_t modId);
  bool HasMod(int32_t modId) const;
  // The first fitted mod of type 0; null when none.
  const ModRecord* GetSilencer() const;
  float GetInstDamage() const;
  float GetProgDamage() const;
  // 0.25, 0.5, 1.0 or 1.5 by the game's difficulty for an AI owner; 1.0 otherwise.
  float GetDamageDifficultyFactor() const;
  void SetModelObject(ObjectHandle handle);
  ObjectHandle GetModelObject() const { return modelObject_; }
  void CacheFiles() const;
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  ObjectHandle GetOwner() const { return owner_; }
  bool Have() const { return have_ != 0; }
  void SetHave(bool have) { have_ = have ? 1 : 0; }
  int32_t GetClip() const { return clip_; }
  void SetClip(int32_t clip) { clip_ = clip; }
  int32_t GetAmmoId() const { return ammoId_; }
  void SetAmmoId(int32_t ammoId);
  int32_t GetWeaponId() const { return weaponId_; }
  CWeapons* GetInventory() const { return inventory_; }
  void SetInventory(CWeapons* inventory) { inventory_ = inventory; }
  int32_t GetModId(int slot) const { return slot >= 0 && slot < kModSlots ? mods_[slot].m_nID : 255; }
  int32_t GetShotCounter() const { return shotCounter_; }
  uint32_t GetLastFireTime() const { return lastFireTime_; }
  void SetLastFireTime(uint32_t ms) { lastFireTime_ = ms; }
  float GetDamageFactor() const { return damageFactor_; }
  void SetDamageFactor(float f) { damageFactor_ = f; }
  float GetLifetimeOverride() const { return lifetimeOverride_; }
  void SetLifetimeOverride(float f) { lifetimeOverride_ = f; }
  const WeaponRecord* GetWeaponRecord() const { return weaponRecord_; }
  const AmmoRecord* GetAmmoRecord() const { return ammoRecord_; }

 private:
  void LookUpRecords();
  int32_t ClipSize() const;

  ObjectHandle owner_ = 0;
  ObjectHandle modelObject_ = 0;
  uint8_t reservedByte_ = 0;
  int32_t have_ = 0;
  int32_t clip_ = 1;
  float damageFactor_ = 1.0f;
  float secondFactor_ = 1.0f;
  float lifetimeOverride_ = -1.0f;
  int32_t ammoId_ = 0;
  int32_t weaponId_ = 0;
  CWeapons* inventory_ = nullptr;
  CModData mods_[kModSlots];
  const WeaponRecord* weaponRecord_ = nullptr;
  const AmmoRecord* ammoRecord_ = nullptr;
  int32_t shotCounter_ = 0;
  uint32_t lastFireTime_ = 0;
};
