#pragma once
// The weapon's late latch for the render worker's frames: the mount of the produced frame
// (the snapshot's gun mount block: main hand, mount mode, pivot angles and point, the
// learned anchor, the two-handed blend, limits, aim axis and support anchor, the mods'
// offsets) applied again to the controllers located at the frame's display time, so that
// the weapon, its mods, the scope picture and the ammunition card follow the hand; the
// hands rig's placement where the weapon cannot be latched; and the item in the other hand
// (the flashlight) on that hand located at the same time.
#include "render/frame/render_camera.h"
#include "render/frame/render_snapshot.h"

namespace drev::vr {

class GunMountWeaponLatch final : public engine::WeaponLateLatch {
 public:
  void Latch(const engine::RenderSnapshot& snapshot, engine::RenderControllerLocator& locator,
             engine::LateLatchedPoses* poses) override;

 private:
  // The weapon, its mods and the support anchor from the located controllers.
  void LatchWeapon(const engine::RenderSnapshot& snapshot, engine::RenderControllerLocator& locator,
                   engine::LateLatchedPoses* poses);
};

}  // namespace drev::vr
