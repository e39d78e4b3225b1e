// The state base: NAME=VALUE arguments, follow-up commands, the first update, and its
// save record with the next-command count checked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ai_fixture.h"
#include "app/base/alloc_stats.h"
#include "engine/server/message_buffer.h"

namespace drev::test {
namespace {

// Drives an AI state through the text commands that set it, then checks its follow-up queue, its
// first update and its save record. Each test gets its AI from Guard, which loads a world holding
// that one AI and returns null when the load fails, so callers assert on it first. Send installs a
// state with its arguments, and the tests then call that state directly or through Update and
// compare flags or the AI's queued command. Written and Read carry a state's record through a
// message buffer as plain bytes, so records can be compared or built by hand.
class AIStateTest : public ::testing::Test, public AIFixture {
 protected:
  TestAI* Guard() {
    LevelWorldWriter world;
    world.Add("TestAI", "guard", {0, 0, 0});
    if (!Load(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* ai = Find<TestAI>("guard");
    Update(ai, 1.0f);  // past the holding of texts
    return ai;
  }
  static std::vector<uint8_t> Written(const std::function<void(IKRMessage*)>& write) {
    auto* w = drev::compat::MessageBuffer::CreateWriter();
    write(w);
    uint64_t n = 0;
    const uint8_t* bytes = w->GetWrittenBytes(&n);
    // Copied out before the writer is released, so the result does not depend on the writer's
    // lifetime.
    std::vector<uint8_t> out(bytes, bytes + n);
    w->Release();
    return out;
  }
  static bool Read(CAIState* state, const std::vector<uint8_t>& bytes) {
    auto* r = drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size());
    const bool ok = state->Load(r);
    r->Release();
    return ok;
  }
};

TEST_F(AIStateTest, NameValuePairsSetTheFollowUpsAndFlags) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  // The lower-case "first" must still match FIRST, and the unknown name must not disturb the pairs
  // after it.
  Send(ai, "IDLE RETURN=SENSES first=PING FIRSTSOUND=y NOCINEMATICS= Unknown=5 NEXT=A NEXT=B NEXT=C NEXT=D "
           "NEXT=E NEXT=F NEXT=G NEXT=H NEXT=NINTH");
  CAIState* s = ai->GetState();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->ReturnCommand(), "SENSES");
  EXPECT_STREQ(s->FirstCommand(), "PING");
  EXPECT_TRUE(s->PlaysFirstSound());
  EXPECT_FALSE(s->NoCinematics());  // an empty value is false
  EXPECT_EQ(s->NextCount(), 8);     // the ninth is dropped
  // Index 7 is the last of eight slots; finding "H" there shows that the earliest eight are kept
  // in order.
  EXPECT_STREQ(s->NextCommand(7), "H");
  s->HandleNameValuePair(nullptr, "x");
  s->HandleNameValuePair("NEXT", nullptr);
  EXPECT_EQ(s->NextCount(), 8);
}

TEST_F(AIStateTest, RunNextJoinsTheFollowUpsAndReturnFallsBack) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  // "ATTACK" is the fallback handed to either call; it is queued only when the command gave no
  // NEXT or RETURN of its own.
  struct Case {
    const char* command;
    bool useReturn;
    const char* queued;
  } cases[] = {
      {"IDLE NEXT=SENSES NEXT=PING NEXT=NOACTIVATE", false, "SENSES;PING;NOACTIVATE"},
      {"IDLE", false, "ATTACK"},
      {"IDLE RETURN=PING", true, "PING"},
      {"IDLE", true, "ATTACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Send(ai, c.command);
    ASSERT_NE(ai->GetState(), nullptr);
    if (c.useReturn) {
      ai->GetState()->Return("ATTACK");
    } else {
      ai->GetState()->RunNext("ATTACK");
      // RunNext uses up the follow-ups, so a second call could not queue them again.
      EXPECT_EQ(ai->GetState()->NextCount(), 0);
    }
    EXPECT_STREQ(ai->QueuedCommand(), c.queued);
    Update(ai, 2.0f);  // runs and empties the queue
  }
  // Eight long follow-ups are queued whole.
  std::string command = "IDLE";
  std::string joined;
  for (int i = 0; i < 8; ++i) {
    // Eight parts of 255 characters and seven separators make 2047 characters, so a shorter join
    // buffer would show up as a cut string.
    const std::string part(255, static_cast<char>('a' + i));
    command += " NEXT=" + part;
    joined += (i ? ";" : "") + part;
  }
  Send(ai, command.c_str());
  ai->GetState()->RunNext("IDLE");
  EXPECT_EQ(ai->QueuedCommand(), joined);
}

// Follow-ups joined at the end of state after state, as a patrol's chain runs: joining and
// queuing them allocates nothing, from the first chain on.
TEST_F(AIStateTest, RunNextJoinsWithoutAllocatingFromTheFirst) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  uint64_t allocations = 0;
  float t = 2.0f;
  for (int round = 0; round < 100; ++round) {
    Send(ai, "IDLE NEXT=SENSES NEXT=PING NEXT=NOACTIVATE");
    ASSERT_NE(ai->GetState(), nullptr);
    drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
    // This first take only clears the counters, since the second one overwrites its result.
    // Counting is on for RunNext alone, which leaves out the allocations of Send and Update.
    drev::engine::TakeAllocCounts(counts);
    drev::engine::SetAllocStatsEnabledForTest(true);
    ai->GetState()->RunNext("ATTACK");
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
    // Shows that the join really took place, so a total of zero cannot come from a call that did
    // nothing.
    ASSERT_STREQ(ai->QueuedCommand(), "SENSES;PING;NOACTIVATE");
    Update(ai, t += 0.1f);
  }
  EXPECT_EQ(allocations, 0u);
}

TEST_F(AIStateTest, TheFirstUpdateSendsTheFirstCommandAndEndsACinematic) {
  struct Case {
    const char* args;
    bool endsCinematic;
  } cases[] = {{"IDLE FIRST=NOACTIVATE", true}, {"IDLE FIRST=NOACTIVATE NOCINEMATICS=false", false}};
  // Without NOCINEMATICS the first update ends the linked cinematic; only an explicit false leaves
  // it running.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TestAI* ai = Guard();
    ASSERT_NE(ai, nullptr);
    auto* trigger = Make<Recorder>(Recorder_ClassRecord, "cine");
    ai->LinkCinematicTrigger(trigger->GetHandle());
    Send(ai, c.args);
    ASSERT_TRUE(ai->GetState()->IsFirstUpdate());
    Update(ai, 2.0f);
    EXPECT_FALSE(ai->GetState()->IsFirstUpdate());
    EXPECT_STREQ(ai->GetState()->FirstCommand(), "");
    EXPECT_FALSE(ai->GetState()->CanActivate());  // the first command reached the state
    // The link is dropped and "OFF" is sent together, or neither happens.
    EXPECT_EQ(ai->CinematicTrigger() == 0, c.endsCinematic);
    EXPECT_EQ(!trigger->received.empty() && trigger->received.back().second == "OFF", c.endsCinematic);
  }
}

TEST_F(AIStateTest, SaveRoundTripsAndACountBeyondTheSlotsIsRefused) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  Send(ai, "IDLE RETURN=PING NEXT=A NEXT=B FIRST=SENSES");
  CAIState* s = ai->GetState();
  const std::vector<uint8_t> bytes = Written([&](IKRMessage* m) { s->Save(m); });
  // This copy is never made the AI's current state, so the test itself has to release it at the
  // end.
  CAIState* copy = TestIdleState::Take();
  copy->Init(ai);
  ASSERT_TRUE(Read(copy, bytes));
  // Comparing the bytes of a second save also covers saved fields that the test does not read one
  // by one.
  EXPECT_EQ(Written([&](IKRMessage* m) { copy->Save(m); }), bytes);
  EXPECT_EQ(copy->NextCount(), 2);
  EXPECT_STREQ(copy->NextCommand(1), "B");

  // One past the eight slots, below zero, too large for an int, and NaN, which fails every ordered
  // comparison. Converting the last two to int is undefined in C++, so the check has to be made on
  // the float.
  for (float count : {9.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(count);
    const std::vector<uint8_t> damaged = Written([&](IKRMessage* m) {
      LevelSaveWriter w(m);
      w.U8(0);
      w.U8(1);
      w.Float(0);
      w.U8(1);
      w.U8(0);
      w.String(nullptr);
      w.String(nullptr);
      w.Float(count);
      // All eight slot strings are present, so the refusal comes from the count and not from a
      // record that ends early.
      for (int i = 0; i < 8; ++i) w.String(nullptr);
    });
    const int before = LogLines("refused restore (next-command count");
    EXPECT_FALSE(Read(copy, damaged));
    // The good load left two follow-ups; a refused one must not leave them or the bad count
    // behind.
    EXPECT_EQ(copy->NextCount(), 0);
    EXPECT_EQ(LogLines("refused restore (next-command count"), before + 1);
  }
  copy->Release();
}

}  // namespace
}  // namespace drev::test
