// The program on the demo mission with the player's flashlight. On a monitor the flashlight
// key (F) switches it on: the beam from the eye meets the pillar ahead ("[flbeam] hit" under
// VORLEN_ACT_TRACE), its light brightens the pillar in the frame dumps and a second press
// switches it off again. In the simulated headset the off hand's X button switches it on and
// the beam follows the tracked off hand: the lit spot moves from one side of the eye image to
// the other as the hand turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/render_frame/image_area.h"
#include "support/render_frame/png_reader.h"
#include "support/run_folder.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_FLASHLIGHT_PROGRAM_VR
#include "support/vr/eye_image.h"
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

#if !DREV_FLASHLIGHT_PROGRAM_VR
// Once play has begun and two frames of it are dumped, the flashlight key (F) switches the
// light on; once the beam has met what is ahead and three more frames are dumped, a second
// press switches it off, and three dumps later the run ends. Each step waits for the log, so
// a slow machine's few frames a second and a fast one's hundreds see the same steps (dumps
// come every 0.3 s). The player stands still looking ahead at the pillar.
constexpr const char* kScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+10 key down #9\n"
    "+4 key up #9\n"
    "+0 wait [flbeam] hit\n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+0 key down #9\n"
    "+4 key up #9\n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+0 wait Dumped frame\n"
    "+1 quit\n";

TEST(FlashlightProcessTest, FlatTheFlashlightLightsWhatIsAheadAndGoesOut) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/input.txt";
  siminput::ScriptFeed feed(kScript, script);
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_DUMP_FRAMES", "1"},
               {"VORLEN_DUMP_INTERVAL", "0.3"}, {"VORLEN_DUMP_INWORLD", "1"}, {"VORLEN_DUMP_DIR", dumps},
               {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_when = feed.StopOnFailure();
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  const std::string& log = r.out;
  ASSERT_TRUE(feed.Failure().empty()) << feed.Failure() << "\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  const std::string press = ": key down #9";
  const size_t on = log.find(press, log.find("[gstate] 2 -> 1"));
  const size_t off = on == std::string::npos ? on : log.find(press, log.find('\n', on));
  ASSERT_NE(on, std::string::npos) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  ASSERT_NE(off, std::string::npos);
  EXPECT_EQ(log.find("[flbeam] hit"), log.find("[flbeam] hit", on)) << "no beam before the key";
  const size_t hit = log.find("[flbeam] hit", on);
  ASSERT_LT(hit, off) << "the beam meets what is ahead while on";
  const std::vector<std::string> settled = DumpsBetween(log, off, log.size());
  if (settled.size() >= 2) {
    const size_t second = log.find(settled[1], off);
    EXPECT_EQ(log.find("[flbeam] hit", second), std::string::npos) << "none once off";
  }

  const std::vector<std::string> before = DumpsBetween(log, log.find("[gstate] 2 -> 1"), on);
  const std::vector<std::string> lit = DumpsBetween(log, hit, off);
  const std::vector<std::string> after = DumpsBetween(log, off, log.size());
  ASSERT_FALSE(before.empty());
  ASSERT_GE(lit.size(), 2u);
  ASSERT_GE(after.size(), 2u);
  const RgbaImage dark = ReadImageOrEmpty(before.back());
  const ImageArea ahead{0.4f, 0.6f, 0.35f, 0.65f};
  const int brightened = BrighterPixels(dark, ReadImageOrEmpty(lit[lit.size() / 2]), ahead, 45);
  EXPECT_GT(brightened, 40) << before.back() << " " << lit[lit.size() / 2];
  EXPECT_LT(BrighterPixels(dark, ReadImageOrEmpty(after.back()), ahead, 45), brightened / 4) << "out again";
}

#else
int Sum(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.At(x, y);
  return p[0] + p[1] + p[2];
}

// The mean column (a fraction of the width) of the pixels at least 45 brighter than in
// `before`, in the rows from 0.15 to 0.75 of the height (the hand and what it holds are
// below); -1 when there are fewer than 20.
float BrightColumn(const RgbaImage& before, const RgbaImage& after) {
  if (before.pixels.empty() || before.width != after.width || before.height != after.height) return -1;
  double sum = 0;
  int n = 0;
  for (int y = after.height * 15 / 100; y < after.height * 75 / 100; ++y)
    for (int x = 0; x < after.width; ++x)
      if (Sum(after, x, y) >= Sum(before, x, y) + 45) {
        sum += x;
        ++n;
      }
  return n < 20 ? -1.0f : static_cast<float>(sum / n / after.width);
}

// The point of the last "[flbeam] hit" line before `end` ("at (x,y,z)"), empty when none.
std::string LastHit(const std::string& out, size_t end) {
  const size_t hit = out.rfind("[flbeam] hit", end);
  if (hit == std::string::npos) return {};
  const size_t at = out.find(" at (", hit), close = out.find(')', at);
  return at == std::string::npos || close == std::string::npos ? std::string() : out.substr(at, close - at);
}

// Where the first "[flbeam] hit" line after `from` whose point is not `point` starts (the
// beam has followed the hand), or npos.
size_t FirstOtherHit(const std::string& out, size_t from, const std::string& point) {
  for (size_t hit = out.find("[flbeam] hit", from); hit != std::string::npos; hit = out.find("[flbeam] hit", hit + 1)) {
    const size_t line_end = out.find('\n', hit);
    if (line_end == std::string::npos) return std::string::npos;
    if (LastHit(out, line_end) != point) return hit;
  }
  return std::string::npos;
}

// The off (left) hand low in front of the chest, turned 25 degrees to either side about the
// vertical (stage metres, quaternion).
constexpr const char* kHandLeftward = "hand left -0.1 1.1 -0.3 0 0.2164 0 0.9763\n";
constexpr const char* kHandRightward = "hand left -0.1 1.1 -0.3 0 -0.2164 0 0.9763\n";

// What the runtime's script gets once the log shows what the test waits for: a mark in the
// frame that reads it, and one frame kept ten frames after that one. The render worker draws
// the world a little in the past (up to some 40 ms): its first frame after play begins still
// shows the moment before it, and a frame begun just after the beam's trace may not have the
// light yet. A frame kept at once could be such a frame whenever the line came before it began.
std::string KeepAfterSeen(const std::string& seen) { return "mark " + seen + "\n@+10 keep 1\n"; }

// In the headset: once play has begun the eye images are kept for one frame with the
// flashlight off; then the X button of the off hand switches it on; once the beam is traced
// the images are kept with the hand turned one way and, once the trace meets another point
// and two more traces have followed, the other way; each kept ten frames after the one that
// saw the log line. The hand-held flashlight's model is loaded for the view once the light
// is on.
TEST(FlashlightProcessTest, InTheHeadsetTheBeamFollowsTheTrackedHand) {
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << kHandLeftward;
  const std::string report = folder + "/runtime-report.txt";
  ChildOptions options =
      DemoMissionRunOptions(folder, {{"VORLEN_ACT_TRACE", "1"}, {"SIMXR_NO_SLEEP", "1"}, {"SIMXR_EYE_WIDTH", "192"},
                                     {"SIMXR_EYE_HEIGHT", "192"}, {"SIMXR_SCRIPT", script}, {"SIMXR_REPORT", report}});
  auto kept = [&] { return KeptEyeFrames(folder); };
  auto append = [&](const std::string& lines) { std::ofstream(script, std::ios::app) << lines; };
  int stage = 0;
  size_t from = 0;
  std::string before;
  options.stop_when = [&](const std::string& out) {
    switch (stage) {
      case 0:  // play: keep the view with the flashlight off
        if (out.find("[gstate] 2 -> 1") == std::string::npos) return false;
        append(KeepAfterSeen("play seen"));
        stage = 1;
        return false;
      case 1:  // kept: press the X button
        if (kept().size() < 1) return false;
        append("input left x/click 1\n");
        stage = 2;
        return false;
      case 2:  // the beam is traced: let go and keep the view
        if (out.find("[flbeam] hit") == std::string::npos) return false;
        append("input left x/click 0\n" + KeepAfterSeen("beam seen"));
        stage = 3;
        return false;
      case 3:  // kept: turn the hand the other way
        if (kept().size() < 2) return false;
        append(kHandRightward);
        from = out.size();
        before = LastHit(out, from);
        stage = 4;
        return false;
      case 4: {  // the trace has met another point and two more have followed: keep the view
        const size_t moved = FirstOtherHit(out, from, before);
        if (moved == std::string::npos) return false;
        if (out.find("[flbeam] hit", out.find("[flbeam] hit", moved + 1) + 1) == std::string::npos) return false;
        append(KeepAfterSeen("beam moved"));
        stage = 5;
        return false;
      }
      default:
        return kept().size() >= 3;
    }
  };
  options.stop_delay_seconds = 1.0 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  dir.SaveLog("program.log", r.out);
  ASSERT_EQ(stage, 5) << r.out.substr(r.out.size() > 6000 ? r.out.size() - 6000 : 0);
  const std::vector<std::string> images = kept();
  ASSERT_EQ(images.size(), 3u) << "off, then the hand turned one way, then the other";
  const RgbaImage off = ReadImageOrEmpty(images[0] + ".eye0.ppm"), one = ReadImageOrEmpty(images[1] + ".eye0.ppm"),
                  other = ReadImageOrEmpty(images[2] + ".eye0.ppm");
  ASSERT_GE(BrightColumn(off, one), 0.0f) << "the beam with the hand turned one way";
  ASSERT_GE(BrightColumn(off, other), 0.0f) << "the beam with the hand turned the other way";
  // What only one of the two lights (the light near the hand lights the same floor in both).
  const float first = BrightColumn(other, one);
  const float second = BrightColumn(one, other);
  ASSERT_GE(first, 0.0f) << "the spot with the hand turned one way";
  ASSERT_GE(second, 0.0f) << "the spot with the hand turned the other way";
  EXPECT_GT(std::abs(second - first), 0.08f) << "the spot moved with the hand: " << first << " then " << second;
  // The hand-held flashlight's model comes up with the light, shown and in view where the
  // tracked hand holds it: the frame asks for its file and it loads.
  EXPECT_NE(r.out.find(std::string("RO-load: '") + kDemoFlashlightModel + "'"), std::string::npos)
      << "the hand-held flashlight's model";
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
