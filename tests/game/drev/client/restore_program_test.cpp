// The demo mission saved and loaded back by the automation switches, with the player turned
// away from the start point's facing, the flashlight switched on by its key and an objective
// added by a level command: the load hands the client its saved data again (message 116), so
// the view, the light and the objective are back, and the client tells the server its
// difficulty (message 240).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace drev::test {
namespace {

// The point the flashlight's beam met in the last "[flbeam] hit" line between two places of
// the log (" at (x,y,z)"), empty when there is none.
std::string BeamPointBefore(const std::string& log, size_t from, size_t to) {
  const size_t hit = log.rfind("[flbeam] hit", to);
  if (hit == std::string::npos || hit < from) return {};
  const size_t at = log.find(" at (", hit), close = log.find(')', at);
  return at == std::string::npos || close == std::string::npos ? std::string() : log.substr(at, close - at + 1);
}

ChildResult RunMission(const std::string& folder, const std::string& run,
                       const std::vector<std::pair<std::string, std::string>>& env, const std::string& script,
                       const std::function<bool(const std::string&)>& done) {
  const std::string scratch = folder + "/" + run;
  std::filesystem::create_directories(scratch);
  const std::string path = scratch + "/input.txt";
  siminput::ScriptFeed feed(script, path);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                     {"VORLEN_MSG_TRACE", "1"},
                     {"VORLEN_ACT_TRACE", "1"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY},
                     {"SIMINPUT_SCRIPT", path}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOSTART", "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE",
                       "VORLEN_AUTORESTART", "VORLEN_AUTOCOMMAND", "VORLEN_GAME_CONVARS"};
  options.stop_when = [&](const std::string& out) { return !feed.Poll(out) || done(out); };
  options.stop_delay_seconds = 0.5 * kTimeScale;
  options.stop_after_seconds = 150 * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", folder + "/demo/demo_mission.profile"}, options, scratch);
  EXPECT_TRUE(feed.Failure().empty()) << run << ": " << feed.Failure();
  return r;
}

TEST(RestoreProcessTest, ASaveFacingAwayWithTheLightOnAndAnObjectiveComesBackWithAllThree) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo"}, ChildOptions{}, folder).exit_code, 0);

  // Once play begins: a turn to the right (the view levels as play starts, so the pitch is
  // not part of it), then the flashlight's key.
  const std::string turnAndLight =
      "0 wait/6000 [gstate] 2 -> 1\n+30 motion 300 0\n+10 key down F\n+4 key up F\n+0 wait [flbeam] hit\n"
      "+10 mark lit\n";
  const std::string saved = "slot 9 'Save\\Slot09.sav' -> 1";
  const std::string seconds = std::to_string(static_cast<int>(6 * kTimeScale));
  const ChildResult first = RunMission(folder, "first",
                                       {{"VORLEN_AUTOSTART", "1"},
                                        {"VORLEN_AUTOSAVE", seconds},
                                        {"VORLEN_AUTOCOMMAND", "1:MSG Player (Objective Add 41)"}},
                                       turnAndLight, [&](const std::string& out) { return out.find(saved) != std::string::npos; });
  ASSERT_EQ(first.exit_code, 0) << first.out;
  const size_t play = FindInOrder(first.out, {"[gstate] 2 -> 1"});
  // All three before the save.
  const size_t save = FindInOrder(first.out, {"[siminput] frame ", "motion 300 0", "key down F", "[flbeam] hit",
                                              "[input-script] mark lit", "[msg] client->server id=181", saved},
                                  play);
  ASSERT_NE(save, std::string::npos) << first.out;
  FindInOrder(first.out, {"Objective Add 41", "[msg] client->server id=181"}, play);
  const std::string before = BeamPointBefore(first.out, play, first.out.find("[msg] client->server id=181", play));
  ASSERT_FALSE(before.empty()) << first.out;

  // The load, with no key pressed: the saved block reaches the client, which takes the
  // difficulty, the view, the light and the objective from it; the beam meets the same point.
  const ChildResult second = RunMission(
      folder, "second", {{"VORLEN_AUTOLOAD", "9"}}, "0 mark no keys\n", [&](const std::string& out) {
        const size_t at = out.find("[gstate] 2 -> 1");
        return at != std::string::npos && out.find("[flbeam] hit", at) != std::string::npos;
      });
  ASSERT_EQ(second.exit_code, 0) << second.out;
  const std::string& log = second.out;
  const size_t restored = FindInOrder(log, {"RestoreObjects: restored ", "[server] player bound to client",
                                            "[client-data] kind 2 difficulty ", "flashlight 1 objectives 1 completed 0",
                                            "[msg] client->server id=240", "Difficulty:"});
  ASSERT_NE(restored, std::string::npos) << log;
  const size_t playing = FindInOrder(log, {"[gstate] 2 -> 1", "[flbeam] hit"}, restored);
  ASSERT_NE(playing, std::string::npos) << log;
  EXPECT_EQ(BeamPointBefore(log, restored, playing), before) << "the beam from the saved view\n" << log;
  for (const char* fault : {"cross-wired load prevented", "refused: no such file", "back to the menus"})
    EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
  // The level's navigation comes back once, with the save.
  const size_t nav = log.find("[server] AI navigation data restored");
  ASSERT_NE(nav, std::string::npos) << log;
  EXPECT_EQ(log.find("[server] AI navigation data restored", nav + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace drev::test
