#include "vr/vr_weapon_latch.h"

#include "vr/body_geometry.h"
#include "vr/pose_ops.h"
#include "vr/vr_math.h"

namespace drev::vr {

void GunMountWeaponLatch::Latch(const engine::RenderSnapshot& s, engine::RenderControllerLocator& locator,
                                engine::LateLatchedPoses* poses) {
  LatchWeapon(s, locator, poses);
  // The weapon the hands rig placed keeps that placement when it could not be latched.
  const engine::WeaponMountOverride& o = s.mountOverride;
  if (o.enabled && !poses->weapon.valid) {
    poses->weapon = {true, o.position, o.rotation};
    poses->aimPoint = o.aimPoint;
    poses->aimRotation = o.aimRotation;
  }
  // The item in the other hand: its produced pose, or the same offset on that hand's aim
  // pose located now.
  const engine::HandItemBlock& item = s.handItem;
  if (item.present) {
    poses->item = {true, item.position, item.rotation};
    Vec3 position;
    Quat rotation;
    if (locator.Locate(item.hand == 0 ? 1 : 0, engine::ControllerSpace::kAim, item.heightReference, &position,
                       &rotation)) {
      poses->item.position = Add(position, Rotate(rotation, item.offset));
      poses->item.rotation = rotation;
    }
  }
}

void GunMountWeaponLatch::LatchWeapon(const engine::RenderSnapshot& s, engine::RenderControllerLocator& locator,
                                      engine::LateLatchedPoses* poses) {
  using engine::ControllerSpace;
  const engine::GunMountBlockA& a = s.gunMountA;
  // Mode 1 hangs the weapon on the animated hand socket: nothing of it follows the controller.
  if (!a.valid || a.gunMode == 1) return;
  const bool held_by_rig = s.mountOverride.enabled != 0;
  const bool two_handed = a.twoHandBlend > 0.0f && !a.twoHandClass1;
  const int main = a.mainHandRight ? 1 : 0;
  const float reference = a.headHeight;
  Vec3 aim_position, grip_position;
  Quat aim_rotation, grip_rotation;
  if (!locator.Locate(main, ControllerSpace::kAim, reference, &aim_position, &aim_rotation)) return;
  // The main grip is needed where the weapon is held at it (the hands rig), for the
  // two-handed turn and for the support anchor.
  const bool grip = (held_by_rig || two_handed || a.twoHandAnchorValid) &&
                    locator.Locate(main, ControllerSpace::kGrip, reference, &grip_position, &grip_rotation);
  if (held_by_rig && !grip) return;
  if (two_handed && grip) {
    Vec3 off_grip;
    Quat unused;
    if (locator.Locate(1 - main, ControllerSpace::kGrip, reference, &off_grip, &unused))
      aim_rotation = AimBoneAt(aim_rotation, grip_position, off_grip, a.twoHandBlend, a.twoHandYaw, a.twoHandPitch,
                               &a.twoHandAimAxis);
  }
  const float units = 64.0f / (s.worldScale > 0.0f ? s.worldScale : 1.0f);
  if (a.twoHandAnchorValid && grip) {
    poses->support.valid = true;
    poses->support.position = TransformOffset(grip_position, aim_rotation, a.twoHandAnchor, units);
    poses->support.rotation = aim_rotation;
  }
  // The hands rig holds the weapon at the main grip; the ordinary mount at the learned anchor
  // ahead of the aim pose.
  const Vec3 reference_point = held_by_rig ? grip_position : Add(aim_position, Rotate(aim_rotation, a.anchor));
  Vec3 position;
  Quat rotation;
  RotateAboutPivot(reference_point, aim_rotation, {}, a.pitch, a.yaw, a.roll, a.mountOffset, &position, &rotation);
  poses->weapon = {true, position, rotation};
  poses->aimPoint = aim_position;
  poses->aimRotation = aim_rotation;
  for (int t = 0; t < 3; ++t) {
    const engine::GunMountBlockB::Mod& mod = s.gunMountB.mods[t];
    if (!mod.valid) continue;
    poses->mods[t] = {true, Add(position, Rotate(rotation, mod.localPosition)), Mul(rotation, mod.localRotation)};
  }
}

}  // namespace drev::vr
