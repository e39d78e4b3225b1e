// The program with the player: a game boot of the demo mission, flat and in the simulated
// headset (validation layer on). The shell makes the player at the start point, where it
// takes the pistol and the box of rounds lying at its feet; once the opening cinematic is
// over it walks forward up to the pillar ahead, at whose foot the second pistol and box lie
// (flat with the scripted-input library, in the headset with the left stick through the
// runtime's control script), and stands on them: the server's touch pass gives both to the
// player standing there, however far a long frame of a loaded machine carried it. The
// client's activation probe aimed at the crate in the room reaches it through the player's
// use ray (the alarm beside the start is neither solid nor marked activatable, so the use ray
// passes it). Flat, the frame dumps show the two ahead on the first frames of play and the
// empty floor once the player has walked back; the walk's steps are the legs' footstep keys on
// the plaster floor. Another run aims the probe at the motorcycle
// in the far bay (ridden, then left), one reads weapon and model records typed by hand, and one
// plays the annex of a world file whose hull is stored as polygons alone: the player stands,
// walks into a wall that stops it, is saved there and loaded back.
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
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#include "support/vr/sim_xr_harness.h"

namespace drev::test {
namespace {

// Flat: forward once play has begun and four frames of it were dumped (the opening cinematic
// ends some 450 frames in, a loaded machine's loading hold adds more), for 360 frames (the
// pillar stops the player some 230 units ahead, which it reaches in 80 to 100 frames at 60
// frames a second: the rest leaves room for a faster machine), then back for 240 frames, away
// from the pillar; the run ends once two frames of the view from there were dumped.
constexpr const char* kWalkScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 key down W\n"
    "+360 key up W\n"
    "+30 key down S\n"
    "+240 key up S\n"
    "+60 mark backed off\n+0 wait backed off\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 quit\n";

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
  options.stop_after_seconds = 200 * kTimeScale;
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
  // What lies at its feet is taken at the start.
  FindInOrder(all, {"[player] spawned at (384,", "[pickup] 'Pickup01' taken by 'Player'"});
  FindInOrder(all, {"[player] spawned at (384,", "[pickup] 'AmmoBox01' taken by 'Player'"});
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
  siminput::ScriptFeed feed(kWalkScript, script);
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  // A dump every 0.75 seconds: a run has at most 80, and the loading hold and the opening
  // cinematic of a loaded machine took half of them at a quarter second; at half a second a
  // run at a load of 50 took 37, and the walk's 690 frames last the longer the slower they
  // come.
  ChildOptions options = DemoMissionOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_DUMP_FRAMES", "1"},
               {"VORLEN_DUMP_INTERVAL", std::to_string(0.75 * kTimeScale)}, {"VORLEN_DUMP_INWORLD", "1"},
               {"VORLEN_DUMP_DIR", dumps}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_when = feed.StopOnFailure();
  const ChildResult r = RunChild(DREV_PROGRAM,
                                 {"--flat", "--width", "480", "--height", "270", "--profile",
                                  folder + "/demo/demo_mission.profile"},
                                 options, folder);
  const std::string& log = r.out;
  ASSERT_TRUE(feed.Failure().empty()) << feed.Failure() << "\n" << log;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  ExpectThePlayersRun(log);

  // Play begins when the opening cinematic ends; the first frames of play, before the walk,
  // show both pickups ahead where they lie.
  const size_t play = FindInOrder(log, {"[player] spawned at (384,", "[cine] cinematic camera ended"});
  const size_t walk = log.find(": key down W\n");
  ASSERT_NE(walk, std::string::npos) << log;
  ASSERT_LT(play, walk) << "the walk began before play";
  for (const char* pickup : {"[pickup] 'Pickup02'", "[pickup] 'AmmoBox02'"})
    EXPECT_EQ(log.find(pickup), log.find(pickup, walk)) << "taken before the walk: " << pickup;
  // Walking, the legs' animation puts the feet down on the plaster floor (its footstep keys);
  // standing, it does not.
  EXPECT_EQ(log.find("[foot] 'Player'"), log.find("[foot] 'Player'", walk)) << log;
  FindInOrder(log, {"[foot] 'Player' surf=7 "}, walk);
  std::pair<int, int> most{0, 0};
  std::string counts;
  for (const std::string& dump : DumpsBetween(log, play, walk)) {
    const std::pair<int, int> n = PickupPixels(dump);
    most = {std::max(most.first, n.first), std::max(most.second, n.second)};
    counts += std::to_string(n.first) + "/" + std::to_string(n.second) + " ";
  }
  EXPECT_GT(most.first, 20) << "the pistol in the dumps before the walk: " << counts;
  EXPECT_GT(most.second, 20) << "the box in the dumps before the walk: " << counts;

  // Standing on them against the pillar takes both; back away from it, the player sees the
  // empty floor.
  FindInOrder(log, {"[pickup] 'Pickup02' taken by 'Player'"}, walk);
  FindInOrder(log, {"[pickup] 'AmmoBox02' taken by 'Player'"}, walk);
  const size_t back = FindInOrder(log, {": key up S\n"}, walk);
  const std::vector<std::string> after = DumpsBetween(log, back, log.size());
  ASSERT_FALSE(after.empty()) << log;
  for (const std::string& dump : after) {
    const std::pair<int, int> n = PickupPixels(dump);
    EXPECT_EQ(n.first, 0) << dump;
    EXPECT_EQ(n.second, 0) << dump;
  }
}
// The annex of demo data written "treeless": its "PhysicsBSP" holds the polygons alone, no
// stored tree. Started there, the player walks backwards from the start point (z 64) into the
// hall's -z wall, stops against it and is saved there through the menus (single player, save,
// the free row: slot 1).
constexpr const char* kTreelessWalkScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+30 key down S\n"
    "+120 key up S\n"
    "+30 key down Escape\n+2 key up Escape\n"
    "+0 wait [gstate] 1 -> 7\n"
    "+10 key down Return\n+2 key up Return\n"
    "+0 wait [menu] folder 1 -> 2\n"
    "+10 key down Down\n+2 key up Down\n+10 key down Down\n+2 key up Down\n+10 key down Return\n+2 key up Return\n"
    "+0 wait [menu] folder 2 -> 25\n"
    "+10 key down Down\n+2 key up Down\n+10 key down Return\n+2 key up Return\n"
    "+0 wait -> Save/Slot01.sav\n"
    "+30 quit\n";

struct Place {
  float x = 0, y = 0, z = 0;
};

// The client's ground-following lines ("[follow] pre=(x,y,z) ..."): where the player stood at
// the start of each tick, from `from` to `to`.
std::vector<Place> FollowedPlaces(const std::string& log, size_t from, size_t to) {
  std::vector<Place> places;
  for (size_t at : PlacesOf(log, "[follow] pre=(", from)) {
    if (at >= to) break;
    float p[3];
    if (NumbersAfter(log, "[follow] pre=(", at, 3, p)) places.push_back({p[0], p[1], p[2]});
  }
  return places;
}

// The program on that demo data, flat, with the scripted-input library following `feed`; `env`
// sets the automation (the start or the load) and the script's file.
ChildResult PlayTheTreelessAnnex(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& env,
                                 siminput::ScriptFeed& feed) {
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                     {"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_MOVE_TRACE", "1"},
                     {"VORLEN_MSG_TRACE", "1"}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOADVANCE", "VORLEN_AUTOCOMMAND", "VORLEN_GAME_CONVARS"};
  for (const char* name : {"VORLEN_AUTOSTART", "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE"})
    if (std::none_of(env.begin(), env.end(), [name](const auto& e) { return e.first == name; }))
      options.unset_env.push_back(name);
  options.stop_after_seconds = 100 * kTimeScale;
  options.stop_when = feed.StopOnFailure();
  return RunChild(DREV_PROGRAM,
                  {"--flat", "--width", "320", "--height", "180", "--profile", folder + "/demo/demo_mission.profile"},
                  options, folder);
}

TEST(PlayerProcessTest, FlatInAWorldWithoutAStoredTreeThePlayerStandsIsStoppedByAWallAndIsSavedAndLoaded) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "treeless"}, ChildOptions{}, folder).exit_code, 0);
  // The player's box stands 53 above its feet; the wall's face is at z 0.
  const float standing = 53;

  const std::string walk_script = folder + "/walk.txt";
  siminput::ScriptFeed walk(kTreelessWalkScript, walk_script);
  const ChildResult played =
      PlayTheTreelessAnnex(folder, {{"VORLEN_AUTOSTART", "DemoAnnex"}, {"SIMINPUT_SCRIPT", walk_script}}, walk);
  const std::string& log = played.out;
  const size_t play = FindInOrder(log, {"[server] loading world 'DemoAnnex'", "[gstate] 2 -> 1"});
  ASSERT_NE(play, std::string::npos) << log;
  // Never in the air nor dying: the floor holds the player from the start to the save (a world
  // without its hull let it fall out of the world box, which kills).
  EXPECT_EQ(log.find("left the ground", play), std::string::npos) << log.substr(play);
  EXPECT_EQ(log.find("(player state 3)", play), std::string::npos) << log.substr(play);
  ASSERT_TRUE(walk.Failure().empty()) << walk.Failure() << "\n" << log;
  ASSERT_EQ(played.exit_code, 0) << log;
  const size_t down = log.find(": key down S\n", play);
  const size_t up = log.find(": key up S\n", down);
  const size_t saved = log.find("-> Save/Slot01.sav", up);
  ASSERT_NE(saved, std::string::npos) << log;
  const std::vector<Place> before = FollowedPlaces(log, play, down);
  const std::vector<Place> walking = FollowedPlaces(log, down, saved);
  ASSERT_FALSE(before.empty()) << log.substr(play);
  ASSERT_GT(walking.size(), 20u) << log.substr(down);
  for (const Place& p : before) EXPECT_NEAR(p.y, standing, 0.5f) << "at the start";
  float nearest = walking.front().z;
  for (const Place& p : walking) {
    EXPECT_NEAR(p.y, standing, 0.5f) << "walking back, at z " << p.z;
    nearest = std::min(nearest, p.z);
  }
  // Backwards from z 64, the wall stops the player with its box's half width short of it: the
  // last steps of the walk stand still there.
  EXPECT_GT(nearest, 8.0f) << "through the wall";
  EXPECT_LT(nearest, 32.0f) << "never reached the wall";
  EXPECT_NEAR(walking.back().z, nearest, 0.5f);

  // Loaded back from slot 1, the player stands where it was saved.
  const std::string load_script = folder + "/load.txt";
  siminput::ScriptFeed load("0 wait/6000 [gstate] 2 -> 1\n+60 quit\n", load_script);
  const ChildResult loaded =
      PlayTheTreelessAnnex(folder, {{"VORLEN_AUTOLOAD", "1"}, {"SIMINPUT_SCRIPT", load_script}}, load);
  const std::string& again = loaded.out;
  ASSERT_TRUE(load.Failure().empty()) << load.Failure() << "\n" << again;
  ASSERT_EQ(loaded.exit_code, 0) << again;
  const size_t restored = FindInOrder(
      again, {"[autoload] slot 1 key=SaveGame01 world='Worlds\\DemoAnnex'", "[server] loading world 'DemoAnnex'",
              "RestoreObjects: restored ", " objects from Save/Slot01.sav", "[gstate] 2 -> 1"});
  ASSERT_NE(restored, std::string::npos) << again;
  const std::vector<Place> after = FollowedPlaces(again, restored, again.size());
  ASSERT_FALSE(after.empty()) << again.substr(restored);
  for (const Place& p : after) {
    EXPECT_NEAR(p.y, standing, 0.5f) << "after the load";
    EXPECT_NEAR(p.z, walking.back().z, 1.0f) << "after the load";
  }
  EXPECT_EQ(again.find("left the ground", restored), std::string::npos) << again.substr(restored);
}
#endif

TEST(PlayerProcessTest, InTheSimulatedHeadsetThePlayerWalksOntoThePickupsAndActivatesTheCrate) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;  // the loader's environment and the validation report, for the child
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(MakeDemo(folder));
  // The left stick forward once play has begun, let go once both pickups ahead are taken.
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "# the test appends the stick\n";
  ChildOptions options = DemoMissionOptions(folder, {{"SIMXR_NO_SLEEP", "1"}, {"SIMXR_SCRIPT", script}});
  int stick = 0;  // 1 pushed, 2 let go
  options.stop_when = [&](const std::string& out) {
    if (stick == 0 && out.find("[cine] cinematic camera ended") != std::string::npos) {
      std::ofstream(script, std::ios::app) << "input left thumbstick 0 1\n";
      stick = 1;
    }
    const bool taken = out.find("[pickup] 'Pickup02' taken by 'Player'") != std::string::npos &&
                       out.find("[pickup] 'AmmoBox02' taken by 'Player'") != std::string::npos;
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
  // Nothing ahead is taken before the stick moves the player.
  const size_t play = FindInOrder(log, {"[cine] cinematic camera ended"});
  for (const char* pickup : {"[pickup] 'Pickup02'", "[pickup] 'AmmoBox02'"})
    EXPECT_EQ(log.find(pickup), log.find(pickup, play)) << "taken before the walk: " << pickup;
  FindInOrder(log, {"[pickup] 'Pickup02' taken by 'Player'"}, play);
  FindInOrder(log, {"[pickup] 'AmmoBox02' taken by 'Player'"}, play);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// The motorcycle parked in the bay left of the start, flat: the activation probe aimed at it mounts the
// player (the client takes the motorcycle's physics model from the player's physics update),
// the next press only dismounts, and the one after finds nothing where the bike stood: a
// vehicle without a respawn time is left where its rider got off.
TEST(PlayerProcessTest, FlatTheMotorcycleIsRiddenThenLeftWhereThePlayerGotOff) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(MakeDemo(folder));
  const std::string mounted = "[activate] ACTIVATE -> 'Bike01'";
  const std::string dismounted = "[activate] consumed: dismounting vehicle (physics model 1)";
  const std::string nothing = "[activate] ray hit nothing within reach";
  ChildOptions options = DemoMissionOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_ACT_PROBE", "-150,60,96,-1,0,0"}});  // toward the bike
  options.stop_when = [&](const std::string& out) {
    const size_t off = out.find(dismounted);
    return off != std::string::npos && out.find(nothing, off) != std::string::npos;
  };
  const ChildResult r = RunChild(DREV_PROGRAM,
                                 {"--flat", "--width", "320", "--height", "180", "--profile",
                                  folder + "/demo/demo_mission.profile"},
                                 options, folder);
  const std::string& log = r.out;
  FindInOrder(log, {"[cine] cinematic camera ended", mounted, "[F179] physics model -> 1 (vehicle=1)", dismounted,
                    "[F179] physics model -> 0 (vehicle=0)", nothing});
  // The bike was activated once, and nothing else was.
  const size_t first = log.find("[activate] ACTIVATE -> ");
  EXPECT_EQ(first, log.find(mounted)) << log;
  EXPECT_EQ(log.find("[activate] ACTIVATE -> ", first + 1), std::string::npos) << log;
}

// The weapon data typed by hand, in no order the demo's writer uses: the bare hands come
// first (so the pistol is weapon 1), the pistol's keys are shuffled, its second ammunition
// name finds nothing, and its clip holds 3 rounds of 2 vectors each, 300 ms apart; the kit
// brings 5 x 2 rounds of it and the pistol at the player's feet 8 more (the box there holds
// rounds of a name the typed data does not have, so it offers nothing). There are no mods.
std::string TypedWeaponsText() {
  return Crlf({
      "// Weapons typed by hand (no mods: whatever the mission's kit names, the pistol is",
      "// never silenced)",
      "",
      "/* ammunition: the pistol's rounds",
      "   and the hands' blows */",
      "[Ammo0]",
      "\tName\t=\t\"TypedRounds\"",
      "\tType = 0",
      "\tInstDamage = 20",
      "\tInstDamageType = 2",
      "\tSelectionAmount = 5",
      "\tMaxAmount = 40",
      "\tImpactFXName = \"DemoImpact\"",
      "\tFireFXName = \"DemoFire\"",
      "\tTracerFXName = \"DemoTracer\"",
      "[Ammo1]",
      "Name = \"DemoBlade\"",
      "Type = 0",
      "InstDamage = 30",
      "InstDamageType = 13",
      "",
      "[Weapon0]",
      "Name = \"Fisty Cuffs\"",
      "AmmoName0 = \"DemoBlade\"",
      "InfiniteAmmo = 1",
      "Range = 64",
      "AniType = 3",
      "",
      "[Weapon1]",
      "FireDelay = 300",
      "VectorsPerRound = 2",
      "ShotsPerClip = 3",
      "AmmoMultiplier = 2",
      "Name = \"DemoPistol\"",
      "AmmoName0 = \"TypedRounds\"",
      "AmmoName1 = \"NoSuchRounds\"   // finds nothing",
      "MinPerturb = 10",
      "MaxPerturb = 40",
      "Range = 4000",
      "AniType = 1",
      "MuzzlePos = <0.0, 0.0, 14.0>",
      "HHModel = \"Guns\\Models_HH\\DemoPistol_hh.abc\"",
      "HHSkin = \"Guns\\Skins_HH\\DemoPistol_hh.dtx\"",
      "HHModelScale = <1.5,1.5,1.5>",
      "HHMuzzleFXName = \"DemoMuzzle\"",
      "PVMuzzleFXName = \"DemoMuzzle\"",
      "PVModel = \"Guns/DemoPistol_pv.abc\"",
      "PVSkin = \"Guns\\Skins\\DemoGun.dtx\"",
      "FireSnd = \"Snd\\DemoPistol.wav\"",
      "SilencedFireSnd = \"Snd\\DemoClick.wav\"",
      "DryFireSnd = \"Snd\\DemoClick.wav\"",
      "",
      "[WeaponOrder]",
      "Weapon0 = \"DemoPistol\"",
      "FirstPlayerWeapon = 0",
      "LastPlayerWeapon = 0",
  });
}

// The model data typed by hand: the player's record first, with 60 of 75 hit points.
std::string TypedModelsText() {
  return Crlf({
      "[Skeleton0]",
      "DefaultFrontDeathAni = \"DeathF\"",
      "DefaultBackDeathAni = \"DeathB\"",
      "Node0Name = \"Head\"",
      "Node0DamageFactor = 2.0",
      "Node1Name = \"Torso\"",
      "[Style0]",
      "Name = \"Default\"",
      "/* the player */",
      "[Model0]",
      "Name = \"Player\"",
      "Skeleton = 0",
      "Mass = 80.0",
      "HitPoints = 60",
      "MaxHitPoints = 75",
      "Armor = 0",
      "MaxArmor = 100",
      "[Model1]",
      "Name = \"WinterGuard\"",
      "Skeleton = 0",
      "Mass = 90",
      "HitPoints = 60",
      "MaxHitPoints = 60",
      "[Model2]",
      "Name = \"DemoAgent\"",
      "Skeleton = 0",
      "Type = 1",
      "Mass = 150",
      "HitPoints = 100",
      "MaxHitPoints = 100",
  });
}

// The weapon and model records the player reads, typed by hand and mounted above the demo
// archive: in the headset the player holds the trigger until the clip is empty. Each of the
// three shots spends one of the 18 rounds from the 3-round clip, which the kit filled, and
// fires two vectors (a weapon effect each); then the client finds the clip empty. The HUD gets
// the typed record's hit points.
TEST(PlayerProcessTest, InTheHeadsetThePlayerFightsWithHandTypedWeaponAndModelRecords) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(MakeDemo(folder));
  const std::filesystem::path typed = std::filesystem::path(folder) / "demo" / "typed" / "Attributes";
  std::filesystem::create_directories(typed);
  std::ofstream(typed / "Weapons.txt", std::ios::binary) << TypedWeaponsText();
  std::ofstream(typed / "ModelButes.txt", std::ios::binary) << TypedModelsText();
  std::string profile = ReadWholeFile(folder + "/demo/demo_mission.profile");
  ASSERT_FALSE(profile.empty());
  const std::string profile_path = folder + "/demo/typed.profile";
  std::ofstream(profile_path, std::ios::binary) << profile << "\nmount_dir = typed @ 50\n";

  // The right hand low at the side, the pistol toward the pillar ahead (as the weapon effects'
  // headset test holds it); the test presses and lets go of the trigger.
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "hand right 0.3 0.6 -0.25 0.1905 0.0513 -0.00998 0.9802\n";
  ChildOptions options = DemoMissionOptions(folder, {{"SIMXR_NO_SLEEP", "1"}, {"SIMXR_SCRIPT", script},
                                                     {"VORLEN_CINE_TRACE", "1"}});
  int trigger = 0;  // 1 pressed, 2 let go
  options.stop_when = [&](const std::string& out) {
    const size_t play = out.find("[gstate] 2 -> 1");
    if (play == std::string::npos || out.find("[F178] PV model '") == std::string::npos) return false;
    if (trigger == 0) {
      std::ofstream(script, std::ios::app) << "input right trigger/value 1\n";
      trigger = 1;
    }
    // A shot the server refused never brings the rounds down to what the client counts: the
    // run ends there rather than at its time limit.
    if (out.find("[fire] bail", play) != std::string::npos) return true;
    // Held fire goes on past the clip of three: the shot from the refilled clip lets go.
    const size_t refilled = out.find("[fire] ammo=15 clip=3 type=0", play);
    if (trigger == 1 && refilled != std::string::npos) {
      std::ofstream(script, std::ios::app) << "input right trigger/value 0\n";
      trigger = 2;
    }
    // The rounds the server has left after that shot come with its next player update.
    return trigger == 2 && out.find("[msg] 103 decoded: kind 1 a=0 b=0 value=14.0", refilled) != std::string::npos;
  };
  options.stop_delay_seconds = 1 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", profile_path}, options, folder);
  const std::string& log = r.out;
  // Every line of the shots, the client's and the server's, with the frames they fell in.
  SCOPED_TRACE("the shots' lines:\n" +
               LinesOfKinds(log, {"[gstate] 2 -> 1", "[simxr] frame ", "[msg] client->server id=132",
                                  "[F178] server fire recv", "[fire] ", "[weaponfx-send] ",
                                  "[msg] 103 decoded: kind 1 a=0 b=0 ", "[F178] fire blocked"}));
  EXPECT_EQ(log.find("[fire] bail"), std::string::npos) << "the server refused a shot the client fired";
  ASSERT_EQ(trigger, 2) << log;

  // The typed records reach the client: the pistol (weapon 1) in hand, the player's hit points.
  EXPECT_NE(log.find("[F178] client ChangeWeapon: cmd 20 -> weapon 1 (DemoPistol)"), std::string::npos) << log;
  EXPECT_NE(log.find("[msg] 103 decoded: kind 2 a=0 b=0 value=60.0"), std::string::npos) << log;
  EXPECT_NE(log.find("[msg] 103 decoded: kind 15 a=0 b=0 value=75.0"), std::string::npos) << log;

  // Shot by shot: the rounds and the clip before it and its two weapon effects (the first with
  // the start flags, the second with the later vector's suppressions). The rounds left go out
  // with the next player update (two shots may fall in one).
  size_t at = FindInOrder(log, {"[gstate] 2 -> 1"});
  // The kit's rounds, then the pistol's at the feet (the client's lines; the server's pickup
  // line comes from another thread).
  FindInOrder(log, {"[msg] 103 decoded: kind 1 a=0 b=0 value=10.0", "[msg] 103 decoded: kind 1 a=0 b=0 value=18.0"});
  EXPECT_NE(log.find("[pickup] 'Pickup01' taken by 'Player'"), std::string::npos) << log;
  for (const char* fire : {"[fire] ammo=18 clip=3 type=0", "[fire] ammo=17 clip=2 type=0", "[fire] ammo=16 clip=1 type=0"}) {
    SCOPED_TRACE(fire);
    at = FindInOrder(log,
                     {fire, "[weaponfx-send] weapon=1 ammo=0 surf=7 ignore=0x1e00 ",
                      "[weaponfx-send] weapon=1 ammo=0 surf=7 ignore=0x19f0 "},
                     at);
    if (at == std::string::npos) break;
  }
  // The clip emptied, the weapon reloads and the held trigger fires on from the refilled clip
  // (the client refills it as the server does), with the rounds counting down on.
  FindInOrder(log, {"[msg] 103 decoded: kind 1 a=0 b=0 value=15.0", "[fire] ammo=15 clip=3 type=0",
                    "[msg] 103 decoded: kind 1 a=0 b=0 value=14.0"},
              at);
  EXPECT_EQ(log.find("[F178] fire blocked: clip empty"), std::string::npos) << "held fire stopped at the clip";
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

}  // namespace
}  // namespace drev::test
