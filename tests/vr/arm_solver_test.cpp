// The two-bone arm solver on the synthetic humanoid's right arm, and the body pose it
// writes into.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/world/anim_sampling.h"
#include "support/vr/body_fixtures.h"
#include "support/world/model_fixtures.h"
#include "vr/arm_solver.h"
#include "vr/body_pose.h"

namespace drev::vr {
namespace {

using compat::NodeTransform;
constexpr float kPi = std::numbers::pi_v<float>;

float Distance(const Vec3& a, const Vec3& b) { return Length(Sub(a, b)); }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quat& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// The humanoid's right arm in its bind pose: shoulder, upper arm, forearm and hand lie along
// +x (upper arm 10 units, forearm 10 units).
class ArmSolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = test::ParsedModel(test::HumanoidModel());
    compat::AnimState state;
    compat::SamplePose(*model_, state, pose_);
    chain_[0] = model_->FindNode("Right_armu_shoulder_node");
    chain_[1] = model_->FindNode("Right_armu_node");
    chain_[2] = model_->FindNode("Right_arml_node");
    chain_[3] = model_->FindNode("right_arml_hand_node");
    for (int32_t n : chain_) ASSERT_GE(n, 0);
  }
  ArmChain Chain(bool shoulder = true) const {
    ArmChain c;
    c.hasShoulder = shoulder;
    for (int j = 0; j < 4; ++j) c.joints[j] = pose_[chain_[j]];
    return c;
  }
  Vec3 Upper() const { return pose_[chain_[1]].position; }
  int Solve(const Vec3& target, ArmRecord* out, const Quat& rotation = {}, float arm_length = 0) const {
    ArmSolverConfig config;
    config.armLength = arm_length;
    return SolveTwoBoneArm(Chain(), target, rotation, 1.0f, config, ArmBasis::Default(), out, 4);
  }

  std::unique_ptr<compat::ModelAsset> model_;
  std::vector<NodeTransform> pose_;
  int32_t chain_[4] = {};
};

TEST_F(ArmSolverTest, HandReachesAReachableTargetAndStretchesTowardAFarOne) {
  const float L = 20.0f;
  struct Case {
    const char* name;
    Vec3 offset;        // target relative to the upper-arm joint
    bool on_target;     // the hand lands exactly on it
  } cases[] = {
      {"in front, bent", {6, -8, 8}, true},
      {"below the shoulder", {2, -14, 3}, true},
      {"one and a half arms away", {0, -10, 28}, false},
      {"the chain length (the lifted shoulder brings it in reach)", {0, 0, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 target = Add(Upper(), c.offset);
    const Quat rotation = AxisAngleQuat({0, 0, 1}, 0.3f);
    ArmRecord r[4];
    ASSERT_EQ(Solve(target, r, rotation), 4);
    EXPECT_EQ(r[0].joint, kArmShoulder);
    const Vec3 s = r[1].position, elbow = r[2].position, hand = r[3].position;
    EXPECT_NEAR(Distance(s, elbow), 10.0f, 1e-3f);
    EXPECT_NEAR(Distance(elbow, hand), 10.0f, 1e-3f);
    if (c.on_target) {
      EXPECT_LT(Distance(hand, target), 1e-3f);
    } else {
      // On the line from the lifted shoulder toward the target, never fully straight.
      EXPECT_NEAR(Distance(s, hand), L - 0.0001f, 1e-3f);
      const Vec3 along = Normalize(Sub(target, s));
      EXPECT_NEAR(Dot(Normalize(Sub(hand, s)), along), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(r[3].rotation.z, rotation.z, 1e-6f);  // the hand takes the target rotation
  }
}

TEST_F(ArmSolverTest, ArmLengthMapsThePlayersReachOntoTheChain) {
  // A player's arm of 40 units reaching 20 units out is half way along a 20-unit chain.
  ArmRecord r[4];
  ASSERT_EQ(Solve(Add(Upper(), {0, 0, 20}), r, {}, 40.0f), 4);
  EXPECT_NEAR(r[3].position.z - Upper().z, 10.0f, 1.0f);
}

TEST_F(ArmSolverTest, ShortTargetsArePushedOutAndTheShoulderIsOptional) {
  ArmRecord r[4];
  // Closer than 0.3 chain lengths: pushed out to 6 units from the (unlifted) upper joint.
  ASSERT_EQ(Solve(Add(Upper(), {0, 0, 2}), r), 4);
  EXPECT_NEAR(Distance(r[3].position, r[1].position), 6.0f, 1e-3f);
  ArmSolverConfig config;
  EXPECT_EQ(SolveTwoBoneArm(Chain(false), Add(Upper(), {0, -5, 10}), {}, 1.0f, config, ArmBasis::Default(), r, 4), 3);
  EXPECT_EQ(r[0].joint, kArmUpper);
}

TEST_F(ArmSolverTest, FailedSolvesWriteNothing) {
  VrBodyPose pose;
  pose.Reset();
  const Quat q{};
  struct Case {
    const char* name;
    Vec3 target;
    int32_t hand;
  } cases[] = {
      {"beyond 2.25 chain lengths", Add(Upper(), {0, 0, 46}), chain_[3]},
      {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0, 0}, chain_[3]},
      {"infinite", {0, std::numeric_limits<float>::infinity(), 0}, chain_[3]},
      {"hand outside the node list", Add(Upper(), {0, 0, 10}), static_cast<int32_t>(pose_.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t nodes[4] = {chain_[0], chain_[1], chain_[2], c.hand};
    EXPECT_EQ(SolveArmToPose(pose_.data(), static_cast<int>(pose_.size()), nodes, c.target, 0, q, 1, 0.7f, 0.6f,
                             &pose),
              0);
    EXPECT_EQ(pose.overrideCount, 0);
  }
  // A zero-length forearm: the hand at the elbow.
  std::vector<NodeTransform> broken = pose_;
  broken[chain_[3]].position = broken[chain_[2]].position;
  EXPECT_EQ(SolveArmToPose(broken.data(), static_cast<int>(broken.size()), chain_, Add(Upper(), {0, 0, 10}), 0, q, 1,
                           0.7f, 0.6f, &pose),
            0);
  // No room left in the pose: the whole arm or nothing.
  for (int i = 0; i < 38; ++i) pose.Append(100 + i, {}, {});
  EXPECT_EQ(SolveArmToPose(pose_.data(), static_cast<int>(pose_.size()), chain_, Add(Upper(), {0, -5, 10}), 0, q, 1,
                           0.7f, 0.6f, &pose),
            0);
  EXPECT_EQ(pose.overrideCount, 38);
}

TEST_F(ArmSolverTest, RandomAndDegenerateInputStaysFinite) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(-60.0f, 60.0f), unit(-1.0f, 1.0f);
  auto random_rotation = [&] { return NormalizeQuat({unit(rng), unit(rng), unit(rng), unit(rng)}); };
  std::vector<Vec3> targets;
  for (int i = 0; i < 2000; ++i) targets.push_back(Add(Upper(), {coord(rng), coord(rng), coord(rng)}));
  targets.push_back(Upper());                                  // at the shoulder
  targets.push_back(pose_[chain_[0]].position);                // at the collar
  targets.push_back(Add(Upper(), {0, -15, 0}));                // straight down: reach along the pole
  targets.push_back(Add(Upper(), {0, 0, 1e-5f}));              // a hair from the joint
  for (const Vec3& target : targets) {
    for (float side : {-1.0f, 1.0f}) {
      ArmSolverConfig config;
      config.armLength = std::fabs(unit(rng)) * 60.0f;
      ArmRecord r[4];
      const int n = SolveTwoBoneArm(Chain(), target, random_rotation(), side, config, ArmBasis::Default(), r, 4);
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(Finite(r[i].position) && Finite(r[i].rotation)) << "target " << target.x << " " << target.y;
        ASSERT_NEAR(QuatLength(r[i].rotation), 1.0f, 1e-3f);
      }
    }
  }
  // A degenerate basis is rebuilt, and a zero one falls back to fixed axes.
  for (ArmBasis basis : {ArmBasis{{0, 2, 0}, {0, 0, 3}, {1, 1, 0}}, ArmBasis{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                         ArmBasis{{}, {}, {}}}) {
    ArmRecord r[4];
    const int n = SolveTwoBoneArm(Chain(), Add(Upper(), {3, -6, 9}), {}, 1.0f, {}, basis, r, 4);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(Finite(r[i].position) && Finite(r[i].rotation));
  }
}

TEST_F(ArmSolverTest, WristRollTurnsTheElbowOutsideItsDeadBand) {
  // Reach forward 15 units (0.75 L): the roll acts fully.
  const Vec3 target = Add(Upper(), {0, 0, 15});
  const Quat rest = pose_[chain_[3]].rotation;
  const Vec3 d{0, 0, 1};
  ArmRecord none[4], small[4], large[4];
  ASSERT_EQ(Solve(target, none, rest), 4);
  ASSERT_EQ(Solve(target, small, Mul(AxisAngleQuat(d, 20 * kPi / 180), rest)), 4);
  ASSERT_EQ(Solve(target, large, Mul(AxisAngleQuat(d, 60 * kPi / 180), rest)), 4);
  EXPECT_LT(Distance(none[2].position, small[2].position), 1e-4f) << "20 degrees lie inside the dead band";
  // The elbow's bend directions about the reach axis differ by 0.7 x 35 degrees.
  auto bend_angle = [&](const ArmRecord* r) {
    const Vec3 e = Sub(r[2].position, r[1].position);
    const Vec3 reach = Normalize(Sub(r[3].position, r[1].position));
    const Vec3 p = Sub(e, Scale(reach, Dot(e, reach)));
    return std::atan2(p.x, -p.y);
  };
  EXPECT_NEAR(std::fabs(bend_angle(large) - bend_angle(none)), 0.7f * 35.0f * kPi / 180.0f, 0.02f);
}

TEST(VrBodyPoseTest, OverridesRewriteNodeMatrices) {
  VrBodyPose pose;
  pose.Reset();
  pose.valid = 1;
  ASSERT_TRUE(pose.Append(2, {1, 2, 3}, AxisAngleQuat({0, 1, 0}, kPi / 2)));
  ASSERT_TRUE(pose.Append(4, {7, 8, 9}, {}, /*collapse=*/true));
  pose.rootNode = 5;
  pose.rootPosition = {10, 11, 12};
  auto matrix = [] {
    std::vector<float> m(16);
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i + 1);
    return m;
  };
  std::vector<float> m = matrix();
  pose.ApplyToNode(2, m.data());  // a quarter turn about y: x goes to -z
  EXPECT_NEAR(m[0], 0, 1e-6f);
  EXPECT_NEAR(m[8], -1, 1e-6f);
  EXPECT_EQ(m[3], 1);
  EXPECT_EQ(m[11], 3);
  EXPECT_EQ(m[12], 0);
  EXPECT_EQ(m[15], 1);
  m = matrix();
  pose.ApplyToNode(4, m.data());  // collapsed: rotation part zero, bottom row kept
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[10], 0);
  EXPECT_EQ(m[7], 8);
  EXPECT_EQ(m[12], 13);
  m = matrix();
  pose.ApplyToNode(5, m.data());  // the root only moves
  EXPECT_EQ(m[3], 10);
  EXPECT_EQ(m[0], 1);
  m = matrix();
  pose.ApplyToNode(-2, m.data());  // a probe matches nothing
  EXPECT_EQ(m, matrix());
  pose.valid = 0;
  pose.ApplyToNode(2, m.data());
  EXPECT_EQ(m, matrix());
  pose.valid = 1;
  while (pose.Append(9, {}, {})) {
  }
  EXPECT_EQ(pose.overrideCount, VrBodyPose::kMaxOverrides);
}

TEST(VrBodyPoseTest, NodeControlReadsThePublishedPoseOnlyWhenAskedAndPublished) {
  VrBodyPose& working = WorkingBodyPose();
  VrBodyPose& published = PublishedBodyPose();
  working.Reset();
  published.Reset();
  working.valid = published.valid = 1;
  working.Append(0, {1, 0, 0}, {});
  published.Append(0, {2, 0, 0}, {});
  auto x_of_node_one = [] {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    VrBodyNodeControl(1, 1, m, nullptr);
    return m[3];
  };
  struct Case {
    bool use, is_published;
    float x;
  } cases[] = {{false, false, 1}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
  for (const Case& c : cases) {
    SetUseVrBodyPose(c.use);
    SetVrBodyPosePublished(c.is_published);
    EXPECT_EQ(x_of_node_one(), c.x) << c.use << c.is_published;
  }
  SetUseVrBodyPose(false);
  SetVrBodyPosePublished(false);

  // The vehicle lean rolls node 1 and the overridden nodes only.
  working.Reset();
  working.valid = 1;
  working.leanAngle = kPi / 2;
  working.Append(3, {0, 0, 0}, {});
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  VrBodyNodeControl(1, 1, m, nullptr);  // no override of node 0, yet rolled
  EXPECT_NEAR(m[0], 0, 1e-6f);
  EXPECT_NEAR(m[4], 1, 1e-6f);
  float n[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  VrBodyNodeControl(1, 3, n, nullptr);  // node 2: not overridden, not rolled
  EXPECT_EQ(n[0], 1);
  float o[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  VrBodyNodeControl(1, 4, o, nullptr);
  EXPECT_NEAR(o[4], 1, 1e-6f);
  float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  VrBodyNodeControl(1, static_cast<uint32_t>(-1), p, nullptr);  // the sampler's probe
  EXPECT_EQ(p[0], 1);
  working = VrBodyPose{};
}

}  // namespace
}  // namespace drev::vr
