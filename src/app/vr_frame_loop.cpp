// The main thread's VR frame (vr_frame_loop.h): the steps in the order the headset needs
// them; the numbers are the frame's steps as the log and the performance trace know them.
#include "app/vr_frame_loop.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/game_module.h"
#include "app/load_hold_timer.h"
#include "render/core/gl_functions.h"
#include "render/core/render_core.h"
#include "render/frame/render_bridge.h"

namespace drev::engine {

VrFrameLoop::VrFrameLoop(App& app)
    : app_(app), v_(*app.vr_state_), s_(*v_.session), game_(app.host_.get()) {}

bool VrFrameLoop::Run() {
  v_.eyes_saw_world = false;
  t_vr_ = app_.Elapsed();
  if (!BeginFrame()) return false;
  SyncControllers();
  BeginBodyFrame();
  t_wait_ = t_tick_ = t_content_ = app_.Elapsed();
  if (!worker_mode_ && !s_.frame_state.shouldRender) {
    // 5. The runtime says not to render: no tick this frame.
    app_.DeliverBarrierMessages();
    if (app_.host_) app_.host_->Draw();
    v_.worker_may_render = false;
  } else {
    Tick();
    t_tick_ = app_.Elapsed();
    UpdateEyeViews();
    RouteMenuKeys();
    GameInput();
    RoomScaleMove();
    Panels();
    t_content_ = app_.Elapsed();
    Eyes();
  }
  TracePerformance();
  if (worker_mode_) return HandToWorker();
  return Submit();
}

bool VrFrameLoop::BeginFrame() {
  // 1. Worker mode while the last frame allowed it: the render worker drives the headset
  // (wait, begin, the world in both eyes, submit) and this thread runs the simulation and
  // the controllers only.
  worker_mode_ = app_.render_thread_enabled_ && v_.worker_may_render && app_.window_ != nullptr;
  if (worker_mode_) {
    if (!app_.render_worker_) app_.StartRenderThread();
  } else {
    // 2. Main-thread mode: the worker stopped, the context back here.
    if (app_.render_worker_) app_.StopRenderThread();
    if (s_.exit_requested.load()) {
      LogMessage(0, "exit: VR session requested quit (EXITING/LOSS_PENDING)");
      app_.running_.store(false);
      return false;
    }
    s_.RebuildSwapchains();
    if (!s_.BeginFrame()) {
      LogMessage(2, "exit: VR BeginFrame failed (session lost)");
      app_.running_.store(false);
      return false;
    }
    s_.PublishLocatedViews();
  }
  // 3.
  s_.LatchViewsForRender();
  return true;
}

void VrFrameLoop::SyncControllers() {
  if (!v_.input) return;
  vr::VrInput& in = *v_.input;
  in.Sync(s_.session);
  vr::VrRecentre recentre;
  s_.GetRecenter(&recentre.yaw, &recentre.offset_x, &recentre.offset_z);
  in.UpdatePoses(s_.app_space, s_.latched_time, &recentre);
  in.UpdateControllerKind(s_.instance, s_.session, s_.interaction_profile_changed.exchange(false));
  RenderBridge::SetVrControllerKind(in.controller_kind);
  if (std::strcmp(in.interaction_profile, v_.last_profile) != 0) {
    std::snprintf(v_.last_profile, sizeof v_.last_profile, "%s", in.interaction_profile);
    RenderBridge::SetVrInteractionProfile(v_.last_profile);
  }
  const bool pressed = in.GetButton(vr::kActionButtonB, 0) && !RenderBridge::IsChoiceWindowOpen();
  menu_.menu_button_result = v_.menu_button.Step(pressed, ControllerHasMenuButton(in.controller_kind),
                                                 static_cast<float>(app_.Elapsed() * 1000.0));
  for (int h = 0; h < 2; ++h) {
    menu_.menu[h] = in.GetButton(vr::kActionMenu, h);
    menu_.button_a[h] = in.GetButton(vr::kActionButtonA, h);
    menu_.button_b[h] = in.GetButton(vr::kActionButtonB, h);
    float x = 0;
    in.GetStick(vr::kActionThumbstick, h, &x, &menu_.stick_y[h]);
  }
}

void VrFrameLoop::BeginBodyFrame() {
  if (!v_.body) return;
  AppVrBodyFrame facts;
  vr::VrFrame& f = facts.frame;
  f.session = &s_;
  f.input = v_.input.get();
  f.registry = app_.registry_.get();
  f.views_valid = true;
  for (int e = 0; e < 2; ++e) {
    const XrPosef& pose = s_.latched[e].pose;
    f.eye_position[e] = {pose.position.x, pose.position.y, pose.position.z};
  }
  const XrQuaternionf& o = s_.latched[0].pose.orientation;
  f.head_orientation = {o.x, o.y, o.z, o.w};
  const vr::VrHeightCalibration& cal = v_.settings.calibration;
  f.main_hand = v_.settings.main_hand;
  f.reference_set = cal.set;
  f.reference_height = cal.reference_height;
  f.standing_height = cal.standing_height;
  f.world_scale = cal.world_scale;
  const AppVec3& cp = app_.camera_position_;
  const AppQuat& cr = app_.camera_rotation_;
  f.camera_position = {cp.x, cp.y, cp.z};
  f.camera_rotation = {cr.x, cr.y, cr.z, cr.w};
  f.frame_seconds = static_cast<float>(app_.stopwatch_ ? app_.stopwatch_->FrameDelta() : 0.0);
  f.clock = app_.Elapsed();
  f.clock_delta = f.frame_seconds;
  f.cinematic = app_.cinematic_live_;
  f.interpolating = app_.interp_on_;
  facts.world_only_boot = app_.world_boot_;
  // Gameplay: a world is up and no menu, loading screen or cinematic owns the view (a
  // world-only boot has no game shell and no menus).
  const bool menus =
      app_.host_ ? app_.host_->IsInFolders() || app_.host_->IsLoadingScreenVisible() : !app_.world_boot_;
  facts.in_gameplay =
      (app_.in_world_ || (app_.world_boot_ && v_.world_up)) && !app_.cinematic_live_ && !menus;
  v_.body->BeginFrame(facts);
  v_.body->UpdateControls();
  if (menu_.menu_button_result == 1) v_.body->RequestCalibrationToggle();
}

void VrFrameLoop::Tick() {
  // 6. The tick; in replay playback the frame under the playback clock in its place.
  replaying_ = app_.ReplayPlays();
  video_ = !replaying_ && RenderBridge::IsVideoPlaying();
  if (replaying_) {
    result_ = app_.StepReplayPlayback();
  } else if (video_) {
    app_.DeliverBarrierMessages();
  } else {
    app_.client_step_flag_ = true;
    result_ = app_.TickSimulation();
    app_.client_step_flag_ = false;
  }
  // 7-8. World or panel view.
  // A world-only boot has no game shell and so no menus: its world is the view.
  // A replay has no game shell either: its world is the view once a frame is published.
  AppClientShellHost* host = app_.host_.get();
  in_menus_ = replaying_ ? false : host ? host->IsInFolders() : !app_.world_boot_;
  // A world-only boot's world is up without the game's client world being entered.
  world_view_ = replaying_ ? result_.world_up
                           : WorldViewWanted(result_.world_up && (app_.in_world_ || app_.world_boot_),
                                             host && host->IsLoadingScreenVisible(), in_menus_, app_.cinematic_live_,
                                             video_, v_.cine_panel_var.GetInt(app_.registry_.get(), 0));
  v_.cinematic_panel.exchange(!world_view_ && app_.cinematic_live_ && !video_);
  // Playback draws inline, as on the flat path: the step and both eyes in one frame.
  v_.worker_may_render = world_view_ && result_.world_up && !video_ && !replaying_;
  v_.world_up = result_.world_up;
}

void VrFrameLoop::UpdateEyeViews() {
  poses_[0] = PoseOf(s_.latched[0]);
  poses_[1] = PoseOf(s_.latched[1]);
  const vr::EyeFov fovs[2] = {FovOf(s_.latched[0]), FovOf(s_.latched[1])};
  vr::ComputeEyeViews(&v_.views, poses_, fovs, 0.1f, 10000.0f);
  v_.views_valid = true;
  vr::VrSettingsContext ctx;
  ctx.registry = app_.registry_.get();
  ctx.session = &s_;
  ctx.input = v_.input.get();
  ctx.views = &v_.views;
  ctx.menu_panel = &v_.menu_panel;
  ctx.second_panel = &v_.second_panel;
  ctx.now = app_.Elapsed();
  ctx.left_eye_orientation = poses_[0].orientation;
  ctx.left_eye_position = poses_[0].position;
  vr::UpdateVrSettings(&v_.settings, ctx);
  vr::PlaceCineWindow(&v_.settings, app_.registry_.get(), &v_.views, v_.cinematic_panel.load(), in_menus_,
                      static_cast<float>(app_.stopwatch_ ? app_.stopwatch_->FrameDelta() : 0.016));
  v_.cine_visible.store(v_.settings.cine.visible);
}

void VrFrameLoop::RouteMenuKeys() {
  if (!v_.input || !app_.host_) return;
  menu_.choice_window = RenderBridge::IsChoiceWindowOpen();
  menu_.cinematic_panel = v_.cinematic_panel.load();
  menu_.video = video_;
  v_.menu_keys.Route(menu_, &game_);
}

void VrFrameLoop::GameInput() {
  // The weapon wheel first; without game input every held command is released, the wheel
  // closed and the frame's controller results zeroed.
  const int32_t* map = GetGameModule().vr_button_map;
  game_input_ = world_view_ && app_.in_world_ && !app_.cinematic_live_;
  vr::WeaponWheelInput* wheel = nullptr;
  bool calibrating = false;
  if (v_.body) {
    wheel = &v_.body->Wheel();
    calibrating = v_.body->CalibrationOn();
  }
  if (!game_input_ || !v_.input) {
    v_.mapper.ReleaseAll(map, &game_, wheel);
    return;
  }
  vr::VrFrameInputs in;
  in.input = v_.input.get();
  in.session = s_.session;
  in.game = &game_;
  in.registry = app_.registry_.get();
  in.calibration = &v_.settings.calibration;
  in.left_eye_orientation = poses_[0].orientation;
  in.left_eye_height = poses_[0].position.y;
  in.right_eye_height = poses_[1].position.y;
  in.frame_seconds = static_cast<float>(app_.stopwatch_ ? app_.stopwatch_->FrameDelta() : 0.0);
  in.button_map = map;
  in.calibrating = calibrating;
  in.wheel = wheel;
  v_.mapper.Update(in);
}

void VrFrameLoop::RoomScaleMove() {
  const vr::Vec3 head = v_.views.HeadCentre();
  v_.roomscale.Track(head.x, head.z);
  if (!game_input_) {
    v_.roomscale.Drop();
    return;
  }
  const AppQuat& q = app_.camera_rotation_;
  // The camera's forward axis (+z rotated by q): its x and z give the yaw.
  const float fx = 2.0f * (q.x * q.z + q.w * q.y), fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  float mx = 0, mz = 0;
  if (v_.roomscale.Take(std::atan2(fx, fz), v_.settings.calibration.world_scale, &mx, &mz))
    RenderBridge::AddVrRoomscaleMove(mx, mz);
}

void VrFrameLoop::Panels() {
  AppClientShellHost* host = app_.host_.get();
  if (worker_mode_ || world_view_ || (v_.settings.cine.visible && !app_.CineWindowFallsBack())) {
    if (host) host->Draw();
    return;
  }
  const double now = app_.Elapsed();
  if (app_.setup_screen_active_) {
    app_.UpdateSetupPointer();
  } else if (v_.input && v_.menu_panel.placed && host) {
    v_.pointer.Update(now, *v_.input, v_.settings.main_hand, v_.menu_panel, &game_);
  } else if (now - v_.last_pointer_log >= 3.0) {
    v_.last_pointer_log = now;
    LogMessage(0, "[ptr-gate] input=%d panel=%d captured=%d host=%d", v_.input ? 1 : 0, v_.menu_panel.placed ? 1 : 0,
               v_.menu_panel.placed ? 1 : 0, host ? 1 : 0);
  }
  // The game's 2D frame into the menu target, shown on the panel by both eyes.
  app_.RenderVrMenuPanel();
}

void VrFrameLoop::Eyes() {
  // From the newest snapshot and the render camera; in worker mode the render worker draws.
  if (worker_mode_) return;
  if (v_.settings.cine.visible && !app_.CineWindowFallsBack())
    app_.RenderCineWindow();
  else
    app_.DrawVrEyes(world_view_);
}

void VrFrameLoop::TracePerformance() {
  static const bool perf_trace = EnvPresent("VORLEN_PERF_TRACE");
  if (!perf_trace) return;
  const double now = app_.Elapsed();
  PerfTraceWindow& w = v_.perf;
  if (w.start < 0) w.start = now;
  const double phases[5] = {t_vr_ - app_.frame_start_, t_wait_ - t_vr_, t_tick_ - t_wait_, t_content_ - t_tick_,
                            now - t_content_};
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

bool VrFrameLoop::HandToWorker() {
  // The worker's spectator view takes the window's size from here; the sound listener
  // follows the worker's last eye 0. The quit count goes by the worker's headset frames.
  if (app_.window_) {
    std::lock_guard<std::mutex> lock(app_.flat_mutex_);
    app_.flat_params_ = {app_.window_->GetWidth(), app_.window_->GetHeight(), video_, result_};
  }
  bool listener = false;
  float position[3], rotation[4];
  {
    std::lock_guard<std::mutex> lock(v_.listener_mutex);
    listener = v_.listener_new;
    v_.listener_new = false;
    const vr::Vec3& p = v_.listener_position;
    const vr::Quat& q = v_.listener_rotation;
    position[0] = p.x, position[1] = p.y, position[2] = p.z;
    rotation[0] = q.x, rotation[1] = q.y, rotation[2] = q.z, rotation[3] = q.w;
  }
  if (listener) app_.SetHeadsetListener(position, rotation);
  return app_.running_.load();
}

bool VrFrameLoop::Submit() {
  // The spectator view in the desktop window: the world after a frame whose eyes showed it,
  // else the headset's panel or cinematic window image; before any of those exists, the
  // frame composition draws the window and publishes the drawn handles itself.
  s_.EndFrame();
  app_.EndGpuFrame();
  drev::platform::IPlatformWindow* window = app_.window_;
  AppWorldRenderer* renderer = app_.renderer_;
  if (app_.ReplayPlays() && app_.ReplayDumpMode() && renderer && window) {
    // A replay dump in the headset writes the flat picture, as without one: the window gets
    // the frame composition's drawing of the step's frame, which the dump reads back.
    renderer->Draw(window->GetWidth(), window->GetHeight(), false, result_, true);
    app_.DumpReplayFrame(window->GetWidth(), window->GetHeight());
    window->SwapWindow();
    return true;
  }
  const bool cine_shown =
      v_.settings.cine.visible && !app_.CineWindowFallsBack() && v_.cine_targets.ScreenTexture(0);
  const uint32_t panel_image = cine_shown ? v_.cine_targets.ScreenTexture(0) : v_.menu_targets.Texture(0);
  if ((v_.eyes_saw_world || panel_image) && window && window->HasWindow()) {
    drev::render::RenderCore* core = app_.RenderCore();
    SpectatorView::Frame sf;
    sf.window_width = window->GetWidth();
    sf.window_height = window->GetHeight();
    sf.has_clock = app_.stopwatch_ != nullptr;
    sf.now = app_.Elapsed();
    sf.world = v_.world_view ? v_.world_view : &v_.eye_world;
    sf.panel_texture = panel_image;
    sf.panel_width = cine_shown ? VrCinematicTargets::kWidth : VrMenuTargets::kWidth;
    sf.panel_height = cine_shown ? VrCinematicTargets::kHeight : VrMenuTargets::kHeight;
    sf.drawer = core && core->Ready() ? &core->Drawer(0) : nullptr;
    sf.registry = app_.registry_.get();
    v_.spectator.Render(sf);
    window->SwapWindow();
    app_.CheckQuitAfterFrames(result_);
    return true;
  }
  if (renderer && window) {
    renderer->Draw(window->GetWidth(), window->GetHeight(), video_, result_, true);
    window->SwapWindow();
  } else if (window && window->HasWindow()) {
    const auto& gl = drev::render::GL();
    if (gl.Clear) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.Viewport(0, 0, window->GetWidth(), window->GetHeight());
      gl.ClearColor(0.08f, 0.09f, 0.12f, 1.0f);
      gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    window->SwapWindow();
  }
  app_.CheckQuitAfterFrames(result_);
  return true;
}

}  // namespace drev::engine
