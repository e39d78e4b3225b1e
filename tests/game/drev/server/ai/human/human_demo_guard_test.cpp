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
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/weapon_mgr.h"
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

// The shots of the player's pistol that the guard takes to die at the demo's Normal
// difficulty, with the ammunition's weakest roll (0.8 of its damage), for each part of it a
// shot can hit: a hit node by name, or the skeleton's default node, which takes a shot fired
// from inside the guard's box (the player pressed against it; a node whose factor were 0 would
// make such shots harmless). Each shot's damage is the ammunition's times the node's factor, as
// the shot scales it.
struct GuardHit {
  const char* part;  // a node's name, or empty for the default node
  int most;          // the shots it may take at most
};

class HumanDemoGuardShotsTest : public HumanDemoGuardTest, public ::testing::WithParamInterface<GuardHit> {};

TEST_P(HumanDemoGuardShotsTest, ThePistolKillsTheGuardInAFewShots) {
  const GuardHit& c = GetParam();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  ASSERT_NE(models, nullptr);
  ASSERT_NE(weapons, nullptr);
  const AmmoRecord* rounds = weapons->GetAmmoByName("DemoRounds");
  ASSERT_NE(rounds, nullptr);
  LevelWorldWriter world;
  world.SetWorldBox({-600, -100, -600}, {600, 300, 600});
  world.Add("WorldProperties", "WorldProperties");
  world.Add("AI_BAD_WinterGuard", kDemoGuardName, {0, 0, 0})
      .Text("RightHand", "DemoPistol")
      .Text("Brain", "DemoBrain")
      .Text("ModelStyle", "Default");
  SetDifficulty(1);  // Normal
  ASSERT_TRUE(LoadNavigation(world));
  auto* guard = Find<CAIHuman>(kDemoGuardName);
  ASSERT_NE(guard, nullptr);
  float t = 1.0f;
  Update(guard, t);
  SensedPlayer* player = MakePlayer(guard->Position() + guard->Forward() * 100.0f);
  ASSERT_NE(player, nullptr);
  const int32_t skeleton = guard->SkeletonId();
  int32_t node = models->GetSkeletonDefaultHitNode(skeleton);
  if (c.part[0]) {
    node = -1;
    for (int32_t n = 0; n < models->GetSkeletonNodeCount(skeleton); ++n) {
      const char* name = models->GetSkeletonNodeName(skeleton, n);
      if (name && std::string(name) == c.part) node = n;
    }
    ASSERT_GE(node, 0) << "the guard's skeleton has no node " << c.part;
  }
  const float factor = guard->GetNodeDamageFactor(node);
  DamageRecord shot;
  shot.damageType = rounds->eInstDamageType;
  shot.amount = static_cast<float>(rounds->nInstDamage) * 0.8f * factor;
  shot.damager = player->GetHandle();
  int shots = 0;
  while (!guard->IsDead() && shots < 20) {
    shot.Send(player, guard->GetHandle(), 0);
    ++shots;
    Update(guard, t += 0.1f);
    EndTick();
  }
  EXPECT_TRUE(guard->IsDead()) << "node " << node << ", factor " << factor << ", hit points left "
                               << guard->Destructible().GetHitPoints();
  EXPECT_LE(shots, c.most) << "node " << node << ", factor " << factor;
}

INSTANTIATE_TEST_SUITE_P(Parts, HumanDemoGuardShotsTest,
                         ::testing::Values(GuardHit{"Torso_u_node", 4}, GuardHit{"Torso_node", 4},
                                           GuardHit{"Head_node", 2}, GuardHit{"Left_legu_node", 7},
                                           GuardHit{"Right_legl_node", 7}, GuardHit{"", 4}),
                         [](const ::testing::TestParamInfo<GuardHit>& info) {
                           return info.param.part[0] ? std::string(info.param.part) : std::string("default_node");
                         });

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
