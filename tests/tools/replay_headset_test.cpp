// Replay playback in the simulated headset (validation layer on): the demo room recorded while
// the headset shows it, then played back into both eyes; a dump asked for in the headset
// writes its pictures and ends the run as without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#include "support/vr/eye_image.h"
#include "support/vr/sim_xr_harness.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

constexpr int kEye = 192;

ChildResult RunInHeadset(const TempDir& dir, const std::string& run, std::vector<std::pair<std::string, std::string>> env,
                         const std::vector<std::string>& args) {
  const std::string scratch = (dir.path() / run).string();
  fs::create_directories(scratch);
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"SIMXR_CAPTURE", "1"},
                     {"SIMXR_EYE_WIDTH", std::to_string(kEye)},
                     {"SIMXR_EYE_HEIGHT", std::to_string(kEye)},
                     {"SIMXR_REPORT", scratch + "/runtime-report.txt"},
                     {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_REPLAY_RECORD", "VORLEN_DUMP_DIR", "VORLEN_QUIT_AFTER_FRAMES",
                       "VORLEN_DUMP_FRAMES", "SIMXR_NO_SLEEP", "SIMXR_SCRIPT", "SIMXR_HANDS", "SIMXR_PRESS"};
  options.stop_after_seconds = 120 * kTimeScale;
  // A small desktop window: the spectator view drawn there after each frame stays cheap.
  std::vector<std::string> all = {"--vr", "--width", "320", "--height", "240"};
  all.insert(all.end(), args.begin(), args.end());
  return RunChild(DREV_PROGRAM, all, options, dir.path().string());
}

// The room's brick walls (darker in the eyes than in the flat frame): red well above green
// and blue.
int Bricks(const EyeImage& image) {
  int n = 0;
  for (int i = 0; i < image.width * image.height; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(image.rgb.data()) + static_cast<size_t>(i) * 3;
    if (p[0] > 80 && p[0] > p[1] + 30 && p[0] > p[2] + 30) ++n;
  }
  return n;
}

// The share of pixels that differ by more than 48 in a channel.
double Difference(const EyeImage& a, const EyeImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
  int differ = 0;
  const int n = a.width * a.height;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(static_cast<int>(static_cast<uint8_t>(a.rgb[i * 3 + c])) -
                   static_cast<int>(static_cast<uint8_t>(b.rgb[i * 3 + c]))) > 48) {
        ++differ;
        break;
      }
  return static_cast<double>(differ) / n;
}

// The number after `key` in the log (-1 when it is not there).
long NumberAfter(const std::string& log, const std::string& key) {
  const size_t at = log.find(key);
  return at == std::string::npos ? -1 : std::atol(log.c_str() + at + key.size());
}

TEST(ReplayHeadsetTest, TheRecordedRoomPlaysBackInBothEyesAndDumpsAsFlat) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string()).exit_code, 0);
  const std::string profile = demo + "/demo.profile";

  // Recorded in the headset; its last eye images are the runtime's report's.
  const std::string rec = (dir.path() / "rec").string();
  fs::create_directories(rec);
  const ChildResult live = RunInHeadset(dir, "live", {{"VORLEN_REPLAY_RECORD", "1"}, {"VORLEN_DUMP_DIR", rec},
                                                      {"VORLEN_QUIT_AFTER_FRAMES", "24"}},
                                        {"--profile", profile});
  ASSERT_EQ(live.exit_code, 0) << live.out;
  const std::vector<std::string> files = FilesEndingIn(rec, ".drevreplay");
  ASSERT_EQ(files.size(), 1u) << live.out;
  const long frames = NumberAfter(live.out, "F1761: replay closed \xE2\x80\x94 ");
  ASSERT_GT(frames, 24) << live.out;

  // Played back from its last frame (END at once, by the scripted-input library), where
  // playback stays: both eyes show that frame as the headset showed it live, drawn through the
  // same eye passes.
  const std::string keys = (dir.path() / "end-key.txt").string();
  std::ofstream(keys) << "1 key down End\n1 key up End\n";
  const ChildResult played =
      RunInHeadset(dir, "played",
                   {{"VORLEN_QUIT_AFTER_FRAMES", "8"}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", keys}},
                   {"--profile", profile, "--replay", files[0]});
  EXPECT_NE(played.out.find("[siminput] frame 1: key down End"), std::string::npos) << played.out;
  ASSERT_EQ(played.exit_code, 0) << played.out;
  EXPECT_NE(played.out.find("F1762: replay open \xE2\x80\x94 '" + files[0] + "' (" + std::to_string(frames) + " frames"),
            std::string::npos)
      << played.out;
  EXPECT_EQ(played.out.find("F1762: replay refused"), std::string::npos) << played.out;
  EXPECT_EQ(played.out.find("F1761: recording"), std::string::npos) << "playback never records";
  for (int eye : {0, 1}) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const std::string ppm = ".eye" + std::to_string(eye) + ".ppm";
    const EyeImage shown = ReadEye((dir.path() / "live" / "runtime-report.txt").string() + ppm);
    const EyeImage replayed = ReadEye((dir.path() / "played" / "runtime-report.txt").string() + ppm);
    ASSERT_EQ(replayed.width, kEye);
    ASSERT_EQ(shown.width, kEye);
    EXPECT_GT(Bricks(shown), kEye * kEye / 20) << "the live eyes see the room";
    EXPECT_GT(Bricks(replayed), kEye * kEye / 20) << "the replayed eyes see the room";
    EXPECT_LT(Difference(shown, replayed), 0.05) << "the last frame as it was shown";
  }

  // A dump in the headset: the chosen frames written from the flat picture, then the end.
  const std::string dumps = (dir.path() / "dumps").string();
  fs::create_directories(dumps);
  const ChildResult dumped = RunInHeadset(dir, "dumped", {},
                                          {"--profile", profile, "--replay", files[0], "--replay-dump", dumps,
                                           "--replay-frames", "20:21"});
  EXPECT_EQ(dumped.exit_code, 0) << dumped.out;
  EXPECT_NE(dumped.out.find("F1767: dump complete \xE2\x80\x94 demo_room-f00020..f00021 -> " + dumps + "/"),
            std::string::npos)
      << dumped.out;
  EXPECT_EQ(FilesEndingIn(dumps, ".png").size(), 2u) << dumped.out;
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

}  // namespace
}  // namespace drev::test
