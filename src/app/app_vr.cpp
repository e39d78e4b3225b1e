// VR in the application: the OpenXR session and controllers at start-up, the eye
// swapchains last, the headset's menu panel and cinematic window, and the render worker's
// headset frame. The main thread's VR frame is VrFrameLoop's, both eyes VrEyePass's.
// Built with the VR component only (app_vr_none.cpp stands in without it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/app_vr_state.h"
#include "app/base/cvar.h"
#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/vr_eye_pass.h"
#include "app/vr_frame_loop.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/render_core.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "render/frame/video_player.h"
#include "vr/calibration.h"
#include "vr/hands_rig.h"

namespace drev::engine {

// Connects the application to the headset: InitVr opens the session, input and body,
// CreateVrSwapchains adds the eye images, and ShutdownVr takes it all down with the session last.
// Between those, the world is drawn either straight into the eyes or, for menus and cinematics,
// into panel targets that are then placed in front of the viewer. The drawing functions share
// vr_state_ and use it unchecked, so they may run only after a successful InitVr. VrWorkerFrame
// runs one headset frame on the render worker, in the order OpenXR asks for.
vr::EyePose PoseOf(const vr::VrView& v) {
  const XrPosef& p = v.pose;
  return {{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w},
          {p.position.x, p.position.y, p.position.z}};
}
vr::EyeFov FovOf(const vr::VrView& v) { return {v.fov.angleLeft, v.fov.angleRight, v.fov.angleUp, v.fov.angleDown}; }

void InterimEyeWorldView::RenderWorld(const WorldViewRequest& r) {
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
  // Reflections come before the viewport, clear colour and masks are set, so whatever state that
  // pass leaves behind does not reach the eye's own drawing.
  if (!w.MergedReflectionPlanes().empty()) w.RenderPlanarReflection(r.view, r.projection, 0, r.width, r.height);
  const auto& gl = drev::render::GL();
  gl.Viewport(0, 0, r.width, r.height);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // glClear obeys the write masks: with depth or stencil writes off, the old values would survive
  // the clear.
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  w.CollectVisibleMirrors(r.view, r.projection);
  w.RenderMirrors(r.view, r.projection, nullptr);
  w.Draw(r.view, r.projection, true, 1);
  w.Draw(r.view, r.projection, true, 2);
}

// OpenXR gives positions in metres, and the factor 64 turns the distance into world units. The
// fallback 4.032 is 0.063 m times 64. Written as !(separation > 0), the test catches NaN as well
// as zero.
float LatchedEyeSeparation(const vr::VrSession& s) {
  const XrVector3f& a = s.latched[0].pose.position;
  const XrVector3f& b = s.latched[1].pose.position;
  float separation = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) * 64.0f;
  if (!(separation > 0)) separation = 4.032f;
  return separation;
}

// Prefers the composer's world pass and falls back to the interim view, which is bound either way.
// The caller must call EndPlayerViews on the returned view once both eyes are drawn.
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

void VrEyeOverlays::HudPasses(const WorldPassView& view) {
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
  if (frame_.wrist_and_wheel && body_) body_->DrawWristPanel(*frame_.particles, view.viewProjection.data());
}

// Called for two passes: the first draws the panels in the world, the other the controller labels.
// Neither is drawn while the cinematic is on a panel.
void VrEyeOverlays::OverlayPanels(const WorldPassView& view, bool first_pass) {
  if (!Drawing(view) || frame_.cinematic_panel) return;
  vr::VrOverlayPanels::WorldFrame wf;
  wf.view_projection = view.viewProjection.data();
  // Elements 0, 4, 8 and 1, 5, 9 are the first two rows of a column-major view matrix, that is the
  // eye's right and up axes in world space. An identity view gives (1,0,0) and (0,1,0). Panels
  // built on them face the viewer.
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

void VrEyeOverlays::WeaponWheel(const WorldPassView& view) {
  if (Drawing(view) && WheelOpen()) body_->DrawWeaponWheel(*frame_.particles, view.viewProjection.data());
}

// Defined here because delete needs the complete VrState to run its destructor.
void App::VrStateDeleter::operator()(VrState* state) const { delete state; }

// Null before InitVr has made the body and again after ReleaseVrGraphics, so callers must check.
SnapshotVrSteps* App::VrBodySteps() const {
  return vr_state_ ? vr_state_->body.get() : nullptr;
}

bool App::VrSessionUp() const { return vr_state_ && vr_state_->session; }

// Without a session the frame's VR part is left as it came. The head is taken as the origin until
// the first valid views arrive.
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
  if (v.body) {
    vr::Vec3 seat;
    // SeatAnchor tells through its result whether a seat is held; the position is copied only
    // then.
    out.seatHeld = v.body->Body().SeatAnchor(&seat);
    if (out.seatHeld) out.seatAnchor = {seat.x, seat.y, seat.z};
    out.calibrating = v.body->Body().Calib().On();
  }
}

// Only a failed session makes this return false. vr_state_ then still exists but holds no session,
// which is why the other entry points ask VrSessionUp. Failed controllers are logged and dropped,
// and the headset runs without them, so v.input has to be checked before use.
bool App::InitVr() {
  vr_state_.reset(new VrState());
  VrState& v = *vr_state_;
  // The worker's replayed entries: the hands rig poses the weapon's hands on them.
  v.entry_replay.poseForRender = [](const RenderSnapshot& s, RenderSnapshotEntry* copies, int count,
                                    std::vector<NodeTransform>& samples) {
    vr::PvHandsRig::PoseForRender(s, copies, count, samples);
  };
  // Before that, the body's hands latched again on the controllers at the display time, in
  // the pass's own poses (the render worker's frames only replay).
  v.entry_replay.lateLatchHands = [this](const RenderSnapshot& s, RenderSnapshotEntry* copies, int count,
                                         std::vector<NodeTransform>& samples) {
    // The state is looked up through vr_state_ when the callback runs. The hands are latched only
    // if the pass has set its own poses; otherwise the snapshot's poses stand.
    VrState& state = *vr_state_;
    if (state.body && state.pass_latch_set) state.body->LatchPass(s, copies, count, samples, state.pass_latch);
  };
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
  v.world_passes.SetLenses(&v.lenses);
  v.hud.SetLoader([this](const std::string& path, std::vector<uint8_t>* rgba, int* w, int* h) {
    int32_t width = 0, height = 0;
    const bool ok = LoadHudIconFrom(FileSystem(), path.c_str(), rgba, &width, &height);
    *w = width;
    *h = height;
    return ok;
  });
  v.body = std::make_unique<AppVrBody>(this);
  // The desktop mirror must never pace the headset.
  if (window_) window_->SetSwapInterval(false);
  LogMessage(0, "VR mode active (OpenXR)");
  const uint8_t caps[3] = {static_cast<uint8_t>(v.session->refresh_rate_extension ? 1 : 0), 0, 0};
  RenderBridge::SetVrDisplayCaps(caps);
  RenderBridge::SetVrRuntimeInfo(v.session->runtime_name, v.session->system_name, v.session->eye_width,
                                 v.session->eye_height, v.session->resolved_samples);
  return true;
}

// Without a session there is nothing to make and the answer is true, so a flat start goes on.
// False means that even the native size failed.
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
  // These keep the requested values even when the retry below falls back: a request for 150 that
  // fails leaves 150 here and 100 in the session.
  v.settings.last_render_scale = scale;
  v.settings.last_samples = samples;
  if (!s.CreateSwapchains()) {
    LogMessage(2, "Eye swapchains failed at render scale %d%% \xE2\x80\x94 retrying at native size", scale);
    // Whatever the failed attempt did create is released before the second try. The retry changes
    // the scale alone and keeps the sample count.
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

// The composer and its producer are detached from the overlays and the body steps first, because
// they would otherwise point into a body that is destroyed a few lines on. A second call finds the
// body gone and skips it, which ShutdownVr relies on.
void App::ReleaseVrGraphics() {
  if (!vr_state_) return;
  VrState& v = *vr_state_;
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_)) composer->SetOverlays(nullptr, {});
  v.eye_overlays.Disarm();
  v.eye_overlays.SetBody(nullptr);
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_)) composer->Producer().SetVrSteps(nullptr);
  if (v.body) v.body->ReleaseOverlays();
  v.body.reset();
  v.body_lines.Release();
  v.reticle.Release();
  v.spectator.Release();
  v.menu_targets.Release();
  v.cine_targets.Release();
  v.hud.Release();
  v.lenses.Release();
  v.overlays.Release();
  v.pointer_lines.Release();
}

// Input was set up on the session's OpenXR instance and session, so it must be closed before them,
// and the graphics go before both.
void App::ShutdownVr() {
  if (!vr_state_) return;
  ReleaseVrGraphics();
  VrState& v = *vr_state_;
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
  // The screen closes when the trigger is let go, not when it is pressed, so the whole press is
  // used up here and its release cannot act on what comes next.
  if (was_held && !v.pointer.TriggerHeld()) {
    setup_screen_dismissed_ = true;
    LogMessage(0, "[setup] the setup screen was closed from the headset");
  }
}

// Draws the content of the menu panel; DrawVrPanelEye later places it in each eye. The setup
// screen comes first, then the replay panel when there is no host, then the game's own menu with a
// cinematic or video. Each way out after the screen size is swapped has to finish the targets and
// restore the size, or the rest of the program would go on seeing 640 x 480.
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
    // The newest snapshot is taken once, before the loop. Taking it per eye could put two
    // different moments into one stereo pair.
    composer->Buffer().TakeLatest();
    const RenderSnapshot* slot = &composer->Buffer().ReadSlot();
    v.InstallEyeOverlays(*composer);
    WorldViewRenderer* view = BeginPanelWorldView(v.eye_world, v.world_passes, *composer, &core->World(), slot);
    for (int i = 0; i < 2; ++i) {
      vr::VrWorldPasses::PanelRequest p;
      p.framebuffer = v.menu_targets.Framebuffer(i);
      p.width = VrMenuTargets::kWidth;
      p.height = VrMenuTargets::kHeight;
      // Each eye moves half the separation to its side: 4.032 units give -2.016 for the left and
      // +2.016 for the right.
      p.eye_offset = (i == 0 ? -0.5f : 0.5f) * separation;
      p.fov_y_degrees = 90.0f;
      p.convergence = 64.0f;
      p.brightness = 1.0f;
      v.world_passes.RenderWorldToPanelRT(p, registry_.get());
    }
    view->EndPlayerViews();
    v.menu_targets.SetStereo(true);
    // The world passes drew into both framebuffers, so the left one is bound again for the host's
    // drawing.
    v.menu_targets.Bind(0, false);
  }
  host_->Draw();
  PublishClientScreen();
  if (RenderBridge::IsVideoPlaying()) {
    if (video_player_ && core && core->Ready())
      video_player_->Draw(0, &core->Drawer(0), VrMenuTargets::kWidth, VrMenuTargets::kHeight, flat_frame_ms_ * 0.001f);
  } else {
    const uint32_t texture = core && core->Ready() ? UploadClientScreen() : 0;
    if (texture) {
      drev::render::Drawer2D& drawer = core->Drawer(0);
      // With a stereo cinematic underneath, the flat client screen goes over both images at the
      // same place; otherwise a single target is enough. A texture of 0 means there is nothing to
      // lay over.
      for (int i = 0; i < (v.menu_targets.Stereo() ? 2 : 1); ++i) {
        v.menu_targets.Bind(i, false);
        drawer.Begin(VrMenuTargets::kWidth, VrMenuTargets::kHeight);
        drawer.DrawTexture(texture, 0, 0, VrMenuTargets::kWidth, VrMenuTargets::kHeight, 0, 0, 1, 1, 1, 1, 1, 1);
        drawer.End();
      }
    }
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
  // The cinematic panel is used only once it has been placed; until then the cinematic appears on
  // the menu panel. With neither placed no panel is drawn, but the pointer lines still are.
  const vr::CurvedPanel* panel = cinematic && v.second_panel.placed ? &v.second_panel
                                 : v.menu_panel.placed                             ? &v.menu_panel
                                                                                   : nullptr;
  auto* composer = dynamic_cast<FrameComposer*>(renderer_);
  ObjectRenderers* objects = composer ? composer->Objects() : nullptr;
  if (panel && objects && v.menu_targets.Texture(0)) {
    // The vertices are stored as one flat float array, so the count is its size divided by the
    // floats per vertex.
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
      // The straight width between the edges of the curved panel, 2 r sin(arc / 2). A radius of 2
      // and an arc of 1 radian give 1.92, a little less than the 2.0 measured along the curve.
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
  // The main hand contributes its aim pose and the other hand its grip pose; with main as 0 or 1,
  // 1 - main is the other one.
  const int count = BuildPointerLineVertices(pose(v.input->AimPose(main)), pose(v.input->GripPose(1 - main)), lines);
  v.pointer_lines.Draw(vp, lines, count);
}

bool App::CineWindowFallsBack() const {
  // Screen targets that could not be made: the cinematic goes to the stereo menu panel.
  return vr_state_ && vr_state_->cine_targets.ScreenTargetsFailed();
}

// Works in two stages: the cinematic is drawn into one screen target per eye, then each eye shows
// its screen as a window in a dark room. If the targets cannot be made, the first stage is skipped
// and the eyes are only cleared, while CineWindowFallsBack reports the failure.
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
    // Zoom narrows the angle: 1 gives 90 degrees and 2 gives 45, while 4 would give 22.5 and is
    // held at 25. A zoom of 0.5 would give 180 and is held at 120. Zero or less goes straight to
    // 120, which avoids the division.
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
    // The clear comes before the test that may skip the window, so a fully faded or unavailable
    // window leaves a black eye and not an old image.
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!available || !objects || cine.fade <= 0) continue;
    // The window in the dark room: its glow behind it, then the screen.
    float vp[16];
    EyeViewProjection(v.views.view[eye], v.views.projection[eye], vp);
    gl.Viewport(0, 0, s.eyes[eye].width, s.eyes[eye].height);
    gl.Disable(GL_SCISSOR_TEST);
    gl.DepthMask(GL_TRUE);
    // Scissor and depth mask both limit glClear. Depth is cleared again now that the first is off
    // and the second open, so the whole eye starts from fresh depth.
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

bool App::VrFrame() { return VrFrameLoop(*this).Run(); }

void App::DrawVrEyes(bool world_view, bool worker) { VrEyePass(*this, worker).Draw(world_view); }

// One headset frame on the render worker. Each early exit ends the run or the frame properly: a
// lost session or a quit request clears running_, which also stops the main loop, and later calls
// then just sleep.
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
  // Swapchains are rebuilt here, between frames, because none of their images is in use before
  // BeginFrame.
  s.RebuildSwapchains();
  if (!s.BeginFrame()) {
    LogMessage(2, "exit: VR BeginFrame failed (session lost, worker)");
    running_.store(false);
    return;
  }
  s.PublishLocatedViews();
  // OpenXR wants each begun frame ended, even if the runtime does not want it drawn.
  if (!s.frame_state.shouldRender) {
    s.EndFrame();
    return;
  }
  FlatParams p;
  {
    // A copy is taken so that the lock is not held through the drawing, and the whole frame works
    // with one set of values even if new ones are stored meanwhile.
    std::lock_guard<std::mutex> lock(flat_mutex_);
    p = flat_params_;
  }
  DrawVrEyes(true, true);
  s.EndFrame();
  EndGpuFrame();
  // The desktop view comes after EndFrame, so the headset's images are already handed over and the
  // mirror cannot hold them up. It is skipped when the eyes did not show the world or the window
  // has no size.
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
  // The replay hook belongs to the eye drawing above; it is taken off the shared world pass so
  // that later uses of that pass do not run it.
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_); composer && composer->WorldView())
    composer->WorldView()->SetEntryReplay(nullptr);
  CheckQuitAfterFrames(p.result);
}

}  // namespace drev::engine
