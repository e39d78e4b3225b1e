#pragma once
// The VR body in the program: the client world seen through vr::VrWorld, the body, weapon
// and hands steps inside snapshot production, the weapon wheel and two-handed grip of the
// VR frame, the late hand latch before the eyes are drawn, and the demo stand-in that lets
// a world-only boot drive one of its models as the player's body until the game's player
// exists in this build.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/frame/render_camera.h"
#include "render/frame/snapshot_producer.h"
#include "vr/late_latch.h"
#include "vr/vr_body_system.h"
#include "vr/weapon_wheel.h"
#include "vr/weapon_wheel_draw.h"
#include "vr/wrist_panel.h"

namespace drev::assets {
class VFS;
}
namespace drev::engine {
class ParticleRenderer;
}

namespace drev::engine {

class App;

// A HUD icon through the file system (the reticle's icons, the camera visor, the wheel's
// weapons): a sprite's first frame (the top level of its DTX texture), or a PCX picture
// whose pure black is transparent. RGBA bytes, rows top first.
bool LoadHudIconFrom(const drev::assets::VFS* vfs, const char* file, std::vector<uint8_t>* rgba, int32_t* width,
                     int32_t* height);

// What the application tells the body before each VR frame's tick.
struct AppVrBodyFrame {
  vr::VrFrame frame;
  bool in_gameplay = false;
  bool world_only_boot = false;  // no game code: the demo stand-in may pick a body
};

class AppVrBody final : public SnapshotVrSteps {
 public:
  explicit AppVrBody(App* app);
  ~AppVrBody() override;

  void BeginFrame(const AppVrBodyFrame& facts);
  // After the controllers are read: the two-handed grip.
  void UpdateControls();
  void RequestCalibrationToggle();
  // The weapon wheel: stepped with the game input of the VR frame, closed without it.
  vr::WeaponWheelInput& Wheel() { return wheel_; }
  bool CalibrationOn() const { return body_.CalibrationOn(); }

  // Snapshot production.
  void UpdateBody(const ProduceFrame& frame) override;
  void FillSlot(RenderSnapshot& slot) override;
  void FinishEntry(RenderSnapshotEntry& entry, RenderSnapshot& slot) override;
  void AfterEntries(RenderSnapshot& slot) override;
  // A walking or a seated body was built this frame.
  bool BodyShown() const override { return body_.BodyActive() || body_.VehicleBodyActive(); }
  // Both eyes at the views latched for this frame, about the slot's camera.
  int CurrentViewFrusta(const RenderSnapshot& slot, Frustum* out, int room) override;

  // Drawing thread, once per drawn frame: the body's late-latched poses for the eyes; the
  // body item is copied from the slot. False without a body to draw.
  bool LatchForEyes(const RenderSnapshot& slot, const vr::LateLatchView& view, RenderSnapshotEntry* body,
                    std::vector<drev::compat::NodeTransform>* poses);

  // Drawing thread, in each replayed world pass after its entries: the hands latched again on
  // the pass's replayed body item (found among the copies) and its node-pose list.
  void LatchPass(const RenderSnapshot& slot, RenderSnapshotEntry* copies, int count,
                 std::vector<drev::compat::NodeTransform>& poses, const vr::LateLatchView& view);

  // Drawing thread, once per drawn frame after LatchForEyes: the open weapon wheel and the
  // wrist panel with the calibration aids of the slot (head: the head's world position);
  // false when neither is shown. Then, in each eye's world pass, the wrist panel after the
  // HUD cards and the wheel after the translucent world. Release on the GL thread at
  // shutdown.
  // late_aim: the main hand's aim located by the drawing thread (the render worker's frame,
  // which must not read the main thread's frame facts); null: the main thread's frame.
  bool PrepareOverlays(const RenderSnapshot& slot, const KRVector& head, const LatchedPose* late_aim = nullptr);
  void DrawWristPanel(ParticleRenderer& particles, const float* view_projection);
  bool WheelShown() const { return wheel_shown_; }
  void DrawWeaponWheel(ParticleRenderer& particles, const float* view_projection);
  void ReleaseOverlays();

  vr::VrBodySystem& Body() { return body_; }
  // The player's body this frame (the game's player, or the demo stand-in's model).
  ObjectHandle BodyHandle() const;

 private:
  class World;
  App* app_;
  std::unique_ptr<World> world_;
  vr::VrBodySystem body_;
  vr::WeaponWheelInput wheel_;
  vr::LateHandLatch latch_;
  vr::WristPanel wrist_;
  vr::WeaponWheelDrawer wheel_drawer_;
  bool wrist_shown_ = false, wheel_shown_ = false;
  // The body's handle as the last body update saw it, for the drawing thread.
  std::atomic<ObjectHandle> body_handle_{0};
  AppVrBodyFrame facts_;
};

}  // namespace drev::engine
