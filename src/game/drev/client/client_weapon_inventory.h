#pragma once
// The client weapon inventory: what the player-view weapon and the client shell ask about
// weapons, ammunition and the weapon-selection commands, answered from the weapon data
// (CWeaponMgr) and the player's statistics.
#include <cstdint>

namespace drev::game {

// What the inventory reads of the player's statistics (the interface's CPlayerStats).
class IPlayerItems {
 public:
  virtual ~IPlayerItems() = default;
  // Weapon ids 0 to 63.
  virtual bool IsWeaponOwned(int32_t weaponId) const = 0;
  // The count of that ammunition; -1 when it is not owned.
  virtual int32_t GetAmmoCount(int32_t ammoId) const = 0;
};

struct WeaponEntry {
  static constexpr int kMaxAmmo = 10;
  int32_t id = -1;
  int32_t command = -1;  // 20 + index in the weapon order, 255 when not in it
  const int32_t* ammoTypes = nullptr;  // the weapon record's ammunition ids
  int32_t ammoCount = 0;
  int32_t defaultAmmo = -1;
  uint8_t infiniteAmmo = 0;
  uint8_t gadget = 0;
  uint8_t hideWhenEmpty = 0;
};

struct AmmoEntry {
  int32_t id = -1;
  float priority = 0;
  uint8_t melee = 0;   // instant damage type MELEE
  uint8_t gadget = 0;  // a gadget damage type, or the ammunition named "Coin"
};

class IWeaponInventory {
 public:
  virtual ~IWeaponInventory() = default;
  virtual const WeaponEntry* GetWeapon(int32_t weaponId) = 0;
  virtual const AmmoEntry* GetAmmo(int32_t ammoId) = 0;
  virtual int32_t GetAmmoCount(int32_t ammoId) = 0;
  virtual bool HasWeapon(int32_t weaponId) = 0;
  virtual int32_t CommandToWeapon(int32_t command) = 0;
  virtual int32_t GetFirstWeaponCommand() = 0;
  virtual int32_t GetLastWeaponCommand() = 0;
};

class ClientWeaponInventory final : public IWeaponInventory {
 public:
  static constexpr int32_t kMaxIds = 64;

  // The player's statistics; null while there is no shell (no owned weapons, counts -1).
  void SetPlayerItems(const IPlayerItems* items) { items_ = items; }

  // Null for an id outside 0..63, without the weapon data or without a record; else the
  // entry filled from the record.
  const WeaponEntry* GetWeapon(int32_t weaponId) override;
  const AmmoEntry* GetAmmo(int32_t ammoId) override;
  // -1 when not owned or without the statistics.
  int32_t GetAmmoCount(int32_t ammoId) override;
  bool HasWeapon(int32_t weaponId) override;
  // -1 without the weapon data; the weapon-order entry of command - 20, 255 outside the order.
  int32_t CommandToWeapon(int32_t command) override;
  // 20 + FirstPlayerWeapon; 0 without the weapon data.
  int32_t GetFirstWeaponCommand() override;
  // 20 + FirstPlayerWeapon + LastPlayerWeapon; -1 without the weapon data.
  int32_t GetLastWeaponCommand() override;

 private:
  WeaponEntry weapons_[kMaxIds];
  AmmoEntry ammo_[kMaxIds];
  const IPlayerItems* items_ = nullptr;
};

}  // namespace drev::game
