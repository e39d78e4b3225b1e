#pragma once
// The application's VR state (app_vr.cpp, vr_frame_loop.cpp, vr_eye_pass.cpp): the OpenXR
// session and controllers, the panels, the eyes' world view and overlays, the body, and
// what one headset frame hands the next. Built only with the VR component (and the frame
// composition, the collision world and the engine server it draws through).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_vr_body.h"
#include "app/base/cvar.h"
#include "app/frame_composer.h"
#include "app/vr_frame_input.h"
#include "engine/server/server_console.h"
#include "render/core/world_renderer.h"
#include "render/frame/cinematic_window.h"
#include "render/frame/entry_replay.h"
#include "render/frame/menu_panel.h"
#include "render/frame/render_camera.h"
#include "render/frame/spectator.h"
#include "render/frame/vr_reticle.h"
#include "render/frame/world_view_renderer.h"
#include "vr/body_lines.h"
#include "vr/eye_views.h"
#include "vr/stage_panels.h"
#include "vr/vr_controller_locator.h"
#include "vr/vr_eye_passes.h"
#include "vr/vr_game_input.h"
#include "vr/vr_hud_panels.h"
#include "vr/vr_input.h"
#include "vr/vr_lens_insets.h"
#include "vr/vr_overlay_panels.h"
#include "vr/vr_session.h"
#include "vr/vr_settings.h"
#include "vr/vr_weapon_latch.h"

namespace drev::engine {

// The game's side of the controller mapping: the input bindings and the client shell host.
class AppVrGameInput final : public vr::VrGameInput, public VrMenuKeySink {
 public:
  explicit AppVrGameInput(AppClientShellHost* host) : host_(host) {}
  void SetCommandState(int32_t code, bool on) override { drev::compat::InputBindings::Instance().SetCommandState(code, on); }
  void AddMouseDelta(float dx, float dy) override { drev::compat::InputBindings::Instance().AddMouseDelta(dx, dy); }
  bool HasHost() override { return host_ != nullptr; }
  void CommandOn(int32_t code) override {
    if (host_) host_->OnCommandOn(code);
  }
  void CommandOff(int32_t code) override {
    if (host_) host_->OnCommandOff(code);
  }
  void MouseMove(int x, int y) override {
    if (host_) host_->OnMouseMove(x, y);
  }
  void LButtonDown(int x, int y) override {
    if (host_) host_->OnLButtonDown(x, y);
  }
  void LButtonUp(int x, int y) override {
    if (host_) host_->OnLButtonUp(x, y);
  }
  void MouseWheel(int delta) override {
    if (host_) host_->OnMouseWheel(delta, 0);
  }
  void KeyDown(int key) override {
    if (host_) host_->OnKeyDown(key, 0);
  }
  void SkipCinematic() override {
    if (host_) host_->SkipCinematic();
  }

 private:
  AppClientShellHost* host_;
};

vr::EyePose PoseOf(const vr::VrView& v);
vr::EyeFov FovOf(const vr::VrView& v);

// The world view the eye and panel passes draw through until the frame composition's world
// pass takes it over: the world renderer alone from the pass's view (no entries, dynamic
// lights or shadows; the light animation states are the flat view's). Said once.
class InterimEyeWorldView final : public WorldViewRenderer {
 public:
  void Bind(drev::render::WorldRenderer* world, const RenderSnapshot* snapshot) {
    world_ = world;
    snapshot_ = snapshot;
  }
  const RenderSnapshot* Snapshot() const override { return world_ && world_->Loaded() ? snapshot_ : nullptr; }
  void RenderWorld(const WorldViewRequest& r) override;

 private:
  drev::render::WorldRenderer* world_ = nullptr;
  const RenderSnapshot* snapshot_ = nullptr;
  uint64_t last_frame_ = 0;
  bool drawn_any_ = false;
  bool said_ = false;
};

// The distance between the two latched eyes in world units; a usual separation when the
// runtime reports both eyes in one place.
float LatchedEyeSeparation(const vr::VrSession& s);

// Points the panel passes at the composition's world pass (or the interim view without
// one) drawing `slot`, and begins its player views; the caller ends them.
WorldViewRenderer* BeginPanelWorldView(InterimEyeWorldView& eye_world, vr::VrWorldPasses& passes,
                                       FrameComposer& composer, drev::render::WorldRenderer* world,
                                       const RenderSnapshot* slot);

// The player's overlays inside each eye's world pass, in the pass's order: after the
// entries the weapon and vitals cards, then the wrist panel; the game's overlay panels and
// the controller labels (neither while a cinematic is on a panel); after the translucent
// world the open weapon wheel. Armed only while the VR frame draws its eyes: other views
// of the world pass (panels, lenses, the spectator, the flat frame) draw none of them.
class VrEyeOverlays final : public WorldPassOverlays {
 public:
  struct Frame {
    ParticleRenderer* particles = nullptr;
    const CVarRegistry* registry = nullptr;
    vr::VrHudPanels::Pose off_hand, weapon;
    // Between the eyes: both eyes place and face their cards towards this one point.
    vr::Vec3 head;
    bool cinematic_panel = false;
    bool cinematic_window = false;
    bool wrist_and_wheel = false;  // the body prepared its wrist panel or wheel this frame
  };
  VrEyeOverlays(vr::VrHudPanels* hud, vr::VrOverlayPanels* panels) : hud_(hud), panels_(panels) {}
  void SetBody(AppVrBody* body) { body_ = body; }
  void Arm(const Frame& frame) {
    frame_ = frame;
    armed_ = frame.particles != nullptr;
  }
  void Disarm() { armed_ = false; }
  bool WheelOpen() const { return armed_ && frame_.wrist_and_wheel && body_ && body_->WheelShown(); }

  void HudPasses(const WorldPassView& view) override;
  void OverlayPanels(const WorldPassView& view, bool first_pass) override;
  void WeaponWheel(const WorldPassView& view) override;

 private:
  bool Drawing(const WorldPassView& view) const { return armed_ && view.kind == kWorldViewPlayer; }

  vr::VrHudPanels* hud_;
  vr::VrOverlayPanels* panels_;
  AppVrBody* body_ = nullptr;
  Frame frame_;
  bool armed_ = false;
};

// The "[perf]" phases of the VR frame over a window of about five seconds.
struct PerfTraceWindow {
  double sums[5] = {0, 0, 0, 0, 0};
  int frames = 0;
  double start = -1.0;
};

struct App::VrState {
  std::unique_ptr<vr::VrSession> session;
  std::unique_ptr<vr::VrInput> input;
  std::unique_ptr<vr::VrEyePasses> panel_view;  // menus, loading screens, cut-scenes
  InterimEyeWorldView eye_world;
  WorldViewRenderer* world_view = nullptr;  // the eyes' and spectator's world view this frame
  EyeWorldPassCheck eye_check;
  vr::VrWorldPasses world_passes{nullptr, nullptr};
  RenderCameraInterpolator camera;
  SpectatorView spectator;
  VrMenuTargets menu_targets;
  VrCinematicTargets cine_targets;
  vr::VrHudPanels hud;
  vr::VrLensInsets lenses;
  vr::VrOverlayPanels overlays;
  VrEyeOverlays eye_overlays{&hud, &overlays};
  // The hooks stay installed for every world pass of the headset, armed only while the eyes
  // are drawn: a panel pass before the first eye frame draws none of them, as after it.
  void InstallEyeOverlays(FrameComposer& composer) {
    composer.SetOverlays(&eye_overlays, [this] { return eye_overlays.WheelOpen(); });
  }
  vr::SessionControllerLocator locator;
  vr::GunMountWeaponLatch weapon_latch;
  VrEntryReplay entry_replay;  // the draw list's replay in the render worker's frames
  VrPointerLines pointer_lines;
  bool said_room_scale = false;
  bool eyes_saw_world = false;  // this frame
  double eye_ms[2] = {0, 0};    // VORLEN_VR_EYE_TIMING sums
  int eye_frames = 0;
  vr::EyeWorldView eye_view[2];
  vr::CurvedPanel menu_panel, second_panel;
  vr::EyeViews views;
  bool views_valid = false;
  vr::VrSettingsState settings;
  vr::VrControllerMapper mapper;
  vr::VrPanelPointer pointer;
  VrMenuButton menu_button;
  VrMenuKeys menu_keys;
  RoomscaleTracker roomscale;
  bool worker_may_render = false;
  std::atomic<bool> cinematic_panel{false};
  std::atomic<bool> cine_visible{false};  // the main thread's cinematic window, for the worker
  bool cine_window_said = false;          // the first cinematic window frame was logged
  // Eye 0's pose of the worker's last frame, for the main thread's sound listener.
  std::mutex listener_mutex;
  bool listener_new = false;
  vr::Vec3 listener_position;
  vr::Quat listener_rotation;
  char last_profile[256] = {};
  CVarHandle cine_panel_var{"vr_cine_panel"};
  double last_pointer_log = -1e30;
  PerfTraceWindow perf;
  std::unique_ptr<AppVrBody> body;
  bool world_up = false;  // the last tick's
  vr::BodyLinesStandIn body_lines;
  VrReticleRenderer reticle;
  RenderSnapshotEntry eye_body;
  std::vector<drev::compat::NodeTransform> eye_poses;
  // The drawing side's facts of this frame for the replayed world passes' hand latch.
  vr::LateLatchView pass_latch;
  bool pass_latch_set = false;
};

}  // namespace drev::engine
