// The barracks, played: the human soldiers of the demo's second mission in the running program.
// Each run wakes the soldiers it is about ("SENSES TRUE" from the run's commands) and follows
// them by the states they take and the animations they play (VORLEN_AI_TRACE) and by where
// they are ("[posprobe]" of every "Bk..." soldier).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

ChildResult PlayBarracks(const TempDir& dir, const std::string& run, const std::string& script,
                         const std::string& commands) {
  ChildResult r = PlayLevel(dir.path().string(), run, kDemoBarracksWorldName, LevelScript(script),
                            {{"VORLEN_AI_TRACE", "1"},
                             {"VORLEN_ACT_TRACE", "1"},
                             {"VORLEN_ANIM_PROBE", "Bk"},
                             {"VORLEN_AUTOCOMMAND", commands}});
  return r;
}

std::string Line(const char* who, const std::string& what) { return std::string("[ai] '") + who + "' " + what; }

// The positions "[posprobe]" gives of `who` from `from` on.
std::vector<KRVector> Positions(const std::string& log, const char* who, size_t from = 0) {
  std::vector<KRVector> out;
  const std::string prefix = std::string("[posprobe] '") + who + "' pos=(";
  for (size_t at = log.find(prefix, from); at != std::string::npos; at = log.find(prefix, at + 1)) {
    float p[3];
    if (NumbersAfter(log, prefix, at, 3, p)) out.push_back({p[0], p[1], p[2]});
  }
  return out;
}

float Flat(const KRVector& a, const KRVector& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Pixels (every other one) of the hero's teal in a dumped frame: green and blue alike, both
// well above red, which neither the bricks, the tiles nor the olive paratroopers are. -1 when
// the file cannot be read.
int HeroTealPixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = 0; y < image.height; y += 2) {
    for (int x = 0; x < image.width; x += 2) {
      const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
      const int r = p[0], g = p[1], b = p[2];
      if (g > r + 50 && b > r + 40 && std::abs(g - b) < 45) ++n;
    }
  }
  return n;
}

TEST(BarracksLevelTest, TheFightersTakeTheirCornerVantageAndViewNodes) {
  TempDir dir;
  const ChildResult r =
      PlayBarracks(dir, "nodes", "barracks_nodes.script", "0.5:msg (BkCorner BkVantage BkView) (SENSES TRUE)");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoBarracks", "[gstate] 2 -> 1", "[input-script] mark fought"}),
            std::string::npos);
  struct Case {
    const char* who;
    const char* reaction;
    const char* state;
    KRVector node;
    const char* fires;  // what it plays once there
  } cases[] = {
      {kDemoBarracksCorner, "Attack from cover (stay)", "AttackFromCover", kDemoBarracksCornerPost,
       "plays GuardCorner"},
      {kDemoBarracksVantage, "Attack from vantage", "AttackFromVantage", kDemoBarracksVantagePost, "plays GuardFire"},
      {kDemoBarracksView, "TARGET (Player);ATTACKFROMVIEW", "AttackFromView", kDemoBarracksViewPost, "plays GuardFire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const size_t took = FindInOrder(log, {std::string(c.who) + " doing reaction \"" + c.reaction + "\" to SeeEnemy",
                                          Line(c.who, std::string("state ") + c.state)});
    ASSERT_NE(took, std::string::npos);
    const size_t there = FindInOrder(log, {Line(c.who, c.fires)}, took);
    ASSERT_NE(there, std::string::npos);
    // It fires from its node, not from where it woke.
    const std::vector<KRVector> at = Positions(log, c.who, there);
    ASSERT_FALSE(at.empty());
    EXPECT_LT(Flat(at.front(), c.node), 60.0f) << at.front().x << "," << at.front().z;
  }
  // The corner fighter steps out sideways past its pillar and back.
  const std::vector<KRVector> corner =
      Positions(log, kDemoBarracksCorner, log.find(Line(kDemoBarracksCorner, "plays GuardCorner")));
  float widest = 0;
  for (const KRVector& p : corner) widest = std::max(widest, std::fabs(p.x - kDemoBarracksCornerPost.x));
  EXPECT_GT(widest, 20.0f) << "the corner fighter never stepped out";
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

TEST(BarracksLevelTest, TheHeroParatrooperFrogmanAndDrawerPlayTheirKinds) {
  TempDir dir;
  const ChildResult r = PlayBarracks(dir, "kinds", "barracks_kinds.script",
                                     "0.5:msg BkDrawer (SENSES TRUE)|0.5:msg BkPara (PARADIVE)|"
                                     "0.5:msg BkFrog (GOTO PT=120,120,450)|3:msg BkPara (PARAESCAPE)|"
                                     "3:msg BkHero (SENSES TRUE)");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoBarracks", "[gstate] 2 -> 1", "[input-script] mark done"}),
            std::string::npos);
  // The first frames of play show the hall with the hero standing in it, in its own skin (one
  // of the first three: on a loaded machine the first dump may be of a frame not yet drawn).
  const size_t in_play = log.find("[input-script] mark in play");
  EXPECT_GT(BestOfFirstDumps(log, in_play, HeroTealPixels), 40) << DumpAfter(log, in_play, 0);
  // The drawer draws its holstered pistol with the draw's key, then fights with it.
  EXPECT_NE(FindInOrder(log, {"BkDrawer doing reaction \"Draw weapon and attack\"",
                              Line(kDemoBarracksDrawer, "state Draw"), Line(kDemoBarracksDrawer, "plays GuardDraw"),
                              Line(kDemoBarracksDrawer, "state Attack"), Line(kDemoBarracksDrawer, "plays GuardFire")}),
            std::string::npos);
  // The paratrooper dives, then escapes under its chute.
  EXPECT_NE(
      FindInOrder(log, {Line(kDemoBarracksPara, "state ParaDive"), Line(kDemoBarracksPara, "scripts ParaDive"),
                        Line(kDemoBarracksPara, "state ParaEscape"), Line(kDemoBarracksPara, "scripts ParaEscape"),
                        Line(kDemoBarracksPara, "scripts ParaEscaped")}),
      std::string::npos);
  // The frogman swims its way at its own height, never dropped to the floor.
  const size_t swims = log.find(Line(kDemoBarracksFrog, "state Goto"));
  ASSERT_NE(swims, std::string::npos);
  const std::vector<KRVector> frog = Positions(log, kDemoBarracksFrog, swims);
  ASSERT_FALSE(frog.empty());
  EXPECT_GT(frog.back().z, kDemoBarracksFrogStart.z + 100) << "the frogman did not swim";
  for (const KRVector& p : frog) EXPECT_NEAR(p.y, kDemoBarracksFrogStart.y, 8.0f);
  // The hero sees nothing until its senses are switched on; then it turns its head to the player.
  const size_t woken = log.find("'msg BkHero (SENSES TRUE)'");
  ASSERT_NE(woken, std::string::npos);
  EXPECT_EQ(log.rfind("BkHero doing reaction", woken), std::string::npos) << "the hero reacted with its senses off";
  EXPECT_NE(FindInOrder(log,
                        {"BkHero doing reaction \"Look at\" to SeeEnemy", Line(kDemoBarracksHero, "state LookAt"),
                         Line(kDemoBarracksHero, "plays GuardLook")},
                        woken),
            std::string::npos);
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The bystander ahead is distressed by the player and, the player's fists being no threat, calms
// down by its brain's rate and returns to idle; the fleer runs to the far corner.
TEST(BarracksLevelTest, TheBystanderCalmsFromItsDistressAndTheFleerRuns) {
  TempDir dir;
  const ChildResult r =
      PlayBarracks(dir, "distress", "barracks_distress.script", "0.5:msg (BkFleer BkBystander) (SENSES TRUE)");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoBarracks", "[gstate] 2 -> 1", "[input-script] mark done"}),
            std::string::npos);
  const size_t distressed = FindInOrder(
      log, {"BkBystander doing reaction \"Distress\" to SeeEnemy", Line(kDemoBarracksBystander, "state Distress")});
  ASSERT_NE(distressed, std::string::npos);
  const size_t calm = log.find(Line(kDemoBarracksBystander, "state Idle"), distressed);
  ASSERT_NE(calm, std::string::npos);
  EXPECT_EQ(log.substr(distressed, calm - distressed).find(Line(kDemoBarracksBystander, "state Panic")),
            std::string::npos);
  const size_t flees = FindInOrder(log, {"BkFleer doing reaction \"FLEE", Line(kDemoBarracksFleer, "state Flee")});
  ASSERT_NE(flees, std::string::npos);
  const std::vector<KRVector> fleer = Positions(log, kDemoBarracksFleer, flees);
  ASSERT_FALSE(fleer.empty());
  EXPECT_LT(Flat(fleer.back(), {900, 40, 650}), 40.0f) << fleer.back().x << "," << fleer.back().z;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The runner fetches the reserve from the backup node; the reserve's way out of the back room
// goes through the door, which it opens.
TEST(BarracksLevelTest, TheRunnerFetchesTheReserveThroughTheBackRoomsDoor) {
  TempDir dir;
  const ChildResult r = PlayBarracks(dir, "backup", "barracks_backup.script", "0.5:msg BkRunner (SENSES TRUE)");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoBarracks", "[gstate] 2 -> 1", "[input-script] mark done"}),
            std::string::npos);
  const size_t sent =
      FindInOrder(log, {"BkRunner doing reaction \"Get backup\" to SeeEnemy",
                        Line(kDemoBarracksRunner, "state GetBackup"), Line(kDemoBarracksReserve, "state Goto")});
  ASSERT_NE(sent, std::string::npos);
  EXPECT_NE(FindInOrder(log, {Line(kDemoBarracksRunner, "state Attack")}, sent), std::string::npos);
  const std::vector<KRVector> runner = Positions(log, kDemoBarracksRunner, sent);
  ASSERT_FALSE(runner.empty());
  EXPECT_LT(Flat(runner.front(), kDemoBarracksBackupPost), 60.0f) << "the runner sent for backup away from the node";
  // The door slides up while the reserve comes through, and the reserve ends in the front.
  float highest = 0;
  for (const KRVector& p : Positions(log, kDemoBarracksGateName, sent)) highest = std::max(highest, p.y);
  EXPECT_GT(highest, kDemoBarracksGate.y + 60) << "the door never opened";
  const std::vector<KRVector> reserve = Positions(log, kDemoBarracksReserve, sent);
  ASSERT_FALSE(reserve.empty());
  EXPECT_LT(Flat(reserve.back(), kDemoBarracksReserveGoal), 40.0f) << reserve.back().x << "," << reserve.back().z;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The checker sees its comrade fall, goes to the body and feels its pulse, then searches the
// hall's front node by node until the region's last command sends it idle.
TEST(BarracksLevelTest, TheCheckerFeelsItsComradesPulseThenSearchesTheHall) {
  TempDir dir;
  const ChildResult r =
      PlayBarracks(dir, "body", "barracks_body.script", "0.5:msg BkChecker (SENSES TRUE)|1.5:msg BkVictim (DESTROY)");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoBarracks", "[gstate] 2 -> 1", "[input-script] mark done"}),
            std::string::npos);
  const size_t pulse =
      FindInOrder(log, {"BkChecker doing reaction \"Investigate and search\" to SeeAllyDeath",
                        "CHECKBODY BODY=(BkVictim_body) SEARCH=TRUE", Line(kDemoBarracksChecker, "state CheckBody"),
                        Line(kDemoBarracksChecker, "plays GuardCheckPulse")});
  ASSERT_NE(pulse, std::string::npos);
  const std::vector<KRVector> checker = Positions(log, kDemoBarracksChecker, pulse);
  ASSERT_FALSE(checker.empty());
  EXPECT_LT(Flat(checker.front(), {250, 40, 620}), 60.0f) << "the pulse was felt away from the body";
  EXPECT_NE(FindInOrder(log,
                        {Line(kDemoBarracksChecker, "state Search"), Line(kDemoBarracksChecker, "plays GuardLookLeft"),
                         Line(kDemoBarracksChecker, "state Idle")},
                        pulse),
            std::string::npos);
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

}  // namespace
}  // namespace drev::test
