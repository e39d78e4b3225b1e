/*
 * Builds one humanoid player in a fake world and steps a VrBodySystem through it at 90 frames a
 * second. SetUp first resets the log, the render bridge and the two body poses, which are shared
 * outside the fixture and would carry over between tests. A test then changes the input, frame,
 * registry or world and calls Frames, which hands the frame to the body before updating it.
 */
#pragma once
// The VR body on the synthetic humanoid in a fake world: the fixture the body, weapon and
// hands tests share.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "render/frame/render_bridge.h"
#include "support/vr/body_fixtures.h"
#include "support/vr/fake_vr_world.h"
#include "support/world/model_fixtures.h"
#include "vr/body_pose.h"
#include "vr/vr_body_system.h"

namespace drev::vr {

namespace RenderBridge = engine::RenderBridge;
using test::SetAxis;
using test::SetButton;
using test::SetHandPose;
inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr ObjectHandle kPlayer = 7;
inline constexpr ObjectHandle kWeapon = 9;
inline constexpr float kWorldScale = 1.5f;  // the 72-unit humanoid stands 1.7 m tall
inline const Vec3 kPlayerAt{100, 0, 200};

inline bool Logged(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class BodyTest : public ::testing::Test {
 public:
  void SetUp() override {
    RenderBridge::ResetForTest();
    LogRing::Instance().ResetForTest();
    WorkingBodyPose() = VrBodyPose{};
    PublishedBodyPose() = VrBodyPose{};
    SetVrBodyPosePublished(false);
    model_ = test::ParsedModel(Spec());
    world_.Add(kPlayer, model_.get(), kPlayerAt);
    // At 64 / 1.5 = 42.67 units per metre this comes to about 0.47 m.
    world_.player = kPlayer;
    // The player's reach equals the model's chain (20 units), so hands land on the controllers.
    registry_.RegisterFloat("vr_arm_length_m", 20.0f / Units(), engine::kCVarArchive, 0, 0);
    frame_.input = &input_;
    frame_.registry = &registry_;
    frame_.views_valid = true;
    frame_.eye_position[0] = {-0.032f, 1.7f, 0};
    frame_.eye_position[1] = {0.032f, 1.7f, 0};
    frame_.reference_set = true;
    frame_.reference_height = 1.7f;
    frame_.standing_height = 1.75f;
    frame_.world_scale = kWorldScale;
    frame_.camera_position = {kPlayerAt.x, 72, kPlayerAt.z};
    frame_.frame_seconds = 1.0f / 90.0f;
    frame_.clock_delta = 1.0f / 90.0f;
  }
  // SetUp calls this after construction, so a derived fixture's override decides which model is
  // loaded.
  virtual test::ModelFileSpec Spec() { return test::HumanoidModel(); }
  float Units() const { return 64.0f / kWorldScale; }
  int Node(const char* name) const { return model_->FindNode(name); }

  void Frames(int n, bool gameplay = true) {
    for (int i = 0; i < n; ++i) {
      // The clock moves before SetFrame, so each update sees a new time; 120 frames pass 1.33 s.
      frame_.clock += frame_.frame_seconds;
      body_.SetFrame(frame_);
      body_.UpdateTwoHandGrip(world_, gameplay);
      body_.UpdateBody(world_, gameplay);
    }
  }
  // Expected hand position from the geometry routine itself: a grip 1.3 m up is 0.4 m under the
  // reference height, so it lands at 72 - 0.4 * 42.67 = 54.9 units.
  Vec3 ControllerWorld(int hand) const {
    StagePoseInput in;
    const VrHandPose& p = input_.GripPose(hand);
    in.position = {p.position[0], p.position[1], p.position[2]};
    in.head = frame_.Head();
    in.reference_height = frame_.reference_height;
    in.world_scale = frame_.world_scale;
    in.camera = frame_.camera_position;
    in.yaw = frame_.CameraYaw();
    Vec3 position;
    Quat rotation;
    StageToWorldPose(in, &position, &rotation);
    return position;
  }

  // Declared before the world, which is given its raw pointer, so it is destroyed after it.
  std::unique_ptr<compat::ModelAsset> model_;
  test::FakeVrWorld world_;
  engine::CVarRegistry registry_;
  VrInput input_;
  // Points at input_ and registry_, so changes to either reach the next frame.
  VrFrame frame_;
  VrBodySystem body_;
};

}  // namespace drev::vr
