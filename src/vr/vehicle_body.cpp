// The vehicle branch of the body update: a seated body that leans inside a small radius
// around where the head was when the ride began, rolls with the vehicle and holds the
// handlebar grips (or follows the controllers).
#include "vr/vehicle_body.h"

#include <algorithm>
#include <cmath>

#include "engine/world/anim_sampling.h"
#include "render/frame/render_bridge.h"
#include "vr/arm_solver.h"
#include "vr/asset_body_model.h"
#include "vr/body_pose.h"
#include "vr/body_vars.h"
#include "vr/hands_rig.h"
#include "vr/vr_body_system.h"
#include "vr/vr_input.h"

namespace drev::vr {

using drev::compat::NodeTransform;
namespace RenderBridge = drev::engine::RenderBridge;

// Works in the pose's own space to bring the head to its sampled position plus h, by turning the
// torso and then shifting it. Returns false and leaves the outputs alone when a node is missing or
// the override list is full.
bool ApplyVehicleTorso(const NodeTransform* pose, int count, int torso, int head, const Vec3& h, float relative_yaw,
                       VrBodyPose* out, Quat* torso_rotation, Vec3* residual) {
  if (!pose || torso < 0 || head < 0 || torso >= count || head >= count || out->overrideCount >= VrBodyPose::kMaxOverrides)
    return false;
  // Yaw and swing are each limited to 60 degrees.
  const Quat Y = YawQuat(std::clamp(relative_yaw, -1.0472f, 1.0472f));
  const Vec3 v = Sub(pose[head].position, pose[torso].position);
  const Vec3 w = Rotate(Y, v);
  const Vec3 d = Add(v, h);
  Quat S;
  const float lw = Length(w), ld = Length(d);
  const Vec3 axis = Cross(d, w);
  // Lines that are too short or parallel give no usable axis, so no swing is computed.
  if (lw > 0.0001f && ld > 0.0001f && Length(axis) > 1e-6f) {
    const float angle = std::atan2(Length(axis) / (ld * lw), Dot(d, w) / (ld * lw));
    S = AxisAngleQuat(axis, std::clamp(angle, -1.0472f, 1.0472f));
  }
  const Quat R = Mul(S, Y);
  // Whatever the rotation does not reach becomes a shift of at most 10 units; below that limit the
  // head lands exactly on its target.
  Vec3 r = Sub(d, Rotate(R, v));
  const float lr = Length(r);
  if (lr > 10.0f) r = Scale(r, 10.0f / lr);
  out->Append(torso, Add(pose[torso].position, r), Mul(R, pose[torso].rotation));
  if (torso_rotation) *torso_rotation = R;
  if (residual) *residual = r;
  return true;
}

// The head and hand poses go to RenderBridge first because the torso and arm steps below read them
// back from there.
void VrBodySystem::VehicleBody(VrWorld& world) {
  ResetBodyState();
  const Vec3 head = frame_.Head();
  const float a = frame_.CameraYaw();
  const float u = frame_.Units();
  if (!vehicle_.head_captured) {
    vehicle_.head_origin = head;
    vehicle_.head_captured = true;
  }
  // Lean: the head's horizontal offset from where the ride began, at most 0.45 m.
  float lx = head.x - vehicle_.head_origin.x, lz = head.z - vehicle_.head_origin.z;
  const float lean = std::sqrt(lx * lx + lz * lz);
  // Scaling both parts keeps the direction: an offset of 0.6 by 0.8 m becomes 0.27 by 0.36 m.
  // Height is not limited.
  if (lean > 0.45f) {
    lx *= 0.45f / lean;
    lz *= 0.45f / lean;
  }
  const float sa = std::sin(a), ca = std::cos(a);
  // Stage forward is -z and world forward is +z, hence the negated lz before the turn by the
  // camera yaw.
  const Vec3 o{sa * (-lz * u) + lx * u * ca, (head.y - vehicle_.head_origin.y) * u, ca * (-lz * u) - sa * (lx * u)};
  const Vec3 head_world = Add(frame_.camera_position, o);
  RenderBridge::SetVrHeadPose(&head_world, &o, frame_.reference_set);

  const VrInput& in = *frame_.input;
  for (int h = 0; h < 2; ++h) {
    const VrHandPose& grip = in.GripPose(h);
    if (!grip.valid) {
      RenderBridge::SetVrHandPose(h, nullptr, nullptr, false);
      continue;
    }
    // Horizontally the hand is measured from the current head, but vertically from the head height
    // at the start of the ride, so raising the head alone does not move the hands.
    const Vec3 d{(grip.position[0] - head.x) * u, (grip.position[1] - vehicle_.head_origin.y) * u,
                 -(grip.position[2] - head.z) * u};
    const Vec3 position = Add(frame_.camera_position, RotateAboutVertical(d, a));
    StagePoseInput sp;
    sp.position = {grip.position[0], grip.position[1], grip.position[2]};
    sp.rotation = {grip.orientation[0], grip.orientation[1], grip.orientation[2], grip.orientation[3]};
    sp.head = head;
    sp.reference_height = frame_.reference_height;
    sp.world_scale = frame_.world_scale;
    sp.camera = frame_.camera_position;
    sp.yaw = a;
    Vec3 unused;
    Quat rotation;
    // Only the rotation is used; the position was worked out above against the ride's starting
    // height.
    StageToWorldPose(sp, &unused, &rotation);
    RenderBridge::SetVrHandPose(h, &position, &rotation, true);
  }

  // Cleared before the early return below, so a missing player does not leave grips from the
  // previous update.
  for (int h = 0; h < 2; ++h) {
    vehicle_.on_grip[h] = false;
    vehicle_.hand_node[h] = vehicle_.forearm_node[h] = -1;
  }
  vehicle_.active = false;

  VrObject player;
  const ObjectHandle handle = world.PlayerHandle();
  // Leaving here keeps the last published body pose, though the head and hand poses have already
  // been sent.
  if (!handle || !world.Object(handle, &player) || !player.model) return;
  BodyNodes& nodes = SharedBodyNodes();
  AssetBodyModel view(player.model);
  ResolveBodyNodes(view, &nodes);
  VrBodyPose& working = WorkingBodyPose();
  working.Reset();
  working.rootNode = -1;
  working.rootPosition = {};
  working.valid = 1;
  working.leanAngle = RenderBridge::GetVehicleLean();

  drev::compat::AnimState state;
  // Without resolved nodes or a valid animation the pose is still published below, but with no
  // overrides and with active left false.
  if (nodes.resolved && world.AnimState(handle, &state) && state.animation < player.model->animations.size()) {
    drev::compat::SampleAnimation(*player.model, state, nullptr, 0, nullptr, sampled_);
    const int count = static_cast<int>(sampled_.size());

    KRVector vehicle_position;
    KRRotation vehicle_rotation;
    if (!RenderBridge::GetVehicleTransform(&vehicle_position, &vehicle_rotation)) {
      vehicle_position = player.position;
      vehicle_rotation = player.rotation;
    }
    const Quat object_inverse = Conjugate(player.rotation);
    KRVector head_target;
    if (!RenderBridge::GetVrHeadPose(&head_target, nullptr)) head_target = frame_.camera_position;
    // The sampled nodes are relative to the player object, so the head target is brought into that
    // space before they are compared.
    const Vec3 local_head = Rotate(object_inverse, Sub(head_target, player.position));
    const float sl = std::sin(working.leanAngle), cl = std::cos(working.leanAngle);
    // Rolls a point about z by the lean angle: (0, 1, 0) becomes (sin, cos, 0).
    auto roll = [&](const Vec3& v) { return Vec3{v.y * sl + v.x * cl, v.y * cl - v.x * sl, v.z}; };
    const int head_node = nodes.node[kHead], torso_node = nodes.node[kTorso];
    Vec3 head_offset;
    if (head_node < count) head_offset = Sub(roll(local_head), sampled_[head_node].position);
    const Vec3 object_forward = Rotate(player.rotation, {0, 0, 1});
    // Wrapping keeps a small turn across the seam small: 3.1 against -3.1 gives about -0.08 rather
    // than 6.2, which would hit the yaw limit.
    const float relative =
        std::remainder(a - std::atan2(object_forward.x, object_forward.z), 2.0f * 3.14159265f);
    Quat torso_rotation;
    Vec3 residual;
    const bool turned = ApplyVehicleTorso(sampled_.data(), count, torso_node, head_node, head_offset, relative,
                                          &working, &torso_rotation, &residual);

    // The arms are solved on a copy so that sampled_ keeps the plain animation pose.
    arms_.assign(sampled_.begin(), sampled_.end());
    const float gain = vars_->elbow_roll_gain.GetFloat(frame_.registry, 0.7f);
    const float twist = vars_->forearm_twist.GetFloat(frame_.registry, 0.6f);
    // The arm nodes get the same turn and shift as the torso; otherwise the solver would start
    // from shoulders the torso has left.
    if (turned) {
      const Vec3 pivot = sampled_[torso_node].position;
      for (int k = kLeftShoulder; k <= kRightHand; ++k) {
        const int n = nodes.node[k];
        if (n < 0 || n >= count) continue;
        arms_[n].position = Add(Add(pivot, Rotate(torso_rotation, Sub(sampled_[n].position, pivot))), residual);
        arms_[n].rotation = Mul(torso_rotation, sampled_[n].rotation);
      }
    }
    const Quat vehicle_inverse = Conjugate(vehicle_rotation);
    for (int h = 0; h < 2; ++h) {
      const int base = h == 0 ? kLeftShoulder : kRightShoulder;
      // Relies on each arm's four nodes being consecutive in the node enumeration, from shoulder
      // to hand.
      const int hand = nodes.node[base + 3];
      if (hand < 0 || hand >= count) continue;
      KRVector point, position;
      Vec3 target;
      // A grip point on the vehicle wins over the controller. Each is made local with the
      // transform of the object it belongs to.
      if (RenderBridge::GetVehicleGripPoint(h, &point)) {
        target = Rotate(vehicle_inverse, Sub(point, vehicle_position));
      } else if (RenderBridge::GetVrHandPose(h, &position, nullptr)) {
        target = Rotate(object_inverse, Sub(position, player.position));
      } else {
        // With neither source the arm is not solved and gets no override.
        continue;
      }
      target = roll(target);
      const int32_t chain[4] = {nodes.node[base], nodes.node[base + 1], nodes.node[base + 2], hand};
      SolveArmToPose(arms_.data(), count, chain, target, 0.0f, arms_[hand].rotation, h == 0 ? -1.0f : 1.0f, gain,
                     twist, &working);
      // Pins the hand's override to the exact target, wherever the solver put it. Collapse entries
      // for the same node are left alone.
      for (int i = 0; i < working.overrideCount; ++i) {
        if (working.overrides[i].node == hand && !working.overrides[i].collapse) {
          working.overrides[i].position = target;
          break;
        }
      }
      // Also set when the target came from the controller, so it says that the arm was solved, not
      // that it holds the handlebar.
      vehicle_.on_grip[h] = true;
      vehicle_.hand_node[h] = hand;
      vehicle_.forearm_node[h] = nodes.node[base + 2];
    }
    vehicle_.active = true;
  }

  // The handlebar grip points of the ridden vehicle's own hands (once per vehicle model).
  VrObject vehicle;
  const ObjectHandle vehicle_handle = RenderBridge::GetVehicleModelObject();
  // Comparing the model pointer skips the sampling while the same vehicle model is ridden.
  if (vehicle_handle && world.Object(vehicle_handle, &vehicle) && vehicle.model && vehicle.model->HandRigComplete() &&
      vehicle.model != vehicle_.cached_model) {
    drev::compat::AnimState grip_state;
    grip_state.animation = static_cast<uint32_t>(vehicle.model->handRig[drev::compat::kRigIdleAnim]);
    drev::compat::SamplePose(*vehicle.model, grip_state, weapon_pose_);
    for (int h = 0; h < 2; ++h) {
      Vec3 point;
      if (VehicleGripPoint(*vehicle.model, weapon_pose_, h, &point)) {
        vehicle_.grip_points[h][0] = point.x;
        vehicle_.grip_points[h][1] = point.y;
        vehicle_.grip_points[h][2] = point.z;
        vehicle_.grip_points[h][3] = 1.0f;
      }
    }
    vehicle_.cached_model = vehicle.model;
  }

  // The working pose is copied over whole once it is finished, so the published one does not pass
  // through the half-built states above.
  PublishedBodyPose() = working;
  SetVrBodyPosePublished(false);
  world.SetBodyNodeControl(handle, true);
}

}  // namespace drev::vr
