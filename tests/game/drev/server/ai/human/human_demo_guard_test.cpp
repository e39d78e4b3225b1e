// The demo mission's guard on the server tick: an AI_BAD_WinterGuard from the demo's
// attribute files (its template, brain and pistol) stands idle, takes the "Attack" reaction
// to seeing the player, crouches and fights, keeps its state, hit points and target across a
// save and restore, and dies with the kill line once shot enough.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "drev/server/ai/ai_brain.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "human_fixture.h"
#include "support/demo/demo_data.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

class HumanDemoGuardTest : public ::testing::Test, public HumanFixture {
 protected:
  HumanDemoGuardTest() : HumanFixture(DemoGameData()) {}
};

TEST_F(HumanDemoGuardTest, TheGuardStandsSeesThePlayerAttacksAndDies) {
  LevelWorldWriter world;
  world.SetWorldBox({-600, -100, -600}, {600, 300, 600});  // the guard and the player 400 units off
  world.Add("WorldProperties", "WorldProperties");
  world.Add("AI_BAD_WinterGuard", kDemoGuardName, {0, 0, 0})
      .Text("RightHand", "DemoPistol")
      .Text("Brain", "DemoBrain")
      .Text("ModelStyle", "Default");
  ASSERT_TRUE(LoadNavigation(world));
  g_bAutoSaved = 1;
  auto* guard = Find<CAIHuman>(kDemoGuardName);
  ASSERT_NE(guard, nullptr);
  const KRVector dims{24, 53, 24};
  engine.SetObjectDims(guard->GetHandle(), &dims);
  float t = 1.0f;
  Update(guard, t);
  EXPECT_STREQ(guard->TemplateName(), "AI_BAD_WinterGuard");
  EXPECT_EQ(guard->Alignment(), 2);
  EXPECT_STREQ(guard->GetBrain() ? guard->GetBrain()->Name() : "", "DemoBrain");
  EXPECT_EQ(ConsoleLines("Bad AI Attribute Template referenced!"), 0);
  ASSERT_NE(guard->GetHumanState(), nullptr);
  EXPECT_EQ(guard->GetHumanState()->GetType(), kHumanStateIdle);
  EXPECT_GE(guard->WeaponCount(), 1);

  // It looks toward what it hears (its "Look at" reactions); its model here has none of the
  // script's animations, so the head turn cannot play: the look ends at once and the guard is
  // idle again.
  SendTriggerMsgToObject(nullptr, guard->GetHandle(), "LOOKAT POSITION=100,0,100");
  ASSERT_EQ(guard->GetHumanState()->GetType(), kHumanStateLookAt);
  for (int i = 0; i < 20 && guard->GetHumanState()->GetType() == kHumanStateLookAt; ++i) {
    Update(guard, t += 0.1f);
    EndTick();
  }
  EXPECT_EQ(guard->GetHumanState()->GetType(), kHumanStateIdle);

  // The player in front of it, 400 units off, is seen by the sight sense polled on the
  // guard's own updates (from its eye height, straight ahead, as no head node is known):
  // the stimulation builds to the full mark and the guard's reaction to it is "Attack".
  SensedPlayer* player = MakePlayer(guard->Position() + guard->Forward() * 400.0f);
  ASSERT_NE(player, nullptr);
  CAISense* see = guard->GetSenseMgr()->GetSense(kSenseSeeEnemy);
  ASSERT_NE(see, nullptr);
  EXPECT_EQ(see->stimulusObject, 0u);
  for (int i = 0; i < 60 && guard->GetHumanState()->GetType() != kHumanStateAttack; ++i) {
    Update(guard, t += 0.1f);
    EndTick();
  }
  EXPECT_EQ(see->stimulusObject, player->GetHandle());
  ASSERT_EQ(guard->GetHumanState()->GetType(), kHumanStateAttack);
  EXPECT_GE(ConsoleLines("Guard01 doing reaction \"Attack\" to SeeEnemy"), 1);
  EXPECT_GE(ConsoleLines(">>>>>>>>>>>>>player spotted"), 1);
  EXPECT_EQ(LogLines("human AI state"), 0);
  EXPECT_TRUE(guard->HasTarget());
  Update(guard, t += 0.1f);
  // The demo brain fights crouched.
  auto* attack = static_cast<CAIHumanStateAttack*>(guard->GetHumanState());
  EXPECT_EQ(attack->Posture(), HumanAnimProps[kHumanCrouch]);

  // Hit once, then saved and restored: the restored guard is still attacking the restored
  // player with the hit points it had.
  DamageRecord shot;
  shot.damageType = 2;
  shot.amount = 20;
  shot.damager = player->GetHandle();
  shot.Send(player, guard->GetHandle(), 0);
  const float hitPoints = guard->Destructible().GetHitPoints();
  ASSERT_LT(hitPoints, guard->Destructible().GetMaxHitPoints());
  ASSERT_TRUE(SaveAndRestore());
  guard = Find<CAIHuman>(kDemoGuardName);
  ASSERT_NE(guard, nullptr);
  EXPECT_FALSE(guard->RestoreFailed());
  ASSERT_NE(guard->GetHumanState(), nullptr);
  EXPECT_EQ(guard->GetHumanState()->GetType(), kHumanStateAttack);
  EXPECT_FLOAT_EQ(guard->Destructible().GetHitPoints(), hitPoints);
  auto* restoredPlayer = Find<SensedPlayer>("Player");
  ASSERT_NE(restoredPlayer, nullptr);
  ASSERT_TRUE(guard->HasTarget());
  EXPECT_EQ(guard->GetTarget()->object, restoredPlayer->GetHandle());
  EXPECT_EQ(LogLines("refused restore"), 0);

  // Shot enough, it dies and the kill is logged.
  engine.SetConsoleVar("HitDebug", "1");
  shot.amount = 1000;
  shot.damager = restoredPlayer->GetHandle();
  shot.Send(restoredPlayer, guard->GetHandle(), 0);
  EXPECT_TRUE(guard->IsDead());
  EXPECT_EQ(LogLines("Kill: Guard01 silent=no painVolume="), 1);
}

// The guard's model holds every animation the demo's human animation script and its hit nodes
// name, and none of them, but the layers', shows the figure's bind pose (the arms straight out
// to the sides): the arms hang, aim or fall, and the legs walk, crouch or lie.
TEST(HumanDemoGuardModelTest, EveryScriptedAnimationIsThereAndPosed) {
  const ModelFileSpec model = DemoGuardModel();
  const Skeleton skeleton = HumanoidSkeleton();
  std::vector<std::string> names = {kDemoGuardHitFront, kDemoGuardHitBack};
  std::istringstream script(DemoHumanAnimationScript());
  bool records = false;
  for (std::string line; std::getline(script, line);) {
    if (!line.empty() && line[0] == '[') records = line == "[animations]";
    else if (records && line.find('{') != std::string::npos) names.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_GT(names.size(), 10u);
  const int arm = skeleton.Index("Right_armu_node");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto a = std::find_if(model.animations.begin(), model.animations.end(),
                                [&](const ModelAnimSpec& m) { return m.name == name; });
    ASSERT_NE(a, model.animations.end());
    const size_t frames = a->keyframes.size();
    ASSERT_EQ(a->keys.size(), skeleton.Count() * frames);
    bool posed = false;
    for (size_t k = 0; k < frames; ++k) posed = posed || std::fabs(a->keys[arm * frames + k].rotation.w) < 0.99f;
    EXPECT_TRUE(posed) << "the right arm held out in the bind pose";
  }
}

}  // namespace
}  // namespace drev::test
