/*
 * Checks the shared engine record and the helpers around it: comparison without case, frame time,
 * game clock, console programs and variables, and the server's random numbers. Tests point the
 * record's clock and console at objects of their own, so the fixture resets it after each test.
 * The frame time of a thread and the game time have setters of their own and are put back
 * separately.
 */
#include "engine/server/engine_globals.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/base/console.h"
#include "app/base/cvar.h"
#include "app/base/stopwatch.h"
#include "engine/server/engine_server.h"
#include "engine/server/hstring.h"

namespace {

using namespace drev::compat;

class EngineGlobalsTest : public testing::Test {
 protected:
  void TearDown() override {
    // The record is reset first: its clock may point at a local of the test body that is already
    // gone, and SetGameTime below works from that clock.
    GetEngineGlobals() = EngineGlobals{};
    SetThreadFrameTime(-1);
    SetGameTime(0);
  }
};

TEST_F(EngineGlobalsTest, CompareNoCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(CompareNoCase("MainWorld", "mainworld"), 0);
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
  EXPECT_GT(CompareNoCase("abc", "AB"), 0);
  EXPECT_NE(CompareNoCase("\xC4", "\xE4"), 0);  // bytes above 127 compare unfolded
  // Letters are folded to lower case: 'a' is 97 and sorts after '['. Folded to upper case it would
  // be 65 and sort before.
  EXPECT_LT(CompareNoCase("[", "a"), 0);         // '[' (91) is not a letter
}

TEST_F(EngineGlobalsTest, ThreadFrameTimeFallsBackToTheRecord) {
  GetEngineGlobals().frameTimeMs = 20;
  EXPECT_FLOAT_EQ(GetThreadFrameTime(), 0.020f);
  SetThreadFrameTime(16);
  EXPECT_FLOAT_EQ(GetThreadFrameTime(), 0.016f);
  float other = 0;
  // A new thread has no frame time of its own and gets the record's 20 ms, not the 16 set on this
  // thread.
  std::thread([&] { other = GetThreadFrameTime(); }).join();
  EXPECT_FLOAT_EQ(other, 0.020f);
  SetThreadFrameTime(-1);
  EXPECT_FLOAT_EQ(GetThreadFrameTime(), 0.020f);

  EngineServer server;
  SetThreadFrameTime(500);
  EXPECT_FLOAT_EQ(server.GetFrameTime(), 0.1f);  // clamped on the server
}

int64_t g_fakeNowNs = 0;
int64_t FakeNow() { return g_fakeNowNs; }

TEST_F(EngineGlobalsTest, GameClockFollowsTheEngineClock) {
  SetGameTime(3);
  EXPECT_FLOAT_EQ(GetGameTime(), 3.0f);  // no clock: the offset alone

  g_fakeNowNs = 100'000'000'000;
  drev::engine::Stopwatch engineClock(&FakeNow);
  GetEngineGlobals().clock = &engineClock;
  g_fakeNowNs += 4'000'000'000;
  // The clock stands at 4 s here, so the offset becomes 1 s. After 2.5 s more the game time is 6.5
  // + 1 = 7.5.
  SetGameTime(5);
  EXPECT_FLOAT_EQ(GetGameTime(), 5.0f);
  g_fakeNowNs += 2'500'000'000;
  EXPECT_FLOAT_EQ(GetGameTime(), 7.5f);
}

TEST_F(EngineGlobalsTest, ConsoleProgramsAndConsoleStrings) {
  // Static because the program is passed as a plain function pointer, so its lambda cannot capture
  // anything.
  static std::vector<std::string> received;
  received.clear();
  auto program = [](int argc, char** argv) {
    for (int i = 0; i < argc; ++i) received.emplace_back(argv[i]);
  };
  drev::engine::CVarRegistry registry;
  drev::engine::Console console(&registry);
  RegisterConsoleProgram("Objectives", program);  // no console yet: nothing
  EXPECT_FALSE(console.HasCommand("Objectives"));

  GetEngineGlobals().console = &console;
  RegisterConsoleProgram("Objectives", program);
  ASSERT_TRUE(console.HasCommand("Objectives"));
  EXPECT_EQ(*console.CommandHelp("Objectives"), "game console program (F621)");
  RunConsoleCommand("Objectives 1 2");
  EXPECT_EQ(received, (std::vector<std::string>{"Objectives", "1", "2"}));

  // The server's console string runs through the console.
  received.clear();
  EngineServer server;
  server.RunConsoleString("Objectives \"a b\"");
  server.RunConsoleString(nullptr);
  EXPECT_EQ(received, (std::vector<std::string>{"Objectives", "a b"}));
}

TEST_F(EngineGlobalsTest, ConsoleVariableValuesAndStringHandles) {
  drev::engine::CVarRegistry registry;
  drev::engine::CVar* var = registry.RegisterFloat("DamageScale", 0.5f, 0, 0, 0);
  ASSERT_NE(var, nullptr);
  EXPECT_FLOAT_EQ(GetCVarValueFloat(var), 0.5f);
  EXPECT_NE(GetCVarValueString(var), nullptr);
  EXPECT_EQ(GetCVarValueFloat(nullptr), 0.0f);
  EXPECT_EQ(GetCVarValueString(nullptr), nullptr);
  HSTRING s = CreateHString("text");
  EXPECT_STREQ(HStringText(s), "text");
  StringFree(s);
}

TEST_F(EngineGlobalsTest, RandomIsUniformWithinTheBounds) {
  EngineServer server;
  float lo = 1e9f, hi = -1e9f, sum = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    float v = server.GetRandom(2.0f, 6.0f);
    ASSERT_GE(v, 2.0f);
    ASSERT_LE(v, 6.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  // About 250 of the 20000 draws fall in the lowest 0.05 of a range 4 wide, so missing that band
  // means a wrong spread.
  EXPECT_LT(lo, 2.05f);
  EXPECT_GT(hi, 5.95f);
  EXPECT_NEAR(sum / n, 4.0f, 0.05f);
  EXPECT_EQ(server.GetRandom(3.0f, 3.0f), 3.0f);
  // Reversed bounds give back the first one.
  EXPECT_EQ(server.GetRandom(5.0f, 1.0f), 5.0f);
}

}  // namespace
