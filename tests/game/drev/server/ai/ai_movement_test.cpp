// Steering numbers, the path movers' steps, the dodge distances and the brain's decisions.
#include <gtest/gtest.h>

#include <cmath>

#include "drev/server/ai/ai_brain.h"
#include "ai_fixture.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_steering.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/shared/game_random.h"

namespace drev::test {
namespace {

// A steerable whose owner is the test.
class Puck : public CSteerable {
 public:
  bool UpdateFromOwner() override { return true; }
  bool UpdateOwner() override { return true; }
};

class AIMovementTest : public ::testing::Test, public AIFixture {};

TEST_F(AIMovementTest, SteeringLimitsForceAndSpeedAndArrivesAtRest) {
  drev::compat::SetThreadFrameTime(100.0f);  // dt 0.1
  struct Case {
    const char* what;
    KRVector velocity;
    KRVector force;
    KRVector wantVelocity;
  } cases[] = {
      {"twice the maximum force acts as the maximum", {0, 0, 0}, {0, 0, 4}, {0, 0, 2}},
      {"the speed is cut to the maximum", {0, 0, 9}, {0, 0, 2}, {0, 0, 10}},
      {"a force along the velocity adds", {3, 0, 0}, {1, 0, 0}, {4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Puck p;
    p.maxForce = 2;
    p.maxSpeed = 10;
    p.velocity = c.velocity;
    ASSERT_TRUE(p.ApplyForce(c.force));
    EXPECT_NEAR(p.velocity.x, c.wantVelocity.x, 1e-5);
    EXPECT_NEAR(p.velocity.z, c.wantVelocity.z, 1e-5);
    EXPECT_NEAR(p.position.z, c.wantVelocity.z * 0.1f, 1e-5);  // moved by the new velocity
  }
  Puck rising;
  rising.velocity = {0, 5, 0};
  rising.ApplyForce({0, 0, 0});
  EXPECT_EQ(rising.heading.x, 0.0f);  // no horizontal part: no heading
  EXPECT_EQ(rising.heading.z, 0.0f);

  CSteeringSet set;
  Puck dog;
  dog.maxForce = 1000;
  dog.maxSpeed = 250;
  ASSERT_TRUE(set.Init(&dog));
  EXPECT_FALSE(set.Init(nullptr));
  CSteeringArrival& arrival = set.arrival;
  // Far beyond 0.9 of the slowing distance: the full speed; at the target: none, no NaN.
  arrival.SetTargetAndDistance({0, 0, 1000}, 100);
  EXPECT_NEAR(arrival.ComputeForce().z, 250, 1e-3);
  arrival.SetTargetAndDistance({0, 0, 45}, 100);  // half of 0.9 x 100: half the speed
  EXPECT_NEAR(arrival.ComputeForce().z, 125, 1e-3);
  arrival.SetTargetAndDistance(dog.position, 100);
  dog.velocity = {3, 0, 0};
  const KRVector atTarget = arrival.ComputeForce();
  EXPECT_FLOAT_EQ(atTarget.x, -3);  // only the braking of the current velocity
  EXPECT_FLOAT_EQ(atTarget.z, 0);
  arrival.SetTargetAndDistance({0, 0, 10}, 0);  // no slowing distance: seeks
  EXPECT_NEAR(arrival.ComputeForce().z, 250, 1e-3);
  // Seek and arrival together add with equal weight.
  dog.velocity = {};
  set.seek.SetTarget({0, 0, 1000});
  arrival.SetTargetAndDistance({0, 0, 1000}, 100);
  set.EnableBehaviour(0);
  set.EnableBehaviour(1);
  ASSERT_TRUE(set.Update());
  EXPECT_NEAR(dog.lastForce.z, 500, 1e-3);
  EXPECT_EQ(set.GetBehaviour(2), nullptr);
}

TEST_F(AIMovementTest, MoversStepAtTheirSpeedAndArriveExactly) {
  const KRVector from{0, 0, 0};
  struct Case {
    const char* what;
    KRVector destination;
    bool vertical;
    bool overshootTest;
    KRVector initial;
    bool arrives;
    KRVector target;
  } cases[] = {
      {"closer than a step: exactly there", {0, 0, 5}, false, false, {}, true, {0, 0, 5}},
      {"a full step", {0, 0, 100}, false, false, {}, false, {0, 0, 10}},
      {"a horizontal mover keeps its height", {0, 50, 100}, false, false, {}, false, {0, 0, 10}},
      {"a vertical mover climbs", {0, 100, 0}, true, false, {}, false, {0, 10, 0}},
      {"past the destination sideways: arrived", {100, 0, -1}, false, true, {0, 0, 1}, true, {100, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AIMoverStep step =
        AIMoverStepTowards(from, c.destination, 100, 0.1f, c.vertical, c.overshootTest ? &c.initial : nullptr);
    EXPECT_EQ(step.arrives, c.arrives);
    EXPECT_NEAR(step.target.x, c.target.x, 1e-4);
    EXPECT_NEAR(step.target.y, c.target.y, 1e-4);
    EXPECT_NEAR(step.target.z, c.target.z, 1e-4);
  }
  // The human mover reaches its AI through the human AI, which this build lacks.
  CAIHumanMovement human;
  human.Init();
  human.SetDestination({10, 0, 10});
  human.Update();  // no owner: nothing moves
  EXPECT_EQ(human.state, kMoverMoving);
}

TEST_F(AIMovementTest, DodgeDistancesFollowTheirCurves) {
  EXPECT_FLOAT_EQ(GetDodgeAnimationDistance(0, 2, 5, 0.3f, 0.3f), 0.0f);
  EXPECT_NEAR(GetDodgeAnimationDistance(0, 2, 5, 0, 1), 46.777f - 3.071f, 1e-3);
  EXPECT_NEAR(GetDodgeAnimationDistance(1, 3, 5, 0, 1), 108.909f + 0.032f, 1e-3);
  EXPECT_NEAR(GetDodgeAnimationDistance(7, 4, 6, 0, 1), 138.83f + 2.587f, 1e-3);  // any skeleton
  EXPECT_FLOAT_EQ(GetDodgeAnimationDistance(2, 2, 5, 0, 1), 0.0f);             // no such curve
  // The middle sample, 12 of 25, sits at 0.48 of the animation.
  EXPECT_NEAR(GetDodgeAnimationDistance(0, 2, 5, 0, 0.48f), 10.805f - 3.071f, 1e-3);
}

class AIBrainTest : public ::testing::Test, public AIFixture {
 protected:
  TestAI* Guard() {
    LevelWorldWriter world;
    AddVolume(world, "Hall", {-500, 0, -500}, {500, 128, 500});
    world.Add("TestAI", "guard", {0, 20, 0});
    if (!LoadNavigation(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* ai = Find<TestAI>("guard");
    Update(ai, 1.0f);
    return ai;
  }
};

TEST_F(AIBrainTest, BindsByExactNameAndScalesItsTimersByDifficulty) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SetDifficulty(3);  // factor 1.1
  At(10.0f);
  CAIBrain* brain = CAIBrain::Take();
  brain->Init(ai, "Cautious");
  EXPECT_STREQ(brain->Record()->name, "Cautious");
  EXPECT_NEAR(brain->NextVectorCheck(), 10 + 2.0 / 1.1, 1e-4);
  EXPECT_NEAR(brain->NextGrenadeCheck(), 10 + 5.0 / 1.1, 1e-4);
  const int before = ConsoleLines("DANGER!!!! AI had no brain, but settled for default!!!!");
  brain->Init(ai, "cautious");  // exact case: not found, the first brain instead
  EXPECT_STREQ(brain->Record()->name, "Default");
  EXPECT_EQ(ConsoleLines("DANGER!!!! AI had no brain, but settled for default!!!!"), before + 1);
  // Without a target there is nothing to dodge; projectile checks come f times slower.
  int32_t status = -1;
  At(20.0f);
  brain->CheckDodge(&status, nullptr, nullptr, nullptr);
  EXPECT_EQ(status, CAIBrain::kNoDodge);
  EXPECT_EQ(brain->GetAttackRangeStatus(), 0);
  EXPECT_EQ(brain->CheckGrenadeThrow(), 1);
  brain->Release();
}

TEST_F(AIBrainTest, GrenadeThrowsOnlyBeyondTheMinimumRange) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({256, 20, 0});  // exactly the minimum of [256, 900]
  Send(ai, "TARGETPLAYER");
  CAIBrain* brain = CAIBrain::Take();
  // The chance is 0.25 a check: over many checks some throw when the range allows.
  struct Case {
    float x;
    int throws;
  } cases[] = {{256, 0}, {300, 1}, {950, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    KRVector at{c.x, 20, 0};
    engine.SetObjectPos(player->GetHandle(), &at);
    int throws = 0;
    for (int i = 0; i < 400; ++i) {
      At(100.0f + 10.0f * i);
      brain->Init(ai, "Default");
      At(200.0f + 10.0f * i + 6.0f);
      throws += brain->CheckGrenadeThrow() == 0 ? 1 : 0;
    }
    EXPECT_EQ(throws > 0, c.throws > 0);
  }
  brain->Release();
}

}  // namespace
}  // namespace drev::test
