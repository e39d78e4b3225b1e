// The poodle: Seduce runs to the nearest poodle node and turns to it, Discharge sends every
// dog of the level into heat (once per Discharge state), Shutdown turns it back into a
// pickup; its save record.
#include <gtest/gtest.h>

#include "drev/server/ai/animals/ai_dog.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/animals/ai_poodle.h"
#include "animal_fixture.h"

namespace drev::test {
namespace {

class PoodleTest : public ::testing::Test, public AnimalFixture {
 protected:
  // Runs updates of the poodle (and its queued commands) until the condition or the limit.
  template <class Done>
  void Run(AI_Poodle* poodle, Done done, int limit = 300) {
    for (int i = 0; i < limit && !done(); ++i) Update(poodle, t_ += 0.1f);
  }
  float t_ = 1.0f;
};

TEST_F(PoodleTest, WithoutAPoodleNodeItShutsDownIntoAPickup) {
  LevelWorldWriter world = Floor();
  world.Add("AINode", "Plain", {500, 20, 500});  // a node without the poodle mark
  auto* poodle = Place<AI_Poodle>(world, "AI_NEUTRAL_Poodle", "Poodle01");
  ASSERT_NE(poodle, nullptr);
  // The first update queued "SHUTDOWN" (held until the next update, as every text an AI
  // receives during its first update); the next one switches and spawns the pickup.
  EXPECT_NE(poodle->HeldTriggerTexts().find("SHUTDOWN"), std::string::npos);
  Update(poodle, t_ += 0.1f);
  EXPECT_EQ(poodle->StateType(), kPoodleShutdown);
  EXPECT_FALSE(poodle->LoopSoundPlaying());
  EXPECT_TRUE(poodle->PickupSpawned());
  EndTick();
  EXPECT_EQ(Find<AI_Poodle>("Poodle01"), nullptr);
  EXPECT_EQ(Count("WeaponItem"), 1u);
}

TEST_F(PoodleTest, SeduceRunsToTheNodeTurnsAndTheLureReachesEveryDog) {
  LevelWorldWriter world = Floor();
  world.Add("AINode", "Lure", {500, 20, 100}).Bool("Poodle", true).Rotation("Rotation", 0, 1.5707963f, 0);
  world.Add("AI_BAD_Dog", "DogNear", {600, 20, 300});
  world.Add("AI_NEUTRAL_Dog", "DogFar", {1000, 20, 1000});
  auto* poodle = Place<AI_Poodle>(world, "AI_BAD_Poodle", "Poodle01");
  ASSERT_NE(poodle, nullptr);
  auto* near = Find<AI_Dog>("DogNear");
  auto* far = Find<AI_Dog>("DogFar");
  ASSERT_TRUE(near && far);
  // The dogs' first updates end the holding of their trigger texts.
  Update(near, 1.0f);
  Update(far, 1.0f);
  EXPECT_EQ(poodle->StateType(), kPoodleSeduce);
  auto* seduce = dynamic_cast<CAIPoodleStateSeduce*>(poodle->GetState());
  ASSERT_NE(seduce, nullptr);
  // Turning towards the first waypoint it stands still.
  bool stoodStill = false;
  Run(poodle, [&] {
    stoodStill = stoodStill || (poodle->IsTurning() && poodle->MovementSpeed() == 0);
    return poodle->StateType() != kPoodleSeduce;
  });
  EXPECT_TRUE(stoodStill);
  ASSERT_EQ(poodle->StateType(), kPoodleDischarge);
  EXPECT_NEAR(poodle->Position().x, 500, 40);
  Update(poodle, t_ += 0.1f);
  EXPECT_EQ(near->StateType(), kDogHeat);
  EXPECT_EQ(far->StateType(), kDogHeat);
  // A second DISCHARGE takes a fresh state and releases the lure again.
  Send(near, "IDLE");
  Send(far, "IDLE");
  Update(poodle, t_ += 0.1f);
  EXPECT_EQ(near->StateType(), kDogIdle);
  Send(poodle, "DISCHARGE");
  Update(poodle, t_ += 0.1f);
  EXPECT_EQ(near->StateType(), kDogHeat);
  EXPECT_EQ(far->StateType(), kDogHeat);
}

TEST_F(PoodleTest, SaveRecordRoundTripsWhileSeducing) {
  LevelWorldWriter world = Floor();
  world.Add("AINode", "Lure", {900, 20, 900}).Bool("Poodle", true);
  auto* poodle = Place<AI_Poodle>(world, "AI_BAD_Poodle", "Poodle01");
  ASSERT_NE(poodle, nullptr);
  for (int i = 0; i < 5; ++i) Update(poodle, t_ += 0.1f);
  ASSERT_EQ(poodle->StateType(), kPoodleSeduce);
  const std::vector<uint8_t> blob = SaveBlob(poodle);
  engine.SetRestoreVersion(14);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Restored");
  auto* copy = dynamic_cast<AI_Poodle*>(
      engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Poodle"), &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(copy, nullptr);
  LoadBlob(copy, blob);
  EXPECT_FALSE(copy->RestoreFailed());
  EXPECT_EQ(copy->StateType(), kPoodleSeduce);
  EXPECT_EQ(SaveBlob(copy), blob);
}

}  // namespace
}  // namespace drev::test
