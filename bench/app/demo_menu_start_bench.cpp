// The demo mission's start to its main menu against the bare room's start: the real program,
// flat and offscreen, started from a built tree (the demo data, its fonts and texts written
// beforehand), timed from the spawn to the log line that says the main menu opened (F2 in the
// splash, fed by the scripted-input library at the first frame) and, for the room, to the
// line that says its object renderers are ready for the room (the first frame of the world).
// The turns alternate the two starts; the figures are the medians. Goal: the main menu under
// 3 s. Usage: app_demo_menu_start_bench [turns].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "timing_reporter.h"

namespace {

using drev::test::ChildOptions;
using drev::test::ChildResult;
using drev::test::RunChild;
using Clock = std::chrono::steady_clock;

// Seconds from the spawn to the first log line holding `mark`, -1 when it never showed.
double StartSeconds(const std::string& folder, const std::string& name, const std::string& profile,
                    const std::string& mark, bool menu) {
  const std::string scratch = folder + "/" + name;
  std::filesystem::create_directories(scratch);
  const std::string path = scratch + "/input.txt";
  drev::test::siminput::ScriptFeed feed(menu ? "0 key down F2\n+1 key up F2\n" : "", path);
  ChildOptions options;
  options.working_dir = scratch;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "offscreen"},
                     {"VORLEN_MSG_TRACE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  if (menu) {
    options.set_env.push_back({"LD_PRELOAD", DREV_SIMINPUT_LIBRARY});
    options.set_env.push_back({"SIMINPUT_SCRIPT", path});
  }
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOSTART", "VORLEN_AUTOLOAD",
                       "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER", "VORLEN_AUTOCOMMAND", "VORLEN_DUMP_FRAMES"};
  const Clock::time_point start = Clock::now();
  double seconds = -1;
  options.stop_when = [&](const std::string& out) {
    feed.Poll(out);
    if (seconds < 0 && out.find(mark) != std::string::npos)
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds >= 0;
  };
  options.stop_after_seconds = 60;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--width", "640", "--height", "480", "--profile", profile},
                                 options, scratch);
  if (seconds < 0)
    std::printf("[menu-start] %s: no \"%s\" (exit %d)\n%s\n", name.c_str(), mark.c_str(), r.exit_code,
                r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0).c_str());
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int turns = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 5;
  drev::test::TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  if (RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code != 0) {
    std::printf("[menu-start] the demo data was not written\n");
    return 0;
  }
  // One start of each first: the shader and light caches of the scratch folders warm up, as
  // on a tree that has run before.
  StartSeconds(folder, "warm-room", demo + "/demo.profile", "[render] object renderers:", false);
  StartSeconds(folder, "warm-menu", demo + "/demo_mission.profile", "[menu] folder 0 -> 1", true);
  std::vector<double> room, menu;
  for (int turn = 0; turn < turns; ++turn) {
    const std::string n = std::to_string(turn % 2);
    auto timeRoom = [&] {
      const double s = StartSeconds(folder, "warm-room", demo + "/demo.profile", "[render] object renderers:", false);
      if (s > 0) room.push_back(s);
    };
    auto timeMenu = [&] {
      const double s = StartSeconds(folder, "warm-menu", demo + "/demo_mission.profile", "[menu] folder 0 -> 1", true);
      if (s > 0) menu.push_back(s);
    };
    if (turn % 2 == 0) timeRoom(), timeMenu();
    else timeMenu(), timeRoom();
  }
  const double r = Median(room), m = Median(menu);
  std::printf("[menu-start] %d turns: bare room start %.3f s, demo mission to the main menu %.3f s (medians)\n", turns, r,
              m);
  drev::bench::PrintGoal("Demo start to main menu vs bare room start (ratio)", r > 0 && m > 0 ? m / r : -1, "x",
                         "menu < 3 s", m > 0 && m < 3.0);
  return 0;
}
