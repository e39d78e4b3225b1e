#pragma once
// CWeapons: the weapon inventory of one object: a CWeapon for every weapon type of the
// weapon data (owned or not), an ammunition count for every ammunition type, the current
// weapon and the hand-held model that shows it. It lives by value in the object that
// fights with it (the weapon attachment of a character, a destructible that fires when
// destroyed). The owner routes the pickups' object messages 1004 (ammunition), 1005
// (weapon) and 1008 (mod) into HandleMessage, which answers the pickup and keeps a
// player's client informed (message 103, and the change-weapon request 130).
//
// Ids are those of CWeaponMgr's records; ammunition id 254 means the weapon's default
// ammunition. Every ammunition count stays within 0 .. the ammunition's maximum.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base_class.h"
#include "ikr_server.h"
#include "drev/server/weapons/weapon.h"

// Every CWeapon any inventory has created, process-wide (server thread only). An
// inventory deletes a weapon only when it finds it here, and takes it out as it does.
class LiveWeaponRegistry {
 public:
  static LiveWeaponRegistry& Instance();
  void Add(CWeapon* weapon);
  // True when the weapon was listed (and is no longer).
  bool Remove(CWeapon* weapon);
  bool Contains(const CWeapon* weapon) const;
  size_t Count() const { return weapons_.size(); }

 private:
  std::vector<CWeapon*> weapons_;
};

// The client's command number of a weapon: 20 + its index in the weapon order; 255 for
// an id that is negative, beyond the weapon count or not in the order.
uint8_t GetWeaponCommandId(int32_t weaponId);

// The inventory's own hit-scan projectile, made by the combat part at the inventory's
// first instant-hit shot: a shot that sets off another inventory's shot (a prop destroyed
// by it that fires) never reuses the projectile of the shot still running.
class IHitScanShot {
 public:
  virtual ~IHitScanShot() = default;
};

class CWeapons {
 public:
  static constexpr int32_t kDefaultAmmo = 254;
  static constexpr int32_t kNone = 255;

  CWeapons() = default;
  CWeapons(const CWeapons&) = delete;
  CWeapons& operator=(const CWeapons&) = delete;
  ~CWeapons();

  // Binds the inventory and creates every weapon; false when an array cannot be allocated.
  bool Init(ObjectHandle owner, ObjectHandle handHeldModel);
  void Save(IKRMessage* msg, uint32_t flags);
  // Restores a saved inventory. Ammunition counts beyond this data's types are read and
  // dropped, and each count kept is clamped to its type's range.
  void Load(IKRMessage* msg, uint32_t flags);
  // The inventory's own fields, walked by Save and Load; the weapons' records and the
  // ammunition counts follow.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  void CreateWeapon(int32_t weaponId, int32_t ammoId);
  void DeleteWeapons();
  void ObtainWeapon(int32_t weaponId, int32_t ammoId, int32_t amount, bool notifyClient);
  bool ChangeWeapon(int32_t weaponId);
  void DeselectWeapon();
  // The current weapon when it is owned; null otherwise.
  CWeapon* GetCurrentWeapon() const;
  int32_t GetCurrentWeaponId() const { return currentWeapon_; }
  // The weapon object of a type (owned or not), null without one.
  CWeapon* GetWeapon(int32_t weaponId) const;

  // The amount taken (negative for a negative amount honoured); 0 without a record.
  int32_t AddAmmo(int32_t ammoId, int32_t amount);
  // A negative amount sets the maximum; false without a record.
  bool SetAmmo(int32_t ammoId, int32_t amount);
  int32_t GetAmmoCount(int32_t ammoId) const;
  void DecrementAmmo(int32_t ammoId);
  void AddMod(int32_t weaponId, int32_t modId, bool notifyClient);
  // Every weapon unowned and every count 0; the current id, clips and mods stay.
  void RemoveAll();

  // Object messages 1004, 1005 and 1008 (others ignored); always 0.
  uint32_t HandleMessage(BaseClass* ownerObject, ObjectHandle sender, uint32_t messageId, IKRMessage* msg);

  ObjectHandle GetOwner() const { return owner_; }
  ObjectHandle GetHandHeldModel() const { return handHeldModel_; }
  int32_t WeaponCount() const { return weaponCount_; }
  int32_t AmmoCount() const { return ammoCount_; }
  std::unique_ptr<IHitScanShot>& HitScanShot() { return hitScan_; }

 private:
  bool AllocateAndCreate();
  int32_t ResolveAmmo(int32_t weaponId, int32_t ammoId) const;
  // The owner as a player with a client, or null.
  class IServerPlayer* ClientPlayer() const;
  void SendPlayerInfo(uint8_t kind, uint8_t item, uint8_t subItem, float value, bool instantFlags) const;
  void SendPickedUp(BaseClass* ownerObject, ObjectHandle sender) const;
  void HandleAmmoPickup(BaseClass* ownerObject, ObjectHandle sender, IKRMessage* msg);
  void HandleWeaponPickup(BaseClass* ownerObject, ObjectHandle sender, IKRMessage* msg);
  void HandleModPickup(BaseClass* ownerObject, ObjectHandle sender, IKRMessage* msg);
  void AutoSelect(int32_t weaponId, int32_t ammoId, bool alreadyOwned) const;

  ObjectHandle owner_ = 0;
  ObjectHandle handHeldModel_ = 0;
  int32_t currentWeapon_ = -1;
  std::unique_ptr<CWeapon*[]> weapons_;
  int32_t weaponCount_ = 0;
  std::unique_ptr<int32_t[]> ammo_;
  int32_t ammoCount_ = 0;
  std::unique_ptr<IHitScanShot> hitScan_;
};
