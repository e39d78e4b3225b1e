// The weapon stage's hand-outs to the game: the flashlight in the off hand (pose, offset and
// the hand-held model), the main hand's gun aim, and a throw's release speed in world units.
#include <cmath>

#include "vr/body_test_fixture.h"

namespace drev::vr {
namespace {

constexpr ObjectHandle kTorch = 11;

Vec3 StageWorld(const VrFrame& f, const Vec3& stage, const Quat& stage_rotation, Quat* rotation) {
  StagePoseInput in;
  in.position = stage;
  in.rotation = stage_rotation;
  in.head = f.Head();
  in.reference_height = f.reference_height;
  in.world_scale = f.world_scale;
  in.camera = f.camera_position;
  in.yaw = f.CameraYaw();
  Vec3 position;
  StageToWorldPose(in, &position, rotation);
  return position;
}

TEST_F(BodyTest, TheOffHandCarriesTheFlashlightAndItsModel) {
  world_.Add(kTorch, model_.get(), {0, 0, 0});
  RenderBridge::SetFlashlightModelObject(kTorch);
  registry_.SetFloatCreate("vr_flash_off_x", 2);
  registry_.SetFloatCreate("vr_flash_off_z", -1);
  const Vec3 stage{-0.25f, 1.25f, -0.35f};
  const Quat turned = YawQuat(0.6f);
  SetHandPose(input_, 0, 2, stage, turned);
  Frames(1);

  Quat rotation;
  const Vec3 hand = StageWorld(frame_, stage, turned, &rotation);
  const Vec3 expected = Add(hand, Rotate(rotation, Vec3{2, 0, -1}));
  Vec3 position, direction;
  ASSERT_TRUE(RenderBridge::GetVrFlashlightPose(&position, &direction));
  EXPECT_LT(Length(Sub(position, expected)), 1e-4f);
  EXPECT_LT(Length(Sub(direction, Rotate(rotation, Vec3{0, 0, 1}))), 1e-4f);
  VrObject torch;
  ASSERT_TRUE(world_.Object(kTorch, &torch));
  EXPECT_LT(Length(Sub(torch.position, expected)), 1e-4f);
  EXPECT_LT(Length(Sub(torch.renderPosition, expected)), 1e-4f);

  // The off hand lost: no flashlight pose.
  SetHandPose(input_, 0, 2, stage, turned, false);
  Frames(1);
  EXPECT_FALSE(RenderBridge::GetVrFlashlightPose(&position, &direction));
}

TEST_F(BodyTest, AThrowIsReleasedAtTheHandsSpeedInWorldUnits) {
  Vec3 hand{0.2f, 1.3f, -0.3f};
  SetHandPose(input_, 1, 2, hand);
  Frames(40);  // still: no release
  Vec3 direction;
  float speed = 0;
  EXPECT_FALSE(RenderBridge::GetVrThrowRelease(&direction, &speed));
  // Forward (stage -z) at 2 m/s for a tenth of a second.
  for (int i = 0; i < 9; ++i) {
    hand.z -= 2.0f * frame_.clock_delta;
    SetHandPose(input_, 1, 2, hand);
    Frames(1);
  }
  ASSERT_TRUE(RenderBridge::GetVrThrowRelease(&direction, &speed));
  EXPECT_NEAR(speed, 2.0f * Units(), 0.01f * Units());
  EXPECT_LT(Length(Sub(direction, Vec3{0, 0, 1})), 1e-3f);  // the camera looks along +z
  // The gun aims from the main hand along its forward.
  Vec3 muzzle, aim;
  ASSERT_TRUE(RenderBridge::GetVrGunAim(&muzzle, &aim));
  Quat rotation;
  EXPECT_LT(Length(Sub(muzzle, StageWorld(frame_, hand, {}, &rotation))), 1e-3f);
}

}  // namespace
}  // namespace drev::vr
