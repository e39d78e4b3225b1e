// Legs and gait: the foot anchor's dead band and steps, teleports, the leg direction with
// its hip twist, the root speed and animation rate, and the step cycle of a walking body.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/frame/render_bridge.h"
#include "vr/gait.h"

namespace drev::vr {
namespace {

namespace RenderBridge = engine::RenderBridge;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kUnits = 64.0f;
constexpr float kRadius = 0.35f * kUnits;

class GaitTest : public ::testing::Test {
 protected:
  void SetUp() override { RenderBridge::ResetForTest(); }
  GaitOutputs Step(float x, float z, float dt = 1.0f / 90.0f) {
    in_.object_position = {x, 0, z};
    in_.dt = dt;
    clock_ += dt;
    in_.clock = clock_;
    return gait_.Step(in_);
  }
  Gait gait_;
  GaitInputs in_;
  double clock_ = 0;
};

TEST_F(GaitTest, TheFeetStayInsideTheLeanRadiusAndStepWhenItIsLeft) {
  Step(0, 0);
  // A lean of 0.3 m never starts a step.
  for (int i = 0; i < 30; ++i) Step(0, 0.3f * kUnits);
  EXPECT_FALSE(gait_.stepping());
  EXPECT_EQ(RenderBridge::GetVrLegDirection(), 999.0f);
  // Past the radius the feet step after the body until they are within 0.15 r of it.
  const float far = 0.5f * kUnits;
  const GaitOutputs first = Step(0, far);
  EXPECT_TRUE(gait_.stepping());
  EXPECT_NEAR(first.direction, 0.0f, 1e-5f);  // forward, unquantised
  int frames = 0;
  while (gait_.stepping() && frames < 200) {
    Step(0, far);
    ++frames;
  }
  EXPECT_LT(frames, 25);  // 32 units at 140 units per second
  const GaitOutputs rest = Step(0, far);
  EXPECT_EQ(rest.direction, 999.0f);
  EXPECT_EQ(rest.feet_model.z, 0.0f) << "the feet arrived under the body";
}

TEST_F(GaitTest, ATeleportMovesTheAnchorAtOnce) {
  Step(0, 0);
  const GaitOutputs o = Step(0, 5 * kRadius);
  EXPECT_FALSE(gait_.stepping());
  EXPECT_EQ(o.direction, 999.0f);
  EXPECT_EQ(o.feet_model.z, 0.0f);
}

TEST_F(GaitTest, StickDirectionsQuantiseWithTheHipTwist) {
  struct Case {
    const char* name;
    int commands[2];
    float direction;
    float hips;  // hip twist the legs turn to (radians)
  } cases[] = {
      {"forward", {0, -1}, 0, 0},
      {"straight back keeps the hips forward", {1, -1}, kPi, 0},
      {"strafe right: 60 degrees in the hips, the rest forward", {14, -1}, 0, 1.0471979f},
      {"strafe left", {13, -1}, 0, -1.0471979f},
      {"forward and back cancel", {0, 1}, 999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gait_.Reset();
    for (bool& b : in_.commands) b = false;
    for (int k : c.commands)
      if (k >= 0) in_.commands[k] = true;
    GaitOutputs o;
    for (int i = 0; i < 120; ++i) o = Step(0, 0);
    EXPECT_NEAR(o.direction, c.direction, 1e-5f);
    EXPECT_NEAR(gait_.legs_yaw(), c.hips, 0.05f);
  }
}

TEST_F(GaitTest, RateIsTheRootSpeedOverThePaceWithinBounds) {
  in_.commands[0] = true;
  struct Case {
    bool run;
    float speed;  // units per second
    float rate;
  } cases[] = {{false, 56, 1.0f}, {false, 112, 1.3f}, {false, 10, 0.5f}, {true, 248, 1.0f}, {true, 186, 0.75f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    gait_.Reset();
    in_.commands[7] = c.run;
    GaitOutputs o;
    for (int i = 0; i < 180; ++i) o = Step(0, c.speed * static_cast<float>(i) / 90.0f);
    EXPECT_NEAR(o.speed, c.speed, c.speed * 0.02f);
    EXPECT_NEAR(o.rate, c.rate, 0.02f);
    EXPECT_NEAR(RenderBridge::GetVrLegAnimRate(), c.rate, 0.02f);
  }
}

TEST_F(GaitTest, AWalkingBodyStepsInCycles) {
  // Without the stick (room-scale walking at 1 m/s) the feet rest, fall behind and step.
  int steps = 0;
  bool was = false;
  for (int i = 0; i < 270; ++i) {
    const GaitOutputs o = Step(0, kUnits * static_cast<float>(i) / 90.0f);
    if (gait_.stepping() && !was) ++steps;
    if (gait_.stepping()) { EXPECT_NEAR(o.direction, 0.0f, 1e-4f); }
    was = gait_.stepping();
  }
  EXPECT_GE(steps, 4);
  EXPECT_LE(steps, 12);
}

}  // namespace
}  // namespace drev::vr
