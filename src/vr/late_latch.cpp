/*
 * Re-solves the player body's arms on the drawing pass's own pose copies, from hand grips located
 * for the display time of the view. A weapon rig first has its body arms reached toward the
 * weapon's hands; hands not holding the weapon then go from tracked grip to world, to the
 * torso-yaw frame and through the arm solver. Results gather as node overrides and are applied
 * together to a scratch copy, which replaces the pass poses at the end. Smoothing state and the
 * cached grip rotation carry over between calls, so call order matters.
 */
#include "vr/late_latch.h"

#include <algorithm>
#include <cmath>

#include "vr/arm_solver.h"
#include "vr/body_geometry.h"
#include "vr/body_pose.h"
#include "vr/hands_rig.h"
#include "vr/pose_ops.h"
#include "vr/vr_input.h"
#include "vr/vr_session.h"

namespace drev::vr {

using drev::compat::ModelAsset;
using drev::compat::NodeTransform;

namespace {

// Makes the body's poses present in the pass list; false when the snapshot has none.
bool EnsurePassPoses(const engine::RenderSnapshot& s, engine::RenderSnapshotEntry& body,
                     std::vector<NodeTransform>& pass) {
  if (body.nodeCount == 0) return false;
  if (body.renderPoseIndex >= 0) {
    const size_t at = static_cast<size_t>(body.renderPoseIndex);
    // Testing the start first keeps the unsigned subtraction from wrapping; with 100 poses and a
    // start of 90, at most 10 nodes fit.
    return at <= pass.size() && body.nodeCount <= pass.size() - at;
  }
  if (body.nodeFirst > s.nodes.size() || body.nodeCount > s.nodes.size() - body.nodeFirst) return false;
  // The index is read before the insert, so it names the old end of the list, where the copy
  // begins.
  body.renderPoseIndex = static_cast<int32_t>(pass.size());
  pass.insert(pass.end(), s.nodes.begin() + body.nodeFirst, s.nodes.begin() + body.nodeFirst + body.nodeCount);
  return true;
}

}  // namespace

void LateHandLatch::Latch(const engine::RenderSnapshot& s, engine::RenderSnapshotEntry& body,
                          std::vector<NodeTransform>& pass, const LateLatchView& view) {
  // Cleared first so that an early return leaves no off-hand position from a previous call marked
  // valid.
  off_valid_ = false;
  const engine::PvHandsBlock& block = s.handsBlock;
  const engine::VrHandPoses& hp = s.vrHandPoses;
  const ModelAsset* model = static_cast<const ModelAsset*>(body.model);
  const bool rig = block.active && !block.handsOnly;
  const Vec3 weapon_position = view.weapon_valid ? view.weapon_position : block.weaponPosition;
  const Quat weapon_rotation = view.weapon_valid ? view.weapon_rotation : block.weaponRotation;
  if (rig) {
    if (!hp.valid) {
      late_[0] = late_[1] = false;
      return;
    }
    if (body.nodeCount > 0) {
      // With both flags down, a hand solved further on takes its raw rotation instead of blending
      // from the last one.
      late_[0] = late_[1] = false;
      if (!model || block.bodyHidden) return;
      if (!EnsurePassPoses(s, body, pass)) return;
      scratch_.assign(pass.begin() + body.renderPoseIndex, pass.begin() + body.renderPoseIndex + body.nodeCount);
      if (PvHandsRig::ReachBodyArms(block, hp, body, weapon_position, weapon_rotation, model->parents.data(),
                                    static_cast<int>(model->parents.size()), scratch_.data(),
                                    static_cast<int>(scratch_.size())))
        std::copy(scratch_.begin(), scratch_.end(), pass.begin() + body.renderPoseIndex);
      // Both hands hold the weapon, so the reach has already posed both arms.
      if (block.holdWeight[0] > 0.0f && block.holdWeight[1] > 0.0f) return;
    }
  }
  if (!hp.valid || !view.input || !view.session || !model || !EnsurePassPoses(s, body, pass)) return;
  const int count = static_cast<int>(body.nodeCount);
  if (model->parents.size() < static_cast<size_t>(count)) return;
  scratch_.assign(pass.begin() + body.renderPoseIndex, pass.begin() + body.renderPoseIndex + count);

  const Vec3 head = Scale(Add(view.eye_position[0], view.eye_position[1]), 0.5f);
  const Quat& c = view.camera_rotation;
  // Heading about y, from the x and z parts of the camera's turned z axis. A quarter turn has y =
  // w = 0.707, giving atan2(1, 0), or 90 degrees.
  const float yaw = std::atan2(2.0f * (c.x * c.z + c.w * c.y), 1.0f - 2.0f * (c.x * c.x + c.y * c.y));
  const Quat Qh = hp.torsoYaw, Qh_inverse = Conjugate(hp.torsoYaw);
  const Quat body_inverse = Conjugate(body.rotation);
  VrBodyPose results;
  results.Reset();
  const int main = view.main_hand_right ? 1 : 0;
  const float grip_weight = std::clamp(s.gunMountA.twoHandBlend, 0.0f, 1.0f);

  for (int i = 0; i < 2; ++i) {
    if (rig && !block.bodyHidden && block.holdWeight[i] > 0.0f) continue;
    const engine::VrArmPose& arm = hp.hands[i];
    // The shoulder, node 0, may be missing; the other three nodes must lie within the body's
    // poses.
    bool inside = arm.solved != 0;
    for (int j = 1; j < 4 && inside; ++j) inside = arm.nodes[j] >= 0 && arm.nodes[j] < count;
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    const XrSpaceLocationFlags needed = XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
    if (!inside || !view.input->GripSpace(i) || !view.session->app_space ||
        XR_FAILED(xrLocateSpace(view.input->GripSpace(i), view.session->app_space, view.display_time, &location)) ||
        (location.locationFlags & needed) != needed) {
      late_[i] = false;
      continue;
    }
    XrPosef pose = location.pose;
    view.session->ApplyRecenter(&pose);
    StagePoseInput sp;
    sp.position = {pose.position.x, pose.position.y, pose.position.z};
    sp.rotation = {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w};
    sp.head = head;
    sp.reference_height = hp.headHeight;
    sp.world_scale = view.world_scale > 0.0f ? view.world_scale : 1.0f;
    sp.camera = view.camera_position;
    sp.yaw = yaw;
    Vec3 world;
    Quat world_rotation;
    StageToWorldPose(sp, &world, &world_rotation);
    if (i != main) {
      // Weight 0 keeps the tracked position, 0.25 moves it a quarter of the way and 1 puts it on
      // the fore grip.
      if (view.fore_grip_valid) world = Add(world, Scale(Sub(view.fore_grip, world), grip_weight));
      off_hand_ = world;
      off_valid_ = true;
    }
    const Vec3 target = Rotate(Qh_inverse, Rotate(body_inverse, Sub(world, body.position)));
    const Quat raw = Mul(Mul(Qh_inverse, Mul(body_inverse, world_rotation)), arm.calibration);
    Quat rotation = raw;
    // Each new display time closes 30 percent of the gap: 10 degrees off becomes 7, then 4.9. A
    // repeated display time reuses the stored rotation, so the filter does not advance twice.
    if (late_[i]) rotation = view.display_time == last_time_ ? last_rotation_[i] : Slerp(last_rotation_[i], raw, 0.3f);
    last_rotation_[i] = rotation;
    if (i != main && view.weapon_valid && view.fore_grip_valid && s.gunMountA.twoHandBlend > 0.0f) {
      const Quat weapon_chain = Mul(Qh_inverse, Mul(body_inverse, weapon_rotation));
      // The hand's rotation relative to the weapon is captured once per grip and recaptured when
      // the engage count, weapon key or main hand changes. Multiplied by the current weapon
      // rotation, it makes the hand turn with the weapon.
      if (!grip_cache_.valid || grip_cache_.engage != s.gunMountA.engageCount ||
          grip_cache_.key_version != s.gunMountA.weaponKeyVersion || grip_cache_.main_right != s.mainHandRight) {
        grip_cache_.valid = true;
        grip_cache_.engage = s.gunMountA.engageCount;
        grip_cache_.key_version = s.gunMountA.weaponKeyVersion;
        grip_cache_.main_right = s.mainHandRight;
        grip_cache_.rotation = Mul(Conjugate(weapon_chain), raw);
      }
      rotation = Slerp(rotation, Mul(weapon_chain, grip_cache_.rotation), std::min(s.gunMountA.twoHandBlend, 1.0f));
    } else if (i != main && s.gunMountA.twoHandBlend <= 0.0f) {
      grip_cache_.valid = false;
    }
    late_[i] = true;

    NodeTransform chain[4];
    for (int j = 0; j < 4; ++j) chain[j] = arm.transforms[j];
    const bool shoulder = arm.nodes[0] >= 0 && arm.nodes[0] < count;
    if (shoulder) {
      // Moves the whole chain by one offset so that it starts at the shoulder's current place in
      // the pass poses, keeping the segment lengths.
      const Vec3 shift = Sub(Rotate(Qh_inverse, scratch_[arm.nodes[0]].position), chain[0].position);
      for (NodeTransform& n : chain) n.position = Add(n.position, shift);
    }
    const int32_t slots[4] = {shoulder ? 0 : -1, 1, 2, 3};
    const int before = results.overrideCount;
    SolveArmToPose(chain, 4, slots, target, hp.armLength, rotation, i == 0 ? -1.0f : 1.0f, hp.elbowRollGain,
                   hp.forearmTwist, &results);
    // Starts at this hand's first override, since converting the other hand's again would remap
    // its nodes and apply the torso yaw twice. Slot numbers become model nodes, and poses return
    // to body space.
    for (int k = before; k < results.overrideCount; ++k) {
      VrNodeOverride& o = results.overrides[k];
      o.node = o.node >= 0 && o.node <= 3 ? arm.nodes[o.node] : -1;
      o.position = Rotate(Qh, o.position);
      o.rotation = Mul(Qh, o.rotation);
    }
  }
  // Stored after the loop so that both hands compare against the previous call's time.
  last_time_ = view.display_time;
  if (results.overrideCount == 0) return;
  PropagatePoseEdits(scratch_.data(), count, results, model->parents.data(), static_cast<int>(model->parents.size()));
  std::copy(scratch_.begin(), scratch_.end(), pass.begin() + body.renderPoseIndex);
}

}  // namespace drev::vr
