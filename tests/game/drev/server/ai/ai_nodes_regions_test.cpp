// Nodes and regions as levels place them: the build from level objects, names matched
// without regard to case, the threat tests, the nearest-node queries and the regions'
// volumes, search nodes and messages.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_fixture.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_volumes.h"
#include "engine/server/message_buffer.h"
#include "drev/server/server_ai.h"

namespace drev::test {
namespace {

class AINodesRegionsTest : public ::testing::Test, public AIFixture {
 protected:
  CAINodeMgr& Nodes() { return *CAINodeMgr::Instance(); }
  CAIVolumeMgr& Volumes() { return *CAIVolumeMgr::Instance(); }
  CAIRegionMgr& Regions() { return *CAIRegionMgr::Instance(); }

  // Two rooms, a region over both, and nodes of every kind the tests ask about.
  bool LoadRooms() {
    LevelWorldWriter world;
    AddVolume(world, "RoomA", {0, 0, 0}, {400, 128, 400}).Text("ViewNode1", "patrola");
    AddVolume(world, "RoomB", {400, 0, 0}, {800, 128, 400});
    world.Add("AINode", "PatrolA", {100, 20, 100});
    world.Add("AINode", "CoverLeft", {200, 20, 200})
        .Bool("Duck", true)
        .Real("CoverRadius", 512)
        .Real("CoverThreatRadius", 100)
        .Real("CoverFov", 90)
        .Rotation("Rotation", 0, 0, 0);
    world.Add("AINode", "CoverAny", {300, 20, 300}).Bool("BlindFire", true).Bool("IgnoreCoverDir", true);
    world.Add("AINode", "Confused", {350, 20, 350}).Bool("1WayStep", true).Bool("2WayRoll", true);
    world.Add("AINode", "LookLeftSpot", {500, 20, 100}).Bool("LookLeft", true);
    world.Add("AINode", "AlertSpot", {700, 20, 300}).Bool("Alert1", true);
    world.Add("AINode", "Outside", {5000, 20, 5000}).Bool("Vantage", true);
    world.Add("AIRegion", "Upstairs")
        .Text("Volume1", "rooma")
        .Text("Volume2", "RoomB")
        .Text("PostSearchMsg1", "FIRSTWORD")
        .Text("PostSearchMsg3", "THIRDWORD");
    world.Add("WorldProperties", "WorldProperties");  // a level saves through it
    return LoadNavigation(world);
  }
  BaseClass* Threat(const KRVector& at) { return Make<Recorder>(Recorder_ClassRecord, "threat", at); }
};

TEST_F(AINodesRegionsTest, TheLevelsNodesVolumesAndRegionBecomeRecords) {
  ASSERT_TRUE(LoadRooms());
  EXPECT_EQ(Nodes().Count(), 7u);
  EXPECT_EQ(Volumes().Count(), 2);
  EXPECT_EQ(Regions().Count(), 1);
  EXPECT_TRUE(CAIPathMgr::Instance()->IsReady());
  EXPECT_EQ(Count("PatrolA"), 0u);  // the level objects are gone
  EXPECT_GE(LogLines("Added 7 nodes"), 1);
  EXPECT_GE(LogLines("Added 2 volumes, 2 connections"), 1);
  EXPECT_GE(LogLines("Added 1 regions"), 1);
  // Names match without regard to case: the view node is found, as is a node a command names.
  EXPECT_EQ(LogLines("has a view node that does not exist!"), 0);
  CAIVolume* roomA = Volumes().FindVolumeByName("ROOMA");
  ASSERT_NE(roomA, nullptr);
  EXPECT_EQ(roomA->viewNodes[0], Nodes().FindNodeByName("PatrolA")->index);
  HSTRING name = engine.CreateString("patrolA");
  EXPECT_EQ(Nodes().FindNodeByHString(name), Nodes().FindNodeByName("PATROLA"));
  engine.FreeString(name);
  EXPECT_EQ(roomA->GetFreeViewNode(), Nodes().FindNodeByName("PatrolA"));
  Nodes().LockNode(static_cast<uint32_t>(roomA->viewNodes[0]));
  EXPECT_EQ(roomA->GetFreeViewNode(), nullptr);
  // Both one-way and two-way cover: reported, and no cover at all.
  EXPECT_EQ(LogLines("Warning, AINode Confused has 2way and 1way cover specified!"), 1);
  EXPECT_FALSE(Nodes().FindNodeByName("Confused")->IsCoverNode());
  EXPECT_EQ(LogLines("Warning, AINode \"Outside\" is not in an AIVolume!"), 1);
  // The region: both rooms, the two search nodes inside them.
  CAIRegion* region = Regions().GetRegion(0);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->volumeCount, 2);
  EXPECT_EQ(region->searchNodeCount, 2);
  EXPECT_EQ(roomA->GetRegion(), region);
}

// The player's "ShowNodes" reaches the node manager through the AI library the server asks:
// a model on every node, removed with its object, or only forgotten.
TEST_F(AINodesRegionsTest, TheServerAIMakesAndRemovesTheNodesDebugModels) {
  ASSERT_TRUE(LoadRooms());
  IServerAI* ai = ServerAI();
  ASSERT_NE(ai, nullptr) << "the AI library installs itself";
  ai->CreateNodeDebugModels();
  ASSERT_EQ(Nodes().DebugModelCount(), Nodes().Count());
  std::vector<ObjectHandle> made;
  for (uint32_t i = 0; i < Nodes().DebugModelCount(); ++i) {
    const ObjectHandle model = Nodes().DebugModel(i);
    ASSERT_NE(engine.HandleToObject(model), nullptr) << i;
    KRVector at;
    engine.GetObjectPos(model, &at);
    EXPECT_EQ(at, Nodes().GetNode(i)->position) << i;
    made.push_back(model);
  }
  ai->RemoveNodeDebugModels(true);
  EXPECT_EQ(Nodes().DebugModelCount(), 0u);
  engine.FlushPendingFrees();
  for (ObjectHandle model : made) EXPECT_EQ(engine.HandleToObject(model), nullptr) << "removed";
  // Forgotten only: the objects stay.
  ai->CreateNodeDebugModels();
  const ObjectHandle kept = Nodes().DebugModel(0);
  ai->RemoveNodeDebugModels(false);
  EXPECT_EQ(Nodes().DebugModelCount(), 0u);
  engine.FlushPendingFrees();
  EXPECT_NE(engine.HandleToObject(kept), nullptr);
}

TEST_F(AINodesRegionsTest, ThreatTestsAndNearestNodeQueries) {
  ASSERT_TRUE(LoadRooms());
  const CAINode* cover = Nodes().FindNodeByName("CoverLeft");  // faces +z, 90 degrees, threat radius 100
  const CAINode* any = Nodes().FindNodeByName("CoverAny");
  ASSERT_NE(cover, nullptr);
  const float edge = 1000.0f * std::sqrt(0.5f);
  struct Case {
    const char* what;
    KRVector at;
    int cover;
    int any;
  } cases[] = {
      {"inside the threat radius (and the other's default 256)", {250, 20, 220}, 3, 3},
      {"in front", {200, 20, 1200}, 0, 0},
      {"behind", {200, 20, -800}, 2, 0},
      {"exactly on the edge of the field of view", {200 + edge, 20, 200 + edge}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BaseClass* threat = Threat(c.at);
    EXPECT_EQ(cover->IsCoverThreatened(threat->GetHandle()), c.cover);
    EXPECT_EQ(any->IsCoverThreatened(threat->GetHandle()), c.any);  // no direction: only its own radius
    engine.RemoveObject(threat->GetHandle());
    EndTick();
  }
  // The nearest cover node not threatened; locked nodes are skipped, except by the plain query.
  BaseClass* ahead = Threat({200, 20, 1200});
  EXPECT_EQ(Nodes().FindNearestCoverNode({210, 20, 190}, ahead->GetHandle()), cover);
  Nodes().LockNode(static_cast<uint32_t>(cover->index));
  EXPECT_EQ(Nodes().FindNearestCoverNode({210, 20, 190}, ahead->GetHandle()), any);
  EXPECT_EQ(Nodes().FindNearestNode({210, 20, 190}), cover);
  // Walking a list: one node from the AI's nearest towards the goal's nearest.
  const int32_t list[] = {Nodes().FindNodeByName("PatrolA")->index, cover->index, any->index};
  EXPECT_EQ(Nodes().FindBestNodeFromList({100, 20, 100}, {300, 20, 300}, list, 3), cover);
  EXPECT_EQ(Nodes().FindBestNodeFromList({300, 20, 300}, {100, 20, 100}, list, 3), cover);
  EXPECT_EQ(Nodes().FindBestNodeFromList({100, 20, 100}, {110, 20, 110}, list, 3), nullptr);
  EXPECT_EQ(Nodes().FindBestNodeFromList({100, 20, 100}, {110, 20, 110}, list, 0), nullptr);
}

TEST_F(AINodesRegionsTest, RegionMessagesComeOutInNumberOrderAndTheLastSearcherClearsTheMarks) {
  ASSERT_TRUE(LoadRooms());
  CAIRegion* region = Regions().GetRegion(0);
  ASSERT_EQ(region->messageCount, 2);
  EXPECT_STREQ(region->messages[--region->messageCount].Text(), "FIRSTWORD");
  EXPECT_STREQ(region->messages[--region->messageCount].Text(), "THIRDWORD");
  CAINode* nearest = region->FindNearestSearchNode({450, 20, 100});
  ASSERT_EQ(nearest, Nodes().FindNodeByName("LookLeftSpot"));
  nearest->SetSearched(true);
  EXPECT_EQ(region->FindNearestSearchNode({450, 20, 100}), Nodes().FindNodeByName("AlertSpot"));
  for (int i = 0; i < 3; ++i) region->AddSearcher();
  region->RemoveSearcher();
  region->RemoveSearcher();
  EXPECT_TRUE(nearest->IsSearched());
  region->RemoveSearcher();
  EXPECT_FALSE(nearest->IsSearched());
}

TEST_F(AINodesRegionsTest, ARegionTakesItsFirstSixtyFourVolumesAndAVolumeItsFirstRegion) {
  LevelWorldWriter real;
  auto& big = real.Add("AIRegion", "Long");
  for (int i = 1; i <= 65; ++i) big.Text("Volume" + std::to_string(i), "Cell" + std::to_string(i));
  for (int i = 1; i <= 65; ++i) {
    AddVolume(real, "Cell" + std::to_string(i), {100.0f * i, 0, 0}, {100.0f * i + 100, 128, 100});
  }
  real.Add("AIRegion", "Second").Text("Volume1", "Cell2");
  ASSERT_TRUE(LoadNavigation(real));
  CAIRegion* longRegion = Regions().GetRegion(0);
  ASSERT_NE(longRegion, nullptr);
  EXPECT_EQ(longRegion->volumeCount, 64);
  EXPECT_EQ(Volumes().FindVolumeByName("Cell64")->region, 0);
  EXPECT_EQ(Volumes().FindVolumeByName("Cell65")->region, -1);
  EXPECT_EQ(Volumes().FindVolumeByName("Cell2")->region, 0);  // the first region keeps it
  EXPECT_EQ(LogLines("Warning, AIVolume 'Cell2' added to multiple regions ('Long', then 'Second')"), 1);
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

class AINavigationSaveTest : public AINodesRegionsTest {};

// A saved game carries the navigation data (in the character manager's block, before the
// music): the restore brings back the same records without the level objects, a level
// load after it does not rebuild them, and a save written after the restore holds the
// same navigation block.
TEST_F(AINavigationSaveTest, ASaveBringsTheNavigationBackByteForByte) {
  ASSERT_TRUE(LoadRooms());
  Nodes().LockNode(0);
  Nodes().FindNodeByName("AlertSpot")->SetSearched(true);
  Regions().GetRegion(0)->AddSearcher();
  const std::vector<uint8_t> before = NavigationBlock();
  ASSERT_TRUE(SaveAndRestore());
  Tick();  // the world-loaded step of the restore
  EndTick();
  EXPECT_TRUE(CAIPathMgr::Instance()->IsReady());
  EXPECT_EQ(Volumes().Count(), 2);
  EXPECT_EQ(Nodes().Count(), 7u);
  EXPECT_TRUE(Nodes().GetNode(0)->locked);
  EXPECT_EQ(Regions().GetRegion(0)->searcherCount, 1);
  EXPECT_EQ(NavigationBlock(), before);
}

}  // namespace
}  // namespace drev::test
