// The program with the game's client shell on the demo mission, driven by the automation
// switches as the scripted input: the shell starts mission 0 in the room, saves to slot 9,
// advances to the annex (a next-level load), and a second run loads slot 9 back (a restore).
// The frames after each load show the level, flat (frame dumps) and in the simulated headset
// (the runtime's eye images).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#if DREV_CLIENT_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

namespace fs = std::filesystem;

// The texts in order, each after the one before; the position after the last, npos when one
// is missing (reported).
size_t FindInOrder(const std::string& log, const std::vector<std::string>& texts, size_t from = 0) {
  size_t at = from;
  for (const std::string& text : texts) {
    const size_t found = log.find(text, at);
    EXPECT_NE(found, std::string::npos) << "missing after byte " << at << ": " << text;
    if (found == std::string::npos) return std::string::npos;
    at = found + text.size();
  }
  return at;
}

// The files of the "Dumped frame → " lines between the two positions.
std::vector<std::string> DumpsBetween(const std::string& log, size_t from, size_t to) {
  std::vector<std::string> files;
  const std::string mark = "Dumped frame \xE2\x86\x92 ";
  for (size_t at = from == std::string::npos ? to : log.find(mark, from); at < to && at != std::string::npos;
       at = log.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    files.push_back(log.substr(start, log.find('\n', start) - start));
  }
  return files;
}

// Distinct colours of every other pixel, counted to 64 (a cleared frame has one).
int DistinctColours(const uint8_t* rgb, int width, int height, int stride) {
  std::vector<uint32_t> seen;
  for (int y = 0; y < height && seen.size() < 64; y += 2)
    for (int x = 0; x < width && seen.size() < 64; x += 2) {
      const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * stride;
      const uint32_t c = p[0] | (p[1] << 8) | (p[2] << 16);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  return static_cast<int>(seen.size());
}

int DumpColours(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return 0;
  return DistinctColours(image.pixels.data(), image.width, image.height, 4);
}

// The most colours of the dumps between the positions: the drawing thread's frames trail the
// game state by a few frames, so the view is judged over the dumps of a stretch of play.
int MostDumpColours(const std::string& log, size_t from, size_t to) {
  int most = 0;
  for (const std::string& file : DumpsBetween(log, from, to)) most = std::max(most, DumpColours(file));
  return most;
}

#if DREV_CLIENT_PROGRAM_VR
// The runtime's last eye image (binary PPM); 0 colours when unreadable.
int EyeColours(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || w <= 0 || h <= 0) return 0;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return 0;
  return DistinctColours(reinterpret_cast<const uint8_t*>(bytes.data()) + start, w, h, 3);
}
#endif

struct MissionRun {
  std::string log;  // stdout and stderr in the order written
  int exit_code = -1;
};

class ClientShellProgramTest : public testing::Test {
 protected:
  ClientShellProgramTest() {
    demo_ = (dir_.path() / "demo").string();
    const ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo_}, ChildOptions{}, dir_.path().string());
    EXPECT_EQ(made.exit_code, 0) << made.err;
    dumps_ = (dir_.path() / "dumps").string();
    fs::create_directories(dumps_);
  }

  // One run in the test's folder (its Save folder kept between runs), stopped shortly after
  // the texts showed in order: flat, once a frame of play was dumped after them; in the
  // headset, once the runtime had a moment to take the eye images.
  MissionRun Run(bool vr, std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> until) {
    ChildOptions options;
    options.working_dir = dir_.path().string();
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                       {"ASAN_OPTIONS", "detect_leaks=0"},
                       {"ALSOFT_DRIVERS", "null"},
                       {"VORLEN_MSG_TRACE", "1"},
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
    options.set_env.insert(options.set_env.end(), env.begin(), env.end());
    options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOSTART",
                         "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART",
                         "VORLEN_GAME_CONVARS"};
    options.merge_streams = true;
    if (!vr) until.push_back("Dumped frame \xE2\x86\x92 ");
    options.stop_when_output_has = until;
    options.stop_delay_seconds = vr ? 1.5 : 0.3;
    options.stop_after_seconds = 45;
    const ChildResult r = RunChild(DREV_PROGRAM, {vr ? "--vr" : "--flat", "--profile", demo_ + "/demo_mission.profile"},
                                   options, dir_.path().string());
    return {r.out, r.exit_code};
  }

  void PlayTheMission(bool vr) {
    // The room: started as mission 0, saved after 1 s of play, left for the annex after 2.
    // The room's world properties name its environment map and music: the music loads on
    // entering the room and, asked for again by the annex's, plays.
    const MissionRun first =
        Run(vr, {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_AUTOSAVE", "1"}, {"VORLEN_AUTOADVANCE", "2"}},
            {"[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1"});
    ASSERT_EQ(first.exit_code, 0) << first.log;
    const std::string& log = first.log;
    // The try's line follows the load request it made.
    const size_t started = FindInOrder(log, {"GameClientShell created", "[gstate] 0 -> 2",
                                             "[f449-load] loading 'Worlds\\demo_room' (mission=0 level=0)",
                                             "[msg] client->server id=180 (load type 1 'Worlds\\demo_room'",
                                             "[autostart] StartMission(0) attempt 1 -> 1 (state=2)"});
    const size_t room = FindInOrder(log,
                                    {"[f449-loadgame] server received MID_LOAD_GAME", "[server] loading world 'demo_room'",
                                     "EngineClient::EnterWorld: player entered the world",
                                     "[msg] server->client id=215 (-> InterfaceMgr)",
                                     "Environment map set to Tex/Glass.dtx.", "Level music loaded: Music/DemoScore (",
                                     "[msg] client->server id=201", "[gstate] 2 -> 1"},
                                    started);
    const size_t annex = FindInOrder(
        log,
        {"[msg] client->server id=181", "slot 9 'Save\\Slot09.sav' -> 1", "[autoadvance] t=",
         "[f449-advance] mission=0 level=0 numLevels=2 pending=0 custom=0 -> action=1 next=1",
         "[f449-deferred] executing action=1 (mission=0 level=1)",
         "[f449-load] loading 'Worlds\\DemoAnnex' (mission=0 level=1)",
         "[msg] client->server id=180 (load type 2 'Worlds\\DemoAnnex'", "[f449-loadgame] server received MID_LOAD_GAME",
         "[server] loading world 'DemoAnnex'", "Music play: intensity 0", "[server] level 'DemoAnnex' loaded",
         "[gstate] 2 -> 1"},
        room);
    EXPECT_EQ(log.find("Level music loaded", room), std::string::npos) << "the same music is not loaded again";
    EXPECT_NE(log.find("[autosave] t="), std::string::npos);
    EXPECT_EQ(log.find("[autostart] StartMission(0) attempt 2"), std::string::npos) << "one try starts the mission";
    for (const char* fault : {"Couldn't initialize", "couldn't start mission", "back to the menus", "ERROR"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault;
    EXPECT_NE(ReadWholeFile((dir_.path() / "Save" / "Save1001.ini").string()).find("SaveGame09=Worlds\\demo_room||0"),
              std::string::npos);
    if (!vr) {
      EXPECT_GE(MostDumpColours(log, room, log.find("[gstate] 1 -> 2", room)), 32) << "the room, not a clear colour";
      EXPECT_GE(MostDumpColours(log, annex, log.size()), 32) << "the annex, not a clear colour";
    }
#if DREV_CLIENT_PROGRAM_VR
    if (vr) {
      EXPECT_GE(EyeColours((dir_.path() / "runtime-report.txt.eye0.ppm").string()), 32) << "the annex in the headset";
    }
#endif

    // Slot 9 loads back: the room restored from the save.
    const MissionRun second = Run(vr, {{"VORLEN_AUTOLOAD", "9"}},
                                  {"RestoreObjects: restored", "[gstate] 2 -> 1"});
    ASSERT_EQ(second.exit_code, 0) << second.log;
    const size_t restored = FindInOrder(
        second.log, {"[autoload] slot 9 key=SaveGame09 world='Worlds\\demo_room' file='Save\\Slot09.sav'",
                     "[msg] client->server id=180 (load type 3 'Worlds\\demo_room' restore 'Save\\Slot09.sav')",
                     "[f449-loadgame] server received MID_LOAD_GAME", "[server] loading world 'demo_room'",
                     "RestoreObjects: restored ", " objects from Save/Slot09.sav", "[gstate] 2 -> 1"});
    // The room's level objects come back, its WorldProperties first.
    const size_t count = second.log.find("RestoreObjects: restored ");
    ASSERT_NE(count, std::string::npos);
    EXPECT_GE(std::atoi(second.log.c_str() + count + std::strlen("RestoreObjects: restored ")), 8) << second.log;
    EXPECT_EQ(second.log.find("ERROR"), std::string::npos) << second.log;
    if (!vr) {
      EXPECT_GE(MostDumpColours(second.log, restored, second.log.size()), 32) << "the restored room";
    }
#if DREV_CLIENT_PROGRAM_VR
    if (vr) {
      EXPECT_GE(EyeColours((dir_.path() / "runtime-report.txt.eye0.ppm").string()), 32) << "the restored room";
    }
#endif
  }

  TempDir dir_;
  std::string demo_;
  std::string dumps_;
};

#if DREV_CLIENT_PROGRAM_VR
TEST_F(ClientShellProgramTest, TheDemoMissionInTheHeadset) {
  SimXrEnvironment env;
  PlayTheMission(true);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#else
TEST_F(ClientShellProgramTest, TheDemoMissionFlat) { PlayTheMission(false); }
#endif

}  // namespace
}  // namespace drev::test
