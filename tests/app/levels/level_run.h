#pragma once
// A themed level of the demo's second mission played flat by a script of this folder: the
// mission run of tests/app/mission started straight into the level (VORLEN_AUTOSTART names its
// world), frame dumps of play half a second apart in `folder`/`run`/dumps.
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mission/mission_run.h"
#include "support/demo/demo_data.h"

namespace drev::test {

// A script of tests/app/levels by name.
inline std::string LevelScript(const std::string& name) {
  return ReadText(std::string(DREV_LEVEL_SCRIPTS) + "/" + name);
}

// A weapon's id (the number of its record in "Attributes/Weapons.txt" as the demo writes it),
// or -1: the levels add weapons after the demo's own, so an id moves as levels join.
inline int DemoWeaponId(const std::string& name) {
  for (const auto& [path, text] : DemoGameAttributeFiles()) {
    if (path != "Attributes/Weapons.txt") continue;
    std::istringstream in(text);
    int record = -1;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("[Weapon", 0) == 0 && line.size() > 8 && std::isdigit(static_cast<unsigned char>(line[7])))
        record = std::stoi(line.substr(7));
      else if (line.rfind("[", 0) == 0)
        record = -1;
      else if (record >= 0 && line == "Name = \"" + name + "\"")
        return record;
    }
  }
  return -1;
}

inline ChildResult PlayLevel(const std::string& folder, const std::string& run, const std::string& world,
                             const std::string& script, std::vector<std::pair<std::string, std::string>> more = {},
                             double seconds = 0) {
  // The AIs' states are followed in the log ("[ai] '<name>' state <state>"). The program writes
  // 80 dumps a run at most, on the wall clock: they are kept for play (the load's frames take
  // none) and half a second apart, so that a loaded machine's longer run keeps some for its end.
  more.insert(more.begin(), {{"VORLEN_AUTOSTART", world},
                             {"VORLEN_AI_TRACE", "1"},
                             {"VORLEN_DUMP_INWORLD", "1"},
                             {"VORLEN_DUMP_INTERVAL", std::to_string(0.5 * kTimeScale)}});
  return PlayMission(folder, run, script, more, "", seconds);
}

}  // namespace drev::test
