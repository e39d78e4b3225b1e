// Follow, follow-footprint and tail on the tests' level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_follow_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_nodes.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

class FollowStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  // Empties the log first, so commands sent earlier don't count, then stops at the first frame
  // that dispatches something. The result is empty when nothing comes within the given frames.
  std::vector<std::string> Dispatched(TestHuman* ai, int frames) {
    ai->dispatched.clear();
    for (int i = 0; i < frames && ai->dispatched.empty(); ++i) Frame();
    return ai->dispatched;
  }
};

TEST_F(FollowStatesTest, KeysOfFollowFootprintAndTail) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  // Seventeen names in all, one more than the sixteen nodes a tail keeps.
  std::string many = "PatrolA";
  for (int i = 0; i < 16; ++i) many += ",PatrolB";
  // The checks run straight after the command, with no frame between, so they see the values as
  // the keys set them.
  struct Row {
    std::string command;
    const char* console;  // printed once, "" none
    std::function<void(CAIHumanState*)> check;
  } rows[] = {
      {"FOLLOW", "",
       [](CAIHumanState* s) {
         auto* f = dynamic_cast<CAIHumanStateFollow*>(s);
         // The range is kept squared: without a RANGE key it is 100, so 10000 here, and RANGE=200
         // below gives 40000.
         EXPECT_FLOAT_EQ(f->RangeSqr(), 10000.0f);
         EXPECT_FLOAT_EQ(f->RangeTime(), 0.25f);
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementRun);
       }},
      {"FOLLOW RANGE=200 RANGETIME=0 MOVE=WALK,FAST", "",
       [](CAIHumanState* s) {
         auto* f = dynamic_cast<CAIHumanStateFollow*>(s);
         EXPECT_FLOAT_EQ(f->RangeSqr(), 40000.0f);
         EXPECT_FLOAT_EQ(f->RangeTime(), 0.0f);
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk);
       }},
      {"FOLLOW MOVE=SWIM", "",
       [](CAIHumanState* s) {
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementSwim);
         EXPECT_EQ(s->FollowPath()->swimming, 1);
       }},
      {"FOLLOWFOOTPRINT SEARCH=yes", "",
       [](CAIHumanState* s) { EXPECT_TRUE(dynamic_cast<CAIHumanStateFollowFootprint*>(s)->Searches()); }},
      {"TAIL PTS=PatrolA,Nowhere,PatrolC", "Unknown Tail waypoint ''Nowhere''",
       [](CAIHumanState* s) {
         auto* t = dynamic_cast<CAIHumanStateTail*>(s);
         // The unknown name takes no slot: PatrolC, third in the list, becomes node 1 of two.
         EXPECT_EQ(t->NodeCount(), 2);
         EXPECT_EQ(t->Node(1), NodeNamed("PatrolC")->index);
       }},
      {"TAIL PTS=" + many, "",
       [](CAIHumanState* s) { EXPECT_EQ(dynamic_cast<CAIHumanStateTail*>(s)->NodeCount(), 16); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // Console lines add up over the rows, so a row compares the count before and after its own
    // command.
    const int before = r.console[0] ? ConsoleLines(r.console) : 0;
    Send(ai, r.command.c_str());
    ASSERT_NE(ai->GetHumanState(), nullptr);
    r.check(ai->GetHumanState());
    if (r.console[0]) EXPECT_EQ(ConsoleLines(r.console), before + 1);
  }
  // The overlong list does print a line, but its text is built from the list at run time, so it is
  // checked here and not in the table.
  EXPECT_EQ(ConsoleLines(("Max # Tail waypoints exceeded PTS=" + many).c_str()), 1);
}

TEST_F(FollowStatesTest, AFollowerHoldsInsideItsRangeAndItsMarginAndMovesOffAfterTheRangeTime) {
  struct Row {
    const char* command;
    float leftFor;  // seconds the target stands beyond the margin before the AI moves
  } rows[] = {{"FOLLOW RANGE=200 RANGETIME=1", 1.0f}, {"FOLLOW RANGE=200 RANGETIME=0", 0.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    TestHuman* ai = LoadLevel({}, {}, {100, 20, 256});
    ASSERT_NE(ai, nullptr);
    PlacePlayer({250, 20, 256});
    // The target must come before FOLLOW, since a follower without one panics, as the end of this
    // test shows.
    Send(ai, "TARGET Player");
    Send(ai, r.command);
    auto* f = State<CAIHumanStateFollow>(ai);
    Frame();
    EXPECT_TRUE(f->Holding());
    // 202 units: inside the margin on the squared range.
    MovePlayer(ai->Position() + KRVector{202, 0, 0});
    // At a tenth of a second a frame this is 1.5 seconds, longer than either row's range time, so
    // it is the margin that holds the AI and not the timer. Squared, 202 gives 40804 against the
    // range's 40000.
    for (int i = 0; i < 15; ++i) Frame();
    EXPECT_TRUE(f->Holding());
    // Beyond it: the AI holds on for the range time, then follows.
    const KRVector away = ai->Position() + KRVector{300, 0, 0};
    MovePlayer(away);
    // Counts the time held in frames; the cap of 3 seconds makes a follower that never moves off
    // fail the check below instead of looping forever.
    float held = 0;
    while (f->Holding() && held < 3) {
      Frame();
      held += 0.1f;
    }
    EXPECT_FALSE(f->Holding());
    // The loop runs at least one frame, hence the extra 0.1: a range time of 1 expects about 1.1
    // seconds, a range time of 0 about 0.1.
    EXPECT_NEAR(held, r.leftFor + 0.1f, 0.25f);
    // It stops inside the range again.
    ASSERT_TRUE(RunUntil([&] { return f->Holding(); }, 10));
    // The player has stood still at this point, 300 units from where the AI held, so the AI itself
    // closed the distance.
    EXPECT_LT(Distance2D(ai->Position(), away), 200.0f);
  }
  // The target lost: panic.
  TestHuman* ai = LoadLevel();
  // The freshly loaded level has had no TARGET command, so the follower starts with nobody to
  // follow.
  Send(ai, "FOLLOW");
  EXPECT_EQ(Dispatched(ai, 2), std::vector<std::string>{"PANIC"});
}

TEST_F(FollowStatesTest, AFootprintFollowerWalksToNewerPrintsOnlyThenGivesUpOrSearches) {
  struct Row {
    const char* command;
    KRVector start;
    const char* ends;
  } rows[] = {
      {"FOLLOWFOOTPRINT RETURN=IDLE", {700, 20, 256}, "IDLE"},
      {"FOLLOWFOOTPRINT SEARCH=TRUE", {700, 20, 256}, "SEARCH PAUSE=TRUE"},
      {"FOLLOWFOOTPRINT SEARCH=TRUE", {100, 20, 256}, "AWARE"},  // the west room is no region
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.command) + (r.start.x < 500 ? " west" : " east"));
    TestHuman* ai = LoadLevel({}, {}, r.start);
    ASSERT_NE(ai, nullptr);
    // The player stands 200 units behind the AI and the prints lie ahead, so reaching the newer
    // print can't come from walking towards the player.
    PlacePlayer(r.start - ai->Forward() * 200.0f);
    Send(ai, "TARGET Player");
    // Ahead of the AI, where it can see them.
    const KRVector older = r.start + ai->Forward() * 60.0f, newer = r.start + ai->Forward() * 120.0f;
    // Kept in a variable because the clock moves on with the frames before the comparison below.
    const float newerTime = now - 1;
    player->AddFootprint(older, now - 2);
    player->AddFootprint(newer, newerTime);
    Send(ai, r.command);
    auto* s = State<CAIHumanStateFollowFootprint>(ai);
    // Clears the setup commands from the log, so its first entry is the command the state itself
    // ends with.
    ai->dispatched.clear();
    // The newest first; the older one is never gone back to.
    ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 10));
    EXPECT_FLOAT_EQ(s->LastFootprintTime(), newerTime);
    EXPECT_LT(Distance2D(ai->Position(), newer), 25.0f);
    EXPECT_EQ(ai->dispatched.front(), r.ends);
  }
}

TEST_F(FollowStatesTest, ATailStaysOneNodeBehindItsTargetAndKeepsItsNodeWhenBothShareOne) {
  TestHuman* ai = LoadLevel({}, {}, kPatrolA);
  ASSERT_NE(ai, nullptr);
  PlacePlayer(kPatrolC);
  Send(ai, "TARGET Player");
  Send(ai, "TAIL PTS=PatrolA,PatrolB,PatrolC");
  auto* t = State<CAIHumanStateTail>(ai);
  // The target at the far end: the node one before it, on the AI's side.
  ASSERT_TRUE(RunUntil([&] { return t->CurrentNode() >= 0 && !t->Moving(); }, 20));
  // The target is at the third node of the list, so one before it is the second, PatrolB.
  EXPECT_EQ(t->CurrentNode(), NodeNamed("PatrolB")->index);
  EXPECT_LT(Distance2D(ai->Position(), kPatrolB), 25.0f);
  t->UpdateAnimation();
  EXPECT_TRUE(Requested(ai, kHumanLower));
  // The target beside the AI's node: it keeps the node it has.
  MovePlayer(kPatrolB + KRVector{10, 0, 0});
  // AI and target are now both at PatrolB; one node behind the target would be PatrolA, yet the AI
  // must not step back to it.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(t->CurrentNode(), NodeNamed("PatrolB")->index);
  EXPECT_FALSE(t->Moving());
  // Without a target: idle.
  ai->SetTarget(0);
  EXPECT_EQ(Dispatched(ai, 2), std::vector<std::string>{"IDLE"});
}

TEST_F(FollowStatesTest, EachKindRoundTripsAndAnOverlongTailListIsRefused) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  ExpectEachKindRoundTrips(ai, {"FOLLOW RANGE=50 RANGETIME=2", "FOLLOWFOOTPRINT SEARCH=TRUE", "TAIL PTS=PatrolA,PatrolB,PatrolC"});
  // The tail's node count is the third field after its path's record.
  Send(ai, "TAIL PTS=PatrolA,PatrolB,PatrolC");
  auto* t = State<CAIHumanStateTail>(ai);
  std::vector<uint8_t> blob = SaveOf(ai);
  // The count followed by the three node indices, written with the save's own writer, makes a byte
  // pattern to find in the record; a lone 3 could match elsewhere. The byte changed below is the
  // first of the count, and 17 is one more than the sixteen nodes a tail holds.
  const std::vector<uint8_t> mark = Written([&](IKRMessage* w) {
    LevelSaveWriter out(w);
    out.I32(3);
    for (int i = 0; i < 3; ++i) out.I32(t->Node(i));
  });
  const auto at = std::search(blob.begin(), blob.end(), mark.begin(), mark.end());
  ASSERT_NE(at, blob.end());
  *at = 17;
  TestHuman* refused = LoadRecord(blob);
  // A refused record still yields an object; the refusal shows in its RestoreFailed flag, not as a
  // null pointer.
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->RestoreFailed());
}

}  // namespace
}  // namespace drev::test
