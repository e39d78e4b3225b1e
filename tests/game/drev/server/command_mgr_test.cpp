// The level command language over the real engine server: what runs, when, how often,
// what is refused, and the pending commands across a save.
#include <gtest/gtest.h>

#include <set>

#include "engine/server/message_buffer.h"
#include "drev/shared/game_random.h"
#include "server_fixture.h"

namespace drev::test {
namespace {

class CommandMgrTest : public testing::Test, public ServerFramework {
 protected:
  void SetUp() override {
    door1 = Create<TestLamp>(TestLamp_ClassRecord, "Door1");
    door2 = Create<TestLamp>(TestLamp_ClassRecord, "Door2");
    lamp = Create<TestLamp>(TestLamp_ClassRecord, "Lamp");
  }
  TestLamp* door1 = nullptr;
  TestLamp* door2 = nullptr;
  TestLamp* lamp = nullptr;
};

TEST_F(CommandMgrTest, CommandTextsRunAtOnceOrAreRefused) {
  struct Case {
    const char* text;
    int result;
    std::vector<std::string> door1, door2;
    const char* line;  // a console line the text must print, or null
  } cases[] = {
      {"MSG Door1 OPEN", 1, {"OPEN"}, {}, nullptr},
      {"msg Door1 OPEN", 1, {"OPEN"}, {}, nullptr},
      {"MSG (Door1 Door2) (LOCK 1)", 1, {"LOCK 1"}, {"LOCK 1"}, nullptr},
      {"MSG Door1", 1, {}, {}, "MSG command had 2 arguments instead of the 3 required!"},
      {"FOO;MSG Door1 OPEN", 1, {"OPEN"}, {}, nullptr},
      {"RAND 5 (MSG Door1 A) (MSG Door1 B);MSG Door2 OPEN", 0, {}, {}, nullptr},
      {"RAND 0.0001 (MSG Door1 A) (MSG Door1 B)", 0, {}, {}, nullptr},
      {"RAND 1 (MSG Door1 A) (MSG Door1 B)", 1, {"A"}, {}, nullptr},
      {"ABORT nothing", 0, {}, {}, "Could not find command associated with id 'nothing'!"},
      {"LISTCOMMANDS", 1, {}, {}, "  ABORT <cmd id>"},
      {"", 0, {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    door1->received.clear();
    door2->received.clear();
    const int before = c.line ? Lines(c.line) : 0;
    EXPECT_EQ(commands.ProcessCmd(c.text, -1), c.result) << c.text;
    EXPECT_EQ(door1->received, c.door1) << c.text;
    EXPECT_EQ(door2->received, c.door2) << c.text;
    if (c.line) {
      EXPECT_EQ(Lines(c.line), before + 1) << c.text;
    }
  }
  EXPECT_FALSE(commands.IsValidCmd("MSG Door1"));
  EXPECT_TRUE(commands.IsValidCmd("delay 1 (x)"));
  EXPECT_FALSE(commands.IsValidCmd("OPEN"));
}

TEST_F(CommandMgrTest, RandomChoicesFollowTheSeededSource) {
  // RAND2..RAND8 each pick exactly one argument; the same seed picks the same ones.
  auto run = [&](uint32_t seed) {
    SeedRandom(seed);
    std::vector<std::string> picks;
    for (int n = 2; n <= 8; ++n) {
      std::string text = "RAND" + std::to_string(n);
      for (int k = 1; k <= n; ++k) text += " (MSG Lamp " + std::to_string(k) + ")";
      for (int i = 0; i < 20; ++i) {
        lamp->received.clear();
        EXPECT_EQ(commands.ProcessCmd(text.c_str(), -1), 1);
        EXPECT_EQ(lamp->received.size(), 1u) << text;
        const int k = std::stoi(lamp->received[0]);
        EXPECT_GE(k, 1);
        EXPECT_LE(k, n);
        picks.push_back(lamp->received[0]);
      }
    }
    return picks;
  };
  const auto first = run(1234);
  EXPECT_EQ(run(1234), first);
  std::set<std::string> seen(first.end() - 20, first.end());  // RAND8's picks
  EXPECT_GT(seen.size(), 3u);
}

TEST_F(CommandMgrTest, DelayedLoopedAndRepeatedCommandsRunOnTime) {
  // DELAY 0.5 runs once, on the first update at or after 0.5 s.
  commands.ProcessCmd("DELAY 0.5 (MSG Lamp OFF)", -1);
  for (int i = 0; i < 7; ++i) Step(0.0625f);
  EXPECT_TRUE(lamp->received.empty());
  Step(0.0625f);
  EXPECT_EQ(lamp->received, std::vector<std::string>{"OFF"});
  for (int i = 0; i < 10; ++i) Step(0.0625f);
  EXPECT_EQ(lamp->received.size(), 1u);

  // REPEAT 3 3 1 1 rings three times, a second apart, the first after a second.
  lamp->received.clear();
  commands.ProcessCmd("REPEAT 3 3 1 1 (MSG Lamp RING)", -1);
  std::vector<int> ringsAt;
  for (int tick = 1; tick <= 80; ++tick) {
    const size_t before = lamp->received.size();
    Step(0.0625f);
    if (lamp->received.size() > before) ringsAt.push_back(tick);
  }
  EXPECT_EQ(ringsAt, (std::vector<int>{16, 32, 48}));
  EXPECT_EQ(commands.PendingCount(), 0);

  // LOOPID runs until ABORT with the id in any letter case.
  lamp->received.clear();
  commands.ProcessCmd("LOOPID L 0.0625 0.0625 (MSG Lamp TOGGLE)", -1);
  for (int i = 0; i < 5; ++i) Step(0.0625f);
  EXPECT_EQ(lamp->received.size(), 5u);
  EXPECT_EQ(commands.ProcessCmd("ABORT l", -1), 1);
  for (int i = 0; i < 5; ++i) Step(0.0625f);
  EXPECT_EQ(lamp->received.size(), 5u);

  // A new command with an id replaces the pending ones with that id.
  door1->received.clear();
  commands.ProcessCmd("DELAYID A 0.1875 (MSG Door1 X)", -1);
  commands.ProcessCmd("DELAYID a 0.0625 (MSG Door1 Y)", -1);
  EXPECT_EQ(commands.PendingCount(), 1);
  for (int i = 0; i < 5; ++i) Step(0.0625f);
  EXPECT_EQ(door1->received, std::vector<std::string>{"Y"});
}

TEST_F(CommandMgrTest, ARunningEntryIsNeverReusedByWhatItQueues) {
  // The entry that runs queues a command of its own: the new one takes another entry
  // and the running one is still freed after its single run.
  commands.ProcessCmd("DELAY 0.0625 (DELAY 0.125 (MSG Lamp LATER))", -1);
  Step(0.0625f);
  EXPECT_EQ(commands.PendingCount(), 1);
  EXPECT_FALSE(commands.Entry(0).InUse());
  EXPECT_STREQ(commands.Entry(1).command, "MSG Lamp LATER");
  EXPECT_TRUE(lamp->received.empty());
  Step(0.0625f);
  EXPECT_EQ(lamp->received, std::vector<std::string>{"LATER"});
  EXPECT_EQ(commands.PendingCount(), 0);
}

TEST_F(CommandMgrTest, AFullBufferRunsTheCommandAtOnce) {
  for (int i = 0; i < CCommandMgr::kMaxPending; ++i) ASSERT_EQ(commands.ProcessCmd("DELAY 10 (MSG Door1 LATE)", -1), 1);
  EXPECT_EQ(commands.ProcessCmd("DELAY 10 (MSG Lamp NOW)", -1), 0);
  EXPECT_EQ(lamp->received, std::vector<std::string>{"NOW"});
  for (const char* line : {"CCommandMgr::AddDelayedCmd() WARNING!", "Pending command buffer overflow!",
                           "Could not delay command 'MSG Lamp NOW'!", "Processing command now!"})
    EXPECT_EQ(Lines(line), 1) << line;
  EXPECT_EQ(commands.PendingCount(), CCommandMgr::kMaxPending);
}

TEST_F(CommandMgrTest, CommandsThatRunThemselvesStopAtTheDepthLimit) {
  // Each level is a RAND whose chosen command is the next level.
  SeedRandom(7);
  std::string text = "MSG Lamp END";
  for (int i = 0; i < CCommandMgr::kMaxDepth + 4; ++i) text = "RAND 1 (" + text + ") (MSG Door1 OTHER)";
  EXPECT_EQ(commands.ProcessCmd(text.c_str(), -1), 0);
  EXPECT_TRUE(lamp->received.empty());
  EXPECT_GE(Lines("Commands nested deeper than"), 1);
}

TEST_F(CommandMgrTest, PendingCommandsSurviveASave) {
  commands.ProcessCmd("DELAYID Bell 0.3 (MSG Lamp RING)", -1);
  commands.ProcessCmd("LOOP 0.2 0.2 (MSG Door1 TICK)", -1);
  commands.ProcessCmd("REPEAT 2 2 0.1 0.1 (MSG Door2 TOCK)", -1);
  Step(0.1f);
  auto* writer = drev::compat::MessageBuffer::CreateWriter();
  commands.Save(writer);
  uint64_t count = 0;
  const uint8_t* written = writer->GetWrittenBytes(&count);
  std::vector<uint8_t> bytes(written, written + count);
  writer->Release();

  CCommandMgr restored;  // the newest manager is the process's one
  auto* reader = drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size());
  restored.Load(reader);
  reader->Release();
  for (int i = 0; i < CCommandMgr::kMaxPending; ++i) {
    const auto& a = commands.Entry(i);
    const auto& b = restored.Entry(i);
    EXPECT_STREQ(a.command, b.command);
    EXPECT_STREQ(a.id, b.id);
    EXPECT_FLOAT_EQ(a.delay, b.delay);
    EXPECT_EQ(a.times, b.times);
    EXPECT_EQ(a.maxTimes, b.maxTimes);
    EXPECT_FLOAT_EQ(a.maxDelay, b.maxDelay);
  }
  EXPECT_EQ(restored.PendingCount(), 3);
}

}  // namespace
}  // namespace drev::test
