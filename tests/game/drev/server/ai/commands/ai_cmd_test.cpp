// AI command objects: each kind's command text from its properties (ending in a blank),
// choice codes, the point lists (twelve long names whole), and the checks reporting
// unknown nodes and bad values.
#include <gtest/gtest.h>

#include <string>

#include "drev/server/ai/commands/ai_cmd.h"
#include "game/drev/server/ai/ai_fixture.h"
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

// Loads small levels holding AI command objects and compares the text each object builds from its
// level properties, or the log lines its checks write, with exact strings. A test describes its
// level in a LevelWorldWriter, loads it with LoadNavigation, finds the object by name, then reads
// GetCommand() or calls Verify(). The Command helper gives null both when the level fails to load
// and when no such object exists, so its callers assert the pointer before using it.
class AICmdTest : public ::testing::Test, public AIFixture {
 protected:
  AICmd* Command(LevelWorldWriter& world, const std::string& name) {
    if (!LoadNavigation(world)) return nullptr;
    return Find<AICmd>(name.c_str());
  }
};

TEST_F(AICmdTest, EachKindWritesItsTextFromItsProperties) {
  struct Case {
    const char* cls;
    std::vector<std::pair<std::string, std::string>> texts;
    const char* command;
  };
  // The texts are compared character for character, so spelling, commas and the closing blank all
  // count. An unset node slot is skipped without leaving a gap: Node1 and Node3 alone give
  // "PTS=PatrolA,PatrolC,". The two Follow rows differ only in Move and show that "swim" is
  // written as 1 and "Crawl" as 0.
  const std::vector<Case> cases = {
      {"AICmdIdle", {}, "IDLE "},
      {"AICmdCharge", {{"AttackDist", "100"}, {"YellDist", "200"}, {"StopDist", "50"}},
       "CHARGE ATTACKDIST=100.000000 YELLDIST=200.000000 STOPDIST=50.000000 "},
      {"AICmdGoto", {{"Node1", "PatrolA"}, {"Node3", "PatrolC"}, {"Move", "swim"}}, "GOTO PTS=PatrolA,PatrolC, FACE=TRUE LOOP=FALSE "},
      {"AICmdFollow", {{"Move", "swim"}}, "FOLLOW RANGE=100.000000 RANGETIME=0.250000 MOVE=1 "},
      {"AICmdFollow", {{"Move", "Crawl"}}, "FOLLOW RANGE=100.000000 RANGETIME=0.250000 MOVE=0 "},
      {"AICmdPatrol", {{"Node1", "PatrolA"}, {"Node2", "PatrolB"}}, "PATROL PTS=PatrolA,PatrolB, TASK=0 FACE=TRUE LOOP=TRUE CIRLCE=FALSE "},
      {"AICmdAssassinate", {{"Node", "PatrolB"}}, "ASSASSINATE DEST=PatrolB IGNOREVIS=TRUE, MOVE=2 "},
      {"AICmdCover", {{"Node", "CoverA"}}, "COVER RETRIES=0 NODE=CoverA "},
      {"AICmdAnimate", {{"Animation", "Wave"}}, "ANIMATE ANIM=Wave LOOP=FALSE "},
      {"AICmdFlee", {}, "FLEE DANGER= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    LevelWorldWriter world;
    AddVolume(world, "Floor", {0, 0, 0}, {512, 128, 512});
    auto& spec = world.Add(c.cls, "Cmd", {10, 10, 10});
    for (const auto& [key, value] : c.texts) spec.Text(key, value);
    AICmd* cmd = Command(world, "Cmd");
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(std::string(cmd->GetCommand()), c.command);
    // Every case names its object "Cmd", so the old world goes before the next one loads and the
    // lookup cannot meet an earlier object.
    engine.TeardownWorld();
  }
}

// The demo's drill hall hands each soldier the text of the command object beside it: each
// object, as the hall places it, writes what its trigger sends (and the closing blank).
TEST_F(AICmdTest, TheDrillHallsTriggersSendEachObjectsOwnText) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
  const std::vector<DemoHandedCommand> handed = DemoCommandsHandedCommands();
  // The class and name given to Add are overwritten at once by the hall's own object description.
  for (const DemoHandedCommand& h : handed) world.Add("AICmdIdle", "Placeholder").Spec() = h.object;
  ASSERT_TRUE(LoadNavigation(world));
  for (const DemoHandedCommand& h : handed) {
    SCOPED_TRACE(h.object.class_name);
    // Dropping the five letters of "AICmd" gives the name the hall uses: class "AICmdGoto" is
    // looked up as "CmdGoto".
    const std::string name = "Cmd" + h.object.class_name.substr(5);
    AICmd* cmd = Find<AICmd>(name.c_str());
    ASSERT_NE(cmd, nullptr) << name;
    EXPECT_EQ(std::string(cmd->GetCommand()), h.text + " ");
  }
}

TEST_F(AICmdTest, TwelveLongNamesAreWrittenWhole) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {512, 128, 512});
  auto& spec = world.Add("AICmdPatrol", "Long", {10, 10, 10});
  std::string expected = "PATROL PTS=";
  for (int i = 1; i <= 12; ++i) {
    // Names are 251 characters long for slots 1 to 9 and 252 for 10 to 12, which with twelve
    // commas makes a list of 3027 characters. Each slot repeats its own letter, 'b' to 'm', so a
    // cut or swapped name shows.
    const std::string name = std::string(250, static_cast<char>('a' + i)) + std::to_string(i);
    spec.Text("Node" + std::to_string(i), name);
    expected += name + ",";
  }
  expected += " TASK=0 FACE=TRUE LOOP=TRUE CIRLCE=FALSE ";
  AICmd* cmd = Command(world, "Long");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(std::string(cmd->GetCommand()), expected);
}

TEST_F(AICmdTest, ChecksReportUnknownNodesAndBadValues) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {512, 128, 512});
  world.Add("AINode", "PatrolA", {100, 20, 100});
  // One of the two nodes exists, so this object must log both the unknown name and the count of 1
  // that is below the minimum.
  world.Add("AICmdPatrol", "P", {10, 10, 10}).Text("Node1", "PatrolA").Text("Node2", "Nowhere");
  // PatrolA exists but is a plain AINode, so the complaint must be about its kind and not about a
  // missing node.
  world.Add("AICmdCover", "C", {10, 10, 10}).Text("Node", "PatrolA");
  world.Add("AICmdCharge", "Q", {10, 10, 10}).Text("YellDist", "-1");
  world.Add("AICmdFlee", "F", {10, 10, 10});
  ASSERT_TRUE(LoadNavigation(world));
  for (const char* name : {"P", "C", "Q", "F"}) {
    AICmd* cmd = Find<AICmd>(name);
    ASSERT_NE(cmd, nullptr) << name;
    cmd->Verify();
  }
  EXPECT_EQ(LogLines("AICmd \"P\" - Patrol node \"Nowhere\" does not exist"), 1);
  EXPECT_EQ(LogLines("AICmd \"P\" - 1 valid patrol nodes specified, need a minimum of 2"), 1);
  EXPECT_EQ(LogLines("AICmd \"C\" - Node \"PatrolA\" is not a cover node"), 1);
  EXPECT_EQ(LogLines("AICmd \"Q\" - YellDist is less than 0.0"), 1);
  EXPECT_EQ(LogLines("AICmd \"F\" - No danger specified"), 1);
}

}  // namespace
}  // namespace drev::test
