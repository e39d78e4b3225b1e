// The damage aggregate over the real engine server: hits, armour, progressive damage,
// trigger words, triggers, the player's death notice and the save blob.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace drev::test {
namespace {

// Puts a crate's or a player's damage aggregate through messages sent over the engine and reads
// the outcome back from its damage member. Hits travel as a DamageRecord; destroying, resetting,
// healing and the frame update arrive as messages of their own. Hit points, armour and progressive
// slots therefore change the way they do in play, apart from the direct setters that arrange a
// case. The tests also lean on state beyond the object: console variables, the thread's frame time
// and the cinematic camera count. A test that changes one of these sets it back at its end.
class DestructibleTest : public testing::Test, public ServerFramework {
 protected:
  // Starts with hit points and armour both at their maximum, so the first Heal on a new crate
  // finds nothing to restore. With the default of no armour, a hit comes off the hit points whole.
  TestCrate* Crate(float hp, float armor = 0) {
    auto* c = Create<TestCrate>(TestCrate_ClassRecord, "Crate");
    c->damage.SetMaxHitPoints(hp);
    c->damage.SetHitPoints(hp);
    c->damage.SetMaxArmor(armor);
    c->damage.SetArmor(armor);
    return c;
  }
  // A duration of 0 takes the amount off at once; a positive one parks the record in a progressive
  // slot that MID_UPDATE later works through. The container goes to Send beside the record and
  // decides which slot is reused.
  void Hit(BaseClass* target, float amount, int type = 0, ObjectHandle damager = 0, float duration = 0,
           ObjectHandle container = 0) {
    DamageRecord r;
    r.amount = amount;
    r.damageType = type;
    r.damager = damager;
    r.duration = duration;
    r.Send(target, target->GetHandle(), container);
  }
};

// Armour takes its share first and the rest comes off the hit points: 25 against 10 armour leaves
// 15, so 100 becomes 85. In the first row 10 - 9 leaves exactly 1, which counts as death and reads
// back as 0, while 1.5 survives.
TEST_F(DestructibleTest, HitsArmourAndDeath) {
  struct Case {
    float hp, armor;
    int type;
    float amount;
    float hpAfter, armorAfter;
    bool dead;
  } cases[] = {
      {10, 0, 0, 9, 0, 0, true},        // 1 or less kills
      {10, 0, 0, 8.5f, 1.5f, 0, false},
      {100, 10, 2, 25, 85, 0, false},   // BULLET: armour absorbs 10
      {100, 10, 3, 25, 75, 10, false},  // BURN: armour untouched
      {100, 30, 7, 25, 100, 5, false},  // EXPLODE fully absorbed
  };
  for (const Case& c : cases) {
    // Each row gets its own crate, so no damage or death carries over from the row before.
    auto* crate = Crate(c.hp, c.armor);
    Hit(crate, c.amount, c.type);
    EXPECT_FLOAT_EQ(crate->damage.GetHitPoints(), c.hpAfter) << c.amount;
    EXPECT_FLOAT_EQ(crate->damage.GetArmor(), c.armorAfter) << c.amount;
    EXPECT_EQ(crate->damage.IsDead(), c.dead) << c.amount;
  }
}

// Each point of armour absorbs two points of damage here: 10 armour stops 20 of the 30, and 100 -
// 10 leaves 90. A crate under the same rule as the table above would have absorbed only 10.
TEST_F(DestructibleTest, ThePlayerInSinglePlayerSpendsHalfTheArmour) {
  auto* player = Create<TestPlayer>(CPlayerObj_ClassRecord, "Player");
  player->damage.SetMaxHitPoints(100);
  player->damage.SetHitPoints(100);
  player->damage.SetMaxArmor(10);
  player->damage.SetArmor(10);
  Hit(player, 30, 2);
  EXPECT_FLOAT_EQ(player->damage.GetHitPoints(), 90);  // 20 absorbed
  EXPECT_FLOAT_EQ(player->damage.GetArmor(), 0);
}

TEST_F(DestructibleTest, DamageScaleAndSetDamage) {
  auto* crate = Crate(100);
  // The scale applies before the subtraction: 40 x 0.5 = 20, so 100 drops to 80.
  SetVar("DamageScale", "0.5");
  Hit(crate, 40);
  EXPECT_FLOAT_EQ(crate->damage.GetHitPoints(), 80);
  SetVar("DamageScale", "1");
  // With SetDamage at 0 the hit points stay at 80, yet the hit is still recorded as the last
  // damage, at its full 40 because the scale is back at 1.
  SetVar("SetDamage", "0");
  Hit(crate, 40);
  EXPECT_FLOAT_EQ(crate->damage.GetHitPoints(), 80);
  EXPECT_FLOAT_EQ(crate->damage.GetLastDamage(), 40);
  SetVar("SetDamage", "1");
}

TEST_F(DestructibleTest, DestroyAndResetWords) {
  auto* crate = Crate(50);
  // DESTROY works as 100000 points of damage. Under the never-destroy flag the hit points may run
  // far below zero without the object dying.
  crate->damage.SetNeverDestroy(true);
  SendTriggerMsgToObject(nullptr, crate->GetHandle(), "DESTROY");
  EXPECT_FLOAT_EQ(crate->damage.GetHitPoints(), 50 - 100000);
  EXPECT_FALSE(crate->damage.IsDead());
  crate->damage.SetNeverDestroy(false);
  SendTriggerMsgToObject(nullptr, crate->GetHandle(), "destroy");
  EXPECT_TRUE(crate->damage.IsDead());
  SendTriggerMsgToObject(nullptr, crate->GetHandle(), "RESET");  // ignored while dead
  EXPECT_TRUE(crate->damage.IsDead());
  // A live crate is needed to see the reset work: 50 - 20 = 30, then back to the maximum of 50.
  // The word matches in either case.
  auto* other = Crate(50);
  Hit(other, 20);
  SendTriggerMsgToObject(nullptr, other->GetHandle(), "reset");
  EXPECT_FLOAT_EQ(other->damage.GetHitPoints(), 50);
}

TEST_F(DestructibleTest, DamageTriggerCounterAndSends) {
  auto* bell = Create<TestLamp>(TestLamp_ClassRecord, "Bell");
  auto* crate = Crate(1000);
  // The 3 is the hit on which sending starts and the 2 is how many sends are allowed, so hits one,
  // two, five and six stay silent. The 1000 hit points keep the crate alive throughout.
  crate->damage.SetDamageTrigger("Bell", "RING", 3, 2);
  for (int i = 0; i < 6; ++i) Hit(crate, 1);
  EXPECT_EQ(bell->received, (std::vector<std::string>{"RING", "RING"}));  // third and fourth hit
  auto* target = Create<TestLamp>(TestLamp_ClassRecord, "Mourner");
  auto* doomed = Crate(5);
  doomed->damage.SetDeathTrigger("Mourner", "WEEP");
  Hit(doomed, 10);
  EXPECT_EQ(target->received, std::vector<std::string>{"WEEP"});
}

TEST_F(DestructibleTest, ProgressiveDamageSlots) {
  auto* crate = Crate(1000);
  auto* volume = Create<TestLamp>(TestLamp_ClassRecord, "Acid");
  // One container keeps one slot, overwritten each time.
  for (int i = 0; i < 3; ++i) Hit(crate, 5, 9, 0, 2, volume->GetHandle());
  int busy = 0;
  for (int i = 0; i < CDestructible::kProgressiveSlots; ++i) busy += crate->damage.Progressive(i).duration > 0;
  EXPECT_EQ(busy, 1);
  // Fill the rest; a new record replaces the shortest only when it carries more.
  for (int i = 1; i < CDestructible::kProgressiveSlots; ++i) Hit(crate, 1, 3, 0, 3 + i);
  // Records compete by amount times duration. The fillers last 4 or more, so the container's
  // record, lasting 2, is the shortest and the one a newcomer must beat.
  Hit(crate, 5, 3, 0, 1);  // 1 x 5 = 5 < 2 x 5 = 10 of the shortest: dropped
  bool found = false;
  for (int i = 0; i < CDestructible::kProgressiveSlots; ++i) found |= crate->damage.Progressive(i).duration == 1;
  EXPECT_FALSE(found);
  Hit(crate, 6, 3, 0, 2);  // 12 > 10: replaces the container's slot
  found = false;
  // No earlier record had an amount of 6, so finding one proves that the new record got a slot.
  for (int i = 0; i < CDestructible::kProgressiveSlots; ++i) found |= crate->damage.Progressive(i).amount == 6;
  EXPECT_TRUE(found);
  // The update runs the slots with the frame time; an active cinematic camera drops them.
  drev::compat::SetThreadFrameTime(100.0f);
  const float before = crate->damage.GetHitPoints();
  crate->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_LT(crate->damage.GetHitPoints(), before);
  g_nActiveCinematicCameras = 1;
  crate->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  for (int i = 0; i < CDestructible::kProgressiveSlots; ++i) EXPECT_LE(crate->damage.Progressive(i).duration, 0);
  // The camera count is a global that outlives the fixture; left at 1, it would make later updates
  // drop their progressive damage.
  g_nActiveCinematicCameras = 0;
  drev::compat::SetThreadFrameTime(-1.0f);
}

TEST_F(DestructibleTest, HealAndRepairAnswerTheSender) {
  auto* crate = Crate(100, 10);
  EXPECT_EQ(crate->damage.Heal(5), 0u);  // full
  // Damage type 0 passes the armour by, so the 10 armour absorbs nothing and 100 - 30 leaves 70.
  Hit(crate, 30);
  crate->damage.SetCanHeal(false);
  EXPECT_EQ(crate->damage.Heal(5), 1u);
  EXPECT_FLOAT_EQ(crate->damage.GetHitPoints(), 70);
  crate->damage.SetCanHeal(true);
  auto* medkit = Create<TestLamp>(TestLamp_ClassRecord, "Medkit");
  SetVar("HealScale", "2");
  // The heal message carries a single float, the amount before scaling: 10 x 2 = 20 lifts 70 to
  // 90.
  IKRMessage* msg = engine.StartMessageToObject(medkit, crate->GetHandle(), MID_HEAL);
  engine.WriteMsgFloat(msg, 10);
  engine.EndMessage(msg);
  SetVar("HealScale", "1");
  EXPECT_FLOAT_EQ(crate->damage.GetHitPoints(), 90);
}

TEST_F(DestructibleTest, TheSaveBlobRoundTrips) {
  auto* crate = Crate(80, 20);
  auto* attacker = Create<TestLamp>(TestLamp_ClassRecord, "Attacker");
  crate->damage.SetDamageTrigger("Bell", "RING", 2, 3);
  crate->damage.SetKillerMessage("GLOAT");
  Hit(crate, 7, 2, attacker->GetHandle());
  Hit(crate, 4, 9, attacker->GetHandle(), 5);
  // Handles are paired with save numbers here, and the list given to LoadBlob is indexed by those
  // numbers: the attacker is saved as 2 and found again at position 2. Position 0 stands for no
  // object. The two lists must agree, or the damagers checked below would resolve to the wrong
  // object.
  const auto blob = SaveBlob(crate, {{crate->GetHandle(), 1}, {attacker->GetHandle(), 2}});
  auto* copy = Create<TestCrate>(TestCrate_ClassRecord, "Copy");
  LoadBlob(copy, blob, {0, crate->GetHandle(), attacker->GetHandle()});
  EXPECT_FLOAT_EQ(copy->damage.GetHitPoints(), crate->damage.GetHitPoints());
  EXPECT_FLOAT_EQ(copy->damage.GetArmor(), crate->damage.GetArmor());
  EXPECT_EQ(copy->damage.GetLastDamager(), attacker->GetHandle());
  EXPECT_EQ(copy->damage.Progressive(0).damager, attacker->GetHandle());
  EXPECT_FLOAT_EQ(copy->damage.Progressive(0).duration, 5);
  // Saving the copy gives the same bytes.
  EXPECT_EQ(SaveBlob(copy, {{crate->GetHandle(), 1}, {attacker->GetHandle(), 2}}), blob);
}

TEST_F(DestructibleTest, ThePlayersDeathCountsAKill) {
  auto* player = Create<TestPlayer>(CPlayerObj_ClassRecord, "Player");
  player->damage.SetMaxHitPoints(10);
  player->damage.SetHitPoints(10);
  // Starting above zero makes the single lost frag visible: 3 becomes 2.
  player->frags = 3;
  Hit(player, 50);  // a death with no other killer is a suicide
  EXPECT_TRUE(player->damage.IsDead());
  EXPECT_EQ(player->frags, 2);
}

}  // namespace
}  // namespace drev::test
