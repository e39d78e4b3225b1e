// The program on the demo mission in the annex, played by scripted input: the player steps
// to the right, clear of the annex's mine, until in line with "Dog01" behind its fence in the
// east corner, and walks toward it into its view; the dog spots
// it ("player spotted", its dispatch of "TARGET Player;BARK"), runs to its fence node, jumps
// against the fence and barks (the node's backup call goes out once, at the first bark) in its
// own voice. The player fires once straight ahead (the shot passes over the dog), takes aim
// from where that shot started and went to the dog's body and shoots it dead; the dog's body
// stays. The replay recorded meanwhile shows the dog's record (the dog's model) at the fence
// node playing FenceJump and FenceBark, then Death2 to the end. Each step waits for what the
// program logs.
#include <gtest/gtest.h>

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
#include "tools/replay_reader.h"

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
// Radians of turn per pixel of mouse motion.
constexpr float kTurnPerPixel = 0.003f;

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

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& ending) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string p = e.path().string();
    if (p.size() >= ending.size() && p.compare(p.size() - ending.size(), ending.size(), ending) == 0) out.push_back(p);
  }
  return out;
}

// The scripted run: the events the test appends as the log shows what they wait for.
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
      if (out.find("[aistate] 'Dog01' dispatch 'TARGET Player;BARK'") == std::string::npos) return false;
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
      // Where the shot started (the server's hit scan) and where the player aimed (the fire
      // request); the dog's place from its position probe. Turned to its body ("jnt1", 2 above
      // its origin), three shots.
      KRVector from, aim, dog;
      const size_t fired = out.find("server fire recv: ", firstShot);
      if (fired == std::string::npos || !VectorAfter(out, "[dovector] from=(", fired, &from) ||
          !VectorAfter(out, "dir=(", fired, &aim)) {
        return false;
      }
      const size_t probe = out.rfind("[posprobe] 'Dog01' pos=(");
      if (probe == std::string::npos || !VectorAfter(out, "[posprobe] 'Dog01' pos=(", probe, &dog)) return false;
      const KRVector to{dog.x - from.x, dog.y + 2 - from.y, dog.z - from.z};
      const auto yaw = [](const KRVector& v) { return std::atan2(v.x, v.z); };
      const auto pitch = [](const KRVector& v) { return std::atan2(v.y, std::hypot(v.x, v.z)); };
      const int dx = static_cast<int>(std::lround((yaw(to) - yaw(aim)) / kTurnPerPixel));
      const int dy = static_cast<int>(std::lround((pitch(aim) - pitch(to)) / kTurnPerPixel));
      Append("+5 motion " + std::to_string(dx) + " " + std::to_string(dy) + "\n" +
             "+20 button down left\n+8 button up left\n+20 button down left\n+8 button up left\n"
             "+20 button down left\n+8 button up left\n");
      phase = 5;
    }
    if (phase == 5) {
      // Dead, its body left: some frames of the body, then the end of the run.
      const size_t dead = DeathAt(out);
      if (dead == std::string::npos || out.find(kBody, dead) == std::string::npos) return false;
      Append("+120 quit\n");
      phase = 6;
      return true;
    }
    return false;
  }
};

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

#ifdef DREV_SIMINPUT_LIBRARY
TEST(DogProcessTest, FlatTheDogSpotsThePlayerAndBarksAtItsFence) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo"}, ChildOptions{}, folder).exit_code, 0);
  DogRun run;
  run.script = folder + "/input.txt";
  std::ofstream(run.script) << "# the test appends the walk and the shots\n";
  const std::string replays = folder + "/replay";
  std::filesystem::create_directories(replays);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_AUTOADVANCE", "1"}, {"VORLEN_ACT_TRACE", "1"},
               {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_DLG_TRACE", "1"},
               {"VORLEN_GAME_CONVARS", "HitDebug=1"},
               {"VORLEN_ANIM_PROBE", kDemoDogName}, {"VORLEN_REPLAY_RECORD", ""},
               {"VORLEN_DUMP_DIR", replays}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", run.script}});
  options.stop_when = [&](const std::string& out) { return run.Step(out); };
  // The quit appended last ends the run; this is only the margin for it.
  options.stop_delay_seconds = 30;
  const ChildResult r =
      RunChild(DREV_PROGRAM, {"--flat", "--width", "480", "--height", "270", "--profile",
                              folder + "/demo/demo_mission.profile"},
               options, folder);
  const std::string& log = r.out;
  ASSERT_EQ(run.phase, 6) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);

  // The annex loads with the dog and its fence node; no model or animation is missing.
  const size_t annex = FindInOrder(log, {"[server] level 'DemoAnnex' loaded"});
  EXPECT_EQ(log.find("Dog_Default.abc' refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad AI Attribute Template referenced! : AI_BAD_Dog"), std::string::npos);
  // It spots the player, then barks: the backup call goes out once.
  const size_t spotted = FindInOrder(log, {">>>>>>>>>>>>>player spotted", "[aistate] 'Dog01' dispatch 'TARGET Player;BARK'"}, annex);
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

  // The recording: at the fence node the dog jumps and barks.
  // One recording a level: the room's, then the annex's.
  std::string annexReplay;
  for (const std::string& f : FilesEndingIn(replays, ".drevreplay")) {
    if (f.find(kDemoAnnexWorldName) != std::string::npos) annexReplay = f;
  }
  ASSERT_FALSE(annexReplay.empty()) << log;
  const DogSeen seen = ReadReplay(annexReplay);
  ASSERT_GT(seen.frames, 0u) << annexReplay;
  for (const char* a : {"FenceJump", "FenceBark", "Death2"}) EXPECT_EQ(seen.animations.count(a), 1u) << a;
  // The body stays, lying in Death2, to the end of the recording.
  EXPECT_EQ(seen.last, "Death2");
}
#endif

}  // namespace
}  // namespace drev::test
