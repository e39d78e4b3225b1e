// The program on the demo mission written with the searcher and the effect pieces
// (make_demo_data <folder> searcher effects). The trigger round the start sends the guard to
// search the room's region: at the west end its search animation's keys switch its
// flashlight on ("[flbeam] hit" under VORLEN_ACT_TRACE), and the frames drawn then show the
// spot on the north wall, brighter than before it came. The light over the door flickers,
// the frames looking at it differing in brightness there and not elsewhere. In the simulated
// headset both eye images show the spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/image_area.h"
#include "support/render_frame/png_reader.h"
#include "support/run_folder.h"
#include "support/siminput/scripted_run.h"
#include "support/time_scale.h"
#if DREV_ROOM_EFFECTS_PROGRAM_VR
#include "support/vr/eye_image.h"
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

#if !DREV_ROOM_EFFECTS_PROGRAM_VR
int Sum(const uint8_t* p) { return p[0] + p[1] + p[2]; }

// The mean brightness (the three channels together) of the area; -1 for an unreadable image.
double MeanBrightness(const RgbaImage& image, ImageArea area) {
  if (image.pixels.empty()) return -1;
  double sum = 0;
  int n = 0;
  ForArea(image, area, [&](int x, int y) {
    sum += Sum(image.At(x, y));
    ++n;
  });
  return n ? sum / n : -1;
}

// Once play has begun the player turns 12 degrees left (0.003 radians a pixel), toward the
// north wall where the guard will shine; two dumps later the script waits for the guard's
// beam, then two dumps more and marks "lit". Two dumps later the player turns right to the
// door (72 degrees) and, two dumps on, marks "door"; the test ends the run once the dumps
// after that have shown the door's light (DoorSeries).
constexpr const char* kScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+30 motion -72 0\n+0 mark turned\n+0 wait turned\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 mark waiting\n+0 wait/6000 [flbeam] hit\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 mark lit\n+0 wait lit\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 motion 421 0\n+0 mark turning\n+0 wait turning\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 mark door\n+0 wait door\n";
constexpr const char* kDoorMark = "[input-script] mark door\n";

// The light over the door, in the middle of the view, against the view's left edge.
constexpr ImageArea kGlow{0.35f, 0.65f, 0.15f, 0.6f}, kEdge{0.0f, 0.15f, 0.3f, 0.7f};

// How far the dumps of the still view apart differ round the light: the widest change of
// any pair, the edge's change in that pair, and the widest change of a pair whose edge
// stayed (changed by less than a third as much). The searching guard may cross the edge in
// some dumps; a light that brightened the whole view changes the edge in every pair.
struct GlowSpread {
  double widest = 0, edgeAtWidest = 0, widestClean = 0;
};
GlowSpread SpreadOf(const std::vector<std::pair<double, double>>& means) {
  GlowSpread s;
  for (size_t i = 0; i < means.size(); ++i) {
    for (size_t j = i + 1; j < means.size(); ++j) {
      const double g = std::abs(means[i].first - means[j].first), e = std::abs(means[i].second - means[j].second);
      if (g > s.widest) s.widest = g, s.edgeAtWidest = e;
      if (e < g / 3) s.widestClean = std::max(s.widestClean, g);
    }
  }
  return s;
}
// The glow change that counts as the light's flicker (its two states differ by some 11).
constexpr double kFlickerChange = 6.0;

// The dumps of the door's still view: ten at least, and on until a pair shows the flicker
// with the edge steady (or 40 have not). The light steps through its flicker table on the
// game's clock (a step every 25 ms, on or off), the dumps come on the wall clock, each
// wherever a frame ends 0.3 s or more after the last: which state a dump shows is chance,
// and on a loaded machine ten dumps in a row showed one.
constexpr size_t kFewestDoorDumps = 10, kMostDoorDumps = 40;
DumpSeries DoorSeries() {
  auto means = std::make_shared<std::vector<std::pair<double, double>>>();
  return DumpSeries(kDoorMark, kFewestDoorDumps, kMostDoorDumps, [means](const std::string& file) {
    const RgbaImage image = ReadImageOrEmpty(file);
    means->push_back({MeanBrightness(image, kGlow), MeanBrightness(image, kEdge)});
    return SpreadOf(*means).widestClean > kFlickerChange;
  });
}

TEST(RoomEffectsProcessTest, FlatTheGuardsFlashlightShinesAndTheDoorsLightFlickers) {
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "searcher", "effects"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/input.txt";
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_ACT_TRACE", "1"},
               {"VORLEN_SKIP_CINEMATIC", "1"}, {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", "0.3"},
               {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", dumps}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY},
               {"SIMINPUT_SCRIPT", script}});
  siminput::ScriptFeed feed(kScript, script);
  DumpSeries doorDumps = DoorSeries();
  bool ended = false;
  options.stop_when = [&](const std::string& out) {
    if (!feed.Poll(out)) return true;
    if (!ended && feed.Released() && doorDumps(out)) {
      std::ofstream(script, std::ios::app) << "+0 mark done\n+10 quit\n";
      ended = true;
    }
    return false;
  };
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  dir.SaveLog("program.log", r.out);
  const std::string& log = r.out;
  EXPECT_TRUE(feed.Failure().empty()) << feed.Failure() << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);

  // The guard, sent to search, plays its search with the flashlight at the west end's node.
  const size_t beam = FindInOrder(log, {"msg='INVESTIGATE ENEMY=Player", "[aistate] 'Guard01' dispatch 'SEARCH",
                                        "[flbeam] hit '(world)' at ("});
  ASSERT_NE(beam, std::string::npos);
  const size_t waiting = log.find("[input-script] mark waiting");
  const size_t lit = log.find("[input-script] mark lit");
  const size_t door = log.find(kDoorMark);
  const size_t done = log.find("[input-script] mark done");
  // Without its end the run stopped at its time limit: what came after the last wait met
  // says which wait held it.
  ASSERT_NE(done, std::string::npos) << "after the last wait met:\n"
                                     << log.substr(std::min(feed.LastReleaseEnd(), log.size()), 6000) << "\n...\n"
                                     << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  const std::vector<std::string> before = DumpsBetween(log, log.find("[input-script] mark turned"), waiting);
  const std::vector<std::string> shining = DumpsBetween(log, lit, log.find("[input-script] mark turning"));
  const std::vector<std::string> flicker = DumpsBetween(log, door, done);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(shining.empty());
  ASSERT_GE(flicker.size(), kFewestDoorDumps);
  const RgbaImage dark = ReadImageOrEmpty(before.back()), spot = ReadImageOrEmpty(shining.front());

  // The spot on the west wall, left of the middle; the fire below and right of it.
  const ImageArea wall{0.35f, 0.65f, 0.25f, 0.75f};
  EXPECT_GT(BrighterPixels(dark, spot, wall, 60), 300) << "the flashlight's spot: " << before.back() << " "
                                                       << shining.front();

  // The light over the door flickers: the dumps of the still view differ in brightness round
  // it, and far less at the view's left edge.
  std::vector<std::pair<double, double>> means;
  std::string seen;
  for (const std::string& dump : flicker) {
    const RgbaImage image = ReadImageOrEmpty(dump);
    const double g = MeanBrightness(image, kGlow), e = MeanBrightness(image, kEdge);
    ASSERT_GE(g, 0) << dump;
    means.push_back({g, e});
    seen += std::to_string(static_cast<int>(g)) + " ";
  }
  const GlowSpread spread = SpreadOf(means);
  EXPECT_GT(spread.widest, kFlickerChange) << "the door's light flickers; round it over " << means.size()
                                           << " dumps: " << seen;
  EXPECT_GT(spread.widestClean, kFlickerChange) << "the rest of the view stays: the widest glow change "
                                                << spread.widest << " came with an edge change of "
                                                << spread.edgeAtWidest;
}
#else
// What the runtime's script gets once the log shows what the test waits for: a mark in the
// frame that reads it, and one frame kept some frames (ten unless said) after that one. The render worker draws
// the world a little in the past (up to some 40 ms): its first frame after play begins still
// shows the moment before it, and a frame begun just after the beam's trace may not have the
// spot yet. A count from the script's start or from the last kept frame has long passed by
// then, so without the mark the frame kept was whichever began next.
std::string KeepAfterSeen(const char* seen, int frames = 10) {
  return std::string("mark ") + seen + "\n@+" + std::to_string(frames) + " keep 1\n";
}

// In the headset the head stays at the start looking ahead. The eye images of one frame are
// kept three frames after the one that saw play begin, and those of another ten after the one
// that saw the guard's beam traced: in both eyes the left half (where the spot is, 12 degrees
// left of ahead) has brightened.
TEST(RoomEffectsProcessTest, InTheHeadsetBothEyesSeeTheGuardsFlashlightSpot) {
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "searcher", "effects"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << "# the head stays at the start, looking ahead\n";
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"VORLEN_CINE_TRACE", "1"}, {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_SKIP_CINEMATIC", "1"},
               {"SIMXR_NO_SLEEP", "1"}, {"SIMXR_EYE_WIDTH", "256"}, {"SIMXR_EYE_HEIGHT", "256"},
               {"SIMXR_SCRIPT", script}, {"SIMXR_REPORT", folder + "/runtime-report.txt"}});
  int stage = 0;
  options.stop_when = [&](const std::string& out) {
    auto append = [&](const std::string& lines) { std::ofstream(script, std::ios::app) << lines; };
    switch (stage) {
      case 0:
        if (out.find("[gstate] 2 -> 1") == std::string::npos) return false;
        // Three frames on: past the render worker's lag, before the searcher's beam comes on
        // (on a loaded machine it lit the wall six frames after play began).
        append(KeepAfterSeen("play seen", 3));
        stage = 1;
        return false;
      case 1:
        if (KeptEyeFrames(folder).empty() || out.find("[flbeam] hit") == std::string::npos) return false;
        append(KeepAfterSeen("beam seen"));
        stage = 2;
        return false;
      default:
        return KeptEyeFrames(folder).size() >= 2;
    }
  };
  options.stop_delay_seconds = 1.0 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  dir.SaveLog("program.log", r.out);
  ASSERT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 8000 ? r.out.size() - 8000 : 0);
  const std::vector<std::string> kept = KeptEyeFrames(folder);
  ASSERT_EQ(kept.size(), 2u) << "before the beam and with it";
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE("eye " + std::to_string(v));
    const std::string eye = ".eye" + std::to_string(v) + ".ppm";
    const RgbaImage dark = ReadImageOrEmpty(kept[0] + eye), lit = ReadImageOrEmpty(kept[1] + eye);
    EXPECT_GT(BrighterPixels(dark, lit, ImageArea{0.0f, 0.5f, 0.2f, 0.8f}, 60), 30) << "the flashlight's spot";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
