// The demo annex's guard dog in the server harness, on the demo's attribute files: its
// template, its fence node with the backup call, and the Bark state taking it to that node.
#include <gtest/gtest.h>

#include <string>

#include "drev/server/ai/animals/ai_dog.h"
#include "drev/server/ai/ai_nodes.h"
#include "animal_fixture.h"
#include "drev/server/factory.h"
#include "drev/server/server_utilities.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

GameDataFiles DemoDogFiles() {
  GameDataFiles files;
  for (const auto& [name, text] : DemoGameAttributeFiles()) files[name] = text;
  files[kDemoDogModelFile] = WriteModelFile(DemoDogModel());
  files[std::string("WORLDS/") + kDemoAnnexWorldName + ".dat"] = DemoAnnexWorldBytes();
  return files;
}

// A pool of the tests' own.
struct LoadReserved : public CFactory<LoadReserved> {};

class DemoDogTest : public ::testing::Test, public AIFixture {
 protected:
  DemoDogTest() : AIFixture(DemoDogFiles()) {}
  void Step(CAI* ai) {
    t_ += 0.1f;
    TickAt(t_);
    Update(ai, t_);
    EndTick();
  }
  float t_ = 1.0f;
};

TEST_F(DemoDogTest, ItStandsBehindItsFenceAndRunsToItsFenceNodeToBark) {
  ASSERT_EQ(engine.LoadWorld(kDemoAnnexWorldName, 1), KR_OK);
  Tick();
  EndTick();
  g_bAutoSaved = 1;
  auto* dog = Find<AI_Dog>(kDemoDogName);
  ASSERT_NE(dog, nullptr);
  EXPECT_STREQ(dog->TemplateName(), "AI_BAD_Dog");
  EXPECT_FLOAT_EQ(dog->BarkDistance(), 800);
  EXPECT_FLOAT_EQ(dog->RunSpeed(), 260);
  EXPECT_EQ(dog->GetSenseMgr()->GetSense(kSenseSeeEnemy)->distance, 250);
  CAINode* fence = CAINodeMgr::Instance()->FindNodeByName(kDemoDogFenceNode);
  ASSERT_NE(fence, nullptr);
  EXPECT_STREQ(fence->backupCmd.Text(), kDemoDogBackupCmd);
  // Its fence node is the nearest node, so that is where it barks.
  EXPECT_EQ(CAINodeMgr::Instance()->FindNearestNode(dog->Position()), fence);

  // What its "Bark" reaction queues: it runs to the fence node (stopping within a step of it)
  // and jumps against the fence (the harness plays no animations: the jump ends at once).
  SensedPlayer* player = MakePlayer({432, 53, 200});
  ASSERT_NE(player, nullptr);
  Step(dog);
  Step(dog);
  Send(dog, "TARGET Player;BARK");
  ASSERT_EQ(dog->StateType(), kDogBark);
  auto* bark = dynamic_cast<CAIDogStateBark*>(dog->GetState());
  ASSERT_NE(bark, nullptr);
  for (int i = 0; i < 60 && bark->CurrentPhase() == CAIDogStateBark::kRunning; ++i) Step(dog);
  EXPECT_GE(bark->CurrentPhase(), CAIDogStateBark::kJumping);
  EXPECT_EQ(bark->FenceNode(), fence->index);
  KRVector at;
  engine.GetObjectPos(dog->GetHandle(), &at);
  EXPECT_LT(VectorMagnitude(KRVector{at.x - kDemoDogFence.x, 0, at.z - kDemoDogFence.z}), 32.0f);
}

// The level's load makes room in the object pools for its characters (its AIs and a
// player), so the AIs' first states, strategies and targets in play come from it.
TEST_F(DemoDogTest, TheLoadMakesPoolRoomForTheLevelsCharacters) {
  ASSERT_TRUE(LoadReserved::Resize(0));  // an earlier load in this program made room too
  ASSERT_EQ(engine.LoadWorld(kDemoAnnexWorldName, 1), KR_OK);
  int32_t ais = 0;
  for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) ais += IsAI(h) ? 1 : 0;
  EXPECT_GE(ais, 1) << "the dog";
  Tick();  // the first step after the load tells the shell the world is loaded
  EndTick();
  EXPECT_EQ(LoadReserved::Capacity(), ais + 1);
  LoadReserved* first = LoadReserved::Take();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadReserved::Capacity(), ais + 1) << "the first taken came from the room made";
  first->Release();
}

}  // namespace
}  // namespace drev::test
