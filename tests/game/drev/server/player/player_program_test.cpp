// The program with the player: a game boot of the demo mission, flat and in the simulated
// headset (validation layer on). The shell makes the player at the start point; it takes
// the pistol and the box of rounds lying there; the client's activation probe aimed at the
// crate in the room reaches it through the player's use ray (the alarm beside the start is
// neither solid nor marked activatable, so the use ray passes it).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/base/child_process.h"
#include "support/temp_dir.h"
#include "support/vr/sim_xr_harness.h"

namespace drev::test {
namespace {

ChildResult RunDemoMission(const std::string& folder, std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  ChildOptions options;
  options.working_dir = folder;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_AUTOSTART", "1"}, {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"},
                     // In front of the crate, toward it.
                     {"VORLEN_ACT_PROBE", "300,40,150,0,0,1"}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES"};
  options.stop_when_output_has = {"[activate] ACTIVATE -> 'Crate01'"};
  options.stop_after_seconds = 90;
  args.insert(args.end(), {"--profile", demo + "/demo_mission.profile"});
  return RunChild(DREV_PROGRAM, args, options, folder);
}

void ExpectThePlayersRun(const ChildResult& r) {
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("[player] spawned at (384,"), std::string::npos) << all;
  EXPECT_EQ(all.find("the player object (class CPlayerObj) is not available"), std::string::npos);
  EXPECT_NE(all.find("[F178] CWeapons::ChangeWeapon"), std::string::npos) << all;
  EXPECT_NE(all.find("[pickup] 'Pickup01' taken by 'Player'"), std::string::npos) << all;
  EXPECT_NE(all.find("[pickup] 'AmmoBox01' taken by 'Player'"), std::string::npos) << all;
  EXPECT_NE(all.find("[activate] ACTIVATE -> 'Crate01'"), std::string::npos) << all;
  // The player's statistics reach the client.
  EXPECT_NE(all.find("[msg] server->client id=103"), std::string::npos) << all;
  // The player's synthetic model is there with every animation and weight set its animators
  // and the character look up.
  EXPECT_EQ(all.find("Player_Default.abc' refused"), std::string::npos) << all;
  EXPECT_EQ(all.find("missing ani"), std::string::npos) << all;
  EXPECT_EQ(all.find("Critical error, no"), std::string::npos) << all;
  // The weapon the mission's kit puts in hand reaches the client with no key pressed: the
  // client takes the pistol (command 20) and makes its weapon model.
  EXPECT_NE(all.find("[F178] SyncCurrentWeaponToClient: weapon 0 (cmd 20)"), std::string::npos) << all;
  EXPECT_NE(all.find("[F178] client ChangeWeapon: cmd 20 -> weapon 0 (DemoPistol)"), std::string::npos) << all;
  EXPECT_NE(all.find("[F178] WeaponModel::Create weapon=0"), std::string::npos) << all;
}

TEST(PlayerProcessTest, FlatThePlayerSpawnsAndActivatesTheCrate) {
  TempDir dir;
  ExpectThePlayersRun(RunDemoMission(dir.path().string(), {"--flat"}, {{"SDL_VIDEODRIVER", "offscreen"}}));
}

TEST(PlayerProcessTest, InTheSimulatedHeadsetThePlayerSpawnsAndActivatesTheCrate) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;  // the loader's environment and the validation report, for the child
  TempDir dir;
  ExpectThePlayersRun(RunDemoMission(dir.path().string(), {"--vr"}, {{"SIMXR_NO_SLEEP", "1"}}));
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

}  // namespace
}  // namespace drev::test
