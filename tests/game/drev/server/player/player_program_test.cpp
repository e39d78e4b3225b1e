// The program with the player: a game boot of the demo mission, flat and in the simulated
// headset (validation layer on). The shell makes the player at the start point; once the
// opening cinematic is over the player walks forward onto the pistol and the box of rounds
// lying a few steps ahead (flat with the scripted-input library, in the headset with the left
// stick through the runtime's control script) and takes them; the client's activation probe
// aimed at the crate in the room reaches it through the player's use ray (the alarm beside
// the start is neither solid nor marked activatable, so the use ray passes it). Flat, the
// frame dumps show both pickups on the first frames of play and the empty floor once the
// player has walked back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/vr/sim_xr_harness.h"

namespace drev::test {
namespace {

// Flat: forward at frame 660, well after the opening cinematic (it ends some 450 frames in),
// for 90 frames (over 150 units at the player's pace: past both pickups), then back as far,
// to about where the player started.
constexpr const char* kWalkScript =
    "660 key down W\n"
    "+90 key up W\n"
    "+30 key down S\n"
    "+90 key up S\n"
    "+60 quit\n";

ChildOptions DemoMissionOptions(const std::string& folder, std::vector<std::pair<std::string, std::string>> env) {
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                     {"ALSOFT_DRIVERS", "null"}, {"VORLEN_AUTOSTART", "1"}, {"VORLEN_ACT_TRACE", "1"},
                     {"VORLEN_MSG_TRACE", "1"},
                     // In front of the crate, toward it.
                     {"VORLEN_ACT_PROBE", "300,40,150,0,0,1"}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTOCOMMAND"};
  options.stop_after_seconds = 120;
  return options;
}

bool MakeDemo(const std::string& folder) {
  return RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo"}, ChildOptions{}, folder).exit_code == 0;
}

void ExpectThePlayersRun(const std::string& all) {
  EXPECT_NE(all.find("[player] spawned at (384,"), std::string::npos) << all;
  EXPECT_EQ(all.find("the player object (class CPlayerObj) is not available"), std::string::npos);
  EXPECT_NE(all.find("[F178] CWeapons::ChangeWeapon"), std::string::npos) << all;
  EXPECT_NE(all.find("[activate] ACTIVATE -> 'Crate01'"), std::string::npos) << all;
  // The player's statistics reach the client.
  EXPECT_NE(all.find("[msg] server->client id=103"), std::string::npos) << all;
  // The player's synthetic model is there with every animation and weight set its animators
  // and the character look up; the pickups' models load.
  EXPECT_EQ(all.find("Player_Default.abc' refused"), std::string::npos) << all;
  EXPECT_EQ(all.find("missing ani"), std::string::npos) << all;
  EXPECT_EQ(all.find("Critical error, no"), std::string::npos) << all;
  for (const char* model : {"DemoPistol_hh.abc", "DemoAmmoBox.abc"}) {
    EXPECT_EQ(all.find(std::string(model) + "' refused"), std::string::npos) << model;
    EXPECT_EQ(all.find(std::string("failed to load model '") + model), std::string::npos) << model;
  }
  // The weapon the mission's kit puts in hand reaches the client with no key pressed: the
  // client takes the pistol (command 20) and makes its weapon model.
  EXPECT_NE(all.find("[F178] SyncCurrentWeaponToClient: weapon 0 (cmd 20)"), std::string::npos) << all;
  EXPECT_NE(all.find("[F178] client ChangeWeapon: cmd 20 -> weapon 0 (DemoPistol)"), std::string::npos) << all;
  EXPECT_NE(all.find("[F178] WeaponModel::Create weapon=0"), std::string::npos) << all;
}

// Pixels (every other one) of the pickups' skins in a dumped frame: the hand-held pistol's
// cyan (green and blue each well above red) and the box's violet (red and blue each well above
// green), which nothing else in the room shows. {-1, -1} when the file cannot be read.
std::pair<int, int> PickupPixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return {-1, -1};
  int cyan = 0, violet = 0;
  for (int y = 0; y < image.height; y += 2) {
    for (int x = 0; x < image.width; x += 2) {
      const uint8_t* p = image.At(x, y);
      const float r = p[0], g = p[1], b = p[2];
      if (g > 80 && b > 80 && 2.5f * r < g && 2.5f * r < b) ++cyan;
      if (b > 80 && r > 0.5f * b && 2 * g < r && 2 * g < b) ++violet;
    }
  }
  return {cyan, violet};
}

#ifdef DREV_SIMINPUT_LIBRARY
TEST(PlayerProcessTest, FlatThePlayerWalksOntoThePickupsAndActivatesTheCrate) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(MakeDemo(folder));
  const std::string script = folder + "/input.txt";
  std::ofstream(script) << kWalkScript;
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  const ChildOptions options = DemoMissionOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_DUMP_FRAMES", "1"},
               {"VORLEN_DUMP_INTERVAL", "0.25"}, {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", dumps},
               {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  const ChildResult r = RunChild(DREV_PROGRAM,
                                 {"--flat", "--width", "480", "--height", "270", "--profile",
                                  folder + "/demo/demo_mission.profile"},
                                 options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  ExpectThePlayersRun(log);

  // Play begins when the opening cinematic ends; the first frames of play, before the walk,
  // show both pickups where they lie.
  const size_t play = FindInOrder(log, {"[player] spawned at (384,", "[cine] cinematic camera ended"});
  const size_t walk = log.find("[siminput] frame 660: key down W");
  ASSERT_NE(walk, std::string::npos) << log;
  ASSERT_LT(play, walk) << "the walk began before play";
  EXPECT_EQ(log.find("[pickup] '"), log.find("[pickup] '", walk)) << "a pickup taken before the walk";
  std::pair<int, int> most{0, 0};
  std::string counts;
  for (const std::string& dump : DumpsBetween(log, play, walk)) {
    const std::pair<int, int> n = PickupPixels(dump);
    most = {std::max(most.first, n.first), std::max(most.second, n.second)};
    counts += std::to_string(n.first) + "/" + std::to_string(n.second) + " ";
  }
  EXPECT_GT(most.first, 20) << "the pistol in the dumps before the walk: " << counts;
  EXPECT_GT(most.second, 20) << "the box in the dumps before the walk: " << counts;

  // Walking onto them takes both; back where it started, the player sees the empty floor.
  FindInOrder(log, {"[pickup] 'Pickup01' taken by 'Player'"}, walk);
  FindInOrder(log, {"[pickup] 'AmmoBox01' taken by 'Player'"}, walk);
  const size_t back = FindInOrder(log, {"[siminput] frame 870: key up S"}, walk);
  const std::vector<std::string> after = DumpsBetween(log, back, log.size());
  ASSERT_FALSE(after.empty()) << log;
  for (const std::string& dump : after) {
    const std::pair<int, int> n = PickupPixels(dump);
    EXPECT_EQ(n.first, 0) << dump;
    EXPECT_EQ(n.second, 0) << dump;
  }
}
#endif

TEST(PlayerProcessTest, InTheSimulatedHeadsetThePlayerWalksOntoThePickupsAndActivatesTheCrate) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;  // the loader's environment and the validation report, for the child
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(MakeDemo(folder));
  // The left stick forward once play has begun, let go once both pickups are taken.
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "# the test appends the stick\n";
  ChildOptions options = DemoMissionOptions(folder, {{"SIMXR_NO_SLEEP", "1"}, {"SIMXR_SCRIPT", script}});
  int stick = 0;  // 1 pushed, 2 let go
  options.stop_when = [&](const std::string& out) {
    if (stick == 0 && out.find("[cine] cinematic camera ended") != std::string::npos) {
      std::ofstream(script, std::ios::app) << "input left thumbstick 0 1\n";
      stick = 1;
    }
    const bool taken = out.find("[pickup] 'Pickup01' taken by 'Player'") != std::string::npos &&
                       out.find("[pickup] 'AmmoBox01' taken by 'Player'") != std::string::npos;
    if (stick == 1 && taken) {
      std::ofstream(script, std::ios::app) << "input left thumbstick 0 0\n";
      stick = 2;
    }
    return stick == 2 && out.find("[activate] ACTIVATE -> 'Crate01'") != std::string::npos;
  };
  const ChildResult r =
      RunChild(DREV_PROGRAM, {"--vr", "--profile", folder + "/demo/demo_mission.profile"}, options, folder);
  const std::string& log = r.out;
  ExpectThePlayersRun(log);
  // Nothing is taken before the stick moves the player.
  const size_t play = FindInOrder(log, {"[cine] cinematic camera ended"});
  EXPECT_EQ(log.find("[pickup] '"), log.find("[pickup] '", play)) << log;
  FindInOrder(log, {"[pickup] 'Pickup01' taken by 'Player'"}, play);
  FindInOrder(log, {"[pickup] 'AmmoBox01' taken by 'Player'"}, play);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

}  // namespace
}  // namespace drev::test
