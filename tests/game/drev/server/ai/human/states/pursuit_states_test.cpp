// Assassinate, charge and chase on the tests' level.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_pursuit_states.h"
#include "drev/server/ai/human/states/ai_human_search_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

class PursuitStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  template <class T>
  T* State(TestHuman* ai) {
    return dynamic_cast<T*>(ai->GetHumanState());
  }
  // Frames with the fire key of each fire animation counted as it plays.
  void FramesFiring(TestHuman* ai, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (CAIHumanStrategyShoot* shoot = ai->GetHumanState() ? ai->GetHumanState()->Shoot() : nullptr) {
        shoot->HandleFire();
      }
      Frame();
    }
  }
};

TEST_F(PursuitStatesTest, KeysOfAssassinateAndCharge) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  struct Row {
    const char* command;
    const char* console;  // printed once, "" none
    bool following;
    std::function<void(CAIHumanState*)> check;
  } rows[] = {
      {"ASSASSINATE", "", false,
       [](CAIHumanState* s) {
         EXPECT_TRUE(dynamic_cast<CAIHumanStateAssassinate*>(s)->IgnoresVisibility());
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk);
       }},
      {"ASSASSINATE DEST=576,20,256 MOVE=RUN,SLOW IGNOREVIS=FALSE", "", true,
       [](CAIHumanState* s) {
         EXPECT_FALSE(dynamic_cast<CAIHumanStateAssassinate*>(s)->IgnoresVisibility());
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementRun);
       }},
      {"ASSASSINATE DEST=PatrolC MOVE=CRAWL", "", true,
       [](CAIHumanState* s) { EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk); }},
      {"ASSASSINATE DEST=Nowhere", "ASSASSINATE DEST=Nowhere - Could not find a node by this name!", false, {}},
      {"ASSASSINATE DEST=5000,20,5000", "ASSASSINATE DEST=5000,20,5000 FollowPath failed", false, {}},
      {"CHARGE", "", false,
       [](CAIHumanState* s) {
         auto* c = dynamic_cast<CAIHumanStateCharge*>(s);
         EXPECT_EQ(c->AttackDistanceSqr(), 0.0f);
         EXPECT_EQ(c->StopDistanceSqr(), 0.0f);
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementRun);
       }},
      {"CHARGE ATTACKDIST=300 YELLDIST=500 STOPDIST=64", "", false,
       [](CAIHumanState* s) {
         auto* c = dynamic_cast<CAIHumanStateCharge*>(s);
         EXPECT_FLOAT_EQ(c->AttackDistanceSqr(), 90000.0f);
         EXPECT_FLOAT_EQ(c->YellDistanceSqr(), 250000.0f);
         EXPECT_FLOAT_EQ(c->StopDistanceSqr(), 4096.0f);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    const int before = r.console[0] ? ConsoleLines(r.console) : 0;
    Send(ai, r.command);
    ASSERT_NE(ai->GetHumanState(), nullptr);
    EXPECT_EQ(ai->GetHumanState()->FollowPath()->IsFollowing(), r.following);
    if (r.check) r.check(ai->GetHumanState());
    if (r.console[0]) {
      EXPECT_EQ(ConsoleLines(r.console), before + 1);
    }
  }
}

TEST_F(PursuitStatesTest, AnAssassinWalksToItsPlaceBeforeItFiresAndMayWaitForSight) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  SetPlayerSeen(true);
  Send(ai, "TARGET Player");
  // Without a place it never fires.
  Send(ai, "ASSASSINATE");
  FramesFiring(ai, 20);
  EXPECT_TRUE(shots.shots.empty());
  // With one, not before it stands there.
  Send(ai, "ASSASSINATE DEST=576,20,256 IGNOREVIS=FALSE");
  auto* s = State<CAIHumanStateAssassinate>(ai);
  ASSERT_TRUE(RunUntil([&] { return s->FollowPath()->IsDone(); }, 15));
  EXPECT_TRUE(shots.shots.empty());
  EXPECT_LT(Distance2D(ai->Position(), kPatrolB), 25.0f);
  // Hidden: it holds its fire; seen: it fires.
  SetPlayerSeen(false);
  for (int i = 0; i < 12; ++i) Frame();  // the target record forgets the last sight
  FramesFiring(ai, 10);
  EXPECT_TRUE(shots.shots.empty());
  SetPlayerSeen(true);
  FramesFiring(ai, 10);
  EXPECT_FALSE(shots.shots.empty());
  // Lost target: idle.
  ai->SetTarget(0);
  ai->dispatched.clear();
  Frame();
  Frame();
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"IDLE"});
}

TEST_F(PursuitStatesTest, AChargeFiresInsideItsDistanceAndGivesUpAtTheStopDistance) {
  struct Row {
    const char* command;
    bool targetMoves;  // the path keeps to where the target stood when the charge began
    bool fires;
    float endsWithin;  // the distance to that place when "ATTACK" comes, at most
  } rows[] = {
      {"CHARGE", true, false, 25},                      // no distances: to the path's end, never firing
      {"CHARGE ATTACKDIST=400 STOPDIST=64", false, true, 70},  // fires inside 400, gives up at 64
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    TestHuman* ai = LoadLevel({}, {}, kPatrolB);
    ASSERT_NE(Arm(ai), nullptr);
    const KRVector start{1000, 20, 256};
    PlacePlayer(start);
    SetPlayerSeen(true);
    Send(ai, "TARGET Player");
    shots.shots.clear();
    Send(ai, r.command);
    Frame();
    if (r.targetMoves) MovePlayer({1100, 20, 450});
    ai->dispatched.clear();
    float distance = 0;
    for (int i = 0; i < 100 && ai->dispatched.empty(); ++i) {
      distance = Distance2D(ai->Position(), start);
      FramesFiring(ai, 1);
    }
    ASSERT_FALSE(ai->dispatched.empty());
    EXPECT_EQ(ai->dispatched.front(), "ATTACK");
    EXPECT_LE(distance, r.endsWithin);
    EXPECT_EQ(!shots.shots.empty(), r.fires);
  }
}

TEST_F(PursuitStatesTest, AChaseAttacksWhatItSeesLongEnoughAndHandsOverToASearchAndBack) {
  TestHuman* ai = LoadLevel({}, {}, {700, 20, 256});
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  // In sight and in range: it fires, and attacks once it has seen the target a while.
  SetPlayerSeen(true);
  Send(ai, "CHASE");
  ai->dispatched.clear();
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 5));
  EXPECT_EQ(ai->dispatched.front(), "ATTACK");
  // Last placed in a volume beside the AI, then gone out of every volume: attack on sight.
  SetPlayerSeen(false);
  MovePlayer(ai->Position() + KRVector{5, 0, 0});
  MovePlayer({3000, 20, 3000});
  for (int i = 0; i < 10; ++i) Frame();
  Send(ai, "CHASE");
  ai->dispatched.clear();
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 2));
  EXPECT_EQ(ai->dispatched.front(), "ATTACKONSIGHT CHASEDELAY=TRUE");
  // Hidden and moving on: the AI follows to where the target went; the target has gone on
  // when it gets there and its search time has come, so it searches the target's region;
  // seeing the target there, it attacks.
  MovePlayer({300, 20, 450});
  Send(ai, "CHASE");
  ai->dispatched.clear();
  for (int i = 0; i < 5; ++i) Frame();
  MovePlayer({1100, 20, 450});
  ASSERT_TRUE(RunUntil([&] { return Kind(ai) == kHumanStateSearch; }, 20));
  ASSERT_FALSE(ai->dispatched.empty());
  EXPECT_EQ(ai->dispatched.front(), "SEARCH ENGAGE=TRUE");
  SetPlayerSeen(true);
  ASSERT_TRUE(RunUntil([&] { return Kind(ai) == kHumanStateAttack; }, 20));
}

TEST_F(PursuitStatesTest, EachKindRoundTrips) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  ExpectEachKindRoundTrips(ai, {"ASSASSINATE DEST=PatrolB IGNOREVIS=FALSE", "CHARGE ATTACKDIST=100 STOPDIST=10", "CHASE"});
}

}  // namespace
}  // namespace drev::test
