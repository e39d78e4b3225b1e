/*
 * Answers questions about weapons, ammunition and selection commands by joining the weapon
 * manager's records with the player's items. GetWeapon and GetAmmo refill one slot of a fixed
 * array on every successful call and return a pointer to it, so a later call for the same id
 * rewrites what an earlier caller holds. Ownership and counts come from items_, which may be null.
 */
#include "drev/client/client_weapon_inventory.h"

#include <algorithm>

#include "engine_services.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::game {

const WeaponEntry* ClientWeaponInventory::GetWeapon(int32_t weaponId) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (weaponId < 0 || weaponId >= kMaxIds || !weapons) return nullptr;
  const WeaponRecord* record = weapons->GetWeapon(weaponId);
  if (!record) return nullptr;
  WeaponEntry& e = weapons_[weaponId];
  e.id = weaponId;
  // This stays when the loop finds no match; the third weapon in the order gets 20 + 2 = 22.
  e.command = 255;
  for (int32_t i = 0; i < weapons->GetNumWeapons(); ++i) {
    if (weapons->GetWeaponOrder(i) == weaponId) {
      e.command = 20 + i;
      break;
    }
  }
  // The entry points into the record instead of copying the ids, so it must not outlive the weapon
  // data.
  e.ammoTypes = record->aAmmoTypes;
  // The clamp keeps readers of ammoTypes within kMaxAmmo ids and turns a negative count into 0,
  // which then makes defaultAmmo -1.
  e.ammoCount = std::clamp(record->nNumAmmoTypes, 0, WeaponEntry::kMaxAmmo);
  e.defaultAmmo = e.ammoCount > 0 ? record->aAmmoTypes[0] : -1;
  e.infiniteAmmo = record->bInfiniteAmmo ? 1 : 0;
  e.gadget = record->bGadget ? 1 : 0;
  e.hideWhenEmpty = record->bHideWhenEmpty ? 1 : 0;
  return &e;
}

const AmmoEntry* ClientWeaponInventory::GetAmmo(int32_t ammoId) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (ammoId < 0 || ammoId >= kMaxIds || !weapons) return nullptr;
  const AmmoRecord* record = weapons->GetAmmo(ammoId);
  if (!record) return nullptr;
  AmmoEntry& e = ammo_[ammoId];
  e.id = ammoId;
  e.priority = record->fPriority;
  e.melee = record->eInstDamageType == DT_MELEE ? 1 : 0;
  e.gadget = IsGadgetDamageType(record->eInstDamageType) || drev::compat::CompareNoCase(record->szName, "Coin") == 0;
  return &e;
}

int32_t ClientWeaponInventory::GetAmmoCount(int32_t ammoId) {
  return items_ ? items_->GetAmmoCount(ammoId) : -1;
}

bool ClientWeaponInventory::HasWeapon(int32_t weaponId) {
  return items_ && weaponId >= 0 && weaponId < kMaxIds && items_->IsWeaponOwned(weaponId);
}

int32_t ClientWeaponInventory::CommandToWeapon(int32_t command) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  return weapons ? weapons->GetWeaponIdForCommand(command) : -1;
}

int32_t ClientWeaponInventory::GetFirstWeaponCommand() {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  return weapons ? 20 + weapons->GetFirstPlayerWeapon() : 0;
}

int32_t ClientWeaponInventory::GetLastWeaponCommand() {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  return weapons ? 20 + weapons->GetFirstPlayerWeapon() + weapons->GetLastPlayerWeapon() : -1;
}

}  // namespace drev::game
