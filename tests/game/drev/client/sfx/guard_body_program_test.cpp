// The guard's body in the program (the demo data written with the sentry "Guard01"), with the
// game option that fades bodies ("FadeBodies" 1 in the stored settings) and a replay
// recording: the player walks into the room's north-east corner, where the guard sees it and
// fires; the player turns to the guard and shoots it dead. The body's client half (its effect
// message, id 38) comes, and in the recorded frames the body's model, opaque while the guard
// lived, fades: its alpha falls and never rises again (how far it gets in the run follows the
// machine's pace: the fade runs on the client's frame time).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"
#include "tools/replay_reader.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

// The guard's model's alpha in each recorded frame that draws it, with the frame's clock.
struct Seen {
  double clock = 0;
  float alpha = 1;
};

std::vector<Seen> GuardAlphas(const std::string& folder) {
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
        if (o.modelName.find("WinterGuard_Default.abc") != std::string::npos) seen.push_back({frame.clockSeconds, o.color.a});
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

TEST(GuardBodyProcessTest, FlatTheDeadGuardsBodyFades) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const std::string replays = folder + "/replays";
  fs::create_directories(replays);
  // The player's stored settings have bodies fade (as the game options menu saves them).
  std::ofstream(folder + "/autoexec.cfg") << "FadeBodies \"1\"\n";
  const std::string script = folder + "/input.txt";
  // Turned 40 degrees right, the player walks until the east wall has slid it into the corner.
  std::ofstream(script) << "600 motion 233 0\n+30 key down W\n";
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"},
               {"VORLEN_GAME_CONVARS", "HitDebug=1"}, {"VORLEN_REPLAY_RECORD", "1"},
               {"VORLEN_DUMP_DIR", replays}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_after_seconds = 150;
  // In the corner it stops; once the guard has fired at it, it turns to the guard (144 degrees
  // left and 6 down at 0.003 radians a pixel) and fires six shots, each held eight frames,
  // twenty apart. The run ends eight seconds after the body's own effect came (the recording
  // keeps what the frames drew, each with its clock: the fade is read from them, however far
  // a loaded machine got).
  int step = 0;
  size_t killed = std::string::npos;
  std::chrono::steady_clock::time_point body;
  options.stop_when = [&](const std::string& out) {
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
    if (step == 2 && (killed = out.find("Kill: Guard01 ")) != std::string::npos &&
        out.find("[sfx] id=38 ", killed) != std::string::npos) {
      body = std::chrono::steady_clock::now();
      step = 3;
    }
    if (step == 3 && std::chrono::steady_clock::now() - body > std::chrono::seconds(8)) {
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
  ASSERT_EQ(step, 4) << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);
  EXPECT_NE(FindInOrder(log, {"Kill: Guard01 ", "[body] 'Guard01_body' ", "[sfx] id=38 "}), std::string::npos);

  const std::vector<Seen> seen = GuardAlphas(replays);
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
