// The weapon on the hand: the gun anchor learned per weapon, the ordinary mount on the hand
// socket or the tracked grip, the weapon's mods, and the player-view hands rig's frame step.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/world/anim_sampling.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_bridge_images.h"
#include "render/frame/weapon_cvars.h"
#include "vr/body_pose.h"
#include "vr/body_vars.h"
#include "vr/gun_anchor.h"
#include "vr/hands_rig.h"
#include "vr/pose_ops.h"
#include "vr/vr_body_system.h"
#include "vr/vr_input.h"

namespace drev::vr {

namespace RenderBridge = drev::engine::RenderBridge;
using drev::compat::ModelAsset;
using drev::compat::NodeTransform;
using engine::GetWeaponCVarFloat;

namespace {

// Converts the angle variables, which are kept in degrees, to the radians the pose code takes: 90
// becomes about 1.5708.
constexpr float kDegrees = 3.14159265f / 180.0f;
const char* const kAnchorNames[3] = {"vr_gun_anchor_x", "vr_gun_anchor_y", "vr_gun_anchor_z"};
// The index is shared with GetWeaponModObject(t), the snapshot's mods[t] and gun_.mod_state[t], so
// reordering these names would pose a mod on another mod's socket.
const char* const kModSockets[3] = {"Silencer", "Laser", "Scope"};

Vec3 HandPosition(const VrHandPose& p) { return {p.position[0], p.position[1], p.position[2]}; }
Quat HandRotation(const VrHandPose& p) { return {p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]}; }

// A hand pose of the tracking stage placed in the world by the frame's head, reference
// height, world scale, camera and yaw.
void HandToWorld(const VrFrame& f, const VrHandPose& h, Vec3* position, Quat* rotation) {
  StagePoseInput sp;
  sp.position = HandPosition(h);
  sp.rotation = HandRotation(h);
  sp.head = f.Head();
  sp.reference_height = f.reference_height;
  sp.world_scale = f.world_scale;
  sp.camera = f.camera_position;
  sp.yaw = f.CameraYaw();
  StageToWorldPose(sp, position, rotation);
}

// Reads the three components as a unit. The output is written only after the third variable is
// found, so a half-saved anchor returns false without leaving mixed components behind, and
// LoadGunAnchor can go on to the plain names.
bool ReadThree(const engine::CVarRegistry* registry, const char* key, Vec3* out) {
  float v[3];
  char name[128];
  for (int i = 0; i < 3; ++i) {
    // A null or empty key selects the plain names. With the key "bow" the first name becomes
    // "vr_gun_anchor_x@bow".
    if (key && *key) {
      std::snprintf(name, sizeof name, "%s@%s", kAnchorNames[i], key);
    } else {
      std::snprintf(name, sizeof name, "%s", kAnchorNames[i]);
    }
    const engine::CVar* var = registry->Find(name);
    if (!var) return false;
    v[i] = var->GetFloat();
  }
  *out = {v[0], v[1], v[2]};
  return true;
}

bool AnchorTraceOn() {
  // The static keeps the first answer for the life of the process, so the per-frame caller doesn't
  // query the environment again.
  static const bool on = drev::engine::EnvPresent("VORLEN_GUN_ANCHOR_TRACE");
  return on;
}

}  // namespace

// Writes under the same names ReadThree builds, including the cut at 128 bytes, so a saved anchor
// is found again. An empty key writes the plain variables, which then serve as the fallback for
// weapons without a keyed set. There is no length check here; CaptureGunAnchor applies the limit
// before it calls.
void SaveGunAnchor(engine::CVarRegistry* registry, const char* key, const Vec3& anchor) {
  if (!registry) return;
  const float v[3] = {anchor.x, anchor.y, anchor.z};
  char name[128];
  for (int i = 0; i < 3; ++i) {
    if (key && *key) {
      std::snprintf(name, sizeof name, "%s@%s", kAnchorNames[i], key);
    } else {
      std::snprintf(name, sizeof name, "%s", kAnchorNames[i]);
    }
    registry->SetFloatCreate(name, v[i]);
  }
}

int LoadGunAnchor(const engine::CVarRegistry* registry, const char* key, Vec3* out) {
  if (!registry) return kAnchorMissing;
  // The plain variables are tried only when the keyed set is absent or incomplete. A complete
  // keyed set that is too long does not fall back; it is reported as implausible.
  if (!(key && *key && ReadThree(registry, key, out)) && !ReadThree(registry, nullptr, out)) return kAnchorMissing;
  // The limit is inclusive: (12, 16, 0) has length 20 and loads. A NaN component makes the
  // comparison false, so it counts as implausible too.
  return Length(*out) <= kMaxGunAnchorLength ? kAnchorLoaded : kAnchorImplausible;
}

// Makes the next CaptureGunAnchor try the saved variables again and restart its steadiness counts.
// The anchor value itself stays, so MountWeapon keeps publishing the old one until a load or a
// capture replaces it.
void VrBodySystem::ResetGunAnchor() {
  gun_.seeded = gun_.from_disk = false;
  gun_.still = gun_.stable = 0;
}

// Learns where the mount point m (world space) sits relative to the aim pose. Unseeded, it tries
// the saved anchor first. A loaded anchor stays in use until a steady capture replaces it, while a
// captured one ends the work until ResetGunAnchor or a new weapon key clears the seed.
void VrBodySystem::CaptureGunAnchor(VrWorld& world, const Vec3& m) {
  if (!aim_.aim_valid || !frame_.input) return;
  const int main = frame_.main_hand == 0 ? 0 : 1;
  const VrHandPose& aim = frame_.input->AimPose(main);
  if (!aim.valid) return;
  Vec3 aim_position;
  Quat aim_rotation;
  HandToWorld(frame_, aim, &aim_position, &aim_rotation);
  // Undoing the aim rotation expresses the offset in the hand's own axes, so turning the hand with
  // the weapon rigidly attached leaves it unchanged.
  const Vec3 o = Rotate(Conjugate(aim_rotation), Sub(m, aim_position));

  // Stillness is judged on the raw tracked position, before camera, yaw and scale are applied, so
  // moving the player through the world does not count as hand motion.
  const Vec3 stage_aim = HandPosition(aim);
  const float moved = Length(Sub(stage_aim, gun_.previous_aim));
  const float changed = Length(Sub(o, gun_.previous_offset));
  // Both counters measure unbroken runs: one call at or over its limit returns that counter to
  // zero.
  gun_.still = moved < 0.001f ? gun_.still + 1 : 0;
  gun_.stable = changed < 0.096f ? gun_.stable + 1 : 0;
  gun_.previous_aim = stage_aim;
  gun_.previous_offset = o;
  // The call counter advances only while tracing is on, giving a line on each 30th traced call,
  // plus one whenever the seeded state differs from the last traced one.
  if (AnchorTraceOn() && (++gun_.trace_calls % 30 == 0 || gun_.trace_seeded != gun_.seeded)) {
    gun_.trace_seeded = gun_.seeded;
    LogMessage(0, "[anchor-trace] sp=%.4f dsp=%.4f dMag=%.1f still=%d dstill=%d seeded=%d disk=%d", moved, changed,
               Length(o), gun_.still, gun_.stable, gun_.seeded ? 1 : 0, gun_.from_disk ? 1 : 0);
  }

  // The version number is a cheap first test, so the name is compared only after it changes. A new
  // version with the same name keeps the anchor and the counters.
  const uint32_t version = RenderBridge::GetWeaponNameKeyVersion();
  if (!gun_.key_version_seen || version != gun_.key_version) {
    gun_.key_version_seen = true;
    gun_.key_version = version;
    const char* key = RenderBridge::GetWeaponNameKey();
    if (std::strcmp(key, gun_.key) != 0) {
      std::snprintf(gun_.key, sizeof gun_.key, "%s", key);
      // The old weapon's anchor must not pass for the new one's, and steady frames gathered with
      // the old weapon must not count towards a capture for the new one.
      gun_.seeded = gun_.from_disk = false;
      gun_.still = gun_.stable = 0;
    }
  }
  // While nothing is seeded the load is retried on each call, so an anchor that appears in the
  // registry later is still picked up.
  if (!gun_.seeded) {
    Vec3 loaded;
    const int result = LoadGunAnchor(frame_.registry, gun_.key, &loaded);
    if (result == kAnchorLoaded) {
      gun_.anchor = loaded;
      gun_.seeded = gun_.from_disk = true;
    } else if (result == kAnchorImplausible && !gun_.implausible_warned) {
      // Neither a reset nor a weapon change clears this flag here, so the retries above do not
      // repeat the warning.
      gun_.implausible_warned = true;
      LogMessage(1,
                 "[gun-anchor] persisted delta %.1f KR implausible (%.1f,%.1f,%.1f) @'%s' \xE2\x80\x94 discarded, "
                 "re-capturing",
                 Length(loaded), loaded.x, loaded.y, loaded.z, gun_.key);
    }
  }
  // An anchor captured since the last reset or weapon change is final. One from disk passes this
  // test, so it can still be refreshed by a steady capture.
  if (gun_.seeded && !gun_.from_disk) return;
  const bool plausible = Length(o) <= kMaxGunAnchorLength;
  // With nothing loaded, the live offset serves as a provisional anchor from the first plausible
  // call on. A loaded anchor is not overwritten by such unsettled values.
  if (!gun_.from_disk && plausible) gun_.anchor = o;
  // Six steady offsets in a row, the last three of them with the hand at rest, are needed, so the
  // sixth call after a reset is the earliest that can commit. During replay playback nothing is
  // committed, so recorded motion does not overwrite the player's saved anchor.
  if (gun_.still >= 3 && gun_.stable >= 6 && plausible && !frame_.replay_playing) {
    gun_.anchor = o;
    gun_.seeded = true;
    gun_.from_disk = false;
    // This stores the values in the registry only; the config save is scheduled separately on the
    // next line.
    SaveGunAnchor(frame_.registry, gun_.key, o);
    world.ScheduleConfigSave(true);
  }
}

// Picks one of three ways to place the weapon, in falling priority: the hands rig, the player's
// hand socket, then the bare tracked grip. At most one of them reaches MountWeapon per call, which
// keeps its engage counter from advancing twice.
void VrBodySystem::UpdateGunMount(VrWorld& world, drev::engine::RenderSnapshot& slot) {
  gun_.rig_placed = UpdateHandsRig(world, slot);
  // A true result means UpdateHandsRig has already mounted the weapon and filled the snapshot, so
  // going on would overwrite that placement.
  if (gun_.rig_placed) return;
  const ObjectHandle weapon = RenderBridge::GetWeaponModelObject();
  VrObject weapon_object;
  if (!weapon || !world.Object(weapon, &weapon_object)) return;
  const int main = frame_.main_hand == 0 ? 0 : 1;
  const ObjectHandle player_handle = world.PlayerHandle();
  VrObject player;
  gun_.socket_valid = false;
  Vec3 socket_position;
  Quat socket_rotation;
  if (player_handle && world.Object(player_handle, &player)) {
    // The socket is taken from the interpolated render pose when the frame interpolates, otherwise
    // from the simulated pose.
    const Vec3* base_p = frame_.interpolating ? &player.renderPosition : &player.position;
    const Quat* base_q = frame_.interpolating ? &player.renderRotation : &player.rotation;
    gun_.socket_valid = world.SocketTransform(player_handle, main == 1 ? "RightHand" : "LeftHand", base_p, base_q,
                                              &socket_position, &socket_rotation);
    if (gun_.socket_valid) gun_.socket_position = socket_position;
  }
  // Rounded to the nearest whole mode, so 1.4 selects mode 1. Mode 1 takes both position and
  // rotation from the socket; other values take only the position and let the aim pose turn the
  // weapon.
  const int mode = static_cast<int>(std::lround(GetWeaponCVarFloat(frame_.registry, "vr_gun_mode", 2.0f)));
  if (gun_.socket_valid) {
    if (mode == 1) {
      MountWeapon(world, slot, socket_position, socket_rotation);
      return;
    }
    Vec3 m = socket_position;
    // Moves the socket from the interpolated body to the simulated one. With the socket at x 10.5,
    // a render position of 10.0 and a simulated position of 10.2, the mount point becomes 10.7.
    if (frame_.interpolating) m = Add(m, Sub(player.position, player.renderPosition));
    // Without a valid aim there is no rotation to mount with, so the weapon keeps the transform it
    // had.
    if (aim_.aim_valid) {
      CaptureGunAnchor(world, m);
      MountWeapon(world, slot, m, aim_.aim_rotation);
    }
    // Having a socket rules out the grip fallback below, even when the aim was invalid and nothing
    // was mounted.
    return;
  }
  // Without a socket the grip stands in as the mount point, so the anchor learned here is the
  // grip's offset from the aim pose.
  if (aim_.grip_valid && aim_.aim_valid) {
    CaptureGunAnchor(world, aim_.grip_position);
    MountWeapon(world, slot, aim_.grip_position, aim_.aim_rotation);
  }
}

// Places the weapon with pivot p and rotation q, then its mods, and records the result in the
// snapshot's two mount blocks. The weapon's final transform has to come first, because the mod
// sockets and the marked points are derived from it.
void VrBodySystem::MountWeapon(VrWorld& world, drev::engine::RenderSnapshot& slot, const Vec3& p, const Quat& q) {
  const ObjectHandle handle = RenderBridge::GetWeaponModelObject();
  VrObject weapon;
  if (!handle || !world.Object(handle, &weapon)) return;
  const engine::CVarRegistry* registry = frame_.registry;
  const bool right = frame_.main_hand != 0;
  Vec3 scale = weapon.scale;
  const float gun_scale = GetWeaponCVarFloat(registry, "vr_gun_scale", 0.0f);
  // A setting of 0.01 or less, the default 0 included, keeps the object's own scale; a larger one
  // replaces it uniformly.
  if (gun_scale > 0.01f) scale = {gun_scale, gun_scale, gun_scale};
  // The sign of x mirrors the weapon for the left hand. SetScale stores that sign and the next
  // call reads it back, so the magnitude is taken first; plain negation would flip the weapon on
  // alternate frames.
  scale.x = right ? std::fabs(scale.x) : -std::fabs(scale.x);
  world.SetScale(handle, scale);
  // Remembering the model limits this log to changes of weapon model.
  if (weapon.model && gun_.logged_model != weapon.model) {
    gun_.logged_model = weapon.model;
    drev::compat::AnimState state;
    uint32_t anim = world.AnimState(handle, &state) ? state.animation : 0;
    KRVector dims;
    // The bounds test leaves the default dimensions for a model that lacks this animation.
    if (anim < weapon.model->animations.size()) dims = weapon.model->animations[anim].dims;
    LogMessage(0, "[F178] PV weapon '%s' nodes=%u userDims=(%.2f %.2f %.2f) x scale %.2f = world(%.1f %.1f %.1f)",
               weapon.file, static_cast<unsigned>(weapon.model->nodes.size()), dims.x, dims.y, dims.z, scale.x,
               dims.x * std::fabs(scale.x), dims.y * std::fabs(scale.y), dims.z * std::fabs(scale.z));
  }
  const float pitch = GetWeaponCVarFloat(registry, "vr_gun_pitch", 0.0f) * kDegrees;
  const float yaw = GetWeaponCVarFloat(registry, "vr_gun_yaw", 0.0f) * kDegrees;
  const float roll = GetWeaponCVarFloat(registry, "vr_gun_roll", 0.0f) * kDegrees;
  const Vec3 mount{GetWeaponCVarFloat(registry, "vr_gun_mount_x", 0.0f),
                   GetWeaponCVarFloat(registry, "vr_gun_mount_y", 0.0f),
                   GetWeaponCVarFloat(registry, "vr_gun_mount_z", 0.0f)};
  Vec3 position;
  Quat rotation;
  // Applies the user's angle and offset trim. The result can lie away from p, and pivotOffset
  // below records that difference.
  RotateAboutPivot(p, q, {}, pitch, yaw, roll, mount, &position, &rotation);
  world.SetTransform(handle, position, rotation);

  drev::engine::GunMountBlockB& b = slot.gunMountB;
  for (int t = 0; t < 3; ++t) {
    const ObjectHandle mod = RenderBridge::GetWeaponModObject(t);
    // An empty mod slot is skipped without touching its record or its logged state.
    if (!mod) continue;
    Vec3 sp;
    Quat sq;
    if (world.SocketTransform(handle, kModSockets[t], &position, &rotation, &sp, &sq)) {
      world.SetTransform(mod, sp, sq);
      // Mods take the weapon's scale with its sign, so they are mirrored along with it for the
      // left hand.
      world.SetScale(mod, scale);
      drev::engine::GunMountBlockB::Mod& record = b.mods[t];
      record.valid = 1;
      // Stored in the weapon's frame as well as in world space: position + Rotate(rotation,
      // localPosition) gives sp back, so the mod can be placed again from another weapon
      // transform.
      record.localPosition = Rotate(Conjugate(rotation), Sub(sp, position));
      record.localRotation = Mul(Conjugate(rotation), sq);
      record.position = sp;
      record.rotation = sq;
      // The stored state, 1 for posed and 2 for socket missing, limits these messages to changes
      // instead of one per frame.
      if (gun_.mod_state[t] != 1)
        LogMessage(0, "[F828] mod t=%d posed: socket '%s' local=(%.2f, %.2f, %.2f) gunScale=%.1f", t, kModSockets[t],
                   record.localPosition.x, record.localPosition.y, record.localPosition.z, gun_scale);
      gun_.mod_state[t] = 1;
    } else {
      if (gun_.mod_state[t] != 2)
        LogMessage(1, "[F828] mod t=%d: socket '%s' NOT found on the weapon model", t, kModSockets[t]);
      gun_.mod_state[t] = 2;
    }
  }

  drev::engine::GunMountBlockA& a = slot.gunMountA;
  a.valid = 1;
  a.mainHandRight = right ? 1 : 0;
  // UpdateHandsRig replaces this with 0 after the call when the rig did the placing.
  a.gunMode = static_cast<int32_t>(std::lround(GetWeaponCVarFloat(registry, "vr_gun_mode", 2.0f)));
  a.pivotOffset = Sub(p, position);
  a.pitch = pitch;
  a.yaw = yaw;
  a.roll = roll;
  // Until a reference height has been set, the current head height stands in for it.
  a.headHeight = frame_.reference_set ? frame_.reference_height : frame_.Head().y;
  a.mountOffset = mount;
  a.anchor = gun_.anchor;
  a.twoHandBlend = grip_.blend.blend;
  a.twoHandClass1 = grip_.class1 ? 1 : 0;
  RenderBridge::SetVrTwoHandGrip(grip_.blend.blend, grip_.class1);
  const bool engaged = grip_.blend.held != 0;
  // Counts the moments a two-hand hold begins, not the frames it lasts: held values 0, 1, 1, 0, 1
  // add two.
  if (engaged && !gun_.engaged_before) ++gun_.engage_count;
  gun_.engaged_before = engaged;
  a.engageCount = gun_.engage_count;
  a.weaponKeyVersion = RenderBridge::GetWeaponNameKeyVersion();
  a.twoHandYaw = GetWeaponCVarFloat(registry, "vr_gun_2h_yaw", 0.0f) * kDegrees;
  a.twoHandPitch = GetWeaponCVarFloat(registry, "vr_gun_2h_pitch", 0.0f) * kDegrees;
  a.twoHandAimAxis = grip_.aim_axis;
  // Cleared first, because the anchor needs a valid main grip; the flag tells readers whether the
  // two anchor fields were written on this call.
  a.twoHandAnchorValid = 0;
  if (aim_.grip_valid) {
    a.twoHandAnchor = TwoHandAnchor(world);
    a.twoHandAnchorWorld = TransformOffset(aim_.grip_position, q, a.twoHandAnchor, frame_.Units());
    a.twoHandAnchorValid = 1;
  }

  // The points the wrist panel marks.
  b.mountDebug = CalibrationOn() ? 1 : 0;
  b.mountPoint = Add(position, Rotate(rotation, mount));
  b.mountPointValid = 1;
  // The position may be left from an earlier frame, so it counts only together with the flag
  // below. The hands rig clears that flag because it mounts on the grip.
  b.socketPoint = gun_.socket_position;
  b.socketPointValid = gun_.socket_valid ? 1 : 0;
  // The grip points are indexed 0 for the main grip, 1 for the two-hand anchor, 2 for the off
  // hand's tracked grip and 3 for the muzzle.
  b.gripPoints[0] = aim_.grip_position;
  b.gripPointValid[0] = aim_.grip_valid ? 1 : 0;
  b.gripPoints[1] = a.twoHandAnchorWorld;
  b.gripPointValid[1] = a.twoHandAnchorValid;
  b.gripPoints[3] = grip_.muzzle;
  b.gripPointValid[3] = grip_.muzzle_valid ? 1 : 0;
  if (frame_.input) {
    const int off = frame_.main_hand == 0 ? 1 : 0;
    const VrHandPose& g = frame_.input->GripPose(off);
    if (g.valid) {
      Quat unused;
      HandToWorld(frame_, g, &b.gripPoints[2], &unused);
      b.gripPointValid[2] = 1;
    }
  }
}

// Decides whether the weapon model's own hands can be shown and, if so, fills the hands block,
// mounts the weapon on the tracked grip and sets the mount override. It needs this frame's
// hand_poses_ and grip_ to be ready. A false result hands the placement back to UpdateGunMount.
bool VrBodySystem::UpdateHandsRig(VrWorld& world, drev::engine::RenderSnapshot& slot) {
  const engine::CVarRegistry* registry = frame_.registry;
  const ObjectHandle weapon_handle = RenderBridge::GetWeaponModelObject();
  if (weapon_handle != rig_.last_weapon) {
    VrObject old;
    // The outgoing weapon loses its rig mark if it still exists; the marking further down reaches
    // only the current weapon.
    if (rig_.last_weapon && world.Object(rig_.last_weapon, &old)) world.MarkRigState(rig_.last_weapon, false);
    rig_.last_weapon = weapon_handle;
  }
  VrObject weapon, player, light;
  const bool have_weapon = weapon_handle && world.Object(weapon_handle, &weapon);
  const ObjectHandle player_handle = world.PlayerHandle();
  const bool have_player = player_handle && world.Object(player_handle, &player) && player.model;
  const ObjectHandle light_handle = RenderBridge::GetFlashlightModelObject();
  const bool flashlight = light_handle && world.Object(light_handle, &light) && (light.flags & 1);

  const float gun_scale = GetWeaponCVarFloat(registry, "vr_gun_scale", 0.0f);
  Vec3 scale{1, 1, 1};
  if (have_weapon) scale = weapon.scale;
  if (gun_scale > 0.01f) scale = {gun_scale, gun_scale, gun_scale};
  // The checks below need plain magnitudes; the mirroring sign is put back once the status is
  // known to be active.
  scale.x = std::fabs(scale.x);

  drev::compat::AnimState weapon_state;
  PvHandsRig::StatusInputs in;
  in.main_hand_right = frame_.main_hand != 0;
  in.visible_weapon = have_weapon && weapon.model && (weapon.flags & 1) && world.AnimState(weapon_handle, &weapon_state);
  const bool finite_scale = std::isfinite(scale.x) && std::isfinite(scale.y) && std::isfinite(scale.z) &&
                            scale.x > 0.0f && scale.y > 0.0f && scale.z > 0.0f;
  // visible_weapon comes first because it guarantees a non-null model. The separate test of
  // gun_scale matters for NaN: it fails the comparison above and leaves a finite weapon scale, yet
  // still rejects the rig.
  in.supported_rig = in.visible_weapon && weapon.model->HandRigComplete() && std::isfinite(gun_scale) && finite_scale;
  const BodyNodes& nodes = SharedBodyNodes();
  in.body_ik = body_active_ && hand_poses_.valid && have_player;
  if (in.body_ik) {
    const int count = static_cast<int>(player.model->nodes.size());
    // Both arms' nodes, shoulder to hand, must index into this player model; one missing node
    // turns the body arms off as a whole.
    for (int k = kLeftShoulder; k <= kRightHand; ++k) in.body_ik = in.body_ik && nodes.node[k] >= 0 && nodes.node[k] < count;
  }
  const int main = frame_.main_hand == 0 ? 0 : 1, off = 1 - main;
  // The main hand needs aim and grip, the off hand only its grip, and both arms must have been
  // solved this frame.
  in.tracking = frame_.input && frame_.input->AimPose(main).valid && frame_.input->GripPose(main).valid &&
                frame_.input->GripPose(off).valid && hand_poses_.hands[0].solved && hand_poses_.hands[1].solved;
  in.flashlight = flashlight;
  in.cinematic = frame_.cinematic;
  const int status = PvHandsRig::StatusOf(in);
  if (status != rig_.last_status) {
    rig_.last_status = status;
    LogMessage(0, "[pv-hands] %s", PvHandsRig::StatusName(status));
  }
  if (have_weapon) world.MarkRigState(weapon_handle, status == kPvActive);
  if (status != kPvActive) return false;

  // The same sign MountWeapon gives the object, so the wrist data computed below matches the
  // weapon as it is drawn.
  scale.x = in.main_hand_right ? scale.x : -scale.x;
  const ModelAsset& model = *weapon.model;
  drev::engine::PvHandsBlock& block = slot.handsBlock;
  block.active = 1;
  block.handsOnly = (model.handRig[drev::compat::kRigFlags] & 0xff) == 1;
  block.body = player_handle;
  block.bodyHidden = vars_->body_mode.GetFloat(registry, 1.0f) < 0.5f ? 1 : 0;
  PvHandsRig::HoldWeights(in.main_hand_right, grip_.blend.blend, flashlight, block.holdWeight);

  // weapon_pose_ is a shared buffer that FinishEntry refills with the player's pose, so the rig's
  // nodes are copied into the snapshot below.
  drev::compat::SamplePose(model, weapon_state, weapon_pose_);
  const int32_t lf = model.handRig[0], rf = model.handRig[1], lw = model.handRig[2], rw = model.handRig[3];
  const int count = static_cast<int>(weapon_pose_.size());
  if (std::max({lf, rf, lw, rw}) >= count) return false;
  block.scaledRightWrist = PvHandsRig::ScaledWristPosition(weapon_pose_[rw], scale);
  // The forearm offsets are taken before the off hand is snapped: the snap turns the wrist and
  // leaves the forearm, which would spoil the animation's own relation between them.
  block.forearmOffset[0] = RelativeRotation(weapon_pose_[lf], weapon_pose_[lw]);
  block.forearmOffset[1] = RelativeRotation(weapon_pose_[rf], weapon_pose_[rw]);
  if (grip_.class1 && !flashlight) PvHandsRig::SnapOffHandToGrip(model, weapon_pose_.data(), count);
  // The start index is read before the append. SetupEntry later points the weapon's entry at
  // exactly this range.
  block.weaponPoseStart = static_cast<uint32_t>(slot.nodes.size());
  block.weaponPoseCount = static_cast<uint32_t>(count);
  slot.nodes.insert(slot.nodes.end(), weapon_pose_.begin(), weapon_pose_.end());
  // handPose is indexed by the player's hand, 0 left and 1 right, while the rig has its own sides.
  // With the left hand as main the mirrored rig's right wrist is the player's left hand, hence the
  // swap.
  block.handPose[0] = MirrorScalePose(weapon_pose_[in.main_hand_right ? lw : rw], scale);
  block.handPose[1] = MirrorScalePose(weapon_pose_[in.main_hand_right ? rw : lw], scale);

  Vec3 aim_position, grip_position, off_grip;
  Quat aim_rotation, unused;
  HandToWorld(frame_, frame_.input->AimPose(main), &aim_position, &aim_rotation);
  HandToWorld(frame_, frame_.input->GripPose(main), &grip_position, &unused);
  // Only a hold that is not class1 turns the aim towards the off hand, in proportion to the blend;
  // a class1 hold keeps the main hand's aim as tracked.
  if (!grip_.class1 && grip_.blend.blend > 0.0f) {
    HandToWorld(frame_, frame_.input->GripPose(off), &off_grip, &unused);
    const float yaw = GetWeaponCVarFloat(registry, "vr_gun_2h_yaw", 0.0f) * kDegrees;
    const float pitch = GetWeaponCVarFloat(registry, "vr_gun_2h_pitch", 0.0f) * kDegrees;
    aim_rotation = AimBoneAt(aim_rotation, grip_position, off_grip, grip_.blend.blend, yaw, pitch, &grip_.aim_axis);
  }
  block.aimPosition = aim_position;
  block.aimRotation = aim_rotation;
  // Cleared before mounting so that MountWeapon doesn't publish a socket point the rig did not
  // use.
  gun_.socket_valid = false;
  MountWeapon(world, slot, grip_position, aim_rotation);
  // Has to follow MountWeapon, which writes the configured mode into this field.
  slot.gunMountA.gunMode = 0;
  VrObject placed;
  // Read back after mounting, since the trim settings may have moved the weapon off the grip.
  // SetupEntry and the body's arm reach work from this final transform.
  if (world.Object(weapon_handle, &placed)) {
    block.weaponPosition = placed.position;
    block.weaponRotation = placed.rotation;
  }
  drev::engine::WeaponMountOverride& o = slot.mountOverride;
  o.enabled = 1;
  o.handle = weapon_handle;
  o.position = block.weaponPosition;
  o.rotation = block.weaponRotation;
  o.aimPoint = aim_position;
  o.aimRotation = aim_rotation;
  return true;
}

// Completes one snapshot entry. The player may get a second, full-body pose appended; then
// SetupEntry, which acts only on the weapon and the player, applies the hands rig.
// AppendFullBodyPose stands last in the condition, so it is called only once the cheaper tests
// hold.
void VrBodySystem::FinishEntry(VrWorld& world, drev::engine::RenderSnapshotEntry& e, drev::engine::RenderSnapshot& s) {
  const ObjectHandle player = world.PlayerHandle();
  if (e.handle != 0 && e.handle == player && e.nodeCount > 0 && IsVrBodyPosePublished() && e.model &&
      !world.AppendFullBodyPose(player, e, s)) {
    // The full body for the views that show it: the player sampled again through the node
    // control, reading the published pose.
    const ModelAsset& model = *static_cast<const ModelAsset*>(e.model);
    drev::compat::AnimState state;
    if (!world.AnimState(player, &state)) state = drev::compat::AnimState{};
    world.TrackerSamples(player, samples_);
    drev::compat::NodeControl control;
    control.callback = &VrBodyNodeControl;
    control.object = player;
    // The flag brackets just this one sample, so that other sampling does not pick up the
    // published pose.
    SetUseVrBodyPose(true);
    drev::compat::SampleAnimation(model, state, samples_.data(), samples_.size(), &control, weapon_pose_);
    SetUseVrBodyPose(false);
    // The entry has a single node count for both poses, so a sample of another size is dropped and
    // the entry keeps its pose.
    if (weapon_pose_.size() == e.nodeCount) {
      e.renderPoseFirst = static_cast<int32_t>(s.nodes.size());
      s.nodes.insert(s.nodes.end(), weapon_pose_.begin(), weapon_pose_.end());
    }
  }
  // The arm reach in SetupEntry edits the range at nodeFirst, so the full-body copy appended above
  // keeps its own arms.
  PvHandsRig::SetupEntry(e, player, s);
}

// Runs the hand solvers on a snapshot whose entries are already finished, since both look their
// models up in the entry list. The vehicle block is reset first, so leaving a vehicle doesn't
// carry its old grips into this snapshot.
void VrBodySystem::PoseHands(VrWorld& world, drev::engine::RenderSnapshot& s) {
  drev::engine::VehicleHandsBlock& v = s.vehicleHands;
  v = {};
  const ObjectHandle vehicle = RenderBridge::GetVehicleModelObject();
  if (vehicle_.active && vehicle) {
    v.active = 1;
    v.body = world.PlayerHandle();
    v.rigModel = vehicle;
    for (int h = 0; h < 2; ++h) {
      v.hands[h].enabled = vehicle_.on_grip[h] ? 1 : 0;
      v.hands[h].handNode = vehicle_.hand_node[h];
      v.hands[h].forearmNode = vehicle_.forearm_node[h];
      v.hands[h].forearmOffset = vehicle_.grip_rotation[h];
    }
  }
  PvHandsRig::PoseHands(s);
  PvHandsRig::PoseVehicleHands(s);
}

// Publishes the socket of the hand opposite the main one, provided at least one of the four vital
// images has a size. valid is cleared first and set last, so an early return leaves the block
// marked unusable.
void VrBodySystem::AddHandSockets(VrWorld& world, drev::engine::RenderSnapshot& s) {
  drev::engine::HandSocketsBlock& b = s.handSockets;
  b.valid = 0;
  bool image = false;
  for (int i = 0; i < 4 && !image; ++i) {
    int32_t w = 0, h = 0, version = 0;
    image = RenderBridge::GetVitalImageInfo(i, &w, &h, &version, nullptr, 0) && w > 0 && h > 0;
  }
  if (!image) return;
  const ObjectHandle player = world.PlayerHandle();
  VrObject object;
  if (!player || !world.Object(player, &object) || !object.model) return;
  const bool right = frame_.main_hand != 0;
  Vec3 position;
  Quat rotation;
  const Vec3* base_p = frame_.interpolating ? &object.renderPosition : &object.position;
  const Quat* base_q = frame_.interpolating ? &object.renderRotation : &object.rotation;
  // The choice is the reverse of the weapon's: a right main hand puts this on "LeftHand".
  if (!world.SocketTransform(player, right ? "LeftHand" : "RightHand", base_p, base_q, &position, &rotation)) return;
  b.position = position;
  b.rotation = rotation;
  b.mainHandRight = right ? 1 : 0;
  b.referenceHeight = frame_.reference_height;
  b.valid = 1;
}

}  // namespace drev::vr
