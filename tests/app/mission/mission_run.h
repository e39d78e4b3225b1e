#pragma once
// A run of the program on the demo mission played by a script of this folder: the program
// flat in a hidden window, the scripted-input library preloaded and fed block by block as the
// log shows what the script waits for, frame dumps every quarter second (a sanitizer build's
// slower run every three quarters: the program dumps 80 frames at most).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/siminput/scripted_run.h"
#include "support/time_scale.h"

namespace drev::test {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sanitizers' settings of a mission run (a build without them ignores these): the leak
// check at the program's exit is on, with the project's suppressions of the system libraries'
// own allocations, so a sanitizer build's run reports whatever the whole mission leaks.
inline std::vector<std::pair<std::string, std::string>> SanitizedRunEnvironment() {
  return {{"ASAN_OPTIONS", "detect_leaks=1"}, {"LSAN_OPTIONS", std::string("suppressions=") + DREV_LSAN_SUPPRESSIONS}};
}

// The lines of a run's log where a sanitizer reports an error (AddressSanitizer, its leak
// check, UndefinedBehaviorSanitizer's "runtime error" whether it halts or goes on).
inline std::vector<std::string> SanitizerReports(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "AddressSanitizer:DEADLYSIGNAL",
                               ": runtime error: "})
      if (line.find(report) != std::string::npos) {
        lines.push_back(line);
        break;
      }
  return lines;
}

// Fails the test on a sanitizer report in the run's log, with the log from the first report on.
inline void ExpectNoSanitizerReport(const std::string& run, const std::string& log) {
  const std::vector<std::string> reports = SanitizerReports(log);
  if (reports.empty()) return;
  const size_t at = log.find(reports.front());
  ADD_FAILURE() << run << ": " << reports.size() << " sanitizer report line(s), the first: " << reports.front() << "\n"
                << log.substr(at, 30000);
}

// A script of tests/app/mission by name.
inline std::string MissionScript(const std::string& name) {
  return ReadText(std::string(DREV_MISSION_SCRIPTS) + "/" + name);
}

// The program on the demo mission (made into `folder` once, the program's working folder)
// played by `script`; its captures and dumps in `folder`/`run`. The run ends with the script's
// quit, when a wait of the script passes its limit (a failure naming its line), or, with
// `kill_at`, by SIGKILL as soon as the script's mark of that text is logged (with `kill_on_line`,
// as soon as the log holds that text itself); a run still going after `seconds` (when above 0;
// else the demo runs' limit) is stopped.
inline ChildResult PlayMission(const std::string& folder, const std::string& run, const std::string& script,
                               const std::vector<std::pair<std::string, std::string>>& more = {},
                               const std::string& kill_at = "", double seconds = 0, bool kill_on_line = false) {
  const std::string demo = folder + "/demo";
  if (!std::filesystem::exists(demo + "/demo_mission.profile")) {
    ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
    if (made.exit_code != 0) return made;
  }
  const std::string scratch = folder + "/" + run;
  std::filesystem::create_directories(scratch + "/dumps");
  siminput::ScriptFeed feed(script, scratch + "/input.txt");
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY},
               {"SIMINPUT_SCRIPT", scratch + "/input.txt"}, {"VORLEN_DUMP_FRAMES", "1"},
               {"VORLEN_DUMP_INTERVAL", std::to_string(0.25 * kTimeScale)},
               {"VORLEN_DUMP_DIR", scratch + "/dumps"}});
  // The preload list starts with the sanitizer runtime where there is one: its link-order
  // check stays on.
  for (auto& kv : SanitizedRunEnvironment()) options.set_env.push_back(kv);
  // The menus start the mission unless the run asks for the automation.
  std::erase_if(options.set_env, [](const auto& kv) { return kv.first == "VORLEN_AUTOSTART"; });
  for (const char* name : {"VORLEN_AUTOSTART", "VORLEN_AUTOCOMMAND", "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER"})
    options.unset_env.push_back(name);
  options.set_env.insert(options.set_env.end(), more.begin(), more.end());
  const std::string mark = kill_on_line ? kill_at : "[input-script] mark " + kill_at + "\n";
  options.stop_when = [&](const std::string& out) {
    return !feed.Poll(out) || (!kill_at.empty() && out.find(mark) != std::string::npos);
  };
  if (!kill_at.empty()) options.stop_signal = SIGKILL;
  if (seconds > 0) options.stop_after_seconds = seconds * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--width", "640", "--height", "480", "--profile",
                                          demo + "/demo_mission.profile"},
                           options, scratch);
  // A wait for a dump past the program's last (it writes 80 a run) says so: the run's
  // dumps are to be spaced wider, not the wait longer.
  const bool dumpsOut = r.out.find("/drev_79.png") != std::string::npos;
  EXPECT_TRUE(feed.Failure().empty()) << run << ": " << feed.Failure()
                                      << (dumpsOut ? " (the run's 80 frame dumps ran out)" : "") << "\n"
                                      << r.out.substr(r.out.size() > 12000 ? r.out.size() - 12000 : 0);
  ExpectNoSanitizerReport(run, r.out);
  return r;
}

// The settings of a run of "new_game.script" (menus, play, a save and its load), with `more`:
// its dumps half a second apart. A run has at most 80 dumps, and on a loaded machine the menus
// and the two loads' holds take long enough that dumps a quarter second apart ran out before
// the load's frames the script waits for.
inline std::vector<std::pair<std::string, std::string>> NewGameRunSettings(
    std::vector<std::pair<std::string, std::string>> more) {
  more.insert(more.begin(), {"VORLEN_DUMP_INTERVAL", std::to_string(0.5 * kTimeScale)});
  return more;
}

// Where the log shows the menus' state and folder path from start-up into play (npos when it
// does not): the main menu, then difficulty, briefing, objectives and loadout to the start.
inline size_t MenuPathIntoPlay(const std::string& log) {
  const size_t menu = FindInOrder(log, {"[gstate] 0 -> 3", "[gstate] 3 -> 7", "[menu] folder 0 -> 1"});
  return FindInOrder(log, {"[menu] folder 1 -> 2", "[menu] folder 2 -> 16", "[menu] folder 16 -> 13",
                           "[menu] folder 13 -> 43", "[menu] folder 43 -> 23", "[menu] folder 23 -> 14",
                           "[menu] folder 14 -> 20", "[menu] folder 20 -> 17", "[gstate] 7 -> 2", "[gstate] 2 -> 1"},
                     menu);
}

}  // namespace drev::test
