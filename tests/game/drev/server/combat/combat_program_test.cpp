// The program on the demo mission, played by scripted input through a fight of its own: the
// player walks through "Trigger01", whose blast by the door ("DoorBlast01") hurts it once
// (the health the client decodes from message 103 falls, the client gets the explosion's
// effect 36); it throws a grenade along the far wall, which bounces, lies on the floor in view
// and goes off (its weapon's effect with the blast as the impact), gone from the view after;
// it kills itself (message 213) where it stands, turned back to the start, and asks to
// respawn (message 113): the states dying, dead and alive arrive (message 105), the player
// stands at the start point again and sees its body lying where it died. Flat with the
// preloaded scripted input; in the simulated headset with the runtime's control script,
// steered by the positions the program logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#if DREV_COMBAT_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

// Play-time seconds (the command automation counts from the start of play) of the suicide
// and of the respawn request: well after the scripted input below has thrown the grenade
// and seen it go off, and the respawn before the failure screen that a death brings up
// after 2.5 seconds.
constexpr const char* kSuicideAndRespawn = "21:#213|22.5:#113";

// A part of the frame, in pixels.
struct Box {
  int x0, y0, x1, y1;
};

// Pixels of the grenade's blue (nothing else in the room has it) in the lower part of the
// frame, where the floor is; -1 when the file cannot be read.
int GrenadePixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = image.height * 2 / 5; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.At(x, y);
      if (p[2] > 110 && p[0] < 60 && p[1] < 80) ++n;
    }
  }
  return n;
}

// Pixels of the box of a dump that pass the test; -1 when the file cannot be read.
template <typename Test>
int PixelsIn(const std::string& path, Box box, Test test) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x) {
      if (test(image.At(x, y))) ++n;
    }
  }
  return n;
}

// The pillar's stone (beige grey: red a little above green, green above blue), which the
// bricks (far redder) and the floor tiles (bluish) are not.
bool Stone(const uint8_t* p) {
  return p[0] > 85 && p[0] < 170 && p[0] >= p[1] && p[0] - p[1] < 25 && p[1] > p[2] && p[0] - p[2] < 55;
}
// The player model's dull green, which its body shows: green above red and blue.
bool BodyGreen(const uint8_t* p) { return p[1] > p[0] + 6 && p[1] > p[2] + 6; }

// The `count` numbers, separated by commas, right after `prefix` in the first line at or after
// `from` that has it; false when there is none. `at` gets where the prefix was found.
bool NumbersAfter(const std::string& log, const std::string& prefix, size_t from, int count, float* out,
                  size_t* at = nullptr) {
  const size_t found = log.find(prefix, from);
  if (found == std::string::npos) return false;
  if (at) *at = found;
  const char* p = log.c_str() + found + prefix.size();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    out[i] = std::strtof(p, &end);
    if (end == p) return false;
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

// How often the text occurs in the log.
size_t Occurrences(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The position of the last ground-following line before `before`.
bool PlayerAt(const std::string& log, size_t before, float* x, float* z) {
  const size_t at = log.rfind("[follow] pre=(", before);
  float y = 0;
  return at != std::string::npos && std::sscanf(log.c_str() + at, "[follow] pre=(%f,%f,%f)", x, &y, z) == 3;
}

// The file of the `n`-th dump logged after `from` (0 the first), empty when there is none.
std::string DumpAfter(const std::string& log, size_t from, size_t n) {
  const std::vector<std::string> dumps = DumpsBetween(log, from, log.size());
  return n < dumps.size() ? dumps[n] : std::string();
}

// Where a point of the room shows in a dump made from the start point looking along +z
// (the flat view: 1280 x 720, a vertical field of 90 degrees, the eye 80 above the floor).
void Project(float x, float y, float z, int* px, int* py) {
  const float depth = z - kDemoStart.z;
  *px = static_cast<int>(640 + 360 * (x - kDemoStart.x) / depth);
  *py = static_cast<int>(360 - 360 * (y - 80) / depth);
}

// What every run shows in its log and its dumps: `after_throw` is where the grenade part
// begins and `turned` where the view leaves the grenade after its blast.
void ExpectTheFight(const std::string& log, size_t after_throw, size_t turned) {
  // Through the trigger: the blast by the door hurts the player once (not again through its
  // hit box), the client decodes the lower health and gets the blast's effect.
  const size_t trigger = FindInOrder(log, {"] Trigger01\n", "[damage] 'Player' type 7 amount "});
  ASSERT_NE(trigger, std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, "from 'DoorBlast01'"), 1u) << "the blast hurts the player once";
  float health = 0;
  ASSERT_TRUE(NumbersAfter(log, "[msg] 103 decoded: kind 2 a=0 b=0 value=", trigger, 1, &health))
      << log.substr(trigger, 6000);
  EXPECT_LT(health, 100.0f);
  EXPECT_GT(health, 50.0f);
  EXPECT_NE(log.find("[sfx] id=36 ", trigger), std::string::npos) << log.substr(trigger, 6000);

  // The grenade: thrown (a projectile of the grenade weapon), at rest on the floor after a
  // bounce, then its blast (effect 36) and nothing more of it.
  const size_t rest = FindInOrder(log, {"[F178] server fire recv: weapon=2 ammo=2 ", "[grenade] at rest at ("},
                                  after_throw);
  ASSERT_NE(rest, std::string::npos) << log.substr(after_throw, 8000);
  float grenade[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "", rest, 3, grenade));
  EXPECT_LT(grenade[1], 12.0f) << "on the floor";
  int bounces = 0;
  std::sscanf(log.c_str() + log.find(" after ", rest), " after %d bounces", &bounces);
  EXPECT_GE(bounces, 1);
  // A projectile's blast reaches the clients as the impact of its weapon's effect (id 6),
  // here the ammunition's "DemoBlastFX"; the explosion it makes sends no effect of its own.
  const size_t blast = FindInOrder(log,
                                   {"[grenade] detonates at (", "[weaponfx-send] weapon=2 ammo=2 ", "[sfx] id=6 ",
                                    "[impactfx] 'DemoBlastFX' "},
                                   rest);
  ASSERT_NE(blast, std::string::npos) << log.substr(rest, 8000);
  const std::vector<std::string> resting = DumpsBetween(log, rest, log.rfind("[grenade] detonates at (", blast));
  ASSERT_FALSE(resting.empty()) << log.substr(rest, 8000);
  EXPECT_GT(GrenadePixels(resting.back()), 8) << resting.back();
  const std::vector<std::string> gone = DumpsBetween(log, blast, turned);
  ASSERT_FALSE(gone.empty()) << log.substr(blast, 8000);
  EXPECT_EQ(GrenadePixels(gone.back()), 0) << gone.back();

  // The suicide where the player stands: hurt by itself, a body where it died, dying, dead.
  const size_t suicide = log.find("[damage] 'Player' type 7 amount 100000.0 from 'Player'", blast);
  ASSERT_NE(suicide, std::string::npos) << log.substr(blast);
  float died_x = 0, died_z = 0;
  ASSERT_TRUE(PlayerAt(log, suicide, &died_x, &died_z));
  float body[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "[body] 'Player_body' at (", suicide, 3, body)) << log.substr(suicide, 4000);
  const float bx = body[0], bz = body[2];
  EXPECT_NEAR(bx, died_x, 2.0f);
  EXPECT_NEAR(bz, died_z, 2.0f);
  const size_t dead =
      FindInOrder(log, {"[msg] server->client id=105 (player state 3)", "[msg] server->client id=105 (player state 2)"},
                  suicide);
  ASSERT_NE(dead, std::string::npos);
  // The body comes to lie on the floor (its box's half height above it) where it fell.
  const size_t last_seen = log.rfind("[env]   'Player_body' ");
  ASSERT_NE(last_seen, std::string::npos);
  float lies[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "pos=(", last_seen, 3, lies));
  EXPECT_NEAR(lies[0], bx, 2.0f);
  EXPECT_NEAR(lies[2], bz, 2.0f);
  EXPECT_NEAR(lies[1], 53.0f, 1.0f);

  // The respawn: alive again at the start point, looking along +z (the way the player looked
  // when it died): a dump a moment later, once the camera has come back, has the pillar in the
  // middle of the view and the body where it died.
  const size_t spawned = FindInOrder(log, {"[player] spawned at (384,80,96)", "[msg] server->client id=105 (player state 1)"},
                                     dead);
  ASSERT_NE(spawned, std::string::npos) << log.substr(dead);
  float x = 0, z = 0;
  ASSERT_TRUE(PlayerAt(log, log.find("[follow] pre=(", spawned) + 1, &x, &z));
  EXPECT_NEAR(x, kDemoStart.x, 1.0f);
  EXPECT_NEAR(z, kDemoStart.z, 1.0f);
  const std::string back = DumpAfter(log, spawned, 2);
  ASSERT_FALSE(back.empty()) << log.substr(spawned);
  // The pillar's upper part, above the mission text's box (the waving figure stands in front
  // of its lower part).
  const Box pillar{605, 140, 675, 205};
  EXPECT_GT(PixelsIn(back, pillar, Stone), (pillar.x1 - pillar.x0) * (pillar.y1 - pillar.y0) * 8 / 10) << back;
  int px = 0, head = 0, foot = 0;
  Project(bx, 130, bz, &px, &head);
  Project(bx, 0, bz, &px, &foot);
  const int half = static_cast<int>(360 * 30 / (bz - kDemoStart.z));
  EXPECT_GT(PixelsIn(back, Box{px - half, head, px + half, foot}, BodyGreen), 10) << back << " body at x " << px;
}

#if !DREV_COMBAT_PROGRAM_VR
// Main-loop frames. The first move comes once play has begun (the opening cinematic ends
// after a few seconds). The player turns 67
// pixels (0.003 radians a pixel: 11.5 degrees) to the right of the pillar and walks through
// the trigger for 210 frames (three to four and a half seconds at 140 units a second, ending
// short of the far wall), turns to face the -x wall and throws the grenade the trigger gave
// it (it flies some 300 units before it lands, out of its blast's reach) and keeps looking
// that way until well after the blast (the grenade's life is 3 seconds); then it turns back
// to face +z, so that the view from the start point after the respawn looks where it died.
// All of it is done by about 17 seconds of play at 60 frames a second (19 at 40).
constexpr const char* kScript =
    "450 motion 67 0\n"
    "+10 key down W\n"
    "+210 key up W\n"
    "+30 motion -590 0\n"
    "+40 button down left\n"
    "+10 button up left\n"
    "+260 motion 524 0\n"
    "+3000 quit\n";

ChildResult FightFlat(const std::string& folder) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  const std::string script = folder + "/input.txt";
  std::ofstream(script) << kScript;
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},       {"ALSOFT_DRIVERS", "null"},
                     {"SDL_VIDEODRIVER", "offscreen"},     {"VORLEN_AUTOSTART", "1"},
                     {"VORLEN_MOVE_TRACE", "1"},           {"VORLEN_MSG_TRACE", "1"},
                     {"VORLEN_CINE_TRACE", "1"},           {"VORLEN_AUTOCOMMAND", kSuicideAndRespawn},
                     {"VORLEN_DUMP_FRAMES", "1"},          {"VORLEN_DUMP_INTERVAL", "0.4"},
                     {"VORLEN_DUMP_INWORLD", "1"},         {"VORLEN_DUMP_DIR", dumps},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  // Enough dumps of the respawned view.
  options.stop_when_output_has = {"[player] spawned at (384,80,96)", "[player] spawned at (384,80,96)"};
  options.stop_delay_seconds = 2.5;
  options.stop_after_seconds = 150;
  return RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
}

TEST(CombatProcessTest, FlatThroughTheTriggerAGrenadeASuicideAndTheRespawn) {
  TempDir dir;
  const ChildResult r = FightFlat(dir.path().string());
  const std::string& log = r.out;
  ASSERT_TRUE(r.signal == 0 || r.signal == SIGTERM) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  const size_t first_move = log.find("[siminput] frame 450: motion 67 0");
  const size_t throw_turn = log.find(": motion -590 0\n", first_move);
  const size_t turned = log.find(": motion 524 0\n", throw_turn);
  ASSERT_NE(turned, std::string::npos) << log;
  ExpectTheFight(log, throw_turn, turned);
  // Without a VR body the player's legs follow the commands.
  EXPECT_NE(log.find("[F1722] leg gait command rule (no VR body)"), std::string::npos);
}
#endif

}  // namespace
}  // namespace drev::test
