// Multiplayer rounds, start points and the debug-box step of the shell's update.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/base/log.h"
#include "shell_fixture.h"

namespace drev::test {
namespace {

class RoundTest : public testing::Test, public ShellFramework {
 protected:
  RoundTest() : ShellFramework(true, 2) {
    engine.info.levelCount = 2;
    std::snprintf(engine.info.levels[0], 128, "arena_one");
    std::snprintf(engine.info.levels[1], 128, "arena_two");
  }
  uint8_t LastResult() const {
    const SentMessage* m = engine.Last(102);
    return m && !m->bytes.empty() ? m->bytes[0] : 255;
  }
};

TEST_F(RoundTest, AFragLimitEndsTheRoundAndReadyPlayersStartTheNextLevel) {
  Update(0.05f);
  shell->OnClientEnterWorld(client, nullptr, 0);
  TestPlayer* p = Player();
  ASSERT_NE(p, nullptr);
  engine.SetConsoleVar("NetDMGameEnd", "0");
  engine.SetConsoleVar("NetEndFrags", "3");
  p->frags = 2;
  Update(0.05f);
  EXPECT_FALSE(shell->RoundOver());
  p->frags = 3;
  Update(0.05f);
  EXPECT_TRUE(shell->RoundOver());
  EXPECT_EQ(LastResult(), 5);
  // The exit request of a player marks it ready; with everyone ready the next level starts.
  ClientMessage exit(&engine);
  exit.SendTo(shell.get(), client, 102);
  EXPECT_TRUE(p->readyToContinue);
  engine.sent.clear();
  std::vector<int32_t> kill_counts;
  p->killCounts = &kill_counts;
  Update(0.05f);  // requests the next level
  Update(0.05f);  // advances; the world change frees the player object
  p = nullptr;
  EXPECT_FALSE(shell->RoundOver());
  const SentMessage* next = engine.Last(200);
  ASSERT_NE(next, nullptr);
  auto* reader = drev::compat::MessageBuffer::CreateReader(next->bytes.data(), next->bytes.size());
  HSTRING world = engine.ReadMsgString(reader);
  EXPECT_STREQ(engine.GetStringData(world), "arena_two");
  engine.FreeString(world);
  reader->Release();
  EXPECT_EQ(kill_counts, std::vector<int32_t>{0});  // kill counts start again
}

// Host control messages come with a length and no terminator: the level index is read
// within the length only.
TEST_F(RoundTest, AHostMessageIsReadWithinItsLength) {
  engine.info.levelCount = 4;
  std::snprintf(engine.info.levels[2], 128, "arena_three");
  std::snprintf(engine.info.levels[3], 128, "arena_four");
  Update(0.05f);
  struct Case {
    std::string bytes;
    uint32_t length;
    const char* world;
  } cases[] = {
      {"23", 2, "arena_four"},  // start the level of index 3
      {"23", 1, "arena_one"},   // the "3" lies past the length: index 0
      {"1", 1, "arena_two"},    // next level
  };
  for (const Case& c : cases) {
    // An exact-size heap copy, so a read past the length is caught.
    std::unique_ptr<char[]> text(new char[c.bytes.size()]);
    std::memcpy(text.get(), c.bytes.data(), c.bytes.size());
    engine.sent.clear();
    shell->OnHostMessage(text.get(), c.length);
    const SentMessage* next = engine.Last(200);
    ASSERT_NE(next, nullptr) << c.bytes;
    auto* reader = drev::compat::MessageBuffer::CreateReader(next->bytes.data(), next->bytes.size());
    HSTRING world = engine.ReadMsgString(reader);
    EXPECT_STREQ(world ? engine.GetStringData(world) : "", c.world) << c.bytes << " / " << c.length;
    if (world) engine.FreeString(world);
    reader->Release();
  }
}

// A host message's level index must name a level of the list; any other (negative, past
// the end, too large to read) is refused with a log line and starts nothing, and the
// level being played stays the current one.
TEST_F(RoundTest, AHostMessageLevelIndexOutsideTheListIsRefused) {
  Update(0.05f);
  struct Case {
    const char* text;
    const char* world;  // null: refused
  } cases[] = {
      {"20", "arena_one"}, {"2 1", "arena_two"}, {"22", nullptr},         {"2-1", nullptr},
      {"2-2", nullptr},    {"2-51", nullptr},    {"299999999999", nullptr}, {"1", "arena_one"},
  };
  for (const Case& c : cases) {
    engine.sent.clear();
    shell->OnHostMessage(c.text, static_cast<uint32_t>(std::strlen(c.text)));
    const SentMessage* next = engine.Last(200);
    if (!c.world) {
      EXPECT_EQ(next, nullptr) << c.text;
      const std::vector<std::string> newest = LogRing::Instance().NewestLines(1);
      ASSERT_EQ(newest.size(), 1u);
      EXPECT_NE(newest[0].find(std::string("[server] host message: level index '") + (c.text + 1) + "' refused"),
                std::string::npos)
          << newest[0];
      continue;
    }
    ASSERT_NE(next, nullptr) << c.text;
    auto* reader = drev::compat::MessageBuffer::CreateReader(next->bytes.data(), next->bytes.size());
    HSTRING world = engine.ReadMsgString(reader);
    EXPECT_STREQ(world ? engine.GetStringData(world) : "", c.world) << c.text;
    if (world) engine.FreeString(world);
    reader->Release();
  }
}

// The level named "m11s02" (any case, in any folder) has a lighter gravity; the same name
// with an extension, or another level, has the usual one.
TEST(LevelGravityTest, OneLevelHasALighterGravity) {
  struct Case {
    const char* level;
    float gravity;
  } cases[] = {{"Worlds\\M11S02", -1000.0f}, {"m11s02", -1000.0f}, {"Worlds/m11s02.dat", -2000.0f}, {"m11s03", -2000.0f}};
  for (const Case& c : cases) {
    ShellFramework game(true, 2);
    game.engine.info.levelCount = 1;
    std::snprintf(game.engine.info.levels[0], 128, "%s", c.level);
    game.Update(0.05f);  // the per-level set-up takes the level name of the game info
    game.shell->OnWorldLoaded();
    KRVector force{};
    game.engine.GetGlobalForce(&force);
    EXPECT_FLOAT_EQ(force.y, c.gravity) << c.level;
  }
}

class TeamRoundTest : public testing::Test, public ShellFramework {
 protected:
  TeamRoundTest() : ShellFramework(true, 1) {}
};

TEST_F(TeamRoundTest, TheTimeLimitGoesToTheTeamWithMoreScore) {
  shell->OnWorldLoading();  // makes the two teams
  Update(0.05f);
  engine.SetConsoleVar("NetCAGameEnd", "1");
  engine.SetConsoleVar("NetEndTime", "0");
  shell->Teams().FindTeam(2)->score = 7;
  shell->Teams().FindTeam(1)->score = 3;
  Update(0.05f);
  EXPECT_TRUE(shell->RoundOver());
  EXPECT_EQ(shell->RoundResult(), 2);
  EXPECT_EQ(engine.Last(102)->bytes[0], 2);
}

TEST_F(TeamRoundTest, AJoiningClientGoesToTheSmallerTeam) {
  shell->OnWorldLoading();
  shell->Teams().AddMember(2, 40, 0);
  shell->OnClientEnterWorld(client, nullptr, 0);
  EXPECT_EQ(shell->Teams().FindTeamOfClient(0)->id, 1);
  // Client data of 20 bytes names the team; any other length is ignored.
  ClientRecord second{0};
  char data[20] = "Rider";
  const int32_t team = 2;
  std::memcpy(data + 16, &team, 4);
  shell->OnClientEnterWorld(&second, data, 20);
  EXPECT_EQ(shell->Teams().FindTeam(2)->memberCount, 2);
}

class StartPointTest : public testing::Test, public ShellFramework {};

TEST_F(StartPointTest, OnlyTheFirst32StartPointsCount) {
  std::vector<TestLamp*> points;
  for (int i = 0; i < 40; ++i) points.push_back(Lamp("GameStartPoint"));
  BaseClass* start = shell->FindStartPoint(nullptr);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start, points[0]);  // single player: the first candidate
  EXPECT_EQ(Lines("[ki224] startpt["), 32);
  shell->FindStartPoint(nullptr);
  EXPECT_EQ(Lines("[ki224] startpt["), 32);  // printed again only when the number changes
}

TEST_F(StartPointTest, DebugBoxesFollowCanShowDims) {
  TestLamp* lamp = Lamp("Lamp");
  const KRVector dims{1, 1, 1};
  engine.SetObjectDims(lamp->GetHandle(), &dims);
  engine.SetConsoleVar("ShowDims", "5");
  engine.SetConsoleVar("CanShowDims", "0");
  Update(0.05f);
  EXPECT_EQ(lamp->DebugBox(), 0u);
  engine.SetConsoleVar("CanShowDims", "1");
  Update(0.05f);
  EXPECT_NE(lamp->DebugBox(), 0u);
  engine.SetConsoleVar("ShowDims", "0");
  Update(0.05f);
  EXPECT_EQ(lamp->DebugBox(), 0u);
}

}  // namespace
}  // namespace drev::test
