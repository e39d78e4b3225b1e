// The flat mission recorded while it is played (VORLEN_REPLAY_RECORD) and played back with
// --replay-dump: the recording opens (every frame of it decodes and every file it names is in
// the demo data, or playback refuses it), and the live frame dumps taken once slot 1 is loaded
// and the player stands are frames of its end, the interface aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mission_run.h"
#include "support/temp_dir.h"
#include "tools/replay_reader.h"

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
      PlayMission(folder, "play", MissionScript("new_game.script"), NewGameRunSettings({{"VORLEN_REPLAY_RECORD", "1"}}));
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

// The recording's frames that draw the guard's model, with where they drew it.
struct GuardFrame {
  uint32_t index;
  float x, z;
};
std::vector<GuardFrame> GuardFrames(const std::string& recording) {
  std::vector<GuardFrame> frames;
  drev::engine::ReplayReader reader;
  EXPECT_TRUE(reader.Load(recording)) << reader.Error();
  drev::engine::ReplayFrame frame;
  for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
    if (!reader.DecodeFrame(i, frame)) continue;
    for (const drev::engine::ReplayObjectRecord& o : frame.objects)
      if (o.modelName.find("WinterGuard_Default.abc") != std::string::npos) frames.push_back({i, o.position.x, o.position.z});
  }
  return frames;
}

// Pixels of the guard's violet parka (red and blue well above green, blue the most) within
// `radius` of the picture's centre.
int ParkaPixelsNearCentre(const RgbaImage& image, int radius) {
  int n = 0;
  for (int y = image.height / 2 - radius; y < image.height / 2 + radius; ++y)
    for (int x = image.width / 2 - radius; x < image.width / 2 + radius; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const uint8_t* p = image.At(x, y);
      if (p[2] > 60 && p[2] >= p[0] && p[0] > p[1] + 25 && p[2] > p[1] + 45) ++n;
    }
  return n;
}

// The guard on patrol, recorded while the player hides in the course out of its sight: from the
// recording the test picks the first frame that has the guard within a step of each patrol
// node, in the command's order. Each of those frames dumped with the camera over its node
// looking straight down shows the parka at the picture's centre; the first node's frame seen
// over the last node does not.
TEST(MissionReplayTest, TheReplayDumpsShowTheGuardAtEachPatrolNodeInTurnWhileThePlayerHides) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "patrol"}, ChildOptions{}, folder).exit_code, 0);
  const ChildResult r = PlayMission(folder, "patrol", MissionScript("guard_patrol.script"),
                                    {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_SKIP_CINEMATIC", "1"},
                                     {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Guard01"},
                                     {"VORLEN_REPLAY_RECORD", "1"}, {"VORLEN_DUMP_INWORLD", "1"}},
                                    "", 450);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const size_t hidden = log.find("[input-script] mark hidden");
  ASSERT_NE(hidden, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  // No contact: the guard never saw the player.
  EXPECT_EQ(log.find("Guard01 doing reaction \"Attack"), std::string::npos);
  const std::string closed = "F1761: replay closed \xE2\x80\x94 ";
  const size_t at = log.rfind(closed);
  ASSERT_NE(at, std::string::npos);
  const size_t arrow = log.find("-> ", at), end = log.find('\n', at);
  ASSERT_LT(arrow, end);
  const std::string recording = log.substr(arrow + 3, end - arrow - 3);

  const std::vector<GuardFrame> frames = GuardFrames(recording);
  ASSERT_FALSE(frames.empty()) << "no frame drew the guard";
  const struct {
    const char* name;
    float x, z;
  } nodes[] = {{"PatrolA", 100, 100}, {"PatrolB", 500, 400}, {"PatrolC", 740, 600}};
  std::vector<uint32_t> chosen;
  size_t from = 0;
  for (const auto& n : nodes) {
    size_t i = from;
    while (i < frames.size() && std::hypot(frames[i].x - n.x, frames[i].z - n.z) >= 24) ++i;
    ASSERT_LT(i, frames.size()) << n.name << " not reached in turn; last at (" << frames.back().x << ","
                                << frames.back().z << ")";
    chosen.push_back(frames[i].index);
    from = i;
  }

  // One dump of a frame with the camera 220 over a node, looking down: the parka's pixels near
  // the picture's centre.
  const auto dumpOver = [&](uint32_t index, float x, float z, const std::string& name) {
    const std::string dumps = folder + "/" + name;
    std::filesystem::create_directories(dumps);
    const std::string camera = std::to_string(x) + "," + std::to_string(240) + "," + std::to_string(z) + ",89,0";
    const ChildResult played =
        RunChild(DREV_PROGRAM,
                 {"--flat", "--width", "640", "--height", "480", "--profile", folder + "/demo/demo_mission.profile",
                  "--replay", recording, "--replay-dump", dumps, "--replay-frames", std::to_string(index),
                  "--replay-camera", camera},
                 DemoMissionRunOptions(folder, {{"SDL_VIDEODRIVER", "offscreen"}}), dumps);
    EXPECT_EQ(played.exit_code, 0) << played.out.substr(played.out.size() > 4000 ? played.out.size() - 4000 : 0);
    RgbaImage image;
    for (const auto& entry : std::filesystem::directory_iterator(dumps))
      if (entry.path().extension() == ".png" && ReadPngFile(entry.path().string(), &image)) return ParkaPixelsNearCentre(image, 60);
    ADD_FAILURE() << "no dump of frame " << index << " in " << dumps;
    return -1;
  };
  for (size_t k = 0; k < chosen.size(); ++k) {
    SCOPED_TRACE(nodes[k].name);
    EXPECT_GT(dumpOver(chosen[k], nodes[k].x, nodes[k].z, nodes[k].name), 30) << "frame " << chosen[k];
  }
  EXPECT_EQ(dumpOver(chosen[0], nodes[2].x, nodes[2].z, "elsewhere"), 0) << "the first node's frame over the last node";
}

}  // namespace
}  // namespace drev::test
