/*
 * Decides which ammunition or weapon should come next by reading counts and records from the
 * inventory it is handed; it keeps no state and changes nothing there. The next-ammunition and
 * alternative-ammunition answers share one cyclic walk, so they agree with each other. The weapon
 * walk goes by command order and filters its candidates through the out-of-ammunition test. The
 * replacement rule ties both halves together: ammunition of the same weapon is tried first, and
 * the weapon walk runs only when that gives -1.
 */
#include "drev/client/weapon_choice.h"

namespace drev::game {
namespace {

bool HasCount(IWeaponInventory& inventory, int32_t ammo) { return inventory.GetAmmoCount(ammo) > 0; }

// The cyclic walk of the weapon's ammunition list after the given one: the first entry with a
// count above 0, or -1.
int32_t FirstUsableAfter(IWeaponInventory& inventory, const WeaponEntry& w, int32_t ammo) {
  const int32_t n = w.ammoCount;
  if (n <= 0 || !w.ammoTypes) return -1;
  int32_t index = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (w.ammoTypes[i] == ammo) {
      index = i;
      break;
    }
  }
  // The walk includes step n, so the given entry is itself tried last. With the list {4, 7, 9} and
  // 7 given, the order is 9, 4, 7.
  for (int32_t step = 1; step <= n; ++step) {
    const int32_t candidate = w.ammoTypes[(index + step) % n];
    if (HasCount(inventory, candidate)) return candidate;
  }
  return -1;
}

}  // namespace

int32_t GetBestAmmo(IWeaponInventory& inventory, int32_t weapon) {
  const WeaponEntry* w = inventory.GetWeapon(weapon);
  if (!w) return -1;
  int32_t best = -1;
  float bestPriority = 0;
  for (int32_t i = 0; w->ammoTypes && i < w->ammoCount; ++i) {
    const int32_t ammo = w->ammoTypes[i];
    if (!HasCount(inventory, ammo)) continue;
    if (w->gadget) return ammo;
    const AmmoEntry* a = inventory.GetAmmo(ammo);
    const float priority = a ? a->priority : 0;
    // The test for best < 0 lets the first stocked entry in even when its priority is 0 or
    // negative.
    if (best < 0 || priority > bestPriority) {
      best = ammo;
      bestPriority = priority;
    }
  }
  if (best >= 0) return best;
  return w->infiniteAmmo ? w->defaultAmmo : -1;
}

int32_t GetNextAmmo(IWeaponInventory& inventory, int32_t weapon, int32_t ammo) {
  const WeaponEntry* w = inventory.GetWeapon(weapon);
  const int32_t next = w ? FirstUsableAfter(inventory, *w, ammo) : -1;
  return next >= 0 ? next : ammo;
}

bool HasAlternativeAmmo(IWeaponInventory& inventory, int32_t weapon, int32_t ammo) {
  const WeaponEntry* w = inventory.GetWeapon(weapon);
  const int32_t next = w ? FirstUsableAfter(inventory, *w, ammo) : -1;
  return next >= 0 && next != ammo;
}

bool IsOutOfAmmo(IWeaponInventory& inventory, int32_t weapon) {
  const WeaponEntry* w = inventory.GetWeapon(weapon);
  if (!w) return true;
  if (w->infiniteAmmo) return false;
  for (int32_t i = 0; w->ammoTypes && i < w->ammoCount; ++i)
    if (inventory.GetAmmoCount(w->ammoTypes[i]) >= 1) return false;
  return true;
}

int32_t GetNextWeapon(IWeaponInventory& inventory, int32_t weapon) {
  const WeaponEntry* own = inventory.GetWeapon(weapon);
  if (!own) return -1;
  const int32_t first = inventory.GetFirstWeaponCommand();
  const int32_t last = inventory.GetLastWeaponCommand();
  const int32_t span = last - first + 1;
  if (span <= 0) return -1;
  // A weapon outside the order starts the walk at the first command.
  const int32_t start = own->command >= first && own->command <= last ? own->command - first : -1;
  int32_t melee = -1;
  for (int32_t step = 1; step <= span; ++step) {
    const int32_t offset = start + step;
    // With commands 1 to 5 and the own command 3, start is 2 and the walk tries commands 4, 5, 1,
    // 2 before it stops at itself. From start -1 it tries the whole span once.
    if (start >= 0 && offset % span == start) break;
    const int32_t candidate = inventory.CommandToWeapon(first + offset % span);
    if (candidate == weapon || !inventory.HasWeapon(candidate) || IsOutOfAmmo(inventory, candidate)) continue;
    const WeaponEntry* w = inventory.GetWeapon(candidate);
    const AmmoEntry* a = w ? inventory.GetAmmo(w->defaultAmmo) : nullptr;
    if (a && a->gadget) continue;
    if (a && a->melee) {
      // Melee is only remembered while the walk goes on; a later melee weapon replaces an earlier
      // one.
      melee = candidate;
      continue;
    }
    return candidate;
  }
  return melee;
}

WeaponReplacement GetReplacement(IWeaponInventory& inventory, int32_t weapon) {
  // A weapon with infinite ammunition normally stops here, as GetBestAmmo falls back to its
  // default ammunition.
  if (const int32_t ammo = GetBestAmmo(inventory, weapon); ammo != -1) return {WeaponReplacement::kAmmo, ammo};
  if (const int32_t next = GetNextWeapon(inventory, weapon); next != -1) return {WeaponReplacement::kWeapon, next};
  return {};
}

}  // namespace drev::game
