// The AI's trigger commands as a table of texts, NAME=VALUE arguments, activation and the
// one-text command queue.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ai_fixture.h"
#include "app/base/alloc_stats.h"

namespace drev::test {
namespace {

class AICommandTest : public ::testing::Test, public AIFixture {
 protected:
  // A guard past its first update (texts run at once), in its idle state.
  TestAI* ReadyGuard(const std::string& on = "", const std::string& off = "") {
    LevelWorldWriter world;
    auto& spec = world.Add("TestAI", "guard", {0, 0, 0});
    spec.Text("Initial", "IDLE");
    if (!on.empty()) spec.Text("ActivateOn", on);
    if (!off.empty()) spec.Text("ActivateOff", off);
    if (!Load(world)) return nullptr;
    auto* ai = Find<TestAI>("guard");
    g_bAutoSaved = 1;
    Update(ai, 1.0f);
    Update(ai, 1.1f);
    return ai;
  }
  bool ActivateFlag(TestAI* ai) { return (engine.GetObjectUserFlags(ai->GetHandle()) & 0x200000u) != 0; }
};

TEST_F(AICommandTest, KeywordsAndTheirMissingArguments) {
  struct Case {
    const char* text;
    const char* console;  // a line the command prints, or null
    std::function<bool(TestAI*, AIFixture&)> check;
  } cases[] = {
      {"GRAVITY", nullptr, [](TestAI* ai, AIFixture& f) { return f.engine.GetObjectFlags(ai->GetHandle()) & 0x20000u; }},
      {"GRAVITY 0", nullptr,
       [](TestAI* ai, AIFixture& f) { return !(f.engine.GetObjectFlags(ai->GetHandle()) & 0x20000u); }},
      {"GRAVITY 1", nullptr,
       [](TestAI* ai, AIFixture& f) { return (f.engine.GetObjectFlags(ai->GetHandle()) & 0x20000u) != 0; }},
      {"DEBUG 3", nullptr, [](TestAI* ai, AIFixture&) { return ai->DebugLevel() == 3; }},
      {"SENSES", nullptr, [](TestAI* ai, AIFixture&) { return ai->GetSenseMgr()->enabled == 1; }},
      {"senses f", nullptr, [](TestAI* ai, AIFixture&) { return ai->GetSenseMgr()->enabled == 0; }},
      {"SENSES Yes", nullptr, [](TestAI* ai, AIFixture&) { return ai->GetSenseMgr()->enabled == 1; }},
      {"TELEPORT 10,20,30", nullptr,
       [](TestAI* ai, AIFixture& f) {
         KRVector p;
         f.engine.GetObjectPos(ai->GetHandle(), &p);
         return p.x == 10 && p.y == 20 && p.z == 30;
       }},
      {"TELEPORT Spot1", nullptr,
       [](TestAI* ai, AIFixture&) { return !ai->unknownCommands.empty() && ai->unknownCommands.back() == "TELEPORT"; }},
      {"SHOOTTHROUGH", "SHOOTTHROUGH missing argument", [](TestAI* ai, AIFixture&) { return !ai->ShootThrough(); }},
      {"SHOOTTHROUGH t", nullptr, [](TestAI* ai, AIFixture&) { return ai->ShootThrough(); }},
      {"SEETHROUGH", "SEETHROUGH missing argument", [](TestAI* ai, AIFixture&) { return !ai->SeeThrough(); }},
      {"SEETHROUGH 1", nullptr, [](TestAI* ai, AIFixture&) { return ai->SeeThrough(); }},
      {"FOVBIAS", "FOVBIAS missing argument", [](TestAI* ai, AIFixture&) { return ai->FovBias() == 0; }},
      {"FOVBIAS 0", nullptr, [](TestAI* ai, AIFixture&) { return std::fabs(ai->FovBias() - 1.0f) < 1e-6f; }},
      {"FOVBIAS 180", nullptr, [](TestAI* ai, AIFixture&) { return std::fabs(ai->FovBias()) < 1e-6f; }},
      {"PLAYSOUND", "PLAYSOUND missing argument", nullptr},
      // With a sound the character's keyword speaks it as scripted dialogue.
      {"PLAYSOUND Snd\\Line.wav", nullptr, [](TestAI* ai, AIFixture&) { return ai->DialogueKind() == 4; }},
      {"TARGET", "TARGET missing argument", [](TestAI* ai, AIFixture&) { return !ai->HasTarget(); }},
      {"TARGET nobody", nullptr, [](TestAI* ai, AIFixture&) { return !ai->HasTarget(); }},
      {"TARGET cine", nullptr, [](TestAI* ai, AIFixture&) { return !ai->HasTarget(); }},  // not a character
      {"TARGET Player", nullptr, [](TestAI* ai, AIFixture&) { return ai->HasTarget(); }},
      {"PING", nullptr, nullptr},
      {"FACEPOS 0,0,-100", nullptr, [](TestAI* ai, AIFixture&) { return ai->IsTurning(); }},
      {"DELCMD", "DELCMD missing argument", nullptr},
      {"DELCMD SOMETHING", "DELCMD SOMETHING - invalid command to delete", nullptr},
      {"IDLE NEXT=PING NEXT=SENSES garbage", "Garbage name/value pair = garbage",
       [](TestAI* ai, AIFixture&) { return ai->GetState() && ai->GetState()->NextCount() == 2; }},
  };
  TestAI* ai = ReadyGuard();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(MakePlayer({400, 0, 0}), nullptr);
  Make<Recorder>(Recorder_ClassRecord, "cine");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t unknown = ai->unknownCommands.size();
    const int lines = c.console ? ConsoleLines(c.console) : 0;
    Send(ai, c.text);
    if (c.console) EXPECT_EQ(ConsoleLines(c.console), lines + 1);
    if (c.check) EXPECT_TRUE(c.check(ai, *this));
    if (std::string(c.text) != "TELEPORT Spot1") EXPECT_EQ(ai->unknownCommands.size(), unknown);
  }
}

TEST_F(AICommandTest, ActivationTogglesAndDeletedCommandsKeepTheFlagHonest) {
  {
    TestAI* ai = ReadyGuard("DEBUG 1", "DEBUG 2");
    ASSERT_NE(ai, nullptr);
    EXPECT_TRUE(ActivateFlag(ai));
    Send(ai, "DELCMD ACTIVATEON");
    EXPECT_TRUE(ActivateFlag(ai));  // the off command still makes it usable
    Send(ai, "DELCMD ACTIVATEOFF");
    EXPECT_FALSE(ActivateFlag(ai));
  }
  {
    TestAI* ai = ReadyGuard("DEBUG 1", "DEBUG 2");
    Send(ai, "NOACTIVATE");  // the state forbids activation
    Send(ai, "ACTIVATE");
    EXPECT_FALSE(ai->IsActivated());
    EXPECT_EQ(ai->DebugLevel(), 0);
    Send(ai, "ALWAYSACTIVATE 1");
    Send(ai, "ACTIVATE");
    EXPECT_TRUE(ai->IsActivated());
    EXPECT_EQ(ai->DebugLevel(), 1);
    Send(ai, "ACTIVATE");
    EXPECT_EQ(ai->DebugLevel(), 2);
    Send(ai, "ACTIVATE");  // both used up
    EXPECT_EQ(ai->DebugLevel(), 2);
    EXPECT_FALSE(ActivateFlag(ai));
  }
  {
    TestAI* ai = ReadyGuard("DEBUG 1", "DEBUG 2");
    Send(ai, "PRESERVEACTIVATECMDS");
    for (int i = 0; i < 6; ++i) {
      Send(ai, "activate");
      EXPECT_EQ(ai->DebugLevel(), i % 2 == 0 ? 1 : 2);
    }
    EXPECT_TRUE(ActivateFlag(ai));
  }
}

TEST_F(AICommandTest, TheQueueKeepsOneWholeTextAndNeverReadsItAsAFormat) {
  TestAI* ai = ReadyGuard();
  ASSERT_NE(ai, nullptr);
  std::string longText(5000, 'x');
  ai->QueueCommand("FOVBIAS %s", longText.c_str());
  EXPECT_EQ(std::string(ai->QueuedCommand()).size(), 5000u + 8u);
  ai->QueueCommand("DEBUG 4");  // a second text before the first ran is dropped
  EXPECT_EQ(std::string(ai->QueuedCommand()).substr(0, 8), "FOVBIAS ");
  Update(ai, 2.0f);
  EXPECT_STREQ(ai->QueuedCommand(), "");
  // A state's follow-up text goes in as it stands: "%s" stays "%s".
  ai->QueueCommandText("DEBUG 5;TARGET %s%n");
  EXPECT_STREQ(ai->QueuedCommand(), "DEBUG 5;TARGET %s%n");
  Update(ai, 2.1f);
  EXPECT_EQ(ai->DebugLevel(), 5);
}

// Texts queued and run step after step, as a patrolling guard's states queue them (several
// parts to split, each parsed and routed to the guard, the kept text replaced each time):
// once warm (the engine's freed strings used again), a step allocates nothing and each text
// still takes effect.
TEST_F(AICommandTest, QueuedTextsRunStepAfterStepWithoutAllocating) {
  TestAI* ai = ReadyGuard();
  ASSERT_NE(ai, nullptr);
  uint64_t allocations = 0;
  float t = 2.0f;
  for (int step = 0; step < 100; ++step) {
    const bool odd = step % 2 == 1;
    drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(counts);
    drev::engine::SetAllocStatsEnabledForTest(true);
    ai->QueueCommandText(odd ? "SEETHROUGH 1;SHOOTTHROUGH 0;GRAVITY 0" : ";SEETHROUGH 0;SHOOTTHROUGH 1;;GRAVITY 1");
    Update(ai, t += 0.1f);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    if (step >= 80)
      for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
    ASSERT_EQ(ai->SeeThrough(), odd);
    ASSERT_EQ(ai->ShootThrough(), !odd);
    ASSERT_EQ((engine.GetObjectFlags(ai->GetHandle()) & 0x20000u) != 0, !odd);
  }
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace drev::test
