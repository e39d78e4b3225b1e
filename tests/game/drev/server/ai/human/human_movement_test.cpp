// The human AI's damage rules, its push away from standing neighbours and the re-grounding
// of an AI that has left the level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drev/server/ai/human/ai_human_states.h"
#include "engine/server/engine_globals.h"
#include "human_fixture.h"

namespace drev::test {
namespace {

// Checks how human AIs answer hits, crowding and being lost, by setting up the world, driving one
// step by hand and reading the result back. Each test places its AIs through the fixture, forces
// the state or position it needs, then calls the damage, neighbour or update code directly.
// Results are read from the AI itself, its queued command text or the log. The constructor resets
// the damage alternation, which is not held per test, so the delay checks start from a known turn.
class HumanMovementTest : public ::testing::Test, public HumanFixture {
 protected:
  HumanMovementTest() { ResetHumanDamageAlternationsForTests(); }
  // The two delays of a queued "Delay %f (msg ...);Delay %f (msg ...)" text.
  static bool Delays(const char* text, float* first, float* second, std::string* tail) {
    // The width 255 leaves room for the terminating zero. The name "guard" is part of the pattern,
    // so an AI with another name never matches.
    char rest[256] = {};
    if (!text || std::sscanf(text, "Delay %f (msg guard (TARGET (Player)));Delay %f (msg guard %255[^)])", first,
                             second, rest) != 3) {
      return false;
    }
    *tail = rest;
    return true;
  }
};

TEST_F(HumanMovementTest, DamageRulesKillSilentlyKnockOutAndBurn) {
  constexpr int32_t kBullet = 2, kBurn = 3, kSleeping = 11, kStun = 12, kMelee = 13;
  struct Row {
    const char* what;
    const char* state;
    bool meleeImmune;
    int32_t type;
    float amount;
    bool dies;
    float painVolume;
  } rows[] = {
      {"melee above 100 on a melee-proof idle AI: a silent kill", "IDLE", true, kMelee, 150, true, 0.1f},
      {"melee of 100 or less on it: nothing", "IDLE", true, kMelee, 100, false, 1.0f},
      {"melee above 100 while its state lifts the distance limit: nothing", "ATTACK", true, kMelee, 150, false, 1.0f},
      {"any hit on an unconscious AI kills it", "UNCONSCIOUS TIME=100", false, kBullet, 1, true, 1.0f},
      {"a small bullet hit on an idle AI: alive", "IDLE", false, kBullet, 1, false, 1.0f},
  };
  // A row can kill its guard, so each row asks for a new one. The rows with 150 and 100 pin the
  // melee limit: exactly 100 is not enough.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TestHuman* ai = Human("guard", {0, 0, 0});
    ASSERT_NE(ai, nullptr);
    SensedPlayer* player = MakePlayer({0, 0, 300});
    Send(ai, r.state);
    // The mask holds one bit per damage type, so the type number is the shift: melee, 13, sets bit
    // 13 only.
    if (r.meleeImmune) ai->Destructible().SetCantDamageTypes(1u << kMelee);
    DamageRecord hit;
    hit.damageType = r.type;
    hit.amount = r.amount;
    hit.damager = player->GetHandle();
    ai->HandleDamage(hit);
    EXPECT_EQ(ai->IsDead(), r.dies);
    EXPECT_FLOAT_EQ(ai->PainVolume(), r.painVolume);
  }

  // Sleeping and stun hits take no hit points; they queue a delayed target and state change,
  // each kind alternating its delay between 0 to 0.25 and 0.75 to 1 seconds.
  struct Hit {
    int32_t type;
    float low, high;
    const char* state;
  } hits[] = {{kSleeping, 0, 0.25f, "UNCONSCIOUS"}, {kSleeping, 0.75f, 1, "UNCONSCIOUS"}, {kStun, 0, 0.25f, "STUNNED"},
              {kSleeping, 0, 0.25f, "UNCONSCIOUS"}, {kStun, 0.75f, 1, "STUNNED"}};
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 300});
  const float hp = ai->Destructible().GetHitPoints();
  // The order shows that each kind keeps its own turn: the third sleeping hit is back at 0 to 0.25
  // although a stun hit came between.
  for (const Hit& h : hits) {
    SCOPED_TRACE(h.state);
    // Without this, text left by the previous hit could be parsed as this one's.
    ai->ClearQueued();
    DamageRecord hit;
    hit.damageType = h.type;
    hit.amount = 50;
    hit.damager = player->GetHandle();
    ai->HandleDamage(hit);
    float a = -1, b = -2;
    std::string tail;
    ASSERT_TRUE(Delays(ai->QueuedCommand(), &a, &b, &tail)) << ai->QueuedCommand();
    EXPECT_EQ(a, b);
    EXPECT_GE(a, h.low);
    EXPECT_LE(a, h.high);
    EXPECT_EQ(tail, h.state);
    EXPECT_FLOAT_EQ(ai->Destructible().GetHitPoints(), hp);
  }
  // Burning divides the hit points first, by 1 to 1.1 and then by 1.2 to 1.3.
  for (float low : {1.0f, 1.2f}) {
    // Read anew on each pass, so the factor measures this burn alone: 100 points falling to 80
    // would give 1.25, inside the second range.
    const float before = ai->Destructible().GetHitPoints();
    DamageRecord burn;
    burn.damageType = kBurn;
    // With no amount, the loss measured below can come only from the division.
    burn.amount = 0;
    ai->HandleDamage(burn);
    const float factor = before / ai->Destructible().GetHitPoints();
    EXPECT_GE(factor, low - 1e-4f);
    EXPECT_LE(factor, low + 0.1f + 1e-4f);
  }
  // With "HitDebug" 1 a kill is written to the log.
  engine.SetConsoleVar("HitDebug", "1");
  DamageRecord kill;
  kill.damageType = kBullet;
  kill.amount = 100000;
  kill.damager = player->GetHandle();
  kill.Send(player, ai->GetHandle(), 0);
  EXPECT_TRUE(ai->IsDead());
  EXPECT_EQ(LogLines("Kill: guard silent=no painVolume=1.0"), 1);
  EXPECT_TRUE(ai->PlacementAfterDeathPending());
}

TEST_F(HumanMovementTest, StandingHumansPushEachOtherAndThePlayerPushesOnlyWithThem) {
  LevelWorldWriter world;
  world.Add("TestHuman", "a", {0, 0, 0});
  world.Add("TestHuman", "b", {40, 0, 0});
  world.Add("TestHuman", "far", {1000, 0, 0});
  ASSERT_TRUE(Load(world));
  g_bAutoSaved = 1;
  auto* a = Find<TestHuman>("a");
  auto* b = Find<TestHuman>("b");
  auto* far = Find<TestHuman>("far");
  ASSERT_TRUE(a && b && far);
  const KRVector dims{24, 53, 24};
  for (TestHuman* h : {a, b, far}) {
    engine.SetObjectDims(h->GetHandle(), &dims);
    Update(h, 1.0f);
  }
  // The player on the other side of "a", its box within a's reach.
  SensedPlayer* player = MakePlayer({-40, 0, 0});
  ASSERT_NE(player, nullptr);
  // The pushes scale with this time: 64 times 0.1 gives the 6.4 expected below.
  drev::compat::SetThreadFrameTime(100.0f);
  struct Row {
    const char* what;
    int32_t bWideBerth;
    KRVector push;
  } rows[] = {{"the player 64, another human 24", 0, {6.4f - 2.4f, 0, 0}},
              {"a human whose state wants a wide berth 48", 1, {6.4f - 4.8f, 0, 0}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The berth is read from the neighbour doing the pushing. The player pushes "a" towards +x and
    // "b" pushes it back, so the net is 6.4 - 2.4 = 4.0, or 6.4 - 4.8 = 1.6 with a wide berth.
    b->Neighbours().wideBerth = r.bWideBerth;
    a->Neighbours().wideBerth = 0;
    a->Neighbours().Update(false);
    EXPECT_EQ(a->Neighbours().avoiding, 1);
    EXPECT_NEAR(a->Neighbours().push.x, r.push.x, 1e-3f);
    EXPECT_NEAR(a->Neighbours().push.z, r.push.z, 1e-3f);
  }
  // A walking AI does not yield, nor one whose own state holds its ground.
  a->Neighbours().Update(true);
  EXPECT_EQ(a->Neighbours().avoiding, 0);
  a->Neighbours().wideBerth = 1;
  a->Neighbours().Update(false);
  EXPECT_EQ(a->Neighbours().avoiding, 0);
  // The player alone does not push.
  const KRVector nearFar{1000, 0, 10};
  // The player now stands 10 units from "far", closer than the 40 that moved "a", but no other
  // human is near.
  engine.SetObjectPos(player->GetHandle(), &nearFar);
  far->Neighbours().Update(false);
  EXPECT_EQ(far->Neighbours().avoiding, 0);
  // Keep the checks since the frame time was set as EXPECT: a failed ASSERT would return before
  // this line and leave the 100 in place.
  drev::compat::SetThreadFrameTime(-1.0f);
}

TEST_F(HumanMovementTest, AnAIOutsideTheWorldIsPutBackIntoItsVolume) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {400, 128, 400});
  world.Add("TestHuman", "guard", {200, 20, 200});
  world.Add("WorldProperties", "WorldProperties");
  ASSERT_TRUE(LoadNavigation(world));
  g_bAutoSaved = 1;
  auto* ai = Find<TestHuman>("guard");
  ASSERT_NE(ai, nullptr);
  const KRVector dims{24, 53, 24};
  engine.SetObjectDims(ai->GetHandle(), &dims);
  Update(ai, 1.0f);
  Update(ai, 1.1f);
  // Both x and z differ from the guard's 200, so lifting it straight up would not pass the checks
  // below.
  const KRVector lost{100, -50000, 300};
  engine.SetObjectPos(ai->GetHandle(), &lost);
  Update(ai, 1.2f);
  Update(ai, 1.3f);
  KRVector at;
  engine.GetObjectPos(ai->GetHandle(), &at);
  EXPECT_NEAR(at.x, 200.0f, 1.0f);
  EXPECT_NEAR(at.z, 200.0f, 1.0f);
  EXPECT_GT(at.y, -1000.0f);
  // Two updates follow the move but one line is expected, so the second must not re-ground the AI
  // again.
  EXPECT_EQ(LogLines("[F1247] re-grounded 'guard' from (100,-50000,300)"), 1);
}

}  // namespace
}  // namespace drev::test
