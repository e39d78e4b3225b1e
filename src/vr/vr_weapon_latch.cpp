#include "vr/vr_weapon_latch.h"

#include "vr/body_geometry.h"
#include "vr/pose_ops.h"
#include "vr/vr_math.h"

namespace drev::vr {

void GunMountWeaponLatch::Latch(const engine::RenderSnapshot& s, engine::RenderControllerLocator& locator,
                                engine::LateLatchedPoses* poses) {
  using engine::ControllerSpace;
  const engine::GunMountBlockA& a = s.gunMountA;
  // Mode 1 hangs the weapon on the animated hand socket: nothing of it follows the controller.
  if (!a.valid || a.gunMode == 1) return;
  const int main = a.mainHandRight ? 1 : 0;
  const float reference = a.headHeight;
  Vec3 aim_position, grip_position;
  Quat aim_rotation, grip_rotation;
  if (!locator.Locate(main, ControllerSpace::kAim, reference, &aim_position, &aim_rotation)) return;
  if (!locator.Locate(main, ControllerSpace::kGrip, reference, &grip_position, &grip_rotation)) return;
  if (a.twoHandBlend > 0.0f && !a.twoHandClass1) {
    Vec3 off_grip;
    Quat unused;
    if (locator.Locate(1 - main, ControllerSpace::kGrip, reference, &off_grip, &unused))
      aim_rotation = AimBoneAt(aim_rotation, grip_position, off_grip, a.twoHandBlend, a.twoHandYaw, a.twoHandPitch,
                               &a.twoHandAimAxis);
  }
  const float units = 64.0f / (s.worldScale > 0.0f ? s.worldScale : 1.0f);
  if (a.twoHandAnchorValid) {
    poses->support.valid = true;
    poses->support.position = TransformOffset(grip_position, aim_rotation, a.twoHandAnchor, units);
    poses->support.rotation = aim_rotation;
  }
  // The hands rig (mode 0) holds the weapon at the main grip; the other modes at the learned
  // anchor ahead of the aim pose.
  const Vec3 reference_point = a.gunMode == 0 ? grip_position : Add(aim_position, Rotate(aim_rotation, a.anchor));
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
