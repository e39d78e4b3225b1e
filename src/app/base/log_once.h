#pragma once
// What a build or a run lacks (a layer left out of this build, a service not installed, a
// GL feature missing) is logged once, as a warning, the first time a caller needs it; later
// calls for the same component are silent. A static set of notes speaks once per run, a
// member once in its owner's life. Callable from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class UnavailableNotes {
 public:
  // Logs the formatted line the first time `component` is named here; true when it logged.
  bool Say(std::string_view component, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // Every component may be said again (tests).
  void Reset();

 private:
  std::mutex mutex_;
  std::vector<std::string> said_;
};
