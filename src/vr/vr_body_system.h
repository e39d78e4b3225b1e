#pragma once
// The VR body of the local player, its tracked weapon and the player-view hands: the state
// that lives across frames and the steps snapshot production calls, in this order each
// produced frame (main thread):
//   UpdateBody            torso, crouch, arms, legs, weapon and flashlight, or the seated
//                         body on a vehicle; the body pose and the hand poses
//   UpdateGunMount        the hands rig, else the weapon on the hand by the learned anchor
//   FeedPoseToSnapshot    calibration markers (with the calibration's state machine)
//   AddHandSockets, CopyHandPoses, CopyHandItem
//   per entry: FinishEntry, then after the entries: PoseHands
// and once per VR frame after the controllers are read: UpdateTwoHandGrip.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/world/anim_sampling.h"
#include "render/frame/render_snapshot.h"
#include "vr/body_geometry.h"
#include "vr/gait.h"
#include "vr/hand_motion.h"
#include "vr/tracked_weapon.h"
#include "vr/vr_world.h"

namespace drev::vr {

class Calibration;
struct BodyVars;

// What the weapon steps tell the rest of the frame (the calibration reads them too).
struct VrAimOutputs {
  Quat aim_rotation;  // the main hand's world aim (after the two-handed swing)
  bool aim_valid = false;
  Vec3 aim_position;  // the main hand's world aim position
  Vec3 grip_position;  // the main hand's world grip position
  bool grip_valid = false;
  Vec3 gun_offset;  // "vr_gun_x/y/z" used this frame
};

class VrBodySystem {
 public:
  VrBodySystem();
  ~VrBodySystem();
  VrBodySystem(const VrBodySystem&) = delete;
  VrBodySystem& operator=(const VrBodySystem&) = delete;

  void SetFrame(const VrFrame& frame) { frame_ = frame; }
  const VrFrame& Frame() const { return frame_; }

  // ---- Body update (torso, crouch, arms, legs; vehicle body) ----
  void UpdateBody(VrWorld& world, bool in_gameplay);
  // Back to the first-frame state (outside gameplay, entering a vehicle).
  void ResetBody();
  bool BodyActive() const { return body_active_; }
  bool VehicleBodyActive() const { return vehicle_.active; }
  // The head's stage position when the ride began, while one is held (the seat anchor).
  bool SeatAnchor(Vec3* out) const {
    if (vehicle_.head_captured) *out = vehicle_.head_origin;
    return vehicle_.head_captured;
  }
  const drev::engine::VrHandPoses& HandPoses() const { return hand_poses_; }
  const VrAimOutputs& Aim() const { return aim_; }
  float TorsoYaw() const { return torso_yaw_; }
  const Gait& Legs() const { return gait_; }

  // ---- Two-handed grip (once per VR frame) ----
  void UpdateTwoHandGrip(VrWorld& world, bool in_gameplay);
  // Distance (metres) from the off grip to the support point, and the weapon's facts.
  void MeasureTwoHandGrip(VrWorld& world, float* distance, bool* supported, bool* valid, bool* class1);
  // The off-hand support point in metres in the main hand's aim frame.
  Vec3 TwoHandAnchor(VrWorld& world);
  const TwoHandBlend& GripBlend() const { return grip_.blend; }
  bool GripEngaged() const { return grip_.engaged; }
  bool GripClass1() const { return grip_.class1; }
  const Vec3& TwoHandAimAxis() const { return grip_.aim_axis; }

  // ---- Weapon mount and the hands rig (snapshot production) ----
  void UpdateGunMount(VrWorld& world, drev::engine::RenderSnapshot& slot);
  // Places the weapon at (p, q) and fills the slot's mount fields.
  void MountWeapon(VrWorld& world, drev::engine::RenderSnapshot& slot, const Vec3& p, const Quat& q);
  // Learns the anchor from the mount point m (world).
  void CaptureGunAnchor(VrWorld& world, const Vec3& m);
  const Vec3& GunAnchor() const { return gun_.anchor; }
  bool GunAnchorSeeded() const { return gun_.seeded; }
  bool GunAnchorFromDisk() const { return gun_.from_disk; }
  // The snap mark of the calibration re-learns the anchor.
  void ResetGunAnchor();
  // The player-view hands rig's frame step; true when it placed the weapon.
  bool UpdateHandsRig(VrWorld& world, drev::engine::RenderSnapshot& slot);
  int HandsRigStatus() const { return rig_.last_status; }

  // ---- Snapshot steps ----
  void FeedPoseToSnapshot(VrWorld& world, drev::engine::RenderSnapshot& slot);
  void AddHandSockets(VrWorld& world, drev::engine::RenderSnapshot& slot);
  void CopyHandPoses(drev::engine::RenderSnapshot& slot) const { slot.vrHandPoses = hand_poses_; }
  // The off hand's flashlight as the weapon stage placed it, for the drawing side's late latch.
  void CopyHandItem(drev::engine::RenderSnapshot& slot) const { slot.handItem = hand_item_; }
  // After an entry's node poses are in the slot: the full-body second pose of the player
  // (when published) and the hands rig's entry setup.
  void FinishEntry(VrWorld& world, drev::engine::RenderSnapshotEntry& entry, drev::engine::RenderSnapshot& slot);
  // After every entry: the vehicle hands block and the rig's poses.
  void PoseHands(VrWorld& world, drev::engine::RenderSnapshot& slot);

  Calibration& Calib() { return *calibration_; }
  bool CalibrationOn() const;

 private:
  friend class Calibration;
  struct Grip {
    bool engaged = false;
    bool off_grip_held = false;
    TwoHandBlend blend;
    bool class1 = false;
    Quat previous_rotation;
    bool previous_valid = false;
    TwoHandThresholds thresholds;
    int last_main_hand = -1;
    Vec3 aim_axis{0, 0, 1};
    Vec3 muzzle;
    bool muzzle_valid = false;
    const void* anchor_model = nullptr;  // the model the support node was searched on
    int32_t anchor_node = -1;
  };
  struct Vehicle {
    Vec3 head_origin;
    bool head_captured = false;
    bool active = false;
    bool on_grip[2] = {false, false};
    int32_t hand_node[2] = {-1, -1};
    int32_t forearm_node[2] = {-1, -1};
    Quat grip_rotation[2];
    const void* cached_model = nullptr;
    float grip_points[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
  };
  struct Gun {
    Vec3 anchor;
    Vec3 previous_aim;
    int still = 0;
    Vec3 previous_offset;
    int stable = 0;
    bool seeded = false;
    bool from_disk = false;
    char key[64] = {};
    uint32_t key_version = 0;
    bool key_version_seen = false;
    Vec3 socket_position;
    bool socket_valid = false;
    int32_t engage_count = 0;
    bool engaged_before = false;
    bool implausible_warned = false;
    int trace_calls = 0;
    bool trace_seeded = false;
    const void* logged_model = nullptr;
    int mod_state[3] = {0, 0, 0};  // 0 neither, 1 posed, 2 missing
    bool rig_placed = false;       // the hands rig placed the weapon this frame
  };
  struct Rig {
    ObjectHandle last_weapon = 0;
    int last_status = -1;
  };

  void ResetBodyState();
  void WalkingBody(VrWorld& world, const VrObject& player);
  bool SampleBasePose(VrWorld& world, const VrObject& player);
  void WeaponStage(VrWorld& world);
  void VehicleBody(VrWorld& world);
  void FirstPersonCollapses(const VrObject& player, const drev::compat::ModelAsset& model, bool ducking,
                            bool hands_only, const Vec3& torso_point, const Vec3& hidden_point);

  VrFrame frame_;
  std::unique_ptr<BodyVars> vars_;
  std::unique_ptr<Calibration> calibration_;

  // Walking body.
  float torso_yaw_ = 0;
  float calib_hold_ = 0;
  bool body_active_ = false;
  Quat previous_target_[2];
  bool previous_target_valid_[2] = {false, false};
  float standing_eye_offset_ = -1e9f;
  float neck_max_ = -1e9f;
  double pitch_warned_ = -1e9;
  VrAimOutputs aim_;
  drev::engine::VrHandPoses hand_poses_;
  drev::engine::HandItemBlock hand_item_;
  Gait gait_;
  std::vector<drev::compat::NodeTransform> sampled_;
  std::vector<drev::compat::NodeTransform> arms_;
  std::vector<drev::compat::TrackerSample> samples_;

  // Weapon, flashlight, melee and throw.
  Grip grip_;
  double melee_clock_ = 0;
  bool melee_started_ = false;
  SwingDetector swing_;
  VelocityHistory throw_;

  Vehicle vehicle_;
  Gun gun_;
  Rig rig_;
  std::vector<drev::compat::NodeTransform> weapon_pose_;
};

}  // namespace drev::vr
