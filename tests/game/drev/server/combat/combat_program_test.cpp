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
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_COMBAT_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

// A part of the frame, in pixels.
struct Box {
  int x0, y0, x1, y1;
};

// Pixels of the box of an image that pass the test.
template <typename Test>
int PixelsIn(const RgbaImage& image, Box box, Test test) {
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

// The position of the last ground-following line before `before`.
bool PlayerAt(const std::string& log, size_t before, float* x, float* z) {
  const size_t at = log.rfind("[follow] pre=(", before);
  float p[3] = {};
  if (at == std::string::npos || !NumbersAfter(log, "[follow] pre=(", at, 3, p)) return false;
  *x = p[0];
  *z = p[2];
  return true;
}

// The body's place in the last of the engine's position probes of it (VORLEN_ANIM_PROBE, a
// line every 12 server ticks) that starts between `from` and `before`; false when there is
// none. `at` gets where that line is.
constexpr const char* kBodyProbe = "[posprobe] 'Player_body' pos=(";
bool BodyProbedAfter(const std::string& log, size_t from, float* lies, size_t before = std::string::npos,
                     size_t* at = nullptr) {
  const size_t last = log.rfind(kBodyProbe, before);
  if (at) *at = last;
  return last != std::string::npos && last >= from && NumbersAfter(log, kBodyProbe, last, 3, lies);
}
// It rests on the floor (its box's half height, 53, above it) or on the step beside the stage
// (20 higher).
bool BodyRests(const float* lies) { return std::fabs(lies[1] - 53.0f) <= 1.5f || std::fabs(lies[1] - 73.0f) <= 1.5f; }

// Where a text of a growing log was found, and how far it has been looked for (the log grows
// to megabytes and is looked at every 20 ms).
struct Mark {
  size_t from = 0, at = std::string::npos;
  bool In(const std::string& out, const char* text, size_t start = 0) {
    if (at != std::string::npos) return true;
    const size_t len = std::strlen(text);
    at = out.find(text, std::max(from, start));
    if (at == std::string::npos) from = out.size() > len ? out.size() - len : 0;
    return at != std::string::npos;
  }
};

// Whether the run has shown what comes after the respawn: the player spawned twice (the start
// of play and the respawn), then the body probed three times in a row at one place where it
// rests (a body thrown up by the blow that killed it passes those heights).
bool RespawnedWithTheBodyAtRest(const std::string& out, Mark& spawned, Mark& again) {
  if (!spawned.In(out, "[player] spawned at (384,80,96)") ||
      !again.In(out, "[player] spawned at (384,80,96)", spawned.at + 1)) {
    return false;
  }
  float first[3] = {};
  size_t at = std::string::npos;
  for (int n = 0; n < 3; ++n) {
    float lies[3] = {};
    if (at == 0 || !BodyProbedAfter(out, again.at, lies, at == std::string::npos ? at : at - 1, &at)) return false;
    if (n == 0) std::copy(lies, lies + 3, first);
    if (!BodyRests(lies) || !std::equal(lies, lies + 3, first)) return false;
  }
  return true;
}

// A view from the start point along +z, the eye 80 above the floor: its centre and focal
// length in pixels.
struct View {
  float cx, cy, f;
  // Where a point of the room shows.
  void Project(float x, float y, float z, int* px, int* py) const {
    const float depth = z - kDemoStart.z;
    *px = static_cast<int>(cx + f * (x - kDemoStart.x) / depth);
    *py = static_cast<int>(cy - f * (y - 80) / depth);
  }
};
// The flat view: 1280 x 720 with a vertical field of 90 degrees; the headset's eyes: 256 x 256
// with 90 degrees each way.
#if !DREV_COMBAT_PROGRAM_VR
constexpr View kFlatView{640, 360, 360};
#else
constexpr View kEyeView{128, 128, 128};
#endif

// The lines of the log that hold any of the texts, for a failure's message.
std::string LinesWith(const std::string& log, const std::vector<std::string>& texts) {
  std::string lines;
  for (size_t start = 0, end; start < log.size(); start = end + 1) {
    end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    for (const std::string& text : texts)
      if (line.find(text) != std::string::npos) {
        lines += line + "\n";
        break;
      }
  }
  return lines;
}

// What the log of a run shows, with the places the frame checks start from.
struct Fight {
  size_t rest = std::string::npos, blast = std::string::npos, spawned = std::string::npos;
  float bodyX = 0, bodyZ = 0;
};

// The fight as the log tells it: `after_throw` is where the grenade part begins.
void ExpectTheFightInTheLog(const std::string& log, size_t after_throw, Fight* fight) {
  // Through the trigger: the blast by the door hurts the player once (not again through its
  // hit box), the client decodes the lower health and gets the blast's effect.
  const size_t trigger = FindInOrder(log, {"] Trigger01\n", "[damage] 'Player' type 7 amount "});
  ASSERT_NE(trigger, std::string::npos) << log;
  EXPECT_EQ(PlacesOf(log, "from 'DoorBlast01'").size(), 1u) << "the blast hurts the player once";
  float health = 0;
  ASSERT_TRUE(NumbersAfter(log, "[msg] 103 decoded: kind 2 a=0 b=0 value=", trigger, 1, &health))
      << log.substr(trigger, 6000);
  EXPECT_LT(health, 100.0f);
  EXPECT_GT(health, 50.0f);
  // The client's effect and the server's damage line come from two threads in either order.
  const size_t triggered = log.find("] Trigger01\n");
  EXPECT_NE(log.find("[sfx] id=36 ", triggered), std::string::npos) << log.substr(triggered, 6000);

  // The grenade: thrown (a projectile of the grenade weapon), at rest on the floor after a
  // bounce, then its blast.
  fight->rest = FindInOrder(log, {"[F178] server fire recv: weapon=2 ammo=2 ", "[grenade] at rest at ("}, after_throw);
  ASSERT_NE(fight->rest, std::string::npos) << log.substr(after_throw, 8000);
  float grenade[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "", fight->rest, 3, grenade));
  EXPECT_LT(grenade[1], 12.0f) << "on the floor";
  int bounces = 0;
  std::sscanf(log.c_str() + log.find(" after ", fight->rest), " after %d bounces", &bounces);
  EXPECT_GE(bounces, 1);
  // A projectile's blast reaches the clients as the impact of its weapon's effect (id 6),
  // here the ammunition's "DemoBlastFX"; the explosion it makes sends no effect of its own.
  fight->blast = FindInOrder(
      log, {"[grenade] detonates at (", "[weaponfx-send] weapon=2 ammo=2 ", "[sfx] id=6 ", "[impactfx] 'DemoBlastFX' "},
      fight->rest);
  ASSERT_NE(fight->blast, std::string::npos) << log.substr(fight->rest, 8000);

  // The suicide where the player stands: hurt by itself, a body where it died, dying, dead.
  const size_t suicide = log.find("[damage] 'Player' type 7 amount 100000.0 from 'Player'", fight->blast);
  ASSERT_NE(suicide, std::string::npos)
      << LinesWith(log, {"[autocommand]", "[gstate]", "[grenade]", "[damage]", "[player]", "(player state"}) << "\n"
      << log.substr(fight->blast, 8000);
  float died_x = 0, died_z = 0;
  ASSERT_TRUE(PlayerAt(log, suicide, &died_x, &died_z));
  float body[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "[body] 'Player_body' at (", suicide, 3, body)) << log.substr(suicide, 4000);
  fight->bodyX = body[0];
  fight->bodyZ = body[2];
  EXPECT_NEAR(body[0], died_x, 2.0f);
  EXPECT_NEAR(body[2], died_z, 2.0f);
  const size_t dead =
      FindInOrder(log, {"[msg] server->client id=105 (player state 3)", "[msg] server->client id=105 (player state 2)"},
                  suicide);
  ASSERT_NE(dead, std::string::npos);
  // The body comes to lie where it fell.
  float lies[3] = {};
  ASSERT_TRUE(BodyProbedAfter(log, dead, lies));
  EXPECT_NEAR(lies[0], body[0], 2.0f);
  EXPECT_NEAR(lies[2], body[2], 2.0f);
  EXPECT_TRUE(BodyRests(lies)) << lies[1];

  // The respawn: alive again at the start point.
  fight->spawned = FindInOrder(
      log, {"[player] spawned at (384,80,96)", "[msg] server->client id=105 (player state 1)"}, dead);
  ASSERT_NE(fight->spawned, std::string::npos) << log.substr(dead);
  float x = 0, z = 0;
  ASSERT_TRUE(PlayerAt(log, log.find("[follow] pre=(", fight->spawned) + 1, &x, &z));
  EXPECT_NEAR(x, kDemoStart.x, 1.0f);
  EXPECT_NEAR(z, kDemoStart.z, 1.0f);
}

// A view from the start point along +z after the respawn (the way the player looked when it
// died): the pillar's upper part (above the mission text's box; the waving figure stands in
// front of its lower part) fills the middle, and the body shows where it died.
void ExpectTheViewFromTheStart(const RgbaImage& image, const View& view, const Fight& fight, const std::string& what) {
  int left = 0, top = 0, right = 0, bottom = 0;
  view.Project(368, 230, 352, &left, &top);
  view.Project(400, 192, 352, &right, &bottom);
  const Box pillar{left, top, right, bottom};
  EXPECT_GT(PixelsIn(image, pillar, Stone), (pillar.x1 - pillar.x0) * (pillar.y1 - pillar.y0) * 8 / 10) << what;
  int px = 0, head = 0, foot = 0;
  view.Project(fight.bodyX, 150, fight.bodyZ, &px, &head);
  view.Project(fight.bodyX, 0, fight.bodyZ, &px, &foot);
  const int half = std::max(2, static_cast<int>(view.f * 30 / (fight.bodyZ - kDemoStart.z)));
  EXPECT_GT(PixelsIn(image, Box{px - half, head, px + half, foot}, BodyGreen), 4) << what << ": body at x " << px;
}

#if !DREV_COMBAT_PROGRAM_VR
// Pixels of the grenade's blue (nothing else in the room has it) in the lower part of the
// frame, where the floor is.
bool GrenadeBlue(const uint8_t* p) { return p[2] > 110 && p[0] < 60 && p[1] < 80; }

// A dump read back; empty when the file cannot be read.
RgbaImage ReadDump(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) image = RgbaImage{};
  return image;
}

// The input, each part once the log shows the one before done (frames are main-loop frames,
// as the scripted-input library counts them). Once play has begun and the opening cinematic
// has ended (it may end just before the state changes), the player turns 67 pixels (0.003
// radians a pixel: 11.5 degrees) to the right of the pillar and walks through the trigger
// until it stands past z 560, short of the far wall; once the grenade the trigger gave it is
// in hand it turns to face the -x wall and throws it (it flies some 300 units before it
// lands, out of its blast's reach) and keeps looking that way for 30 main-loop frames after
// the blast (the script's mark says when: by then the grenade is gone from the client's
// frames, which trail the game by a few) and two frame dumps after those; then it turns back
// to face +z, so that the view from the start point after the respawn looks where it died.
// Ten main-loop frames after the turn (the script's mark) the suicide goes out through the
// command feed; once the player is dead, the respawn request, again after every second of the
// game's clock (five body probes) while it stays dead, at most three times more: well before
// the failure screen that a death brings up after 2.5 seconds of the client's frames. So how
// long each part takes (a loaded machine steps the game at less than a 60th of a second a
// frame) does not matter.
constexpr const char* kScriptStart = "# the steps are appended as the log shows the ones before done\n";
constexpr const char* kTurnAndWalk = "+10 motion 67 0\n+10 key down W\n";
constexpr float kWalkEndZ = 560;
constexpr const char* kStop = "+0 key up W\n";
// A tap of one frame: held fire throws again as soon as the throw's fire state is over.
constexpr const char* kThrow = "+30 motion -590 0\n+40 button down left\n+1 button up left\n";
constexpr const char* kAfterTheBlast = "+30 mark after the blast\n";
constexpr const char* kTurnBack = "+0 motion 524 0\n+10 mark turned back\n";

ChildResult FightFlat(const std::string& folder) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  const std::string script = folder + "/input.txt";
  std::ofstream(script) << kScriptStart;
  const std::string commands = folder + "/commands.txt";
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  // A dump every half second of the program's clock (longer in a slower build): a run makes 80
  // at most, which reach past the respawn even where the game's clock lags the program's.
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},       {"ALSOFT_DRIVERS", "null"},
                     {"SDL_VIDEODRIVER", "offscreen"},     {"VORLEN_AUTOSTART", "1"},
                     {"VORLEN_MOVE_TRACE", "1"},           {"VORLEN_MSG_TRACE", "1"},
                     {"VORLEN_CINE_TRACE", "1"},           {"VORLEN_COMMAND_FEED", commands},
                     {"VORLEN_ANIM_PROBE", "Player_body"},
                     {"VORLEN_DUMP_FRAMES", "1"},          {"VORLEN_DUMP_INTERVAL", std::to_string(0.5 * kTimeScale)},
                     {"VORLEN_DUMP_INWORLD", "1"},         {"VORLEN_DUMP_DIR", dumps},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS",
                       "VORLEN_AUTOCOMMAND"};
  int step = 0;
  auto say = [&](const char* lines) {
    std::ofstream(script, std::ios::app) << lines;
    ++step;
  };
  auto command = [&](const char* line) {
    std::ofstream(commands, std::ios::app) << line;
    ++step;
  };
  size_t asked = 0;  // where the log stood at the last respawn request
  // Enough dumps of the respawned view, once the body lies still.
  Mark play, cinematic, trigger, grenade, rest, blast, settled, turned, suicide, dead, spawned, again;
  options.stop_when = [&](const std::string& out) {
    if (!play.In(out, "[gstate] 2 -> 1")) return false;
    float x = 0, z = 0;
    if (step == 0 && cinematic.In(out, "[cine] cinematic camera ended")) {
      say(kTurnAndWalk);
    } else if (step == 1 && PlayerAt(out, out.size(), &x, &z) && z >= kWalkEndZ) {
      say(kStop);
    } else if (step == 2 && trigger.In(out, "] Trigger01\n", play.at) &&
               grenade.In(out, "[F178] WeaponModel::Create weapon=2 ", trigger.at)) {
      say(kThrow);
    } else if (step == 3 && rest.In(out, "[grenade] at rest at (", grenade.at) &&
               blast.In(out, "[impactfx] 'DemoBlastFX' ", rest.at)) {
      say(kAfterTheBlast);
    } else if (step == 4 && settled.In(out, "[input-script] mark after the blast\n", blast.at) &&
               DumpsBetween(out, settled.at, out.size()).size() >= 2) {
      say(kTurnBack);
    } else if (step == 5 && turned.In(out, "[input-script] mark turned back\n", settled.at)) {
      command("#213\n");
    } else if (step == 6 && suicide.In(out, "[damage] 'Player' type 7 amount 100000.0 from 'Player'", turned.at) &&
               dead.In(out, "[msg] server->client id=105 (player state 2)", suicide.at)) {
      command("#113\n");
      asked = out.size();
    } else if (step >= 7 && step < 10 && !again.In(out, "[player] spawned at (384,80,96)", dead.at) &&
               PlacesOf(out, kBodyProbe, asked).size() >= 5) {
      command("#113\n");
      asked = out.size();
    }
    return RespawnedWithTheBodyAtRest(out, spawned, again) && DumpsBetween(out, again.at, out.size()).size() >= 4;
  };
  options.stop_delay_seconds = 0.5 * kTimeScale;
  options.stop_after_seconds = 150 * kTimeScale;
  return RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
}

TEST(CombatProcessTest, FlatThroughTheTriggerAGrenadeASuicideAndTheRespawn) {
  TempDir dir;
  const ChildResult r = FightFlat(dir.path().string());
  const std::string& log = r.out;
  ASSERT_TRUE(r.signal == 0 || r.signal == SIGTERM) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  const size_t first_move = log.find(": motion 67 0\n");
  const size_t throw_turn = log.find(": motion -590 0\n", first_move);
  const size_t turned = log.find(": motion 524 0\n", throw_turn);
  ASSERT_NE(turned, std::string::npos) << log;
  Fight fight;
  ExpectTheFightInTheLog(log, throw_turn, &fight);
  if (HasFatalFailure()) return;
  // The grenade lies on the floor in view until its blast, and is gone in the dumps after it
  // (made before the view turns away).
  // Any dump from its rest to the turn may show it: the frames drawn trail the game, so dumps
  // logged after the blast line can still show the grenade resting.
  const std::vector<std::string> resting = DumpsBetween(log, fight.rest, turned);
  ASSERT_FALSE(resting.empty()) << log.substr(fight.rest, 8000);
  const Box floor{0, 720 * 2 / 5, 1280, 720};
  // The most of it any of them shows (a loaded machine may draw the first ones before the
  // grenade's skin has come).
  int shown = 0;
  for (const std::string& dump : resting) shown = std::max(shown, PixelsIn(ReadDump(dump), floor, GrenadeBlue));
  EXPECT_GT(shown, 8) << resting.back() << "\n" << log.substr(log.rfind("[grenade] at rest at (", fight.rest), 200)
                      << "\n" << LinesWith(log.substr(throw_turn, turned - throw_turn),
                                           {"[grenade]", "Dumped frame", "[input-script]", "[siminput]", "Grenade"});
  const std::vector<std::string> gone = DumpsBetween(log, fight.blast, turned);
  ASSERT_FALSE(gone.empty()) << log.substr(fight.blast, 8000);
  const RgbaImage after = ReadDump(gone.back());
  ASSERT_GT(after.width, 0) << gone.back();
  EXPECT_EQ(PixelsIn(after, floor, GrenadeBlue), 0) << gone.back();
  // A dump a moment after the respawn, once the camera has come back.
  const std::string back = DumpAfter(log, fight.spawned, 2);
  const RgbaImage view = ReadDump(back);
  ASSERT_EQ(view.width, 1280) << back;
  ExpectTheViewFromTheStart(view, kFlatView, fight, back);
  // Without a VR body the player's legs follow the commands.
  EXPECT_NE(log.find("[F1722] leg gait command rule (no VR body)"), std::string::npos);
}
#else
// The runtime's last eye image (binary PPM) as an RGBA image; empty when unreadable.
RgbaImage ReadEye(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  RgbaImage image;
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || w <= 0 || h <= 0) return image;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    for (int c = 0; c < 3; ++c) image.pixels[i * 4 + c] = static_cast<uint8_t>(bytes[start + i * 3 + c]);
    image.pixels[i * 4 + 3] = 255;
  }
  return image;
}

// The last ground-following position in the output so far.
bool LastPosition(const std::string& out, float* x, float* z) { return PlayerAt(out, out.size(), x, z); }

// Whether the last two ground-following lines have the player at one place: a wall holds it.
bool Halted(const std::string& out) {
  const size_t last = out.rfind("[follow] pre=(");
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  return last != std::string::npos && last > 0 && PlayerAt(out, out.size(), &x1, &z1) &&
         PlayerAt(out, last - 1, &x0, &z0) && x0 == x1 && z0 == z1;
}

// The headset's frames come slowly on a loaded machine (a few a second, while the client steps
// the movement at 60 a second, and the server learns where the player is once a frame): the
// player is steered by walls more than by where it is seen to be, and each leg ends a good
// way into the stretch that follows. Its walk: forward to the pillar (z 328), forward and
// right along its face and off its corner, left back to its side (x 440), forward through
// the trigger (past z 600) and right until a wall holds it: the block's face, or the +x wall
// when the forward leg ran on past the block's end (a walk stopped in between would throw the
// grenade onto the block's top, 64 high, where it rests). Once the grenade is in
// hand the right trigger winds a throw up, and the hand swings back over the shoulder as the
// trigger is let go: the grenade flies back into the room. Once its blast has reached the
// client the suicide goes out (the command feed), once the player is dead the respawn
// request, again after every second of the game's clock (five body probes) it stays dead.
// So how long the walk takes on the game's clock (on a loaded machine each slow frame carries
// the thumbstick further past where the next leg should begin) does not matter.
struct HeadsetRun {
  ChildResult result;
  bool respawned = false;
  std::string step;        // the last step taken
  size_t stepAt = 0;       // where the log stood when it was taken
};

HeadsetRun FightInTheHeadset(const std::string& folder, const std::string& demo) {
  const std::string script = folder + "/headset.txt";
  const std::string commands = folder + "/commands.txt";
  // The right hand in front of the chest, pointing ahead.
  std::ofstream(script) << "hand right 0.2 1.1 -0.35\n";
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_AUTOSTART", "1"},
                     {"VORLEN_MOVE_TRACE", "1"},
                     {"VORLEN_MSG_TRACE", "1"},
                     {"VORLEN_CINE_TRACE", "1"},
                     {"VORLEN_COMMAND_FEED", commands},
                     {"VORLEN_ANIM_PROBE", "Player_body"},
                     {"SIMXR_NO_SLEEP", "1"},
                     {"SIMXR_EYE_WIDTH", "256"},
                     {"SIMXR_EYE_HEIGHT", "256"},
                     {"SIMXR_SCRIPT", script},
                     {"SIMXR_REPORT", folder + "/runtime-report.txt"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS",
                       "VORLEN_AUTOCOMMAND"};
  HeadsetRun run;
  int step = 0;
  size_t log_size = 0;
  auto note = [&](const char* lines) {
    run.step = lines;
    run.stepAt = log_size;
    ++step;
  };
  auto say = [&](const char* lines) {
    std::ofstream(script, std::ios::app) << lines;
    note(lines);
  };
  auto command = [&](const char* line) {
    std::ofstream(commands, std::ios::app) << line;
    note(line);
  };
  Mark play, trigger, grenade, windup, thrown, rest, blast, suicide, dead, spawned, again;
  size_t asked = 0;  // where the log stood at the last respawn request
  options.stop_when = [&](const std::string& out) {
    log_size = out.size();
    if (!play.In(out, "[gstate] 2 -> 1")) return false;
    float x = 0, z = 0;
    const bool at = LastPosition(out, &x, &z);
    if (step == 0) {
      say("input left thumbstick 0 1\n");
    } else if (step == 1 && at && z >= 326) {
      say("input left thumbstick 1 1\n");
    } else if (step == 2 && at && x >= 441) {
      say("input left thumbstick -1 0\n");
    } else if (step == 3 && at && x <= 441) {
      say("input left thumbstick 0 1\n");
    } else if (step == 4 && at && z >= 600) {
      say("input left thumbstick 1 0\n");
    } else if (step == 5 && at && x >= 518 && Halted(out)) {
      say("input left thumbstick 0 0\n");
    } else if (step == 6 && trigger.In(out, "] Trigger01\n", play.at) &&
               grenade.In(out, "[F178] WeaponModel::Create weapon=2 ", trigger.at)) {
      say("input right trigger/value 1\n");
    } else if (step == 7 && windup.In(out, "[F830] throw wound up", grenade.at)) {
      // Once the pressed trigger has wound the throw up, the swing back over the shoulder and
      // the release in the same frame: the throw takes the hand's speed and direction.
      say("hand right 0.2 1.14 -0.25\ninput right trigger/value 0\n");
    } else if (step == 8 && thrown.In(out, "[F830] throw: ", play.at)) {
      say("hand right 0.3 0.6 -0.25\n");  // down at the side, out of the view
    } else if (step == 9 && rest.In(out, "[grenade] at rest at (", thrown.at) &&
               blast.In(out, "[impactfx] 'DemoBlastFX' ", rest.at)) {
      command("#213\n");
    } else if (step == 10 && suicide.In(out, "[damage] 'Player' type 7 amount 100000.0 from 'Player'", blast.at) &&
               dead.In(out, "[msg] server->client id=105 (player state 2)", suicide.at)) {
      command("#113\n");
      asked = out.size();
    } else if (step >= 11 && step < 14 && !again.In(out, "[player] spawned at (384,80,96)", dead.at) &&
               PlacesOf(out, kBodyProbe, asked).size() >= 5) {
      command("#113\n");
      asked = out.size();
    }
    run.respawned = RespawnedWithTheBodyAtRest(out, spawned, again);
    return run.respawned;
  };
  options.stop_delay_seconds = 2.5 * kTimeScale;
  options.stop_after_seconds = 150 * kTimeScale;
  run.result = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  return run;
}

TEST(CombatProcessTest, InTheHeadsetThroughTheTriggerAGrenadeASuicideAndTheRespawn) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  const HeadsetRun run = FightInTheHeadset(folder, demo);
  const ChildResult& r = run.result;
  const std::string& log = r.out;
  ASSERT_TRUE(r.signal == 0 || r.signal == SIGTERM) << log;
  // A run that never got as far as the body at rest after the respawn: the log from its
  // last step on.
  EXPECT_TRUE(run.respawned) << "the last step: " << run.step << "\n"
                             << LinesWith(log, {"[autocommand]", "[gstate]", "[grenade]", "[F830]", "(player state"})
                             << "\n" << log.substr(run.stepAt, 12000) << "\n...\n"
                             << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  const size_t thrown = log.find("[F830] throw: ");
  ASSERT_NE(thrown, std::string::npos) << log;
  Fight fight;
  ExpectTheFightInTheLog(log, thrown, &fight);
  if (HasFatalFailure()) return;
  // The last image of each eye, made a moment after the respawn.
  for (const char* eye : {"/runtime-report.txt.eye0.ppm", "/runtime-report.txt.eye1.ppm"}) {
    const RgbaImage image = ReadEye(folder + eye);
    ASSERT_EQ(image.width, 256) << eye;
    ExpectTheViewFromTheStart(image, kEyeView, fight, eye);
  }
  // The VR body walks: its legs' gait is traced.
  EXPECT_NE(log.find("[F1722] leg gait walk"), std::string::npos);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
