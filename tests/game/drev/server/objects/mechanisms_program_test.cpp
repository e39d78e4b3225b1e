// The demo room's mechanisms as the program plays them, flat and in the simulated headset:
// the opening cinematic runs through its own camera (the client switches its view to it, in
// the headset the cinematic window), its lines and decision reach the client, and it ends with
// its camera's path or, asked to, by the skip; then the lock pick opens the lock (whose
// command swings the hinged door), the code breaker disables the keypad, the switch starts
// the platform's keyframer and the activation probe picks the intelligence item up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_LEVEL_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

namespace fs = std::filesystem;

// Whether a line of the log holds both texts (the sound front logs from its own thread).
bool HasLine(const std::string& log, const std::string& a, const std::string& b) {
  for (size_t at = log.find(a); at != std::string::npos; at = log.find(a, at + 1)) {
    const size_t end = log.find('\n', at);
    if (log.substr(at, end == std::string::npos ? std::string::npos : end - at).find(b) != std::string::npos)
      return true;
  }
  return false;
}

class MechanismsProgramTest : public testing::Test {
 protected:
  MechanismsProgramTest() {
    demo_ = (dir_.path() / "demo").string();
    const ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo_}, ChildOptions{}, dir_.path().string());
    EXPECT_EQ(made.exit_code, 0) << made.err;
    dumps_ = (dir_.path() / "dumps").string();
    fs::create_directories(dumps_);
  }

  // Plays the room until the opening and the mechanisms are done with.
  std::string Play(bool vr, bool skip) {
    ChildOptions options;
    options.working_dir = dir_.path().string();
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                       {"ASAN_OPTIONS", "detect_leaks=0"},
                       {"ALSOFT_DRIVERS", "null"},
                       {"VORLEN_AUTOSTART", "1"},
                       {"VORLEN_CINE_TRACE", "1"},
                       {"VORLEN_DLG_TRACE", "1"},
                       {"VORLEN_MSG_TRACE", "1"},
                       // From just short of the dossier, looking at it along +z.
                       {"VORLEN_ACT_PROBE", "200,24,420,0,0,1"},
                       {"VORLEN_AUTOCOMMAND", std::string("1:MSG ") + kDemoLockName + " (GADGET " +
                                                  std::to_string(kDemoLockPickAmmoId) + ")|1:MSG " + kDemoKeyPadName +
                                                  " (GADGET " + std::to_string(kDemoCodeBreakerAmmoId) +
                                                  ")|2:MSG Switch01 TRIGGER"},
                       {"VORLEN_DUMP_FRAMES", "1"},
                       {"VORLEN_DUMP_INTERVAL", "0.25"},
                       {"VORLEN_DUMP_DIR", dumps_}};
    if (skip) options.set_env.push_back({"VORLEN_SKIP_CINEMATIC", "1"});
    if (vr) {
      options.set_env.push_back({"SIMXR_NO_SLEEP", "1"});
      options.set_env.push_back({"SIMXR_REPORT", (dir_.path() / "runtime-report.txt").string()});
    } else {
      options.set_env.push_back({"SDL_VIDEODRIVER", "offscreen"});
    }
    options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                         "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART", "VORLEN_DUMP_INWORLD"};
    options.merge_streams = true;
    // Stopped once the opening is over and every mechanism showed its outcome (they run by
    // the server's steps, which a loaded machine may take longer over than the clock).
    const std::string over = skip ? std::string("SKIP -> '") + kDemoIntroName + "'" : "[cine] cinematic camera ended";
    options.stop_when = [over](const std::string& out) {
      if (out.find(over) == std::string::npos) return false;
      for (const char* text : {"[snd-al] 'Snd\\Props\\SecurityCamera\\Loop.wav' h=",
                               "[snd-al] 'Snd\\DemoChime.wav'", "] 'PlatformMover' active=0 keys=1 objs=1",
                               "[msg] server->client id=103 (-> InterfaceMgr)"})
        if (out.find(text) == std::string::npos) return false;
      return HasLine(out, "[snd-al] 'Snd/DemoClick.wav' h=", "pos=(4,56,592)");
    };
    options.stop_delay_seconds = 0.5 * kTimeScale;
    options.stop_after_seconds = 100 * kTimeScale;
    const ChildResult r =
        RunChild(DREV_PROGRAM, {vr ? "--vr" : "--flat", "--width", "480", "--height", "270", "--profile",
                                demo_ + "/demo_mission.profile"},
                 options, dir_.path().string());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
  }

  // What every run shows: the opening starts with the level.
  size_t CheckOpening(const std::string& log) {
    const size_t loading = FindInOrder(log, {"[server] loading world 'demo_room'"});
    return FindInOrder(log, {std::string("[ki224] CinematicTrigger '") + kDemoIntroName + "' init StartOn=1"}, loading);
  }

  void CheckMechanisms(const std::string& log, size_t from) {
    // The lock pick opens the lock, whose command swings the hinged door (its sound at the
    // door); the code breaker works at the keypad and then rings the chime.
    FindInOrder(log, {std::string("Sent Command 'MSG ") + kDemoLockName + " (GADGET"}, from);
    EXPECT_TRUE(HasLine(log, "[snd-al] 'Snd/DemoClick.wav' h=", "pos=(4,56,592)")) << "the hinged door's sound";
    // The security camera pans with its motor sound at its corner.
    EXPECT_NE(log.find("[snd-al] 'Snd\\Props\\SecurityCamera\\Loop.wav' h="), std::string::npos);
    FindInOrder(log, {std::string("Sent Command 'MSG ") + kDemoKeyPadName + " (GADGET", "[snd-al] 'Snd\\DemoChime.wav'"},
                from);
    // The platform: three keys, started by the switch.
    EXPECT_NE(log.find("[kf-key] == 3 keys, endTime=4.00, name='PlatformMover' =="), std::string::npos);
    FindInOrder(log, {"'MSG Switch01 TRIGGER'", "] 'PlatformMover' active=0 keys=1 objs=1"}, from);
    // The dossier, picked up by the activation probe: the server activates it, and the
    // player's intelligence message (info kind 18) reaches the client's interface. The
    // server's line and the client's come from two threads, each after the probe.
    const size_t probe = FindInOrder(log, {"[actprobe] firing MID_PLAYER_ACTIVATE"}, from);
    FindInOrder(log, {std::string("[activate] ACTIVATE -> '") + kDemoIntelName + "'"}, probe);
    FindInOrder(log, {"[msg] server->client id=103 (-> InterfaceMgr)", "[msg] 103 decoded: kind 18 "}, probe);
    for (const char* fault : {"ERROR", "did not load", "not available in this build: the dialogue window"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault;
  }

  TempDir dir_;
  std::string demo_;
  std::string dumps_;
};

// Left to run, the opening's camera goes live at the trigger's place, the player speaks the
// two lines, the second opens the decision window (nobody answers), and the last key of its
// keyframer's path turns the scene off (the one-time camera goes with it); the view returns to
// the player. The server's lines
// and the client's are checked each in their own order (two threads write them). The camera
// goes live where it stands for its first second, or (a busy machine drawing its first frame
// of it late) further along its path east. The position just after the camera went live.
size_t CheckOpeningRunsOut(const std::string& log, size_t from) {
  const size_t live = FindInOrder(log, {"[cine] cinematic camera live \xE2\x80\x94 view at ("}, from);
  float at[3] = {};
  EXPECT_TRUE(NumbersAfter(log, "", live, 3, at)) << log.substr(live, 80);
  EXPECT_GE(at[0], kDemoIntroCamera.x);
  EXPECT_LE(at[0], kDemoIntroCamera.x + 120);
  EXPECT_EQ(at[1], kDemoIntroCamera.y);
  EXPECT_EQ(at[2], kDemoIntroCamera.z);
  EXPECT_NE(log.find("[kf-key] == 3 keys, endTime=3.00, name='Intro01_KF"), std::string::npos);
  FindInOrder(log,
              {"[dlg] play 'Snd\\Dialogue\\4004.wav' by 'Player'", "[dlg] play 'Snd\\Dialogue\\4005.wav' by 'Player'",
               "[dlg-ct] 'Intro01' UpdateDialogue cur=1", "[kf-fire t=", "] 'Intro01' msg='OFF'",
               "[cine] cinematic camera ended"},
              live);
  FindInOrder(log,
              {"[msg] server->client id=25 decision prompt=4005 choices='4006 4007' -> window open",
               "[cine] cinematic camera ended"},
              live);
  EXPECT_EQ(log.find("[f450-skip"), std::string::npos);
  return live;
}

#if DREV_LEVEL_PROGRAM_VR
TEST_F(MechanismsProgramTest, InTheHeadsetTheOpeningShowsInTheCinematicWindow) {
  SimXrEnvironment env;
  const std::string log = Play(true, false);
  const size_t live = CheckOpeningRunsOut(log, CheckOpening(log));
  // The headset shows the cinematic camera's view in the cinematic window.
  FindInOrder(log, {"[vr] cinematic window: the cinematic camera at ("}, live);
  CheckMechanisms(log, live);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#else
TEST_F(MechanismsProgramTest, FlatTheOpeningRunsThroughItsCameraAndTheMechanismsWork) {
  const std::string log = Play(false, false);
  const size_t live = CheckOpeningRunsOut(log, CheckOpening(log));
  CheckMechanisms(log, live);
  // Frames are drawn from the cinematic camera while it is live.
  const std::vector<std::string> during = DumpsBetween(log, live, log.find("[cine] cinematic camera ended", live));
  EXPECT_FALSE(during.empty()) << "no frame dumped from the cinematic camera";
}

TEST_F(MechanismsProgramTest, FlatTheOpeningIsSkipped) {
  // Skipped while the level still loads: the scene ends before its first line, so neither the
  // lines nor the decision window come.
  const std::string log = Play(false, true);
  const size_t skipped = FindInOrder(log, {std::string("SKIP -> '") + kDemoIntroName + "'"}, CheckOpening(log));
  EXPECT_EQ(log.find("[msg] server->client id=25"), std::string::npos);
  EXPECT_EQ(log.find("Snd\\Dialogue\\4005.wav"), std::string::npos);
  CheckMechanisms(log, skipped);
}
#endif

}  // namespace
}  // namespace drev::test
