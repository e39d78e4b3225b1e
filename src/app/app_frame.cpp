// The frame loop: pacing, clocks, events, the client's fixed step, settings, the
// simulation tick and the hand-over to the render worker.
#include <cstdio>
#include <thread>

#include "app/app.h"
#include "app/base/alloc_stats.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/base/thread_schedule.h"
#include "app/workers.h"
#if DREV_HAVE_REPLAY
#include "app/replay_session.h"
#endif
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/gpu_pass_timers.h"

#if DREV_HAVE_AUDIO
#include "audio/sound_system.h"
#endif
#if DREV_HAVE_RENDER_FRAME
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#endif
#if DREV_HAVE_CLIENT
#include "engine/client/client_stores.h"
#include "engine/client/engine_client.h"
#include "engine/server/engine_worlds.h"
#endif

namespace drev::engine {
namespace {

// Runs the application one frame at a time until running_ is cleared. Frame paces, measures and
// ticks the clocks, drains window events and feeds the delta to client_clock_, which calls
// ClientStep; it then ends in VrFrame or FlatFrame. FlatFrame advances the world and either draws
// at once or, after StartRenderThread, leaves its parameters in flat_params_ for RenderWorkerFrame
// to pick up under flat_mutex_. The GL context is current on one thread at a time, so starting and
// stopping the worker hand it over in a fixed order. KeepAlive stands in for the loop while a
// client step is stuck in a long load.
constexpr double kWindowSeconds = 5.0;

double FrameBudgetMs() {
  // Read once, at the first call; a later change of the variable has no effect. The default is one
  // frame at 72 Hz, 1000 / 72 ms.
  static const double budget = EnvDouble("VORLEN_FRAME_BUDGET_MS", 13.88888888888889);
  return budget;
}

// The frame-statistics window ("[framestats]"), on with VORLEN_FRAME_STATS.
struct FrameStatsWindow {
  // Until the first frame has set the two time marks there is no interval to measure.
  bool first = true;
  double window_start = 0, previous = 0;
  // A long frame counts in both: against the default budget, 30 ms exceeds 13.89 and also 27.78,
  // so it raises over and over2.
  int count = 0, over = 0, over2 = 0;
  double sum = 0, max = 0;
};

}  // namespace

// Returns false once the loop should end. A stop requested late in a flat frame still returns true
// here, and the next call's test of running_ ends the loop.
bool App::Frame() {
  if (!running_.load()) return false;
  frame_start_ = Elapsed();

  // Produce pacing, only while a render worker draws.
  if (render_worker_ && stopwatch_) {
    // Made on the first paced frame, so VORLEN_PRODUCE_HZ is read then and kept for as long as the
    // pacer lives.
    if (!pacer_) pacer_ = std::make_unique<ProducePacer>(ProducePeriodFromText(GetEnvConfig("VORLEN_PRODUCE_HZ")));
    const double now = stopwatch_->ElapsedSeconds();
    const double target = pacer_->Plan(now);
    if (target > now) {
      // Sleeping may overrun, so the last 2 ms are spent yielding instead. A target 10 ms ahead
      // sleeps for 8 ms and yields the rest; one 2.5 ms ahead only yields.
      if (target - now > 0.003) SleepSeconds(target - now - 0.002);
      while (stopwatch_->ElapsedSeconds() < target) std::this_thread::yield();
    }
  }

  // The frame-interval window: its summary line goes to the screen, not the log.
  if (stopwatch_) {
    // Taken after the pacing wait, so the intervals include that wait and show the real distance
    // between frames.
    const double now = stopwatch_->ElapsedSeconds();
    bool published = false;
    if (perf_.first) {
      perf_.first = false;
      perf_.previous = perf_.window_start = now;
    } else {
      // The window closes before this frame's interval is added, so the interval that crosses the
      // five-second mark counts in the next window. The count test keeps the average from dividing
      // by zero.
      if (now - perf_.window_start >= kWindowSeconds && perf_.count > 0) {
        perf_.published_count = perf_.count;
        perf_.published_avg = perf_.sum / perf_.count;
        perf_.published_max = perf_.max;
        perf_.published_over = perf_.over;
        perf_.published_over2 = perf_.over2;
        perf_.window_start = now;
        perf_.count = perf_.over = perf_.over2 = 0;
        perf_.sum = perf_.max = 0;
        published = true;
      }
      const double dt = (now - perf_.previous) * 1000.0;
      ++perf_.count;
      perf_.sum += dt;
      perf_.max = std::max(perf_.max, dt);
      if (dt > FrameBudgetMs()) ++perf_.over;
      if (dt > 2 * FrameBudgetMs()) ++perf_.over2;
      perf_.previous = now;
    }
    // The text is rebuilt when a window closes. The empty test covers the first frame, which has
    // nothing published yet and gets the placeholder line.
    if (published || perf_summary_.empty()) {
      char line[160];
      if (perf_.published_count >= 1 && perf_.published_avg > 0) {
        std::snprintf(line, sizeof line, "[perf] n=%d avg=%.1fms (%.0f fps) max=%.1fms over=%d over2x=%d budget=%.2fms",
                      perf_.published_count, perf_.published_avg, 1000.0 / perf_.published_avg, perf_.published_max,
                      perf_.published_over, perf_.published_over2, FrameBudgetMs());
      } else {
        std::snprintf(line, sizeof line, "[perf] no completed window yet");
      }
      perf_summary_ = line;
#if DREV_HAVE_RENDER_FRAME
      RenderBridge::SetPerfSummary(line);
#endif
    }
  }

  // Frame statistics.
  static const bool frame_stats = EnvPresent("VORLEN_FRAME_STATS");
  if (frame_stats && stopwatch_) {
    static FrameStatsWindow w;
    const double now = stopwatch_->ElapsedSeconds();
    if (w.first) {
      w.first = false;
      w.window_start = w.previous = now;
    } else {
      // Unlike the window above, this one adds the interval first and closes afterwards, so the
      // crossing frame belongs to the window it ends.
      const double dt = (now - w.previous) * 1000.0;
      w.previous = now;
      ++w.count;
      w.sum += dt;
      w.max = std::max(w.max, dt);
      if (dt > FrameBudgetMs()) ++w.over;
      if (dt > 2 * FrameBudgetMs()) ++w.over2;
      if (now - w.window_start >= kWindowSeconds) {
        LogMessage(0, "[framestats] n=%d avg=%.2f max=%.2f over=%d over2x=%d (budget %.2f ms)", w.count,
                   w.count ? w.sum / w.count : 0.0, w.max, w.over, w.over2, FrameBudgetMs());
        const AppObjectStats objects = server_world_ ? server_world_->ObjectStats() : AppObjectStats{};
        size_t slots = 0;  // the render pools' records; counted only while no render worker draws
#if DREV_HAVE_RENDER_FRAME
        if (!render_worker_) slots = RenderPools::RenderStateCount();
#endif
        LogMessage(0, "[objstats] sv=%d cl=%zu slots=%zu fwdQ=%zu revQ=%zu", objects.server_objects,
                   objects.client_objects, slots,
                   server_world_ ? server_world_->ReplicationQueueLength() : size_t{0}, objects.pending_write_backs);
        // The fresh window is primed at once. Left with first set, it would spend the next frame
        // on setting its marks and lose that interval.
        w = FrameStatsWindow{};
        w.first = false;
        w.window_start = w.previous = now;
      }
    }
  }

  // The tick has to come before FrameDelta is read, as everything below works from this frame's
  // delta.
  if (stopwatch_) stopwatch_->Tick();
  ++frame_counter_;
  const double frame_delta = stopwatch_ ? stopwatch_->FrameDelta() : 0.0;
  engine_frame_ms_ = static_cast<float>(frame_delta * 1000.0);
  if (server_world_) server_world_->SetEngineFrameTime(engine_frame_ms_);
#if DREV_HAVE_CLIENT
  if (const drev::compat::ObjectTable* table = drev::compat::GetEngineWorlds().clientTable)
    drev::compat::ClientStores::Instance().DropStale(*table);
  drev::compat::ClientStores::Instance().UpdateParticleSystems(static_cast<float>(frame_delta));
#endif

  if (server_world_ && server_world_->QuitRequested()) {
    running_.store(false);
    return false;
  }

  if (window_) {
    drev::platform::PlatformEvent event;
    while (window_->PollEvent(&event)) HandlePlatformEvent(event);
  }
  // Handling an event may have cleared running_; the frame then stops before any client step or
  // drawing.
  if (!running_.load()) return false;

  // Marks the span in which KeepAlive may pump the headset: a load started by the client's code
  // runs inside Advance, where the loop itself cannot go on.
  client_step_flag_ = true;
  client_clock_.Advance(frame_delta, [this](double step) { ClientStep(step); });
  client_step_flag_ = false;

  if (server_world_) server_world_->FlushClientRemovals();

  ApplySoundVolume();
#if DREV_HAVE_AUDIO
  if (sound_ && sound_enabled_) sound_->Update();
#endif
  ApplyMusicVolume();
  UpdateMusic(frame_delta);
  ApplySettings();

  // The mouse stays free in VR and during a replay. Otherwise it is captured in gameplay, or in a
  // world-only boot once walk_up_ is set.
  const bool wanted_relative =
      !vr_ && !replay_.active && ((host_ && host_->IsInGameplay()) || (world_boot_ && walk_up_));
  // The window is told only of a change. Without a window relative_mouse_ keeps its old value, so
  // the switch is still made when one is there.
  if (wanted_relative != relative_mouse_ && window_) {
    window_->SetRelativeMouse(wanted_relative);
    relative_mouse_ = wanted_relative;
  }

  if (VrSessionUp()) return VrFrame();
  FlatFrame(frame_delta);
  return true;
}

// Runs the client shell for one fixed step with the frame time swapped for the step's, then puts
// the frame's own value back in both places. A 50 ms frame cut into steps of 0.01 s shows the
// shell 10 ms each time and 50 ms again afterwards.
void App::ClientStep(double step) {
  if (!host_) return;
  const float saved = engine_frame_ms_;
  engine_frame_ms_ = static_cast<float>(step * 1000.0);
  // The client shell reads its frame time from the engine's (GetFrameTime): during a step it
  // is the step's, so a slow frame's several steps do not each take the whole frame's time.
  if (server_world_) server_world_->SetEngineFrameTime(engine_frame_ms_);
#if DREV_HAVE_CLIENT
  if (engine_client_) engine_client_->ResetAxisLatch();
#endif
  host_->PreUpdate();
  host_->Update();
  engine_frame_ms_ = saved;
  if (server_world_) server_world_->SetEngineFrameTime(saved);
}

// Draws the client shell, advances the world or the replay, and presents the result. The sizes and
// frame time are 0 or the current values even when nothing is drawn here.
void App::FlatFrame(double frame_delta) {
  const int width = window_ ? window_->GetWidth() : 0;
  const int height = window_ ? window_->GetHeight() : 0;
  flat_width_ = width;
  flat_height_ = height;
  flat_frame_ms_ = engine_frame_ms_;
  if (host_) {
    host_->Draw();
#if DREV_HAVE_CLIENT
    if (engine_client_) engine_client_->PublishScreenSurface();
#endif
  }

  const bool video = AppVideoIsPlaying();
  FrameStep result;
#if DREV_HAVE_REPLAY
  // Replay playback replaces the simulation tick and always draws inline.
  if (replay_.active && replay_session_) {
    result = replay_session_->Step(&replay_);
    if (renderer_) {
      renderer_->Draw(width, height, false, result, true);
      replay_session_->DumpFrame(width, height);
      replay_session_->DrawTransport(width, height, replay_);
      EndGpuFrame();
    }
    if (window_) window_->SwapWindow();
    // A dump is not cut short by the frame limit, so its frames are not counted.
    if (!replay_session_->DumpMode()) CheckQuitAfterFrames(result);
    return;
  }
#endif
  // The world stands still while a video plays: barrier messages are still delivered, but result
  // keeps its defaults.
  if (video) {
    DeliverBarrierMessages();
  } else {
    result = TickSimulation();
  }
  // Starting the worker gives the GL context away, so the test below must look at render_worker_
  // again: this same frame is already handed over and not drawn on this thread.
  if (render_thread_enabled_ && !render_worker_ && LoadClientWorld()) StartRenderThread();
  if (render_worker_) {
    std::lock_guard<std::mutex> lock(flat_mutex_);
    // One slot, not a queue: a newer frame overwrites one the worker has not taken, and the worker
    // draws the same one again if no newer has come.
    flat_params_ = {width, height, video, result};
  } else if (renderer_) {
    renderer_->Draw(width, height, video, result, true);
    EndGpuFrame();
    if (window_) window_->SwapWindow();
  } else if (window_ && window_->HasWindow()) {
    // Without a renderer the window is cleared so that it stays responsive and visible.
    const auto& gl = drev::render::GL();
    // The pointer is null when the GL functions were not loaded; the swap still happens.
    if (gl.Clear) {
      gl.Viewport(0, 0, width, height);
      gl.ClearColor(0.08f, 0.09f, 0.12f, 1.0f);
      gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    window_->SwapWindow();
  }

  CheckQuitAfterFrames(result);
}

void App::EndGpuFrame() {
  // Once per drawn frame, however many views it drew (each eye, panels, lenses).
  drev::render::GetGpuPassTimers().Collect(Elapsed());
}

void App::CheckQuitAfterFrames(const FrameStep& result) {
  // A negative value means the variable has not been read yet; 0 turns the limit off.
  if (quit_after_ < 0) quit_after_ = EnvInt("VORLEN_QUIT_AFTER_FRAMES", 0);
  // Frames in which the world is up but not yet visible do not count. With a limit of 3, the third
  // counted frame clears running_.
  if (quit_after_ > 0 && !(result.world_up && !result.world_visible)) {
    if (++quit_count_ >= quit_after_) {
      LogMessage(0, "F800: VORLEN_QUIT_AFTER_FRAMES=%ld reached \xE2\x80\x94 requesting shutdown", quit_after_);
      running_.store(false);
    }
  }
}

// Called from inside long loads, it shows a headset frame, drains events and feeds sound and
// music, at most once per quarter second.
void App::KeepAlive() {
  // The headset must keep seeing frames during long loads (flat windows tolerate the pause).
  // Loads on the render worker tick too; only the main thread's may pump.
  if (std::this_thread::get_id() != main_thread_) return;
  if (!client_step_flag_ || !vr_) return;
  const double now = Elapsed();
  // A negative mark means nothing was pumped yet, so the first call goes through. Calls at 10.0,
  // 10.1 and 10.3 s pump at the first and the third.
  if (keep_alive_last_ >= 0.0 && now - keep_alive_last_ < 0.25) return;
  keep_alive_last_ = now;
  PumpVrFrame();
  DrainEventsDuringLoad();
#if DREV_HAVE_AUDIO
  if (sound_ && sound_enabled_) sound_->Update();
#endif
  // No frame time is measured here, so the music is serviced with zero seconds.
  UpdateMusic(0.0);
}

void App::DrainEventsDuringLoad() {
  if (!window_) return;
  drev::platform::PlatformEvent event;
  while (window_->PollEvent(&event)) {
    using drev::platform::PlatformEventKind;
    // Quit and focus loss must not be lost while loading; everything else is dropped.
    if (event.kind == PlatformEventKind::kQuit || event.kind == PlatformEventKind::kFocusLost ||
        event.kind == PlatformEventKind::kMinimised)
      HandlePlatformEvent(event);
  }
}

// Moves drawing to a worker thread; does nothing if one exists or there is no window. Call it on
// the thread that holds the GL context, which it releases before the worker starts.
void App::StartRenderThread() {
  if (render_worker_ || !window_) return;
  render_period_ = 1.0 / ClampDisplayRefresh(window_->GetRefreshRate());
  render_deadline_ = Elapsed();
  render_perf_ = RenderPerf{};
  // Setting the variable to 0 leaves the trace off, as does not setting it.
  render_perf_.on = EnvPresent("VORLEN_PERF_TRACE") && EnvInt("VORLEN_PERF_TRACE", 0) != 0;
  render_perf_.window_start = render_deadline_;
  const double rate = 1.0 / render_period_;
  // Must precede Start: the worker's first act is MakeCurrent, which fails while the context is
  // current on another thread.
  window_->ReleaseCurrent();
  drev::platform::IPlatformWindow* window = window_;
  render_worker_ = std::make_unique<RenderWorker>(
      [window] {
        window->MakeCurrent();
        drev::render::SetRenderThreadId(drev::render::CurrentThreadIdForGL());
        LogThreadSchedule("render-worker");
      },
      [this] { RenderWorkerFrame(); }, [window] { window->ReleaseCurrent(); },
      [window] { window->ReleaseCurrent(); }, [window] { window->MakeCurrent(); });
  render_worker_->Start();
  if (VrSessionUp())
    LogMessage(0, "[render-thread] VR xrSession render thread started");
  else
    LogMessage(0, "[render-thread] flat %.0fHz render thread started", rate);
}

// Ends the worker and takes the GL context back for the calling thread. The worker must be stopped
// and destroyed before MakeCurrent, and the render thread id follows the context.
void App::StopRenderThread() {
  if (!render_worker_) return;
  std::unique_ptr<RenderWorker> worker = std::move(render_worker_);
  worker->Stop();
  worker.reset();
  if (window_) window_->MakeCurrent();
  gl_owner_thread_ = 0;
  drev::render::SetRenderThreadId(drev::render::CurrentThreadIdForGL());
}

// One pass of the worker: takes the latest flat parameters, draws, swaps and waits for the next
// deadline. A VR session has its own pass.
void App::RenderWorkerFrame() {
  AllocTagScope tag(kAllocRender);
  if (VrSessionUp()) {
    VrWorkerFrame();
    return;
  }
  if (render_perf_.on) {
    RenderPerf& w = render_perf_;
    const double now = Elapsed();
    if (w.last > 0.0) {
      const double interval = (now - w.last) * 1000.0;
      w.sum += interval;
      w.max = std::max(w.max, interval);
      ++w.count;
      // Missed means over one and a half periods: the period is in seconds, so 1500 gives
      // milliseconds. At 60 Hz the limit is 25 ms.
      if (interval > render_period_ * 1500.0) ++w.missed;
      if (now - w.window_start >= 5.0 && w.count > 0) {
        LogMessage(0, "[perf-flat] hz=%.0f n=%d avg=%.2fms max=%.2fms missed=%d", 1.0 / render_period_, w.count,
                   w.sum / w.count, w.max, w.missed);
        w.window_start = now;
        w.sum = w.max = 0.0;
        w.count = w.missed = 0;
      }
    }
    w.last = now;
  }
  FlatParams p;
  {
    std::lock_guard<std::mutex> lock(flat_mutex_);
    // Copied so that the lock is not held while drawing, which would stall the main thread's
    // hand-over.
    p = flat_params_;
  }
  if (renderer_) {
    renderer_->Draw(p.width, p.height, p.video, p.result, false);
    EndGpuFrame();
  }
  if (window_) window_->SwapWindow();
  const double now = Elapsed();
  render_deadline_ = NextFrameDeadline(render_deadline_, now, render_period_);
  // The same wait as in Frame: sleep to about 2 ms before the deadline, then yield up to it.
  if (render_deadline_ - now > 0.003) SleepSeconds(render_deadline_ - now - 0.002);
  while (stopwatch_ && Elapsed() < render_deadline_) std::this_thread::yield();
}

}  // namespace drev::engine
