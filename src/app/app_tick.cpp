// The simulation tick: menu pause, server-thread parking, the client world, the load
// hold, fixed server steps inline or on the server thread, replication and the camera.
#include <cmath>
#include <thread>

#include "app/app.h"
#include "app/base/alloc_stats.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/base/thread_schedule.h"
#include "app/workers.h"
#include "engine/assets/light_anim_registry.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_thread_guard.h"

#if DREV_HAVE_AUDIO
#include "audio/sound_front.h"
#endif
#if DREV_HAVE_RENDER_FRAME
#include "render/frame/render_pools.h"
#endif

namespace drev::engine {
namespace {
// Advances the game by one main-loop tick and settles which thread steps the server.
// TickSimulation works out the holds, parks or frees the server thread, brings up a newly loaded
// world, then either applies what that thread produced or steps the server itself, and ends with
// the camera and a render snapshot. ServerThreadBody is one pass of the thread's own loop. Both
// sides step through TickServer and share step_sequence_, so they must not step together; parking
// keeps them apart, and parked_by_tick_ records a Park that is still owed its Unpark.
constexpr double kStep = 1.0 / 60.0;
constexpr float kStepMs = 16.666666f;
// Both stepping loops stop after this many steps and drop the rest of the backlog. A long stall is
// thus made up by at most 5/60 s, about 83 ms, and the game loses time instead of falling further
// behind.
constexpr int kMaxSteps = 5;
constexpr int kSteadyFrames = 15;
constexpr int kStuckFrames = 120;
constexpr double kPerfWindowSeconds = 5.0;
}  // namespace

// A last wake of -1 means there is nothing to measure from, so the thread's next pass adds no time
// and a held or parked stretch is not caught up. Neither field is accessed atomically: the main
// thread may call this only while the server thread is parked.
void App::ResetServerThreadClock() {
  srv_last_wake_ = -1.0;
  srv_accumulator_ = 0.0;
}

// Returns a default FrameStep while no client world is up. Several members carry over from the
// tick before: the pause test, for one, uses the in_world_ that the previous tick left.
FrameStep App::TickSimulation() {
  FrameStep result;
  threaded_this_tick_ = false;
  bool barrier = false;

  const bool paused = in_world_ && host_ && host_->IsInFolders();
  if (paused != menu_paused_) LogMessage(0, "[pause] sim %s (menu)", paused ? "PAUSED" : "resumed");
  menu_paused_ = paused;

  const bool has_server = server_world_ && server_world_->HasServer();
  const bool update_hold = has_server && server_world_->UpdateHold();
  const bool hold = menu_paused_ || update_hold;
  // Published for ServerThreadBody, which may be running at this moment. It reads the flag at the
  // start of a pass and idles while it is set.
  srv_hold_.store(hold);

  // After 15 undisturbed ticks the 16th gets here with the thread free to run on. A waiting
  // barrier message takes that back, since the delivery below needs the thread parked. With fewer
  // steady ticks the barrier is not looked up, because the thread is parked anyway.
  if (steady_count_ >= kSteadyFrames && !hold) {
    barrier = has_server && server_world_->HasBarrierMessage();
    may_run_threaded_ = !barrier;
  } else {
    may_run_threaded_ = false;
  }

  // Parks are counted by depth, so the flag limits the tick to one Park of its own. Without it, a
  // thread still parked from an earlier tick would be parked twice and released once.
  if (server_worker_) {
    if (may_run_threaded_ && parked_by_tick_) {
      server_worker_->Unpark();
      parked_by_tick_ = false;
    } else if (!may_run_threaded_ && !parked_by_tick_) {
      const double park_start = Elapsed();
      server_worker_->Park();
      parked_by_tick_ = true;
      if (IsPerfTraceEnabled()) {
        // How long the main thread waits for the server thread to reach a safe point.
        PerfAverages& w = quiesce_;
        const double wait_ms = (Elapsed() - park_start) * 1000.0;
        if (w.window_start < 0) w.window_start = park_start;
        w.sum += wait_ms;
        w.max = std::max(w.max, wait_ms);
        if (wait_ms > 1000.0 / 120.0) ++w.over;
        ++w.count;
        if (park_start - w.window_start >= kPerfWindowSeconds) {
          LogMessage(0, "[perf-quiesce] wait=%.2f max=%.2f over8.3=%d ms (%d frames)", w.sum / w.count, w.max, w.over,
                     w.count);
          w = PerfAverages{};
          w.window_start = park_start;
        }
      }
    }
  }

  load_hold_.Update(host_ && host_->IsLoadingScreenVisible(), Elapsed());

  if (has_server && !may_run_threaded_) server_world_->DeliverClientMessages();

  if (!LoadClientWorld()) {
    // No world is up, yet the server shell may have had a last word for the client (a world
    // that failed to load after the running one was torn down): it is handed over now, or
    // the client waits for a world that never comes.
    if (server_world_ && server_world_->ReplicationQueueLength() > 0) ApplyReplication();
    load_hold_.Step(false, Elapsed());
    if (renderer_) renderer_->ProduceSnapshot();
    return FrameStep{};
  }

  result = {true, true};
  bool run_rest = true;
  // Frozen skips the server step, the camera and the snapshot. Hidden runs all of them but reports
  // the same result as frozen. Released is the moment the loading screen is taken down.
  switch (load_hold_.Step(true, Elapsed())) {
    case LoadHoldTimer::kFrozen:
      result = {true, false};
      run_rest = false;
      break;
    case LoadHoldTimer::kHidden:
      result = {true, false};
      break;
    case LoadHoldTimer::kReleased:
      LogMessage(0, "[perf-load] hold: freeze %.0f ms, hidden %.0f ms", load_hold_.FreezeTime() * 1000.0,
                 load_hold_.HiddenTime() * 1000.0);
      if (host_) host_->HideLoadingScreen();
      break;
    default:
      break;
  }

  if (run_rest) {
    // EnterWorld stands before in_world_ in the test, so it is called on each tick that gets here
    // and not just until the world is entered.
    if (server_world_ && server_world_->EnterWorld() && !in_world_) in_world_ = true;

    const bool worker_parked = !server_worker_ || server_worker_->ParkDepth() > 0;
    // The full replication works on the server world from the main thread, so it needs the thread
    // parked or not yet created. With the thread running free, the threaded branch below drains
    // the queue instead.
    if (server_world_ && server_world_->ReplicationQueueLength() > 0 && worker_parked && split_tables_) {
      server_world_->ReplicateFull();
      ApplyReplication();
    }

    const int sv_interp = registry_ ? IntVar("sv_interp", 0) : 0;
    const bool threaded_path = sv_interp != 0 && server_thread_enabled_ && split_tables_;
    if (!threaded_path && server_worker_ && !parked_by_tick_) {
      // The main thread is about to step the server itself ("sv_interp" was switched off
      // while the thread ran freely): the thread parks first, so the two never step together.
      server_worker_->Park();
      parked_by_tick_ = true;
    }
    const bool pose_log = PoseCoherenceLogEnabled();
    AppVec3 remembered_player;
    bool player_remembered = false;
    double echo_lag = -1.0;
    if (sv_interp != 0) {
      interp_on_ = true;
      if (server_thread_enabled_ && split_tables_) {
        if (!server_worker_) {
          srv_last_wake_ = -1.0;
          server_worker_ = std::make_unique<ServerWorker>([this] { ServerThreadBody(); });
          // Parked before Start, so the new thread cannot take a step while this tick is still
          // using the server world. Setting parked_by_tick_ hands the matching Unpark to the end
          // of the tick.
          server_worker_->Park();
          server_worker_->Start();
          parked_by_tick_ = true;
          LogMessage(0, "[threads] server thread started parked (DREV_THREADS)");
        }
        threaded_this_tick_ = true;
        if (server_world_) {
          AppQuat unused_rotation;
          float unused_height = 0;
          // For the pose trace: how far PlayerPose moves across the replication and the write-back
          // below. echo_lag stays at -1 when it was not measured.
          if (pose_log)
            player_remembered = server_world_->PlayerPose(&remembered_player, &unused_rotation, &unused_height);
          if (server_world_->ReplicationQueueLength() > 0) ApplyReplication();
          server_world_->WriteBackLocalPlayer();
          AppVec3 now_player;
          if (player_remembered && server_world_->PlayerPose(&now_player, &unused_rotation, &unused_height)) {
            const double dx = now_player.x - remembered_player.x, dy = now_player.y - remembered_player.y,
                         dz = now_player.z - remembered_player.z;
            echo_lag = std::sqrt(dx * dx + dy * dy + dz * dz);
          }
        }
        // The factor is the age of the newest applied step in units of one step: a step stamped 10
        // ms ago gives 0.6. The clamp to 0..1 makes the world stand still at the newest step when
        // the server thread is late. Until a step has been drained, the thread's own
        // last_step_time_ serves as the base.
        const double base = drain_seen_ ? drain_time_ : last_step_time_.load();
        double factor = (Elapsed() - base) / kStep;
        factor = std::min(std::max(factor, 0.0), 1.0);
        interp_factor_ = factor;
        if (server_world_) server_world_->ApplyInterpolation(factor, cinematic_live_);
      } else {
        // Time that passes under a pause or hold is thrown away, so no burst of steps follows when
        // it ends.
        if (update_hold || menu_paused_) {
          server_accumulator_ = 0.0;
        } else {
          server_accumulator_ += stopwatch_ ? stopwatch_->FrameDelta() : 0.0;
        }
        if (server_world_) server_world_->WriteBackLocalPlayer();
        int steps = 0;
        // With 40 ms gathered, two steps run, stamped 23.3 ms and 6.7 ms before now, and the
        // remaining 6.7 ms give a factor of 0.4. The transforms are recorded before each step, so
        // after the loop they are the ones from just before the last step.
        while (server_accumulator_ >= kStep && steps < kMaxSteps) {
          if (server_world_) server_world_->SnapshotPreviousTransforms();
          server_accumulator_ -= kStep;
          TickServer(kStepMs, ++step_sequence_, Elapsed() - server_accumulator_);
          ++steps;
        }
        if (steps == kMaxSteps) server_accumulator_ = 0.0;
        interp_factor_ = server_accumulator_ / kStep;
        ApplyReplication();
        if (server_world_) server_world_->ApplyInterpolation(interp_factor_, cinematic_live_);
      }
    } else {
      // Without interpolation one step as long as the frame runs per tick and is applied at once.
      // The server thread, if there is one, was parked above.
      interp_on_ = false;
      if (server_world_) server_world_->WriteBackLocalPlayer();
      TickServer(engine_frame_ms_, ++step_sequence_, Elapsed());
      ApplyReplication();
    }

    // The activity trace: named world models against their client copies, every 144
    // ticks, with the server thread held for the read.
    static const bool act_trace = EnvPresent("VORLEN_ACT_TRACE");
    // The counter stands last in the test and moves only when the rest holds; remainder 1 picks
    // the 1st, 145th and 289th such tick. A thread that is already parked is left as it is, so
    // somebody else's Park is not undone.
    if (act_trace && split_tables_ && server_world_ && ++act_trace_ticks_ % 144 == 1) {
      const bool hold_thread = server_worker_ && server_worker_->ParkDepth() == 0;
      if (hold_thread) server_worker_->Park();
      server_world_->CheckWorldModelDrift();
      if (hold_thread) server_worker_->Unpark();
    }

    UpdateClientCamera();
    if (pose_log) TracePoseCoherence(echo_lag);
    if (renderer_) renderer_->ProduceSnapshot();
  }

  // End of the tick.
  if (server_worker_ && !may_run_threaded_) {
    // Short of the steady state, the thread runs in the gap between here and the next tick's Park.
    // After a tick that did not use it, it stays parked and its clock is cleared, so the gap is
    // not made up later.
    if (threaded_this_tick_ && parked_by_tick_) {
      server_worker_->Unpark();
      parked_by_tick_ = false;
    } else if (!threaded_this_tick_) {
      ResetServerThreadClock();
    }
  }
  // The tick's own Park is gone by now, so a depth above 0 belongs to another holder. The message
  // comes once per spell: a single tick without the condition clears the count and arms it again.
  if (server_worker_ && threaded_this_tick_ && !may_run_threaded_ && server_worker_->ParkDepth() > 0) {
    if (++stuck_count_ >= kStuckFrames && !stuck_logged_) {
      LogMessage(2, "[F864] server thread stuck parked for 120 steady frames \xE2\x80\x94 quiesce-depth leak regressed");
      stuck_logged_ = true;
    }
  } else {
    stuck_count_ = 0;
    stuck_logged_ = false;
  }
  // One failed condition sends the count back to 0, and the thread is parked during ticks until 15
  // good ones have passed. A cinematic fails it too, so the thread and the tick take turns for as
  // long as one lasts.
  steady_count_ = (threaded_this_tick_ && !hold && !barrier && !cinematic_live_ && result.world_up)
                      ? steady_count_ + 1
                      : 0;
  return result;
}

// Parks first and delivers second, because these messages need the server thread stopped. The Park
// stays in place, recorded in parked_by_tick_, for a later tick to release.
void App::DeliverBarrierMessages() {
  if (!server_world_ || !server_world_->HasServer() || !server_world_->HasBarrierMessage()) return;
  may_run_threaded_ = false;
  steady_count_ = 0;
  if (server_worker_) {
    if (!parked_by_tick_) server_worker_->Park();
    parked_by_tick_ = true;
    ResetServerThreadClock();
  }
  server_world_->DeliverClientMessages();
}

// Called from the tick and from the server thread. step_time is the moment on the Elapsed clock
// that the step stands for, which lies in the past by whatever is left in the accumulator.
void App::TickServer(float frame_ms, uint64_t step_sequence, double step_time) {
  if (!server_world_) return;
  AllocTagScope tag(kAllocServer);
  server_world_->TickServer(frame_ms, step_sequence, step_time);
  if (!IsPerfTraceEnabled()) return;
  // Steps run on one thread at a time (the main thread only while the server thread is
  // parked), so the window needs no lock.
  const AppStepTimes t = server_world_->LastStepTimes();
  PerfAverages& w = server_steps_;
  const double now = Elapsed();
  if (w.window_start < 0) w.window_start = now;
  w.extra += t.shell_ms;
  w.sum += t.update_ms;
  w.max = std::max(w.max, t.update_ms);
  // 1000/120 is 8.33 ms, half of a 60 Hz step. The count below goes up before the window test, so
  // the averages have at least one step to divide by.
  if (t.update_ms > 1000.0 / 120.0) ++w.over;
  ++w.count;
  w.queries += t.collision_queries;
  w.rays += t.collision_rays;
  if (now - w.window_start >= kPerfWindowSeconds) {
    LogMessage(0, "[perf-srv] shell=%.2f updateObjects=%.2f max=%.2f over8.3=%d ms/tick (%d ticks)",
               w.extra / w.count, w.sum / w.count, w.max, w.over, w.count);
    LogMessage(0, "[perf-enclose] queries=%.1f rays=%.1f per tick", static_cast<double>(w.queries) / w.count,
               static_cast<double>(w.rays) / w.count);
    w = PerfAverages{};
    w.window_start = now;
  }
}

// Logs at most once a second, except when the camera first gets more than 16 units away from the
// player horizontally: going from 10 to 20 logs DETACH at once, while staying at 20 logs unmarked
// lines each second.
void App::TracePoseCoherence(double echo_lag) {
  AppVec3 player;
  AppQuat rotation;
  float height = 0;
  if (!server_world_ || !server_world_->PlayerPose(&player, &rotation, &height)) return;
  const double dx = camera_position_.x - player.x, dz = camera_position_.z - player.z;
  const double cam_body = std::sqrt(dx * dx + dz * dz);
  const bool detach = cam_body > 16.0 && !pose_detached_;
  pose_detached_ = cam_body > 16.0;
  const double now = Elapsed();
  if (!detach && pose_last_log_ >= 0 && now - pose_last_log_ < 1.0) return;
  pose_last_log_ = now;
  LogMessage(0, "[pose-coherence]%s drain=%llu alpha=%.3f echoLag=%.2f camBody=%.2f dimsY=%.1f",
             detach ? " DETACH" : "", static_cast<unsigned long long>(drain_sequence_), interp_factor_, echo_lag,
             cam_body, height);
}

// One pass of the thread's loop: it measures real time since the last pass, runs the steps that
// are due, or sleeps briefly. Returning often matters, as it gives a waiting Park its chance.
void App::ServerThreadBody() {
  if (!srv_priority_set_) {
    srv_priority_set_ = true;
    NudgeThreadPriority(10);
    LogThreadSchedule("server");
  }
  if (srv_hold_.load()) {
    ResetServerThreadClock();
    SleepSeconds(0.002);
    return;
  }
  const double now = Elapsed();
  if (srv_last_wake_ >= 0.0) srv_accumulator_ += now - srv_last_wake_;
  srv_last_wake_ = now;
  if (srv_accumulator_ >= kStep) {
    for (int i = 0; i < kMaxSteps && srv_accumulator_ >= kStep; ++i) {
      // A Park that arrives during the catch-up is honoured between steps, after the first one at
      // least. What is left in the accumulator is kept unless the clock is reset.
      if (i > 0 && server_worker_ && server_worker_->ParkDepth() > 0) return;
      srv_accumulator_ -= kStep;
      // Steps are stamped on an even 1/60 s grid and not with the time they really ran. At now =
      // 10.000 with 40 ms gathered, the stamps are 9.9767 and 9.9933, which keeps the
      // interpolation smooth when steps run back to back.
      last_step_time_.store(now - srv_accumulator_);
      TickServer(kStepMs, ++step_sequence_, now - srv_accumulator_);
      if (i == kMaxSteps - 1) srv_accumulator_ = 0.0;
    }
    return;
  }
  SleepSeconds(0.001);
}

void App::ApplyReplication() {
  if (!server_world_ || !split_tables_) return;
  const AppStepMarkers m = server_world_->ApplyReplication();
  // The markers give the time base for the threaded interpolation. An older step number is
  // ignored, so that base does not jump back.
  if (m.count > 0 && (!drain_seen_ || m.step >= drain_sequence_)) {
    drain_seen_ = true;
    drain_sequence_ = m.step;
    drain_time_ = m.time;
  }
}

// Returns whether a world is up and uploaded, and does the upload when the server has loaded
// another one. Runs each tick, so the unchanged case must stay cheap.
bool App::LoadClientWorld() {
  if (!server_world_ || !renderer_) return false;
  AppWorldInfo info;
  if (!server_world_->LoadedWorld(&info) || !info.world) {
#if DREV_HAVE_RENDER_FRAME
    // The old world was torn down and no new one came: its render records go now, with
    // the drawing thread stopped, instead of waiting for the next world load.
    if (RenderPools::IsDrawnSetFrozen()) {
      if (render_worker_) render_worker_->Pause();
      RenderPools::Clear();
      if (render_worker_) render_worker_->Resume();
    }
#endif
    return false;
  }
  // The load count is compared as well as the pointer, so a reload that lands at the same address
  // still uploads. A failed upload is remembered too and is not tried again for the same load.
  if (upload_tried_ && info.world == uploaded_world_ && info.load_count == uploaded_generation_)
    return uploaded_ok_;

  const double t0 = Elapsed();
  if (upload_tried_) {
    walk_up_ = false;  // its collision world belongs to the old world
    if (host_) host_->OnExitWorld();
    in_world_ = false;
    cinematic_live_ = cinematic_latch_ = false;
    cinematic_miss_ = 0;
    server_world_->LeaveWorld();
  }
  unsigned long worker_thread = 0;
  // A GL context can be current on one thread at a time. The worker is stopped first, then the
  // context and the render thread id move here; after the upload they go back in reverse, released
  // before the worker resumes.
  if (render_worker_) {
    worker_thread = render_worker_->ThreadId();
    render_worker_->Pause();
    if (window_) window_->MakeCurrent();
    drev::render::SetRenderThreadId(drev::render::CurrentThreadIdForGL());
  }
#if DREV_HAVE_RENDER_FRAME
  RenderPools::Clear();  // per-object render records of the old world
#endif
  const double t1 = Elapsed();
  // The cache key is the renderer's; the name that goes into the file name is checked here.
  const std::string sun_mask_name = SunMaskCacheName(info.name);
  renderer_->PrepareSunMasks(info, sun_mask_name);
  // The world's light animations: what game code drives through IKRLightAnim and the
  // renderer reads every frame.
  const auto* world_file = static_cast<const drev::assets::WorldFile*>(info.world_file);
  if (world_file) drev::assets::LightAnimRegistry::Instance().Rebuild(*world_file);
  const double t2 = Elapsed();
  const bool ok = renderer_->LoadWorld(info, sun_mask_name);
  const double t3 = Elapsed();
  if (ok && world_file) {
    // World-file objects the game does not create are drawn as part of the static world.
    for (const drev::assets::WorldFileObject& object : world_file->objects) {
      const drev::assets::WorldFileProperty* name = object.FindProperty("Name");
      if (!name || server_world_->ServerKnowsClass(object.class_name)) continue;
      renderer_->MarkStaticWorldModel(name->GetString());
    }
  }
  if (render_worker_) {
    if (window_) window_->ReleaseCurrent();
    gl_owner_thread_ = worker_thread;
    drev::render::SetRenderThreadId(static_cast<uint32_t>(worker_thread));
    render_worker_->Resume();
  }
  const double t4 = Elapsed();
  LogMessage(0, "[perf-load] world upload gen %u: %.0f ms (quiesce %.0f, sun %.0f, gl %.0f, mark %.0f)", info.load_count,
             (t4 - t0) * 1000.0, (t1 - t0) * 1000.0, (t2 - t1) * 1000.0, (t3 - t2) * 1000.0, (t4 - t3) * 1000.0);
  uploaded_world_ = info.world;
  uploaded_generation_ = info.load_count;
  upload_tried_ = true;
  uploaded_ok_ = ok;
  if (!ok) {
    LogMessage(2, "App: world render upload failed");
    return false;
  }
  camera_position_ = {};
  camera_rotation_ = {};
  if (info.has_start_point) {
    camera_position_ = info.start_position;
    camera_rotation_ = info.start_rotation;
  }
  LogMessage(0, "App: world up \xE2\x80\x94 camera at start point (%.0f %.0f %.0f)", camera_position_.x,
             camera_position_.y, camera_position_.z);
  if (world_boot_) StartWalkCamera(info);
  return true;
}

void App::UpdateClientCamera() {
  if (!server_world_ || !server_world_->HasServer()) return;
  if (world_boot_) {  // the walk camera drives a world-only boot
    UpdateWalkCamera();
    return;
  }

  AppVec3 cam_pos;
  AppQuat cam_rot;
  const bool camera_object = server_world_->CameraObjectPose(&cam_pos, &cam_rot);
  bool live = cinematic_live_;
  bool take_player = false;
  if (camera_object) {
    cinematic_miss_ = 0;
    cinematic_latch_ = true;
    live = true;
  } else if (cinematic_latch_) {
    // A missing camera object is bridged for seven ticks, during which the camera stays put and
    // the cinematic counts as live. The eighth miss in a row ends it and goes to the player's eye,
    // so a short gap between two camera objects does not flash the player's view.
    if (++cinematic_miss_ >= 8) {
      cinematic_latch_ = false;
      live = false;
      take_player = true;
    }
  } else {
    live = false;
    take_player = true;
  }

  if (camera_object) {
    camera_position_ = cam_pos;
    camera_rotation_ = cam_rot;
  } else if (take_player) {
    AppVec3 p;
    AppQuat q;
    float height = 0.0f;
    if (server_world_->PlayerPose(&p, &q, &height)) {
      const float pitch = host_ ? host_->GetPlayerPitch() : 0.0f;
      const float offset = host_ ? host_->GetEyeHeightOffset() : 0.0f;
      PlayerEyePose(p, q, pitch, offset, &camera_position_, &camera_rotation_);
    }
  }
  if (live != cinematic_live_)
    LogMessage(0, "[cine] cinematic camera %s \xE2\x80\x94 view at (%.0f %.0f %.0f)", live ? "live" : "ended",
               camera_position_.x, camera_position_.y, camera_position_.z);
  cinematic_live_ = live;
#if DREV_HAVE_AUDIO
  // In VR outside a cinematic the listener is left alone here, since SetHeadsetListener places it
  // from the headset.
  if (live || !vr_) {
    const drev::audio::SoundVector pos{camera_position_.x, camera_position_.y, camera_position_.z};
    const drev::audio::SoundRotation rot{camera_rotation_.x, camera_rotation_.y, camera_rotation_.z,
                                         camera_rotation_.w};
    drev::audio::SetListener(live ? 0 : 1, &pos, &rot);
  }
#endif
  if (host_) host_->OnCinematicCamera(live);
}

}  // namespace drev::engine
