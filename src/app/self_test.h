#pragma once
// --selftest: quick checks of what the program has, run without game data.
#include <string>
#include <vector>

namespace drev::engine {

struct SelfTestResult {
  bool ok = true;
  std::string failed_check;  // name of the first failing check
  std::string detail;
  std::vector<std::string> notes;  // e.g. a check skipped for want of a display
};

// Checks the log ring, the tunables lookup, a console-variable round trip, the clocks and,
// when a display or SDL's offscreen driver is there, a GL 4.5 context that renders.
SelfTestResult RunSelfTest();

// True when a window can be tried: DISPLAY or WAYLAND_DISPLAY set, or SDL_VIDEODRIVER
// naming a driver.
bool DisplayAvailable();

// Creates a hidden window, clears an offscreen framebuffer and reads a pixel back.
// Empty on success, else what failed.
std::string CheckGLContext();

}  // namespace drev::engine
