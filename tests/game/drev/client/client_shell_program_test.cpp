// The program with the game's client shell on the demo mission, driven by the automation
// switches as the scripted input: the shell starts mission 0 in the room and saves to slot 9,
// a second run loads slot 9 back (a restore), and a third starts the mission again and
// advances to the annex (a next-level load). The frames after each load show the level, flat
// (frame dumps) and in the simulated headset (the runtime's eye images).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_CLIENT_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

namespace fs = std::filesystem;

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

// A level drawn, not a clear colour.
constexpr int kLevelColours = 32;

// Whether a dump after the texts (in order) shows a level: what a flat run waits for, since
// under load the drawing thread may take seconds for its first frames of play. Each dump is
// read once.
class LevelDumpWatch {
 public:
  explicit LevelDumpWatch(std::vector<std::string> after) : after_(std::move(after)) {}
  bool operator()(const std::string& out) {
    size_t at = 0;
    for (const std::string& text : after_) {
      at = out.find(text, at);
      if (at == std::string::npos) return false;
      at += text.size();
    }
    // A line still being written is left for the next look.
    const size_t complete = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
    for (const std::string& file : DumpsBetween(out, at, complete)) {
      auto [it, fresh] = colours_.emplace(file, 0);
      if (fresh) it->second = DumpColours(file);
      if (it->second >= kLevelColours) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> after_;
  std::map<std::string, int> colours_;
};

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

  // One run in the test's folder (its Save folder kept between runs), stopped once the texts
  // showed in order: flat, once a dump after them shows a level (however long the drawing
  // thread takes for it); in the headset, after a moment for the runtime's eye images. The
  // time limit only bounds a run that hangs. A dump every half second: a run has at most 80,
  // and at a quarter second the room's loading hold, its opening and the second of play
  // before the save took 41 on a machine at a load of 50.
  MissionRun Run(bool vr, std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> until) {
    ChildOptions options;
    options.working_dir = dir_.path().string();
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                       {"ASAN_OPTIONS", "detect_leaks=0"},
                       {"ALSOFT_DRIVERS", "null"},
                       {"VORLEN_MSG_TRACE", "1"},
                       {"VORLEN_CINE_TRACE", "1"},
                       {"VORLEN_DUMP_FRAMES", "1"},
                       {"VORLEN_DUMP_INTERVAL", "0.5"},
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
    options.stop_when_output_has = until;
    if (!vr) options.stop_when = LevelDumpWatch(until);
    options.stop_delay_seconds = (vr ? 1.5 : 0) * kTimeScale;
    options.stop_after_seconds = 240 * kTimeScale;
    const ChildResult r = RunChild(DREV_PROGRAM, {vr ? "--vr" : "--flat", "--profile", demo_ + "/demo_mission.profile"},
                                   options, dir_.path().string());
    return {r.out, r.exit_code};
  }

  // Mission 0 started in the room, whose world properties name its environment map and music;
  // the position after its play began.
  static size_t StartedInTheRoom(const std::string& log) {
    // The try's line follows the load request it made.
    const size_t started = FindInOrder(log, {"[gstate] 0 -> 3", "GameClientShell created",
                                             "[f449-load] loading 'Worlds\\demo_room' (mission=0 level=0)",
                                             "[msg] client->server id=180 (load type 1 'Worlds\\demo_room'",
                                             "[autostart] StartMission(0) attempt 1 -> 1 (state=2)"});
    EXPECT_EQ(log.find("[autostart] StartMission(0) attempt 2"), std::string::npos) << "one try starts the mission";
    for (const char* fault : {"Couldn't initialize", "couldn't start mission", "back to the menus", "ERROR"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault;
    return FindInOrder(log,
                       {"[f449-loadgame] server received MID_LOAD_GAME", "[server] loading world 'demo_room'",
                        "EngineClient::EnterWorld: player entered the world",
                        "[msg] server->client id=215 (-> InterfaceMgr)", "Environment map set to Tex/Glass.dtx.",
                        "Level music loaded: Music/DemoScore (", "[msg] client->server id=201", "[gstate] 2 -> 1"},
                       started);
  }

  // The room's dust (a level particle system, effect 3) and steam vent (35) reach the client's
  // effect manager, which routes them.
  static void ExpectRoomEffects(const std::string& log, const char* where) {
    for (const char* id : {"3", "35"}) {
      EXPECT_NE(log.find(std::string("[msg] server->client effect id=") + id + " "), std::string::npos)
          << where << ": effect " << id;
      EXPECT_NE(log.find(std::string("[sfx] id=") + id + " obj="), std::string::npos) << where << ": effect " << id;
      // (The pool's volume effect, id 11, is one the router drops by design.)
      EXPECT_EQ(log.find(std::string("[sfx] id ") + id + " not routed by HandleSFXMsg"), std::string::npos)
          << where << ": effect " << id;
    }
  }

  void PlayTheMission(bool vr) {
    // The room: started as mission 0 and saved to slot 9 after 1 s of play.
    const MissionRun first = Run(vr, {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_AUTOSAVE", "1"}},
                                 {"[gstate] 2 -> 1", "slot 9 'Save\\Slot09.sav' -> 1"});
    ASSERT_EQ(first.exit_code, 0) << first.log;
    const size_t room = StartedInTheRoom(first.log);
    FindInOrder(first.log, {"[msg] client->server id=181", "[autosave] t=", "slot 9 'Save\\Slot09.sav' -> 1"}, room);
    EXPECT_NE(ReadWholeFile((dir_.path() / "Save" / "Save1001.ini").string()).find("SaveGame09=Worlds\\demo_room||0"),
              std::string::npos);
    if (!vr) {
      EXPECT_GE(MostDumpColours(first.log, room, first.log.size()), kLevelColours) << "the room, not a clear colour";
    }
    ExpectRoomEffects(first.log, "the room");
    // The pool's water volume makes its surface grid; the effect class is there to take it.
    EXPECT_NE(first.log.find("[sfx] id=1 obj="), std::string::npos) << "the pool's surface grid";
    EXPECT_EQ(first.log.find("(CPolyGridFX) is not available"), std::string::npos);
    // The room's AI navigation is built from the level, and saved with the game.
    EXPECT_NE(first.log.find("Added 12 volumes, 34 connections"), std::string::npos) << first.log;
    for (const char* seam : {"the AI attribute manager", "the AI navigation data"}) {
      EXPECT_EQ(first.log.find(std::string(seam) + " is not available"), std::string::npos) << seam;
      EXPECT_EQ(first.log.find(std::string(seam) + " (volumes, regions, nodes) is not available"), std::string::npos)
          << seam;
    }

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
    // The autosave's navigation block is taken as it was written: no refusal, no rebuild.
    EXPECT_NE(second.log.find("[server] AI navigation data restored: 12 volumes, 7 nodes, 1 regions"),
              std::string::npos)
        << second.log;
    for (const char* refusal : {"refused restore", "restore refused", "save header world"}) {
      EXPECT_EQ(second.log.find(refusal), std::string::npos) << refusal << "\n" << second.log;
    }
    EXPECT_EQ(second.log.find("Added 12 volumes"), std::string::npos) << second.log;
    ExpectRoomEffects(second.log, "the restored room");  // their effect messages replayed
    if (!vr) {
      EXPECT_GE(MostDumpColours(second.log, restored, second.log.size()), kLevelColours) << "the restored room";
    }
#if DREV_CLIENT_PROGRAM_VR
    if (vr) {
      EXPECT_GE(EyeColours((dir_.path() / "runtime-report.txt.eye0.ppm").string()), kLevelColours) << "the restored room";
    }
#endif

    // The mission again, left for the annex after 2 s in the room: the music loaded on
    // entering the room is asked for again in the annex and plays without loading again.
    const MissionRun third = Run(vr, {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_AUTOADVANCE", "2"}},
                                 {"[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1"});
    ASSERT_EQ(third.exit_code, 0) << third.log;
    const std::string& log = third.log;
    const size_t room_again = StartedInTheRoom(log);
    const size_t annex = FindInOrder(
        log,
        {"[autoadvance] t=", "[f449-advance] mission=0 level=0 numLevels=2 pending=0 custom=0 -> action=1 next=1",
         "[f449-deferred] executing action=1 (mission=0 level=1)",
         "[f449-load] loading 'Worlds\\DemoAnnex' (mission=0 level=1)",
         "[msg] client->server id=180 (load type 2 'Worlds\\DemoAnnex'", "[f449-loadgame] server received MID_LOAD_GAME",
         "[server] loading world 'DemoAnnex'", "[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1"},
        room_again);
    // The client's music and the server's loaded step run on their own threads. The intensity is
    // the one the server's music last chose in the room (its mood's, once a player switches its
    // events on; 0 before any choice).
    FindInOrder(log, {"[server] loading world 'DemoAnnex'", "Music play: intensity "}, room_again);
    // The annex has navigation of its own, built when it loads.
    FindInOrder(log, {"[server] loading world 'DemoAnnex'", "Added 5 volumes, 12 connections"}, room_again);
    EXPECT_EQ(log.find("WARNING: Volume"), std::string::npos) << "the volumes are wide enough";
    EXPECT_EQ(log.find("Level music loaded", room_again), std::string::npos) << "the same music is not loaded again";
    if (!vr) {
      EXPECT_GE(MostDumpColours(log, annex, log.size()), kLevelColours) << "the annex, not a clear colour";
    }
#if DREV_CLIENT_PROGRAM_VR
    if (vr) {
      EXPECT_GE(EyeColours((dir_.path() / "runtime-report.txt.eye0.ppm").string()), kLevelColours)
          << "the annex in the headset";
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

// Without a mission to start the program shows the splash and, with the intro skipped, the
// folder the debug tunable names; the demo's fonts load.
TEST_F(ClientShellProgramTest, TheSplashOpensTheDebugFolder) {
  ChildOptions options;
  options.working_dir = dir_.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"ALSOFT_DRIVERS", "null"},
                     {"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_SKIP_INTRO", "1"}, {"VORLEN_DBG_FOLDER", "5"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOSTART", "VORLEN_AUTOLOAD",
                       "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART", "VORLEN_GAME_CONVARS"};
  options.merge_streams = true;
  options.stop_when_output_has = {"[gstate] 0 -> 3", "[gstate] 3 -> 7", "[menu] folder 0 -> 5"};
  options.stop_after_seconds = 240 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo_ + "/demo_mission.profile"}, options,
                                 dir_.path().string());
  FindInOrder(r.out, {"[gstate] 0 -> 3", "GameClientShell created", "[gstate] 3 -> 7", "[menu] folder 0 -> 5"});
  EXPECT_EQ(r.out.find("No game fonts loaded"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Video file not found"), std::string::npos) << "the intro was skipped";
}
#endif

}  // namespace
}  // namespace drev::test
