// The tracked weapon: the two-handed grip latch and blend, the gun aim, turn and muzzle,
// melee swings and throws from the main hand, and the flashlight on the off hand.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "render/frame/render_bridge.h"
#include "render/frame/weapon_cvars.h"
#include "vr/body_vars.h"
#include "vr/vr_body_system.h"
#include "vr/vr_input.h"

namespace drev::vr {

namespace RenderBridge = drev::engine::RenderBridge;
using engine::GetWeaponCVarFloat;

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

Vec3 HandPosition(const VrHandPose& p) { return {p.position[0], p.position[1], p.position[2]}; }
Quat HandRotation(const VrHandPose& p) { return {p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]}; }
Vec3 HandForward(const VrHandPose& p) { return {p.forward[0], p.forward[1], p.forward[2]}; }

// The longer_than test rejects names too short to hold the word: 3 with "clip" asks for at least
// four characters, 7 with "magazine" for at least eight. Only the name is lowered, so word must be
// passed in lower case. The cast to unsigned char matters because tolower is undefined for
// negative char values.
bool NameMentions(const std::string& name, const char* word, size_t longer_than) {
  if (name.size() <= longer_than) return false;
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

}  // namespace

// Engagement is decided only on the frame the off hand's grip goes down, and then holds until
// release however far the hand moves. A grip pressed out of range and carried into range does not
// engage; it has to be let go and pressed again near the anchor.
void VrBodySystem::UpdateTwoHandGrip(VrWorld& world, bool in_gameplay) {
  // The latch belongs to one controller, so it is dropped when the hands swap roles. With
  // off_grip_held cleared, a grip already held on the new off hand counts as a fresh press later
  // in this same call.
  if (frame_.main_hand != grip_.last_main_hand) {
    grip_.last_main_hand = frame_.main_hand;
    grip_.blend.Clear();
    grip_.engaged = grip_.off_grip_held = false;
  }
  if (!in_gameplay || !frame_.input) {
    grip_.blend.Clear();
    grip_.engaged = grip_.off_grip_held = false;
    return;
  }
  float distance;
  bool supported, valid, class1;
  MeasureTwoHandGrip(world, &distance, &supported, &valid, &class1);
  const int off = frame_.main_hand == 0 ? 1 : 0;
  const bool pressed = frame_.input->GetAxis(kActionGrip, off) > 0.5f;
  if (pressed && !grip_.off_grip_held) grip_.engaged = valid && supported && distance < grip_.thresholds.enter;
  if (!pressed) grip_.engaged = false;
  grip_.off_grip_held = pressed;
}

// Distance is in stage metres, from the off hand's grip to the anchor point on the weapon. It
// stays at 1e9 unless all three poses are valid, so no ordinary threshold can pass by accident.
// The outputs are separate: supported can be true while valid is false, and callers must test
// both.
void VrBodySystem::MeasureTwoHandGrip(VrWorld& world, float* distance, bool* supported, bool* valid, bool* class1) {
  *distance = 1e9f;
  *supported = *valid = *class1 = false;
  if (!frame_.input) return;
  const VrInput& in = *frame_.input;
  const int main = frame_.main_hand == 0 ? 0 : 1, off = 1 - main;
  const VrHandPose& aim = in.AimPose(main);
  if (aim.valid && in.GripPose(main).valid && in.GripPose(off).valid) {
    *valid = true;
    const Vec3 a = TwoHandAnchor(world);
    const Quat q = HandRotation(aim);
    // The offset starts at the main hand's grip position but runs along the aim pose's axes.
    // TwoHandAnchor measures its model-based offset in the same way, so the two must change
    // together.
    const Vec3 point = Add(Add(Add(HandPosition(in.GripPose(main)), Scale(Rotate(q, {1, 0, 0}), a.x)),
                               Scale(Rotate(q, {0, 1, 0}), a.y)),
                           Scale(HandForward(aim), a.z));
    *distance = Length(Sub(HandPosition(in.GripPose(off)), point));
  }
  bool has_weapon = false, flag = false;
  int grip_class = -1;
  RenderBridge::GetWeaponGripInfo(&has_weapon, &grip_class, &flag);
  *class1 = has_weapon && grip_class == 1 && !flag;
  grip_.class1 = *class1;

  // Support starts out true and each test below can only take it away, so their order does not
  // affect the result. A visible flashlight model blocks it because the off hand is then occupied.
  bool ok = true;
  VrObject light;
  const ObjectHandle light_handle = RenderBridge::GetFlashlightModelObject();
  if (light_handle && world.Object(light_handle, &light) && (light.flags & 1)) ok = false;
  const engine::CVarRegistry* registry = frame_.registry;
  if (vars_->two_hand.GetFloat(registry, 1.0f) <= 0.5f) ok = false;
  // A weapon's own vr_gun_2h value replaces the class test: at 1 it lets a class 3 weapon through.
  // Without one, a held weapon whose flag is clear must be class 0 or 1.
  if (const engine::CVar* per_weapon = engine::FindWeaponCVar(registry, "vr_gun_2h", true)) {
    if (per_weapon->GetFloat() <= 0.5f) ok = false;
  } else if (has_weapon && !flag && grip_class != 0 && grip_class != 1) {
    ok = false;
  }
  if (std::lround(GetWeaponCVarFloat(registry, "vr_gun_mode", 2.0f)) == 1) ok = false;
  if (!RenderBridge::GetWeaponModelObject()) ok = false;
  *supported = ok;
}

// The result is in metres along the aim pose's axes. The first source that applies wins: the
// weapon's own vr_gun_2h_fwd, the support settings for class 1, a clip or magazine node in the
// model, and last the per-weapon values with their 0.25 forward default.
Vec3 VrBodySystem::TwoHandAnchor(VrWorld& world) {
  const engine::CVarRegistry* registry = frame_.registry;
  auto per_weapon = [&] {
    return Vec3{GetWeaponCVarFloat(registry, "vr_gun_2h_x", 0.0f), GetWeaponCVarFloat(registry, "vr_gun_2h_y", 0.0f),
                GetWeaponCVarFloat(registry, "vr_gun_2h_fwd", 0.25f)};
  };
  if (engine::FindWeaponCVar(registry, "vr_gun_2h_fwd", true)) return per_weapon();
  bool has_weapon = false, flag = false;
  int grip_class = -1;
  RenderBridge::GetWeaponGripInfo(&has_weapon, &grip_class, &flag);
  if (has_weapon && grip_class == 1 && !flag) {
    return {vars_->support[0].GetFloat(registry, 0.0f), vars_->support[1].GetFloat(registry, -0.015f),
            vars_->support[2].GetFloat(registry, 0.05f)};
  }
  VrObject weapon;
  const ObjectHandle handle = RenderBridge::GetWeaponModelObject();
  if (handle && world.Object(handle, &weapon) && weapon.model) {
    // The node search runs once per model, and a miss is remembered as -1 too, so a model without
    // such a node is not searched every frame. The first match in node order wins.
    if (grip_.anchor_model != weapon.model) {
      grip_.anchor_model = weapon.model;
      grip_.anchor_node = -1;
      for (size_t i = 0; i < weapon.model->nodes.size() && grip_.anchor_node < 0; ++i) {
        const std::string& name = weapon.model->nodes[i].name;
        if (NameMentions(name, "clip", 3) || NameMentions(name, "magazine", 7)) grip_.anchor_node = static_cast<int32_t>(i);
      }
      if (grip_.anchor_node >= 0)
        LogMessage(0, "[F1092] 2H anchor node '%s' (model %s)",
                   weapon.model->nodes[grip_.anchor_node].name.c_str(), *weapon.file ? weapon.file : "?");
    }
    const int main = frame_.main_hand == 0 ? 0 : 1;
    if (grip_.anchor_node >= 0 && frame_.input && frame_.input->AimPose(main).valid &&
        frame_.input->GripPose(main).valid) {
      // Elements 3, 7 and 11 are the translation. Being read from bind rather than an animated
      // pose, the anchor does not follow the magazine during an animation. Scale is applied before
      // the rotation, while the offset is still on the model's axes.
      const float* bind = weapon.model->nodes[grip_.anchor_node].bind;
      const Vec3 local{bind[3] * weapon.scale.x, bind[7] * weapon.scale.y, bind[11] * weapon.scale.z};
      const Vec3 node_world = Add(Rotate(weapon.rotation, local), weapon.position);
      StagePoseInput sp;
      sp.head = frame_.Head();
      sp.reference_height = frame_.reference_height;
      sp.world_scale = frame_.world_scale;
      sp.camera = frame_.camera_position;
      sp.yaw = frame_.CameraYaw();
      sp.position = HandPosition(frame_.input->GripPose(main));
      sp.rotation = HandRotation(frame_.input->GripPose(main));
      Vec3 grip_world;
      Quat unused;
      StageToWorldPose(sp, &grip_world, &unused);
      sp.position = HandPosition(frame_.input->AimPose(main));
      sp.rotation = HandRotation(frame_.input->AimPose(main));
      Vec3 aim_world;
      Quat aim_rotation;
      StageToWorldPose(sp, &aim_world, &aim_rotation);
      // The world offset is projected on the aim axes and divided by world units per metre. At
      // world_scale 1 that is 64, so a node 16 units ahead of the grip gives 0.25.
      const Vec3 d = Sub(node_world, grip_world);
      const float u = frame_.Units();
      return {Dot(d, Rotate(aim_rotation, {1, 0, 0})) / u, Dot(d, Rotate(aim_rotation, {0, 1, 0})) / u,
              Dot(d, Rotate(aim_rotation, {0, 0, 1})) / u};
    }
  }
  return per_weapon();
}

// Needs a non-null frame_.input, which is not tested here. The blend reads the engaged and held
// flags left by UpdateTwoHandGrip, so that step has to come first for the grip to take effect in
// the same frame.
void VrBodySystem::WeaponStage(VrWorld& world) {
  const VrInput& in = *frame_.input;
  const engine::CVarRegistry* registry = frame_.registry;
  const int main = frame_.main_hand == 0 ? 0 : 1, off = 1 - main;
  const Vec3 head = frame_.Head();
  StagePoseInput sp;
  sp.head = head;
  sp.reference_height = frame_.reference_height;
  sp.world_scale = frame_.world_scale;
  sp.camera = frame_.camera_position;
  sp.yaw = frame_.CameraYaw();
  auto to_world = [&](const VrHandPose& p, Vec3* position, Quat* rotation) {
    sp.position = HandPosition(p);
    sp.rotation = HandRotation(p);
    StageToWorldPose(sp, position, rotation);
  };

  const VrHandPose& aim = in.AimPose(main);
  // Cleared before the pose is tested, so a lost controller leaves them false while the older aim
  // position and rotation stay in their fields. Readers must check the flag first.
  aim_.aim_valid = false;
  aim_.grip_valid = false;
  if (aim.valid) {
    Vec3 position;
    Quat rotation;
    to_world(aim, &position, &rotation);
    Vec3 direction = RotateByYaw(HandForward(aim), sp.yaw);

    float distance;
    bool supported, valid, class1;
    MeasureTwoHandGrip(world, &distance, &supported, &valid, &class1);
    grip_.thresholds.blend_ms = vars_->blend_ms.GetFloat(registry, 120.0f);
    // Frame time goes in as milliseconds to match blend_ms: a frame of 0.011 s advances the blend
    // by 11 ms of the default 120.
    grip_.blend.Update(distance, grip_.off_grip_held && grip_.engaged, valid && supported,
                       frame_.frame_seconds * 1000.0f, grip_.thresholds);
    // Class 1 weapons keep the main hand's aim even with the off hand engaged, though their blend
    // state still advances.
    const float b = class1 ? 0.0f : grip_.blend.blend;
    if (b > 0.0f && in.GripPose(main).valid && in.GripPose(off).valid) {
      Vec3 main_grip, off_grip;
      Quat unused;
      to_world(in.GripPose(main), &main_grip, &unused);
      to_world(in.GripPose(off), &off_grip, &unused);
      const float yaw = GetWeaponCVarFloat(registry, "vr_gun_2h_yaw", 0.0f) * kDegrees;
      const float pitch = GetWeaponCVarFloat(registry, "vr_gun_2h_pitch", 0.0f) * kDegrees;
      const Vec3 anchor = TwoHandAnchor(world);
      Vec3 axis = anchor;
      // Without vr_gun_2h_aim_z the line from the grip to the anchor is itself the axis aimed at
      // the off hand. With it, the axis can differ from the place where the hand holds the weapon.
      if (engine::FindWeaponCVar(registry, "vr_gun_2h_aim_z", false)) {
        axis = {GetWeaponCVarFloat(registry, "vr_gun_2h_aim_x", 0.0f),
                GetWeaponCVarFloat(registry, "vr_gun_2h_aim_y", 0.0f),
                GetWeaponCVarFloat(registry, "vr_gun_2h_aim_z", 1.0f)};
      }
      axis = Normalize(axis, 1e-6f, {0, 0, 1});
      grip_.aim_axis = axis;
      // Direction is taken again from the new rotation, so that the aim and the muzzle offset
      // below agree. Without a blend it stays the controller's own forward vector turned by the
      // camera yaw.
      rotation = AimBoneAt(rotation, main_grip, off_grip, b, yaw, pitch, &axis);
      direction = Rotate(rotation, {0, 0, 1});
    }
    aim_.gun_offset = {GetWeaponCVarFloat(registry, "vr_gun_x", 0.0f), GetWeaponCVarFloat(registry, "vr_gun_y", 0.0f),
                       GetWeaponCVarFloat(registry, "vr_gun_z", 0.0f)};
    // The offset is added with no scaling by Units(), so the vr_gun_x, y and z values are world
    // units, not metres.
    const Vec3 muzzle = Add(position, Rotate(rotation, aim_.gun_offset));
    RenderBridge::SetVrGunAim(&muzzle, &direction, true);

    float turn = 0.0f;
    if (grip_.previous_valid) {
      // The angle turned since the last valid frame, in radians. A quaternion and its negative are
      // the same rotation, hence fabs, and min keeps rounding above 1 out of acos. For example, w
      // = 0.99985 gives about 0.035, or two degrees.
      const Quat d = Mul(Conjugate(grip_.previous_rotation), rotation);
      turn = 2.0f * std::acos(std::min(1.0f, std::fabs(d.w)));
    }
    grip_.previous_rotation = rotation;
    grip_.previous_valid = true;
    RenderBridge::SetVrGunTurnAngle(turn, true);
    grip_.muzzle = muzzle;
    grip_.muzzle_valid = true;
    aim_.aim_rotation = rotation;
    aim_.aim_position = position;
    aim_.aim_valid = true;

    // Compares squared stage metres: 0.0784 is 0.28 squared, so the weapon counts as near within
    // 28 cm of the point between the eyes.
    const Vec3 to_head = Sub(HandPosition(aim), head);
    RenderBridge::SetVrGunNearEye(Dot(to_head, to_head) < 0.0784f);

    // Melee swings and throws from the main hand's motion, on a clock of the frame times.
    melee_clock_ += frame_.clock_delta;
    if (!melee_started_) {
      melee_started_ = true;
      swing_.Reset(melee_clock_);
      RenderBridge::ClearVrMeleeSwing();
    }
    // Swings and throws are measured on stage positions, so moving or turning the camera through
    // the world adds no speed to the hand. Only the resulting direction is turned by the camera
    // yaw.
    swing_.Update(HandPosition(aim), frame_.clock_delta, melee_clock_);
    Vec3 swing_direction;
    float strength;
    if (swing_.TakeEvent(&swing_direction, &strength)) {
      const Vec3 world_direction = RotateByYaw(swing_direction, sp.yaw);
      RenderBridge::PostVrMeleeSwing(world_direction, strength);
    }
    throw_.Push(HandPosition(aim), frame_.clock_delta, melee_clock_);
    Vec3 throw_direction;
    float peak;
    if (throw_.EstimateThrow(melee_clock_, &throw_direction, &peak)) {
      const Vec3 world_direction = RotateByYaw(throw_direction, sp.yaw);
      // The peak speed comes from positions in metres, so it is converted to world units: 3 m/s
      // becomes 192 at world_scale 1.
      RenderBridge::SetVrThrowRelease(&world_direction, peak * frame_.Units(), true);
    } else {
      RenderBridge::SetVrThrowRelease(nullptr, 0.0f, false);
    }
  } else {
    RenderBridge::SetVrGunAim(nullptr, nullptr, false);
    RenderBridge::SetVrGunTurnAngle(0.0f, false);
    // Forgetting the previous rotation makes the first frame after tracking returns report a turn
    // of 0, instead of the whole movement across the gap.
    grip_.previous_valid = false;
    grip_.muzzle_valid = false;
    RenderBridge::SetVrGunNearEye(false);
    grip_.blend.Clear();
  }

  // The flashlight in the off hand.
  hand_item_ = {};
  const VrHandPose& off_aim = in.AimPose(off);
  if (off_aim.valid) {
    Vec3 position;
    Quat rotation;
    to_world(off_aim, &position, &rotation);
    const Vec3 offset{vars_->flash_offset[0].GetFloat(registry, 0.0f), vars_->flash_offset[1].GetFloat(registry, 0.0f),
                      vars_->flash_offset[2].GetFloat(registry, 0.0f)};
    const Vec3 light = Add(position, Rotate(rotation, offset));
    const Vec3 direction = Rotate(rotation, {0, 0, 1});
    RenderBridge::SetVrFlashlightPose(&light, &direction, true);
    // The light's pose is posted even without a model; only the model's transform and hand_item_
    // depend on one. Since hand_item_ was cleared above, present stays 0 when the off hand is lost
    // or there is no model.
    if (const ObjectHandle model = RenderBridge::GetFlashlightModelObject()) {
      world.SetTransform(model, light, rotation);
      hand_item_.present = 1;
      hand_item_.hand = static_cast<uint8_t>(main);
      hand_item_.handle = model;
      hand_item_.position = light;
      hand_item_.rotation = rotation;
      hand_item_.offset = offset;
      hand_item_.heightReference = sp.reference_height;
    }
  } else {
    RenderBridge::SetVrFlashlightPose(nullptr, nullptr, false);
  }
}

}  // namespace drev::vr
