// The program on the demo mission in the annex, flat (scripted keys and mouse) and in the
// simulated headset (scripted controllers): the player steps to the right, clear of the
// annex's mine, until in line with "Dog01" behind its fence in the east corner, and walks
// toward it into its view; the dog spots it ("player spotted", its dispatch of "TARGET
// Player;BARK"), runs to its fence node, jumps against the fence and barks (the node's backup
// call goes out once, at the first bark) in its own voice. The player fires once straight
// ahead (the shot passes over the dog), takes aim from where that shot started and went to
// the dog's body and shoots it dead; the dog's body stays. The replay recorded meanwhile
// shows the dog's record (the dog's model) at the fence node playing FenceJump and FenceBark,
// then Death2 to the end. Each step waits for what the program logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#include "tools/replay_reader.h"
#if DREV_DOG_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

// The fence node's backup call ("MSG AnnexLight1 ON") as the command manager hands it on.
constexpr const char* kBackupLine = "[trigmsg] target='AnnexLight1' msg='ON'";

// The dog's voice: the server's dialogue plays its bark, the player's sound system its bark
// and its death cry.
constexpr const char* kBarkLine = "[dlg] play 'Snd\\DogBark.wav' by 'Dog01'";
constexpr const char* kBarkHeard = "[snd-al] 'Snd\\DogBark.wav'";
constexpr const char* kDeathHeard = "[snd-al] 'Snd\\DogDeath.wav'";
constexpr const char* kBody = "[body] 'Dog01_body' at (";
constexpr const char* kSpotted = "[aistate] 'Dog01' dispatch 'TARGET Player;BARK'";

// The vector of the first "<prefix>(x,y,z)" at or after `from`.
bool VectorAfter(const std::string& log, const char* prefix, size_t from, KRVector* v) {
  const size_t found = log.find(prefix, from);
  if (found == std::string::npos) return false;
  const std::string format = std::string(prefix) + "%f,%f,%f)";
  return std::sscanf(log.c_str() + found, format.c_str(), &v->x, &v->y, &v->z) == 3;
}

// Where the line of the bullet damage that killed the dog starts.
size_t DeathAt(const std::string& log) {
  for (size_t at = log.find("[damage] 'Dog01' type 2 "); at != std::string::npos;
       at = log.find("[damage] 'Dog01' type 2 ", at + 1)) {
    const size_t end = log.find('\n', at);
    if (end != std::string::npos && log.compare(end - 7, 7, " (dead)") == 0) return at;
  }
  return std::string::npos;
}

// The last "[follow] pre=(x,y,z)" position logged at or before `before`.
bool PlayerAt(const std::string& log, size_t before, KRVector* at) {
  const size_t found = log.rfind("[follow] pre=(", before);
  return found != std::string::npos &&
         std::sscanf(log.c_str() + found, "[follow] pre=(%f,%f,%f)", &at->x, &at->y, &at->z) == 3;
}

// The turn (radians; yaw toward +x, pitch up) from the direction of the first shot fired at
// or after `from` to the dog's body node ("jnt1", 2 above its origin), seen from where the
// server's hit scan of that shot started; the dog's place from its last position probe. False
// until all of it is logged.
bool TurnToTheDog(const std::string& out, size_t from, float* yaw, float* pitch) {
  KRVector start, aim, dog;
  const size_t fired = out.find("server fire recv: ", from);
  const size_t probe = out.rfind("[posprobe] 'Dog01' pos=(");
  if (fired == std::string::npos || probe == std::string::npos || !VectorAfter(out, "[dovector] from=(", fired, &start) ||
      !VectorAfter(out, "dir=(", fired, &aim) || !VectorAfter(out, "[posprobe] 'Dog01' pos=(", probe, &dog)) {
    return false;
  }
  const KRVector to{dog.x - start.x, dog.y + 2 - start.y, dog.z - start.z};
  const auto yawOf = [](const KRVector& v) { return std::atan2(v.x, v.z); };
  const auto pitchOf = [](const KRVector& v) { return std::atan2(v.y, std::hypot(v.x, v.z)); };
  *yaw = yawOf(to) - yawOf(aim);
  *pitch = pitchOf(to) - pitchOf(aim);
  return true;
}

// Dead and its body made.
bool DeadWithItsBody(const std::string& out) {
  const size_t dead = DeathAt(out);
  return dead != std::string::npos && out.find(kBody, dead) != std::string::npos;
}

#if !DREV_DOG_PROGRAM_VR
// The flat run: the keys and mouse the test appends as the log shows what they wait for.
struct DogRun {
  std::string script;
  int phase = 0;
  size_t firstShot = std::string::npos;  // where the log stood when the first shot was fired
  void Append(const std::string& lines) { std::ofstream(script, std::ios::app) << lines; }
  bool Step(const std::string& out) {
    if (phase == 0) {
      const size_t annex = out.find("[server] level 'DemoAnnex' loaded");
      if (annex == std::string::npos || out.find("[gstate] 2 -> 1", annex) == std::string::npos) return false;
      // To the right, clear of the mine ahead of the start, until in line with the dog.
      Append("+5 key down D\n");
      phase = 1;
    }
    if (phase == 1) {
      const size_t sidestep = out.find(": key down D\n");
      KRVector p;
      if (sidestep == std::string::npos || !PlayerAt(out, std::string::npos, &p) ||
          out.rfind("[follow] pre=(") < sidestep || p.x < kDemoDog.x - 12) {
        return false;
      }
      Append("+0 key up D\n+2 key down W\n");
      phase = 2;
    }
    if (phase == 2) {
      // Forward into its view, stopping once it has spotted the player.
      if (out.find(kSpotted) == std::string::npos) return false;
      Append("+0 key up W\n");
      phase = 3;
    }
    if (phase == 3) {
      // Barking at the fence: the first bark has called for backup. A shot straight ahead.
      if (out.find(kBackupLine) == std::string::npos) return false;
      firstShot = out.size();
      Append("+30 button down left\n+8 button up left\n");
      phase = 4;
    }
    if (phase == 4) {
      // Turned to its body (0.003 radians a pixel of mouse motion, down for a positive one),
      // three shots.
      float yaw = 0, pitch = 0;
      if (!TurnToTheDog(out, firstShot, &yaw, &pitch)) return false;
      const int dx = static_cast<int>(std::lround(yaw / 0.003f));
      const int dy = static_cast<int>(std::lround(-pitch / 0.003f));
      Append("+5 motion " + std::to_string(dx) + " " + std::to_string(dy) + "\n" +
             "+20 button down left\n+8 button up left\n+20 button down left\n+8 button up left\n"
             "+20 button down left\n+8 button up left\n");
      phase = 5;
    }
    if (phase == 5) {
      // Dead, its body left: some frames of the body, then the end of the run.
      if (!DeadWithItsBody(out)) return false;
      Append("+120 quit\n");
      phase = 6;
      return true;
    }
    return false;
  }
};

#endif

struct DogSeen {
  std::set<std::string> animations;  // those played at the fence node
  std::string last;                  // the last one drawn there
  size_t frames = 0;
};

DogSeen ReadReplay(const std::string& file) {
  DogSeen seen;
  drev::engine::ReplayReader reader;
  if (!reader.Load(file)) return seen;
  const std::vector<std::string>& names = DemoDogAnimations();
  seen.frames = reader.FrameCount();
  for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
    drev::engine::ReplayFrame frame;
    if (!reader.DecodeFrame(i, frame)) continue;
    for (const drev::engine::ReplayObjectRecord& o : frame.objects) {
      if (o.modelName.find("Dog_Default") == std::string::npos) continue;
      const uint32_t anim = o.mainTracker.animIndex;
      const float dx = o.position.x - kDemoDogFence.x, dz = o.position.z - kDemoDogFence.z;
      if (anim >= names.size() || dx * dx + dz * dz > 40.0f * 40.0f) continue;
      seen.animations.insert(names[anim]);
      seen.last = names[anim];
    }
  }
  return seen;
}

// What both runs show: the dog spots the player and barks at its fence in its voice, the
// player's first shot passes over it, an aimed one kills it and its body stays; the annex's
// recording in `replays` shows it at the fence jumping, barking and last lying in Death2.
void ExpectTheDogBarksAndDies(const std::string& log, const std::string& replays) {
  // The annex loads with the dog and its fence node; no model or animation is missing.
  const size_t annex = FindInOrder(log, {"[server] level 'DemoAnnex' loaded"});
  EXPECT_EQ(log.find("Dog_Default.abc' refused"), std::string::npos);
  EXPECT_EQ(log.find("Bad AI Attribute Template referenced! : AI_BAD_Dog"), std::string::npos);
  // It spots the player, then barks: the backup call goes out once.
  const size_t spotted = FindInOrder(log, {">>>>>>>>>>>>>player spotted", kSpotted}, annex);
  const std::string backup = kBackupLine;
  const size_t barked = FindInOrder(log, {backup}, spotted);
  EXPECT_EQ(log.find(backup, barked), std::string::npos) << "the backup call went out twice";
  // It barks in its voice, and the player hears it.
  EXPECT_NE(FindInOrder(log, {kBarkLine, kBarkHeard}, spotted), std::string::npos);
  // The first shot passes over it into the far wall; an aimed one meets its hit box and a hit
  // sphere of its nodes, and the pistol's round kills it (15 hit points); it cries out and its
  // body lies where it fell.
  const size_t over = FindInOrder(log, {"[dovector] from=(", "Vector hit: WORLD "}, barked);
  const size_t hit = FindInOrder(log, {"Checking hit nodes", "...........using ''"}, over);
  const size_t dead = DeathAt(log);
  ASSERT_NE(dead, std::string::npos);
  EXPECT_LT(hit, dead);
  KRVector body;
  ASSERT_TRUE(VectorAfter(log, kBody, dead, &body));
  EXPECT_LT(std::hypot(body.x - kDemoDogFence.x, body.z - kDemoDogFence.z), 8.0f);
  EXPECT_NE(log.find(kDeathHeard, dead), std::string::npos);

  // The recording: at the fence node the dog jumps and barks, then dies there.
  // One recording a level: the room's, then the annex's.
  std::string annexReplay;
  for (const std::string& f : FilesEndingIn(replays, ".drevreplay")) {
    if (f.find(kDemoAnnexWorldName) != std::string::npos) annexReplay = f;
  }
  ASSERT_FALSE(annexReplay.empty());
  const DogSeen seen = ReadReplay(annexReplay);
  ASSERT_GT(seen.frames, 0u) << annexReplay;
  for (const char* a : {"FenceJump", "FenceBark", "Death2"}) EXPECT_EQ(seen.animations.count(a), 1u) << a;
  // The body stays, lying in Death2, to the end of the recording.
  EXPECT_EQ(seen.last, "Death2");
}

// The switches both runs set: the traces the steps and checks read, the hit nodes' debug
// lines, the dog's position probe and the recording into `replays`.
std::vector<std::pair<std::string, std::string>> TracedRun(const std::string& replays) {
  return {{"VORLEN_AUTOADVANCE", "1"},           {"VORLEN_ACT_TRACE", "1"},   {"VORLEN_MOVE_TRACE", "1"},
          {"VORLEN_CINE_TRACE", "1"},            {"VORLEN_DLG_TRACE", "1"},   {"VORLEN_GAME_CONVARS", "HitDebug=1"},
          {"VORLEN_ANIM_PROBE", kDemoDogName},   {"VORLEN_REPLAY_RECORD", ""}, {"VORLEN_DUMP_DIR", replays}};
}

#if !DREV_DOG_PROGRAM_VR
TEST(DogProcessTest, FlatTheDogSpotsThePlayerAndBarksAtItsFence) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo"}, ChildOptions{}, folder).exit_code, 0);
  DogRun run;
  run.script = folder + "/input.txt";
  std::ofstream(run.script) << "# the test appends the walk and the shots\n";
  const std::string replays = folder + "/replay";
  std::filesystem::create_directories(replays);
  std::vector<std::pair<std::string, std::string>> env = TracedRun(replays);
  env.insert(env.end(), {{"SDL_VIDEODRIVER", "offscreen"}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY},
                         {"SIMINPUT_SCRIPT", run.script}});
  ChildOptions options = DemoMissionRunOptions(folder, env);
  options.stop_when = [&](const std::string& out) { return run.Step(out); };
  // The quit appended last ends the run; this is only the margin for it.
  options.stop_delay_seconds = 30;
  const ChildResult r =
      RunChild(DREV_PROGRAM, {"--flat", "--width", "480", "--height", "270", "--profile",
                              folder + "/demo/demo_mission.profile"},
               options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(run.phase, 6) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  ExpectTheDogBarksAndDies(log, replays);
}
#else
// The right hand's aim turned by `yaw` (toward the player's right) and `pitch` (up) from
// straight ahead: the control script's pose line, the hand in front of the chest.
std::string HandAimed(float yaw, float pitch) {
  // About the stage's vertical by -yaw (its -z ahead, +x to the right), after the pitch
  // about its +x.
  const float sy = std::sin(-yaw / 2), cy = std::cos(-yaw / 2), sx = std::sin(pitch / 2), cx = std::cos(pitch / 2);
  char line[160];
  std::snprintf(line, sizeof line, "hand right 0.2 1.3 -0.3 %.5f %.5f %.5f %.5f\n", cy * sx, sy * cx, -sy * sx, cy * cx);
  return line;
}

// Where the log shows that the simulated runtime took the control script's line `line`
// (counted from 1); npos while it has not.
size_t WhereLineRan(const std::string& out, int line) {
  const std::string mark = ": script line " + std::to_string(line) + "\n";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    const size_t start = out.rfind("\n[simxr] frame ", at);
    if (start != std::string::npos && out.find('\n', start + 1) > at) return at;
  }
  return std::string::npos;
}

// In the headset: the left thumbstick walks, the right hand aims and its trigger fires (the
// pistol goes on firing while it is held). After the volley straight ahead, each volley that
// has not killed the dog turns the aim by what the first shot fired after the press missed
// by, and fires again.
TEST(DogProcessTest, InTheHeadsetTheDogSpotsThePlayerBarksAndDiesOfItsShots) {
  SimXrEnvironment xr;
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt", replays = folder + "/replay";
  std::filesystem::create_directories(replays);
  std::ofstream(script) << HandAimed(0, 0) << "hand left -0.3 0.6 -0.1\n";
  std::vector<std::pair<std::string, std::string>> env = TracedRun(replays);
  env.insert(env.end(), {{"SIMXR_NO_SLEEP", "1"},
                         {"SIMXR_EYE_WIDTH", "256"},
                         {"SIMXR_EYE_HEIGHT", "256"},
                         {"SIMXR_SCRIPT", script},
                         {"SIMXR_REPORT", folder + "/runtime-report.txt"}});
  ChildOptions options = DemoMissionRunOptions(folder, env);
  int step = 0, lines = 2;  // the script's lines so far
  int press = 0, release = 0;  // the lines of the last volley's press and release
  float yaw = 0, pitch = 0;
  const auto say = [&](const std::string& text) {
    std::ofstream(script, std::ios::app) << text;
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  const auto fire = [&](const std::string& aim) {
    say(aim + "@+4 input right trigger/value 1\n");
    press = lines;
    say("@+4 input right trigger/value 0\n");
    release = lines;
  };
  options.stop_when = [&](const std::string& out) {
    if (step == 0) {
      const size_t annex = out.find("[server] level 'DemoAnnex' loaded");
      if (annex == std::string::npos || out.find("[gstate] 2 -> 1", annex) == std::string::npos) return false;
      say("input left thumbstick 1 0\n");  // to the right, clear of the mine
      step = 1;
    }
    KRVector p;
    if (step == 1 && PlayerAt(out, std::string::npos, &p) && p.x >= kDemoDog.x - 12) {
      say("input left thumbstick 0 1\n");  // toward the dog
      step = 2;
    }
    if (step == 2 && out.find(kSpotted) != std::string::npos) {
      say("input left thumbstick 0 0\n");
      step = 3;
    }
    if (step == 3 && out.find(kBackupLine) != std::string::npos) {
      fire("");
      step = 4;
    }
    if (step == 4 && DeadWithItsBody(out)) {
      step = 5;
      return true;
    }
    // Once the volley is over, the next one aimed by the first shot after its press.
    const size_t pressed = step == 4 ? WhereLineRan(out, press) : std::string::npos;
    float turnYaw = 0, turnPitch = 0;
    if (pressed != std::string::npos && WhereLineRan(out, release) != std::string::npos &&
        TurnToTheDog(out, pressed, &turnYaw, &turnPitch)) {
      yaw += turnYaw;
      pitch += turnPitch;
      fire(HandAimed(yaw, pitch));
    }
    return false;
  };
  // Some frames of the body after its death.
  options.stop_delay_seconds = 3;
  options.stop_after_seconds = 200 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", folder + "/demo/demo_mission.profile"}, options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(step, 5) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0) << ReadWholeFile(script);
  ExpectTheDogBarksAndDies(log, replays);
  EXPECT_TRUE(xr.ValidationErrors().empty()) << xr.Report();
}
#endif

}  // namespace
}  // namespace drev::test
