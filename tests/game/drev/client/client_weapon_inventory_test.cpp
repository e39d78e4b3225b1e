// The client weapon inventory over a small weapons file and the player's owned items.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "drev/client/client_weapon_inventory.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_engine.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::game::ClientWeaponInventory;
using drev::test::ButeBuilder;
using drev::test::GameDataEngine;

// Ammunition: 0 Shells, 1 Blade (melee), 2 Picks (a gadget damage type), 3 COIN.
// Weapons: 0 Shotgun (two ammunition types), 1 Knife (infinite), 2 Pickset (gadget, hidden
// when empty), 3 Spare (no ammunition, not in the order).
std::string WeaponsText() {
  ButeBuilder b;
  b.Tag("Ammo0").Str("Name", "Shells").Num("Priority", 2.5).Num("InstDamageType", 2);
  b.Tag("Ammo1").Str("Name", "Blade").Num("Priority", 1).Num("InstDamageType", 13);
  b.Tag("Ammo2").Str("Name", "Picks").Num("InstDamageType", 24);
  // Expected to count as a gadget although its damage type is 0, unlike Picks, which has type 24.
  // It has no Priority either and reads back as 0.
  b.Tag("Ammo3").Str("Name", "COIN").Num("InstDamageType", 0);
  b.Tag("Weapon0").Str("Name", "Shotgun").Numbered("AmmoName", {"Shells", "Blade"});
  b.Tag("Weapon1").Str("Name", "Knife").Numbered("AmmoName", {"Blade"}).Num("InfiniteAmmo", 1);
  b.Tag("Weapon2").Str("Name", "Pickset").Numbered("AmmoName", {"Picks"}).Num("Gadget", 1).Num("HideWhenEmpty", 1);
  b.Tag("Weapon3").Str("Name", "Spare");
  // The position in this list fixes the command, counted from 20: Knife 20, Shotgun 21, Pickset
  // 22. It differs from the id order on purpose, so mixing up ids and commands fails the test.
  b.Tag("WeaponOrder").Str("Weapon0", "Knife").Str("Weapon1", "Shotgun").Str("Weapon2", "Pickset");
  // Still part of the WeaponOrder tag opened just above, since values go to the latest tag. Both
  // numbers are positions in the order, giving commands 20 to 22.
  b.Num("FirstPlayerWeapon", 0).Num("LastPlayerWeapon", 2);
  return b.Text();
}

// Stands in for the player's statistics. It accepts any id, even one the weapon data lacks, which
// lets a test separate ownership from the existence of a weapon.
class OwnedItems : public drev::game::IPlayerItems {
 public:
  bool IsWeaponOwned(int32_t id) const override { return weapons.count(id) > 0; }
  int32_t GetAmmoCount(int32_t id) const override {
    auto it = ammo.find(id);
    // An ammunition type that was never set answers -1, not 0.
    return it == ammo.end() ? -1 : it->second;
  }
  std::set<int32_t> weapons;
  std::map<int32_t, int32_t> ammo;
};

TEST(ClientWeaponInventoryTest, WithoutWeaponDataOrStatistics) {
  // A precondition: a weapon manager left alive by another test would make the null results below
  // meaningless.
  ASSERT_EQ(CWeaponMgr::Instance(), nullptr);
  ClientWeaponInventory inventory;
  EXPECT_EQ(inventory.GetWeapon(0), nullptr);
  EXPECT_EQ(inventory.GetAmmo(0), nullptr);
  // Without weapon data the answer is -1; with data loaded, a command that has no weapon gives 255
  // instead.
  EXPECT_EQ(inventory.CommandToWeapon(20), -1);
  // First 0 and last -1 form an empty range, so a loop from first to last runs zero times.
  EXPECT_EQ(inventory.GetFirstWeaponCommand(), 0);
  EXPECT_EQ(inventory.GetLastWeaponCommand(), -1);
  EXPECT_EQ(inventory.GetAmmoCount(0), -1);
  EXPECT_FALSE(inventory.HasWeapon(0));
}

TEST(ClientWeaponInventoryTest, EntriesCommandsAndOwnedItems) {
  GameDataEngine engine({{"Weapons.txt", WeaponsText()}});
  // The inventory is never handed this manager and finds it by itself, so the manager must be
  // loaded before the lookups and stay alive through them.
  CWeaponMgr weapons;
  ASSERT_EQ(weapons.Init(&engine, "Weapons.txt"), 1);
  ClientWeaponInventory inventory;

  struct WeaponCase {
    int32_t id;
    // The default is the weapon's first listed type: Shells (0) for the Shotgun, which also takes
    // Blade. Spare has no types and is not in the order, so it gets count 0, default -1 and
    // command 255.
    int32_t command, ammoCount, defaultAmmo;
    uint8_t infinite, gadget, hide;
  } weaponCases[] = {
      {0, 21, 2, 0, 0, 0, 0},
      {1, 20, 1, 1, 1, 0, 0},
      {2, 22, 1, 2, 0, 1, 1},
      {3, 255, 0, -1, 0, 0, 0},
  };
  for (const WeaponCase& c : weaponCases) {
    SCOPED_TRACE(c.id);
    const drev::game::WeaponEntry* e = inventory.GetWeapon(c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, c.id);
    EXPECT_EQ(e->command, c.command);
    EXPECT_EQ(e->ammoCount, c.ammoCount);
    EXPECT_EQ(e->defaultAmmo, c.defaultAmmo);
    EXPECT_EQ(e->infiniteAmmo, c.infinite);
    EXPECT_EQ(e->gadget, c.gadget);
    EXPECT_EQ(e->hideWhenEmpty, c.hide);
    EXPECT_EQ(e->ammoTypes, weapons.GetWeapon(c.id)->aAmmoTypes);
  }
  // Ids 0 to 3 exist; -1 and 4 are the nearest on either side, and 63 and 64 lie far past the
  // data.
  for (int32_t id : {-1, 4, 63, 64}) EXPECT_EQ(inventory.GetWeapon(id), nullptr) << id;

  struct AmmoCase {
    int32_t id;
    float priority;
    uint8_t melee, gadget;
  } ammoCases[] = {{0, 2.5f, 0, 0}, {1, 1, 1, 0}, {2, 0, 0, 1}, {3, 0, 0, 1}};
  for (const AmmoCase& c : ammoCases) {
    SCOPED_TRACE(c.id);
    const drev::game::AmmoEntry* e = inventory.GetAmmo(c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->priority, c.priority);
    EXPECT_EQ(e->melee, c.melee);
    EXPECT_EQ(e->gadget, c.gadget);
  }
  EXPECT_EQ(inventory.GetAmmo(64), nullptr);

  // One below the first command. It gives the same 255 as the unfilled fourth position, 23, and as
  // 24 beyond it.
  EXPECT_EQ(inventory.CommandToWeapon(19), 255);
  EXPECT_EQ(inventory.CommandToWeapon(20), 1);
  EXPECT_EQ(inventory.CommandToWeapon(21), 0);
  EXPECT_EQ(inventory.CommandToWeapon(23), 255);  // the order fills three of four entries
  EXPECT_EQ(inventory.CommandToWeapon(24), 255);
  EXPECT_EQ(inventory.GetFirstWeaponCommand(), 20);
  EXPECT_EQ(inventory.GetLastWeaponCommand(), 22);

  OwnedItems owned;
  // Id 64 is owned here but has no weapon record, so HasWeapon must still refuse it: owning alone
  // isn't enough.
  owned.weapons = {0, 64};
  owned.ammo = {{0, 12}};
  EXPECT_FALSE(inventory.HasWeapon(0));  // no statistics yet
  inventory.SetPlayerItems(&owned);
  EXPECT_TRUE(inventory.HasWeapon(0));
  EXPECT_FALSE(inventory.HasWeapon(1));
  EXPECT_FALSE(inventory.HasWeapon(64));
  EXPECT_EQ(inventory.GetAmmoCount(0), 12);
  // The player has no entry for Blade, so the -1 from the items passes through unchanged.
  EXPECT_EQ(inventory.GetAmmoCount(1), -1);
}

}  // namespace
