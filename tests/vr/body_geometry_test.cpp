// Body nodes of a model and the VR geometry routines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "vr/body_geometry.h"

namespace drev::vr {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A model of named nodes and animations whose poses give the neck a height per animation.
class FakeModel : public BodyModel {
 public:
  std::vector<std::string> nodes{"Left_armu_shoulder_node", "Left_armu_node", "Left_arml_node", "Left_arml_hand_node",
                                 "Right_armu_shoulder_node", "Right_armu_node", "Right_arml_node",
                                 "Right_arml_hand_node",  // capital R, as some models spell it
                                 "Head_node", "Torso_node", "Torso_u_node", "Neck_node"};
  std::vector<std::string> animations{"base", "LSt"};
  std::vector<float> neck_heights{20.0f, 50.0f};
  const void* Identity() const override { return this; }
  int NodeCount() const override { return static_cast<int>(nodes.size()); }
  const char* NodeName(int i) const override { return nodes[i].c_str(); }
  int AnimationCount() const override { return static_cast<int>(animations.size()); }
  const char* AnimationName(int i) const override { return animations[i].c_str(); }
  bool SamplePose(int a, std::vector<NodePose>* out) const override {
    out->assign(nodes.size(), NodePose{});
    (*out)[11].position.y = neck_heights[a];
    (*out)[3].rotation = YawQuat(0.4f);   // left hand
    (*out)[7].rotation = YawQuat(-0.4f);  // right hand
    return true;
  }
};

TEST(BodyNodesTest, ResolvesNodesStanceAndHandRest) {
  FakeModel model;
  BodyNodes nodes;
  ResolveBodyNodes(model, &nodes);
  EXPECT_TRUE(nodes.resolved);
  EXPECT_EQ(nodes.node[kRightHand], 7);
  EXPECT_EQ(nodes.stance, 1);  // animation 0 is low
  // conjugate(mirror(right)) × left: the mirrored right hand equals the left one here.
  EXPECT_NEAR(nodes.hand_rest.w, 1.0f, 1e-6);

  struct Case {
    const char* name;
    void (*change)(FakeModel*);
    bool resolved;
    int stance;
  } cases[] = {
      {"no stance animation", [](FakeModel* m) { m->animations = {"base", "Walk"}; }, true, -1},
      {"standing animation 0", [](FakeModel* m) { m->neck_heights = {45.0f, 50.0f}; }, true, -1},
      {"second name", [](FakeModel* m) { m->animations = {"base", "1StGd"}; }, true, 1},
      {"missing neck", [](FakeModel* m) { m->nodes[11] = "Nape_node"; }, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModel changed;
    c.change(&changed);
    BodyNodes n;
    ResolveBodyNodes(changed, &n);
    EXPECT_EQ(n.resolved, c.resolved);
    EXPECT_EQ(n.stance, c.stance);
  }
}

TEST(VrGeometryTest, StageToWorldPose) {
  StagePoseInput in;
  in.position = {0.0f, 1.5f, -1.0f};  // 1 m in front of the head
  in.head = {0, 1.6f, 0};
  in.reference_height = 1.5f;
  in.world_scale = 2.0f;
  in.camera = {100, 200, 300};
  Vec3 p;
  Quat q;
  StageToWorldPose(in, &p, &q);
  EXPECT_FLOAT_EQ(p.x, 100.0f);
  EXPECT_FLOAT_EQ(p.y, 200.0f);
  EXPECT_FLOAT_EQ(p.z, 300.0f + 32.0f);
  in.yaw = kPi / 2;
  StageToWorldPose(in, &p, &q);
  EXPECT_NEAR(p.x, 132.0f, 1e-4);
  EXPECT_NEAR(p.z, 300.0f, 1e-4);
  EXPECT_NEAR(q.y, std::sin(kPi / 4), 1e-6);
  const Vec3 d = RotateByYaw({0, 0, -1}, 0);
  EXPECT_FLOAT_EQ(d.z, 1.0f);
}

TEST(VrGeometryTest, RotationBetween) {
  const Quat q = RotationBetween({1, 0, 0}, {0, 1, 0});
  const Vec3 r = Rotate(q, {1, 0, 0});
  EXPECT_NEAR(r.y, 1.0f, 1e-6);
  // Opposite vectors along z: (-a.y, a.x, 0) degenerates, the X axis is used.
  const Quat z = RotationBetween({0, 0, 1}, {0, 0, -1});
  EXPECT_FLOAT_EQ(z.x, 1.0f);
  EXPECT_FLOAT_EQ(z.w, 0.0f);
  const Quat x = RotationBetween({1, 0, 0}, {-2, 0, 0});
  EXPECT_FLOAT_EQ(x.y, 1.0f);
  const Quat zero = RotationBetween({0, 0, 0}, {1, 0, 0});
  EXPECT_FLOAT_EQ(zero.w, 1.0f);
}

TEST(VrGeometryTest, AimBoneAt) {
  const Quat id;
  // Full weight points the +z axis at the target.
  const Quat full = AimBoneAt(id, {0, 0, 0}, {5, 0, 0}, 1.0f, 0, 0, nullptr);
  const Vec3 aim = Rotate(full, {0, 0, 1});
  EXPECT_NEAR(aim.x, 1.0f, 1e-5);
  // Half weight goes half way.
  const Quat half = AimBoneAt(id, {0, 0, 0}, {5, 0, 0}, 0.5f, 0, 0, nullptr);
  const Vec3 h = Rotate(half, {0, 0, 1});
  EXPECT_NEAR(std::atan2(h.x, h.z), kPi / 4, 1e-4);
  // No weight, or a target too close: unchanged.
  EXPECT_EQ(AimBoneAt(full, {0, 0, 0}, {5, 0, 0}, 0.0f, 0, 0, nullptr).x, full.x);
  EXPECT_EQ(AimBoneAt(full, {0, 0, 0}, {0.005f, 0, 0}, 1.0f, 0, 0, nullptr).y, full.y);
  // A given axis; a target straight behind it turns a half turn.
  const Vec3 axis{1, 0, 0};
  const Quat behind = AimBoneAt(id, {0, 0, 0}, {-3, 0, 0}, 1.0f, 0, 0, &axis);
  EXPECT_NEAR(Rotate(behind, axis).x, -1.0f, 1e-5);
  const Vec3 tiny{0, 0, 1e-7f};
  EXPECT_EQ(AimBoneAt(id, {0, 0, 0}, {3, 0, 0}, 1.0f, 0, 0, &tiny).w, 1.0f);
}

TEST(VrGeometryTest, TurnTowardWithDeadBand) {
  const float deg = kPi / 180;
  bool turning = false;
  EXPECT_EQ(TurnToward(0, 30 * deg, 40 * deg, 90 * deg, 0.1f, &turning), 0.0f);
  EXPECT_FALSE(turning);
  float a = TurnToward(0, 50 * deg, 40 * deg, 90 * deg, 0.1f, &turning);
  EXPECT_NEAR(a, 9 * deg, 1e-5);
  EXPECT_TRUE(turning);
  for (int i = 0; i < 10 && turning; ++i) a = TurnToward(a, 50 * deg, 40 * deg, 90 * deg, 0.1f, &turning);
  EXPECT_FLOAT_EQ(a, 50 * deg);
  EXPECT_FALSE(turning);
  // The short way round across the wrap.
  a = TurnToward(170 * deg, -170 * deg, 0, 90 * deg, 0.1f, &turning);
  EXPECT_NEAR(a, 179 * deg, 1e-4);
}

TEST(VrGeometryTest, Mat4MultiplyOrder) {
  const float translate[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  float out[16];
  Mat4Multiply(out, translate, scale);  // scale × translate
  EXPECT_FLOAT_EQ(out[3], 10.0f);
  Mat4Multiply(out, scale, translate);  // translate × scale
  EXPECT_FLOAT_EQ(out[3], 5.0f);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
}

}  // namespace
}  // namespace drev::vr
