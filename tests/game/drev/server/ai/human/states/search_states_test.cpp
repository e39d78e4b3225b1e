// Search, investigate, check-body and get-backup on the tests' level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_search_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/combat/body.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

class SearchStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  template <class T>
  T* State(TestHuman* ai) {
    return dynamic_cast<T*>(ai->GetHumanState());
  }
  // The search nodes the AI came within a step of, in order.
  std::vector<std::string> SearchVisits(TestHuman* ai, const std::function<bool()>& until, float seconds) {
    std::vector<std::string> visits;
    RunUntil(
        [&] {
          for (const char* name : {"SearchA", "SearchB"}) {
            if (Distance2D(ai->Position(), NodeNamed(name)->position) < 4.0f &&
                std::find(visits.begin(), visits.end(), name) == visits.end()) {
              visits.push_back(name);
            }
          }
          return until();
        },
        seconds);
    return visits;
  }
  CAIRegion* EastRegion() { return CAIRegionMgr::Instance()->GetRegion(0); }
  const char* Queued(TestHuman* ai) { return ai->QueuedCommand() ? ai->QueuedCommand() : ""; }
  Body* MakeBody(const char* name, const KRVector& at) { return Make<Body>(Body_ClassRecord, name, at); }
};

TEST_F(SearchStatesTest, KeysOfSearchInvestigateCheckBodyAndGetBackup) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  MakeBody("Corpse", {900, 20, 300});
  using Check = std::function<void(CAIHumanState*)>;
  struct Row {
    std::string command;
    std::vector<std::string> console;  // lines printed once each
    Check check;
  } rows[] = {
      {"SEARCH", {},
       [&](CAIHumanState* s) {
         auto* k = dynamic_cast<CAIHumanStateSearch*>(s);
         EXPECT_FALSE(k->Engaging());
         EXPECT_FALSE(k->Pausing());
         EXPECT_EQ(k->SearchNode(), -1);
       }},
      {"SEARCH ENGAGE=TRUE PAUSE=yes FACE=0", {},
       [&](CAIHumanState* s) {
         auto* k = dynamic_cast<CAIHumanStateSearch*>(s);
         EXPECT_TRUE(k->Engaging());
         EXPECT_TRUE(k->Pausing());
       }},
      {"INVESTIGATE ENEMY=Player SENSE=6 POSITION=1,2,3 SEARCH=TRUE", {},
       [&](CAIHumanState* s) {
         auto* k = dynamic_cast<CAIHumanStateInvestigate*>(s);
         EXPECT_EQ(k->Enemy(), player->GetHandle());
         EXPECT_EQ(k->Sense(), 6);
         EXPECT_EQ(k->Position(), (KRVector{1, 2, 3}));
         EXPECT_TRUE(k->Searches());
       }},
      {"INVESTIGATE ENEMY=Nobody", {"Investigate ENEMY=Nobody -- this object does not exist!"},
       [&](CAIHumanState* s) { EXPECT_EQ(dynamic_cast<CAIHumanStateInvestigate*>(s)->Enemy(), 0u); }},
      {"INVESTIGATE ENEMY=Bell", {"Investigate ENEMY=Bell -- this object is not a CCharacter!"},
       [&](CAIHumanState* s) {
         auto* k = dynamic_cast<CAIHumanStateInvestigate*>(s);
         EXPECT_EQ(k->Enemy(), 0u);
         EXPECT_EQ(k->Sense(), 255);
       }},
      {"CHECKBODY BODY=Corpse SEARCH=1", {},
       [&](CAIHumanState* s) {
         auto* k = dynamic_cast<CAIHumanStateCheckBody*>(s);
         EXPECT_EQ(k->BodyObject(), Find<BaseClass>("Corpse")->GetHandle());
         EXPECT_TRUE(k->Searches());
       }},
      {"CHECKBODY BODY=Nobody", {"CHECKBODY BODY=Nobody -- this object does not exist!"}, {}},
      {"CHECKBODY BODY=Player", {"CHECKBODY BODY=Player -- this object is not a Body!"},
       [&](CAIHumanState* s) { EXPECT_EQ(dynamic_cast<CAIHumanStateCheckBody*>(s)->BodyObject(), 0u); }},
      {"GETBACKUP DEST=BackupWest MOVE=WALK", {},
       [&](CAIHumanState* s) {
         EXPECT_EQ(dynamic_cast<CAIHumanStateGetBackup*>(s)->Destination(), NodeNamed("BackupWest")->index);
         EXPECT_TRUE(NodeNamed("BackupWest")->locked);
         EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk);
       }},
      {"GETBACKUP DEST=Nowhere", {"GETBACKUP DEST=Nowhere -- unable to find node by this name!"}, {}},
      {"GETBACKUP DEST=PatrolB", {"GETBACKUP DEST=PatrolB -- this node has no backupcmd!"}, {}},
      {"GETBACKUP DEST=BackupFar", {"GETBACKUP OBJECT=BackupFar -- unable to find path!"},
       [&](CAIHumanState* s) { EXPECT_EQ(dynamic_cast<CAIHumanStateGetBackup*>(s)->Destination(), -1); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    std::vector<int> before;
    for (const std::string& line : r.console) before.push_back(ConsoleLines(line));
    Send(ai, r.command.c_str());
    ASSERT_NE(ai->GetHumanState(), nullptr);
    if (r.check) r.check(ai->GetHumanState());
    for (size_t i = 0; i < r.console.size(); ++i) EXPECT_EQ(ConsoleLines(r.console[i]), before[i] + 1) << r.console[i];
  }
  // A locked backup node, and the NEXT warning for the NEXT pair and each pair after it.
  CAINodeMgr::Instance()->LockNode(NodeNamed("BackupWest")->index);
  Send(ai, "GETBACKUP DEST=BackupWest");
  EXPECT_EQ(ConsoleLines("GETBACKUP DEST=BackupWest - Cover node is already locked!"), 1);
  CAINodeMgr::Instance()->UnlockNode(NodeNamed("BackupWest")->index);
  Send(ai, "GETBACKUP MOVE=RUN NEXT=IDLE DEST=BackupWest MOVE=WALK");
  EXPECT_EQ(ConsoleLines("GetBackup -- NEXT= specified, this could have dangerous effects!!!!"), 3);
}

TEST_F(SearchStatesTest, AnInvestigationLeadsToASearchOfTheRegionAndItsPostSearchCommand) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  // A footstep heard in the east room: walk there, then search the room.
  Send(ai, "INVESTIGATE ENEMY=Player SENSE=6 POSITION=760,20,256 SEARCH=TRUE FIRSTSOUND=TRUE");
  ASSERT_TRUE(RunUntil([&] { return Kind(ai) == kHumanStateSearch; }, 20));
  EXPECT_LT(Distance2D(ai->Position(), {760, 20, 256}), 25.0f);
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"SEARCH PAUSE=TRUE"});
  EXPECT_EQ(ai->GetTarget()->object, player->GetHandle());
  auto* search = State<CAIHumanStateSearch>(ai);
  EXPECT_TRUE(search->Pausing());
  // Both nodes, the nearer first, each searched once; then the region's command and AWARE.
  const std::vector<std::string> visits =
      SearchVisits(ai, [&] { return Kind(ai) != kHumanStateSearch; }, 60);
  EXPECT_EQ(visits, (std::vector<std::string>{"SearchA", "SearchB"}));
  EXPECT_EQ(BellTexts(), std::vector<std::string>{"SEARCHED"});
  EXPECT_EQ(ai->dispatched.back(), "AWARE");
  EXPECT_EQ(EastRegion()->searcherCount, 0);
  EXPECT_FALSE(NodeNamed("SearchA")->IsSearched());  // the last searcher left: the marks clear
  EXPECT_FALSE(NodeNamed("SearchA")->locked);

  // Without SEARCH it gives up where it arrives.
  ai->dispatched.clear();
  Send(ai, "INVESTIGATE ENEMY=Player SENSE=6 POSITION=576,20,256 RETURN=IDLE");
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 20));
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"IDLE"});
  // A disturbance from where no path leads: a look that way, carrying the return command.
  ai->ClearQueued();
  Send(ai, "INVESTIGATE ENEMY=Player SENSE=7 POSITION=5000,20,5000 RETURN=(PATROL PTS=PatrolA,PatrolB)");
  ai->GetHumanState()->Update();
  EXPECT_STREQ(Queued(ai),
               "LOOKAT POSITION=5000.000000,20.000000,5000.000000 SENSE=7 RETURN=(PATROL PTS=PatrolA,PatrolB)");
  ai->ClearQueued();
  Send(ai, "INVESTIGATE ENEMY=Player SENSE=7 POSITION=5000,20,5000 SEARCH=TRUE");
  ai->GetHumanState()->Update();
  EXPECT_STREQ(Queued(ai), "LOOKAT POSITION=5000.000000,20.000000,5000.000000 SENSE=7 RETURN=AWARE");
  // No enemy: back to what it did.
  ai->ClearQueued();
  Send(ai, "INVESTIGATE SENSE=6 RETURN=IDLE");
  ai->GetHumanState()->Update();
  EXPECT_STREQ(Queued(ai), "IDLE");
}

TEST_F(SearchStatesTest, TwoSearchersNeverHoldOneNodeAndEachTakesOnePostSearchCommand) {
  TestHuman* ai = LoadLevel({}, [](LevelWorldWriter& w) { w.Add("TestHuman", "second", {1100, 20, 100}); },
                            {700, 20, 256});
  ASSERT_NE(ai, nullptr);
  auto* second = Find<TestHuman>("second");
  ASSERT_NE(second, nullptr);
  Update(second, now);
  PlacePlayer({1000, 20, 256});
  for (TestHuman* h : {ai, second}) {
    Send(h, "TARGET Player");
    Send(h, "SEARCH");
  }
  Frame();
  auto* a = State<CAIHumanStateSearch>(ai);
  auto* b = State<CAIHumanStateSearch>(second);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->SearchNode(), b->SearchNode());
  EXPECT_EQ(EastRegion()->searcherCount, 2);
  ASSERT_TRUE(RunUntil([&] { return a->Done() && b->Done(); }, 40));
  std::vector<std::string> texts = BellTexts();
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"SEARCHED", "SEARCHED2"}));
  EXPECT_EQ(EastRegion()->messageCount, 0);
}

TEST_F(SearchStatesTest, EngagingRunsToTheTargetsRegionOrChases) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  // The target in the west room, which is no region: a chase.
  PlacePlayer({300, 20, 300});
  Send(ai, "TARGET Player");
  Send(ai, "SEARCH ENGAGE=TRUE");
  ai->GetHumanState()->Update();
  EXPECT_STREQ(Queued(ai), "CHASE");
  ai->ClearQueued();
  // In the east room: a run to where it was last seen in a volume, then the search.
  MovePlayer({1000, 20, 256});
  Send(ai, "SEARCH ENGAGE=TRUE");
  auto* s = State<CAIHumanStateSearch>(ai);
  Frame();
  EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementRun);
  EXPECT_EQ(s->Region(), EastRegion()->index);
  ASSERT_TRUE(RunUntil([&] { return !s->Engaging(); }, 20));
  EXPECT_EQ(s->FollowPath()->movement.movementProp, kMovementWalk);
  EXPECT_NE(s->SearchNode(), -1);
  EXPECT_TRUE(s->Counted());
  // A node without any search action falls back to Alert1 with a line.
  const std::vector<std::string> visits = SearchVisits(ai, [&] { return s->Done(); }, 60);
  EXPECT_EQ(visits.size(), 2u);
  EXPECT_EQ(ConsoleLines("GetRandomSearch"), 0);
}

TEST_F(SearchStatesTest, CheckingABodyEndsAwareOrInASearchAndTheSearchRaisesTheAlarm) {
  TestHuman* ai = LoadLevel({}, {}, {760, 20, 256});
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  Body* falling = MakeBody("Falling", {800, 20, 200});
  Body* body = MakeBody("Corpse", {800, 20, 300});
  // Outside the small world box of the level's file a body removes itself on its update.
  engine.SetNextUpdate(body->GetHandle(), 0.0f);
  ASSERT_TRUE(falling && body);
  falling->SetState(BODY_LASER);
  ASSERT_FALSE(falling->IsSettled());
  body->SetLinkedObject(player->GetHandle());
  struct Row {
    const char* what;
    const char* command;
    const char* queued;
  } rows[] = {
      {"a body still falling", "CHECKBODY BODY=Falling", "AWARE FIRSTSOUND=TRUE"},
      {"a body still falling, searching", "CHECKBODY BODY=Falling SEARCH=TRUE", "SEARCH PAUSE=TRUE"},
      {"a body another AI checks", "CHECKBODY BODY=Corpse RETURN=IDLE", "IDLE"},
      {"no body at all", "CHECKBODY RETURN=IDLE", "IDLE"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ai->ClearQueued();
    Send(ai, r.command);
    ai->GetHumanState()->Update();
    EXPECT_STREQ(Queued(ai), r.queued);
  }
  EXPECT_EQ(body->LinkedObject(), player->GetHandle());  // never taken from the other checker
  // Free to check (no neck to kneel at on a body without a model): searching, the search of
  // the room ends with the region's command.
  body->SetLinkedObject(0);
  ai->ClearQueued();
  ai->dispatched.clear();
  Send(ai, "CHECKBODY BODY=Corpse SEARCH=TRUE");
  ASSERT_TRUE(RunUntil([&] { return Kind(ai) == kHumanStateSearch; }, 2));
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"SEARCH PAUSE=TRUE"});
  EXPECT_EQ(body->LinkedObject(), 0u);  // given back when the check ended
  ASSERT_TRUE(RunUntil([&] { return !BellTexts().empty(); }, 60));
  EXPECT_EQ(BellTexts(), std::vector<std::string>{"SEARCHED"});
}

TEST_F(SearchStatesTest, GettingBackupTriggersTheNodesCommandThenItsNextCommandsOrAttacks) {
  TestHuman* ai = LoadLevel({}, {}, {300, 20, 256});
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  // The node's command also gives this AI an order: it waits as a NEXT command.
  ai->dispatched.clear();
  Send(ai, "GETBACKUP DEST=BackupWest FIRSTSOUND=TRUE");
  ASSERT_TRUE(RunUntil([&] { return !BellTexts().empty(); }, 15));
  EXPECT_LT(Distance2D(ai->Position(), kBackupWest), 25.0f);
  EXPECT_EQ(BellTexts(), std::vector<std::string>{"BACKUP"});
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 2));
  EXPECT_EQ(ai->dispatched.front(), "AWARE ");  // the NEXT text, each word followed by a blank
  EXPECT_FALSE(NodeNamed("BackupWest")->locked);
  // Without NEXT commands: attack. Without a destination it never arrives.
  Send(ai, "GETBACKUP");
  ai->dispatched.clear();
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(Kind(ai), kHumanStateGetBackup);
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{});
}

TEST_F(SearchStatesTest, EachKindRoundTrips) {
  TestHuman* ai = LoadLevel({}, {}, {760, 20, 256});
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  MakeBody("Corpse", {800, 20, 300});
  Send(ai, "TARGET Player");
  ExpectEachKindRoundTrips(ai, {"SEARCH FACE=FALSE", "SEARCH ENGAGE=TRUE", "SEARCH PAUSE=TRUE",
                               "INVESTIGATE ENEMY=Player SENSE=6 POSITION=1000,20,100 SEARCH=TRUE",
                               "CHECKBODY BODY=Corpse", "GETBACKUP DEST=BackupWest"});
}

}  // namespace
}  // namespace drev::test
