// The program on the demo mission written with its effect pieces (make_demo_data <folder>
// effects): the lens flare on the ceiling lamp under the skylight, the rain falling through
// the skylight and the explosive barrel left of the start. On a monitor the view from the
// start, raised a little, shows the flare's pink sprite by the lamp and, in two dumps of that
// still view sixty frames or more apart, rain lines moving in the skylight's column while the
// wall beside it stays as it was; the player then turns to the barrel and shoots it, and its
// blast's effect message reaches the client ("[expl] nImpactFX=... name='DemoBlastFX'") and plays
// the blast's sound. A
// second run shows the pool's surface grid in water's blues rippling from dump to dump, and,
// the player walked to where the walls stop it, the brazier's flames changing over the step
// its light warms. In the simulated headset flares are off unless VORLEN_LENS_FLARES is "1": the eye images show
// no flare by default and the flare in both eyes with it; both eyes show the rain falling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/image_area.h"
#include "support/render_frame/png_reader.h"
#include "support/siminput/scripted_run.h"
#include "support/run_folder.h"
#include "support/time_scale.h"
#if DREV_EFFECT_PIECES_PROGRAM_VR
#include "support/vr/eye_image.h"
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

// Pixels of the area in the flare's pink (strong red, some blue, little green), which nothing
// else in the room has; -1 for an unreadable image.
int PinkPixels(const RgbaImage& image, ImageArea area) {
  if (image.pixels.empty()) return -1;
  int n = 0;
  for (int y = static_cast<int>(area.y0 * image.height); y < static_cast<int>(area.y1 * image.height); ++y)
    for (int x = static_cast<int>(area.x0 * image.width); x < static_cast<int>(area.x1 * image.width); ++x) {
      const uint8_t* p = image.At(x, y);
      if (p[0] > 190 && p[1] < 130 && p[2] > 100 && p[2] < 225 && p[0] - p[1] > 110) ++n;
    }
  return n;
}

// Whether the last place the player's movement traced ("[follow] pre=(x,y,z)") passes `where`.
bool PlayerAt(const std::string& log, const std::function<bool(float x, float z)>& where) {
  const size_t at = log.rfind("[follow] pre=(");
  float x = 0, y = 0, z = 0;
  return at != std::string::npos && std::sscanf(log.c_str() + at, "[follow] pre=(%f,%f,%f)", &x, &y, &z) == 3 &&
         where(x, z);
}

// The walls that stop the player on the way to the brazier: first the north-east corner.
bool InTheNorthEastCorner(const std::string& log) {
  return PlayerAt(log, [](float x, float z) { return x > 735 && z > 735; });
}

// Then, walking west along the north wall (up onto the stage and over it), the north-west
// corner.
bool InTheNorthWestCorner(const std::string& log) {
  return PlayerAt(log, [](float x, float z) { return x < 30 && z > 735; });
}

#if !DREV_EFFECT_PIECES_PROGRAM_VR
// Once play has begun the player looks up 100 pixels (0.003 radians a pixel: the lamp then
// shows below the mission's text panel); three dumps later the script marks "still", and
// sixty frames after the next dump "later". Two dumps after that the player turns left to the
// barrel (33 degrees) and level again, and two dumps later fires once; once the blast has
// reached the client the run ends.
constexpr const char* kScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+30 motion 0 -100\n+0 mark raised\n+0 wait raised\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 mark still\n+0 wait still\n+0 wait Dumped frame\n"
    "+60 mark later\n+0 wait later\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 motion -190 100\n+0 mark turned\n+0 wait turned\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 button down left\n+10 button up left\n+0 wait [expl] nImpactFX=\n"
    "+30 quit\n";
constexpr const char* kStill = "[input-script] mark still\n";
constexpr const char* kLater = "[input-script] mark later\n";
constexpr const char* kTurn = ": motion -190 100\n";

TEST(EffectPiecesProcessTest, FlatTheFlareAndTheRainShowAndTheBarrelsBlastReachesTheClient) {
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "effects"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/input.txt";
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_DUMP_FRAMES", "1"},
               {"VORLEN_DUMP_INTERVAL", "0.4"}, {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", dumps},
               {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  siminput::ScriptFeed feed(kScript, script);
  options.stop_when = feed.StopOnFailure();
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  dir.SaveLog("program.log", r.out);
  const std::string& log = r.out;
  EXPECT_TRUE(feed.Failure().empty()) << feed.Failure();
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  // The flare's, the rain's and the blast's effect messages reach the client.
  EXPECT_NE(log.find("[sfx] id=31 "), std::string::npos) << "the lamp's flare";
  EXPECT_NE(log.find("[sfx] id=27 "), std::string::npos) << "the rain's volume";

  const size_t still_mark = log.find(kStill);
  const size_t later_mark = still_mark == std::string::npos ? still_mark : log.find(kLater, still_mark);
  const size_t turn = later_mark == std::string::npos ? later_mark : log.find(kTurn, later_mark);
  ASSERT_NE(turn, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const std::vector<std::string> between = DumpsBetween(log, still_mark, later_mark);
  const std::vector<std::string> after = DumpsBetween(log, later_mark, turn);
  ASSERT_FALSE(between.empty());
  ASSERT_FALSE(after.empty());
  const RgbaImage first = ReadImageOrEmpty(between.front()), second = ReadImageOrEmpty(after.back());

  // The lamp is right of the view's middle and a little below it; its flare is 64 units
  // across about 520 units away.
  const ImageArea lamp{0.55f, 0.72f, 0.38f, 0.66f};
  EXPECT_GT(PinkPixels(second, lamp), 400) << "the flare by the lamp: " << after.back();
  EXPECT_EQ(PinkPixels(second, ImageArea{0.0f, 0.5f, 0.0f, 1.0f}), 0) << "nothing else is pink: " << after.back();

  // The rain's column stands right of the pillar, in front of the block; the bricks of the
  // wall right of it stay as they were. The light over the door flickers between two states,
  // and lit it reaches the wall from about 0.85 of the view's width on (the wall nearer the
  // view's right edge): the two dumps may show it in either state, so the bricks compared
  // stop well short of that.
  const ImageArea column{0.57f, 0.7f, 0.42f, 0.7f};
  const ImageArea beside{0.72f, 0.8f, 0.32f, 0.52f};
  const int rain = ChangedPixels(first, second, column, 24);
  EXPECT_GT(rain, 100) << "rain lines move in the column: " << between.front() << " " << after.back();
  EXPECT_LT(ChangedPixels(first, second, beside, 24), rain / 8 + 1) << "the wall beside stays";

  // The shot destroys the barrel, whose blast shows the impact effect it names.
  const size_t shot = log.find(": button down left\n", turn);
  ASSERT_NE(shot, std::string::npos);
  EXPECT_NE(FindInOrder(log, {"[expl] nImpactFX=", " name='DemoBlastFX' ", "[impactfx] sound 'Snd\\DemoBlast.wav' -> "},
                        shot),
            std::string::npos);
  EXPECT_EQ(log.find("[impactfx] sound 'SURFACE'", shot), std::string::npos) << "a surface word played as a file";
}

// Pixels of the area in water's blue (blue well above red) in both images whose colour moved
// by more than `by` between them; -1 when either is unreadable or their sizes differ.
int WaterPixelsChanged(const RgbaImage& a, const RgbaImage& b, ImageArea area, int by) {
  if (a.pixels.empty() || a.width != b.width || a.height != b.height) return -1;
  const auto water = [](const uint8_t* p) { return p[2] > p[0] + 30; };
  int n = 0;
  ForArea(a, area, [&](int x, int y) {
    const uint8_t* p = a.At(x, y);
    const uint8_t* q = b.At(x, y);
    n += water(p) && water(q) && std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > by;
  });
  return n;
}

// Pixels of the area in water's blue; -1 for an unreadable image.
int WaterPixels(const RgbaImage& image, ImageArea area) {
  if (image.pixels.empty()) return -1;
  int n = 0;
  ForArea(image, area, [&](int x, int y) { n += image.At(x, y)[2] > image.At(x, y)[0] + 30; });
  return n;
}

// The mean of the three channels together over the area, and the mean of red less blue (how
// warm its light is); -1 for an unreadable image.
std::pair<double, double> MeanBrightnessAndWarmth(const RgbaImage& image, ImageArea area) {
  if (image.pixels.empty()) return {-1, -1};
  double sum = 0, warm = 0;
  int n = 0;
  ForArea(image, area, [&](int x, int y) {
    const uint8_t* p = image.At(x, y);
    sum += p[0] + p[1] + p[2];
    warm += p[0] - p[2];
    ++n;
  });
  return n ? std::pair{sum / n, warm / n} : std::pair{-1.0, -1.0};
}

// Whether `n` frames have been dumped since the scripted input's mark `mark`.
std::function<bool(const std::string&)> DumpsSinceMark(const std::string& mark, size_t n) {
  return [text = "[input-script] mark " + mark + "\n", n](const std::string& log) {
    const size_t at = log.find(text);
    return at != std::string::npos && DumpsBetween(log, at, log.size()).size() >= n;
  };
}

// The pool's surface and the floor beside the basin, in the view turned to it; the step's
// top beside the brazier's flames, in the view turned to them.
constexpr ImageArea kPoolSurface{0.445f, 0.578f, 0.569f, 0.681f}, kPoolFloor{0.30f, 0.40f, 0.75f, 0.95f};
constexpr ImageArea kBrazierStep{0.4375f, 0.508f, 0.556f, 0.59f};
// The water pixels a pair of neighbouring dumps of the pool must show moved, and the change
// in the step's mean brightness that shows the brazier's light flicker (its flicker table's
// five states lie some 4.5 apart).
constexpr int kRippled = 500;
constexpr double kFireFlicker = 5;

// The series of dumps of the pool (five at least) and of the brazier (twelve at least): each
// runs on until it has shown its flicker or ripple (or ten and thirty dumps have not). Both
// change on the game's clock and the dumps come on the wall clock, so on a loaded machine a
// series may catch the light in two neighbouring states, or the grid alike, dump after dump.
// The brazier's series leaves the run's last dump for the one after it.
DumpSeries PoolSeries() {
  auto last = std::make_shared<RgbaImage>();
  auto most = std::make_shared<int>(0);
  return DumpSeries("[input-script] mark pooling\n", 5, 10, [last, most](const std::string& file) {
    RgbaImage image = ReadImageOrEmpty(file);
    if (!last->pixels.empty()) *most = std::max(*most, WaterPixelsChanged(*last, image, kPoolSurface, 24));
    *last = std::move(image);
    return *most > kRippled;
  });
}
DumpSeries BrazierSeries() {
  auto range = std::make_shared<std::pair<double, double>>(1e9, -1e9);
  return DumpSeries(
      "[input-script] mark burning\n", 12, 30,
      [range](const std::string& file) {
        const double bright = MeanBrightnessAndWarmth(ReadImageOrEmpty(file), kBrazierStep).first;
        if (bright >= 0) *range = {std::min(range->first, bright), std::max(range->second, bright)};
        return range->second - range->first > kFireFlicker;
      },
      kRunFrameDumps - 1);
}

// The pool and the brazier on a monitor. From the start the view turns left and down to the
// pool (the barrel beside it, the dust above its far edge): between the marks "pooling" and
// "pooled" five dumps or more (PoolSeries). Then the player walks to the north-east corner (turned 40
// degrees right, until the walls stop it) and west along the north wall (the view a little
// north of west), up onto the stage and over it, to the north-west corner, a place no timing
// changes; there the view turns back and down to the brazier on the step, its flames 216
// units away below the mission's text panel, the hinged door on the right; between the marks
// "burning" and "fired" twelve dumps or more (BrazierSeries). Each wait for the walls holds the script (its next lines come
// once the log shows the place).
TEST(EffectPiecesProcessTest, FlatThePoolsGridRipplesAndTheBraziersFireBurns) {
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "effects"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/input.txt";
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  // A run has at most 80 dumps: at one every 0.3 seconds from the start the loading hold, the
  // opening and the walk between the two sights took 60 of them on a loaded machine, three
  // quarters of the way through the fire's series, and at 0.6 seconds a run at a load of 50
  // took 45 before the series ran on until they showed their changes. So one every 0.8
  // seconds, from 4 s into the program's clock (play begins after that); the series are
  // counted in dumps after their marks, whatever the interval.
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"},
               {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", std::to_string(0.8 * kTimeScale)},
               {"VORLEN_DUMP_START", "4"}, {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", dumps},
               {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_after_seconds = 200 * kTimeScale;
  std::ofstream(script) << "0 wait/6000 [gstate] 2 -> 1\n";
  const std::pair<std::function<bool(const std::string&)>, std::string> steps[] = {
      {[](const std::string& log) { return log.find("[gstate] 2 -> 1") != std::string::npos; },
       "+30 motion -340 50\n+0 mark pool\n+0 wait pool\n"},
      {DumpsSinceMark("pool", 2), "+0 mark pooling\n+0 wait pooling\n"},
      {PoolSeries(), "+0 mark pooled\n+0 wait pooled\n"},
      {DumpsSinceMark("pooled", 1), "+0 motion 340 -50\n+5 motion 233 0\n+30 key down W\n+0 wait/6000 corner\n"},
      {InTheNorthEastCorner, "+0 key up W\n+10 motion -698 0\n+10 key down W\n+0 wait/6000 west\n"},
      {InTheNorthWestCorner, "+0 key up W\n+10 motion -705 87\n+0 mark fire\n+0 wait fire\n"},
      // The script holds at this wait for the twelve dumps: more frames than a wait's default
      // limit where a loaded machine dumps one every two or three seconds.
      {DumpsSinceMark("fire", 2), "+0 mark burning\n+0 wait/6000 burning\n"},
      {BrazierSeries(), "+0 mark fired\n+0 wait fired\n"},
      {DumpsSinceMark("fired", 1), "+10 quit\n"},
  };
  size_t next = 0;
  options.stop_when = [&](const std::string& log) {
    if (next < std::size(steps) && steps[next].first(log)) std::ofstream(script, std::ios::app) << steps[next++].second;
    return log.find("[input-script] line ") != std::string::npos;  // a wait that outlasted its limit
  };
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  dir.SaveLog("program.log", r.out);
  const std::string& log = r.out;
  const std::string tail = log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ASSERT_EQ(next, std::size(steps)) << tail;
  ASSERT_EQ(r.exit_code, 0) << tail;
  // Where the walk ended: in the north-west corner.
  EXPECT_TRUE(InTheNorthWestCorner(log)) << tail;

  auto series = [&](const char* from, const char* to) {
    const size_t a = log.find(std::string("[input-script] mark ") + from + "\n");
    return DumpsBetween(log, a, log.find(std::string("[input-script] mark ") + to + "\n", a));
  };
  // The pool: its surface in the grid's blues, which move from dump to dump (the ring plasma
  // has moments when two dumps show it alike: the most moved of the neighbouring pairs
  // counts); the floor beside the basin stays. Without the grid the floor under the water
  // shows, grey, and nothing moves there.
  const std::vector<std::string> pool = series("pooling", "pooled");
  ASSERT_GE(pool.size(), 4u);
  const ImageArea surface = kPoolSurface, floor = kPoolFloor;
  int rippled = 0;
  for (size_t i = 0; i + 1 < pool.size(); ++i) {
    const RgbaImage a = ReadImageOrEmpty(pool[i]), b = ReadImageOrEmpty(pool[i + 1]);
    if (i == 0) {
      EXPECT_GT(WaterPixels(a, surface), 5000) << "the grid's water colours: " << pool[i];
    }
    rippled = std::max(rippled, WaterPixelsChanged(a, b, surface, 24));
    EXPECT_LT(ChangedPixels(a, b, floor, 24), 50) << "the floor beside stays: " << pool[i] << " " << pool[i + 1];
  }
  EXPECT_GT(rippled, kRippled) << "the pool's surface moves: " << pool.front() << " .. " << pool.back();

  // The brazier: its flames (a bright glow, with dark smoke over it, both against the step's
  // pale top) change from dump to dump; its light warms the step's top beside them (about
  // 445-460 bright and 35 warm) and flickers there; the hinged door on the right stays.
  const std::vector<std::string> fire = series("burning", "fired");
  ASSERT_GE(fire.size(), 10u);
  const ImageArea flames{0.402f, 0.428f, 0.507f, 0.549f}, step = kBrazierStep, door{0.635f, 0.67f, 0.35f, 0.69f};
  int flickered = 0, burning = 0;
  double dimmest = 1e9, brightest = -1e9, coolest = 1e9;
  for (size_t i = 0; i < fire.size(); ++i) {
    const RgbaImage a = ReadImageOrEmpty(fire[i]);
    const auto [bright, warm] = MeanBrightnessAndWarmth(a, step);
    ASSERT_GE(bright, 0) << fire[i];
    dimmest = std::min(dimmest, bright), brightest = std::max(brightest, bright), coolest = std::min(coolest, warm);
    int glow = 0, smoke = 0;
    ForArea(a, flames, [&](int x, int y) {
      const int sum = a.At(x, y)[0] + a.At(x, y)[1] + a.At(x, y)[2];
      glow += sum > 650;
      smoke += sum < 250;
    });
    burning += glow > 40 && smoke > 20;
    if (i + 1 == fire.size()) break;
    const RgbaImage b = ReadImageOrEmpty(fire[i + 1]);
    flickered += ChangedPixels(a, b, flames, 24) > 40;
    EXPECT_LT(ChangedPixels(a, b, door, 24), 20) << "the door beside stays: " << fire[i] << " " << fire[i + 1];
  }
  EXPECT_GT(dimmest, 400) << "the fire's light on the step";
  EXPECT_GT(coolest, 25) << "the fire's light is warm";
  EXPECT_GE(burning, static_cast<int>(fire.size()) - 1) << "the flames show in the dumps";
  EXPECT_GE(flickered, static_cast<int>(fire.size()) / 2) << "the flames change from dump to dump";
  EXPECT_GT(brightest - dimmest, kFireFlicker) << "the light flickers: from " << dimmest << " to " << brightest
                                               << " over " << fire.size() << " dumps";
}

#else
// The time limit of a headset run. In play the render worker draws the eyes, and with the
// software rasteriser on a loaded machine its frames come about one a second while the main
// thread's come thirty times as often: at a load of 35 play began 30 s into a run and the
// runtime's sixtieth frame ended 40 s later, so two frames kept thirty apart took some 100 s,
// the demo runs' whole limit. Twice that, with room to spare.
constexpr double kHeadsetRunSeconds = 240;

// The program's arguments for a headset run on `demo`: its desktop window, which no check
// reads, small (at the default for a headset run, 2560x1440, the software rasteriser spent
// nearly three times as long over each frame the main thread draws).
std::vector<std::string> HeadsetArguments(const std::string& demo) {
  return {"--vr", "--width", "640", "--height", "480", "--profile", demo + "/demo_mission.profile"};
}

// Why a run kept fewer eye frames than asked: whether play began and the effect came (the
// keep is asked for only then, so a run without them ran to its time limit), the lines of the
// states, the render thread and the runtime (its script lines run at the frame they name, each
// kept frame's images), and the log's end.
std::string KeepNotAnswered(const std::string& log, const char* effect) {
  const size_t play = log.find("[gstate] 2 -> 1");
  const bool came = play != std::string::npos && log.find(effect) != std::string::npos;
  return std::string(play == std::string::npos ? "play never began" : came ? "the keep was asked for" : "no ") +
         (play != std::string::npos && !came ? effect : "") + "\n" +
         LinesOfKinds(log, {"[gstate] ", "[render-thread] ", "[simxr] ", "frames shown"}) +
         log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// What the runtime's script gets once the log shows what a run waits for: a mark in the
// frame that reads it, then the kept frames counted from there, the first ten on. The render
// worker starts with play, and its headset frames draw the world a little in the past (the
// camera and the entries replayed from before the newest snapshot): its first frame, begun
// just after "[gstate] 2 -> 1", still shows the moment before play, the view where the
// opening's end left it and no flare yet. A frame kept at once (the frame a count from the
// script's start had passed) was that one whenever the test wrote its line before that frame
// began.
std::string KeepAfterPlay(int later) {
  return "mark play seen\n@+10 keep 1\n" + (later > 0 ? "@+" + std::to_string(later) + " keep 1\n" : "");
}

// One run in the headset in `folder` with `more` in the environment: once play has begun and
// the flare's effect message has come, the runtime keeps the eye images of one frame, ten
// after the one that saw them, and the run ends.
ChildResult LookFromTheStart(const std::string& folder, const std::string& demo,
                             const std::vector<std::pair<std::string, std::string>>& more) {
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "# the head stays at the start, looking ahead\n";
  std::vector<std::pair<std::string, std::string>> env = {
      {"VORLEN_CINE_TRACE", "1"},       {"SIMXR_NO_SLEEP", "1"},   {"SIMXR_EYE_WIDTH", "256"},
      {"SIMXR_EYE_HEIGHT", "256"},      {"SIMXR_SCRIPT", script},  {"SIMXR_REPORT", folder + "/runtime-report.txt"}};
  env.insert(env.end(), more.begin(), more.end());
  ChildOptions options = DemoMissionRunOptions(folder, env);
  bool asked = false;
  options.stop_when = [&, folder](const std::string& out) {
    if (!asked) {
      const size_t play = out.find("[gstate] 2 -> 1");
      if (play == std::string::npos || out.find("[sfx] id=31 ") == std::string::npos) return false;
      std::ofstream(script, std::ios::app) << KeepAfterPlay(0);
      asked = true;
      return false;
    }
    return !KeptEyeFrames(folder).empty();
  };
  options.stop_after_seconds = kHeadsetRunSeconds * kTimeScale;
  options.stop_delay_seconds = 1.0 * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, HeadsetArguments(demo), options, folder);
  std::ofstream(folder + "/program.log", std::ios::binary) << r.out;
  return r;
}

TEST(EffectPiecesProcessTest, InTheHeadsetFlaresShowOnlyWithTheirTunable) {
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "effects"}, ChildOptions{}, folder).exit_code, 0);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool flare;
  } runs[] = {{"default", {}, false}, {"with the tunable", {{"VORLEN_LENS_FLARES", "1"}}, true}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string here = folder + "/" + (run.flare ? "on" : "off");
    std::filesystem::create_directories(here);
    const ChildResult r = LookFromTheStart(here, demo, run.env);
    ASSERT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 8000 ? r.out.size() - 8000 : 0);
    const std::vector<std::string> kept = KeptEyeFrames(here);
    ASSERT_FALSE(kept.empty()) << KeepNotAnswered(r.out, "[sfx] id=31 ");
    const std::string frame = kept.empty() ? here + "/no kept frame" : kept.back();
    const std::string eyes[2] = {frame + ".eye0.ppm", frame + ".eye1.ppm"};
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE("eye " + std::to_string(v));
      const int pink = PinkPixels(ReadImageOrEmpty(eyes[v]), ImageArea{0.0f, 1.0f, 0.0f, 1.0f});
      ASSERT_GE(pink, 0) << eyes[v];
      if (run.flare) {
        EXPECT_GT(pink, 30) << eyes[v];
      } else {
        EXPECT_EQ(pink, 0) << eyes[v];
      }
    }
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// In the headset the head stays at the start looking ahead: in two frames kept thirty apart
// (the first ten after the frame that saw play begin) both eyes show rain lines moving under
// the skylight, and the pillar beside them still.
TEST(EffectPiecesProcessTest, InTheHeadsetBothEyesSeeTheRainFall) {
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "effects"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "# the head stays at the start, looking ahead\n";
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"VORLEN_CINE_TRACE", "1"}, {"SIMXR_NO_SLEEP", "1"}, {"SIMXR_EYE_WIDTH", "256"},
               {"SIMXR_EYE_HEIGHT", "256"}, {"SIMXR_SCRIPT", script}, {"SIMXR_REPORT", folder + "/runtime-report.txt"}});
  bool asked = false;
  auto kept = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      n += e.path().filename().string().find(".eye1.ppm") != std::string::npos;
    return n;
  };
  options.stop_when = [&](const std::string& out) {
    if (!asked) {
      if (out.find("[gstate] 2 -> 1") == std::string::npos || out.find("[sfx] id=27 ") == std::string::npos) return false;
      std::ofstream(script, std::ios::app) << KeepAfterPlay(30);
      asked = true;
      return false;
    }
    return kept() >= 2;
  };
  options.stop_after_seconds = kHeadsetRunSeconds * kTimeScale;
  options.stop_delay_seconds = 1.0 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, HeadsetArguments(demo), options, folder);
  dir.SaveLog("program.log", r.out);
  ASSERT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 8000 ? r.out.size() - 8000 : 0);
  // The kept frames in frame order: eye 0 and eye 1 of each.
  std::vector<std::pair<long, std::string>> frames;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const size_t f = name.find(".f"), eye = name.find(".eye0.ppm");
    if (name.rfind("runtime-report.txt.f", 0) == 0 && eye != std::string::npos)
      frames.push_back({std::atol(name.substr(f + 2, eye - f - 2).c_str()), e.path().string()});
  }
  std::sort(frames.begin(), frames.end());
  ASSERT_EQ(frames.size(), 2u) << KeepNotAnswered(r.out, "[sfx] id=27 ");
  // The rain falls right of the pillar, above the hazard stripes the door's flickering light
  // reaches; the pillar itself stays as it was.
  const ImageArea column{0.62f, 0.82f, 0.27f, 0.40f}, pillar{0.45f, 0.54f, 0.15f, 0.45f};
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE("eye " + std::to_string(v));
    std::string first = frames[0].second, second = frames[1].second;
    first.replace(first.size() - 5, 1, std::to_string(v));
    second.replace(second.size() - 5, 1, std::to_string(v));
    const RgbaImage a = ReadImageOrEmpty(first), b = ReadImageOrEmpty(second);
    const int rain = ChangedPixels(a, b, column, 24);
    EXPECT_GT(rain, 40) << "rain lines move under the skylight: " << first << " " << second;
    EXPECT_LT(ChangedPixels(a, b, pillar, 24), rain / 8 + 1) << "the pillar stays";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// The head's rotation in the tracking space for a view turned `yaw` radians toward +x and
// `pitch` radians down (the tracking space turns the other way about y and x).
std::string HeadRotation(float yaw, float pitch) {
  const float sy = std::sin(-yaw / 2), cy = std::cos(-yaw / 2), sx = std::sin(-pitch / 2), cx = std::cos(-pitch / 2);
  char text[96];
  std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f", cy * sx, sy * cx, -sy * sx, cy * cx);
  return text;
}

// In the headset the brazier is out of sight from the start: the barrel and, on the same line,
// the dossier on the step stand before it, and the head's lean beside the body reaches half a
// metre, too little to see past them. So the head turns 40 degrees right and the stick walks
// the player (in the head's frame) to the north-east corner until the walls stop it, then, the
// head turned a little north of west, along the north wall to the north-west corner, a place
// no frame pace changes; there the head turns to the brazier, its flames on the step 216 units
// away. Once the log shows the player there, the runtime keeps the eye images of a frame ten
// frames on and of one ten after that: in both eyes the flames change, the step round them is
// lit, and the pillar beside stays.
TEST(EffectPiecesProcessTest, InTheHeadsetBothEyesSeeTheBraziersFlames) {
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "effects"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "head 0 1.6 0\n";
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}, {"SIMXR_NO_SLEEP", "1"},
               {"SIMXR_EYE_WIDTH", "256"}, {"SIMXR_EYE_HEIGHT", "256"}, {"SIMXR_SCRIPT", script},
               {"SIMXR_REPORT", folder + "/runtime-report.txt"}});
  options.stop_after_seconds = kHeadsetRunSeconds * kTimeScale;
  const float degree = 3.14159265f / 180;
  auto kept = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      n += e.path().filename().string().find(".eye1.ppm") != std::string::npos;
    return n;
  };
  const std::pair<std::function<bool(const std::string&)>, std::string> steps[] = {
      {[](const std::string& log) { return log.find("[gstate] 2 -> 1") != std::string::npos; },
       "@+10 head 0 1.6 0 " + HeadRotation(40 * degree, 0) + "\n@+5 input left thumbstick 0 1\n"},
      {InTheNorthEastCorner,
       "input left thumbstick 0 0\n@+5 head 0 1.6 0 " + HeadRotation(-80 * degree, 0) +
           "\n@+5 input left thumbstick 0 1\n"},
      {InTheNorthWestCorner,
       "input left thumbstick 0 0\n@+5 head 0 1.6 0 " + HeadRotation(159 * degree, 15 * degree) +
           "\n@+10 keep 1\n@+10 keep 1\n"},
  };
  size_t next = 0;
  options.stop_when = [&](const std::string& log) {
    if (next < std::size(steps) && steps[next].first(log)) std::ofstream(script, std::ios::app) << steps[next++].second;
    return next == std::size(steps) && kept() >= 2;
  };
  options.stop_delay_seconds = 1.0;
  const ChildResult r = RunChild(DREV_PROGRAM, HeadsetArguments(demo), options, folder);
  dir.SaveLog("program.log", r.out);
  const std::string tail = r.out.substr(r.out.size() > 8000 ? r.out.size() - 8000 : 0);
  ASSERT_EQ(r.exit_code, 0) << tail;
  ASSERT_EQ(next, std::size(steps)) << tail;
  // The kept frames in frame order: eye 0 and eye 1 of each.
  std::vector<std::pair<long, std::string>> frames;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const size_t f = name.find(".f"), eye = name.find(".eye0.ppm");
    if (name.rfind("runtime-report.txt.f", 0) == 0 && eye != std::string::npos)
      frames.push_back({std::atol(name.substr(f + 2, eye - f - 2).c_str()), e.path().string()});
  }
  std::sort(frames.begin(), frames.end());
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_TRUE(InTheNorthWestCorner(r.out)) << tail;
  // The flames (a bright glow, the dark smoke over it) burn left of the middle, below the
  // figure far behind them (which waves above its knees) and left of the mission's card; the
  // step's top round them is lit, and the edge of their light's circle on the floor moves as
  // it flickers. Without the fire the step is grey and nothing changes there. The pillar
  // beside them, out of the light's reach, stays.
  const ImageArea flames{0.305f, 0.39f, 0.477f, 0.555f}, step{0.273f, 0.41f, 0.52f, 0.586f},
      pillar{0.195f, 0.29f, 0.16f, 0.43f};
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE("eye " + std::to_string(v));
    std::string first = frames[0].second, second = frames[1].second;
    first.replace(first.size() - 5, 1, std::to_string(v));
    second.replace(second.size() - 5, 1, std::to_string(v));
    const RgbaImage a = ReadImageOrEmpty(first), b = ReadImageOrEmpty(second);
    for (const RgbaImage* image : {&a, &b}) {
      ASSERT_FALSE(image->pixels.empty()) << first << " " << second;
      int lit = 0;
      ForArea(*image, step, [&](int x, int y) { lit += image->At(x, y)[0] + image->At(x, y)[1] + image->At(x, y)[2] > 600; });
      EXPECT_GT(lit, 60) << "the fire's light on the step: " << first << " " << second;
    }
    EXPECT_GT(ChangedPixels(a, b, flames, 24), 20) << "the flames change: " << first << " " << second;
    EXPECT_LT(ChangedPixels(a, b, pillar, 24), 3) << "the pillar beside stays: " << first << " " << second;
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
