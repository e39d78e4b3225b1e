// The drill hall, played: the soldiers take what the AI command objects beside them say, handed
// to them by the triggers the player walks through in the command text each object writes; the
// command objects, goal markers and node line stand in the running level; behind the wall the
// good guard and the bad soldier of the German kind fight each other.
#include <gtest/gtest.h>

#include <algorithm>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

ChildResult PlayCommands(const TempDir& dir, const std::string& run, const std::string& script,
                         const std::string& commands = "") {
  std::vector<std::pair<std::string, std::string>> more = {
      {"VORLEN_ACT_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Cm"}};
  if (!commands.empty()) more.push_back({"VORLEN_AUTOCOMMAND", commands});
  return PlayLevel(dir.path().string(), run, kDemoCommandsWorldName, LevelScript(script), more);
}

std::string Line(const char* who, const std::string& what) { return std::string("[ai] '") + who + "' " + what; }

// Pixels (every other one) of the guards' violet parkas in a dumped frame, which neither the
// bricks nor the tiles are; -1 when the file cannot be read.
int ParkaPixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = 0; y < image.height; y += 2) {
    for (int x = 0; x < image.width; x += 2) {
      const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
      if (p[2] > p[1] + 60 && p[0] > p[1] + 20) ++n;
    }
  }
  return n;
}

std::string Tail(const std::string& log) { return log.substr(log.size() > 8000 ? log.size() - 8000 : 0); }

TEST(CommandsLevelTest, EachSoldierDoesWhatItsRowsCommandObjectSays) {
  TempDir dir;
  const ChildResult r = PlayCommands(dir, "rows", "commands_rows.script");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoCommands", "[gstate] 2 -> 1", "[input-script] mark in play",
                              "[input-script] mark third row", "[input-script] mark last row",
                              "[input-script] mark done"}),
            std::string::npos)
      << Tail(log);
  const std::vector<DemoHandedCommand> handed = DemoCommandsHandedCommands();
  // Every command object is in the running level where the world placed it, as are the goal
  // markers and the node line.
  for (const char* cls : {"AICmd", "AIGoal", "NodeLine"})
    EXPECT_EQ(log.find(std::string("skipped class ") + cls), std::string::npos) << cls;
  std::vector<std::string> placed = {"CmGoalAttack", "CmGoalInvestigate", "CmGoalAlarm", "CmGoalPatrol", "CmNodeLine"};
  for (const DemoHandedCommand& h : handed) placed.push_back("Cmd" + h.object.class_name.substr(5));
  for (const std::string& name : placed)
    EXPECT_NE(log.find("[posprobe] '" + name + "' pos=("), std::string::npos) << name;
  // Each row's trigger hands every soldier its command object's text, and the soldier takes the
  // state the command names (the state of the kind's name: "AICmdGoto" "Goto") before the next
  // row's trigger is reached.
  auto sent = [&](const DemoHandedCommand& h, size_t from) {
    return log.find(std::string("[trigmsg] target='") + h.soldier + "' msg='" + h.text + "'", from);
  };
  size_t rowStart[5] = {};
  for (int row = 0; row < 4; ++row) {
    const auto first = std::find_if(handed.begin(), handed.end(), [&](const auto& h) { return h.row == row; });
    ASSERT_NE(first, handed.end());
    rowStart[row] = sent(*first, 0);
    ASSERT_NE(rowStart[row], std::string::npos) << "row " << row << "\n" << Tail(log);
  }
  rowStart[4] = log.size();
  for (const DemoHandedCommand& h : handed) {
    SCOPED_TRACE(std::string(h.soldier) + " " + h.text);
    const size_t at = sent(h, rowStart[h.row]);
    ASSERT_LT(at, rowStart[h.row + 1]);
    const size_t took = log.find(Line(h.soldier, "state " + h.object.class_name.substr(5) + "\n"), at);
    ASSERT_NE(took, std::string::npos);
    EXPECT_LT(took, rowStart[h.row + 1]) << "taken only after the next row's commands";
  }
  // The comrade fell before the last row, leaving the body its check names.
  EXPECT_LT(FindInOrder(log, {"[trigmsg] target='CmVictim' msg='DESTROY'", "[posprobe] 'CmVictim_body'"}),
            rowStart[3]);
  // The first frames of play show the drill's row of soldiers across the hall.
  const size_t in_play = log.find("[input-script] mark in play");
  EXPECT_GT(BestOfFirstDumps(log, in_play, ParkaPixels), 400) << DumpAfter(log, in_play, 0);
  EXPECT_EQ(r.exit_code, 0) << Tail(log);
}

// The good guard sees the German kind's bad soldier as its enemy and the soldier the guard, and
// each fires at the other; the wall keeps the player out of the bad soldier's sight.
TEST(CommandsLevelTest, TheGoodGuardAndTheBadSoldierFightEachOther) {
  TempDir dir;
  const ChildResult r = PlayCommands(dir, "fight", "commands_fight.script");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoCommands", "[gstate] 2 -> 1", "[input-script] mark done"}),
            std::string::npos)
      << Tail(log);
  struct Case {
    const char* who;
    const char* enemy;
  } cases[] = {{kDemoCommandsGoodName, kDemoCommandsGermanName}, {kDemoCommandsGermanName, kDemoCommandsGoodName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_NE(FindInOrder(log, {std::string(c.who) + " doing reaction \"Attack\" to SeeEnemy",
                                std::string("[aistate] '") + c.who + "' dispatch 'TARGET (" + c.enemy + ");ATTACK",
                                Line(c.who, "state Attack"), Line(c.who, "plays GuardFire")}),
              std::string::npos);
  }
  EXPECT_EQ(log.find("[aistate] 'CmGerman' dispatch 'TARGET (Player)"), std::string::npos);
  EXPECT_EQ(r.exit_code, 0) << Tail(log);
}

// The unarmed soldier ahead, woken with the player holding the blunderbuss (a weapon that looks
// dangerous) aimed at it, is distressed, its distress climbs level by level and it panics.
TEST(CommandsLevelTest, TheUnarmedSoldierPanicsUnderADangerousWeaponsAim) {
  TempDir dir;
  const ChildResult r = PlayCommands(dir, "panic", "commands_panic.script",
                                     std::string("0.5:msg Player (ACQUIREWEAPON ") + kDemoCommandsDangerousWeapon +
                                         ")|1:msg CmCivilian (SENSES TRUE)");
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[autostart] DemoCommands", "[gstate] 2 -> 1", "[input-script] mark done"}),
            std::string::npos)
      << Tail(log);
  EXPECT_NE(FindInOrder(log, {"'msg CmCivilian (SENSES TRUE)'", "CmCivilian doing reaction \"Distress\" to SeeEnemy",
                              Line(kDemoCommandsCivilian, "state Distress"), Line(kDemoCommandsCivilian, "state Panic")}),
            std::string::npos);
  EXPECT_EQ(r.exit_code, 0) << Tail(log);
}

}  // namespace
}  // namespace drev::test
