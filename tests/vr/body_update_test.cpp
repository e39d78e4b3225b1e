// The walking VR body on the synthetic humanoid: arms onto the controllers, the torso after
// the head, the hips with their dead band, the first-person collapses and publication, the
// hand calibration trigger, and the two-handed grip of the tracked weapon.
#include "vr/body_test_fixture.h"

namespace drev::vr {
namespace {

TEST_F(BodyTest, ArmsReachTheControllersOrStayAsAnimated) {
  SetHandPose(input_, 0, 2, {-0.22f, 1.3f, -0.3f});
  SetHandPose(input_, 1, 2, {0.22f, 1.35f, -0.28f}, Quat{0.2f, 0.1f, 0, 0.97f});
  Frames(120);
  ASSERT_TRUE(body_.BodyActive());
  ASSERT_TRUE(body_.HandPoses().valid);
  const int hands[2] = {Node("Left_arml_hand_node"), Node("right_arml_hand_node")};
  for (int h = 0; h < 2; ++h) {
    SCOPED_TRACE(h);
    EXPECT_TRUE(body_.HandPoses().hands[h].solved);
    const Vec3 hand = world_.NodeWorld(kPlayer, hands[h]);
    EXPECT_LT(Length(Sub(hand, ControllerWorld(h))), 0.5f)
        << hand.x << " " << hand.y << " " << hand.z << " vs " << ControllerWorld(h).x;
  }
  // Three metres out the right arm cannot reach: it keeps its animation.
  SetHandPose(input_, 1, 2, {0.2f, 1.4f, -3.0f});
  Frames(3);
  EXPECT_LT(WorkingBodyPose().Find(hands[1]), 0);
  EXPECT_GE(WorkingBodyPose().Find(hands[0]), 0);
  // An untracked hand is skipped altogether.
  SetHandPose(input_, 0, 2, {}, {}, false);
  Frames(1);
  EXPECT_FALSE(body_.HandPoses().hands[0].solved);
  EXPECT_LT(WorkingBodyPose().Find(hands[0]), 0);
}

TEST_F(BodyTest, TorsoFollowsTheHeadAndTheHipsKeepTheirDeadBand) {
  // Hands at the head: the torso follows the head yaw alone.
  SetHandPose(input_, 0, 2, {-0.05f, 1.7f, -0.05f});
  SetHandPose(input_, 1, 2, {0.05f, 1.7f, -0.05f});
  struct Case {
    float head_degrees;
    bool hips_turn;
  } cases[] = {{30, false}, {60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head_degrees);
    body_.ResetBody();
    frame_.head_orientation = YawQuat(c.head_degrees * kPi / 180.0f);  // turned left
    Frames(1);
    const float hips_start = body_.Legs().legs_yaw();  // the hips start under the torso
    Frames(179);
    EXPECT_NEAR(body_.TorsoYaw(), -c.head_degrees * kPi / 180.0f, 0.01f);
    // Inside the 40-degree band the hips stay; beyond it they turn until they catch the torso.
    if (c.hips_turn) {
      EXPECT_NEAR(body_.Legs().legs_yaw(), body_.TorsoYaw(), 0.1f);
    } else {
      EXPECT_EQ(body_.Legs().legs_yaw(), hips_start);
    }
  }
  // A target 170 degrees round goes the short way, never through 0.
  body_.ResetBody();
  frame_.head_orientation = YawQuat(170.0f * kPi / 180.0f);
  float smallest = 10.0f;
  for (int i = 0; i < 200; ++i) {
    Frames(1);
    smallest = std::min(smallest, std::fabs(body_.TorsoYaw()));
    if (i == 0) {
      EXPECT_LT(body_.TorsoYaw(), 0.0f);
    }
  }
  EXPECT_NEAR(std::fabs(body_.TorsoYaw()), 170.0f * kPi / 180.0f, 0.02f);
  // Hands raised 0.3 m above the head weigh nothing: the torso still follows the head.
  body_.ResetBody();
  frame_.head_orientation = {};
  SetHandPose(input_, 0, 2, {-0.5f, 2.0f, -0.3f});
  SetHandPose(input_, 1, 2, {-0.3f, 2.0f, -0.4f});
  Frames(120);
  EXPECT_NEAR(body_.TorsoYaw(), 0.0f, 1e-3f);
}

TEST_F(BodyTest, HandsOnlyModeAndDuckingPublishTheFullBody) {
  SetHandPose(input_, 0, 2, {-0.22f, 1.3f, -0.3f});
  SetHandPose(input_, 1, 2, {0.22f, 1.3f, -0.3f});
  Frames(5);
  // Full body, a model with a head piece: nothing collapses, nothing is published.
  EXPECT_FALSE(IsVrBodyPosePublished());
  EXPECT_LT(WorkingBodyPose().Find(Node("Head_node")), 0);

  registry_.RegisterInt("vr_body_mode", 0, 0);
  Frames(1);
  ASSERT_TRUE(IsVrBodyPosePublished());
  const VrBodyPose& working = WorkingBodyPose();
  const VrBodyPose& published = PublishedBodyPose();
  EXPECT_EQ(working.overrideCount, static_cast<int>(model_->nodes.size()));  // every node once
  const int head = working.Find(Node("Head_node"));
  ASSERT_GE(head, 0);
  EXPECT_TRUE(working.overrides[head].collapse);
  for (int i = 0; i < published.overrideCount; ++i) EXPECT_FALSE(published.overrides[i].collapse);
  // The forearm goes to its own hand; the hand itself stays.
  const int hand = working.Find(Node("right_arml_hand_node"));
  const int forearm = working.Find(Node("Right_arml_node"));
  ASSERT_GE(hand, 0);
  ASSERT_GE(forearm, 0);
  EXPECT_FALSE(working.overrides[hand].collapse);
  EXPECT_TRUE(working.overrides[forearm].collapse);
  EXPECT_LT(Length(Sub(working.overrides[forearm].position, working.overrides[hand].position)), 1e-4f);

  // Ducking with the full body: the arms stay, the rest goes behind the view.
  registry_.SetString("vr_body_mode", "1");
  world_.commands[5] = true;
  Frames(1);
  EXPECT_TRUE(IsVrBodyPosePublished());
  const int arm = working.Find(Node("Right_armu_node"));
  ASSERT_GE(arm, 0);
  EXPECT_FALSE(working.overrides[arm].collapse);
  EXPECT_TRUE(working.overrides[working.Find(Node("Head_node"))].collapse);

  // Outside gameplay the body is dropped and the node control removed.
  Frames(1, false);
  EXPECT_FALSE(working.valid);
  EXPECT_FALSE(world_.HasBodyNodeControl(kPlayer));
}

class HeadlessModelTest : public BodyTest {
  test::ModelFileSpec Spec() override {
    test::ModelFileSpec spec = test::HumanoidModel();
    std::erase_if(spec.pieces, [](const test::ModelPieceSpec& p) { return p.name == "head"; });
    return spec;
  }
};

TEST_F(HeadlessModelTest, WithoutAHeadPieceNeckAndHeadCollapse) {
  SetHandPose(input_, 0, 2, {-0.22f, 1.3f, -0.3f});
  Frames(1);
  for (const char* name : {"Head_node", "Neck_node"}) {
    const int i = WorkingBodyPose().Find(Node(name));
    ASSERT_GE(i, 0) << name;
    EXPECT_TRUE(WorkingBodyPose().overrides[i].collapse) << name;
  }
  EXPECT_FALSE(IsVrBodyPosePublished());
}

TEST_F(BodyTest, BothStickClicksHeldASecondCaptureTheHandCalibrationOnce) {
  // The shipped defaults register the calibration values; a capture only changes them.
  for (const char* name : {"vr_hcal_l0", "vr_hcal_l1", "vr_hcal_l2", "vr_hcal_l3", "vr_hcal_r0", "vr_hcal_r1",
                           "vr_hcal_r2", "vr_hcal_r3"})
    registry_.RegisterString(name, name[9] == '3' ? "1" : "0", engine::kCVarArchive);
  SetHandPose(input_, 0, 2, {-0.22f, 1.3f, -0.3f});
  SetHandPose(input_, 1, 2, {0.22f, 1.3f, -0.3f}, YawQuat(0.4f));
  SetButton(input_, kActionThumbstickClick, 0, true);
  SetButton(input_, kActionThumbstickClick, 1, true);
  Frames(80);  // 0.89 s
  EXPECT_EQ(world_.saves, 0);
  // The overlay owning the controllers cancels the hold.
  frame_.input_captured = true;
  Frames(30);
  frame_.input_captured = false;
  Frames(80);
  EXPECT_EQ(world_.saves, 0);
  Frames(20);
  EXPECT_EQ(world_.saves, 1);
  Frames(200);  // held on: once
  EXPECT_EQ(world_.saves, 1);
  EXPECT_TRUE(Logged("F545 hand calibration captured (R)"));
  // The right controller turned 0.4 rad about y against a hand resting along +z: the
  // calibration takes the turn out.
  const Quat c{registry_.Find("vr_hcal_r0")->GetFloat(), registry_.Find("vr_hcal_r1")->GetFloat(),
               registry_.Find("vr_hcal_r2")->GetFloat(), registry_.Find("vr_hcal_r3")->GetFloat()};
  EXPECT_NEAR(QuatLength(c), 1.0f, 1e-4f);
  EXPECT_NE(registry_.Find("vr_hcal_r3")->Text(), "1");
  EXPECT_EQ(registry_.Find("vr_hcal_r3")->Text().find('.') + 7, registry_.Find("vr_hcal_r3")->Text().size())
      << "six decimals";
}

TEST_F(BodyTest, TwoHandedGripLatchesNearTheSupportPointAndBlendsIn) {
  auto weapon_model = test::ParsedModel(test::WeaponModel());
  world_.Add(kWeapon, weapon_model.get(), kPlayerAt);
  RenderBridge::SetWeaponModelObject(kWeapon);
  RenderBridge::SetWeaponGripInfo(true, 0, false);
  const Vec3 main_grip{0.2f, 1.3f, -0.3f};
  SetHandPose(input_, 1, 2, main_grip);  // aim forward (stage -z)
  // The support point: 0.25 m along the aim.
  const Vec3 support{main_grip.x, main_grip.y, main_grip.z - 0.25f};
  auto off_hand_at = [&](float distance) { SetHandPose(input_, 0, 2, {support.x - distance, support.y, support.z}); };
  auto press = [&](bool down) { SetAxis(input_, kActionGrip, 0, down ? 1.0f : 0.0f); };

  off_hand_at(0.2f);
  press(true);
  Frames(2);
  EXPECT_FALSE(body_.GripEngaged()) << "0.2 m is beyond the 0.15 m to engage";
  press(false);
  Frames(1);
  off_hand_at(0.1f);
  press(true);
  Frames(1);
  EXPECT_TRUE(body_.GripEngaged());
  Frames(9);
  EXPECT_LT(body_.GripBlend().blend, 1.0f);
  Frames(1);  // 11 frames of 11.1 ms: past 120 ms
  EXPECT_FLOAT_EQ(body_.GripBlend().blend, 1.0f);
  // The gun now points from the main hand toward the off hand.
  KRVector muzzle, direction;
  ASSERT_TRUE(RenderBridge::GetVrGunAim(&muzzle, &direction));
  EXPECT_LT(direction.x, -0.3f);
  // 0.3 m away the swing lets go, though the latch holds until the grip opens.
  off_hand_at(0.3f);
  Frames(20);
  EXPECT_TRUE(body_.GripEngaged());
  EXPECT_FLOAT_EQ(body_.GripBlend().blend, 0.0f);
  press(false);
  Frames(1);
  EXPECT_FALSE(body_.GripEngaged());

  struct Case {
    const char* name;
    void (*set)(BodyTest*);
  } forbidding[] = {
      {"gun mode 1", [](BodyTest* t) { t->registry_.RegisterFloat("vr_gun_mode", 1, 0, 0, 0); }},
      {"grip class 2", [](BodyTest*) { RenderBridge::SetWeaponGripInfo(true, 2, false); }},
      {"switched off", [](BodyTest* t) { t->registry_.RegisterFloat("vr_gun_2h", 0, 0, 0, 0); }},
  };
  for (const Case& c : forbidding) {
    SCOPED_TRACE(c.name);
    RenderBridge::SetWeaponGripInfo(true, 0, false);
    c.set(this);
    off_hand_at(0.05f);
    press(true);
    Frames(2);
    EXPECT_FALSE(body_.GripEngaged());
    press(false);
    Frames(1);
    registry_.Unset("vr_gun_mode", false);
    registry_.Unset("vr_gun_2h", false);
  }
  // A class-1 weapon never swings toward the off hand, even latched.
  RenderBridge::SetWeaponGripInfo(true, 1, false);
  registry_.RegisterFloat("vr_gun_2h_support_fwd", 0.25f, 0, 0, 0);
  registry_.RegisterFloat("vr_gun_2h_support_y", 0.0f, 0, 0, 0);
  off_hand_at(0.05f);
  press(true);
  Frames(20);
  EXPECT_TRUE(body_.GripEngaged());
  ASSERT_TRUE(RenderBridge::GetVrGunAim(&muzzle, &direction));
  EXPECT_NEAR(direction.z, 1.0f, 1e-4f);
}

}  // namespace
}  // namespace drev::vr

namespace drev::vr {
namespace {

TEST_F(BodyTest, OnAVehicleTheBodySitsLeansAndHoldsTheGrips) {
  const Vec3 grips[2] = {{kPlayerAt.x - 12, 50, kPlayerAt.z + 14}, {kPlayerAt.x + 12, 50, kPlayerAt.z + 14}};
  RenderBridge::SetPlayerOnVehicle(true);
  RenderBridge::SetVehicleLean(0.2f);
  const KRVector vehicle_at = kPlayerAt;
  const KRRotation vehicle_rotation{};
  RenderBridge::SetVehicleTransform(&vehicle_at, &vehicle_rotation);
  for (int h = 0; h < 2; ++h) RenderBridge::SetVehicleGripPoint(h, &grips[h], true);
  SetHandPose(input_, 0, 2, {-0.2f, 1.3f, -0.3f});
  SetHandPose(input_, 1, 2, {0.2f, 1.3f, -0.3f});
  Frames(1);
  EXPECT_TRUE(body_.VehicleBodyActive());
  EXPECT_FLOAT_EQ(WorkingBodyPose().leanAngle, 0.2f);
  EXPECT_FALSE(IsVrBodyPosePublished());
  // The hands end exactly on the grips, rolled with the vehicle like everything else.
  world_.At(kPlayer).node_control = true;
  const int hands[2] = {Node("Left_arml_hand_node"), Node("right_arml_hand_node")};
  for (int h = 0; h < 2; ++h) {
    const int i = WorkingBodyPose().Find(hands[h]);
    ASSERT_GE(i, 0);
    const Vec3 local = Sub(grips[h], kPlayerAt);
    const float s = std::sin(0.2f), c = std::cos(0.2f);
    EXPECT_LT(Length(Sub(WorkingBodyPose().overrides[i].position, Vec3{local.y * s + local.x * c, local.y * c - local.x * s,
                                                                         local.z})),
              1e-4f);
  }

  // Leaning 0.6 m sideways moves the published head only 0.45 m.
  frame_.eye_position[0].x += 0.6f;
  frame_.eye_position[1].x += 0.6f;
  Frames(1);
  KRVector head, offset;
  ASSERT_TRUE(RenderBridge::GetVrHeadPose(&head, &offset));
  EXPECT_NEAR(Length(offset), 0.45f * Units(), 1e-3f);

  // A head turned 90 degrees from the vehicle turns the torso at most 60.
  frame_.camera_rotation = YawQuat(kPi / 2);
  Frames(1);
  const int torso = WorkingBodyPose().Find(Node("Torso_node"));
  ASSERT_GE(torso, 0);
  const Vec3 forward = Rotate(WorkingBodyPose().overrides[torso].rotation, {0, 0, 1});
  const float turned = std::atan2(forward.x, forward.z);
  EXPECT_GT(std::fabs(turned), 0.5f);
  EXPECT_LE(std::fabs(turned), 1.0472f + 0.02f);

  // Leaving the ride folds the head's lean into the room-scale offset once.
  RenderBridge::SetPlayerOnVehicle(false);
  Frames(2);
  EXPECT_NEAR(world_.roomscale_x, 0.6f, 1e-5f);
  EXPECT_FALSE(body_.VehicleBodyActive());
}

}  // namespace
}  // namespace drev::vr
