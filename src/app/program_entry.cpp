/*
 * Takes the process from its arguments to its exit code: crash handlers, command line, window,
 * then the App's frame loop. Version, help, self-test and usage errors return before a window
 * exists. The order at both ends matters: the window is published for the cursor hook only after
 * Create succeeds and withdrawn before Destroy, and the App lives strictly inside that span.
 */
#include "app/program_entry.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "app/base/crash_handler.h"
#include "app/base/cursor_hook.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/command_line.h"
#include "app/app.h"
#include "app/base/cvar.h"
#include "app/platform_window.h"
#include "app/self_test.h"

namespace drev::engine {
namespace {
// A global because the cursor hook is a plain function with no object to carry the window; the
// unique_ptr in RunProgram keeps ownership. Null means no window, and the hook then does nothing.
std::atomic<drev::platform::IPlatformWindow*> g_cursor_window{nullptr};
}  // namespace

void CursorVisibilityHook(bool show) {
  if (auto* window = g_cursor_window.load(std::memory_order_acquire)) window->ShowCursor(show);
}

int RunProgram(int argc, char** argv) {
  // One line at a time: information (stdout) and warnings (stderr) sent to one log file keep
  // the order they were written in.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Only the process environment can switch the handlers off: no key file is chosen yet.
  InstallCrashHandlersUnlessDisabled();

  const CommandLine cl = ParseCommandLine(argc, argv);
  switch (cl.action) {
    case CommandLine::Action::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kUsageError:
      std::fputs(UsageErrorText(cl.error).c_str(), stderr);
      return 2;
    case CommandLine::Action::kSelfTest: {
      std::fputs(VersionText().c_str(), stdout);
      // Flushed before the tests start, so the version is already out if one of them ends the
      // process.
      std::fflush(stdout);
      SelfTestResult result = RunSelfTest();
      for (const std::string& note : result.notes) std::printf("Self-test: %s\n", note.c_str());
      if (!result.ok) {
        std::printf("Self-test: FAILED: %s (%s)\n", result.failed_check.c_str(),
                    result.detail.c_str());
        return 1;
      }
      std::fputs("Self-test: OK\n", stdout);
      return 0;
    }
    case CommandLine::Action::kRun:
      break;
  }

  drev::platform::WindowDesc desc;
  desc.title = kGameDisplayName;
  desc.width = cl.width;
  desc.height = cl.height;
  desc.fullscreen = cl.fullscreen;
  desc.vr = cl.vr;
  desc.headless = cl.headless;
  // Presence alone counts; the value is not looked at.
  desc.hidden = GetEnvConfig("VORLEN_HIDDEN_WINDOW") != nullptr;

  std::unique_ptr<drev::platform::IPlatformWindow> window(drev::platform::CreateSDLWindow());
  if (!window->Create(desc)) {
    LogMessage(2, "Failed to create window");
    return 1;
  }
  if (cl.headless) {
    LogMessage(0, "%s %s \xE2\x80\x94 headless mode", kGameDisplayName, kProgramVersion);
    window->Destroy();
    return 0;
  }
  g_cursor_window.store(window.get(), std::memory_order_release);
  SetCursorHook(&CursorVisibilityHook);

  int exit_code = 0;
  {
    // The inner scope destroys the App while the window and the cursor hook still exist. Shutdown
    // runs after a failed Init as well, so it has to cope with a partly started App.
    App app;
    if (app.Init(window.get(), cl.app)) {
      LogMessage(0, "Entering main loop");
      while (app.Frame()) {
      }
      exit_code = app.ExitCode();
      LogMessage(0, "[app] %llu frames shown", static_cast<unsigned long long>(app.FrameCounter()));
    } else {
      exit_code = 1;
    }
    app.Shutdown();
  }

  SetCursorHook(nullptr);
  g_cursor_window.store(nullptr, std::memory_order_release);
  window->Destroy();
  return exit_code;
}

}  // namespace drev::engine
