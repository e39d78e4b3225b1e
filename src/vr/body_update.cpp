// The walking VR body: torso yaw after the head and hands, the crouch bend, the arms solved
// onto the controllers, the torso overrides, the first-person collapses and publication.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "engine/server/interface/kr_math.h"
#include "render/frame/render_bridge.h"
#include "render/frame/weapon_cvars.h"
#include "vr/arm_solver.h"
#include "vr/asset_body_model.h"
#include "vr/body_pose.h"
#include "vr/body_vars.h"
#include "vr/calibration.h"
#include "vr/pose_ops.h"
#include "vr/vr_body_system.h"
#include "vr/vr_input.h"

namespace drev::vr {

using drev::compat::ModelAsset;
using drev::compat::NodeTransform;
namespace RenderBridge = drev::engine::RenderBridge;

namespace {

constexpr float kPi = 3.14159265f;

// Brings an angle into the range above -pi up to and including pi by whole turns: 3.5 becomes
// about -2.783, and -pi itself becomes pi. It loops once per turn, so it suits sums and
// differences of a few angles.
float Wrap(float a) {
  while (a > kPi) a -= 2.0f * kPi;
  while (a <= -kPi) a += 2.0f * kPi;
  return a;
}

Vec3 HandPosition(const VrHandPose& p) { return {p.position[0], p.position[1], p.position[2]}; }
Quat HandRotation(const VrHandPose& p) { return {p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]}; }

// Searches for words from a list that ends in a null pointer. Only the name is lowered, so the
// words must be lower case themselves. The early return fits words of four letters or more; a
// shorter word in the list would be missed in a short name.
bool ContainsLower(const std::string& name, const char* const* words) {
  if (name.size() < 4) return false;
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* const* w = words; *w; ++w)
    if (lower.find(*w) != std::string::npos) return true;
  return false;
}

}  // namespace

// Takes the x and z parts of the +z axis after the camera rotation, so zero means looking along
// +z. For the quaternion (0, 0.7071, 0, 0.7071), fx is 1 and fz is 0, which gives pi/2. The
// formula needs a unit quaternion.
float VrFrame::CameraYaw() const {
  const Quat& q = camera_rotation;
  const float fx = 2.0f * (q.x * q.z + q.w * q.y), fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return std::atan2(fx, fz);
}

VrBodySystem::VrBodySystem() : vars_(std::make_unique<BodyVars>()), calibration_(std::make_unique<Calibration>()) {}
// Defined here because unique_ptr needs BodyVars and Calibration to be complete types when it
// deletes them.
VrBodySystem::~VrBodySystem() = default;

void VrBodySystem::ResetBody() { ResetBodyState(); }

// Forgets what the walking steps carry from frame to frame. The -1e9 in neck_max_ lets the first
// sampled neck height replace it at once. If the first frame is already ducked,
// standing_eye_offset_ is still -1e9, so its share of the drop clamps to -40 and normally no bend
// results.
void VrBodySystem::ResetBodyState() {
  WorkingBodyPose().valid = 0;
  torso_yaw_ = 0;
  calib_hold_ = 0;
  previous_target_valid_[0] = previous_target_valid_[1] = false;
  gait_.Reset();
  standing_eye_offset_ = neck_max_ = -1e9f;
  RenderBridge::SetVrLegDirection(999.0f);
  RenderBridge::SetVrLegAnimRate(1.0f);
  RenderBridge::SetVrLegSpeed(-1.0f);
  RenderBridge::SetVrGunAim(nullptr, nullptr, false);
  RenderBridge::SetVrGunTurnAngle(0.0f, false);
  grip_.previous_valid = false;
  RenderBridge::SetVrFlashlightPose(nullptr, nullptr, false);
  RenderBridge::SetVrGunNearEye(false);
}

// Runs one frame of the body. The hand results are cleared before the first return, so a frame
// that stops early reports no solved hand. Riding takes its own path; on foot, the base pose must
// be sampled before WalkingBody can index it, and a frame without a usable model or sample leaves
// the working pose invalid.
void VrBodySystem::UpdateBody(VrWorld& world, bool in_gameplay) {
  hand_poses_.valid = 0;
  hand_poses_.hands[0].solved = hand_poses_.hands[1].solved = 0;
  hand_item_ = {};
  if (!frame_.input || !frame_.registry || !frame_.views_valid) return;

  const ObjectHandle handle = world.PlayerHandle();
  VrObject player;
  const bool have_player = handle != 0 && world.Object(handle, &player);
  if (have_player) {
    world.InvalidatePose(handle);
    if (!in_gameplay && world.HasBodyNodeControl(handle)) world.SetBodyNodeControl(handle, false);
  }
  if (RenderBridge::IsPlayerOnVehicle()) {
    VehicleBody(world);
    return;
  }

  // Walking: the vehicle state goes, and a head lean left from the ride folds into the
  // room-scale offset so that the view does not jump.
  for (int h = 0; h < 2; ++h) {
    vehicle_.on_grip[h] = false;
    vehicle_.hand_node[h] = vehicle_.forearm_node[h] = -1;
    vehicle_.grip_rotation[h] = {};
    for (int k = 0; k < 4; ++k) vehicle_.grip_points[h][k] = k == 3 ? 1.0f : 0.0f;
  }
  vehicle_.active = false;
  // The flag drops before the offset is added, so the lean is folded in once and not again on the
  // next walking frame. The height difference is left out: only x and z go into the offset.
  if (vehicle_.head_captured) {
    vehicle_.head_captured = false;
    const Vec3 head = frame_.Head();
    world.AddRoomscaleOffset(head.x - vehicle_.head_origin.x, head.z - vehicle_.head_origin.z);
  }

  BodyNodes& nodes = SharedBodyNodes();
  if (have_player && player.model) {
    AssetBodyModel view(player.model);
    ResolveBodyNodes(view, &nodes);
  }
  if (!have_player || !player.model || !nodes.resolved) {
    WorkingBodyPose().valid = 0;
    return;
  }
  // Leaving gameplay resets yaw, gait and hand smoothing. The missing-model case above merely
  // invalidates the pose, so those values carry on when the model returns.
  if (!in_gameplay) {
    body_active_ = false;
    ResetBodyState();
    return;
  }
  world.SetBodyNodeControl(handle, true);
  if (!SampleBasePose(world, player)) {
    WorkingBodyPose().valid = 0;
    return;
  }
  WalkingBody(world, player);
}

// Fills sampled_ with the pose the rest of the frame builds on. With a known stance node pose and
// animation 0 it samples the stance; otherwise it samples the running animation, adding the
// tracker's samples when a stance is known. If the animation state can't be read, a default state
// is used.
bool VrBodySystem::SampleBasePose(VrWorld& world, const VrObject& player) {
  const ModelAsset& model = *player.model;
  const BodyNodes& nodes = SharedBodyNodes();
  drev::compat::AnimState state;
  if (!world.AnimState(player.handle, &state)) state = drev::compat::AnimState{};
  if (state.animation < model.animations.size()) {
    const std::string& name = model.animations[state.animation].name;
    const size_t n = name.size();
    // Names ending in *U or *D count as pitch poses and are swapped for animation 0 on each such
    // frame; the five-second limit applies to the log line alone.
    if (n >= 2 && name[n - 2] == '*' && (name[n - 1] == 'U' || name[n - 1] == 'D')) {
      if (frame_.clock - pitch_warned_ >= 5.0) {
        pitch_warned_ = frame_.clock;
        LogMessage(1, "[vrbody] KI-412: main tracker holds pitch pose '%s' \xE2\x80\x94 base stance substituted",
                   name.c_str());
      }
      // Animation 0 also steers the code below into the stance branch when the model has one. The
      // fade fields are zeroed so that nothing of the pitch pose blends in.
      state.animation = 0;
      state.timeMs = 0;
      state.fadeFromAnimation = 0;
      state.fadeFromTime = 0;
      state.fadeElapsed = 0;
      state.fadeLengthMs = 0;
    }
  }
  if (nodes.stance >= 0 && state.animation != 0) {
    world.TrackerSamples(player.handle, samples_);
  } else {
    samples_.clear();
  }
  if (nodes.stance < 0 || state.animation != 0) {
    drev::compat::SampleAnimation(model, state, samples_.data(), nodes.stance >= 0 ? samples_.size() : 0, nullptr,
                                  sampled_);
  } else {
    drev::compat::AnimState stance;
    stance.animation = static_cast<uint32_t>(nodes.stance);
    drev::compat::SamplePose(model, stance, sampled_);
  }
  const int count = static_cast<int>(sampled_.size());
  // Stops the frame when the sampled pose is too short to hold one of these nodes, because
  // WalkingBody uses node numbers as indices into sampled_ without further tests.
  for (int k : {kLeftHand, kRightHand, kLeftUpperArm, kHead})
    if (nodes.node[k] >= count) return false;
  return count > 0;
}

// Works in two frames. The sampled pose, the bend and the arm solves are in the torso's frame,
// before its yaw; the working pose ends up in model space. The yaw comes first since the
// controllers are brought into the torso's frame with it, and the collapses come last since they
// need the finished overrides.
void VrBodySystem::WalkingBody(VrWorld& world, const VrObject& player) {
  const ModelAsset& model = *player.model;
  const BodyNodes& nodes = SharedBodyNodes();
  const VrInput& input = *frame_.input;
  BodyVars& vars = *vars_;
  const engine::CVarRegistry* registry = frame_.registry;
  VrBodyPose& working = WorkingBodyPose();
  const int count = static_cast<int>(sampled_.size());
  auto node = [&](int which) { return nodes.node[which]; };
  auto at = [&](int which) -> const NodeTransform& { return sampled_[node(which)]; };

  drev::compat::AnimState main_state;
  // The rfind call with position 0 is a prefix test, so the name must begin with exactly "Para".
  // The range test ahead of it keeps the animation index inside the list.
  const bool parachute = world.AnimState(player.handle, &main_state) &&
                         main_state.animation < model.animations.size() &&
                         model.animations[main_state.animation].name.rfind("Para", 0) == 0;

  const Vec3 head = frame_.Head();
  const float camera_yaw = frame_.CameraYaw();
  const Quat object_inverse = Conjugate(player.rotation);
  const float u = frame_.Units();

  WeaponStage(world);

  // Both are cleared here because the arm solves append to the pose, and because
  // FirstPersonCollapses sets the published flag again only on frames that hide the body.
  working.overrideCount = 0;
  SetVrBodyPosePublished(false);

  const int body_mode = vars.body_mode.GetInt(registry, 1);
  const float arm_m = vars.arm_length.GetFloat(registry, 0.0f);
  // A setting of 0.01 or less means the length follows the player's height: a standing height of
  // 1.8 gives 0.63, which is then scaled by the units.
  const float arm_length = u * (arm_m > 0.01f ? arm_m : 0.35f * frame_.standing_height);
  const float head_yaw = HeadTurnAngle(frame_.head_orientation);
  const float dt = frame_.frame_seconds;
  const float gain = vars.elbow_roll_gain.GetFloat(registry, 0.7f);
  const float twist = vars.forearm_twist.GetFloat(registry, 0.6f);
  const float back = vars.body_back.GetFloat(registry, 0.1f) * u;

  // Torso yaw: the head's, turned part way toward where the hands are.
  {
    // Hand offsets from the head are turned into the head's yaw frame, with z negated so that
    // forward is positive. Their summed direction gives the angle toward the hands, which needs
    // both controllers; with one missing, the offset stays 0 and the torso follows the head.
    float offset = 0.0f;
    const VrHandPose& l = input.GripPose(0);
    const VrHandPose& r = input.GripPose(1);
    if (l.valid && r.valid) {
      float lateral[2], forward[2], up[2];
      bool near = false;
      const float h = -head_yaw;
      const VrHandPose* grips[2] = {&l, &r};
      for (int i = 0; i < 2; ++i) {
        const Vec3 d = Sub(HandPosition(*grips[i]), head);
        const float z = -d.z;
        lateral[i] = d.x * std::cos(h) + z * std::sin(h);
        forward[i] = z * std::cos(h) - d.x * std::sin(h);
        up[i] = d.y;
        // A hand this close to the head says little about direction, so it cancels the offset from
        // both hands.
        if (Length(d) < 0.15625f) near = true;
      }
      if (!near) {
        // Trust in the hands falls as they rise above the head or cross over. One hand 0.1 above
        // the head leaves 0.65; crossing by 0.2 as well takes off 0.28 and leaves 0.37. Below zero
        // it counts as zero, so the torso can't turn away from the hands.
        float w = 1.0f;
        if (up[0] > 0.0f) w -= 3.5f * up[0];
        if (up[1] > 0.0f) w -= 3.5f * up[1];
        if (lateral[0] > lateral[1]) w -= 1.4f * (lateral[0] - lateral[1]);
        const float ls = lateral[0] + lateral[1], fs = forward[0] + forward[1];
        if (std::fabs(ls) >= 1e-5f || std::fabs(fs) >= 1e-5f)
          offset = std::clamp(std::atan2(ls, fs) * std::max(w, 0.0f), -0.872665f, 0.872665f);
      }
    }
    const float target = head_yaw + 0.7f * offset;
    // The exponential step makes the turn rate independent of frame time; at 90 frames a second it
    // covers about 6.4 percent of the gap. The inner Wrap picks the short way round: from 3.0 to
    // -3.0 the torso turns by +0.283, not by -6. The outer one keeps the stored yaw in range.
    torso_yaw_ = Wrap(torso_yaw_ + (1.0f - std::exp(-6.0f * dt)) * Wrap(target - torso_yaw_));
  }
  const Quat torso_q = YawQuat(torso_yaw_);
  const Quat torso_inverse = Conjugate(torso_q);

  // Parachute: the head lands on the camera and the legs hang under the torso.
  if (parachute) {
    const Vec3 local_camera =
        Rotate(torso_inverse, Rotate(object_inverse, Sub(frame_.camera_position, player.position)));
    const Vec3 shift = Sub(local_camera, at(kHead).position);
    // One shift for all nodes keeps the shape of the pose, and node 0 moves with it, so the root
    // override built below follows.
    for (NodeTransform& n : sampled_) n.position = Add(n.position, shift);
    gait_.DropAnchor(torso_yaw_);
  }

  // Legs and gait.
  GaitInputs gi;
  gi.object_position = player.position;
  gi.object_inverse = object_inverse;
  gi.torso_yaw = torso_yaw_;
  gi.torso_inverse = torso_inverse;
  gi.units = u;
  gi.dt = dt;
  gi.clock = frame_.clock;
  for (int c : {0, 1, 5, 7, 13, 14}) gi.commands[c] = world.IsCommandOn(c);
  gi.lean_radius_m = vars.lean_radius.GetFloat(registry, 0.0f);
  gi.gait_speed_mps = vars.gait_speed.GetFloat(registry, 0.0f);
  gi.walk_ups = vars.walk_ups.GetFloat(registry, 0.0f);
  gi.run_ups = vars.run_ups.GetFloat(registry, 0.0f);
  const GaitOutputs legs = gait_.Step(gi);

  // Hand calibration and the capture trigger (both thumbstick clicks held for a second).
  Quat calibration[2];
  for (int h = 0; h < 2; ++h) {
    Quat q{vars.hcal[h][0].GetFloat(registry, 0.0f), vars.hcal[h][1].GetFloat(registry, 0.0f),
           vars.hcal[h][2].GetFloat(registry, 0.0f), vars.hcal[h][3].GetFloat(registry, 1.0f)};
    // A quaternion of squared length below 0.5, such as four zeros in the settings, can't serve as
    // a rotation and gives way to the default.
    if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 0.5f) q = {};
    calibration[h] = q;
  }
  const int main_hand = frame_.main_hand == 0 ? 0 : 1;
  static const char* const kHandAngles[2][3] = {{"vr_hand2_pitch", "vr_hand2_yaw", "vr_hand2_roll"},
                                               {"vr_hand_pitch", "vr_hand_yaw", "vr_hand_roll"}};
  for (int which = 0; which < 2; ++which) {  // 0 the off hand's angles, 1 the main hand's
    const float p = engine::GetWeaponOverrideFloat(registry, kHandAngles[which][0], 0.0f);
    const float y = engine::GetWeaponOverrideFloat(registry, kHandAngles[which][1], 0.0f);
    const float r = engine::GetWeaponOverrideFloat(registry, kHandAngles[which][2], 0.0f);
    if (p == 0.0f && y == 0.0f && r == 0.0f) continue;
    // The angle sets follow the role and not the side: with the left hand as main hand, vr_hand_*
    // goes to hand 0 and vr_hand2_* to hand 1.
    const int h = which == 1 ? main_hand : 1 - main_hand;
    const float k = kPi / 180.0f;
    calibration[h] = Mul(EulerToQuat(p * k, y * k, r * k), calibration[h]);
  }
  bool capture = false;
  if (!frame_.input_captured && input.GetButton(kActionThumbstickClick, 0) &&
      input.GetButton(kActionThumbstickClick, 1)) {
    // The value -1 marks a hold that has already fired. It stays until a click is released, so one
    // long hold captures once.
    if (calib_hold_ >= 0.0f) {
      calib_hold_ += dt;
      if (calib_hold_ >= 1.0f) {
        calib_hold_ = -1.0f;
        capture = true;
      }
    }
  } else {
    calib_hold_ = 0.0f;
  }

  // Crouch bend: the body drops and leans forward as the player crouches, physically or by
  // the duck command; in parachute mode it hangs straight.
  const Vec3 torso = at(kTorso).position;
  const Vec3 neck = at(kNeck).position;
  const float L = Length(Sub(neck, torso));
  float D = 0.0f, t = 0.0f, back_used = 0.0f;
  Vec3 feet{};
  if (!parachute) {
    back_used = back;
    feet = legs.feet_torso;
    const float head_drop = frame_.reference_set ? head.y - frame_.reference_height : 0.0f;
    const float X = frame_.camera_position.y - player.position.y;
    const bool duck_command = world.IsCommandOn(5);
    // The eye height above the object's origin is followed while the player neither ducks nor
    // swims. During a duck it stays frozen, which makes the later difference to X measure the
    // drop.
    if (!duck_command && !RenderBridge::IsPlayerInLiquid()) standing_eye_offset_ = std::clamp(X, 30.0f, 55.0f);
    const float n = neck.y;
    // The highest neck height is taken at once and sinks back slowly, except while ducking. It
    // thus remembers the upright neck while the duck animation lowers it.
    if (n > neck_max_) neck_max_ = n;
    if (!duck_command) neck_max_ += (n - neck_max_) * std::min(1.0f, dt);
    // Adds the camera's drop and the head's physical drop, then takes off what the animation has
    // already lowered. With a standing offset of 50, X at 32, no physical drop, and the neck at 40
    // against a maximum of 48, D is 18 - 8 = 10.
    D = std::clamp(standing_eye_offset_ - X, -40.0f, 40.0f) + std::max(0.0f, -head_drop * u) -
        std::max(0.0f, neck_max_ - n);
    D = std::max(D, 0.0f);
    float b = 0.0f;
    // A drop of a quarter of the standing height gives b of about 0.383 and t of about 0.403.
    // Capping b at 1 holds t at about 1.557 or less, well short of where the tangent runs off. The
    // height test also prevents a division by zero.
    if (frame_.standing_height > 0.5f) b = std::min(1.0f, D / (frame_.standing_height * u)) * 1.8378326f / 1.2f;
    t = std::tan(std::min(1.0f, b));
  }
  // The torso sinks two thirds of the drop and moves back while the neck sinks by all of it, and
  // this difference tilts the upper body forward. The backward offset applies to both points, so
  // it adds no tilt by itself.
  const Vec3 torso_target{torso.x + 0.5f * feet.x, torso.y - D * 0.6666667f,
                          torso.z - t * L * 0.5f + 0.5f * feet.z - back_used};
  const Quat bend = RotationBetween(Sub(neck, torso), Sub(Sub(neck, Vec3{0, D, back_used}), torso_target));
  // The bend goes into a copy because the torso, root and upper torso overrides below still need
  // the unbent pose. The loop relies on the enumerators from left shoulder to right hand being
  // consecutive.
  arms_.assign(sampled_.begin(), sampled_.end());
  for (int k = kLeftShoulder; k <= kRightHand; ++k) {
    NodeTransform& n = arms_[node(k)];
    n.position = Add(torso_target, Rotate(bend, Sub(sampled_[node(k)].position, torso)));
    n.rotation = Mul(bend, sampled_[node(k)].rotation);
  }

  // Arms onto the controllers.
  for (int h = 0; h < 2; ++h) {
    const VrHandPose& grip = input.GripPose(h);
    if (!grip.valid) continue;
    StagePoseInput sp;
    sp.position = HandPosition(grip);
    sp.rotation = HandRotation(grip);
    sp.head = head;
    sp.reference_height = frame_.reference_height;
    sp.world_scale = frame_.world_scale;
    sp.camera = frame_.camera_position;
    sp.yaw = camera_yaw;
    Vec3 world_position;
    Quat world_rotation;
    StageToWorldPose(sp, &world_position, &world_rotation);
    if (h == main_hand) {
      aim_.grip_position = world_position;
      aim_.grip_valid = true;
    }
    // Goes from the world into the object's frame and then the torso's, the frame in which arms_
    // is held.
    const Vec3 local = Rotate(torso_inverse, Rotate(object_inverse, Sub(world_position, player.position)));
    const Quat local_rotation = Mul(torso_inverse, Mul(object_inverse, world_rotation));
    const int chain_base = h == 0 ? kLeftShoulder : kRightShoulder;
    if (capture) {
      // Both hands read the right arm, bent by the crouch but not yet solved onto its controller.
      // The wanted rotation points the forearm along +z; for the left hand it is mirrored across
      // the x = 0 plane by negating y and z, then combined with the hand's rest rotation.
      const Vec3 along = Sub(arms_[node(kRightHand)].position, arms_[node(kRightForearm)].position);
      Quat wanted = Mul(RotationBetween(along, {0, 0, 1}), arms_[node(kRightHand)].rotation);
      if (h == 0) wanted = Mul(Quat{wanted.x, -wanted.y, -wanted.z, wanted.w}, nodes.hand_rest);
      // Solves local_rotation x c = wanted for c, so the product formed below returns the wanted
      // rotation while the controller is held this way.
      const Quat c = Mul(Conjugate(local_rotation), wanted);
      calibration[h] = c;
      const float words[4] = {c.x, c.y, c.z, c.w};
      for (int k = 0; k < 4; ++k) {
        char name[16], text[32];
        std::snprintf(name, sizeof name, "vr_hcal_%c%d", h == 0 ? 'l' : 'r', k);
        std::snprintf(text, sizeof text, "%.6f", static_cast<double>(words[k]));
        frame_.registry->SetString(name, text);
      }
      LogMessage(0, "F545 hand calibration captured (%s): %.3f %.3f %.3f %.3f", h == 0 ? "L" : "R", c.x, c.y, c.z,
                 c.w);
    }
    Quat target_rotation = Mul(local_rotation, calibration[h]);
    // Smooths tracking jitter by moving 0.3 of the way to the new target per frame; after three
    // frames 0.343 of a sudden turn is left. The first solve after a reset has no earlier target
    // and takes the new one whole.
    if (previous_target_valid_[h]) target_rotation = Slerp(previous_target_[h], target_rotation, 0.3f);
    previous_target_[h] = target_rotation;
    previous_target_valid_[h] = true;
    const int32_t chain[4] = {node(chain_base), node(chain_base + 1), node(chain_base + 2), node(chain_base + 3)};
    SolveArmToPose(arms_.data(), count, chain, local, arm_length, target_rotation, h == 0 ? -1.0f : 1.0f, gain,
                   twist, &working);
    drev::engine::VrArmPose& arm = hand_poses_.hands[h];
    arm.solved = 1;
    arm.calibration = calibration[h];
    for (int j = 0; j < 4; ++j) {
      arm.nodes[j] = chain[j];
      arm.transforms[j] = arms_[chain[j]];
    }
  }
  hand_poses_.valid = 1;
  // The arm transforms are stored without the torso yaw, so it must travel with them. The valid
  // flag is set even when neither hand was tracked; the solved flag of a hand tells whether its
  // arm holds data.
  hand_poses_.torsoYaw = torso_q;
  hand_poses_.armLength = arm_length;
  hand_poses_.elbowRollGain = gain;
  hand_poses_.forearmTwist = twist;
  hand_poses_.headHeight = frame_.reference_set ? frame_.reference_height : head.y;
  if (capture) world.SaveConfigNow();

  // The arm solves ran in the torso's frame.
  for (int i = 0; i < working.overrideCount; ++i) {
    // This must run before the appends below, whose positions and rotations already include their
    // yaw and would otherwise be turned twice.
    VrNodeOverride& o = working.overrides[i];
    o.position = Rotate(torso_q, o.position);
    o.rotation = Mul(torso_q, o.rotation);
  }

  // Torso overrides.
  const Vec3 root_position = Add(Rotate(legs.legs_yaw, sampled_[0].position),
                                 Add(Vec3{0.7f * legs.feet_model.x, 0, 0.7f * legs.feet_model.z},
                                     Rotate(torso_q, Vec3{0, 0, -back_used})));
  // Node 0 turns with the legs' yaw and not the torso's, so the hips can face another way than the
  // chest. It takes 0.7 of the feet's horizontal offset, and its backward shift follows the torso.
  working.Append(0, root_position, Mul(legs.legs_yaw, sampled_[0].rotation));
  const Vec3 torso_point = Rotate(torso_q, torso_target);
  working.Append(node(kTorso), torso_point, Mul(torso_q, at(kTorso).rotation));
  const int32_t parent =
      node(kTorso) < static_cast<int>(model.parents.size()) ? model.parents[node(kTorso)] : -1;
  if (parent >= 0 && parent < count) {
    // Keeps the torso parent's sampled distance from the torso but turns it with the legs. A torso
    // without a usable parent leaves rootNode at -1, so no translation is replaced.
    working.rootNode = parent;
    working.rootPosition = Add(torso_point, Rotate(legs.legs_yaw, Sub(sampled_[parent].position, torso)));
  } else {
    working.rootNode = -1;
  }
  const Vec3 upper_bent = Add(torso_target, Rotate(bend, Sub(at(kUpperTorso).position, torso)));
  working.Append(node(kUpperTorso), Rotate(torso_q, upper_bent), Mul(torso_q, Mul(bend, at(kUpperTorso).rotation)));
  const Vec3 hidden_point = Rotate(torso_q, Sub(upper_bent, Vec3{0, 0, 25}));

  body_active_ = true;

  const bool ducking = !RenderBridge::IsPlayerInLiquid() && world.IsCommandOn(5);
  FirstPersonCollapses(player, model, ducking, body_mode == 0, torso_point, hidden_point);

  working.valid = 1;
  calibration_->Update(*this, world, head, camera_yaw);
}

// Hides what would block the first-person view. Hands-only mode pulls everything but the hands to
// a point, and wins if the player also ducks; ducking alone moves all but the arms behind the
// body. In both cases the whole body is published first. Otherwise at most the neck and head
// collapse.
void VrBodySystem::FirstPersonCollapses(const VrObject& player, const ModelAsset& model, bool ducking, bool hands_only,
                                        const Vec3& torso_point, const Vec3& hidden_point) {
  const BodyNodes& nodes = SharedBodyNodes();
  VrBodyPose& working = WorkingBodyPose();
  if (hands_only || ducking) {
    VrBodyPose& published = PublishedBodyPose();
    published = working;
    // Set by hand because the copied working pose is not marked valid until this method has
    // returned.
    published.valid = 1;
    SetVrBodyPosePublished(true);
    // These indices stay good throughout the loop, since it appends without moving entries and
    // skips the hands. A hand that was not solved gives -1, and its arm then collapses to the
    // torso point.
    const int hand_override[2] = {working.Find(nodes.node[kLeftHand]), working.Find(nodes.node[kRightHand])};
    const int n = static_cast<int>(model.nodes.size());
    for (int32_t i = 0; i < n && working.overrideCount < VrBodyPose::kMaxOverrides; ++i) {
      if (i == nodes.node[kLeftHand] || i == nodes.node[kRightHand]) continue;
      // Slots 0 to 2 are the left arm and 4 to 6 the right, while 3 and 7 are the hands, skipped
      // above. In hands-only mode the side decides which hand the arm shrinks into.
      int arm_side = -1;
      for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 3; ++k)
          if (nodes.node[side * 4 + k] == i) arm_side = side;
      Vec3 point;
      if (hands_only) {
        point = arm_side >= 0 && hand_override[arm_side] >= 0 ? working.overrides[hand_override[arm_side]].position
                                                              : torso_point;
      } else {
        if (arm_side >= 0) continue;
        point = hidden_point;
      }
      // An override already present is changed in place, because Find returns the first match and
      // a second entry for the node would be hidden behind it.
      const int existing = working.Find(i);
      if (existing >= 0) {
        working.overrides[existing].collapse = 1;
        working.overrides[existing].position = point;
      } else {
        working.Append(i, point, {}, true);
      }
    }
    return;
  }
  static const char* const kHeadWords[] = {"head", "hair", "face", nullptr};
  bool head_piece = false;
  // A model with a piece named after a head, hair or face keeps its neck and head nodes as they
  // are; without one, the two nodes shrink into the torso.
  for (const auto& piece : model.pieces) head_piece = head_piece || ContainsLower(piece.name, kHeadWords);
  if (!head_piece) {
    working.Append(nodes.node[kNeck], torso_point, {}, true);
    working.Append(nodes.node[kHead], torso_point, {}, true);
  }
  (void)player;
}

}  // namespace drev::vr

namespace drev::vr {

bool VrBodySystem::CalibrationOn() const { return calibration_->On(); }

void VrBodySystem::FeedPoseToSnapshot(VrWorld& world, drev::engine::RenderSnapshot& slot) {
  calibration_->FeedPoseToSnapshot(*this, world, slot);
}

}  // namespace drev::vr
