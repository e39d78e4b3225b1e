#pragma once
// A themed level of the demo's second mission played flat by a script of this folder: the
// mission run of tests/app/mission started straight into the level (VORLEN_AUTOSTART names its
// world), frame dumps a quarter second apart in `folder`/`run`/dumps.
#include <string>
#include <utility>
#include <vector>

#include "mission/mission_run.h"

namespace drev::test {

// A script of tests/app/levels by name.
inline std::string LevelScript(const std::string& name) {
  return ReadText(std::string(DREV_LEVEL_SCRIPTS) + "/" + name);
}

inline ChildResult PlayLevel(const std::string& folder, const std::string& run, const std::string& world,
                             const std::string& script, std::vector<std::pair<std::string, std::string>> more = {},
                             double seconds = 0) {
  more.insert(more.begin(), {"VORLEN_AUTOSTART", world});
  return PlayMission(folder, run, script, more, "", seconds);
}

}  // namespace drev::test
