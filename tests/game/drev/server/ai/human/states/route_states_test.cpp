// Goto, flee and patrol on the tests' level.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_route_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "states_fixture.h"
#include "support/alloc_counting.h"

namespace drev::test {
namespace {

using namespace states_level;

// Tests the states that walk a route, from the keys of their command text to their saved record. A
// test loads the level, sends a command, and then either inspects the new state at once or lets
// frames run and follows the AI's position, which Visits turns into a list of node names. Commands
// that a state issues itself collect in ai->dispatched, which is cleared where earlier entries
// would blur the result. The later tests also read back return commands, compare records after a
// restore and count allocations.
class RouteStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  // The patrol nodes the AI stood at, in order (each stay once), while the frames run.
  std::vector<std::string> Visits(TestHuman* ai, float seconds, size_t upTo = 100) {
    // A name is added when the AI is within 4 units of the node and the last entry differs, so a
    // return after another node counts again: A, B, A gives three entries. Each call starts with
    // an empty list, and a node the AI already stands at becomes its first entry.
    std::vector<std::string> visits;
    RunUntil(
        [&] {
          for (const char* name : {"PatrolA", "PatrolB", "PatrolC"}) {
            if (Distance2D(ai->Position(), NodeNamed(name)->position) < 4.0f &&
                (visits.empty() || visits.back() != name)) {
              visits.push_back(name);
            }
          }
          // Reaching the wanted count ends the run early. Running out of time does not fail here;
          // the shorter list fails the caller's comparison.
          return visits.size() >= upTo;
        },
        seconds);
    return visits;
  }
  template <class T>
  T* State(TestHuman* ai) {
    return dynamic_cast<T*>(ai->GetHumanState());
  }
  // Thirteen is one over the twelve nodes a list can hold. Repeating one name is enough, as
  // duplicates are not merged.
  static std::string Thirteen() {
    std::string names;
    for (int i = 0; i < 13; ++i) names += i ? ",PatrolA" : "PatrolA";
    return names;
  }
};

TEST_F(RouteStatesTest, KeysOfGotoFleeAndPatrol) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  auto* bell = Find<BaseClass>("Bell");
  ASSERT_NE(bell, nullptr);
  const int32_t a = NodeNamed("PatrolA")->index, c = NodeNamed("PatrolC")->index;
  using Check = std::function<void(CAIHumanState*)>;
  auto gotoOf = [](CAIHumanState* s) { return dynamic_cast<CAIHumanStateGotoCore*>(s); };
  auto patrolOf = [](CAIHumanState* s) { return dynamic_cast<CAIHumanStatePatrol*>(s); };
  struct Row {
    std::string command;
    std::string console;  // a line printed once, "" none
    Check check;
  } rows[] = {
      {"GOTO PT=1,2,3", "",
       [&](CAIHumanState* s) {
         EXPECT_EQ(gotoOf(s)->NodeCount(), 0);
         EXPECT_EQ(gotoOf(s)->Goal(), (KRVector{1, 2, 3}));
       }},
      {"GOTO PTS=PatrolA,Nowhere,patrolc", "Unknown Goto waypoint ''Nowhere''",
       [&](CAIHumanState* s) {
         // The unknown name is dropped without leaving a gap, and patrolc finds PatrolC in spite
         // of its case. The assert keeps GetNode from being asked past the list.
         ASSERT_EQ(gotoOf(s)->NodeCount(), 2);
         EXPECT_EQ(gotoOf(s)->GetNode(0)->index, a);
         EXPECT_EQ(gotoOf(s)->GetNode(1)->index, c);
       }},
      {"GOTO PTS=PatrolA,PatrolB PT=5,0,5", "", [&](CAIHumanState* s) { EXPECT_EQ(gotoOf(s)->NodeCount(), 0); }},
      {"GOTO PTS=" + Thirteen(), "Max # Goto waypoints exceeded PTS=" + Thirteen(),
       [&](CAIHumanState* s) { EXPECT_EQ(gotoOf(s)->NodeCount(), 12); }},
      {"GOTO", "",
       [&](CAIHumanState* s) {
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk);
         EXPECT_TRUE(gotoOf(s)->Faces());
         EXPECT_FALSE(gotoOf(s)->Loops());
       }},
      {"GOTO MOVE=RUN FACE=no LOOP=yes", "",
       [&](CAIHumanState* s) {
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementRun);
         EXPECT_FALSE(gotoOf(s)->Faces());
         EXPECT_TRUE(gotoOf(s)->Loops());
       }},
      {"GOTO MOVE=SWIM,FAST", "",
       [&](CAIHumanState* s) {
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementSwim);
         EXPECT_TRUE(s->FollowPath()->swimming);
         EXPECT_TRUE(s->FollowPath()->movement.vertical);
       }},
      {"GOTO MOVE=FLY", "", [&](CAIHumanState* s) { EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk); }},
      {"FLEE DANGER=Bell MOVE=RUN", "",
       [&](CAIHumanState* s) {
         EXPECT_EQ(dynamic_cast<CAIHumanStateFlee*>(s)->Danger(), bell->GetHandle());
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementRun);
       }},
      {"FLEE DANGER=Nobody", "FLEE DANGER=Nobody -- this object does not exist!",
       [&](CAIHumanState* s) { EXPECT_EQ(dynamic_cast<CAIHumanStateFlee*>(s)->Danger(), 0u); }},
      {"PATROL", "",
       [&](CAIHumanState* s) {
         // Task 0 stands and waits at a node, for a time between 3 and 6 seconds; task 1 plays the
         // animation held in TaskProp instead.
         EXPECT_EQ(patrolOf(s)->Task(), 0);
         EXPECT_TRUE(patrolOf(s)->Loops());
         EXPECT_FALSE(patrolOf(s)->Circles());
         EXPECT_GE(patrolOf(s)->WaitTimer(), 3.0f);
         EXPECT_LE(patrolOf(s)->WaitTimer(), 6.0f);
         EXPECT_TRUE(s->FollowPath()->extraPropSet);
         EXPECT_EQ(s->FollowPath()->extraProp, HumanAnimProps[kHumanPatrol]);
       }},
      {"PATROL PTS=PatrolA,Nowhere TASK=sweep CIRCLE=1 LOOP=0", "Unknown patrol waypoint ''Nowhere''",
       [&](CAIHumanState* s) {
         // A list with one known node is accepted here; that a patrol needs two is found out only
         // when the state updates.
         EXPECT_EQ(patrolOf(s)->NodeCount(), 1);
         EXPECT_EQ(patrolOf(s)->Task(), 1);
         EXPECT_EQ(patrolOf(s)->TaskProp(), HumanAnimProps[kHumanSweep]);
         EXPECT_TRUE(patrolOf(s)->Circles());
         EXPECT_FALSE(patrolOf(s)->Loops());
       }},
      {"PATROL TASK=DUST TASK=WAIT", "", [&](CAIHumanState* s) { EXPECT_EQ(patrolOf(s)->Task(), 0); }},
      {"PATROL TASK=TICKET", "",
       [&](CAIHumanState* s) {
         EXPECT_EQ(patrolOf(s)->Task(), 1);
         EXPECT_EQ(patrolOf(s)->TaskProp(), CAnimationProp{});
       }},
      {"PATROL TASK=CLIPBOARD TASK=JUGGLE", "",
       [&](CAIHumanState* s) { EXPECT_EQ(patrolOf(s)->TaskProp(), HumanAnimProps[kHumanClipboard]); }},
      {"PATROL PTS=" + Thirteen(), "Max # patrol waypoints exceeded PTS=" + Thirteen(),
       [&](CAIHumanState* s) { EXPECT_EQ(patrolOf(s)->NodeCount(), 12); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // The console may already hold the same line, so a row's message is checked as a rise of one.
    // Rows without a message skip the count.
    const int before = r.console.empty() ? 0 : ConsoleLines(r.console);
    Send(ai, r.command.c_str());
    ASSERT_NE(ai->GetHumanState(), nullptr);
    // No frame runs between Send and the check, so this sees what reading the command set, before
    // any update changes it.
    r.check(ai->GetHumanState());
    if (!r.console.empty()) {
      EXPECT_EQ(ConsoleLines(r.console), before + 1);
    }
  }
}

TEST_F(RouteStatesTest, PatrolsGoThereAndBackInACircleOrOnce) {
  struct Row {
    const char* command;
    std::vector<std::string> visits;
    bool endsIdle;
  } rows[] = {
      {"PATROL PTS=PatrolA,PatrolB,PatrolC TASK=DUST",
       {"PatrolA", "PatrolB", "PatrolC", "PatrolB", "PatrolA", "PatrolB", "PatrolC"}, false},
      {"PATROL PTS=PatrolA,PatrolB,PatrolC TASK=DUST CIRCLE=TRUE",
       {"PatrolA", "PatrolB", "PatrolC", "PatrolA", "PatrolB", "PatrolC"}, false},
      {"PATROL PTS=PatrolA,PatrolB,PatrolC TASK=DUST LOOP=FALSE", {"PatrolA", "PatrolB", "PatrolC"}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    TestHuman* ai = LoadLevel();
    ASSERT_NE(ai, nullptr);
    Send(ai, r.command);
    ASSERT_EQ(Kind(ai), kHumanStatePatrol);
    // Zeroed so that only this patrol's dust animations count. Seven visits need at least six,
    // since the node at which Visits stops may not have had its own yet.
    guardLocks = 0;
    // Asking for exactly the expected number of visits stops the endless patrols. The order tells
    // turning back at PatrolC from starting over at PatrolA.
    EXPECT_EQ(Visits(ai, 120, r.visits.size()), r.visits);
    // The dust animation played once at each node it went on from.
    EXPECT_GE(guardLocks, static_cast<int>(r.visits.size()) - 1);
    // Once: the last node ends the patrol at once.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Kind(ai) == kHumanStateIdle, r.endsIdle);
    EXPECT_EQ(ConsoleLines("AI had no patrol nodes."), 0);
  }

  // Waiting: it stands 3 to 6 seconds at a node before it goes on.
  TestHuman* ai = LoadLevel({}, {}, {300, 20, 256});
  Send(ai, "PATROL PTS=PatrolB,PatrolC");
  ASSERT_EQ(Visits(ai, 20, 1), std::vector<std::string>{"PatrolB"});
  const float arrived = now;
  ASSERT_TRUE(RunUntil([&] { return Distance2D(ai->Position(), kPatrolB) > 1.0f; }, 10));
  EXPECT_GE(now - arrived, 3.0f);
  EXPECT_LE(now - arrived, 6.2f);
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{});
}

TEST_F(RouteStatesTest, APatrolNeedsTwoNodesAndUnknownNamesAreSkipped) {
  TestHuman* ai = LoadLevel({}, {}, {300, 20, 256});
  ASSERT_NE(ai, nullptr);
  for (const char* command : {"PATROL", "PATROL PTS=PatrolB", "PATROL PTS=PatrolB,Elsewhere"}) {
    SCOPED_TRACE(command);
    const int before = ConsoleLines("AI had no patrol nodes.");
    Send(ai, command);
    ai->dispatched.clear();
    Frame();
    // By the second frame the state has given up and the IDLE it asked for has taken effect.
    Frame();
    EXPECT_EQ(ConsoleLines("AI had no patrol nodes."), before + 1);
    EXPECT_EQ(ai->dispatched, std::vector<std::string>{"IDLE"});
    EXPECT_EQ(Kind(ai), kHumanStateIdle);
  }
  // The known names keep their order.
  Send(ai, "PATROL PTS=Elsewhere,PatrolC,Nowhere,PatrolB");
  EXPECT_EQ(Visits(ai, 30, 2), (std::vector<std::string>{"PatrolC", "PatrolB"}));
}

TEST_F(RouteStatesTest, AGotoWalksItsNodesFacesTheLastAndRunsItsNextCommands) {
  TestHuman* ai = LoadLevel({}, {}, {300, 20, 256});
  ASSERT_NE(ai, nullptr);
  Send(ai, "GOTO PTS=PatrolB,PatrolC LOOP=FALSE FACE=TRUE NEXT=AWARE");
  auto* g = State<CAIHumanStateGoto>(ai);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->IsReturnable());
  Frame();
  // Heading for the first node, the return command names both.
  EXPECT_STREQ(g->GetReturnCommand(), "GOTO PTS=PatrolB,PatrolC LOOP=FALSE FACE=TRUE MOVE=WALK");
  EXPECT_EQ(Visits(ai, 30, 1), std::vector<std::string>{"PatrolB"});
  // Visits returns as soon as the AI comes near PatrolB; one more update lets the goto advance to
  // PatrolC.
  Frame();
  // On the way to the second, only what is left.
  EXPECT_STREQ(g->GetReturnCommand(), "GOTO PTS=PatrolC LOOP=FALSE FACE=TRUE MOVE=WALK");
  // The new list starts with PatrolB because the AI is still within 4 units of it.
  EXPECT_EQ(Visits(ai, 30, 2), (std::vector<std::string>{"PatrolB", "PatrolC"}));
  ASSERT_TRUE(RunUntil([&] { return Kind(ai) == kHumanStateAware; }, 3));
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"AWARE"});
  for (int i = 0; i < 10; ++i) Frame();
  // A dot product above 0.99 means facing within about 8 degrees of the node's own direction.
  EXPECT_GT(VectorDot(ai->Forward(), NodeNamed("PatrolC")->forward), 0.99f);

  // A point: walked once, then the default.
  Send(ai, "GOTO PT=576,20,256 MOVE=RUN");
  EXPECT_STREQ(ai->GetHumanState()->GetReturnCommand(),
               "GOTO PT=576.000000,20.000000,256.000000 LOOP=FALSE FACE=TRUE MOVE=RUN");
  ai->dispatched.clear();
  ASSERT_TRUE(RunUntil([&] { return Kind(ai) == kHumanStateIdle; }, 15));
  EXPECT_LT(Distance2D(ai->Position(), kPatrolB), 4.0f);
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"IDLE"});
  // A point outside every volume: no path, idle.
  Send(ai, "GOTO PT=5000,20,5000");
  ai->dispatched.clear();
  Frame();
  Frame();
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"IDLE"});
  // The patrol's return command names its whole list.
  Send(ai, "PATROL PTS=PatrolC,PatrolA");
  EXPECT_STREQ(ai->GetHumanState()->GetReturnCommand(), "PATROL PTS=PatrolC,PatrolA");
}

TEST_F(RouteStatesTest, AFleeLastsWhileItsDangerExists) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  // No such danger: over on the first update.
  Send(ai, "FLEE DANGER=Nobody PT=576,20,256");
  ai->dispatched.clear();
  Frame();
  Frame();
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"IDLE"});
  // While the danger exists it runs; once it is gone it turns to its target and stops.
  Send(ai, "FLEE DANGER=Bell PT=576,20,256 MOVE=RUN NEXT=AWARE");
  ai->dispatched.clear();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(Kind(ai), kHumanStateFlee);
  EXPECT_GT(Distance2D(ai->Position(), kPatrolA), 50.0f);
  engine.RemoveObject(Find<BaseClass>("Bell")->GetHandle());
  // EndTick carries the removal through and breaks the link. Danger is read before the next
  // Frame(), so the clearing does not wait for the flee's own update.
  EndTick();
  EXPECT_EQ(State<CAIHumanStateFlee>(ai)->Danger(), 0u);  // the broken link cleared it
  Frame();
  Frame();
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"AWARE"});
}

TEST_F(RouteStatesTest, EachKindRoundTripsAndADamagedListIsRefused) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  for (const char* command :
       {"GOTO PTS=PatrolB,PatrolC LOOP=TRUE FACE=FALSE", "GOTO PT=5,6,7 MOVE=RUN", "FLEE DANGER=Bell PT=5,6,7",
        "PATROL PTS=PatrolA,PatrolB,PatrolC TASK=DUST CIRCLE=TRUE FACE=FALSE", "PATROL PTS=PatrolC,PatrolB LOOP=0"}) {
    SCOPED_TRACE(command);
    Send(ai, command);
    for (int i = 0; i < 3; ++i) Frame();
    TestHuman* restored = RoundTrip(ai);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(Kind(restored), Kind(ai));
    // Comparing the bytes catches any saved field that comes back different, without a getter for
    // each.
    EXPECT_EQ(StateRecord(restored), StateRecord(ai));
    if (auto* flee = State<CAIHumanStateFlee>(restored)) {
      EXPECT_EQ(flee->Danger(), Find<BaseClass>("Bell")->GetHandle());
    }
    // The restored AI lives beside the first one; it is removed so that the copies do not pile up
    // from round to round.
    engine.RemoveObject(restored->GetHandle());
    EndTick();
  }
  // A list of more nodes than its room, or a position past it, is not read.
  Send(ai, "PATROL PTS=PatrolA,PatrolB,PatrolC");
  Frame();
  auto* patrol = State<CAIHumanStatePatrol>(ai);
  const std::vector<uint8_t> blob = SaveOf(ai);
  // Writes six 32-bit values with the save's own writer, so they have the same bytes as in a
  // record: the count, the two positions and the three node indexes.
  auto fields = [&](int32_t count, int32_t next, int32_t current) {
    return Written([&](IKRMessage* w) {
      LevelSaveWriter out(w);
      out.I32(count);
      out.I32(next);
      out.I32(current);
      for (int i = 0; i < 3; ++i) out.I32(patrol->GetNode(i)->index);
    });
  };
  const std::vector<uint8_t> mark = fields(3, patrol->NextPosition(), patrol->CurrentPosition());
  // The real values serve as a 24-byte pattern that finds the list in the save. Including the node
  // indexes makes a chance match on three small numbers less likely.
  const auto at = std::search(blob.begin(), blob.end(), mark.begin(), mark.end());
  ASSERT_NE(at, blob.end());
  // Each case breaks one value. 13 is over the room for twelve and -1 is no count; with three
  // nodes the last position is 2, so 3 and 7 are past it, and -2 lies below zero.
  for (const auto& [count, next, current] : {std::tuple{13, 1, 0}, {-1, 1, 0}, {3, 3, 0}, {3, 1, 7}, {3, -2, 0}}) {
    SCOPED_TRACE(std::to_string(count) + " " + std::to_string(next) + " " + std::to_string(current));
    std::vector<uint8_t> patched = blob;
    const std::vector<uint8_t> bad = fields(count, next, current);
    // Twelve bytes cover the count and both positions. The node indexes behind them stay as saved,
    // so they cannot be the reason for the refusal.
    std::copy(bad.begin(), bad.begin() + 12, patched.begin() + (at - blob.begin()));
    TestHuman* broken = LoadRecord(patched);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->RestoreFailed());
    engine.RemoveObject(broken->GetHandle());
    EndTick();
  }
  EXPECT_GE(LogLines("'Patrol': refused restore (node count or position out of range)"), 5);
}


// A reaction that interrupts a walk, a patrol or a scripted animation asks for the state's
// return command: it is written into the state's own text, made with room when its pool made
// the state, so even a fresh state's first and longest text allocates nothing.
TEST_F(RouteStatesTest, ReturnCommandsAreWrittenWithoutAllocating) {
  if (!CountingOperatorsLinked()) GTEST_SKIP() << "no counting operators in this binary";
  TestHuman* ai = LoadLevel({}, {}, {300, 20, 256});
  ASSERT_NE(ai, nullptr);
  // The longest list a patrol keeps: 12 names of 7 letters and 11 commas make 95 characters, 106
  // with the command in front. PatrolC and PatrolA alternate, so neighbouring nodes differ.
  const std::string twelve = [] {
    std::string names;
    for (int i = 0; i < 12; ++i) {
      if (i) names += ',';
      names += i % 2 ? "PatrolA" : "PatrolC";
    }
    return names;
  }();
  struct Row {
    std::string command;
    std::string want;  // the whole text, or its end when `tail`
    bool tail;
  } rows[] = {
      {"GOTO PTS=PatrolB,PatrolC LOOP=FALSE FACE=TRUE", "GOTO PTS=PatrolB,PatrolC LOOP=FALSE FACE=TRUE MOVE=WALK", false},
      {"GOTO PT=576,20,256 MOVE=RUN FACE=FALSE LOOP=TRUE",
       "GOTO PT=576.000000,20.000000,256.000000 LOOP=TRUE FACE=FALSE MOVE=RUN", false},
      {"PATROL PTS=" + twelve, "PATROL PTS=" + twelve, false},
      {"ANIMATE ANIM=Wave LOOP=TRUE", " MOVE=WALK NEXT=(ANIMATE ANIM=Wave LOOP=TRUE NEXT=NEXT INTERRUPT=TRUE)", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    Send(ai, r.command.c_str());
    Frame();
    ASSERT_NE(ai->GetHumanState(), nullptr);
    const char* text = nullptr;
    // Only the call itself runs inside the count; the copy into a std::string comes after it,
    // because that may allocate.
    EXPECT_EQ(AllocationsDuring([&] { text = ai->GetHumanState()->GetReturnCommand(); }), 0u);
    ASSERT_NE(text, nullptr);
    const std::string got = text;
    if (r.tail) {
      // The size test must come first: with a shorter text the subtraction would wrap around and
      // compare would throw.
      EXPECT_TRUE(got.size() > r.want.size() && got.compare(got.size() - r.want.size(), r.want.size(), r.want) == 0)
          << got;
      // The text starts with the place to go back to, which the row does not fix, so only its form
      // is checked; the tail then starts the animation again.
      EXPECT_EQ(got.rfind("GOTO PT=", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, r.want);
    }
  }
}

}  // namespace
}  // namespace drev::test
