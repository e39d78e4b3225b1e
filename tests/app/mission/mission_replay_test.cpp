// The flat mission recorded while it is played (VORLEN_REPLAY_RECORD) and played back with
// --replay-dump: the recording opens (every frame of it decodes and every file it names is in
// the demo data, or playback refuses it), and the live frame dumps taken once slot 1 is loaded
// and the player stands are frames of its end, the interface aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mission_run.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

// The share of pixels that differ by more than 48 in a channel (the replay test's rule for the
// same view drawn twice), outside what the interface draws over the world live: the bottom
// quarter (the readouts), the notices' lower right and the crosshair at the centre.
double WorldDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1.0;
  int differ = 0, total = 0;
  for (int y = 0; y < a.height * 3 / 4; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (std::abs(x - a.width / 2) < a.width / 16 && std::abs(y - a.height / 2) < a.height / 12) continue;
      if (x >= a.width / 2 && y >= a.height * 5 / 8) continue;
      ++total;
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > 48) {
          ++differ;
          break;
        }
    }
  return total ? static_cast<double>(differ) / total : 1.0;
}

TEST(MissionReplayTest, TheRecordedRunPlaysBackAsItWasDrawnLive) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const ChildResult r =
      PlayMission(folder, "play", MissionScript("new_game.script"), {{"VORLEN_REPLAY_RECORD", "1"}});
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);

  // The recording open at the end: "F1761: replay closed — N frames, ... -> PATH".
  const std::string closed = "F1761: replay closed \xE2\x80\x94 ";
  const size_t at = log.rfind(closed);
  ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const int frames = std::atoi(log.c_str() + at + closed.size());
  const size_t arrow = log.find("-> ", at), end = log.find('\n', at);
  ASSERT_LT(arrow, end);
  const std::string recording = log.substr(arrow + 3, end - arrow - 3);
  const size_t loaded = log.find("[input-script] mark loaded");
  ASSERT_LT(loaded, at) << "the load was recorded";
  const std::vector<std::string> live = DumpsBetween(log, loaded, at);
  ASSERT_FALSE(live.empty());

  // Its last 90 frames (more than the load's standing frames up to the quit), every third.
  const std::string dumps = folder + "/replayed";
  std::filesystem::create_directories(dumps);
  const ChildResult played = RunChild(
      DREV_PROGRAM,
      {"--flat", "--width", "640", "--height", "480", "--profile", folder + "/demo/demo_mission.profile", "--replay",
       recording, "--replay-dump", dumps, "--replay-frames", std::to_string(std::max(0, frames - 90)) + ":",
       "--replay-stride", "3"},
      DemoMissionRunOptions(folder, {{"SDL_VIDEODRIVER", "offscreen"}}), dumps);
  ASSERT_EQ(played.exit_code, 0) << played.out.substr(played.out.size() > 8000 ? played.out.size() - 8000 : 0);
  FindInOrder(played.out, {"F1762: replay open \xE2\x80\x94 '" + recording + "' (" + std::to_string(frames) + " frames",
                           "F1767: dump complete"});
  std::vector<RgbaImage> replayed;
  for (const auto& entry : std::filesystem::directory_iterator(dumps)) {
    RgbaImage frame;
    if (entry.path().extension() == ".png" && ReadPngFile(entry.path().string(), &frame)) replayed.push_back(frame);
  }
  ASSERT_FALSE(replayed.empty());
  for (const std::string& file : live) {
    RgbaImage drawn;
    ASSERT_TRUE(ReadPngFile(file, &drawn)) << file;
    double best = 1.0;
    for (const RgbaImage& frame : replayed) best = std::min(best, WorldDifference(drawn, frame));
    EXPECT_LT(best, 0.005) << file << " against the recording's last frames";
  }
}

}  // namespace
}  // namespace drev::test
