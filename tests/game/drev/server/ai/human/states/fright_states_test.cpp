// Panic and distress on the tests' level, with two panic nodes in the east room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_fright_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

constexpr KRVector kPanicNear{1000, 20, 100}, kPanicFar{1100, 20, 450};

void AddPanicNodes(LevelWorldWriter& w) {
  w.Add("AINode", "PanicNear", kPanicNear).Bool("Crouch", true).Real("PanicRadius", 2000).Text("PanicObject", "Bell");
  w.Add("AINode", "PanicFar", kPanicFar).Bool("Stand", true).Real("PanicRadius", 2000);
  w.Add("AINode", "PanicOutside", {5000, 20, 5000}).Bool("Stand", true).Real("PanicRadius", 10);
}

class FrightStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  // The guard in the east room with the player armed before it, facing it (+z).
  TestHuman* EastRoom(const StatesLevelExtra& more = {}) {
    TestHuman* ai = LoadLevel({}, [&](LevelWorldWriter& w) {
      AddPanicNodes(w);
      if (more) more(w);
    }, {900, 20, 400});
    if (!ai) return nullptr;
    PlacePlayer({900, 20, 150});
    player->weaponKind = 1;
    SetPlayerSeen(true);
    Send(ai, "TARGET Player");
    return ai;
  }
};

TEST_F(FrightStatesTest, TheDistressMeterClimbsFallsAndStepsItsLevel) {
  struct Row {
    bool threatened;
    float dt, meter;
    int32_t level;
    float meterAfter;
    int32_t levelAfter;
    bool calm;
  } rows[] = {
      {true, 0.1f, 0.0f, 0, 0.2f, 0, false},     // climbs at the increase rate (2)
      {true, 0.1f, 0.9f, 1, 0.0f, 2, false},     // past 1: one level more, the meter starts again
      {false, 0.1f, 0.5f, 2, 0.4f, 2, false},    // falls at the decrease rate (1), the level kept
      {false, 0.1f, -0.95f, 1, -1.05f, 1, true},  // below -1: calm
      {false, 5.0f, -2.5f, 0, -3.0f, 0, true},    // never below -3
      {true, 0.1f, -1.0f, 0, -0.8f, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.meter) + (r.threatened ? " threatened" : " calm"));
    int32_t level = r.level;
    float meter = r.meter;
    EXPECT_EQ(StepDistress(r.threatened, r.dt, 2.0f, 1.0f, &level, &meter), r.calm);
    EXPECT_NEAR(meter, r.meterAfter, 1e-5f);
    EXPECT_EQ(level, r.levelAfter);
  }
}

TEST_F(FrightStatesTest, EachAIPanicsAtItsOwnBrainsLevelAndCalmsDownWhenTheEnemyLowersItsWeapon) {
  TestHuman* ai = EastRoom([](LevelWorldWriter& w) {
    w.Add("TestHuman", "second", {1000, 20, 400}).Text("Brain", "Cautious");
  });
  ASSERT_NE(ai, nullptr);
  auto* second = Find<TestHuman>("second");
  ASSERT_NE(second, nullptr);
  Update(second, now);
  Send(second, "TARGET Player");
  // The first AI's brain counts two levels, the second's three: each panics at its own.
  // (the senses off, so seeing the enemy starts no other reaction)
  Send(ai, "DISTRESS INTERRUPT=FALSE");
  Send(second, "DISTRESS INTERRUPT=FALSE");
  // The update that reaches the brain's level queues PANIC and runs it: the level an AI
  // panicked at is one above the last it was seen distressed at.
  int32_t seen[2] = {-1, -1}, panickedAt[2] = {-1, -1};
  TestHuman* both[2] = {ai, second};
  for (TestHuman* h : both) h->dispatched.clear();
  ASSERT_TRUE(RunUntil(
      [&] {
        for (int i = 0; i < 2; ++i) {
          if (auto* d = State<CAIHumanStateDistress>(both[i])) seen[i] = d->Level();
          const auto& sent = both[i]->dispatched;
          if (panickedAt[i] < 0 && std::find(sent.begin(), sent.end(), "PANIC") != sent.end()) panickedAt[i] = seen[i] + 1;
        }
        return panickedAt[0] >= 0 && panickedAt[1] >= 0;
      },
      10, 0.05f));
  EXPECT_EQ(panickedAt[0], 2);
  EXPECT_EQ(panickedAt[1], 3);

  // Unarmed, the enemy threatens no more: the level stays, the meter falls, the state returns.
  Send(ai, "DISTRESS RETURN=AWARE INTERRUPT=FALSE");
  auto* d = State<CAIHumanStateDistress>(ai);
  ASSERT_TRUE(RunUntil([&] { return d->Level() == 1; }, 3, 0.05f));
  player->weaponKind = 0;
  ai->dispatched.clear();
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 5, 0.05f));
  EXPECT_EQ(ai->dispatched.front(), "AWARE");
}

TEST_F(FrightStatesTest, APanickingAIRunsToTheNearestFreeNodeCowersAndFiresItsObjectOnce) {
  TestHuman* ai = EastRoom([](LevelWorldWriter& w) { w.Add("TestHuman", "second", {1100, 20, 300}); });
  ASSERT_NE(ai, nullptr);
  auto* second = Find<TestHuman>("second");
  Update(second, now);
  Send(second, "TARGET Player");
  // The keys: a node to run to, or why not.
  struct Row {
    const char* command;
    const char* console;
  } rows[] = {
      {"PANIC DEST=Nowhere", "PANIC DEST=Nowhere - Could not find a node by this name!"},
      {"PANIC DEST=PatrolA", "PANIC DEST=PatrolA - Node has no panic options!"},
      {"PANIC DEST=PanicOutside", "PANIC DEST=PanicOutside - Could not set a path to node!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    Send(ai, r.command);
    EXPECT_EQ(ConsoleLines(r.console), 1);
    EXPECT_EQ(State<CAIHumanStatePanic>(ai)->NodeIndex(), -1);
  }
  EXPECT_FALSE(ai->GetHumanState()->CanActivate());
  Send(second, "PANIC DEST=PanicNear CANACTIVATE=TRUE");
  EXPECT_TRUE(second->GetHumanState()->CanActivate());
  Send(ai, "PANIC DEST=PanicNear");
  EXPECT_EQ(ConsoleLines("PANIC DEST=PanicNear - Node is already locked!"), 1);

  // Left to itself the AI takes the nearest free node (the other AI holds the nearer one).
  Send(second, "IDLE");
  Send(second, "PANIC DEST=PanicNear");
  Send(ai, "PANIC");
  auto* panic = State<CAIHumanStatePanic>(ai);
  Frame();
  EXPECT_EQ(panic->NodeIndex(), NodeNamed("PanicFar")->index);
  ASSERT_TRUE(RunUntil([&] { return panic->Cowering(); }, 20));
  EXPECT_LT(Distance2D(ai->Position(), kPanicFar), 25.0f);
  EXPECT_EQ(panic->PanicPose().valueId, HumanAnimProps[kHumanStand].valueId);
  // The other reaches its node: the node's object hears it once, however long it cowers.
  auto* other = State<CAIHumanStatePanic>(second);
  ASSERT_TRUE(RunUntil([&] { return other->Cowering(); }, 20));
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(BellTexts(), std::vector<std::string>{"TRIGGER"});
  EXPECT_EQ(other->PanicPose().valueId, HumanAnimProps[kHumanCrouch].valueId);
  // A later panic at the node fires nothing more; leaving the state frees the node.
  Send(second, "IDLE");
  EXPECT_EQ(NodeNamed("PanicNear")->locked, 0);
  Send(second, "PANIC DEST=PanicNear");
  ASSERT_TRUE(RunUntil([&] { return State<CAIHumanStatePanic>(second)->Cowering(); }, 5));
  EXPECT_EQ(BellTexts().size(), 1u);
  // Without a target: idle.
  ai->SetTarget(0);
  ai->dispatched.clear();
  Frame();
  Frame();
  ASSERT_FALSE(ai->dispatched.empty());
  EXPECT_EQ(ai->dispatched.front(), "IDLE");
}

TEST_F(FrightStatesTest, EachKindRoundTripsAndTheDistressLevelComesBackAsWritten) {
  TestHuman* ai = EastRoom();
  ASSERT_NE(ai, nullptr);
  Send(ai, "PANIC CANACTIVATE=1");
  for (int i = 0; i < 3; ++i) Frame();
  ai->ClearQueued();
  TestHuman* restored = RoundTrip(ai);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(Kind(restored), kHumanStatePanic);
  EXPECT_EQ(StateRecord(restored), StateRecord(ai));
  EXPECT_TRUE(restored->GetHumanState()->CanActivate());
  engine.RemoveObject(restored->GetHandle());
  EndTick();

  Send(ai, "DISTRESS CANACTIVATE=1 INTERRUPT=FALSE");
  auto* d = State<CAIHumanStateDistress>(ai);
  ASSERT_TRUE(RunUntil([&] { return d->Level() == 1; }, 3, 0.05f));
  ai->ClearQueued();
  restored = RoundTrip(ai);
  ASSERT_NE(restored, nullptr);
  auto* back = State<CAIHumanStateDistress>(restored);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Level(), 1);
  EXPECT_FLOAT_EQ(back->Meter(), d->Meter());
  EXPECT_TRUE(back->CanActivate());
}

}  // namespace
}  // namespace drev::test
