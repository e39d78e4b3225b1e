// The program on the demo mission, played by scripted input (the preloaded scripted-input
// library): the player goes round the kit to the pistol with the next-weapon key, walks forward with W and
// fires three times with the left button. The log shows the ground following move the player
// forward, the client's weapon model made, and the server receiving each shot with the
// pistol's rounds falling by one a shot. Run by the automatic walk, turned round, the player
// climbs the course's stairs behind the start and falls into its pit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_PLAYER_INPUT_PROGRAM_VR
#include "support/vr/eye_image.h"
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

#if !DREV_PLAYER_INPUT_PROGRAM_VR
// Frames are main-loop frames; the input begins once play has begun ("[gstate] 2 -> 1", after
// the load hold). Key #55 is the next-weapon key:
// from the pistol the player holds at the start, four presses go round the kit (knife,
// grenade, sunglasses) back to it, which the client then makes its weapon model for. W walks
// forward. Each press of the button is held ten frames: a shorter one can fall between two
// game updates, and under load ten frames may outlast the pistol's fire delay (a second shot).
constexpr const char* kPlayBegun = "0 wait/6000 [gstate] 2 -> 1\n";
constexpr const char* kScript =
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+60 key down W\n"
    "+90 key up W\n"
    "+30 button down left\n"
    "+10 button up left\n"
    "+60 button down left\n"
    "+10 button up left\n"
    "+60 button down left\n"
    "+10 button up left\n"
    "+120 quit\n";

ChildResult PlayTheDemoMission(const std::string& folder, const std::string& input = kScript) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  const std::string script = folder + "/input.txt";
  siminput::ScriptFeed feed(std::string(kPlayBegun) + input, script);
  ChildOptions options;
  options.stop_when = feed.StopOnFailure();
  options.working_dir = folder;
  options.merge_streams = true;  // the library's lines and the program's keep their order
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "offscreen"},
                     {"VORLEN_AUTOSTART", "1"}, {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK"};
  options.stop_after_seconds = 100 * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  EXPECT_TRUE(feed.Failure().empty()) << feed.Failure();
  return r;
}

// The forward coordinate (z) of the first ground-following line at or after `from`.
bool FollowZAfter(const std::string& log, size_t from, float* z) {
  float p[3] = {};
  if (!NumbersAfter(log, "[follow] pre=(", from, 3, p)) return false;
  *z = p[2];
  return true;
}

TEST(PlayerInputProcessTest, FlatThePlayerWalksForwardAndFiresThePistol) {
  TempDir dir;
  const ChildResult r = PlayTheDemoMission(dir.path().string());
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  ASSERT_EQ(log.find("refused: nothing will be handed over"), std::string::npos) << log;
  EXPECT_NE(log.find("exit: platform Quit event"), std::string::npos) << log;

  // The pistol, taken at the start point, is chosen and its view model made on the client;
  // the server changes to it.
  EXPECT_NE(log.find("[F178] client ChangeWeapon: cmd 20 -> weapon 0 (DemoPistol)"), std::string::npos) << log;
  EXPECT_NE(log.find("[F178] WeaponModel::Create weapon=0 ammo=0 clip="), std::string::npos) << log;
  EXPECT_NE(log.find("[F178] CWeapons::ChangeWeapon(0) cur="), std::string::npos) << log;

  // Walking: the player is further forward once W is let go than when it went down.
  const size_t down = log.find(": key down W\n");
  const size_t up = log.find(": key up W\n", down);
  ASSERT_NE(down, std::string::npos) << log;
  ASSERT_NE(up, std::string::npos) << log;
  float before = 0, after = 0;
  ASSERT_TRUE(FollowZAfter(log, down, &before)) << log;
  ASSERT_TRUE(FollowZAfter(log, up, &after)) << log;
  EXPECT_GT(after - before, 64.0f) << "from z=" << before << " to z=" << after;

  // At least one shot a press, each sent by the client and received by the server, the
  // rounds left in the pistol's pool falling by one a shot.
  const size_t sent = PlacesOf(log, "[msg] client->server id=132 (fire, weapon 0").size();
  const std::vector<float> pools = NumberAfterEach(log, "[F178] server fire recv: weapon=0 ammo=0 pool=");
  ASSERT_GE(pools.size(), 3u) << log;
  EXPECT_LE(pools.size(), 6u) << log;
  EXPECT_EQ(sent, pools.size()) << log;
  EXPECT_GT(pools.back(), 0);
  for (size_t i = 1; i < pools.size(); ++i) EXPECT_EQ(pools[i], pools[i - 1] - 1) << "shot " << i;

  // Walking forward took the pistol and the box lying ahead; the client hears of the pistol's
  // rounds (ammunition 0) through message 103, falling with the shots (two shots within one
  // server step come as one fall of two) to the pool the server has left after the last.
  EXPECT_NE(log.find("[pickup] 'Pickup01' taken by 'Player'"), std::string::npos) << log;
  const size_t firstShot = log.find("[F178] server fire recv: weapon=0 ammo=0 pool=");
  const std::vector<float> counts = NumberAfterEach(log, "[msg] 103 decoded: kind 1 a=0 b=0 value=", firstShot);
  ASSERT_FALSE(counts.empty()) << log.substr(firstShot);
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i], counts[i - 1]) << "count " << i;
  EXPECT_EQ(counts.back(), pools.back() - 1) << "the rounds left after the last shot";
}

// Ten pulls of the trigger, each held until the server has the shot: past the pistol's clip of
// eight the server refills the clip in the eighth shot, and the client's follows, so the
// ninth and tenth shots go too (none is refused with "fire blocked: clip empty").
TEST(PlayerInputProcessTest, FlatTheTriggerFiresPastOneClip) {
  std::string input = "+30 key down Escape\n+2 key up Escape\n";  // the opening's decision closes
  for (int pull = 0; pull < 10; ++pull)
    input += "+20 button down left\n+0 wait [F178] server fire recv: weapon=0\n+1 button up left\n";
  input += "+30 quit\n";
  TempDir dir;
  const ChildResult r = PlayTheDemoMission(dir.path().string(), input);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;
  EXPECT_NE(log.find("[F178] WeaponModel::Create weapon=0 ammo=0 clip=8"), std::string::npos) << log;
  const std::vector<float> pools = NumberAfterEach(log, "[F178] server fire recv: weapon=0 ammo=0 pool=");
  ASSERT_GE(pools.size(), 10u) << log;
  for (size_t i = 1; i < pools.size(); ++i) EXPECT_EQ(pools[i], pools[i - 1] - 1) << "shot " << i;
  EXPECT_EQ(log.find("fire blocked: clip empty"), std::string::npos) << log;
}

// A "[follow]" line of the log: where the tick began and, when the ground was followed, where
// it left the player.
struct Follow {
  float pre_y = 0, pre_z = 0, got_y = 0, after_y = 0;
  bool followed = false;
};
std::vector<Follow> FollowLines(const std::string& log) {
  std::vector<Follow> lines;
  for (size_t at = log.find("[follow] pre=("); at != std::string::npos; at = log.find("[follow] pre=(", at + 1)) {
    Follow f;
    float x = 0;
    float wx = 0, wz = 0, gx = 0, gz = 0;
    if (std::sscanf(log.c_str() + at, "[follow] pre=(%f,%f,%f) want=(%f,%f) got=(%f,%f,%f)", &x, &f.pre_y, &f.pre_z,
                    &wx, &wz, &gx, &f.got_y, &gz) != 8)
      continue;
    // Other traces may come between the two lines of a tick.
    const size_t next = log.find("[follow]", at + 1);
    float ax = 0, az = 0;
    f.followed = next != std::string::npos &&
                 std::sscanf(log.c_str() + next, "[follow]   after=(%f,%f,%f)", &ax, &f.after_y, &az) == 3;
    lines.push_back(f);
  }
  return lines;
}

// Turned round by the automatic walk (a yaw of 180 degrees), the player runs from the start
// through the doorway behind it, up the course's two risers of 32 (each taken in one tick of
// the ground following) and off the landing into the pit 400 below: it leaves the ground, lands
// once at the bottom and reports the fall damage of 400 units, 252.5, which the server takes
// from its hit points (message 103's health falls). On a loaded machine the server's copy of the
// player may trail the falling client so far that the engine puts the client back (a correction
// of 128 units or more) onto the landing, and the player runs off it again: the first fall that
// reaches the bottom counts.
TEST(PlayerInputProcessTest, FlatTheRunnerClimbsTheStairsAndFallsIntoThePit) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "offscreen"},
                     {"VORLEN_AUTOSTART", "1"},      {"VORLEN_AUTOWALK", "180"}, {"VORLEN_MOVE_TRACE", "1"},
                     {"VORLEN_MSG_TRACE", "1"},      {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                       "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  options.stop_when_output_has = {"(fall damage ", "[msg] 103 decoded: kind 2 "};
  options.stop_delay_seconds = 1 * kTimeScale;
  options.stop_after_seconds = 100 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;

  // Up the stairs: each riser lifts the player 32 in one tick, from the floor to the landing 64
  // up (the box's centre 53 above its feet): the sweep climbs it, and the ground following
  // settles the player on it.
  const float floor = 53;
  bool firstRiser = false, secondRiser = false;
  for (const Follow& f : FollowLines(log)) {
    const float top = f.followed ? f.after_y : f.got_y;
    if (std::fabs(top - f.pre_y - 32) > 0.25f) continue;
    firstRiser = firstRiser || std::fabs(top - (floor + 32)) < 0.25f;
    secondRiser = secondRiser || std::fabs(top - (floor + 64)) < 0.25f;
  }
  EXPECT_TRUE(firstRiser) << log;
  EXPECT_TRUE(secondRiser) << log;

  // Off the edge: the last departure before the first damage, one landing at the bottom of the
  // pit and the damage of its 400 units.
  const size_t damage = log.find("[msg] client->server id=119 (fall damage ");
  ASSERT_NE(damage, std::string::npos) << log;
  EXPECT_EQ(damage, log.find("[msg] client->server id=119 (fall damage 252.5)")) << log.substr(damage, 200);
  const size_t left = log.rfind("[msg] client->server id=119 (movement 2 left the ground)", damage);
  ASSERT_NE(left, std::string::npos) << log;
  const size_t landed = log.find("[msg] client->server id=119 (movement 3 landed)", left);
  ASSERT_LT(landed, damage) << log.substr(left, damage - left);
  EXPECT_GT(log.find("[msg] client->server id=119 (movement 3 landed)", landed + 1), damage)
      << "one landing between the departure and the damage\n" << log.substr(left, damage - left);
  float bottom[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "[follow] pre=(", damage, 3, bottom));
  EXPECT_NEAR(bottom[1], kDemoPitMin.y + floor, 0.5f) << log.substr(damage, 4000);
  // The server took the damage: the player's health falls from its 100.
  float health = 100;
  ASSERT_TRUE(NumbersAfter(log, "[msg] 103 decoded: kind 2 a=0 b=0 value=", damage, 1, &health)) << log.substr(damage);
  EXPECT_LT(health, 100.0f);
}

// Turned a quarter left at the start (524 pixels of mouse at 0.003 radians each), the player
// runs through the doorway in the -x wall into the bay until the curb stops it, looks down a
// little at the motorcycle behind the curb and uses it (E): the server puts the player on it
// (message 212's physics model 1) and the client shows its view model, fitted onto the prop's
// handlebar; the frame dumps show its handlebar low in the view, which the view of the parked
// motorcycle lacks. The use waits for two dumps of the parked motorcycle (after the mark that
// follows the look), and E again, once the rig is fitted, for two dumps of the ride; then the
// player gets off.
constexpr const char* kBayScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+30 motion -524 0\n"
    "+30 key down Left Shift\n"
    "+0 key down W\n"
    "+300 key up W\n"
    "+0 key up Left Shift\n"
    "+10 motion 0 120\n"
    "+0 mark parked\n"
    "+0 wait parked\n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+0 key down E\n"
    "+10 key up E\n"
    "+0 wait [F1755] 'LRdM' rig on prop bar node \n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+0 key down E\n"
    "+10 key up E\n"
    "+120 quit\n";

// Pixels (every other one) below `y0` of the frame in the motorcycle view model's teal: green and
// blue well above red, which neither the bricks, the tiles, the stone nor the parked
// motorcycle's red are. -1 when the file cannot be read.
int TealPixels(const std::string& path, float y0) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = static_cast<int>(y0 * image.height); y < image.height; y += 2)
    for (int x = 0; x < image.width; x += 2) {
      const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
      if (p[1] > 2 * p[0] + 30 && p[2] > 2 * p[0] + 30) ++n;
    }
  return n;
}

TEST(PlayerInputProcessTest, FlatUseInTheBayMountsTheMotorcycle) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/input.txt", dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  siminput::ScriptFeed feed(kBayScript, script);
  ChildOptions options;
  options.stop_when = feed.StopOnFailure();
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"},    {"SDL_VIDEODRIVER", "offscreen"},
                     {"VORLEN_AUTOSTART", "1"},      {"VORLEN_MSG_TRACE", "1"},     {"VORLEN_DUMP_FRAMES", "1"},
                     {"VORLEN_DUMP_INTERVAL", "0.3"}, {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", dumps},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  options.stop_after_seconds = 100 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  const std::string& log = r.out;
  ASSERT_TRUE(feed.Failure().empty()) << feed.Failure() << "\n" << log;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;

  // On: the use hits the motorcycle, the server's physics model reaches the client, which
  // makes the view model and fits it onto the prop the player now carries (at scale 1: the
  // prop's bar and the view model's grips are both 32 long).
  const size_t look = log.find(": motion 0 120\n");
  const size_t on = log.find(": key down E\n", look);
  ASSERT_NE(on, std::string::npos) << log;
  const size_t mounted = FindInOrder(log, {"[activate] ACTIVATE -> 'Bike01'", "[F179] physics model -> 1 (vehicle=1)"}, on);
  ASSERT_NE(mounted, std::string::npos);
  EXPECT_NE(log.find("[F179] vehicle model 'Guns\\Models_PV\\moto_pv.abc' up", on), std::string::npos) << log;
  const size_t fit = log.find("[F1755] 'LRdM' rig on prop bar node ", on);
  ASSERT_NE(fit, std::string::npos) << log.substr(on);
  EXPECT_NE(log.find(": scale 1.0 attach (0.0,3.0,30.0) ", fit), std::string::npos) << log.substr(fit, 200);
  // Off again with the second use.
  const size_t off = log.find(": key down E\n", on + 1);
  ASSERT_NE(off, std::string::npos) << log;
  FindInOrder(log, {"[activate] consumed: dismounting vehicle (physics model 1)", "[F179] physics model -> 0 (vehicle=0)"},
              off);

  // The dumps: before the use the parked motorcycle ahead; on it, the view model's handlebar and
  // dials in the lower part of the view (the dumps trail the input: the most of the ride's).
  const std::vector<std::string> parked = DumpsBetween(log, look, on);
  const std::vector<std::string> riding = DumpsBetween(log, mounted, off);
  ASSERT_FALSE(parked.empty()) << log;
  ASSERT_FALSE(riding.empty()) << log;
  EXPECT_EQ(TealPixels(parked.back(), 0.6f), 0) << parked.back();
  int bar = 0;
  for (const std::string& dump : riding) bar = std::max(bar, TealPixels(dump, 0.6f));
  EXPECT_GT(bar, 300) << riding.back();
}

#else
// A kept eye image of the runtime ("keep" in the control script): the frame's number in its file
// name and the image of each eye.
struct KeptFrame {
  int frame = 0;
  EyeImage eyes[2];
};
std::vector<KeptFrame> KeptFrames(const std::string& folder) {
  std::vector<KeptFrame> frames;
  const std::string head = "runtime-report.txt.f";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    int frame = 0, eye = 0;
    if (name.rfind(head, 0) != 0 || std::sscanf(name.c_str() + head.size(), "%d.eye%d.ppm", &frame, &eye) != 2 ||
        eye < 0 || eye > 1)
      continue;
    auto it = std::find_if(frames.begin(), frames.end(), [&](const KeptFrame& k) { return k.frame == frame; });
    if (it == frames.end()) it = frames.insert(frames.end(), KeptFrame{frame, {}});
    it->eyes[eye] = ReadEye(entry.path().string());
  }
  std::sort(frames.begin(), frames.end(), [](const KeptFrame& a, const KeptFrame& b) { return a.frame < b.frame; });
  return frames;
}

// How many frames' images the runtime has begun to write: a frame's files are written once it
// was drawn, its first eye's before its second.
size_t KeptFramesBegun(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("runtime-report.txt.f", 0) == 0 && name.size() > 9 && name.compare(name.size() - 9, 9, ".eye0.ppm") == 0)
      ++n;
  }
  return n;
}

// Pixels of the area (fractions of width and height) that the test says yes to.
template <typename Test>
int Pixels(const EyeImage& image, float x0, float x1, float y0, float y1, Test test) {
  int n = 0;
  for (int y = static_cast<int>(y0 * image.height); y < static_cast<int>(y1 * image.height); ++y)
    for (int x = static_cast<int>(x0 * image.width); x < static_cast<int>(x1 * image.width); ++x) {
      const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
      if (test(static_cast<uint8_t>(image.rgb[i]), static_cast<uint8_t>(image.rgb[i + 1]),
               static_cast<uint8_t>(image.rgb[i + 2])))
        ++n;
    }
  return n;
}
// The pistol's gunmetal: dark, grey with a little blue. The hands' skin: green about four fifths
// of red and blue about three fifths. The motorcycle view model's teal.
bool Gunmetal(int r, int g, int b) { return std::max({r, g, b}) < 150 && b >= r && std::max({r, g, b}) - std::min({r, g, b}) < 25; }
bool Skin(int r, int g, int b) { return r > 60 && g >= 0.7f * r && g <= 0.88f * r && b >= 0.5f * r && b <= 0.72f * r; }
bool Teal(int r, int g, int b) { return g > 2 * r + 30 && b > 2 * r + 30; }

// The pistol held in view in the right hand; and held straight ahead, 10 cm below the eyes and
// 40 ahead, where it shows in the middle of the view below the centre.
constexpr const char* kHandInView = "hand right 0.12 1.42 -0.35 0.0436 0.0698 0 0.9966\n";
constexpr const char* kHandAhead = "hand right 0.03 1.5 -0.4\n";
// Low at the side, out of view.
constexpr const char* kHandLow = "hand right 0.3 0.6 -0.1\n";

// The frame at which the simulated runtime took the control script's line, from its log; -1
// while it has not.
long long FrameOfLine(const std::string& out, int line) {
  const size_t at = out.find(": script line " + std::to_string(line) + "\n");
  const size_t frame = at == std::string::npos ? at : out.rfind("[simxr] frame ", at);
  long long n = -1;
  if (frame == std::string::npos || std::sscanf(out.c_str() + frame, "[simxr] frame %lld", &n) != 1) return -1;
  return n;
}

// In the simulated headset, with the controllers scripted through the runtime's control script
// as the log tells what happened: the pistol comes up in the tracked hand; the activation probe
// from the bay puts the player on the motorcycle, the rig fits the view model onto the prop's
// handlebar and the hands, brought to the grips with the head bent toward them, take the bar,
// each with its pulse (an eye image is kept); the probe's next use gets off and the weapon is in
// the hand again (eye images with the hand low and with the pistol held ahead); the scope the spawner leaves at the start is mounted on
// the pistol's "Scope" socket; once the image with the pistol ahead is written, the next-weapon
// key (the scripted-input library's, pressed again after each change the server makes) goes
// round to the grenade, which a press and release of the trigger throws along the aim.
TEST(PlayerInputProcessTest, InTheHeadsetTheWeaponTheScopeTheRideAndTheThrow) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt", keys = folder + "/keys.txt";
  std::ofstream(script) << kHandInView;
  std::ofstream(keys) << "# the next-weapon key, pressed as the log shows the changes\n";
  int lines = 1;  // the script's lines so far
  auto append = [&](const std::string& text) {
    std::ofstream(script, std::ios::app) << text;
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_AUTOSTART", "1"},
                     {"VORLEN_MSG_TRACE", "1"},
                     // The use from the bay, along -x onto the parked motorcycle.
                     {"VORLEN_ACT_PROBE", "-150,60,96,-1,0,0"},
                     {"VORLEN_AUTOCOMMAND", "5:MSG ScopeSpawner DEFAULT"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY},
                     {"SIMINPUT_SCRIPT", keys},
                     {"SIMXR_NO_SLEEP", "1"},
                     {"SIMXR_EYE_WIDTH", "256"},
                     {"SIMXR_EYE_HEIGHT", "256"},
                     {"SIMXR_SCRIPT", script},
                     {"SIMXR_REPORT", folder + "/runtime-report.txt"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  int step = 0, markLine = 0, aheadLine = 0;
  size_t pressedAt = 0;  // where the log stood when the next-weapon key last went down
  auto pressNextWeapon = [&](const std::string& out) {
    std::ofstream(keys, std::ios::app) << "+0 key down #55\n+5 key up #55\n";
    pressedAt = out.size();
  };
  options.stop_when = [&](const std::string& out) {
    if (step == 0 && out.find("[gstate] 2 -> 1") != std::string::npos &&
        out.find("[F178] PV model 'Guns/DemoPistol_pv.abc' up") != std::string::npos)
      step = 1;
    const size_t fit = out.find("[F1755] 'LRdM' rig on prop bar node ");
    if (step == 1 && fit != std::string::npos) {
      // The head bent 40 degrees toward the bar; each hand 3 cm outside its grip (58.7 units a
      // metre: the grips are 13 either side of the view model, 38 below the eye and 30 ahead).
      append("head 0 1.6 0 -0.3420 0 0 0.9397\nhand left -0.251 0.953 -0.511\nhand right 0.251 0.953 -0.511\n");
      step = 2;
    }
    // A second of riding later (the once-a-second yaw line), an eye image.
    if (step == 2 && out.find("[F179] yaw: ", fit) != std::string::npos) {
      append("keep 1\n");
      step = 3;
    }
    // Off the motorcycle, the weapon is drawn in the hand again: an eye image with the hand held
    // low, out of view, then, five frames after the runtime took that, one with the pistol ahead.
    if (step == 3 && out.find("[F179] physics model -> 0") != std::string::npos) {
      append(std::string("head 0 1.6 0\n") + kHandLow + "keep 1\n");
      markLine = lines;
      step = 4;
    }
    if (step == 4) {
      if (const long long n = FrameOfLine(out, markLine); n >= 0) {
        append("@" + std::to_string(n + 5) + " " + kHandAhead + "keep 1\n");
        aheadLine = lines;
        step = 5;
      }
    }
    // Once the runtime wrote the image with the pistol ahead, the next-weapon key; again after
    // each change the server makes, until it changes to the grenade (weapon 2).
    if (step == 5 && KeptFramesBegun(folder) >= 3) {
      pressNextWeapon(out);
      step = 6;
    }
    if (step == 6) {
      const size_t change = out.find("[F178] CWeapons::ChangeWeapon(", pressedAt);
      if (change != std::string::npos && out.compare(change, 32, "[F178] CWeapons::ChangeWeapon(2)") == 0)
        step = 7;
      else if (change != std::string::npos)
        pressNextWeapon(out);
    }
    // The trigger pressed once the grenade is in the hand, and let go six frames after the
    // runtime took the press.
    if (step == 7 && out.find("[F178] WeaponModel::Create weapon=2 ", pressedAt) != std::string::npos) {
      append("input right trigger/value 1\n");
      markLine = lines;
      step = 8;
    }
    if (step == 8) {
      if (const long long n = FrameOfLine(out, markLine); n >= 0) {
        append("@" + std::to_string(n + 6) + " input right trigger/value 0\n");
        step = 9;
      }
    }
    return step == 9 && out.find("[F830] throw: ") != std::string::npos;
  };
  options.stop_delay_seconds = 1 * kTimeScale;
  options.stop_after_seconds = 100 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_EQ(step, 9) << log << "\n" << ReadWholeFile(script) << ReadWholeFile(keys);

  // The ride: on with the probe's use, the view model made and fitted at scale 1 with the attach
  // point 3 above and 30 ahead of the player, the prop's left hand hidden by it; off with the
  // next use. The weapon is hidden on the motorcycle and drawn again after.
  const size_t on = FindInOrder(log, {"[activate] ACTIVATE -> 'Bike01'", "[F179] vehicle model 'Guns\\Models_PV\\moto_pv.abc' up",
                                      "[F179] physics model -> 1 (vehicle=1)",
                                      "[F1755] 'LRdM' rig on prop bar node 4: scale 1.0 attach (0.0,3.0,30.0) hidden 0:30 ",
                                      "[activate] consumed: dismounting vehicle (physics model 1)",
                                      "[F179] physics model -> 0 (vehicle=0)"});
  ASSERT_NE(on, std::string::npos);
  // Each hand took the bar once, with its pulse of 0.5 for 0.06 s.
  const std::string report = ReadWholeFile(folder + "/runtime-report.txt");
  for (const char* hand : {"/user/hand/left", "/user/hand/right"}) {
    const std::string pulse = std::string("haptic=") + hand + " 0.500 0.060\n";
    size_t n = 0;
    for (size_t at = report.find(pulse); at != std::string::npos; at = report.find(pulse, at + 1)) ++n;
    EXPECT_EQ(n, 1u) << hand << "\n" << report;
  }
  // The scope on its socket, no lens inset missing.
  EXPECT_NE(log.find("[F1046] mounted mod 'DemoScope' (type 2, socket 'Scope') on 'DemoPistol'"), std::string::npos) << log;
  EXPECT_EQ(log.find("[vr] scope and zoom lens insets unavailable"), std::string::npos) << log;
  // The throw: along the aim (no release motion of the hand: 60 units a second).
  const size_t thrown = log.find("[F830] throw: ");
  float speed = 0, x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + thrown, "[F830] throw: speed=%f KR/s dir=(%f,%f,%f)", &speed, &x, &y, &z), 4);
  EXPECT_EQ(speed, 60.0f);
  EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 0.02f);
  EXPECT_GT(z, 0.9f) << "ahead, along +z";

  // The eye images: on the motorcycle the hands on its teal bar in the lower middle and no
  // pistol. Off it, with the same view, the pistol held ahead darkens the middle below the
  // centre against the hand held low, and the band above it (the pillar and the walls; the
  // body's arms reach into the top) shows the room: the weapon sits in the hand, not around the
  // eyes (drawn ten times too large, it covered the whole view in gunmetal).
  EXPECT_LT(log.find(": script line " + std::to_string(aheadLine) + "\n"),
            log.find("[F178] PV model 'Guns/DemoGrenade_pv.abc' up"))
      << "the last image shows the pistol, not the grenade";
  const std::vector<KeptFrame> kept = KeptFrames(folder);
  ASSERT_EQ(kept.size(), 3u);
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE(eye);
    const EyeImage& riding = kept[0].eyes[eye];
    const EyeImage& low = kept[1].eyes[eye];
    const EyeImage& ahead = kept[2].eyes[eye];
    ASSERT_FALSE(riding.rgb.empty());
    ASSERT_FALSE(low.rgb.empty());
    ASSERT_FALSE(ahead.rgb.empty());
    const int lowerRight = static_cast<int>(0.6f * riding.width) * static_cast<int>(0.5f * riding.height);
    EXPECT_LT(Pixels(riding, 0.4f, 1, 0.5f, 1, Gunmetal), lowerRight / 10) << "no pistol on the motorcycle";
    EXPECT_GT(Pixels(riding, 0.3f, 0.7f, 0.5f, 0.8f, Skin), 150) << "the hands";
    EXPECT_GT(Pixels(riding, 0.3f, 0.7f, 0.5f, 0.9f, Teal), 500) << "the bar";
    EXPECT_EQ(Pixels(ahead, 0.3f, 0.7f, 0.5f, 0.9f, Teal), 0) << "no bar after the ride";
    EXPECT_GT(Pixels(ahead, 0.42f, 0.58f, 0.55f, 0.75f, Gunmetal), Pixels(low, 0.42f, 0.58f, 0.55f, 0.75f, Gunmetal) + 100)
        << "the pistol held ahead";
    const int band = ahead.width * ahead.height / 4;
    EXPECT_LT(Pixels(ahead, 0, 1, 0.25f, 0.5f, Gunmetal), band / 4) << "the view above it not covered";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
