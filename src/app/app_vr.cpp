// VR in the application: the OpenXR session and controllers at start-up, the eye
// swapchains last, and the VR frame (the main thread drives the headset: wait and begin,
// controllers, tick, eye views, settings, input, both eyes, submit).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/game_module.h"
#include "render/core/gl_functions.h"
#include "app/load_hold_timer.h"
#include "app/vr_frame_input.h"
#if DREV_HAVE_AUDIO
#include "audio/sound_front.h"
#endif

#if DREV_HAVE_VR
#include "render/frame/render_bridge.h"
#include "vr/eye_views.h"
#include "vr/stage_panels.h"
#include "vr/vr_controller_locator.h"
#include "vr/vr_weapon_latch.h"
#include "vr/vr_eye_passes.h"
#include "vr/vr_hud_panels.h"
#include "vr/vr_lens_insets.h"
#include "vr/vr_overlay_panels.h"
#include "vr/vr_game_input.h"
#include "vr/vr_input.h"
#include "vr/vr_session.h"
#include "vr/vr_settings.h"
#endif
#if DREV_HAVE_SERVER
#include "engine/server/server_console.h"
#endif
#if DREV_HAVE_CLIENT_RENDER
#include "engine/client/client_render_binding.h"
#include "engine/client/engine_client.h"
#endif
#include "render/frame/snapshot_producer.h"
#include "render/frame/video_player.h"
#if DREV_HAVE_VR && DREV_HAVE_RENDER_FRAME
#include "app/frame_composer.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/render_core.h"
#include "render/core/world_renderer.h"
#include "render/core/drawer_2d.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/cinematic_window.h"
#include "render/frame/entry_replay.h"
#include "render/frame/menu_panel.h"
#include "render/frame/render_camera.h"
#include "render/frame/render_pools.h"
#include "render/frame/spectator.h"
#include "render/frame/flat_frame.h"
#include "render/frame/world_view_renderer.h"
#endif
#if DREV_HAVE_VR_BODY
#include "app/app_vr_body.h"
#include "vr/hands_rig.h"
#include "render/frame/vr_reticle.h"
#include "vr/body_geometry.h"
#include "vr/body_lines.h"
#include "vr/calibration.h"
#endif

namespace drev::engine {

#if DREV_HAVE_VR

namespace {

// The game's side of the controller mapping: the input bindings and the client shell host.
class AppVrGameInput final : public vr::VrGameInput, public VrMenuKeySink {
 public:
  explicit AppVrGameInput(AppClientShellHost* host) : host_(host) {}
  void SetCommandState(int32_t code, bool on) override {
#if DREV_HAVE_SERVER
    drev::compat::InputBindings::Instance().SetCommandState(code, on);
#endif
  }
  void AddMouseDelta(float dx, float dy) override {
#if DREV_HAVE_SERVER
    drev::compat::InputBindings::Instance().AddMouseDelta(dx, dy);
#endif
  }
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

vr::EyePose PoseOf(const vr::VrView& v) {
  const XrPosef& p = v.pose;
  return {{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w},
          {p.position.x, p.position.y, p.position.z}};
}
vr::EyeFov FovOf(const vr::VrView& v) { return {v.fov.angleLeft, v.fov.angleRight, v.fov.angleUp, v.fov.angleDown}; }

#if DREV_HAVE_RENDER_FRAME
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
  void RenderWorld(const WorldViewRequest& r) override {
    if (!Snapshot() || r.width <= 0 || r.height <= 0 || !r.view || !r.projection) return;
    if (!said_) {
      said_ = true;
      LogMessage(0,
                 "[vr] eye world view: the world renderer draws the world for each eye; entries, dynamic lights and "
                 "shadows wait for the frame composition's world pass");
    }
    drev::render::WorldRenderer& w = *world_;
    // Once per snapshot: the clocks and the frame's reflection planes.
    if (!drawn_any_ || snapshot_->frameNumber != last_frame_) {
      drawn_any_ = true;
      last_frame_ = snapshot_->frameNumber;
      drev::render::WorldFrameInputs& in = w.Inputs();
      in.scene_time = snapshot_->timeStamp;
      in.sprite_clock = snapshot_->timeStamp;
      in.plane_ready = -1;
      ++in.frame_counter;
      w.MergeReflectionPlanes(nullptr, 0);
    }
    const KRVector& c = r.cameraPosition ? *r.cameraPosition : snapshot_->cameraPosition;
    const float camera[3] = {c.x, c.y, c.z};
    w.ComputeVisibility(camera);
    if (!w.MergedReflectionPlanes().empty()) w.RenderPlanarReflection(r.view, r.projection, 0, r.width, r.height);
    const auto& gl = drev::render::GL();
    gl.Viewport(0, 0, r.width, r.height);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.DepthMask(GL_TRUE);
    gl.StencilMask(0xFF);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    w.CollectVisibleMirrors(r.view, r.projection);
    w.RenderMirrors(r.view, r.projection, nullptr);
    w.Draw(r.view, r.projection, true, 1);
    w.Draw(r.view, r.projection, true, 2);
  }

 private:
  drev::render::WorldRenderer* world_ = nullptr;
  const RenderSnapshot* snapshot_ = nullptr;
  uint64_t last_frame_ = 0;
  bool drawn_any_ = false;
  bool said_ = false;
};

// The distance between the two latched eyes in world units; a usual separation when the
// runtime reports both eyes in one place.
float LatchedEyeSeparation(const vr::VrSession& s) {
  const XrVector3f& a = s.latched[0].pose.position;
  const XrVector3f& b = s.latched[1].pose.position;
  float separation = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) * 64.0f;
  if (!(separation > 0)) separation = 4.032f;
  return separation;
}

// Points the panel passes at the composition's world pass (or the interim view without
// one) drawing `slot`, and begins its player views; the caller ends them.
WorldViewRenderer* BeginPanelWorldView(InterimEyeWorldView& eye_world, vr::VrWorldPasses& passes,
                                       FrameComposer& composer, drev::render::WorldRenderer* world,
                                       const RenderSnapshot* slot) {
  eye_world.Bind(world, slot);
  WorldViewRenderer* view = &eye_world;
  if (WorldPass* pass = composer.WorldView()) {
    pass->SetSnapshot(slot);
    view = pass;
  }
  passes.SetWorldView(view);
  view->BeginPlayerViews();
  return view;
}
#endif

#if DREV_HAVE_RENDER_FRAME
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
#if DREV_HAVE_VR_BODY
  void SetBody(AppVrBody* body) { body_ = body; }
#endif
  void Arm(const Frame& frame) {
    frame_ = frame;
    armed_ = frame.particles != nullptr;
  }
  void Disarm() { armed_ = false; }
  bool WheelOpen() const {
#if DREV_HAVE_VR_BODY
    return armed_ && frame_.wrist_and_wheel && body_ && body_->WheelShown();
#else
    return false;
#endif
  }

  void HudPasses(const WorldPassView& view) override {
    if (!Drawing(view)) return;
    vr::VrHudPanels::Frame hud;
    hud.view_projection = view.viewProjection.data();
    hud.head = frame_.head;
    hud.cinematic_panel = frame_.cinematic_panel;
    hud.particles = frame_.particles;
    hud.registry = frame_.registry;
    hud.off_hand = frame_.off_hand;
    hud.weapon = frame_.weapon;
    hud_->DrawWeaponHud(hud);
    hud_->DrawVitalsHud(hud);
#if DREV_HAVE_VR_BODY
    if (frame_.wrist_and_wheel && body_) body_->DrawWristPanel(*frame_.particles, view.viewProjection.data());
#endif
  }
  void OverlayPanels(const WorldPassView& view, bool first_pass) override {
    if (!Drawing(view) || frame_.cinematic_panel) return;
    vr::VrOverlayPanels::WorldFrame wf;
    wf.view_projection = view.viewProjection.data();
    wf.right = {view.view[0], view.view[4], view.view[8]};
    wf.up = {view.view[1], view.view[5], view.view[9]};
    wf.head = frame_.head;
    wf.weapon = frame_.weapon;
    wf.cinematic = frame_.cinematic_window;
    wf.particles = frame_.particles;
    wf.registry = frame_.registry;
    if (first_pass)
      panels_->DrawWorldOverlayPanels(wf);
    else
      panels_->DrawControllerLabels(wf);
  }
  void WeaponWheel(const WorldPassView& view) override {
#if DREV_HAVE_VR_BODY
    if (Drawing(view) && WheelOpen()) body_->DrawWeaponWheel(*frame_.particles, view.viewProjection.data());
#else
    (void)view;
#endif
  }

 private:
  bool Drawing(const WorldPassView& view) const { return armed_ && view.kind == kWorldViewPlayer; }

  vr::VrHudPanels* hud_;
  vr::VrOverlayPanels* panels_;
#if DREV_HAVE_VR_BODY
  AppVrBody* body_ = nullptr;
#endif
  Frame frame_;
  bool armed_ = false;
};
#endif

struct PerfTraceWindow {
  double sums[5] = {0, 0, 0, 0, 0};
  int frames = 0;
  double start = -1.0;
};

}  // namespace

struct App::VrState {
  std::unique_ptr<vr::VrSession> session;
  std::unique_ptr<vr::VrInput> input;
  std::unique_ptr<vr::VrEyePasses> panel_view;  // menus, loading screens, cut-scenes
#if DREV_HAVE_RENDER_FRAME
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
#endif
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
#if DREV_HAVE_VR_BODY
  std::unique_ptr<AppVrBody> body;
  bool world_up = false;  // the last tick's
  vr::BodyLinesStandIn body_lines;
  VrReticleRenderer reticle;
  RenderSnapshotEntry eye_body;
  std::vector<drev::compat::NodeTransform> eye_poses;
  // The drawing side's facts of this frame for the replayed world passes' hand latch.
  vr::LateLatchView pass_latch;
  bool pass_latch_set = false;
#endif
};

void App::VrStateDeleter::operator()(VrState* state) const { delete state; }

SnapshotVrSteps* App::VrBodySteps() const {
#if DREV_HAVE_VR_BODY
  return vr_state_ ? vr_state_->body.get() : nullptr;
#else
  return nullptr;
#endif
}

bool App::VrSessionUp() const { return vr_state_ && vr_state_->session; }

void App::FillVrProduceFacts(ProduceFrame* frame) const {
  if (!VrSessionUp()) return;
  const VrState& v = *vr_state_;
  auto& out = frame->vr;
  const vr::VrHeightCalibration& cal = v.settings.calibration;
  const vr::Vec3 head = v.views_valid ? v.views.HeadCentre() : vr::Vec3{};
  out.active = true;
  // The recentred head origin; before the first anchoring the head itself (no lean).
  const vr::Vec3 anchor = cal.roomscale_anchor_valid ? cal.roomscale_anchor : head;
  out.anchor = {anchor.x, anchor.y, anchor.z};
  out.worldScale = cal.world_scale;
  out.referenceHeightSet = cal.set;
  out.referenceHeight = cal.reference_height;
  out.headHeight = head.y;
  out.mainHandRight = v.settings.main_hand != 0;
#if DREV_HAVE_VR_BODY
  if (v.body) {
    vr::Vec3 seat;
    out.seatHeld = v.body->Body().SeatAnchor(&seat);
    if (out.seatHeld) out.seatAnchor = {seat.x, seat.y, seat.z};
    out.calibrating = v.body->Body().Calib().On();
  }
#endif
}

bool App::InitVr() {
  vr_state_.reset(new VrState());
  VrState& v = *vr_state_;
#if DREV_HAVE_VR_BODY
  // The worker's replayed entries: the hands rig poses the weapon's hands on them.
  v.entry_replay.poseForRender = [](const RenderSnapshot& s, RenderSnapshotEntry* copies, int count,
                                    std::vector<NodeTransform>& samples) {
    vr::PvHandsRig::PoseForRender(s, copies, count, samples);
  };
  // Before that, the body's hands latched again on the controllers at the display time, in
  // the pass's own poses (the render worker's frames only replay).
  v.entry_replay.lateLatchHands = [this](const RenderSnapshot& s, RenderSnapshotEntry* copies, int count,
                                         std::vector<NodeTransform>& samples) {
    VrState& state = *vr_state_;
    if (state.body && state.pass_latch_set) state.body->LatchPass(s, copies, count, samples, state.pass_latch);
  };
#endif
  v.session = std::make_unique<vr::VrSession>();
  if (!v.session->Init()) {
    v.session->Shutdown();
    v.session.reset();
    return false;
  }
  v.input = std::make_unique<vr::VrInput>();
  if (!v.input->Init(v.session->instance, v.session->session)) {
    LogMessage(1, "VrInput init failed \xE2\x80\x94 controllers unavailable");
    v.input->Shutdown();
    v.input.reset();
  }
  v.panel_view = std::make_unique<vr::EyeClearStandIn>();
#if DREV_HAVE_RENDER_FRAME
  v.world_passes.SetLenses(&v.lenses);
#endif
#if DREV_HAVE_RENDER_FRAME
#if DREV_HAVE_VR_BODY
  v.hud.SetLoader([this](const std::string& path, std::vector<uint8_t>* rgba, int* w, int* h) {
    int32_t width = 0, height = 0;
    const bool ok = LoadHudIconFrom(FileSystem(), path.c_str(), rgba, &width, &height);
    *w = width;
    *h = height;
    return ok;
  });
#endif
#endif
#if DREV_HAVE_VR_BODY
  v.body = std::make_unique<AppVrBody>(this);
#endif
  // The desktop mirror must never pace the headset.
  if (window_) window_->SetSwapInterval(false);
  LogMessage(0, "VR mode active (OpenXR)");
  const uint8_t caps[3] = {static_cast<uint8_t>(v.session->refresh_rate_extension ? 1 : 0), 0, 0};
  RenderBridge::SetVrDisplayCaps(caps);
  RenderBridge::SetVrRuntimeInfo(v.session->runtime_name, v.session->system_name, v.session->eye_width,
                                 v.session->eye_height, v.session->resolved_samples);
  return true;
}

bool App::CreateVrSwapchains() {
  if (!VrSessionUp()) return true;
  VrState& v = *vr_state_;
  vr::VrSession& s = *v.session;
  const CVar* scale_var = registry_ ? registry_->Find("vr_render_scale") : nullptr;
  const CVar* msaa_var = registry_ ? registry_->Find("vr_msaa") : nullptr;
  const int scale = scale_var ? scale_var->GetInt() : 100;
  const int samples = msaa_var ? msaa_var->GetInt() : 0;
  s.render_scale = scale;
  s.samples = samples;
  v.settings.last_render_scale = scale;
  v.settings.last_samples = samples;
  if (!s.CreateSwapchains()) {
    LogMessage(2, "Eye swapchains failed at render scale %d%% \xE2\x80\x94 retrying at native size", scale);
    s.DestroySwapchains();
    s.render_scale = 100;
    if (!s.CreateSwapchains()) {
      LogMessage(2, "Eye swapchains failed at native size \xE2\x80\x94 the OpenXR runtime cannot present. Aborting.");
      return false;
    }
  }
  // Seeded from the start-up body scale; recentres and measurements change it later.
  vr::VrHeightCalibration& cal = v.settings.calibration;
  cal.reference_height = body_.reference_height;
  cal.standing_height = body_.stature;
  cal.world_scale = body_.world_scale;
  cal.set = body_.reference_applied;
  return true;
}

void App::ShutdownVr() {
  if (!vr_state_) return;
  VrState& v = *vr_state_;
#if DREV_HAVE_RENDER_FRAME
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_)) composer->SetOverlays(nullptr, {});
  v.eye_overlays.Disarm();
#endif
#if DREV_HAVE_VR_BODY
  v.eye_overlays.SetBody(nullptr);
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_)) composer->Producer().SetVrSteps(nullptr);
  if (v.body) v.body->ReleaseOverlays();
  v.body.reset();
  v.body_lines.Release();
  v.reticle.Release();
#endif
#if DREV_HAVE_RENDER_FRAME
  v.spectator.Release();
  v.menu_targets.Release();
  v.cine_targets.Release();
  v.hud.Release();
  v.lenses.Release();
  v.overlays.Release();
  v.pointer_lines.Release();
#endif
  if (v.input) v.input->Shutdown();
  v.input.reset();
  if (v.session) v.session->Shutdown();
  v.session.reset();
  vr_state_.reset();
}

void App::PumpVrFrame() {
  // A running render worker keeps the headset fed itself (and owns its frame calls).
  if (VrSessionUp() && !render_worker_) vr_state_->session->PumpFrame();
}

void App::UpdateSetupPointer() {
  VrState& v = *vr_state_;
  if (!v.input || !v.menu_panel.placed || setup_screen_dismissed_) return;
  const bool was_held = v.pointer.TriggerHeld();
  v.pointer.TrackSetupTrigger(*v.input, v.settings.main_hand != 0 ? 1 : 0);
  if (was_held && !v.pointer.TriggerHeld()) {
    setup_screen_dismissed_ = true;
    LogMessage(0, "[setup] the setup screen was closed from the headset");
  }
}

#if DREV_HAVE_RENDER_FRAME
void App::RenderVrMenuPanel() {
  VrState& v = *vr_state_;
  if (!host_ && !setup_screen_active_ && !ReplayPlays()) return;
  if (!v.menu_targets.Ensure(VrMenuTargets::kWidth, VrMenuTargets::kHeight)) return;
  // Everything the game asks about the display during this draw sees a 640 x 480 screen.
  ScreenInfo& screen = GetScreenInfo();
  const int32_t saved_width = screen.width.load(), saved_height = screen.height.load();
  screen.width.store(VrMenuTargets::kWidth);
  screen.height.store(VrMenuTargets::kHeight);
  v.menu_targets.SetStereo(false);
  v.menu_targets.Bind(0, true);
  if (setup_screen_active_) {
    // The first-run setup screen takes the whole panel.
    DrawSetupScreen(VrMenuTargets::kWidth, VrMenuTargets::kHeight);
    v.menu_targets.Finish();
    screen.width.store(saved_width);
    screen.height.store(saved_height);
    return;
  }
  if (!host_) {
    // Replay playback without a frame to show (refused): the refusal takes the panel.
    DrawReplayPanel(VrMenuTargets::kWidth, VrMenuTargets::kHeight);
    v.menu_targets.Finish();
    screen.width.store(saved_width);
    screen.height.store(saved_height);
    return;
  }
  drev::render::RenderCore* core = RenderCore();
  auto* composer = dynamic_cast<FrameComposer*>(renderer_);
  if (cinematic_live_ && composer && core && core->Ready() && core->World().Loaded()) {
    // The cinematic on the panel as a stereo pair: the menu target left, the second right.
    const float separation = LatchedEyeSeparation(*v.session);
    composer->Buffer().TakeLatest();
    const RenderSnapshot* slot = &composer->Buffer().ReadSlot();
    v.InstallEyeOverlays(*composer);
    WorldViewRenderer* view = BeginPanelWorldView(v.eye_world, v.world_passes, *composer, &core->World(), slot);
    for (int i = 0; i < 2; ++i) {
      vr::VrWorldPasses::PanelRequest p;
      p.framebuffer = v.menu_targets.Framebuffer(i);
      p.width = VrMenuTargets::kWidth;
      p.height = VrMenuTargets::kHeight;
      p.eye_offset = (i == 0 ? -0.5f : 0.5f) * separation;
      p.fov_y_degrees = 90.0f;
      p.convergence = 64.0f;
      p.brightness = 1.0f;
      v.world_passes.RenderWorldToPanelRT(p, registry_.get());
    }
    view->EndPlayerViews();
    v.menu_targets.SetStereo(true);
    v.menu_targets.Bind(0, false);
  }
  host_->Draw();
#if DREV_HAVE_CLIENT_RENDER
  if (engine_client_) engine_client_->PublishScreenSurface();
#endif
  if (RenderBridge::IsVideoPlaying()) {
    if (video_player_ && core && core->Ready())
      video_player_->Draw(0, &core->Drawer(0), VrMenuTargets::kWidth, VrMenuTargets::kHeight, flat_frame_ms_ * 0.001f);
  } else {
#if DREV_HAVE_CLIENT_RENDER
    if (engine_client_ && core && core->Ready()) {
      drev::compat::UploadScreenSurfaceToGL(*engine_client_);
      if (const uint32_t texture = engine_client_->ScreenTexture()) {
        drev::render::Drawer2D& drawer = core->Drawer(0);
        for (int i = 0; i < (v.menu_targets.Stereo() ? 2 : 1); ++i) {
          v.menu_targets.Bind(i, false);
          drawer.Begin(VrMenuTargets::kWidth, VrMenuTargets::kHeight);
          drawer.DrawTexture(texture, 0, 0, VrMenuTargets::kWidth, VrMenuTargets::kHeight, 0, 0, 1, 1, 1, 1, 1, 1);
          drawer.End();
        }
      }
    }
#endif
  }
  v.menu_targets.Finish();
  screen.width.store(saved_width);
  screen.height.store(saved_height);
}

void App::DrawVrPanelEye(int eye) {
  VrState& v = *vr_state_;
  float vp[16];
  EyeViewProjection(v.views.view[eye], v.views.projection[eye], vp);
  // The cinematic panel while a cinematic is shown on a panel, else the menu panel.
  const bool cinematic = v.cinematic_panel.load() || CineWindowFallsBack();
  const vr::CurvedPanel* panel = cinematic && v.second_panel.placed ? &v.second_panel
                                 : v.menu_panel.placed                             ? &v.menu_panel
                                                                                   : nullptr;
  auto* composer = dynamic_cast<FrameComposer*>(renderer_);
  ObjectRenderers* objects = composer ? composer->Objects() : nullptr;
  if (panel && objects && v.menu_targets.Texture(0)) {
    DrawVrMenuQuad(objects->Particles(), v.menu_targets.EyeTexture(eye), vp, panel->vertices.data(),
                   static_cast<int>(panel->vertices.size() / vr::kPanelVertexFloats));
    if (cinematic && panel == &v.second_panel) {
      // The cinematic's overlay panels on and below the cinematic panel.
      vr::VrOverlayPanels::CinematicFrame frame;
      frame.view_projection = vp;
      frame.centre = panel->origin;
      frame.right = panel->right;
      frame.up = panel->up;
      frame.half_height = panel->shape.height * 0.5f;
      frame.width = 2.0f * panel->shape.radius * std::sin(panel->shape.arc * 0.5f);
      frame.particles = &objects->Particles();
      v.overlays.DrawEyeOverlayPanels(frame);
    }
  }
  if (!v.input) return;
  const int main = v.settings.main_hand != 0 ? 1 : 0;
  auto pose = [](const vr::VrHandPose& h) {
    PointerPose p;
    p.valid = h.valid != 0;
    p.position = {h.position[0], h.position[1], h.position[2]};
    p.orientation = {h.orientation[0], h.orientation[1], h.orientation[2], h.orientation[3]};
    return p;
  };
  float lines[36];
  const int count = BuildPointerLineVertices(pose(v.input->AimPose(main)), pose(v.input->GripPose(1 - main)), lines);
  v.pointer_lines.Draw(vp, lines, count);
}
#endif

bool App::CineWindowFallsBack() const {
#if DREV_HAVE_RENDER_FRAME
  // Screen targets that could not be made: the cinematic goes to the stereo menu panel.
  return vr_state_ && vr_state_->cine_targets.ScreenTargetsFailed();
#else
  return false;
#endif
}

#if DREV_HAVE_RENDER_FRAME
void App::RenderCineWindow() {
  VrState& v = *vr_state_;
  vr::VrSession& s = *v.session;
  drev::render::RenderCore* core = RenderCore();
  auto* composer = dynamic_cast<FrameComposer*>(renderer_);
  if (!core || !core->Ready() || !core->World().Loaded() || !composer) return;
  drev::render::AssertRenderThread("RenderCineWindow");
  const vr::CineWindowSettings& cine = v.settings.cine;
  const bool available = v.cine_targets.EnsureScreenTargets();
  if (available) {
    const float separation = LatchedEyeSeparation(s) * cine.ipd_scale;
    const float fov = cine.zoom > 0 ? std::clamp(90.0f / cine.zoom, 25.0f, 120.0f) : 120.0f;
    composer->Buffer().TakeLatest();
    const RenderSnapshot* slot = &composer->Buffer().ReadSlot();
    CameraInterpolationInputs in;
    in.hasClock = stopwatch_ != nullptr;
    in.now = Elapsed();
    v.camera.Update(*slot, in);  // keeps the camera history fed through the cinematic
    // The cinematic camera a little in the past; without a sample, the snapshot's own.
    CameraSample sample;
    const bool sampled = stopwatch_ && v.camera.History().Sample(Elapsed() - v.camera.CameraDelay(), &sample);
    if (!v.cine_window_said && cine.fade > 0) {
      v.cine_window_said = true;
      const KRVector& at = sampled ? sample.position : slot->cameraPosition;
      LogMessage(0, "[vr] cinematic window: the cinematic camera at (%.0f %.0f %.0f) in two %d x %d screens", at.x,
                 at.y, at.z, VrCinematicTargets::kWidth, VrCinematicTargets::kHeight);
    }
    v.InstallEyeOverlays(*composer);
    WorldViewRenderer* view = BeginPanelWorldView(v.eye_world, v.world_passes, *composer, &core->World(), slot);
    for (int eye = 0; eye < 2; ++eye) {
      vr::VrWorldPasses::PanelRequest p;
      p.framebuffer = v.cine_targets.ScreenFramebuffer(eye);
      p.width = VrCinematicTargets::kWidth;
      p.height = VrCinematicTargets::kHeight;
      p.eye_offset = (eye == 0 ? -0.5f : 0.5f) * separation;
      p.fov_y_degrees = fov;
      p.convergence = 300.0f;
      p.position = sampled ? &sample.position : nullptr;
      p.rotation = sampled ? &sample.rotation : nullptr;
      p.brightness = -1.0f;
      v.world_passes.RenderWorldToPanelRT(p, registry_.get());
    }
    view->EndPlayerViews();
    RenderPools::PublishDrawnHandles(nullptr, nullptr);
    v.cine_targets.BuildSpill(0);
    v.cine_targets.BuildSpill(1);
  }
  const auto& gl = drev::render::GL();
  ObjectRenderers* objects = composer->Objects();
  for (int eye = 0; eye < 2; ++eye) {
    if (!s.BeginEye(eye)) continue;
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!available || !objects || cine.fade <= 0) continue;
    // The window in the dark room: its glow behind it, then the screen.
    float vp[16];
    EyeViewProjection(v.views.view[eye], v.views.projection[eye], vp);
    gl.Viewport(0, 0, s.eyes[eye].width, s.eyes[eye].height);
    gl.Disable(GL_SCISSOR_TEST);
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    float vertices[54 * vr::kPanelVertexFloats];
    if (const uint32_t spill = v.cine_targets.SpillTexture(eye)) {
      const int n = vr::AppendCineWindowFrame(cine.frame, cine.size, 2.2f, 0.04f, cine.fade * cine.dim, vertices);
      objects->Particles().DrawTriangles(spill, vp, vertices, n, 0, false);
    }
    const int n = vr::AppendCineWindowQuad(cine.frame, cine.size, 0.09f, cine.fade, vertices);
    objects->Particles().DrawTriangles(v.cine_targets.ScreenTexture(eye), vp, vertices, n, 0, false);
    vr::VrOverlayPanels::CinematicFrame frame;
    frame.view_projection = vp;
    frame.centre = cine.frame.PointAt(cine.size.distance);
    frame.right = cine.frame.right;
    frame.up = cine.frame.up;
    frame.half_height = cine.size.height * 0.5f;
    frame.width = cine.size.width;
    frame.particles = &objects->Particles();
    v.overlays.DrawEyeOverlayPanels(frame);
  }
}
#endif

void App::DrawVrEyes(bool world_view, bool worker) {
  VrState& v = *vr_state_;
  vr::VrSession& s = *v.session;
  const auto& gl = drev::render::GL();
  const RenderSnapshot* slot = nullptr;
  v.eyes_saw_world = false;
  // The render worker draws from the views it located itself; the main thread from the
  // views it latched for the frame.
  const vr::VrView* drawn_views = worker ? s.located : s.latched;
#if DREV_HAVE_RENDER_FRAME
  v.world_view = nullptr;
  vr::LocatedEyes eyes;
  for (int e = 0; e < 2; ++e) {
    const vr::VrView& l = drawn_views[e];
    eyes.position[e] = {l.pose.position.x, l.pose.position.y, l.pose.position.z};
    eyes.orientation[e] = {l.pose.orientation.x, l.pose.orientation.y, l.pose.orientation.z, l.pose.orientation.w};
    eyes.fov[e] = FovOf(l);
  }
  auto* composer = dynamic_cast<FrameComposer*>(renderer_);
  if (world_view && composer) {
    composer->Buffer().TakeLatest();
    slot = &composer->Buffer().ReadSlot();
    RenderPools::ApplyQueuedResets();
    drev::render::RenderCore* core = RenderCore();
    v.eye_world.Bind(core && core->Ready() ? &core->World() : nullptr, slot);
    // The frame composition's world pass when it exists (a renderer core), else the interim view.
    v.world_view = &v.eye_world;
    if (WorldPass* pass = composer->WorldView()) {
      pass->SetSnapshot(slot);
      v.world_view = pass;
    }
    v.world_passes.SetWorldView(v.world_view);
    // The main thread's headset frame: the newest snapshot's camera, no replay. The render
    // worker's: the camera replayed a little in the past and the controllers located late.
    CameraInterpolationInputs in;
    in.hasClock = stopwatch_ != nullptr;
    in.now = Elapsed();
    if (worker) {
      in.interpolate = true;
      v.locator.Bind(&s, v.input.get(), drawn_views);
      in.locator = v.input ? &v.locator : nullptr;
      in.weapon = &v.weapon_latch;
      in.pointerHand = slot->mainHandRight ? 1 : 0;
      in.pointerHeightReference = slot->referenceHeightSet ? slot->seatHeight : slot->referenceHeight;
    }
    v.camera.Update(*slot, in);
    v.lenses.SetFrame(v.world_view, &v.camera.Latched(), registry_.get());
    // The worker's views draw the entries replayed a little in the past, as the camera is
    // (the first-person ones at the view-model time); the main thread's draw them as produced.
    if (WorldPass* pass = composer->WorldView()) {
      pass->SetEntryReplay(worker ? &v.entry_replay : nullptr);
      if (worker) v.entry_replay.BeginView(ReplayTimingOf(v.camera, Elapsed()));
    }
  } else if (composer && composer->WorldView()) {
    // A headset frame without the world (menus, loading): queued models warm up meanwhile.
    composer->WorldView()->ServiceHiddenPrecache();
  }
  RenderCamera camera = v.camera.Camera();
  if (slot && slot->worldScale <= 0 && !worker) {
    // A snapshot without the room-scale facts: the eye heights from the VR calibration.
    if (!v.said_room_scale) {
      v.said_room_scale = true;
      LogMessage(0, "[vr] snapshots carry no room-scale values: the eyes take their heights from the VR calibration");
    }
    const vr::VrHeightCalibration& cal = v.settings.calibration;
    camera.worldScale = cal.world_scale;
    camera.standingHeights[0] = camera.standingHeights[1] = cal.reference_height;
    camera.heightFlag = cal.set;
    camera.leanFollow = false;
  }
#endif
#if DREV_HAVE_VR_BODY
  // The body's hands latched at this frame's display time.
  bool body_shown = false;
  // A replayed frame is drawn as recorded: its body is not latched to today's controllers.
  if (v.body && slot && !replay_.active) {
    vr::LateLatchView latch;
    latch.session = &s;
    latch.input = v.input.get();
    latch.display_time = s.frame_state.predictedDisplayTime;
    latch.camera_position = slot->cameraPosition;
    latch.camera_rotation = slot->cameraRotation;
    if (worker) {
      // The views the worker draws with, the snapshot's scale and main hand.
      for (int e = 0; e < 2; ++e) latch.eye_position[e] = eyes.position[e];
      latch.world_scale = slot->worldScale;
      latch.main_hand_right = slot->mainHandRight;
    } else {
      for (int e = 0; e < 2; ++e) latch.eye_position[e] = v.views.position[e];
      latch.world_scale = v.settings.calibration.world_scale;
      latch.main_hand_right = v.settings.main_hand != 0;
    }
    body_shown = v.body->LatchForEyes(*slot, latch, &v.eye_body, &v.eye_poses);
    // The replayed passes: the render camera and the weapon latched late with it.
    v.pass_latch = latch;
    v.pass_latch.camera_position = camera.position;
    v.pass_latch.camera_rotation = camera.rotation;
    const LatchedPose& weapon = v.camera.Latched().weapon;
    v.pass_latch.weapon_valid = weapon.valid;
    v.pass_latch.weapon_position = weapon.position;
    v.pass_latch.weapon_rotation = weapon.rotation;
  }
  v.pass_latch_set = v.body && slot && worker && !replay_.active;
#endif
#if DREV_HAVE_RENDER_FRAME
  // Both eyes are the frame's player views: their frusta reach the producer together.
  if (slot && v.world_view) v.world_view->BeginPlayerViews();
#endif
#if DREV_HAVE_RENDER_FRAME
  // The HUD cards' anchors: the off hand's grip and the view weapon, in the world.
  vr::VrHudPanels::Pose hud_anchor, hud_weapon;
  if (slot && worker) {
    // The off hand located at this frame's display time.
    v.locator.BeginFrame(camera);
    hud_anchor.valid = v.locator.Locate(slot->mainHandRight ? 0 : 1, ControllerSpace::kGrip, camera.ReferenceHeight(),
                                        &hud_anchor.position, &hud_anchor.rotation);
  } else if (slot) {
    if (v.input) {
      const vr::VrHandPose& grip = v.input->GripPose(v.settings.main_hand != 0 ? 0 : 1);
      if (grip.valid) {
        TrackedPoint p;
        p.x = grip.position[0];
        p.y = grip.position[1];
        p.z = grip.position[2];
        p.orientation = {grip.orientation[0], grip.orientation[1], grip.orientation[2], grip.orientation[3]};
        TrackedToWorld(p, 0.5f * (eyes.position[0].x + eyes.position[1].x), 0.5f * (eyes.position[0].z + eyes.position[1].z),
                       camera.ReferenceHeight(), camera.Yaw(), camera.UnitsPerMetre(), camera.position,
                       &hud_anchor.position, &hud_anchor.rotation);
        hud_anchor.valid = true;
      }
    }
  }
  if (slot && worker && v.camera.Latched().weapon.valid) {
    // The weapon latched late with the controllers of this frame.
    const LatchedPose& w = v.camera.Latched().weapon;
    hud_weapon = {true, w.position, w.rotation};
  } else if (slot) {
    if (slot->viewWeapon) {
      for (const RenderSnapshotEntry& e : slot->entries) {
        if (e.handle != slot->viewWeapon) continue;
        // The worker replays the weapon from its pose ring: the cards take the same sample,
        // so they stay with the weapon drawn. The main thread feeds no ring and draws the
        // entries as produced: there the cards take the snapshot's pose.
        hud_weapon = {true, e.position, e.rotation};
        if (worker && v.entry_replay.PushPose(*slot, e)) {
          KRVector position;
          KRRotation rotation;
          if (v.entry_replay.Poses().Sample(e.handle, v.entry_replay.SampleTime(e), &position, &rotation))
            hud_weapon = {true, position, rotation};
        }
        break;
      }
    }
  }
#endif
#if DREV_HAVE_RENDER_FRAME
  // The overlays the world pass draws in each eye: the HUD cards, the wrist panel (placed
  // from eye 0's position), the overlay panels and labels, the weapon wheel.
  // None of them over a replay: they are the game's interface, which playback does not run.
  if (slot && composer && composer->Objects() && !replay_.active) {
    VrEyeOverlays::Frame of;
    of.particles = &composer->Objects()->Particles();
    of.registry = registry_.get();
    of.off_hand = hud_anchor;
    of.weapon = hud_weapon;
    of.head = vr::HeadWorldPosition(camera, eyes);
    of.cinematic_panel = v.cinematic_panel.load();
    of.cinematic_window = v.cine_visible.load();
#if DREV_HAVE_VR_BODY
    if (v.body) {
      vr::EyeWorldView first;
      vr::ComputeEyeWorldView(camera, eyes, 0, &first);
      const KRVector head{first.position.x, first.position.y, first.position.z};
      if (worker) {
        // The main hand's aim located at this frame's display time.
        LatchedPose aim;
        v.locator.BeginFrame(camera);
        aim.valid = v.locator.Locate(slot->mainHandRight ? 1 : 0, ControllerSpace::kAim, camera.ReferenceHeight(),
                                     &aim.position, &aim.rotation);
        of.wrist_and_wheel = v.body->PrepareOverlays(*slot, head, &aim);
      } else {
        of.wrist_and_wheel = v.body->PrepareOverlays(*slot, head);
      }
    }
    v.eye_overlays.SetBody(v.body.get());
#endif
    v.eye_overlays.Arm(of);
    v.InstallEyeOverlays(*composer);
  }
#endif
  // VORLEN_VR_EYE_TIMING: each eye waited for to the end of its GL work, the means logged.
  static const bool eye_timing = EnvPresent("VORLEN_VR_EYE_TIMING");
  if (eye_timing) gl.Finish();
  double eye_start = Elapsed(), eye_time[2] = {0, 0};
  bool timed[2] = {false, false};
  for (int eye = 0; eye < 2; ++eye) {
    if (eye_timing && eye == 1) {
      gl.Finish();
      eye_time[0] = (Elapsed() - eye_start) * 1000.0;
      eye_start = Elapsed();
    }
    if (!s.BeginEye(eye)) continue;
    timed[eye] = true;
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bool drawn = false;
#if DREV_HAVE_RENDER_FRAME
    if (slot) drawn = v.world_passes.RenderWorldVrEye(eye, camera, eyes, s.eyes[eye].width, s.eyes[eye].height, &v.eye_view[eye]);
    // GL errors and an incomplete eye target, reported once per eye and code.
    if (drawn) v.eye_check.Check(eye);
#endif
    if (!drawn) {
      if (worker) continue;  // the worker draws only the world: the eye stays black
#if DREV_HAVE_RENDER_FRAME
      if (!v.settings.cine.visible || CineWindowFallsBack()) {
        DrawVrPanelEye(eye);
        continue;
      }
#endif
      v.panel_view->DrawEye(eye, v.views, world_view);
      continue;
    }
    v.eyes_saw_world = true;
#if DREV_HAVE_RENDER_FRAME
    if (eye == 0) {
      v.spectator.CaptureHeadPose(v.eye_view[0].position, v.eye_view[0].rotation);
#if DREV_HAVE_AUDIO
      // The listener hears from the left eye (the application leaves it to the headset in VR);
      // the worker's pose is handed to the main thread, which owns the sound front's updates.
      const vr::EyeWorldView& e0 = v.eye_view[0];
      if (worker) {
        std::lock_guard<std::mutex> lock(v.listener_mutex);
        v.listener_position = e0.position;
        v.listener_rotation = e0.rotation;
        v.listener_new = true;
      } else {
        const drev::audio::SoundVector position{e0.position.x, e0.position.y, e0.position.z};
        const drev::audio::SoundRotation rotation{e0.rotation.x, e0.rotation.y, e0.rotation.z, e0.rotation.w};
        drev::audio::SetListener(1, &position, &rotation);
      }
#endif
    }
#endif
#if DREV_HAVE_VR_BODY
    const vr::EyeWorldView& ev = v.eye_view[eye];
    if (body_shown) {
      const drev::render::Mat4 vp = drev::render::Mat4Multiply(ev.projection, ev.view);
      const auto* model = static_cast<const drev::compat::ModelAsset*>(v.eye_body.model);
      const int32_t hands[2] = {slot->vrHandPoses.hands[0].nodes[3], slot->vrHandPoses.hands[1].nodes[3]};
      v.body_lines.Draw(vp.data(), v.eye_body, v.eye_poses.data() + v.eye_body.renderPoseIndex,
                        static_cast<int>(v.eye_body.nodeCount), *model, hands);
    }
#if DREV_HAVE_RENDER_FRAME
    v.reticle.DrawVrReticle(*slot, ev.view, ev.projection, ev.position, registry_.get(),
                            v.lenses.ZoomDrawn() ? v.lenses.LensTexture() : 0);
    if (v.lenses.ScopeDrawn())
      v.reticle.DrawScopeComposite(*slot, ev.view, ev.projection, ev.position, v.lenses.LensTexture(), registry_.get());
#else
    v.reticle.DrawVrReticle(*slot, ev.view, ev.projection, ev.position, registry_.get());
#endif
#endif
  }
  if (eye_timing) {
    gl.Finish();
    eye_time[1] = (Elapsed() - eye_start) * 1000.0;
    if (timed[0] && timed[1] && v.eyes_saw_world) {
      v.eye_ms[0] += eye_time[0];
      v.eye_ms[1] += eye_time[1];
      ++v.eye_frames;
    }
    if (v.eye_frames == 90) {
      LogMessage(0, "[perf] eye passes over %d frames: eye 0 %.3f ms, eye 1 %.3f ms", v.eye_frames,
                 v.eye_ms[0] / v.eye_frames, v.eye_ms[1] / v.eye_frames);
      v.eye_ms[0] = v.eye_ms[1] = 0;
      v.eye_frames = 0;
    }
  }
#if DREV_HAVE_RENDER_FRAME
  if (slot && v.world_view) v.world_view->EndPlayerViews();
  v.eye_overlays.Disarm();
#endif
#if DREV_HAVE_RENDER_FRAME
  if (v.eyes_saw_world) RenderPools::PublishDrawnHandles(nullptr, nullptr);
#endif
}

bool App::VrFrame() {
  VrState& v = *vr_state_;
  v.eyes_saw_world = false;
  vr::VrSession& s = *v.session;
  const double t_vr = Elapsed();

  // 1. Worker mode while the last frame allowed it: the render worker drives the headset
  // (wait, begin, the world in both eyes, submit) and this thread runs the simulation and
  // the controllers only.
  const bool worker_mode = render_thread_enabled_ && v.worker_may_render && window_ != nullptr;
  if (worker_mode) {
    if (!render_worker_) StartRenderThread();
  } else {
    // 2. Main-thread mode: the worker stopped, the context back here.
    if (render_worker_) StopRenderThread();
    if (s.exit_requested.load()) {
      LogMessage(0, "exit: VR session requested quit (EXITING/LOSS_PENDING)");
      running_.store(false);
      return false;
    }
    s.RebuildSwapchains();
    if (!s.BeginFrame()) {
      LogMessage(2, "exit: VR BeginFrame failed (session lost)");
      running_.store(false);
      return false;
    }
    s.PublishLocatedViews();
  }
  // 3.
  s.LatchViewsForRender();

  // 4. Controllers and the menu button.
  AppVrGameInput game(host_.get());
  VrMenuInputs menu;
  if (v.input) {
    vr::VrInput& in = *v.input;
    in.Sync(s.session);
    vr::VrRecentre recentre;
    s.GetRecenter(&recentre.yaw, &recentre.offset_x, &recentre.offset_z);
    in.UpdatePoses(s.app_space, s.latched_time, &recentre);
    in.UpdateControllerKind(s.instance, s.session, s.interaction_profile_changed.exchange(false));
    RenderBridge::SetVrControllerKind(in.controller_kind);
    if (std::strcmp(in.interaction_profile, v.last_profile) != 0) {
      std::snprintf(v.last_profile, sizeof v.last_profile, "%s", in.interaction_profile);
      RenderBridge::SetVrInteractionProfile(v.last_profile);
    }
    const bool pressed = in.GetButton(vr::kActionButtonB, 0) && !RenderBridge::IsChoiceWindowOpen();
    menu.menu_button_result = v.menu_button.Step(pressed, ControllerHasMenuButton(in.controller_kind),
                                                 static_cast<float>(Elapsed() * 1000.0));
    for (int h = 0; h < 2; ++h) {
      menu.menu[h] = in.GetButton(vr::kActionMenu, h);
      menu.button_a[h] = in.GetButton(vr::kActionButtonA, h);
      menu.button_b[h] = in.GetButton(vr::kActionButtonB, h);
      float x = 0;
      in.GetStick(vr::kActionThumbstick, h, &x, &menu.stick_y[h]);
    }
  }
#if DREV_HAVE_VR_BODY
  if (v.body) {
    AppVrBodyFrame facts;
    vr::VrFrame& f = facts.frame;
    f.session = &s;
    f.input = v.input.get();
    f.registry = registry_.get();
    f.views_valid = true;
    for (int e = 0; e < 2; ++e) {
      const XrPosef& pose = s.latched[e].pose;
      f.eye_position[e] = {pose.position.x, pose.position.y, pose.position.z};
    }
    const XrQuaternionf& o = s.latched[0].pose.orientation;
    f.head_orientation = {o.x, o.y, o.z, o.w};
    const vr::VrHeightCalibration& cal = v.settings.calibration;
    f.main_hand = v.settings.main_hand;
    f.reference_set = cal.set;
    f.reference_height = cal.reference_height;
    f.standing_height = cal.standing_height;
    f.world_scale = cal.world_scale;
    f.camera_position = {camera_position_.x, camera_position_.y, camera_position_.z};
    f.camera_rotation = {camera_rotation_.x, camera_rotation_.y, camera_rotation_.z, camera_rotation_.w};
    f.frame_seconds = static_cast<float>(stopwatch_ ? stopwatch_->FrameDelta() : 0.0);
    f.clock = Elapsed();
    f.clock_delta = f.frame_seconds;
    f.cinematic = cinematic_live_;
    f.interpolating = interp_on_;
    facts.world_only_boot = world_boot_;
    // Gameplay: a world is up and no menu, loading screen or cinematic owns the view (a
    // world-only boot has no game shell and no menus).
    const bool menus = host_ ? host_->IsInFolders() || host_->IsLoadingScreenVisible() : !world_boot_;
    facts.in_gameplay = (in_world_ || (world_boot_ && v.world_up)) && !cinematic_live_ && !menus;
    v.body->BeginFrame(facts);
    v.body->UpdateControls();
    if (menu.menu_button_result == 1) v.body->RequestCalibrationToggle();
  }
#endif

  FrameStep result;
  double t_wait = Elapsed(), t_tick = t_wait, t_content = t_wait;
  bool world_view = false;
  bool video = false;
  // 5. The runtime says not to render: no tick this frame.
  if (!worker_mode && !s.frame_state.shouldRender) {
    DeliverBarrierMessages();
    if (host_) host_->Draw();
    v.worker_may_render = false;
  } else {
    // 6. The tick; in replay playback the frame under the playback clock in its place.
    const bool replaying = ReplayPlays();
    video = !replaying && RenderBridge::IsVideoPlaying();
    if (replaying) {
      result = StepReplayPlayback();
    } else if (video) {
      DeliverBarrierMessages();
    } else {
      client_step_flag_ = true;
      result = TickSimulation();
      client_step_flag_ = false;
    }
    // 7-8. World or panel view.
    // A world-only boot has no game shell and so no menus: its world is the view.
    // A replay has no game shell either: its world is the view once a frame is published.
    const bool in_menus = replaying ? false : host_ ? host_->IsInFolders() : !world_boot_;
    // A world-only boot's world is up without the game's client world being entered.
    world_view = replaying ? result.world_up
                           : WorldViewWanted(result.world_up && (in_world_ || world_boot_),
                                             host_ && host_->IsLoadingScreenVisible(), in_menus, cinematic_live_, video,
                                             v.cine_panel_var.GetInt(registry_.get(), 0));
    v.cinematic_panel.exchange(!world_view && cinematic_live_ && !video);
    // Playback draws inline, as on the flat path: the step and both eyes in one frame.
    v.worker_may_render = world_view && result.world_up && !video && !replaying;
    v.world_up = result.world_up;

    // 9. Eye views, settings, the cinematic window.
    t_tick = Elapsed();
    const vr::EyePose poses[2] = {PoseOf(s.latched[0]), PoseOf(s.latched[1])};
    const vr::EyeFov fovs[2] = {FovOf(s.latched[0]), FovOf(s.latched[1])};
    vr::ComputeEyeViews(&v.views, poses, fovs, 0.1f, 10000.0f);
    v.views_valid = true;
    vr::VrSettingsContext ctx;
    ctx.registry = registry_.get();
    ctx.session = &s;
    ctx.input = v.input.get();
    ctx.views = &v.views;
    ctx.menu_panel = &v.menu_panel;
    ctx.second_panel = &v.second_panel;
    ctx.now = Elapsed();
    ctx.left_eye_orientation = poses[0].orientation;
    ctx.left_eye_position = poses[0].position;
    vr::UpdateVrSettings(&v.settings, ctx);
    vr::PlaceCineWindow(&v.settings, registry_.get(), &v.views, v.cinematic_panel.load(), in_menus,
                        static_cast<float>(stopwatch_ ? stopwatch_->FrameDelta() : 0.016));
    v.cine_visible.store(v.settings.cine.visible);

    // 10. Menu and panel keys.
    if (v.input && host_) {
      menu.choice_window = RenderBridge::IsChoiceWindowOpen();
      menu.cinematic_panel = v.cinematic_panel.load();
      menu.video = video;
      v.menu_keys.Route(menu, &game);
    }

    // 11. Game input (the weapon wheel first), or every held command released, the wheel
    // closed and the frame's controller results zeroed.
    const int32_t* map = GetGameModule().vr_button_map;
    const bool game_input = world_view && in_world_ && !cinematic_live_;
    vr::WeaponWheelInput* wheel = nullptr;
    bool calibrating = false;
#if DREV_HAVE_VR_BODY
    if (v.body) {
      wheel = &v.body->Wheel();
      calibrating = v.body->CalibrationOn();
    }
#endif
    if (game_input && v.input) {
      vr::VrFrameInputs in;
      in.input = v.input.get();
      in.session = s.session;
      in.game = &game;
      in.registry = registry_.get();
      in.calibration = &v.settings.calibration;
      in.left_eye_orientation = poses[0].orientation;
      in.left_eye_height = poses[0].position.y;
      in.right_eye_height = poses[1].position.y;
      in.frame_seconds = static_cast<float>(stopwatch_ ? stopwatch_->FrameDelta() : 0.0);
      in.button_map = map;
      in.calibrating = calibrating;
      in.wheel = wheel;
      v.mapper.Update(in);
    } else {
      v.mapper.ReleaseAll(map, &game, wheel);
    }

    // 12. Room-scale movement.
    const vr::Vec3 head = v.views.HeadCentre();
    v.roomscale.Track(head.x, head.z);
    if (game_input) {
      const AppQuat& q = camera_rotation_;
      // The camera's forward axis (+z rotated by q): its x and z give the yaw.
      const float fx = 2.0f * (q.x * q.z + q.w * q.y), fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
      float mx = 0, mz = 0;
      if (v.roomscale.Take(std::atan2(fx, fz), v.settings.calibration.world_scale, &mx, &mz))
        RenderBridge::AddVrRoomscaleMove(mx, mz);
    } else {
      v.roomscale.Drop();
    }

    // 13. Panel content (main-thread mode; the worker draws only the world).
    if (!worker_mode && !world_view && (!v.settings.cine.visible || CineWindowFallsBack())) {
      if (setup_screen_active_) {
        UpdateSetupPointer();
      } else if (v.input && v.menu_panel.placed && host_) {
        v.pointer.Update(Elapsed(), *v.input, v.settings.main_hand, v.menu_panel, &game);
      } else if (Elapsed() - v.last_pointer_log >= 3.0) {
        v.last_pointer_log = Elapsed();
        LogMessage(0, "[ptr-gate] input=%d panel=%d captured=%d host=%d", v.input ? 1 : 0, v.menu_panel.placed ? 1 : 0,
                   v.menu_panel.placed ? 1 : 0, host_ ? 1 : 0);
      }
#if DREV_HAVE_RENDER_FRAME
      // The game's 2D frame into the menu target, shown on the panel by both eyes.
      RenderVrMenuPanel();
#endif
    } else if (host_) {
      host_->Draw();
    }
    t_content = Elapsed();

    // 14. Both eyes, one after the other, from the newest snapshot and the render camera.
#if DREV_HAVE_RENDER_FRAME
    if (worker_mode) {
      // Drawn by the render worker.
    } else if (v.settings.cine.visible && !CineWindowFallsBack()) {
      RenderCineWindow();
    } else {
      DrawVrEyes(world_view);
    }
#else
    if (!worker_mode) DrawVrEyes(world_view);
#endif
  }

  // 15. Performance trace.
  static const bool perf_trace = EnvPresent("VORLEN_PERF_TRACE");
  if (perf_trace) {
    const double now = Elapsed();
    PerfTraceWindow& w = v.perf;
    if (w.start < 0) w.start = now;
    const double phases[5] = {t_vr - frame_start_, t_wait - t_vr, t_tick - t_wait, t_content - t_tick, now - t_content};
    for (int i = 0; i < 5; ++i) w.sums[i] += phases[i];
    ++w.frames;
    if (now - w.start >= 5.0 && w.frames > 0) {
      LogMessage(0, "[perf] pre=%.1f wait=%.1f tick=%.1f content=%.1f eyes=%.1f ms (%d frames)",
                 w.sums[0] * 1000 / w.frames, w.sums[1] * 1000 / w.frames, w.sums[2] * 1000 / w.frames,
                 w.sums[3] * 1000 / w.frames, w.sums[4] * 1000 / w.frames, w.frames);
      w = PerfTraceWindow{};
      w.start = now;
    }
  }

  if (worker_mode) {
    // The worker's spectator view takes the window's size from here; the sound listener
    // follows the worker's last eye 0. The quit count goes by the worker's headset frames.
    if (window_) {
      std::lock_guard<std::mutex> lock(flat_mutex_);
      flat_params_ = {window_->GetWidth(), window_->GetHeight(), video, result};
    }
#if DREV_HAVE_AUDIO
    bool listener = false;
    vr::Vec3 position;
    vr::Quat rotation;
    {
      std::lock_guard<std::mutex> lock(v.listener_mutex);
      listener = v.listener_new;
      v.listener_new = false;
      position = v.listener_position;
      rotation = v.listener_rotation;
    }
    if (listener) {
      const drev::audio::SoundVector p{position.x, position.y, position.z};
      const drev::audio::SoundRotation q{rotation.x, rotation.y, rotation.z, rotation.w};
      drev::audio::SetListener(1, &p, &q);
    }
#endif
    return running_.load();
  }

  // 16. Submit, then the desktop window: the spectator view (the world after a frame whose
  // eyes showed it, else the headset's panel or cinematic window image); before any of those
  // exists, the frame composition draws the window and publishes the drawn handles itself.
  s.EndFrame();
  EndGpuFrame();
  if (ReplayPlays() && ReplayDumpMode() && renderer_ && window_) {
    // A replay dump in the headset writes the flat picture, as without one: the window gets
    // the frame composition's drawing of the step's frame, which the dump reads back.
    renderer_->Draw(window_->GetWidth(), window_->GetHeight(), false, result, true);
    DumpReplayFrame(window_->GetWidth(), window_->GetHeight());
    window_->SwapWindow();
    return true;
  }
#if DREV_HAVE_RENDER_FRAME
  const bool cine_shown = v.settings.cine.visible && !CineWindowFallsBack() && v.cine_targets.ScreenTexture(0);
  const uint32_t panel_image = cine_shown ? v.cine_targets.ScreenTexture(0) : v.menu_targets.Texture(0);
  if ((v.eyes_saw_world || panel_image) && window_ && window_->HasWindow()) {
    drev::render::RenderCore* core = RenderCore();
    SpectatorView::Frame sf;
    sf.window_width = window_->GetWidth();
    sf.window_height = window_->GetHeight();
    sf.has_clock = stopwatch_ != nullptr;
    sf.now = Elapsed();
    sf.world = v.world_view ? v.world_view : &v.eye_world;
    sf.panel_texture = panel_image;
    sf.panel_width = cine_shown ? VrCinematicTargets::kWidth : VrMenuTargets::kWidth;
    sf.panel_height = cine_shown ? VrCinematicTargets::kHeight : VrMenuTargets::kHeight;
    sf.drawer = core && core->Ready() ? &core->Drawer(0) : nullptr;
    sf.registry = registry_.get();
    v.spectator.Render(sf);
    window_->SwapWindow();
    CheckQuitAfterFrames(result);
    return true;
  }
#endif
  if (renderer_ && window_) {
    renderer_->Draw(window_->GetWidth(), window_->GetHeight(), video, result, true);
    window_->SwapWindow();
  } else if (window_ && window_->HasWindow()) {
    const auto& gl = drev::render::GL();
    if (gl.Clear) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.Viewport(0, 0, window_->GetWidth(), window_->GetHeight());
      gl.ClearColor(0.08f, 0.09f, 0.12f, 1.0f);
      gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    window_->SwapWindow();
  }
  CheckQuitAfterFrames(result);
  return true;
}

void App::VrWorkerFrame() {
  VrState& v = *vr_state_;
  vr::VrSession& s = *v.session;
  if (!running_.load()) {
    // The run is ending: no more headset frames while the main thread shuts down.
    SleepSeconds(0.001);
    return;
  }
  if (s.exit_requested.load()) {
    LogMessage(0, "exit: VR session requested quit (EXITING/LOSS_PENDING, worker)");
    running_.store(false);
    return;
  }
  s.RebuildSwapchains();
  if (!s.BeginFrame()) {
    LogMessage(2, "exit: VR BeginFrame failed (session lost, worker)");
    running_.store(false);
    return;
  }
  s.PublishLocatedViews();
  if (!s.frame_state.shouldRender) {
    s.EndFrame();
    return;
  }
  FlatParams p;
  {
    std::lock_guard<std::mutex> lock(flat_mutex_);
    p = flat_params_;
  }
  DrawVrEyes(true, true);
  s.EndFrame();
  EndGpuFrame();
#if DREV_HAVE_RENDER_FRAME
  if (v.eyes_saw_world && window_ && p.width > 0 && p.height > 0) {
    drev::render::RenderCore* core = RenderCore();
    SpectatorView::Frame sf;
    sf.window_width = p.width;
    sf.window_height = p.height;
    sf.has_clock = stopwatch_ != nullptr;
    sf.now = Elapsed();
    sf.world = v.world_view ? v.world_view : &v.eye_world;
    sf.drawer = core && core->Ready() ? &core->Drawer(0) : nullptr;
    sf.registry = registry_.get();
    v.spectator.Render(sf);
    window_->SwapWindow();
  }
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_); composer && composer->WorldView())
    composer->WorldView()->SetEntryReplay(nullptr);
#endif
  CheckQuitAfterFrames(p.result);
}

#else  // no VR component in this build

struct App::VrState {};
void App::VrStateDeleter::operator()(VrState* state) const { delete state; }

SnapshotVrSteps* App::VrBodySteps() const {
#if DREV_HAVE_VR_BODY
  return vr_state_ ? vr_state_->body.get() : nullptr;
#else
  return nullptr;
#endif
}
bool App::VrSessionUp() const { return false; }
void App::FillVrProduceFacts(ProduceFrame*) const {}
bool App::InitVr() { return false; }
bool App::CreateVrSwapchains() { return true; }
void App::ShutdownVr() {}
void App::PumpVrFrame() {}
void App::UpdateSetupPointer() {}
bool App::VrFrame() { return false; }
void App::VrWorkerFrame() {}

#endif

}  // namespace drev::engine
