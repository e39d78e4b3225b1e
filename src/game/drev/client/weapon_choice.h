#pragma once
// The choice rules of the player's weapons and ammunition, read from the client weapon
// inventory: the best ammunition of a weapon, the next usable ammunition and whether there is
// another one, the next weapon worth switching to, what replaces a weapon that ran dry, and
// whether a weapon is out of ammunition. A weapon id without a weapon entry gives -1, none or
// true as each says.
#include <cstdint>

#include "drev/client/client_weapon_inventory.h"

namespace drev::game {

// A gadget's first ammunition with a count above 0; for other weapons the one with the
// highest priority among those with a count above 0 (the first wins a tie). Without any: the
// default ammunition of a weapon with infinite ammunition, else -1.
int32_t GetBestAmmo(IWeaponInventory& inventory, int32_t weapon);
// Walking the weapon's ammunition list cyclically from the entry after the given one (from
// index 1 when the given one is not in it): the first with a count above 0, else the given.
int32_t GetNextAmmo(IWeaponInventory& inventory, int32_t weapon, int32_t ammo);
// The same walk: whether its first ammunition with a count above 0 differs from the given.
bool HasAlternativeAmmo(IWeaponInventory& inventory, int32_t weapon, int32_t ammo);
// The next owned weapon by weapon command (wrapping) with ammunition or infinite ammunition,
// preferring any that is no melee weapon; gadgets and coins are skipped; -1 when none.
int32_t GetNextWeapon(IWeaponInventory& inventory, int32_t weapon);
// True for a weapon id without an entry; false with infinite ammunition or any ammunition of
// its list with a count of 1 or more.
bool IsOutOfAmmo(IWeaponInventory& inventory, int32_t weapon);

struct WeaponReplacement {
  enum Kind : int32_t { kNone = 0, kAmmo = 1, kWeapon = 2 } kind = kNone;
  int32_t id = -1;
};
// Another ammunition of the weapon (GetBestAmmo), else another weapon (GetNextWeapon).
WeaponReplacement GetReplacement(IWeaponInventory& inventory, int32_t weapon);

}  // namespace drev::game
