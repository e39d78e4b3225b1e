// The weapon and ammunition choice rules over a hand-made inventory: the best ammunition, the
// next weapon worth switching to (melee last, gadgets and coins never), another ammunition to
// switch to, what replaces a weapon that ran dry.
#include "drev/client/weapon_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

using namespace drev::game;

// Weapons by id with their command (20 + order index), ammunition lists and counts; the order
// runs from command 20 to 25.
class FakeInventory : public IWeaponInventory {
 public:
  struct Weapon {
    int32_t command;
    std::vector<int32_t> ammo;
    bool infinite = false;
    bool gadget = false;
  };
  void AddWeapon(int32_t id, Weapon w) {
    lists_[id] = w.ammo;
    WeaponEntry& e = weapons_[id];
    e.id = id;
    e.command = w.command;
    e.ammoTypes = lists_[id].data();
    e.ammoCount = static_cast<int32_t>(w.ammo.size());
    e.defaultAmmo = w.ammo.empty() ? -1 : w.ammo[0];
    e.infiniteAmmo = w.infinite;
    e.gadget = w.gadget;
  }
  void AddAmmo(int32_t id, float priority, bool melee = false, bool gadget = false) {
    ammo_[id] = AmmoEntry{id, priority, static_cast<uint8_t>(melee), static_cast<uint8_t>(gadget)};
  }

  const WeaponEntry* GetWeapon(int32_t id) override {
    auto it = weapons_.find(id);
    return it == weapons_.end() ? nullptr : &it->second;
  }
  const AmmoEntry* GetAmmo(int32_t id) override {
    auto it = ammo_.find(id);
    return it == ammo_.end() ? nullptr : &it->second;
  }
  int32_t GetAmmoCount(int32_t id) override {
    auto it = counts.find(id);
    return it == counts.end() ? -1 : it->second;
  }
  bool HasWeapon(int32_t id) override { return owned.count(id) != 0; }
  int32_t CommandToWeapon(int32_t command) override {
    for (const auto& [id, e] : weapons_)
      if (e.command == command) return id;
    return 255;
  }
  int32_t GetFirstWeaponCommand() override { return 20; }
  int32_t GetLastWeaponCommand() override { return 25; }

  std::map<int32_t, int32_t> counts;
  std::set<int32_t> owned;

 private:
  std::map<int32_t, WeaponEntry> weapons_;
  std::map<int32_t, AmmoEntry> ammo_;
  std::map<int32_t, std::vector<int32_t>> lists_;
};

// Ammunition: 0 Rounds (priority 1), 1 Hollow (priority 3), 2 Slugs (priority 3), 3 Blade
// (melee), 4 Picks (gadget), 5 Coin (gadget). Weapons by command: 20 Pistol (0, 1, 2),
// 21 Knife (3, infinite), 22 Picks (4, gadget), 23 Coin (5), 24 Rifle (0), 25 Cleaver (3).
class ChoiceTest : public testing::Test {
 protected:
  ChoiceTest() {
    inv.AddAmmo(0, 1);
    inv.AddAmmo(1, 3);
    inv.AddAmmo(2, 3);
    inv.AddAmmo(3, 0, true);
    inv.AddAmmo(4, 0, false, true);
    inv.AddAmmo(5, 0, false, true);
    inv.AddWeapon(kPistol, {20, {0, 1, 2}});
    inv.AddWeapon(kKnife, {21, {3}, true});
    inv.AddWeapon(kPicks, {22, {4}, false, true});
    inv.AddWeapon(kCoin, {23, {5}});
    inv.AddWeapon(kRifle, {24, {0}});
    inv.AddWeapon(kCleaver, {25, {3}});
  }
  static constexpr int32_t kPistol = 0, kKnife = 1, kPicks = 2, kCoin = 3, kRifle = 4, kCleaver = 5;
  FakeInventory inv;
};

TEST_F(ChoiceTest, BestAmmoByPriorityAndGadgetOrder) {
  struct Case {
    const char* name;
    int32_t weapon;
    std::map<int32_t, int32_t> counts;
    int32_t best;
  } cases[] = {
      {"highest priority with a count, the first of a tie", kPistol, {{0, 5}, {1, 5}, {2, 5}}, 1},
      {"a count of 0 does not count", kPistol, {{0, 5}, {1, 0}, {2, 2}}, 2},
      {"none left", kPistol, {{0, 0}}, -1},
      {"infinite ammunition falls back to the default", kKnife, {}, 3},
      {"a gadget takes the first of its list with a count", kPicks, {{4, 1}}, 4},
      {"no entry", 40, {{0, 5}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inv.counts = c.counts;
    EXPECT_EQ(GetBestAmmo(inv, c.weapon), c.best);
  }
}

// The walk starts after the weapon's own command and wraps; the first owned weapon with
// ammunition that is neither melee nor a gadget or coin wins; a melee one only when nothing
// else is usable (the last seen); -1 when nothing is.
TEST_F(ChoiceTest, NextWeaponPrefersGunsOverMeleeAndSkipsGadgets) {
  struct Case {
    const char* name;
    int32_t from;
    std::set<int32_t> owned;
    std::map<int32_t, int32_t> counts;
    int32_t next;
  } cases[] = {
      {"the rifle after the pistol, past knife, picks and coin", kPistol,
       {kPistol, kKnife, kPicks, kCoin, kRifle}, {{0, 3}, {4, 2}, {5, 1}}, kRifle},
      {"wrapping round to the pistol", kRifle, {kPistol, kRifle}, {{0, 3}}, kPistol},
      {"only melee and gadgets owned: the last melee weapon seen", kPistol,
       {kPistol, kKnife, kPicks, kCleaver}, {{3, 1}, {4, 2}}, kCleaver},
      {"a weapon without ammunition is no candidate", kPistol, {kPistol, kRifle}, {{0, 0}}, -1},
      {"nothing usable", kPistol, {kPistol, kPicks}, {{4, 5}}, -1},
      {"not owned is no candidate", kPistol, {kPistol}, {{0, 3}}, -1},
      {"no entry", 40, {kRifle}, {{0, 3}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inv.owned = c.owned;
    inv.counts = c.counts;
    EXPECT_EQ(GetNextWeapon(inv, c.from), c.next);
  }
}

// The cyclic walk from the entry after the given ammunition: another with a count is an
// alternative; only the current one with a count is none.
TEST_F(ChoiceTest, AlternativeAndNextAmmo) {
  struct Case {
    const char* name;
    int32_t ammo;
    std::map<int32_t, int32_t> counts;
    bool alternative;
    int32_t next;
  } cases[] = {
      {"the next with a count", 0, {{0, 1}, {1, 0}, {2, 4}}, true, 2},
      {"wrapping past the end", 2, {{0, 1}, {2, 4}}, true, 0},
      {"only the current one has a count", 1, {{1, 4}}, false, 1},
      {"nothing has a count", 1, {}, false, 1},
      {"an ammunition not in the list walks from index 1", 9, {{0, 1}, {2, 1}}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inv.counts = c.counts;
    EXPECT_EQ(HasAlternativeAmmo(inv, kPistol, c.ammo), c.alternative);
    EXPECT_EQ(GetNextAmmo(inv, kPistol, c.ammo), c.next);
  }
}

TEST_F(ChoiceTest, ReplacementAndOutOfAmmo) {
  inv.owned = {kPistol, kRifle};
  inv.counts = {{1, 2}};
  EXPECT_FALSE(IsOutOfAmmo(inv, kPistol));
  WeaponReplacement r = GetReplacement(inv, kPistol);
  EXPECT_EQ(r.kind, WeaponReplacement::kAmmo);
  EXPECT_EQ(r.id, 1);

  inv.counts = {{0, 0}, {1, 0}, {2, 0}};
  EXPECT_TRUE(IsOutOfAmmo(inv, kPistol));
  EXPECT_FALSE(IsOutOfAmmo(inv, kKnife)) << "infinite ammunition";
  EXPECT_TRUE(IsOutOfAmmo(inv, 40)) << "no entry";
  inv.owned = {kPistol, kKnife};
  r = GetReplacement(inv, kPistol);
  EXPECT_EQ(r.kind, WeaponReplacement::kWeapon);
  EXPECT_EQ(r.id, kKnife);
  inv.owned = {kPistol};
  r = GetReplacement(inv, kPistol);
  EXPECT_EQ(r.kind, WeaponReplacement::kNone);
  EXPECT_EQ(r.id, -1);
}

}  // namespace
