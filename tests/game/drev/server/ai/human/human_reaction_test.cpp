// The human AI's sense reactions: reaction, sense, first sound and the interrupted state's
// return command to the queued command text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "app/base/alloc_stats.h"
#include "human_fixture.h"

namespace drev::test {
namespace {

class HumanReactionTest : public ::testing::Test, public HumanFixture {
 protected:
  // The reaction's queued text, or "<none>" when nothing was queued.
  std::string React(TestHuman* ai, const char* reaction, int sense, bool first, ObjectHandle stimulus,
                    uint32_t outcome = 1) {
    ai->ClearQueued();
    CAISense* s = ai->GetSenseMgr()->GetSense(sense);
    EXPECT_NE(s, nullptr);
    if (!s) return "";
    s->stimulusObject = stimulus;
    s->stimulusPosition = KRVector{1, 2, 3};
    s->outcome = outcome;
    ai->ReactToSense(reaction, *s, first);
    const char* q = ai->QueuedCommand();
    return q && q[0] ? q : "<none>";
  }
};

TEST_F(HumanReactionTest, ReactionsBuildTheirCommandTexts) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({100, 0, 0});
  ASSERT_NE(player, nullptr);
  const ObjectHandle p = player->GetHandle();
  // The ally hurt or killed by the player.
  TestHuman* ally = Make<TestHuman>(TestHuman_ClassRecord, "ally", {50, 0, 50});
  ASSERT_NE(ally, nullptr);
  DamageRecord hit;
  hit.damager = p;
  hit.amount = 1;
  hit.damageType = 2;
  hit.Send(player, ally->GetHandle(), 0);
  ASSERT_EQ(ally->Destructible().GetLastDamager(), p);
  const ObjectHandle a = ally->GetHandle();
  const std::string at = "POSITION=1.000000,2.000000,3.000000";
  ASSERT_NE(ai->GetBrain(), nullptr);
  const int retries = ai->GetBrain()->Record()->attackFromCoverMaxRetries;
  struct Row {
    const char* reaction;
    int sense;
    bool first;
    const char* state;  // the state the reaction interrupts
    ObjectHandle stimulus;
    std::string text;   // "...": only the start is compared
  } rows[] = {
      {"Attack", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);ATTACK FIRSTSOUND=TRUE"},
      {"attack", kSenseHearEnemyWeaponFire, false, "IDLE", p, "TARGET (Player);ATTACK FIRSTSOUND=FALSE"},
      {"AttacK", kSenseSeeEnemyFlashlight, false, "IDLE", p, "TARGET (Player);ATTACK FIRSTSOUND=FALSE"},
      {"Attack (stay)", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);ATTACK CHASE=FALSE FIRSTSOUND=TRUE"},
      {"Attack from cover (retry once)", kSenseSeeEnemy, true, "IDLE", p,
       "TARGET (Player);ATTACKFROMCOVER RETRIES=" + std::to_string(retries - 1) + " FIRSTSOUND=TRUE"},
      {"Go for cover", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);COVER"},
      {"Surrender", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);PANIC"},
      {"Draw weapon and attack from cover", kSenseSeeEnemy, false, "IDLE", p,
       "TARGET (Player);DRAW FIRSTSOUND=FALSE NEXT=(ATTACKFROMCOVER RETRIES=0)"},
      {"Sound alarm", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);ATTACK FIRSTSOUND=TRUE"},
      {"Hit switch", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);ATTACK"},
      {"Get backup", kSenseSeeEnemy, true, "IDLE", p, "TARGET (Player);ATTACK FIRSTSOUND=TRUE"},
      {"Charge", kSenseSeeEnemy, true, "IDLE", p,
       "TARGET (Player);CHARGE ATTACKDIST=85.000000 YELLDIST=100.000000 STOPDIST=100.000000"},
      {"Become alert", kSenseSeeAllyDeath, false, "IDLE", a, "AWARE FIRSTSOUND=FALSE"},
      {"Call out", kSenseHearEnemyFootstep, true, "IDLE", p, "PING"},
      {"Shine flashlight", kSenseSeeEnemy, true, "IDLE", p, "PING"},
      {"Nothing", kSenseSeeEnemy, true, "IDLE", p, "<none>"},
      {"nothing", kSenseSeeEnemy, true, "IDLE", p, "<none>"},
      {"Look at", kSenseHearEnemyFootstep, true, "DROWSY", p, "LOOKAT " + at + " SENSE=6 FIRSTSOUND=TRUE"},
      {"Look at", kSenseHearEnemyFootstep, true, "IDLE", p,
       "LOOKAT " + at + " SENSE=6 FIRSTSOUND=TRUE RETURN=(GOTO PT=..."},
      {"Investigate and stay", kSenseHearEnemyDisturbance, false, "IDLE", p,
       "INVESTIGATE ENEMY=(Player) " + at + " SENSE=7 FIRSTSOUND=FALSE"},
      {"Investigate and search", kSenseHearEnemyDisturbance, true, "IDLE", p,
       "INVESTIGATE ENEMY=(Player) " + at + " SENSE=7 SEARCH=TRUE FIRSTSOUND=TRUE"},
      {"Investigate and return", kSenseHearEnemyDisturbance, true, "AWARE", p,
       "INVESTIGATE ENEMY=(Player) " + at + " SENSE=7 FIRSTSOUND=TRUE RETURN=(GOTO PT=...)"},
      {"Investigate and return", kSenseHearEnemyDisturbance, true, "DROWSY", p,
       "INVESTIGATE ENEMY=(Player) " + at + " SENSE=7 FIRSTSOUND=TRUE"},
      {"Investigate and search", kSenseSeeEnemyFootprint, true, "IDLE", p,
       "TARGET (Player);FOLLOWFOOTPRINT SEARCH=TRUE FIRSTSOUND=TRUE"},
      // The ally's killer is the target of a death; the one who hurt it of its pain.
      {"Investigate and stay", kSenseSeeAllyDeath, true, "IDLE", a,
       "TARGET (Player);CHECKBODY BODY=(ally) FIRSTSOUND=TRUE"},
      {"Check body and return", kSenseHearAllyDeath, false, "DROWSY", a,
       "TARGET (Player);CHECKBODY BODY=(ally) FIRSTSOUND=FALSE"},
      {"Attack", kSenseHearAllyPain, true, "IDLE", a, "TARGET (Player);ATTACK FIRSTSOUND=TRUE"},
      {"Pass out", kSenseHearAllyPain, true, "IDLE", a, "UNCONSCIOUS AWARE=FALSE TIME=..."},
      {"Training failure", kSenseSeeEnemy, true, "IDLE", p, "PING"},
      // Any other text is the command itself, percent signs and all.
      {"AWARE FIRSTSOUND=TRUE", kSenseSeeEnemy, true, "IDLE", p, "AWARE FIRSTSOUND=TRUE"},
      {"PLAYSOUND 100%s%d", kSenseSeeEnemy, true, "IDLE", p, "PLAYSOUND 100%s%d"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.reaction) + " in " + r.state);
    Send(ai, r.state);
    ai->SetAlignmentForTest(2);
    const std::string got = React(ai, r.reaction, r.sense, r.first, r.stimulus);
    const size_t dots = r.text.find("...");
    if (dots == std::string::npos) {
      EXPECT_EQ(got, r.text);
    } else {
      EXPECT_EQ(got.substr(0, dots), r.text.substr(0, dots));
    }
  }
  EXPECT_EQ(ConsoleLines("Using deprecated reaction: Check body and return"), 1);
  EXPECT_GE(ConsoleLines("guard doing reaction \"Attack\" to SeeEnemy "), 1);
  // A false alarm says so.
  React(ai, "Call out", kSenseHearEnemyFootstep, true, p, 3);
  EXPECT_EQ(ConsoleLines("guard doing reaction \"Call out\" to HearEnemyFootstep (false alarm)"), 1);
}

TEST_F(HumanReactionTest, UnresolvedTargetsFallBackAndOverlongTextsAreRefused) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  Send(ai, "IDLE");
  // No stimulus: a BAD AI falls back on the player, anyone else on no one.
  ai->SetAlignmentForTest(2);
  EXPECT_EQ(React(ai, "Attack", kSenseSeeEnemy, true, 0), "TARGET (Player);ATTACK FIRSTSOUND=TRUE");
  EXPECT_EQ(ConsoleLines("Danger, could not resolve target properly, using player."), 1);
  ai->SetAlignmentForTest(1);
  EXPECT_EQ(React(ai, "Attack", kSenseSeeEnemy, true, ai->GetHandle()), "TARGET (noone);ATTACK FIRSTSOUND=TRUE");
  EXPECT_EQ(ConsoleLines("Danger, could not resolve target properly, using no one."), 1);
  // A charge without a target or player settles for being aware.
  EXPECT_EQ(React(ai, "Charge", kSenseSeeEnemy, true, 0), "AWARE");
  EXPECT_EQ(ConsoleLines("using NULL."), 1);

  // A custom reaction longer than the command buffer is refused whole, never cut.
  const std::string longReaction = "AWARE NEXT=(" + std::string(1100, 'x') + ")";
  EXPECT_EQ(React(ai, longReaction.c_str(), kSenseSeeEnemy, true, 0), "<none>");
  EXPECT_EQ(LogLines("reaction \"AWARE NEXT=(xxx"), 1);
  // A text just under the bound is queued whole.
  const std::string fits(1000, 'y');
  EXPECT_NE(React(ai, fits.c_str(), kSenseSeeEnemy, true, 0), "<none>");
}

// Reactions made again and again, as a guard's senses fire in play (a return command built
// from the interrupted state, a target's name, the queued text replaced each time): once
// warm, a reaction allocates nothing and its text is the same each time.
TEST_F(HumanReactionTest, RepeatedReactionsAllocateNothing) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({100, 0, 0});
  ASSERT_NE(player, nullptr);
  const ObjectHandle p = player->GetHandle();
  struct Row {
    const char* reaction;
    int sense;
    const char* state;
  } rows[] = {
      {"Look at", kSenseHearEnemyFootstep, "IDLE"},
      {"Investigate and return", kSenseHearEnemyDisturbance, "AWARE"},
      {"Attack from cover (retry once)", kSenseSeeEnemy, "IDLE"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.reaction) + " in " + r.state);
    Send(ai, r.state);
    ai->SetAlignmentForTest(2);
    engine.SetKeepConsoleLines(false);
    const std::string first = React(ai, r.reaction, r.sense, true, p);
    uint64_t allocations = 0;
    for (int round = 0; round < 100; ++round) {
      ai->ClearQueued();
      CAISense* s = ai->GetSenseMgr()->GetSense(r.sense);
      ASSERT_NE(s, nullptr);
      drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
      drev::engine::TakeAllocCounts(counts);
      drev::engine::SetAllocStatsEnabledForTest(true);
      ai->ReactToSense(r.reaction, *s, true);
      drev::engine::SetAllocStatsEnabledForTest(false);
      drev::engine::TakeAllocCounts(counts);
      if (round >= 80)
        for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
      ASSERT_EQ(std::string(ai->QueuedCommand()), first);
    }
    engine.SetKeepConsoleLines(true);
    EXPECT_EQ(allocations, 0u) << first;
  }
}

// A resting state hands out its return command whenever a reaction interrupts it, from
// wherever the AI stands by then: a text longer than any before (more digits, a sign) is
// written into the state's own storage, never a new allocation, and reads as built.
TEST_F(HumanReactionTest, ARestingStatesReturnCommandAllocatesNothingAsItsTextGrows) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  struct Row {
    const char* state;
    const char* tail;
  } rows[] = {{"IDLE", "NEXT=IDLE MOVE=WALK"}, {"AWARE", "NEXT=(AWARE) MOVE=WALK"}};
  const KRVector places[] = {{0, 0, 0}, {-5, 20, 7}, {-123.5f, 4096, -2048}, {-65536, -99999, -1234567}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    Send(ai, r.state);
    ASSERT_NE(ai->GetHumanState(), nullptr);
    for (const KRVector& at : places) {
      ai->PlaceForTest(at);
      drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
      drev::engine::TakeAllocCounts(counts);
      drev::engine::SetAllocStatsEnabledForTest(true);
      const char* text = ai->GetHumanState()->GetReturnCommand();
      drev::engine::SetAllocStatsEnabledForTest(false);
      drev::engine::TakeAllocCounts(counts);
      uint64_t allocations = 0;
      for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
      ASSERT_NE(text, nullptr);
      char want[512];
      const KRVector& f = ai->Forward();
      std::snprintf(want, sizeof want, "GOTO PT=%f,%f,%f NEXT=(FACEDIR %f,%f,%f) %s", static_cast<double>(at.x),
                    static_cast<double>(at.y), static_cast<double>(at.z), static_cast<double>(f.x),
                    static_cast<double>(f.y), static_cast<double>(f.z), r.tail);
      EXPECT_STREQ(text, want);
      EXPECT_EQ(allocations, 0u) << text;
    }
  }
}

}  // namespace
}  // namespace drev::test
