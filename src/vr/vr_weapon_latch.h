#pragma once
// The weapon's late latch for the render worker's frames: the mount of the produced frame
// (the snapshot's gun mount block: main hand, mount mode, pivot angles and point, the
// learned anchor, the two-handed blend, limits, aim axis and support anchor, the mods'
// offsets) applied again to the controllers located at the frame's display time, so that
// the weapon, its mods, the scope picture and the ammunition card follow the hand.
#include "render/frame/render_camera.h"
#include "render/frame/render_snapshot.h"

namespace drev::vr {

class GunMountWeaponLatch final : public engine::WeaponLateLatch {
 public:
  void Latch(const engine::RenderSnapshot& snapshot, engine::RenderControllerLocator& locator,
             engine::LateLatchedPoses* poses) override;
};

}  // namespace drev::vr
