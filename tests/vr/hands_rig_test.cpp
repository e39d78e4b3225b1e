// The player-view hands rig: its status, the rig found on the view weapon's model and run
// through a produced snapshot (the free hand moved to the tracked hand, the body's arm
// reaching the weapon's hand, forearms aligned and seams fitted), and the geometry the rig
// is made of.
#include <algorithm>

#include "engine/world/anim_sampling.h"
#include "vr/body_test_fixture.h"
#include "vr/arm_solver.h"
#include "vr/hands_rig.h"
#include "vr/vr_weapon_latch.h"

namespace drev::vr {
namespace {

using compat::NodeTransform;
using engine::RenderSnapshot;
using engine::RenderSnapshotEntry;

// Player-view hands holding a weapon: the fixture hands with a gun piece, so they are not
// bare hands.
test::ModelFileSpec HandsWithGun() {
  test::ModelFileSpec spec = test::PvHandsModel();
  test::ModelPieceSpec gun;
  gun.name = "gun";
  test::Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.AddBox(gun, 0, {1, 1, 6}, {0, -4, 20});
  spec.pieces.push_back(gun);
  return spec;
}

TEST(PvHandsStatusTest, ConditionsInTheirOrder) {
  using In = PvHandsRig::StatusInputs;
  struct Case {
    In in;
    int status;
  } cases[] = {
      {{true, false, false, false, false, false, false}, kPvNoWeapon},
      {{true, true, false, true, true, false, false}, kPvUnsupportedRig},
      {{true, true, true, false, true, false, false}, kPvNoBodyIk},
      {{true, true, true, true, false, false, false}, kPvNoTracking},
      {{true, true, true, true, true, false, false}, kPvActive},
      {{true, true, true, true, true, false, true}, kPvCinematic},
  };
  for (const Case& c : cases) EXPECT_EQ(PvHandsRig::StatusOf(c.in), c.status);
  EXPECT_STREQ(PvHandsRig::StatusName(kPvUnsupportedRig), "unsupported PV wrist rig");
  EXPECT_STREQ(PvHandsRig::StatusName(42), "unknown");
  float w[2];
  PvHandsRig::HoldWeights(true, 0.5f, false, w);
  EXPECT_EQ(w[1], 1.0f);
  EXPECT_EQ(w[0], 0.5f);
  PvHandsRig::HoldWeights(false, 0.5f, true, w);  // the flashlight keeps the off hand free
  EXPECT_EQ(w[0], 1.0f);
  EXPECT_EQ(w[1], 0.0f);
}

class HandsRigTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    weapon_model_ = test::ParsedModel(HandsWithGun());
    ASSERT_TRUE(weapon_model_->HandRigComplete());
    world_.Add(kWeapon, weapon_model_.get(), kPlayerAt);
    RenderBridge::SetWeaponModelObject(kWeapon);
    SetHandPose(input_, 0, 2, {-0.22f, 1.3f, -0.3f});
    SetHandPose(input_, 1, 2, {0.22f, 1.3f, -0.3f});
  }
  // One produced frame: the body, the mount and the rig, the entries with their poses
  // (the player's through the node control), then the rig's posing.
  void Produce() {
    Frames(1);
    slot_.Clear();
    slot_.viewWeapon = kWeapon;
    body_.UpdateGunMount(world_, slot_);
    body_.FeedPoseToSnapshot(world_, slot_);
    body_.CopyHandPoses(slot_);
    for (ObjectHandle h : {kPlayer, kWeapon}) {
      RenderSnapshotEntry& e = slot_.AddEntry();
      e.handle = h;
      vr::VrObject o;
      world_.Object(h, &o);
      e.model = o.model;
      e.position = o.position;
      e.rotation = o.rotation;
      e.scale = o.scale;
      const std::vector<NodeTransform> pose = world_.ClientPose(h);
      e.nodeFirst = static_cast<uint32_t>(slot_.nodes.size());
      e.nodeCount = static_cast<uint32_t>(pose.size());
      slot_.nodes.insert(slot_.nodes.end(), pose.begin(), pose.end());
      body_.FinishEntry(world_, e, slot_);
    }
    body_.PoseHands(world_, slot_);
  }
  const RenderSnapshotEntry& Entry(ObjectHandle h) const {
    for (const RenderSnapshotEntry& e : slot_.entries)
      if (e.handle == h) return e;
    return slot_.entries[0];
  }
  Vec3 EntryNodeWorld(ObjectHandle h, int node) const {
    const RenderSnapshotEntry& e = Entry(h);
    const Vec3 p = slot_.nodes[e.nodeFirst + static_cast<uint32_t>(node)].position;
    return Add(Rotate(e.rotation, Vec3{p.x * e.scale.x, p.y * e.scale.y, p.z * e.scale.z}), e.position);
  }

  std::unique_ptr<compat::ModelAsset> weapon_model_;
  RenderSnapshot slot_;
};

TEST_F(HandsRigTest, TheRigIsFoundOnTheViewWeaponAndJoinsItsHandsToTheBody) {
  Produce();
  EXPECT_TRUE(Logged("[pv-hands] active"));
  EXPECT_EQ(body_.HandsRigStatus(), kPvActive);
  EXPECT_TRUE(world_.At(kWeapon).rig_active);
  const engine::PvHandsBlock& block = slot_.handsBlock;
  ASSERT_TRUE(block.active);
  EXPECT_FALSE(block.handsOnly);
  EXPECT_EQ(block.body, kPlayer);
  EXPECT_EQ(block.holdWeight[1], 1.0f);  // the main (right) hand holds the weapon
  EXPECT_EQ(block.holdWeight[0], 0.0f);
  EXPECT_EQ(block.weaponPoseCount, weapon_model_->nodes.size());
  EXPECT_EQ(slot_.gunMountA.gunMode, 0);

  // The weapon entry draws from the rig's poses with its wrist segments set.
  const RenderSnapshotEntry& weapon = Entry(kWeapon);
  EXPECT_EQ(weapon.nodeFirst, block.weaponPoseStart);
  EXPECT_EQ(weapon.handsLayers[0].node, weapon_model_->handRig[compat::kRigLeftArm]);
  EXPECT_EQ(weapon.handsLayers[0].target, weapon_model_->handRig[compat::kRigLeftWrist]);
  EXPECT_EQ(weapon.handsLayers[0].handPiecesOnly, 1);
  EXPECT_EQ(weapon.handsLayers[0].placeNode, 1);
  // The body hides its own hands where the weapon's are shown.
  const RenderSnapshotEntry& body = Entry(kPlayer);
  const int body_hands[2] = {Node("Left_arml_hand_node"), Node("right_arml_hand_node")};
  for (int h = 0; h < 2; ++h) {
    EXPECT_EQ(body.handsLayers[h].node, body_hands[h]);
    EXPECT_EQ(body.handsLayers[h].target, body_hands[h]);
    EXPECT_EQ(body.handsLayers[h].stretchParent, 1);
  }

  // The free (left) hand of the weapon lies on the body's tracked left hand ...
  const int left_wrist = weapon_model_->handRig[compat::kRigLeftWrist];
  EXPECT_LT(Length(Sub(EntryNodeWorld(kWeapon, left_wrist), EntryNodeWorld(kPlayer, body_hands[0]))), 1e-3f);
  // ... and the body's right arm reaches the weapon's right hand.
  const int right_wrist = weapon_model_->handRig[compat::kRigRightWrist];
  EXPECT_LT(Length(Sub(EntryNodeWorld(kPlayer, body_hands[1]), EntryNodeWorld(kWeapon, right_wrist))), 1e-2f);
  // Each weapon forearm ends at its wrist at the bind distance.
  const int left_arm = weapon_model_->handRig[compat::kRigLeftArm];
  EXPECT_NEAR(Length(Sub(EntryNodeWorld(kWeapon, left_wrist), EntryNodeWorld(kWeapon, left_arm))), 12.0f, 1e-3f);
}

// The drawing thread's locate, here straight from the controller states: each hand's grip
// or aim in the world of the produced frame (the same head, height, scale and camera).
class InputLocator final : public engine::RenderControllerLocator {
 public:
  InputLocator(const VrInput& input, const VrFrame& frame) : input_(input), frame_(frame) {}
  void BeginFrame(const engine::RenderCamera&) override {}
  bool Locate(int hand, engine::ControllerSpace space, float height_reference, KRVector* position,
              KRRotation* rotation) override {
    const VrHandPose& p = space == engine::ControllerSpace::kAim ? input_.AimPose(hand) : input_.GripPose(hand);
    if (!p.valid) return false;
    StagePoseInput in;
    in.position = {p.position[0], p.position[1], p.position[2]};
    in.rotation = {p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]};
    in.head = frame_.Head();
    in.reference_height = height_reference;
    in.world_scale = frame_.world_scale;
    in.camera = frame_.camera_position;
    in.yaw = frame_.CameraYaw();
    StageToWorldPose(in, position, rotation);
    return true;
  }

 private:
  const VrInput& input_;
  const VrFrame& frame_;
};

TEST_F(HandsRigTest, TheWeaponLatchedLateFollowsTheHandFromTheProducedMount) {
  // A turned, offset mount, and the aim pose apart from the grip and pitched: the weapon
  // sits at the main grip, turned as the aim, about its pivot.
  registry_.RegisterFloat("vr_gun_pitch", 20.0f, 0, -180, 180);
  registry_.RegisterFloat("vr_gun_yaw", -10.0f, 0, -180, 180);
  registry_.RegisterFloat("vr_gun_mount_x", 2.0f, 0, -100, 100);
  registry_.RegisterFloat("vr_gun_mount_z", -3.0f, 0, -100, 100);
  const float k = std::sqrt(0.5f * (1.0f - std::cos(0.3f)));  // sin(0.15)
  const Quat pitched{k, 0, 0, std::sqrt(1.0f - k * k)};
  const Vec3 grip{0.22f, 1.3f, -0.3f}, aim{0.22f, 1.33f, -0.36f};
  SetHandPose(input_, 1, 0, grip);
  SetHandPose(input_, 1, 1, aim, pitched);
  Produce();
  const RenderSnapshotEntry produced = Entry(kWeapon);
  ASSERT_TRUE(slot_.mountOverride.enabled) << "the hands rig placed the weapon";
  EXPECT_EQ(slot_.mountOverride.handle, kWeapon);
  struct Case {
    const char* name;
    Vec3 main_moved;   // the right controller's move after production (metres, stage)
    bool tracked;      // the right controller is tracked at display time
    int gun_mode;      // the block's mount mode (-1: as produced)
    bool rig;          // the snapshot names the hands rig's placement
    bool latched;
    Vec3 shift;        // from the produced weapon, beside the hand's move (world units)
  };
  // Held at the learned anchor (here none) ahead of the aim pose instead of at the grip.
  const Vec3 at_aim{0, (aim.y - grip.y) * Units(), -(aim.z - grip.z) * Units()};
  const Case cases[] = {
      {"controllers where they were produced", {0, 0, 0}, true, -1, true, true, {}},
      {"the main hand moved 5 cm right and 4 cm up", {0.05f, 0.04f, 0}, true, -1, true, true, {}},
      {"the main hand lost: the hands rig's placement", {0, 0, 0}, false, -1, true, true, {}},
      {"the main hand lost without the hands rig", {0, 0, 0}, false, -1, false, false, {}},
      {"hung on the animated hand socket", {0, 0, 0}, true, 1, false, false, {}},
      {"mode 0 of the variables without the hands rig: at the anchor", {0, 0, 0}, true, 0, false, true, at_aim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHandPose(input_, 1, 0, Add(grip, c.main_moved), {}, c.tracked);
    SetHandPose(input_, 1, 1, Add(aim, c.main_moved), pitched, c.tracked);
    RenderSnapshot slot = slot_;
    if (c.gun_mode >= 0) slot.gunMountA.gunMode = c.gun_mode;
    if (!c.rig) {
      slot.mountOverride = {};
      slot.gunMountA.anchor = {};
    }
    InputLocator locator(input_, frame_);
    engine::LateLatchedPoses poses;
    GunMountWeaponLatch latch;
    latch.Latch(slot, locator, &poses);
    EXPECT_EQ(poses.weapon.valid, c.latched);
    if (!c.latched || !poses.weapon.valid) continue;
    // Where the mount put the weapon, moved with the hand (x right, y up at yaw 0).
    const Vec3 expect =
        Add(Add(produced.position, Vec3{c.main_moved.x * Units(), c.main_moved.y * Units(), 0}), c.shift);
    EXPECT_LT(Length(Sub(poses.weapon.position, expect)), 0.05f);
    const Quat& q = poses.weapon.rotation;
    const Quat& r = produced.rotation;
    EXPECT_GT(std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w), 0.9999f);
  }
  SetHandPose(input_, 1, 2, {0.22f, 1.3f, -0.3f});
}

// The flashlight in the off hand: the produced frame names it with the offset it sits at on
// that hand's aim pose, and the drawing side places it again on the hand located later.
TEST_F(HandsRigTest, TheFlashlightLatchedLateFollowsTheOffHand) {
  constexpr ObjectHandle kLight = 40;
  world_.Add(kLight, nullptr);
  RenderBridge::SetFlashlightModelObject(kLight);
  registry_.RegisterFloat("vr_flash_off_z", 3.0f, 0, -100, 100);
  Produce();
  body_.CopyHandItem(slot_);
  const engine::HandItemBlock& item = slot_.handItem;
  ASSERT_TRUE(item.present);
  EXPECT_EQ(item.handle, kLight);
  EXPECT_EQ(item.hand, 1) << "the main hand: the item is in the other";
  const Vec3 produced = world_.At(kLight).object.position;
  EXPECT_LT(Length(Sub(item.position, produced)), 1e-4f);
  const Vec3 aim{-0.22f, 1.3f, -0.3f};
  struct Case {
    const char* name;
    Vec3 moved;  // the left controller's move after production (metres, stage)
    bool tracked;
    Vec3 shift;  // from the produced pose (world units)
  } cases[] = {
      {"where it was produced", {0, 0, 0}, true, {}},
      {"the off hand moved 5 cm left and 2 cm up", {-0.05f, 0.02f, 0}, true, {-0.05f * Units(), 0.02f * Units(), 0}},
      {"the off hand lost: as produced", {-0.05f, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHandPose(input_, 0, 1, Add(aim, c.moved), {}, c.tracked);
    InputLocator locator(input_, frame_);
    engine::LateLatchedPoses poses;
    GunMountWeaponLatch latch;
    latch.Latch(slot_, locator, &poses);
    EXPECT_TRUE(poses.item.valid);
    EXPECT_LT(Length(Sub(poses.item.position, Add(produced, c.shift))), 1e-3f);
  }
  SetHandPose(input_, 0, 2, aim);
  RenderBridge::SetFlashlightModelObject(0);
}

TEST_F(HandsRigTest, StatusChangesAreLoggedAndAWeaponChangeSwitchesTheOldRigOff) {
  RenderBridge::SetWeaponModelObject(0);
  Produce();
  EXPECT_TRUE(Logged("[pv-hands] no visible loaded weapon")) << "the first frame says its status";
  RenderBridge::SetWeaponModelObject(kWeapon);
  Produce();
  EXPECT_TRUE(world_.At(kWeapon).rig_active);
  auto other = test::ParsedModel(test::WeaponModel());  // no wrist rig
  world_.Add(kWeapon + 1, other.get(), kPlayerAt);
  RenderBridge::SetWeaponModelObject(kWeapon + 1);
  Produce();
  EXPECT_FALSE(world_.At(kWeapon).rig_active);
  EXPECT_EQ(body_.HandsRigStatus(), kPvUnsupportedRig);
  EXPECT_FALSE(slot_.handsBlock.active);
  // A non-finite weapon scale is not a supported rig either.
  RenderBridge::SetWeaponModelObject(kWeapon);
  registry_.RegisterString("vr_gun_scale", "nan", 0);
  Produce();
  EXPECT_EQ(body_.HandsRigStatus(), kPvUnsupportedRig);
}

TEST_F(HandsRigTest, HiddenBodyStillMovesTheFreeHandButFitsNoSeam) {
  registry_.RegisterInt("vr_body_mode", 0, 0);
  Produce();
  ASSERT_TRUE(slot_.handsBlock.bodyHidden);
  EXPECT_TRUE(Entry(kPlayer).hiddenByHandsRig);
  const int left_wrist = weapon_model_->handRig[compat::kRigLeftWrist];
  EXPECT_LT(Length(Sub(EntryNodeWorld(kWeapon, left_wrist), EntryNodeWorld(kPlayer, Node("Left_arml_hand_node")))),
            1e-3f);
  EXPECT_EQ(Entry(kWeapon).handsLayers[0].squash, 1.0f);
}

// ---- Forearm alignment and seam fitting, on the rig's left side against a forearm of the
// rigless fixture hands, both in their bind poses at the origin (the two forearms coincide).
class WristFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_model_ = test::ParsedModel(test::PvHandsWithoutRig());
    rig_model_ = test::ParsedModel(HandsWithGun());
    ASSERT_TRUE(rig_model_->handSeams[0].valid);
    ASSERT_NEAR(rig_model_->handSeams[0].centre.z, 20.0f, 1e-4f);  // the ring just before the wrist
    // The body's seam: a square ring 2 units behind its wrist on the forearm; its forearm's
    // skin a square tube of half width 0.5 around the forearm (four planes, inside negative).
    compat::HandSeam& seam = body_model_->handSeams[0];
    ASSERT_TRUE(seam.valid);
    const float half = 0.5f, cx = -8, cy = -6;
    seam.centre = {cx, cy, 20};
    seam.points = {{cx - 1, cy - 1, 20}, {cx + 1, cy - 1, 20}, {cx + 1, cy + 1, 20}, {cx - 1, cy + 1, 20}};
    seam.planes = {1, 0, 0, -(cx + half), -1, 0, 0, cx - half, 0, 1, 0, -(cy + half), 0, -1, 0, cy - half};
    compat::AnimState state;
    compat::SamplePose(*body_model_, state, body_poses_);
    compat::SamplePose(*rig_model_, state, rig_poses_);
    body_.model = body_model_.get();
    rig_.model = rig_model_.get();
    body_.handsLayers[0].stretchParent = 1;
  }
  float Fit() {
    return PvHandsRig::FitWristSeam(*body_model_, *rig_model_, body_, body_poses_.data(),
                                    static_cast<int>(body_poses_.size()), rig_, rig_poses_.data(),
                                    static_cast<int>(rig_poses_.size()), 0, 0);
  }
  std::unique_ptr<compat::ModelAsset> body_model_, rig_model_;
  std::vector<NodeTransform> body_poses_, rig_poses_;
  RenderSnapshotEntry body_, rig_;
};

TEST_F(WristFitTest, TheSeamStretchesIntoTheBodysForearmAndFlaresNoWiderThanIt) {
  // Both seams lie 2 behind their wrists: the rig's stretches 0.1 of that (P = 1.1) to reach
  // past the body's, 0.2 units back, and its corners (1 off the axis) squeeze to the tube's
  // half width 0.5.
  EXPECT_NEAR(Fit(), 0.5f, 1e-3f);
  EXPECT_NEAR(rig_.handsLayers[0].offset[2], -0.2f, 1e-3f);
  EXPECT_NEAR(body_.handsLayers[0].offset[2], -2.0f, 1e-3f);

  // A seam point outside one of the body's planes: the neutral stretch and no offsets.
  RenderSnapshotEntry moved = rig_;
  moved.position = {3, 0, 0};
  moved.handsLayers[0] = {};
  const float result = PvHandsRig::FitWristSeam(*body_model_, *rig_model_, body_, body_poses_.data(),
                                                static_cast<int>(body_poses_.size()), moved, rig_poses_.data(),
                                                static_cast<int>(rig_poses_.size()), 0, 0);
  EXPECT_EQ(result, 1.0f);
  EXPECT_EQ(moved.handsLayers[0].offset[2], 0.0f);
  // The body segment without its hide-hand flag is not fitted.
  body_.handsLayers[0].stretchParent = 0;
  EXPECT_EQ(Fit(), 1.0f);
}

TEST_F(WristFitTest, TheForearmTurnsAboutTheWristOntoTheBodysForearm) {
  const int F = rig_model_->handRig[compat::kRigLeftArm], W = rig_model_->handRig[compat::kRigLeftWrist];
  const int body_forearm = body_model_->FindNode("Left_arml_node");
  // The wrist turned a quarter about x: without the seam swing the forearm would follow it.
  rig_poses_[W].rotation = AxisAngleQuat({1, 0, 0}, 1.5707964f);
  const Quat offset{};
  struct Case {
    const char* name;
    bool seam;
  } cases[] = {{"the body's forearm pulls it back", true}, {"no seam: only the wrist's turn", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeTransform> poses = rig_poses_;
    compat::ModelAsset model = *rig_model_;
    model.handSeams[0].valid = c.seam ? 1 : 0;
    rig_.model = &model;
    PvHandsRig::AlignForearm(model, *body_model_, body_, body_poses_.data(), static_cast<int>(body_poses_.size()), rig_,
                             poses.data(), static_cast<int>(poses.size()), 0, 0, body_forearm, offset);
    EXPECT_NEAR(Length(Sub(poses[W].position, poses[F].position)), 12.0f, 1e-3f);
    const Vec3 along = Normalize(Sub(poses[W].position, poses[F].position));
    if (c.seam) {
      EXPECT_NEAR(along.z, 1.0f, 1e-3f) << "the forearm points from the body's forearm to the wrist";
    } else {
      EXPECT_NEAR(along.y, -1.0f, 1e-3f) << "the forearm turned with the wrist";
    }
  }
}

TEST(PoseEditsTest, DescendantsFollowTheirEditedAncestors) {
  // 0 root, 1 arm (parent 0), 2 hand (1), 3 finger (2), 4 a node listing a later parent.
  std::vector<NodeTransform> poses(5);
  for (int i = 0; i < 5; ++i) poses[i].position = {static_cast<float>(i), 0, 0};
  const int32_t parents[5] = {-1, 0, 1, 2, 4};
  VrBodyPose edits;
  edits.Reset();
  edits.Append(1, {1, 5, 0}, AxisAngleQuat({0, 0, 1}, 1.5707964f));  // arm lifted and turned
  edits.Append(3, {0, 0, 0}, {}, /*collapse=*/true);                  // collapses are not edits
  PropagatePoseEdits(poses.data(), 5, edits, parents, 5);
  EXPECT_NEAR(poses[1].position.y, 5, 1e-5f);
  // The hand kept its offset (1 along x) turned with the arm: now 1 along y above it.
  EXPECT_NEAR(poses[2].position.x, 1, 1e-5f);
  EXPECT_NEAR(poses[2].position.y, 6, 1e-5f);
  EXPECT_NEAR(poses[3].position.y, 7, 1e-5f);
  EXPECT_EQ(poses[0].position.x, 0);
  EXPECT_EQ(poses[4].position.x, 4) << "a parent index not below the node's own moves nothing";
}

TEST(BendAffineTest, MapsThePointOntoTheTargetAndKeepsTheAnchor) {
  float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const Vec3 anchor{0, 0, 0}, point{0, 0, 10}, target{2, 1, 12};
  ASSERT_TRUE(BendAffineToPoint(anchor, point, target, m));
  auto apply = [&](const Vec3& p) {
    return Vec3{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
  };
  EXPECT_LT(Length(Sub(apply(point), target)), 1e-5f);
  EXPECT_LT(Length(apply(anchor)), 1e-5f);
  float n[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  EXPECT_FALSE(BendAffineToPoint(anchor, {0, 0, 5e-5f}, target, n));
  EXPECT_EQ(n[3], 0.0f);
}

TEST(MirrorScalePoseTest, ALeftHandedWeaponMirrorsPositionAndTurnsAboutY) {
  NodeTransform p;
  p.position = {1, 2, 3};
  p.rotation = AxisAngleQuat({0, 0, 1}, 0.5f);
  const NodeTransform m = MirrorScalePose(p, {-2, 2, 2});
  EXPECT_FLOAT_EQ(m.position.x, -2);
  EXPECT_FLOAT_EQ(m.position.z, 6);
  // z of the rotation flips with the x mirror, then the half turn about y.
  const Quat expected = Mul(Quat{p.rotation.x, -p.rotation.y, -p.rotation.z, p.rotation.w}, Quat{0, 1, 0, 0});
  EXPECT_NEAR(m.rotation.x, expected.x, 1e-6f);
  EXPECT_NEAR(m.rotation.z, expected.z, 1e-6f);
  EXPECT_NEAR(m.rotation.w, expected.w, 1e-6f);
}

}  // namespace
}  // namespace drev::vr
