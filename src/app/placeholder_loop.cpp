/*
 * Runs a minimal window loop: it drains events, clears the window to one colour, swaps, and sleeps
 * until the next frame deadline. Before that it raises the sleep resolution, loads the GL
 * functions and reads the frame limit. Each exit after a successful raise undoes it with
 * DisableHighResTimer.
 */
#include "app/placeholder_loop.h"

#include "app/base/alloc_stats.h"
#include "app/base/env_config.h"
#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/base/stopwatch.h"
#include "app/gl_loader.h"

namespace drev::engine {

int RunPlaceholderLoop(drev::platform::IPlatformWindow* window, const AppConfig& config,
                       bool hidden_window) {
  using drev::platform::PlatformEvent;
  using drev::platform::PlatformEventKind;
  if (config.vr) {
    LogMessage(2, "VR start-up is not built yet: no OpenXR session; run with --flat");
    return 1;
  }
  // The start-up steps of the application that exist so far, in its order.
  const bool high_res = EnableHighResSleep();
  if (!high_res) LogMessage(1, "high-resolution sleep unavailable: pacing is coarser");
  InitAllocStats();
  if (!drev::platform::LoadGLFunctionsFromSDL()) {
    LogMessage(2, "GL function loading failed");
    if (high_res) DisableHighResTimer();
    return 1;
  }
  ChooseEnvConfigFile();
  const int quit_after = EnvInt("VORLEN_QUIT_AFTER_FRAMES", 0);
  LogMessage(0, "[app] the frame loop is not built yet: the window stays empty until it is closed");
  // With no frame limit a hidden window could only end on a quit event, so the loop is not entered
  // at all.
  if (quit_after <= 0 && hidden_window) {
    LogMessage(0, "[app] hidden window without VORLEN_QUIT_AFTER_FRAMES: nothing to wait for");
    if (high_res) DisableHighResTimer();
    return 0;
  }
  LogMessage(0, "Entering main loop");
  const drev::platform::GLFunctions& gl = drev::platform::GL();
  const double period = 1.0 / ClampDisplayRefresh(window->GetRefreshRate());
  Stopwatch clock;
  double deadline = clock.ElapsedSeconds();
  int frames = 0;
  for (bool running = true; running;) {
    PlatformEvent event;
    while (window->PollEvent(&event)) {
      // The flag is tested only at the next loop check, so the current frame is still drawn and
      // counted.
      if (event.kind == PlatformEventKind::kQuit) running = false;
    }
    gl.Viewport(0, 0, window->GetWidth(), window->GetHeight());
    gl.ClearColor(0.08f, 0.09f, 0.12f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    window->SwapWindow();
    ++frames;
    // Counted after the swap, so a limit of 1 shows exactly one frame.
    if (quit_after > 0 && frames >= quit_after) running = false;
    deadline = NextFrameDeadline(deadline, clock.ElapsedSeconds(), period);
    // The clock is read again here, so the sleep covers just what is left until the new deadline.
    SleepSeconds(deadline - clock.ElapsedSeconds());
  }
  if (high_res) DisableHighResTimer();
  LogMessage(0, "[app] %d frames shown", frames);
  return 0;
}

}  // namespace drev::engine
