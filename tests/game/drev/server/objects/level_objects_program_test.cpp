// The demo mission's room as the program plays it, flat and in the simulated headset: the
// level's objects load with it, its music loads, and command texts (message 237 from the
// local client) fire the corridor trigger (its sound, the chime, the clock's 242), break the
// crate into debris and take the exit, after which the shell advances to the annex, whose
// score starts. Flat, the frame dumps show the crate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_LEVEL_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

namespace fs = std::filesystem;

#if DREV_LEVEL_PROGRAM_VR
// Distinct colours of every other pixel of the runtime's last eye image (binary PPM),
// counted to 64; 0 when unreadable.
int EyeColours(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || w <= 0 || h <= 0) return 0;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return 0;
  std::vector<uint32_t> seen;
  for (int y = 0; y < h && seen.size() < 64; y += 2) {
    for (int x = 0; x < w && seen.size() < 64; x += 2) {
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + start + (static_cast<size_t>(y) * w + x) * 3;
      const uint32_t c = p[0] | (p[1] << 8) | (p[2] << 16);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  }
  return static_cast<int>(seen.size());
}
#endif

class LevelObjectsProgramTest : public testing::Test {
 protected:
  LevelObjectsProgramTest() {
    demo_ = (dir_.path() / "demo").string();
    const ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo_}, ChildOptions{}, dir_.path().string());
    EXPECT_EQ(made.exit_code, 0) << made.err;
    dumps_ = (dir_.path() / "dumps").string();
    fs::create_directories(dumps_);
  }

  void PlayTheRoom(bool vr) {
    ChildOptions options;
    options.working_dir = dir_.path().string();
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                       {"ASAN_OPTIONS", "detect_leaks=0"},
                       {"ALSOFT_DRIVERS", "null"},
                       {"VORLEN_AUTOSTART", "1"},
                       {"VORLEN_CINE_TRACE", "1"},
                       {"VORLEN_MSG_TRACE", "1"},
                       // The trigger (which opens the door), the switch (which starts the
                       // platform's keyframer), the crate and the exit.
                       {"VORLEN_AUTOCOMMAND",
                        "1:MSG Trigger01 TRIGGER|2:MSG Switch01 TRIGGER|3:MSG Crate01 DESTROY|5:MSG Exit01 TRIGGER"},
                       {"VORLEN_DUMP_FRAMES", "1"},
                       {"VORLEN_DUMP_INTERVAL", "0.25"},
                       {"VORLEN_DUMP_INWORLD", "1"},
                       {"VORLEN_DUMP_DIR", dumps_}};
    if (vr) {
      options.set_env.push_back({"SIMXR_NO_SLEEP", "1"});
      options.set_env.push_back({"SIMXR_REPORT", (dir_.path() / "runtime-report.txt").string()});
    } else {
      options.set_env.push_back({"SDL_VIDEODRIVER", "offscreen"});
    }
    options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                         "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART"};
    options.merge_streams = true;
    options.stop_when_output_has = {"[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1"};
    options.stop_delay_seconds = 1.5;
    options.stop_after_seconds = 100 * kTimeScale;
    // Small frames: a busy machine still draws several between the commands.
    const ChildResult r =
        RunChild(DREV_PROGRAM, {vr ? "--vr" : "--flat", "--width", "480", "--height", "270", "--profile",
                                demo_ + "/demo_mission.profile"},
                 options, dir_.path().string());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string& log = r.out;

    // The room and its objects: the light, the fire and the objective marker reach the client
    // as effect messages; the level's music loads from the score folder it names.
    const size_t loading = FindInOrder(log, {"[server] loading world 'demo_room'"});
    for (const char* text : {"[msg] server->client effect id=21", "[msg] server->client effect id=30",
                             "[msg] server->client effect id=44", "Level music loaded: Music/DemoScore"}) {
      EXPECT_NE(log.find(text, loading), std::string::npos) << text;
    }
    // The score starts in the room: the server's music picks the quiet mood's intensity once the
    // client is in the world, and the client plays it (message 153).
    FindInOrder(log, {"Level music loaded: Music/DemoScore", "Choosing Mood \"None\"", "Music play: intensity 1"},
                loading);
    const size_t room = FindInOrder(log, {"[server] level 'demo_room' loaded", "[gstate] 2 -> 1"}, loading);
    // The trigger, from the command text of the local single-player client.
    const size_t triggered = FindInOrder(
        log, {"[msg] client->server id=237 'MSG Trigger01 TRIGGER'", "Sent Command 'MSG Trigger01 TRIGGER'",
              "[trig-act t=", "] Trigger01", "[msg] server->client id=242 (-> InterfaceMgr)"},
        room);
    EXPECT_NE(log.find("[snd-al] 'Snd/DemoClick.wav'", room), std::string::npos) << "the trigger's sound";
    // The platform's keyframer found its three keys at its first update and starts from the
    // switch.
    EXPECT_NE(log.find("[kf-key] == 3 keys, endTime=4.00, name='PlatformMover' ==", loading), std::string::npos);
    FindInOrder(log, {"[msg] client->server id=237 'MSG Switch01 TRIGGER'", "] 'PlatformMover' active=0 keys=1 objs=1"}, room);
    EXPECT_NE(log.find("[snd-al] 'Snd\\DemoChime.wav'", room), std::string::npos) << "the chime it turned on";
    // The crate breaks into debris (an instant effect, bound to no object).
    const size_t broken = FindInOrder(log, {"Sent Command 'MSG Crate01 DESTROY'", "[msg] server->client effect id=16 object=0"},
                                      triggered);
    // The exit: the level exit travels as message 102 and the shell advances to the annex,
    // whose score (the same folder) starts playing.
    const size_t exited = FindInOrder(log, {"Sent Command 'MSG Exit01 TRIGGER'", "] Exit01",
                                            "[f449-exit] 'Exit01' Activate -> ExitLevel (FadeOut=0.00)"},
                                      broken);
    const size_t annex =
        FindInOrder(log, {"[f449-load] loading 'Worlds\\DemoAnnex' (mission=0 level=1)",
                          "[msg] client->server id=180 (load type 2 'Worlds\\DemoAnnex'",
                          "[server] loading world 'DemoAnnex'"},
                    exited);
    // The server's report and the client's music come from two threads: each after the load.
    for (const char* text : {"[server] level 'DemoAnnex' loaded", "Music play: intensity"}) {
      EXPECT_NE(log.find(text, annex), std::string::npos) << text;
    }
    for (const char* fault : {"ERROR", "failed to play", "play failed", "did not load"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault;

    if (!vr) {
      // The crate shows in the room (a busy machine draws too few frames to time its break).
      int most = 0;
      std::string counts;
      for (const std::string& dump : DumpsBetween(log, loading, log.find("[server] loading world 'DemoAnnex'"))) {
        const int n = CrateWoodPixels(dump);
        most = std::max(most, n);
        counts += std::to_string(n) + " ";
      }
      EXPECT_GT(most, 100) << "crate pixels of the room's dumps: " << counts;
    }
#if DREV_LEVEL_PROGRAM_VR
    if (vr) {
      EXPECT_GE(EyeColours((dir_.path() / "runtime-report.txt.eye0.ppm").string()), 32) << "the annex";
    }
#endif
  }

  TempDir dir_;
  std::string demo_;
  std::string dumps_;
};

#if DREV_LEVEL_PROGRAM_VR
TEST_F(LevelObjectsProgramTest, TheRoomsObjectsInTheHeadset) {
  SimXrEnvironment env;
  PlayTheRoom(true);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#else
TEST_F(LevelObjectsProgramTest, TheRoomsObjectsFlat) { PlayTheRoom(false); }
#endif

}  // namespace
}  // namespace drev::test
