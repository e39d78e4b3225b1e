// The demo room's guard in the program (the demo data written with the sentry "Guard01"),
// played by scripted input. The player walks into the room's north-east corner, where the
// guard on the stage sees it: the "Attack" reaction gives it its target and the Attack state,
// and it turns to the player and fires. The player turns to the guard and shoots it dead
// ("Kill: Guard01 silent=no ..." with "HitDebug" 1). The replay recording, which keeps per
// object only what is drawn, shows the guard's record at its place facing the corner, then
// turned to the player, then playing a death animation. A save taken while it attacks,
// loaded in a fresh start, puts it back where and as it was, and the player's shots still
// kill it. In the simulated headset both eye images show the guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "tools/replay_reader.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/demo/parka_pixels.h"
#include "support/run_folder.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_HUMAN_GUARD_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

namespace fs = std::filesystem;
constexpr float kPi = 3.14159265f;

// The guard sees the player, is given it as its target and attacks, with no re-grounding or
// refused ground snap on the way.
void ExpectTheGuardAttacks(const std::string& log) {
  EXPECT_NE(FindInOrder(log, {"Guard01 doing reaction \"Attack\" to SeeEnemy", ">>>>>>>>>>>>>player spotted",
                              "[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACK FIRSTSOUND=TRUE'"}),
            std::string::npos)
      << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  EXPECT_EQ(log.find("[F1247]"), std::string::npos) << log.substr(log.find("[F1247]") - 200, 600);
}

// The guard's record in one recorded frame, as it was drawn.
struct GuardSeen {
  double clock = 0;
  KRVector position, camera;
  float yaw = 0;  // degrees from +z toward +x
  uint32_t animation = 0;
};

float Yaw(const drev::engine::ReplayRotation& q) {
  const float fx = 2 * (q.x * q.z + q.w * q.y), fz = 1 - 2 * (q.x * q.x + q.y * q.y);
  return std::atan2(fx, fz) * 180.0f / kPi;
}

[[maybe_unused]] float Bearing(const KRVector& from, const KRVector& to) { return std::atan2(to.x - from.x, to.z - from.z) * 180.0f / kPi; }

[[maybe_unused]] float Turn(float a, float b) {
  float d = std::fmod(b - a + 540.0f, 360.0f) - 180.0f;
  return std::fabs(d);
}

// Every frame's record of a character's model (`model`, the end of its file name: the
// character, and the body it leaves) in the recordings of the folder, in frame order; empty
// when none loads.
std::vector<GuardSeen> ModelRecords(const std::string& folder, const std::string& model) {
  std::vector<GuardSeen> seen;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".drevreplay") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    drev::engine::ReplayReader reader;
    EXPECT_TRUE(reader.Load(file)) << reader.Error();
    drev::engine::ReplayFrame frame;
    for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
      if (!reader.DecodeFrame(i, frame)) continue;
      for (const drev::engine::ReplayObjectRecord& o : frame.objects) {
        if (o.modelName.find(model) == std::string::npos) continue;
        seen.push_back({frame.clockSeconds, {o.position.x, o.position.y, o.position.z},
                        {frame.cameraPosition.x, frame.cameraPosition.y, frame.cameraPosition.z}, Yaw(o.rotation),
                        o.mainTracker.animIndex});
      }
    }
  }
  return seen;
}

std::vector<GuardSeen> GuardRecords(const std::string& folder) { return ModelRecords(folder, "WinterGuard_Default.abc"); }

// The guard model's animations that a death plays: its run, crouch and prone deaths.
bool IsDeathAnimation(uint32_t index) {
  static const ModelFileSpec model = DemoGuardModel();
  if (index >= model.animations.size()) return false;
  const std::string& name = model.animations[index].name;
  return name == "DRun" || name == "DRun2" || name.rfind("DCrouch", 0) == 0 || name == "DProne";
}

// Its crouched animations: aiming, firing and reloading crouched.
bool IsCrouchAnimation(uint32_t index) {
  static const ModelFileSpec model = DemoGuardModel();
  return index < model.animations.size() && model.animations[index].name.find("Crouch") != std::string::npos &&
         !IsDeathAnimation(index);
}

// The patrol's nodes, in the order of its command.
struct PatrolNode {
  const char* name;
  float x, z;
};
// The pillar's cover node.
constexpr PatrolNode kCoverPillar{"CoverPillar", 330, 384};

#if !DREV_HUMAN_GUARD_PROGRAM_VR
// From the corner the guard on the stage is 144 degrees to the left and 6 below (0.003 radians
// a pixel): six shots, each held eight frames, twenty apart (the pistol fires every quarter
// second).
constexpr const char* kTurn = "motion -840 35\n";
constexpr const char* kFire =
    "+20 button down left\n+8 button up left\n+20 button down left\n+8 button up left\n"
    "+20 button down left\n+8 button up left\n+20 button down left\n+8 button up left\n"
    "+20 button down left\n+8 button up left\n+20 button down left\n+8 button up left\n";

// Whether the last position the player's movement traced ("[follow] pre=(x,y,z)") is in the
// room's north-east corner.
bool InTheCorner(const std::string& log) {
  const size_t at = log.rfind("[follow] pre=(");
  float x = 0, y = 0, z = 0;
  return at != std::string::npos && std::sscanf(log.c_str() + at, "[follow] pre=(%f,%f,%f)", &x, &y, &z) == 3 &&
         x > 735 && z > 735;
}

// One flat run in `folder`, recorded into "<folder>/replays" and played by scripted input: the
// script starts as `script` (each of its waits released once the log shows what it waits for),
// and whatever `next` answers for the output so far is appended to it (the scripted-input
// library reads the file again as it grows). The run ends when the script quits it.
ChildResult Play(const std::string& folder, const std::string& demo, const std::string& script,
                 std::vector<std::pair<std::string, std::string>> env,
                 const std::function<std::string(const std::string& out)>& next) {
  fs::create_directories(folder + "/replays");
  const std::string path = folder + "/input.txt";
  siminput::ScriptFeed feed(script, path);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},        {"ALSOFT_DRIVERS", "null"},
                     {"SDL_VIDEODRIVER", "offscreen"},      {"VORLEN_ACT_TRACE", "1"},
                     {"VORLEN_CINE_TRACE", "1"},            {"VORLEN_GAME_CONVARS", "HitDebug=1"},
                     {"VORLEN_REPLAY_RECORD", "1"},         {"VORLEN_DUMP_DIR", folder + "/replays"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", path},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOADVANCE",
                       "VORLEN_AUTORESTART", "VORLEN_AUTOCOMMAND"};
  for (const char* name :
       {"VORLEN_AUTOSTART", "VORLEN_AUTOWALK", "VORLEN_AUTOSAVE", "VORLEN_AUTOLOAD", "VORLEN_SKIP_CINEMATIC"}) {
    bool given = false;
    for (const auto& [key, value] : env) given = given || key == name;
    if (!given) options.unset_env.push_back(name);
  }
  options.stop_when = [&](const std::string& out) {
    if (!feed.Poll(out)) return true;
    const std::string more = next(out);
    if (!more.empty()) std::ofstream(path, std::ios::app) << more;
    return false;
  };
  options.stop_after_seconds = 240 * kTimeScale;
  // Each run's output is captured apart: a later run in the same folder must not be read from
  // an earlier run's capture.
  static int runs = 0;
  const std::string capture = folder + "/capture" + std::to_string(runs++);
  fs::create_directories(capture);
  return RunChild(DREV_PROGRAM, {"--flat", "--width", "640", "--height", "360", "--profile", demo + "/demo_mission.profile"},
                  options, capture);
}

// Hands the script's next lines over once each text has shown, in order, one step a text.
std::function<std::string(const std::string&)> Steps(std::vector<std::pair<std::function<bool(const std::string&)>, std::string>> steps) {
  size_t done = 0;
  return [steps = std::move(steps), done](const std::string& out) mutable -> std::string {
    if (done >= steps.size() || !steps[done].first(out)) return "";
    return steps[done++].second;
  };
}

std::function<bool(const std::string&)> Shows(const std::string& text) {
  return [text](const std::string& out) { return out.find(text) != std::string::npos; };
}

// A shot of the guard after `after` (its muzzle, the eye position, on the stage at x 416).
std::function<bool(const std::string&)> GuardFiredAfter(const std::string& after) {
  return [after](const std::string& out) {
    const size_t at = out.find(after);
    return at != std::string::npos && out.find("[dovector] from=(416,", at) != std::string::npos;
  };
}

// The walk: the player turns 40 degrees right and walks until the east wall has slid it into
// the corner, in the guard's sight from about two thirds of the way; there, once the guard
// has fired at it, it turns to the guard and fires until the guard dies.
TEST(HumanGuardProgramTest, FlatTheGuardSeesThePlayerTurnsToItFiresAndDiesOfItsShots) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const ChildResult r =
      Play(folder, demo, "0 wait/6000 [gstate] 2 -> 1\n+120 motion 233 0\n+30 key down W\n",
           {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MOVE_TRACE", "1"}},
           Steps({{InTheCorner, "+0 key up W\n"},
                  {GuardFiredAfter("[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACK"), std::string("+5 ") + kTurn + kFire},
                  {Shows("Kill: Guard01 "), "+120 quit\n"}}));
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  ExpectTheGuardAttacks(log);
  // It fires at the player; the player's shots meet its hit nodes until it dies of them.
  ASSERT_NE(FindInOrder(log, {"[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACK", "[dovector] from=(416,",
                              "Vector hit: AI_BAD_WinterGuard 'Guard01'", "Kill: Guard01 silent=no painVolume="}),
            std::string::npos);

  const std::vector<GuardSeen> seen = GuardRecords(folder + "/replays");
  ASSERT_FALSE(seen.empty()) << "no frame drew the guard";
  // At the start it stands on the stage facing north of the corner (yaw 30 degrees).
  EXPECT_NEAR(seen.front().position.x, kDemoGuard.x, 1.0f);
  EXPECT_NEAR(seen.front().position.z, kDemoGuard.z, 1.0f);
  EXPECT_LT(Turn(seen.front().yaw, kDemoGuardYaw * 180.0f / kPi), 2.0f) << seen.front().yaw;
  // Then it is turned to the player (the camera, in the corner), still where it stood; last
  // it plays a death animation, which it had not before.
  size_t turned = seen.size(), dying = seen.size();
  for (size_t i = 0; i < seen.size(); ++i) {
    const GuardSeen& g = seen[i];
    if (turned == seen.size() && Turn(seen.front().yaw, g.yaw) > 15.0f && Turn(g.yaw, Bearing(g.position, g.camera)) < 12.0f)
      turned = i;
    if (dying == seen.size() && IsDeathAnimation(g.animation)) dying = i;
  }
  ASSERT_LT(turned, seen.size()) << "never turned to the player; last yaw " << seen.back().yaw;
  ASSERT_LT(dying, seen.size()) << "no death animation; last animation " << seen.back().animation;
  EXPECT_LT(turned, dying);
  EXPECT_NEAR(seen[turned].position.x, kDemoGuard.x, 2.0f);
  EXPECT_NEAR(seen[turned].position.z, kDemoGuard.z, 2.0f);
}

// The save: the player runs into the corner (the program's walking switch, at yaw 40) and is
// seen; ten seconds into play the room is saved to slot 9 while the guard attacks. The
// load, in a fresh start from the same folder: the first frames drawn put the guard where it
// stood, turned as it was and crouched in its attack; it fires again, and the player (back in
// the corner, turned as it was) shoots it dead. The guard's state across the save is compared in the
// server-tick harness (HumanDemoGuardTest).
TEST(HumanGuardProgramTest, FlatASaveWhileTheGuardAttacksLoadsItBackAsItWas) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const ChildResult saved =
      Play(folder, demo, "", {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_AUTOWALK", "40"}, {"VORLEN_AUTOSAVE", "10"}},
           Steps({{Shows("[autosave] t="), "+120 quit\n"}}));
  ASSERT_EQ(saved.exit_code, 0) << saved.out;
  ExpectTheGuardAttacks(saved.out);
  ASSERT_NE(FindInOrder(saved.out, {"[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACK", "[autosave] t=",
                                    "slot 9 'Save\\Slot09.sav' -> 1"}),
            std::string::npos);
  EXPECT_EQ(saved.out.find("Kill: Guard01"), std::string::npos);
  const std::vector<GuardSeen> before = GuardRecords(folder + "/replays");
  ASSERT_FALSE(before.empty());
  const GuardSeen atSave = before.back();
  EXPECT_LT(Turn(atSave.yaw, Bearing(atSave.position, atSave.camera)), 12.0f) << "turned to the player";
  EXPECT_TRUE(IsCrouchAnimation(atSave.animation)) << atSave.animation;

  // The slot's files are where the save left them: the load runs in the same folder.
  for (const auto& e : fs::directory_iterator(folder + "/replays")) fs::remove(e.path());
  const ChildResult loaded = Play(folder, demo, "", {{"VORLEN_AUTOLOAD", "9"}},
                                  Steps({{GuardFiredAfter("[gstate] 2 -> 1"), std::string("+60 ") + kTurn + kFire},
                                         {Shows("Kill: Guard01 "), "+120 quit\n"}}));
  const std::string& log = loaded.out;
  ASSERT_EQ(loaded.exit_code, 0) << log;
  ASSERT_NE(FindInOrder(log, {"[autoload] slot 9 ", "RestoreObjects: restored ", "[gstate] 2 -> 1",
                              "Vector hit: AI_BAD_WinterGuard 'Guard01'", "Kill: Guard01 silent=no painVolume="}),
            std::string::npos);
  EXPECT_EQ(log.find("[F1247]"), std::string::npos);
  EXPECT_EQ(log.find("refused restore"), std::string::npos);
  const std::vector<GuardSeen> after = GuardRecords(folder + "/replays");
  ASSERT_FALSE(after.empty());
  const GuardSeen& first = after.front();
  EXPECT_NEAR(first.position.x, atSave.position.x, 1.0f);
  EXPECT_NEAR(first.position.y, atSave.position.y, 1.0f);
  EXPECT_NEAR(first.position.z, atSave.position.z, 1.0f);
  EXPECT_LT(Turn(first.yaw, atSave.yaw), 3.0f) << first.yaw << " after, " << atSave.yaw << " at the save";
  EXPECT_TRUE(IsCrouchAnimation(first.animation)) << first.animation;
  bool died = false;
  for (const GuardSeen& g : after) died = died || IsDeathAnimation(g.animation);
  EXPECT_TRUE(died);
}

constexpr PatrolNode kPatrolNodes[] = {{"PatrolA", 100, 100}, {"PatrolB", 500, 400}, {"PatrolC", 740, 600}};

// A character's places in the engine's position probes (VORLEN_ANIM_PROBE, a line every 12
// server ticks) from `from` on.
std::vector<KRVector> Probed(const std::string& log, size_t from, const std::string& name = kDemoGuardName) {
  const std::string probe = "[posprobe] '" + name + "' pos=(";
  std::vector<KRVector> track;
  for (size_t at = log.find(probe, from); at != std::string::npos; at = log.find(probe, at + 1)) {
    KRVector p{};
    if (std::sscanf(log.c_str() + at + probe.size(), "%f,%f,%f)", &p.x, &p.y, &p.z) == 3) track.push_back(p);
  }
  return track;
}

// The patrol nodes a track comes within `reach` of (on the floor's plane), in order, each stay
// once.
std::vector<std::string> NodesPassed(const std::vector<KRVector>& track, float reach) {
  std::vector<std::string> passed;
  for (const KRVector& p : track)
    for (const PatrolNode& n : kPatrolNodes)
      if (std::hypot(p.x - n.x, p.z - n.z) < reach && (passed.empty() || passed.back() != n.name)) passed.push_back(n.name);
  return passed;
}

// Whether the probes after `text` have passed `count` nodes.
std::function<bool(const std::string&)> PassedAfter(const std::string& text, size_t count) {
  return [text, count](const std::string& out) {
    const size_t at = out.find(text);
    return at != std::string::npos && NodesPassed(Probed(out, at), 32).size() >= count;
  };
}

// Whether the last position the player's movement traced passes the test.
std::function<bool(const std::string&)> PlayerWhere(std::function<bool(float x, float z)> test) {
  return [test](const std::string& log) {
    const size_t at = log.rfind("[follow] pre=(");
    float x = 0, y = 0, z = 0;
    return at != std::string::npos && std::sscanf(log.c_str() + at, "[follow] pre=(%f,%f,%f)", &x, &y, &z) == 3 &&
           test(x, z);
  };
}

// Whether the probes after `text` have come within a step of the point.
std::function<bool(const std::string&)> ReachedAfter(const std::string& text, float x, float z) {
  return [text, x, z](const std::string& out) {
    const size_t at = out.find(text);
    if (at == std::string::npos) return false;
    for (const KRVector& p : Probed(out, at))
      if (std::hypot(p.x - x, p.z - z) < 24) return true;
    return false;
  };
}

// The region's two search nodes.
constexpr PatrolNode kSearchNodes[] = {{"SearchNook", 60, 700}, {"SearchCorner", 740, 60}};

// The guard on patrol: with the opening skipped, the player steps back through the doorway
// behind the start into the course and sidesteps east behind the room's wall, where no place
// of the room sees it; the guard walks its nodes there and back. Eight seconds into play the
// room is saved to slot 9. Once the guard has passed two more nodes the player slides along
// the wall back through the doorway into the room: the guard sees it, runs to the pillar's
// cover node and fires from there crouched; the player slides back out of sight, and when
// the node's time is up the guard investigates and searches the region's two nodes. The
// load, in a fresh start from the same folder: the guard stands where it was at the save and
// walks on to the same nodes.
TEST(HumanGuardProgramTest, FlatThePatrolWalksItsNodesFightsFromCoverSearchesAndASaveMidPatrolGoesOnToTheSameNodes) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "patrol"}, ChildOptions{}, folder).exit_code, 0);
  const std::vector<std::pair<std::string, std::string>> env = {{"VORLEN_AUTOSTART", "1"},
                                                                 {"VORLEN_SKIP_CINEMATIC", "1"},
                                                                 {"VORLEN_MOVE_TRACE", "1"},
                                                                 {"VORLEN_ANIM_PROBE", kDemoGuardName}};
  auto withSave = env;
  withSave.push_back({"VORLEN_AUTOSAVE", "8"});
  const auto patrolledAndSaved = [](const std::string& out) {
    return NodesPassed(Probed(out, 0), 32).size() >= 3 && PassedAfter("[autosave] t=", 2)(out);
  };
  constexpr const char* kSeen = "[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACKFROMCOVER";
  constexpr const char* kAtCover = "[input-script] mark at cover";
  constexpr const char* kInvestigate = "[aistate] 'Guard01' dispatch 'INVESTIGATE ENEMY=Player";
  const auto searchedBoth = [&](const std::string& out) {
    return ReachedAfter(kInvestigate, kSearchNodes[0].x, kSearchNodes[0].z)(out) &&
           ReachedAfter(kInvestigate, kSearchNodes[1].x, kSearchNodes[1].z)(out);
  };
  const auto firedFromCover = [](const std::string& out) {
    const size_t at = out.find(kAtCover);
    return at != std::string::npos && out.find("[dovector] from=(330,", at) != std::string::npos;
  };
  const ChildResult saved =
      Play(folder, demo, "", withSave,
           Steps({{Shows("[gstate] 2 -> 1"), "+0 key down S\n"},
                  {PlayerWhere([](float, float z) { return z < -60; }), "+0 key up S\n+1 key down D\n"},
                  {PlayerWhere([](float x, float) { return x > kDemoDoorwaySouthMaxX + 170; }), "+0 key up D\n"},
                  {patrolledAndSaved, "+0 mark entering\n+0 key down W\n+0 key down A\n"},
                  {PlayerWhere([](float, float z) { return z > 40; }), "+0 key up W\n+0 key up A\n"},
                  {ReachedAfter(kSeen, kCoverPillar.x, kCoverPillar.z), "+0 mark at cover\n"},
                  {firedFromCover, "+0 key down S\n+0 key down D\n"},
                  {PlayerWhere([](float x, float z) { return z < -60 && x > kDemoDoorwaySouthMaxX + 170; }),
                   "+0 key up S\n+0 key up D\n+0 mark hidden\n"},
                  {searchedBoth, "+30 quit\n"}}));
  const std::string& log = saved.out;
  ASSERT_EQ(saved.exit_code, 0) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  const size_t save = FindInOrder(log, {"[autosave] t=", "slot 9 'Save\\Slot09.sav' -> 1"});
  ASSERT_NE(save, std::string::npos) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  EXPECT_EQ(log.find("AI had no patrol nodes."), std::string::npos);
  // Its planned ways keep to floor it walks: it is never refused the snap up a rise.
  EXPECT_EQ(log.find("refused ground snap for 'Guard01'"), std::string::npos);
  // The guard's first command starts the patrol before the save.
  EXPECT_LT(log.find("[aistate] 'Guard01' dispatch 'PATROL PTS=PatrolA,PatrolB,PatrolC'"), save);
  const size_t entering = log.find("[input-script] mark entering");
  ASSERT_NE(entering, std::string::npos);
  EXPECT_GT(log.find("[aistate] 'Guard01' dispatch 'TARGET (Player)"), entering) << "it never saw the hidden player";
  // Seen, it fights from cover; the player gone, the node's time out sends it to look round the
  // west floor and then to search.
  EXPECT_NE(FindInOrder(log, {"Guard01 doing reaction \"Attack from cover (stay)\" to SeeEnemy", kSeen, kAtCover,
                              "[input-script] mark hidden", kInvestigate, "[aistate] 'Guard01' dispatch 'SEARCH"},
                        entering),
            std::string::npos);
  // The frames drawn: the guard's record passes within a step of each node in turn, then
  // stands at the cover node crouched, then reaches both search nodes.
  const std::vector<GuardSeen> records = GuardRecords(folder + "/replays");
  std::vector<KRVector> drawn;
  for (const GuardSeen& g : records) drawn.push_back(g.position);
  const std::vector<std::string> walked = NodesPassed(drawn, 24);
  ASSERT_GE(walked.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(walked.begin(), walked.begin() + 3),
            (std::vector<std::string>{"PatrolA", "PatrolB", "PatrolC"}));
  size_t crouched = records.size();
  for (size_t i = 0; i < records.size() && crouched == records.size(); ++i) {
    const GuardSeen& g = records[i];
    if (std::hypot(g.position.x - kCoverPillar.x, g.position.z - kCoverPillar.z) < 8 && IsCrouchAnimation(g.animation))
      crouched = i;
  }
  ASSERT_LT(crouched, records.size()) << "never crouched at the cover node";
  for (const PatrolNode& n : kSearchNodes) {
    SCOPED_TRACE(n.name);
    bool reached = false;
    for (size_t i = crouched; i < records.size(); ++i)
      reached = reached || std::hypot(records[i].position.x - n.x, records[i].position.z - n.z) < 24;
    EXPECT_TRUE(reached);
  }
  const std::vector<KRVector> before = Probed(log.substr(0, save), 0);
  ASSERT_FALSE(before.empty());
  const KRVector atSave = before.back();
  std::vector<std::string> next = NodesPassed(Probed(log.substr(0, entering), save), 32);
  next.resize(2);

  for (const auto& e : fs::directory_iterator(folder + "/replays")) fs::remove(e.path());
  const std::vector<std::pair<std::string, std::string>> withLoad = {{"VORLEN_AUTOLOAD", "9"},
                                                                      {"VORLEN_ANIM_PROBE", kDemoGuardName}};
  const ChildResult loaded = Play(folder, demo, "", withLoad, Steps({{PassedAfter("RestoreObjects: restored ", 2), "+30 quit\n"}}));
  ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
  const size_t restored = FindInOrder(loaded.out, {"[autoload] slot 9 ", "RestoreObjects: restored "});
  ASSERT_NE(restored, std::string::npos) << loaded.out;
  EXPECT_EQ(loaded.out.find("refused restore"), std::string::npos);
  // The restored patrol goes on: its first command is not given again.
  EXPECT_EQ(loaded.out.find("[aistate] 'Guard01' dispatch 'PATROL", restored), std::string::npos);
  const std::vector<KRVector> after = Probed(loaded.out, restored);
  ASSERT_FALSE(after.empty());
  EXPECT_LT(std::hypot(after.front().x - atSave.x, after.front().z - atSave.z), 40.0f)
      << "at (" << after.front().x << "," << after.front().z << ") after the load, (" << atSave.x << "," << atSave.z
      << ") at the save";
  std::vector<std::string> went = NodesPassed(after, 32);
  went.resize(2);
  EXPECT_EQ(went, next);
}

// The clerk: with the opening skipped, the player fires a shot into the pillar ahead. The
// clerk hears it and runs to the alarm's use node; as it goes, the player steps back through
// the doorway behind the start into the course, out of the way. At the node the clerk pushes
// the alarm (which sets off the chime), and, having no weapon to fight with, panics: it runs
// to its panic node in the north-west and cowers there crouched, and its arrival sets off
// "Trigger01" once. The recording shows it at the use node, then at the panic node crouched
// to the end.
TEST(HumanGuardProgramTest, FlatTheClerkSoundsTheAlarmThenPanicsToItsNodeWhoseTriggerFiresOnce) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "clerk"}, ChildOptions{}, folder).exit_code, 0);
  constexpr const char* kToAlarm = "[aistate] 'Clerk01' dispatch 'TARGET (Player);USEOBJECT DEST=AlarmUse01 MOVE=RUN";
  constexpr const char* kPanic = "[aistate] 'Clerk01' dispatch 'PANIC'";
  constexpr const char* kFired = "[trig-act t=";
  // In play with the pistol from the start point.
  const auto armed = [](const std::string& out) {
    return out.find("[gstate] 2 -> 1") != std::string::npos &&
           out.find("[pickup] 'Pickup01' taken by 'Player'") != std::string::npos;
  };
  // Settled: a second's probes after the trigger all at the panic node.
  const auto cowers = [](const std::string& out) {
    const size_t at = out.find(kFired);
    if (at == std::string::npos) return false;
    const std::vector<KRVector> after = Probed(out, at, kDemoClerkName);
    if (after.size() < 8) return false;
    for (size_t i = after.size() - 5; i < after.size(); ++i)
      if (std::hypot(after[i].x - kDemoClerkPanic.x, after[i].z - kDemoClerkPanic.z) > 24) return false;
    return true;
  };
  const ChildResult r = Play(folder, demo, "", {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_SKIP_CINEMATIC", "1"},
                                                {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_ANIM_PROBE", kDemoClerkName}},
                             Steps({{armed, "+30 button down left\n+8 button up left\n+20 button down left\n+8 button up left\n"},
                                    {Shows(kToAlarm), "+0 key down S\n"},
                                    {PlayerWhere([](float, float z) { return z < -60; }), "+0 key up S\n"},
                                    {cowers, "+30 quit\n"}}));
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  // The shot (not the sight of the player) sends it to the alarm; pushed, the alarm sets off
  // the chime; the alarm's state ends in an attack, which, unarmed, it turns into a panic; the
  // panic node's trigger fires after that, and once.
  const size_t fired = FindInOrder(log, {"Clerk01 doing reaction \"Sound alarm\" to HearEnemyWeapon", kToAlarm,
                                         "[trigmsg] target='DemoChime' msg='ON'", kPanic, kFired});
  ASSERT_NE(fired, std::string::npos) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  EXPECT_EQ(log.find(kFired), log.rfind(kFired)) << "the trigger fired more than once";
  EXPECT_NE(log.find("] Trigger01\n", fired), std::string::npos) << log.substr(fired, 80);
  EXPECT_EQ(log.find("USEOBJECT DEST=AlarmUse01 -- "), std::string::npos);
  EXPECT_EQ(log.find("PANIC DEST="), std::string::npos);

  const std::vector<GuardSeen> seen = ModelRecords(folder + "/replays", "MaleBystander_Default.abc");
  ASSERT_FALSE(seen.empty()) << "no frame drew the clerk";
  EXPECT_NEAR(seen.front().position.x, kDemoClerk.x, 1.0f);
  EXPECT_NEAR(seen.front().position.z, kDemoClerk.z, 1.0f);
  size_t atAlarm = seen.size();
  for (size_t i = 0; i < seen.size() && atAlarm == seen.size(); ++i)
    if (std::hypot(seen[i].position.x - kDemoAlarmUse.x, seen[i].position.z - kDemoAlarmUse.z) < 24) atAlarm = i;
  ASSERT_LT(atAlarm, seen.size()) << "never at the alarm's use node";
  // From its first frame at the panic node on it stays there, crouched.
  size_t atNode = seen.size();
  for (size_t i = atAlarm; i < seen.size() && atNode == seen.size(); ++i)
    if (std::hypot(seen[i].position.x - kDemoClerkPanic.x, seen[i].position.z - kDemoClerkPanic.z) < 24) atNode = i;
  ASSERT_LT(atNode, seen.size()) << "never at the panic node; last at (" << seen.back().position.x << ","
                                 << seen.back().position.z << ")";
  const GuardSeen& last = seen.back();
  EXPECT_LT(std::hypot(last.position.x - kDemoClerkPanic.x, last.position.z - kDemoClerkPanic.z), 24.0f);
  static const ModelFileSpec model = DemoGuardModel();
  ASSERT_LT(last.animation, model.animations.size());
  EXPECT_EQ(model.animations[last.animation].name, "CrouchIdle");
  size_t searching = 0;
  for (size_t i = atNode; i < seen.size(); ++i)
    searching += seen[i].animation < model.animations.size() && model.animations[seen[i].animation].name == "GuardSearchLight";
  EXPECT_EQ(searching, 0u) << "frames of the flashlight search at the panic node";
}
#else
// In the headset the player runs into the corner (the walking switch at yaw 40) and the
// guard sees it and attacks; with the head turned to the stage both eyes' images show the
// guard's violet parka (no surface of the room has its colour).
TEST(HumanGuardProgramTest, InTheHeadsetTheGuardAttacksAndBothEyesSeeIt) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const std::string script = folder + "/headset.txt";
  // The head turned 144 degrees to the left of the body's yaw of 40, toward the stage; the
  // hands low at the sides, so neither the cards on the off hand nor the pistol hide it.
  std::ofstream(script) << "head 0 1.6 0 0 0.951 0 0.309\nhand left -0.3 0.6 -0.1\nhand right 0.3 0.6 -0.1\n";
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"VORLEN_AUTOSTART", "1"},
                     {"VORLEN_AUTOWALK", "40"},     {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"},
                     {"SIMXR_NO_SLEEP", "1"},
                     {"SIMXR_EYE_WIDTH", "256"},    {"SIMXR_EYE_HEIGHT", "256"}, {"SIMXR_SCRIPT", script},
                     {"SIMXR_REPORT", folder + "/runtime-report.txt"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                       "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  options.stop_when_output_has = {"[gstate] 2 -> 1", "[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACK",
                                  "from 'Guard01'"};
  options.stop_delay_seconds = 1.5 * kTimeScale;
  options.stop_after_seconds = 180 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ExpectTheGuardAttacks(r.out);
  for (const char* eye : {"/runtime-report.txt.eye0.ppm", "/runtime-report.txt.eye1.ppm"}) {
    SCOPED_TRACE(eye);
    const EyeImage image = ReadEye(folder + eye);
    ASSERT_FALSE(image.rgb.empty());
    EXPECT_GT(ParkaPixels(image), 20) << "the guard's parka";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// In the headset, with the guard on patrol: the player stands at the start, where the guard
// sees it (before its first command has sent it on its route) and runs to the pillar's cover
// node, from which it fires. Once it has fired from there twice, the test marks the runtime's
// frame that saw it and has it keep the next frame's eye images, the head turned the 11
// degrees left to the node: both show the guard's parka. The recording's last frame has it at
// the node in a crouched animation. The render worker draws the world a little in the past (up
// to some 40 ms), so a frame begun just after the first shot may still show the guard on its
// way to the node; the second comes a whole firing interval later, with the guard at the node
// all along. A count of headset frames would not do: on a loaded machine ten of them outlast
// the guard's stay at the node.
TEST(HumanGuardProgramTest, InTheHeadsetThePatrolFightsFromCoverAndBothEyesSeeItCrouched) {
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo, "patrol"}, ChildOptions{}, folder).exit_code, 0);
  fs::create_directories(folder + "/replays");
  const std::string script = folder + "/headset.txt";
  // Turned 10.6 degrees left (the node's bearing from the start); the hands low at the sides.
  std::ofstream(script) << "head 0 1.6 0 0 0.0924 0 0.9957\nhand left -0.3 0.6 -0.1\nhand right 0.3 0.6 -0.1\n";
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},       {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_AUTOSTART", "1"},           {"VORLEN_SKIP_CINEMATIC", "1"},
                     {"VORLEN_ACT_TRACE", "1"},           {"VORLEN_CINE_TRACE", "1"},
                     {"VORLEN_ANIM_PROBE", kDemoGuardName}, {"VORLEN_REPLAY_RECORD", "1"},
                     {"VORLEN_DUMP_DIR", folder + "/replays"}, {"SIMXR_NO_SLEEP", "1"},
                     {"SIMXR_CAPTURE", "1"},              {"SIMXR_EYE_WIDTH", "256"},
                     {"SIMXR_EYE_HEIGHT", "256"},         {"SIMXR_SCRIPT", script},
                     {"SIMXR_REPORT", folder + "/runtime-report.txt"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                       "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS", "VORLEN_AUTOWALK",
                       "SIMXR_HANDS", "SIMXR_PRESS"};
  constexpr const char* kSeen = "[aistate] 'Guard01' dispatch 'TARGET (Player);ATTACKFROMCOVER";
  constexpr const char* kAtCover = "[posprobe] 'Guard01' pos=(330.0,";
  constexpr const char* kKept = "[simxr] kept eye images ";
  constexpr const char* kShot = "[dovector] from=(330,";
  bool keeping = false;
  options.stop_when = [&](const std::string& out) {
    if (!keeping) {
      const size_t seen = out.find(kSeen);
      const size_t at = seen == std::string::npos ? seen : out.find(kAtCover, seen);
      const size_t first = at == std::string::npos ? at : out.find(kShot, at);
      if (first == std::string::npos || out.find(kShot, first + 1) == std::string::npos) return false;
      std::ofstream(script, std::ios::app) << "mark fired twice from cover\nkeep 1\n";
      keeping = true;
    }
    return out.find(kKept) != std::string::npos;
  };
  options.stop_after_seconds = 180 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  dir.SaveLog("program.log", r.out);
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  ASSERT_NE(FindInOrder(log, {"Guard01 doing reaction \"Attack from cover (stay)\" to SeeEnemy", kSeen, kAtCover,
                              kShot, kShot, ": mark fired twice from cover", kKept}),
            std::string::npos)
      << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
  EXPECT_EQ(log.find("[F1247]"), std::string::npos);
  const size_t kept = log.find(kKept) + std::strlen(kKept);
  const std::string prefix = log.substr(kept, log.find('\n', kept) - kept);
  for (const char* eye : {".eye0.ppm", ".eye1.ppm"}) {
    SCOPED_TRACE(eye);
    const EyeImage image = ReadEye(prefix + eye);
    ASSERT_FALSE(image.rgb.empty()) << prefix + eye;
    EXPECT_GT(ParkaPixels(image), 20) << "the guard's parka";
  }
  const std::vector<GuardSeen> seen = GuardRecords(folder + "/replays");
  ASSERT_FALSE(seen.empty()) << "no frame drew the guard";
  const GuardSeen& last = seen.back();
  EXPECT_LT(std::hypot(last.position.x - kCoverPillar.x, last.position.z - kCoverPillar.z), 8.0f)
      << "at (" << last.position.x << "," << last.position.z << ")";
  EXPECT_TRUE(IsCrouchAnimation(last.animation)) << last.animation;
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
