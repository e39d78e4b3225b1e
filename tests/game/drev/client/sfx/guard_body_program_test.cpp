// The guard in the program (the demo data written with the sentry "Guard01") with replay
// recordings, played by scripted input. The hail: the player walks into the trigger before the
// guard's post, which sends the guard TRACKPLAYER and its spoken line; in the recorded frames,
// while the guard still stands idle, its "Head_node" turns (its body still) and its "LowerJaw"
// moves against the head as the line plays, and the frames dumped while it plays show its
// subtitle near the bottom of the view, those after it has gone show none. The body: with the game option that fades bodies
// ("FadeBodies" 1 in the stored settings) the player walks into the room's north-east corner,
// where the guard sees it and fires; the player turns to the guard and shoots it dead. The
// body's client half (its effect message, id 38) comes, the thud of the plaster floor plays once
// as the client's own animation of the body ends its fall, and in the recorded frames the
// body's model, opaque while the guard lived, fades: its alpha falls and never rises again (how far
// it gets in the run follows the machine's pace: the fade runs on the client's frame time).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/interface_dumps.h"
#include "support/demo/program_log.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#include "tools/replay_reader.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

// The guard's model in each recorded frame that draws it: the frame's clock, the model's
// alpha, its main animation and its node poses (seven floats a node; none before a node
// control was installed on it).
struct Seen {
  double clock = 0;
  float alpha = 1;
  uint32_t animation = 0;
  std::vector<float> pose;
};

std::vector<Seen> GuardRecords(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".drevreplay") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<Seen> seen;
  for (const std::string& file : files) {
    drev::engine::ReplayReader reader;
    EXPECT_TRUE(reader.Load(file)) << reader.Error();
    drev::engine::ReplayFrame frame;
    for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
      if (!reader.DecodeFrame(i, frame)) continue;
      for (const drev::engine::ReplayObjectRecord& o : frame.objects)
        if (o.modelName.find("WinterGuard_Default.abc") != std::string::npos)
          seen.push_back({frame.clockSeconds, o.color.a, o.mainTracker.animIndex, o.animPose});
    }
  }
  return seen;
}

// Whether the last position the player's movement traced is in the north-east corner.
bool InTheCorner(const std::string& log) {
  const size_t at = log.rfind("[follow] pre=(");
  float x = 0, y = 0, z = 0;
  return at != std::string::npos && std::sscanf(log.c_str() + at, "[follow] pre=(%f,%f,%f)", &x, &y, &z) == 3 &&
         x > 735 && z > 735;
}

// A node's rotation in a recorded pose (x, y, z, w after its position).
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
};
Quat NodeRotation(const std::vector<float>& pose, int node) {
  const size_t at = static_cast<size_t>(node) * 7 + 3;
  return at + 3 < pose.size() ? Quat{pose[at], pose[at + 1], pose[at + 2], pose[at + 3]} : Quat{};
}
// conj(a) b: b as seen from a.
Quat Relative(const Quat& a, const Quat& b) {
  const Quat c{-a.x, -a.y, -a.z, a.w};
  return {c.w * b.x + c.x * b.w + c.y * b.z - c.z * b.y, c.w * b.y - c.x * b.z + c.y * b.w + c.z * b.x,
          c.w * b.z + c.x * b.y - c.y * b.x + c.z * b.w, c.w * b.w - c.x * b.x - c.y * b.y - c.z * b.z};
}
// The angle in degrees between two rotations.
float Degrees(const Quat& a, const Quat& b) {
  const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(1.0f, dot)) * 57.29578f;
}
// Whether the series rises by more than `by` from a low and later falls by more than `by`
// from that height: a jaw that opens and closes.
bool OpensAndCloses(const std::vector<float>& angles, float by) {
  float low = 1e9f, peak = -1e9f;
  for (float a : angles) {
    if (peak > -1e9f && a < peak - by) return true;
    low = std::min(low, a);
    if (a - low > by) peak = std::max(peak, a);
  }
  return false;
}
int NodeOf(const char* name) {
  static const ModelFileSpec model = DemoGuardModel();
  for (size_t i = 0; i < model.nodes.size(); ++i)
    if (model.nodes[i].name == name) return static_cast<int>(i);
  return -1;
}
uint32_t AnimationOf(const char* name) {
  static const ModelFileSpec model = DemoGuardModel();
  for (size_t i = 0; i < model.animations.size(); ++i)
    if (model.animations[i].name == name) return static_cast<uint32_t>(i);
  return ~0u;
}

// Subtitle text in a dumped frame: pixels of the interface's band where subtitles stand
// (centred, the bottom line ending 28 above the bottom edge) that are light in every channel,
// as each speaker's colour is, with their black shadow one pixel down and right. The band
// stops 200 short of the right edge: the pickup notices stand there, light with a black
// shadow too. -1 for an unreadable dump.
int SubtitlePixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadImageFile(path, &image)) return -1;
  const Letterbox box = Fit(image);
  auto light = [](const DumpRgb& c) { return std::min({c.r, c.g, c.b}) >= 110 && std::max({c.r, c.g, c.b}) >= 200; };
  auto black = [](const DumpRgb& c) { return c.r <= 40 && c.g <= 40 && c.b <= 40; };
  int n = 0;
  for (int y = box.top + static_cast<int>(380 * box.scale); y < box.top + static_cast<int>(460 * box.scale); ++y)
    for (int x = box.left + static_cast<int>(200 * box.scale); x < box.left + static_cast<int>(440 * box.scale); ++x)
      if (y + 2 < image.height && x + 2 < image.width && light(At(image, x, y)) &&
          (black(At(image, x + 1, y + 1)) || black(At(image, x + 2, y + 2))))
        ++n;
  return n;
}

// The player turns 17 degrees right and walks past the pillar and the block into the trigger
// before the guard's post; once the trigger has sent the guard TRACKPLAYER and its line, whose
// subtitle shows, it stops. Two dumps after the subtitle has gone the script marks "faded";
// the run ends eighteen dumps (over three seconds of frames posing the guard) later. Dumps
// come every 0.3 s at the most: a dump holds its frame up (the encoding), so on a loaded
// machine one comes only every half second, still several under the 2.5-s subtitle. A run
// has at most 80: they start 4 s into the program's clock, which the opening cinematic
// alone outlasts before play (at one every 0.2 s the loading hold and the opening of a
// loaded machine took 23 of them, and its run 50).
constexpr const char* kHailScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+30 motion 97 0\n+30 key down W\n+0 wait/20000 [subtitle] show id=4012\n"
    "+0 key up W\n+0 wait/20000 [subtitle] cleared\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 mark faded\n+0 wait faded\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 mark done\n+0 wait done\n+10 quit\n";

TEST(GuardBodyProcessTest, FlatTheHailedGuardTurnsItsHeadAndMovesItsJawAsItSpeaks) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const std::string replays = folder + "/replays";
  fs::create_directories(replays);
  const std::string script = folder + "/input.txt";
  siminput::ScriptFeed feed(kHailScript, script);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_ACT_TRACE", "1"},
               {"VORLEN_REPLAY_RECORD", "1"}, {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", "0.3"},
               {"VORLEN_DUMP_START", "4"}, {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", replays},
               {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_after_seconds = 150 * kTimeScale;
  options.stop_when = feed.StopOnFailure();
  // A window 480 high shows the whole interface surface (a lower one cuts off its bottom
  // rows, where subtitles stand).
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--width", "640", "--height", "480", "--profile",
                                                demo + "/demo_mission.profile"},
                                 options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);
  EXPECT_TRUE(feed.Failure().empty()) << feed.Failure();
  ASSERT_NE(FindInOrder(log, {"[trig-act ", "] GuardHail01", "msg='TRACKPLAYER 8'", "msg='PLAYSOUND Snd\\Dialogue\\4012.wav'"}),
            std::string::npos);

  // The line's subtitle: its text from the string table, drawn in the frames dumped while it
  // shows (the first after it came may have been drawn before it), gone from those after.
  const size_t shown = FindInOrder(log, {"[subtitle] show id=4012 'Halt. Who goes there?'", "[subtitle] drawn: "});
  ASSERT_NE(shown, std::string::npos);
  const size_t cleared = log.find("[subtitle] cleared", shown);
  // It lasts as long as the line's sound (2.5 s), not the 2 s its 21 characters would give:
  // shown with the sound's length when the sound was loaded, else timed by it once it starts.
  const size_t show = log.rfind("[subtitle] show id=4012", shown);
  const std::string showLine = log.substr(show, log.find('\n', show) - show);
  const size_t timed = log.find("[subtitle] timed by its sound: ", show);
  const bool shownWithTheSound = showLine.find("duration=2.50") != std::string::npos;
  const bool timedByTheSound =
      timed != std::string::npos && timed < cleared && log.compare(timed + std::strlen("[subtitle] timed by its sound: "), 6, "2.50 s") == 0;
  EXPECT_TRUE(shownWithTheSound || timedByTheSound)
      << showLine << "\n"
      << (timed == std::string::npos ? "no timing by the sound" : log.substr(timed, log.find('\n', timed) - timed));
  const size_t faded = log.find("[input-script] mark faded", shown);
  ASSERT_NE(faded, std::string::npos) << log.substr(shown, 12000);
  // The dumps from its first drawing to its clearing: the first of them may still show the
  // frame drawn before (the render worker trails the client by a frame); each later one was
  // drawn with it, since the client logs the clearing before it draws a frame without it.
  const std::vector<std::string> speaking = DumpsBetween(log, shown, cleared);
  ASSERT_GE(speaking.size(), 2u) << "dumps while the subtitle shows:\n"
                                 << log.substr(show, std::min<size_t>(cleared - show, 12000));
  for (size_t i = 1; i < speaking.size(); ++i)
    EXPECT_GT(SubtitlePixels(speaking[i]), 40) << "the subtitle in " << speaking[i];
  const std::vector<std::string> gone = DumpsBetween(log, faded, log.size());
  ASSERT_FALSE(gone.empty()) << "dumps after the subtitle";
  for (const std::string& dump : gone) EXPECT_EQ(SubtitlePixels(dump), 0) << "no subtitle in " << dump;

  // The frames that pose the guard (its node control installed) while it still stands idle.
  const int root = NodeOf("root"), head = NodeOf("Head_node"), jaw = NodeOf("LowerJaw");
  ASSERT_GE(root, 0);
  ASSERT_GE(head, 0);
  ASSERT_GE(jaw, 0);
  const uint32_t idle = AnimationOf("GuardStand");
  std::vector<Seen> posed;
  for (const Seen& g : GuardRecords(replays))
    if (!g.pose.empty() && g.animation == idle) posed.push_back(g);
  ASSERT_GE(posed.size(), 3u) << "frames posing the idle guard after the hail";
  // The head turns (against its first posed frame) while the body's root stays; in the frames
  // where the head holds still, the jaw (against the head) opens and closes with the line's
  // loudness, which rises and falls four times a second; once the line is over (2.5 seconds)
  // the jaw is shut, however far it was open when the line ended.
  float headTurn = 0, bodyTurn = 0;
  const Quat head0 = NodeRotation(posed.front().pose, head), root0 = NodeRotation(posed.front().pose, root);
  std::vector<float> jawAngles;
  Quat last = head0;
  for (const Seen& g : posed) {
    const Quat h = NodeRotation(g.pose, head);
    headTurn = std::max(headTurn, Degrees(head0, h));
    bodyTurn = std::max(bodyTurn, Degrees(root0, NodeRotation(g.pose, root)));
    if (Degrees(last, h) < 0.5f) jawAngles.push_back(Degrees(Quat{}, Relative(h, NodeRotation(g.pose, jaw))));
    last = h;
  }
  EXPECT_GT(headTurn, 10.0f) << "the head turns to the player over " << posed.size() << " frames";
  EXPECT_LT(bodyTurn, 2.0f) << "the body stays as it stood";
  EXPECT_TRUE(OpensAndCloses(jawAngles, 1.5f)) << "the jaw moves as the line plays, over " << jawAngles.size()
                                               << " frames of a still head";
  size_t after = 0;
  for (const Seen& g : GuardRecords(replays)) {
    if (g.pose.empty() || g.clock < posed.front().clock + 3.0) continue;
    ++after;
    const Quat h = NodeRotation(g.pose, head);
    EXPECT_LT(Degrees(Quat{}, Relative(h, NodeRotation(g.pose, jaw))), 0.5f) << "the jaw at rest at " << g.clock;
  }
  EXPECT_GT(after, 0u) << "frames posing the guard after its line";
}

TEST(GuardBodyProcessTest, FlatTheDeadGuardsBodyFades) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const std::string replays = folder + "/replays";
  fs::create_directories(replays);
  // The player's stored settings have bodies fade (as the game options menu saves them).
  std::ofstream(folder + "/autoexec.cfg") << "FadeBodies \"1\"\n";
  const std::string script = folder + "/input.txt";
  // Once play has begun, turned 40 degrees right, the player walks until the east wall has
  // slid it into the corner.
  siminput::ScriptFeed feed("0 wait/6000 [gstate] 2 -> 1\n+120 motion 233 0\n+30 key down W\n", script);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"},
               {"VORLEN_GAME_CONVARS", "HitDebug=1"}, {"VORLEN_REPLAY_RECORD", "1"},
               {"VORLEN_DUMP_DIR", replays}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_after_seconds = 150 * kTimeScale;
  // In the corner it stops; once the guard has fired at it, it turns to the guard (144 degrees
  // left and 6 down at 0.003 radians a pixel) and fires six shots, each held eight frames,
  // twenty apart. The run ends eight seconds after the body's thud, which comes once the body's
  // model has reached the client and its death animation has played out: on a loaded machine
  // that is seconds after the body's own effect came (the recording keeps what the frames
  // drew, each with its clock: the fade is read from them, however far a loaded machine got).
  const std::string thud = std::string("[snd-al] '") + kDemoBodyFallSound + "'";
  int step = 0;
  size_t killed = std::string::npos;
  std::chrono::steady_clock::time_point body;
  options.stop_when = [&](const std::string& out) {
    if (!feed.Poll(out)) return true;
    auto append = [&](const char* lines) { std::ofstream(script, std::ios::app) << lines; };
    if (step == 0 && InTheCorner(out)) {
      append("+0 key up W\n");
      step = 1;
    }
    if (step == 1) {
      const size_t attack = out.find("[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACK");
      if (attack != std::string::npos && out.find("[dovector] from=(416,", attack) != std::string::npos) {
        append("+5 motion -840 35\n");
        for (int i = 0; i < 6; ++i) append("+20 button down left\n+8 button up left\n");
        step = 2;
      }
    }
    size_t effect = std::string::npos;
    if (step == 2 && (killed = out.find("Kill: Guard01 ")) != std::string::npos &&
        (effect = out.find("[sfx] id=38 ", killed)) != std::string::npos && out.find(thud, effect) != std::string::npos) {
      body = std::chrono::steady_clock::now();
      step = 3;
    }
    if (step == 3 && std::chrono::steady_clock::now() - body > std::chrono::duration<double>(8 * kTimeScale)) {
      append("+0 quit\n");
      step = 4;
    }
    return false;
  };
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--width", "640", "--height", "360", "--profile",
                                                demo + "/demo_mission.profile"},
                                 options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);
  // Without the thud: the models the client was given after the body's effect (the body
  // falls, and thuds, only once its model has come).
  std::string loads;
  const size_t death = std::min(log.find("Kill: Guard01 "), log.size());
  for (size_t at : PlacesOf(log, "RO-load: ", std::min(log.find("[sfx] id=38 ", death), log.size())))
    loads += log.substr(at, log.find('\n', at) - at) + "\n";
  ASSERT_EQ(step, 4) << (step == 2 ? "no thud after the body's effect; the models loaded after it:\n" + loads : "")
                     << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);
  // The server thread logs the body once it is set up, after sending its effect: the client
  // may take that effect (and log it) first, so each line is looked for after the kill.
  EXPECT_NE(FindInOrder(log, {"Kill: Guard01 ", "[body] 'Guard01_body' "}), std::string::npos);
  EXPECT_NE(FindInOrder(log, {"Kill: Guard01 ", "[sfx] id=38 "}), std::string::npos);
  const size_t landed = FindInOrder(log, {"Kill: Guard01 ", "[sfx] id=38 ", thud});
  EXPECT_NE(landed, std::string::npos) << "the body's thud as it comes to rest";
  if (landed != std::string::npos)
    EXPECT_EQ(log.find(thud, landed + 1), std::string::npos) << "once: the body does not fall again";

  const std::vector<Seen> seen = GuardRecords(replays);
  ASSERT_FALSE(seen.empty()) << "no frame drew the guard";
  EXPECT_FLOAT_EQ(seen.front().alpha, 1.0f) << "the living guard is opaque";
  size_t fading = seen.size();
  for (size_t i = 0; i < seen.size() && fading == seen.size(); ++i)
    if (seen[i].alpha < 0.99f) fading = i;
  ASSERT_LT(fading, seen.size()) << "the body never faded; last alpha " << seen.back().alpha << " of "
                                 << seen.size() << " records\n" << log.substr(log.find("Kill: Guard01 "));
  for (size_t i = fading + 1; i < seen.size(); ++i)
    EXPECT_LE(seen[i].alpha, seen[i - 1].alpha + 1e-4f) << "the alpha rose again at " << seen[i].clock;
}

}  // namespace
}  // namespace drev::test
