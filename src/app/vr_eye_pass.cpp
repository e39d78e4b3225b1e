// Both eyes of a headset frame (vr_eye_pass.h).
#include "app/vr_eye_pass.h"

#include <mutex>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/core/render_core.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/render_pools.h"
#include "vr/body_geometry.h"

namespace drev::engine {

VrEyePass::VrEyePass(App& app, bool worker)
    : app_(app),
      v_(*app.vr_state_),
      s_(*v_.session),
      worker_(worker),
      // The render worker draws from the views it located itself; the main thread from the
      // views it latched for the frame.
      drawn_views_(worker ? s_.located : s_.latched) {}

void VrEyePass::Draw(bool world_view) {
  v_.eyes_saw_world = false;
  BindWorld(world_view);
  LatchBody();
  // Both eyes are the frame's player views: their frusta reach the producer together.
  if (slot_ && v_.world_view) v_.world_view->BeginPlayerViews();
  PlaceHudAnchors();
  ArmOverlays();
  // VORLEN_VR_EYE_TIMING: each eye waited for to the end of its GL work, the means logged.
  static const bool eye_timing = EnvPresent("VORLEN_VR_EYE_TIMING");
  const auto& gl = drev::render::GL();
  if (eye_timing) gl.Finish();
  double eye_start = app_.Elapsed(), eye_time[2] = {0, 0};
  bool timed[2] = {false, false};
  for (int eye = 0; eye < 2; ++eye) {
    if (eye_timing && eye == 1) {
      gl.Finish();
      eye_time[0] = (app_.Elapsed() - eye_start) * 1000.0;
      eye_start = app_.Elapsed();
    }
    if (!s_.BeginEye(eye)) continue;
    timed[eye] = true;
    DrawEye(eye, world_view);
  }
  if (eye_timing) {
    gl.Finish();
    eye_time[1] = (app_.Elapsed() - eye_start) * 1000.0;
    if (timed[0] && timed[1] && v_.eyes_saw_world) {
      v_.eye_ms[0] += eye_time[0];
      v_.eye_ms[1] += eye_time[1];
      ++v_.eye_frames;
    }
    if (v_.eye_frames == 90) {
      LogMessage(0, "[perf] eye passes over %d frames: eye 0 %.3f ms, eye 1 %.3f ms", v_.eye_frames,
                 v_.eye_ms[0] / v_.eye_frames, v_.eye_ms[1] / v_.eye_frames);
      v_.eye_ms[0] = v_.eye_ms[1] = 0;
      v_.eye_frames = 0;
    }
  }
  Finish();
}

void VrEyePass::BindWorld(bool world_view) {
  v_.world_view = nullptr;
  for (int e = 0; e < 2; ++e) {
    const vr::VrView& l = drawn_views_[e];
    eyes_.position[e] = {l.pose.position.x, l.pose.position.y, l.pose.position.z};
    eyes_.orientation[e] = {l.pose.orientation.x, l.pose.orientation.y, l.pose.orientation.z, l.pose.orientation.w};
    eyes_.fov[e] = FovOf(l);
  }
  composer_ = dynamic_cast<FrameComposer*>(app_.renderer_);
  if (world_view && composer_) {
    composer_->Buffer().TakeLatest();
    slot_ = &composer_->Buffer().ReadSlot();
    RenderPools::ApplyQueuedResets();
    drev::render::RenderCore* core = app_.RenderCore();
    v_.eye_world.Bind(core && core->Ready() ? &core->World() : nullptr, slot_);
    // The frame composition's world pass when it exists (a renderer core), else the interim view.
    v_.world_view = &v_.eye_world;
    if (WorldPass* pass = composer_->WorldView()) {
      pass->SetSnapshot(slot_);
      v_.world_view = pass;
    }
    v_.world_passes.SetWorldView(v_.world_view);
    // The main thread's headset frame: the newest snapshot's camera, no replay. The render
    // worker's: the camera replayed a little in the past and the controllers located late.
    CameraInterpolationInputs in;
    in.hasClock = app_.stopwatch_ != nullptr;
    in.now = app_.Elapsed();
    if (worker_) {
      in.interpolate = true;
      v_.locator.Bind(&s_, v_.input.get(), drawn_views_);
      in.locator = v_.input ? &v_.locator : nullptr;
      in.weapon = &v_.weapon_latch;
      in.pointerHand = slot_->mainHandRight ? 1 : 0;
      in.pointerHeightReference = slot_->referenceHeightSet ? slot_->seatHeight : slot_->referenceHeight;
    }
    v_.camera.Update(*slot_, in);
    v_.lenses.SetFrame(v_.world_view, &v_.camera.Latched(), app_.registry_.get());
    // The worker's views draw the entries replayed a little in the past, as the camera is
    // (the first-person ones at the view-model time); the main thread's draw them as produced.
    if (WorldPass* pass = composer_->WorldView()) {
      pass->SetEntryReplay(worker_ ? &v_.entry_replay : nullptr);
      if (worker_) v_.entry_replay.BeginView(ReplayTimingOf(v_.camera, app_.Elapsed()));
    }
  } else if (composer_ && composer_->WorldView()) {
    // A headset frame without the world (menus, loading): queued models warm up meanwhile.
    composer_->WorldView()->ServiceHiddenPrecache();
  }
  camera_ = v_.camera.Camera();
  if (slot_ && slot_->worldScale <= 0 && !worker_) {
    // A snapshot without the room-scale facts: the eye heights from the VR calibration.
    if (!v_.said_room_scale) {
      v_.said_room_scale = true;
      LogMessage(0, "[vr] snapshots carry no room-scale values: the eyes take their heights from the VR calibration");
    }
    const vr::VrHeightCalibration& cal = v_.settings.calibration;
    camera_.worldScale = cal.world_scale;
    camera_.standingHeights[0] = camera_.standingHeights[1] = cal.reference_height;
    camera_.heightFlag = cal.set;
    camera_.leanFollow = false;
  }
}

void VrEyePass::LatchBody() {
  const bool replay = app_.replay_.active;
  // A replayed frame is drawn as recorded: its body is not latched to today's controllers.
  v_.pass_latch_set = v_.body && slot_ && worker_ && !replay;
  if (!v_.body || !slot_ || replay) return;
  vr::LateLatchView latch;
  latch.session = &s_;
  latch.input = v_.input.get();
  latch.display_time = s_.frame_state.predictedDisplayTime;
  latch.camera_position = slot_->cameraPosition;
  latch.camera_rotation = slot_->cameraRotation;
  if (worker_) {
    // The views the worker draws with, the snapshot's scale and main hand.
    for (int e = 0; e < 2; ++e) latch.eye_position[e] = eyes_.position[e];
    latch.world_scale = slot_->worldScale;
    latch.main_hand_right = slot_->mainHandRight;
  } else {
    for (int e = 0; e < 2; ++e) latch.eye_position[e] = v_.views.position[e];
    latch.world_scale = v_.settings.calibration.world_scale;
    latch.main_hand_right = v_.settings.main_hand != 0;
  }
  body_shown_ = v_.body->LatchForEyes(*slot_, latch, &v_.eye_body, &v_.eye_poses);
  // The replayed passes: the render camera and the weapon latched late with it.
  v_.pass_latch = latch;
  v_.pass_latch.camera_position = camera_.position;
  v_.pass_latch.camera_rotation = camera_.rotation;
  const LatchedPose& weapon = v_.camera.Latched().weapon;
  v_.pass_latch.weapon_valid = weapon.valid;
  v_.pass_latch.weapon_position = weapon.position;
  v_.pass_latch.weapon_rotation = weapon.rotation;
}

void VrEyePass::PlaceHudAnchors() {
  if (!slot_) return;
  if (worker_) {
    // The off hand located at this frame's display time.
    v_.locator.BeginFrame(camera_);
    hud_anchor_.valid = v_.locator.Locate(slot_->mainHandRight ? 0 : 1, ControllerSpace::kGrip,
                                          camera_.ReferenceHeight(), &hud_anchor_.position, &hud_anchor_.rotation);
  } else if (v_.input) {
    const vr::VrHandPose& grip = v_.input->GripPose(v_.settings.main_hand != 0 ? 0 : 1);
    if (grip.valid) {
      TrackedPoint p;
      p.x = grip.position[0];
      p.y = grip.position[1];
      p.z = grip.position[2];
      p.orientation = {grip.orientation[0], grip.orientation[1], grip.orientation[2], grip.orientation[3]};
      TrackedToWorld(p, 0.5f * (eyes_.position[0].x + eyes_.position[1].x),
                     0.5f * (eyes_.position[0].z + eyes_.position[1].z), camera_.ReferenceHeight(), camera_.Yaw(),
                     camera_.UnitsPerMetre(), camera_.position, &hud_anchor_.position, &hud_anchor_.rotation);
      hud_anchor_.valid = true;
    }
  }
  if (worker_ && v_.camera.Latched().weapon.valid) {
    // The weapon latched late with the controllers of this frame.
    const LatchedPose& w = v_.camera.Latched().weapon;
    hud_weapon_ = {true, w.position, w.rotation};
    return;
  }
  if (!slot_->viewWeapon) return;
  for (const RenderSnapshotEntry& e : slot_->entries) {
    if (e.handle != slot_->viewWeapon) continue;
    // The worker replays the weapon from its pose ring: the cards take the same sample,
    // so they stay with the weapon drawn. The main thread feeds no ring and draws the
    // entries as produced: there the cards take the snapshot's pose.
    hud_weapon_ = {true, e.position, e.rotation};
    if (worker_ && v_.entry_replay.PushPose(*slot_, e)) {
      KRVector position;
      KRRotation rotation;
      if (v_.entry_replay.Poses().Sample(e.handle, v_.entry_replay.SampleTime(e), &position, &rotation))
        hud_weapon_ = {true, position, rotation};
    }
    break;
  }
}

void VrEyePass::ArmOverlays() {
  // The HUD cards, the wrist panel (placed from eye 0's position), the overlay panels and
  // labels, the weapon wheel. None of them over a replay: they are the game's interface,
  // which playback does not run.
  if (!slot_ || !composer_ || !composer_->Objects() || app_.replay_.active) return;
  VrEyeOverlays::Frame of;
  of.particles = &composer_->Objects()->Particles();
  of.registry = app_.registry_.get();
  of.off_hand = hud_anchor_;
  of.weapon = hud_weapon_;
  of.head = vr::HeadWorldPosition(camera_, eyes_);
  of.cinematic_panel = v_.cinematic_panel.load();
  of.cinematic_window = v_.cine_visible.load();
  if (v_.body) {
    vr::EyeWorldView first;
    vr::ComputeEyeWorldView(camera_, eyes_, 0, &first);
    const KRVector head{first.position.x, first.position.y, first.position.z};
    if (worker_) {
      // The main hand's aim located at this frame's display time.
      LatchedPose aim;
      v_.locator.BeginFrame(camera_);
      aim.valid = v_.locator.Locate(slot_->mainHandRight ? 1 : 0, ControllerSpace::kAim, camera_.ReferenceHeight(),
                                    &aim.position, &aim.rotation);
      of.wrist_and_wheel = v_.body->PrepareOverlays(*slot_, head, &aim);
    } else {
      of.wrist_and_wheel = v_.body->PrepareOverlays(*slot_, head);
    }
  }
  v_.eye_overlays.SetBody(v_.body.get());
  v_.eye_overlays.Arm(of);
  v_.InstallEyeOverlays(*composer_);
}

void VrEyePass::DrawEye(int eye, bool world_view) {
  const auto& gl = drev::render::GL();
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const bool drawn = slot_ && v_.world_passes.RenderWorldVrEye(eye, camera_, eyes_, s_.eyes[eye].width,
                                                               s_.eyes[eye].height, &v_.eye_view[eye]);
  if (!drawn) {
    if (worker_) return;  // the worker draws only the world: the eye stays black
    if (!v_.settings.cine.visible || app_.CineWindowFallsBack())
      app_.DrawVrPanelEye(eye);
    else
      v_.panel_view->DrawEye(eye, v_.views, world_view);
    return;
  }
  // GL errors and an incomplete eye target, reported once per eye and code.
  v_.eye_check.Check(eye);
  v_.eyes_saw_world = true;
  if (eye == 0) FollowEyeZero();
  DrawBodyAndReticle(eye);
}

void VrEyePass::FollowEyeZero() {
  const vr::EyeWorldView& e0 = v_.eye_view[0];
  v_.spectator.CaptureHeadPose(e0.position, e0.rotation);
  // The listener hears from the left eye (the application leaves it to the headset in VR);
  // the worker's pose is handed to the main thread, which owns the sound front's updates.
  if (worker_) {
    std::lock_guard<std::mutex> lock(v_.listener_mutex);
    v_.listener_position = e0.position;
    v_.listener_rotation = e0.rotation;
    v_.listener_new = true;
  } else {
    const float position[3] = {e0.position.x, e0.position.y, e0.position.z};
    const float rotation[4] = {e0.rotation.x, e0.rotation.y, e0.rotation.z, e0.rotation.w};
    app_.SetHeadsetListener(position, rotation);
  }
}

void VrEyePass::DrawBodyAndReticle(int eye) {
  const vr::EyeWorldView& ev = v_.eye_view[eye];
  if (body_shown_) {
    const drev::render::Mat4 vp = drev::render::Mat4Multiply(ev.projection, ev.view);
    const auto* model = static_cast<const drev::compat::ModelAsset*>(v_.eye_body.model);
    const int32_t hands[2] = {slot_->vrHandPoses.hands[0].nodes[3], slot_->vrHandPoses.hands[1].nodes[3]};
    v_.body_lines.Draw(vp.data(), v_.eye_body, v_.eye_poses.data() + v_.eye_body.renderPoseIndex,
                       static_cast<int>(v_.eye_body.nodeCount), *model, hands);
  }
  v_.reticle.DrawVrReticle(*slot_, ev.view, ev.projection, ev.position, app_.registry_.get(),
                           v_.lenses.ZoomDrawn() ? v_.lenses.LensTexture() : 0);
  if (v_.lenses.ScopeDrawn())
    v_.reticle.DrawScopeComposite(*slot_, ev.view, ev.projection, ev.position, v_.lenses.LensTexture(),
                                  app_.registry_.get());
}

void VrEyePass::Finish() {
  if (slot_ && v_.world_view) v_.world_view->EndPlayerViews();
  v_.eye_overlays.Disarm();
  if (v_.eyes_saw_world) RenderPools::PublishDrawnHandles(nullptr, nullptr);
}

}  // namespace drev::engine
