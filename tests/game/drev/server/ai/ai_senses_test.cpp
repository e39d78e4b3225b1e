// Senses, reactions and sight: stimulation that builds with awareness, instant sight,
// footstep freshness, one reaction per stimulus with the first-time texts, the field of
// view and its bias, seeing from inside the target, the target's scan, and groups.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai_fixture.h"
#include "app/base/alloc_stats.h"
#include "drev/server/ai/ai_groups.h"
#include "drev/server/ai/ai_senses.h"
#include "drev/server/character_mgr.h"

namespace drev::test {
namespace {

class AISensesTest : public ::testing::Test, public AIFixture {
 protected:
  // A guard at the origin facing +z in its idle state, and the player.
  TestAI* Guard(const char* name = "guard", KRVector at = {0, 0, 0}) {
    LevelWorldWriter world;
    world.Add("TestAI", name, at)
        .Text("Initial", "IDLE")
        .Text("IHEWeaponFire1st", "PING")
        .Text("IHEWeaponFire", "ALWAYSACTIVATE")
        .Text("ISE", "ATTACK");
    if (!Load(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* ai = Find<TestAI>(name);
    const KRVector dims{24, 53, 24};
    engine.SetObjectDims(ai->GetHandle(), &dims);
    Step(ai);
    Step(ai);
    return ai;
  }
  // One update a poll interval (and a little) after the last.
  void Step(TestAI* ai) {
    now_ += 0.11f;
    Update(ai, now_);
  }
  void OnlySense(TestAI* ai, int kind) {
    for (int k = 0; k < 11; ++k) ai->Sense(k)->enabled = k == kind ? 1 : 0;
  }
  float now_ = 1.0f;
};

TEST_F(AISensesTest, StimulationBuildsFourTimesFasterWithFullAwareness) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 300});
  OnlySense(ai, kSenseHearEnemyFootstep);
  float built[2] = {};
  for (int i = 0; i < 2; ++i) {
    ai->SetAwareness(i == 0 ? 0.0f : 1.0f);
    ai->Sense(kSenseHearEnemyFootstep)->Reset();
    player->SetFootstep(now_ + 0.06f, 1.0f);  // heard in the next update, 0.05 s old
    Step(ai);
    built[i] = ai->Sense(kSenseHearEnemyFootstep)->stimulation;
  }
  EXPECT_GT(built[0], 0.0f);
  EXPECT_NEAR(built[1] / built[0], 4.0f, 1e-4);
}

TEST_F(AISensesTest, FootstepsAreHeardOnceWhileFresh) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 300});
  CAISense* ears = ai->Sense(kSenseHearEnemyFootstep);
  At(10.0f);
  struct Case {
    const char* what;
    float age;
    float volume;
    KRVector at;
    bool heard;
  } cases[] = {
      {"fresh and near", 0.1f, 1.0f, {0, 0, 300}, true},
      {"0.6 seconds old", 0.6f, 1.0f, {0, 0, 300}, false},
      {"silent", 0.1f, 0.0f, {0, 0, 300}, false},
      {"beyond the range and the noise", 0.1f, 1.0f, {0, 0, 1500 + 400 + 10}, false},
      {"within the range plus the noise", 0.1f, 1.0f, {0, 0, 1500 + 400 - 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ears->Reset();
    engine.SetObjectPos(player->GetHandle(), &c.at);
    player->SetFootstep(10.0f - c.age, c.volume);
    EXPECT_EQ(ears->Detect(player->GetHandle(), 0.1f), c.heard);
  }
  // The same footstep once it has stimulated: not heard again.
  const KRVector near{0, 0, 300};
  engine.SetObjectPos(player->GetHandle(), &near);
  player->SetFootstep(9.9f, 1.0f);
  ears->Reset();
  ears->Check();
  ASSERT_TRUE(ears->Detect(player->GetHandle(), 0.1f));
  ears->UpdateStimulation(0.1f);
  EXPECT_FALSE(ears->Detect(player->GetHandle(), 0.1f));
}

TEST_F(AISensesTest, AFlashlightIsSeenWithin200UnitsWhateverTheRange) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 600});
  CAISense* eyes = ai->Sense(kSenseSeeEnemyFlashlight);
  struct Case {
    const char* what;
    bool on;
    float at;     // the lit point's distance from the guard
    float range;  // the sense's distance
    int change;   // the stimulation: +1 rises, -1 falls, 0 stays
  } cases[] = {
      {"off", false, 100, 1500, 0},
      {"lit near", true, 150, 1500, +1},
      {"lit just inside the gate", true, 199, 1500, +1},
      {"lit just beyond the gate", true, 201, 1500, 0},
      {"lit far: the range does not matter", true, 600, 5000, 0},
      {"lit inside the gate, beyond a short range", true, 150, 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eyes->Reset();
    eyes->distance = c.range;
    eyes->distanceSqr = c.range * c.range;
    eyes->stimulation = 0.5f;
    player->flashlightOn = c.on;
    player->flashlightPoint = KRVector{0, 0, c.at};
    eyes->Check();
    EXPECT_EQ(eyes->Detect(player->GetHandle(), 0.1f), c.change != 0);
    if (c.change > 0) EXPECT_GT(eyes->stimulation, 0.5f);
    if (c.change < 0) EXPECT_LT(eyes->stimulation, 0.5f);
    if (c.change == 0) EXPECT_FLOAT_EQ(eyes->stimulation, 0.5f);
  }
  // Through the poll: a BAD guard finds the player's lit point among the players.
  OnlySense(ai, kSenseSeeEnemyFlashlight);
  eyes->Reset();
  eyes->distance = 1500;
  eyes->distanceSqr = 1500 * 1500;
  player->flashlightOn = true;
  player->flashlightPoint = KRVector{0, 0, 120};
  now_ += 0.2f;  // the next poll is due
  At(now_);
  ai->GetSenseMgr()->PollSense(kSenseSeeEnemyFlashlight);
  EXPECT_GT(eyes->stimulation, 0.0f);
  EXPECT_EQ(eyes->stimulusObject, player->GetHandle());
}

TEST_F(AISensesTest, SeeingNearFillsAtOnceAndFarBuildsUp) {
  struct Case {
    float distance;
    bool full;
  } cases[] = {{120, true}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    TestAI* ai = Guard();
    ASSERT_NE(ai, nullptr);
    MakePlayer({0, 0, c.distance});
    OnlySense(ai, kSenseSeeEnemy);
    ai->reactions.clear();
    Step(ai);
    ASSERT_GT(ai->Sense(kSenseSeeEnemy)->stimulation + (ai->reactions.empty() ? 0.0f : 1.0f), 0.0f);
    EXPECT_EQ(!ai->reactions.empty(), c.full);
    if (c.full) {
      EXPECT_EQ(ai->reactions[0].outcome, 1u);
      EXPECT_EQ(ai->reactions[0].text, "ATTACK");
    }
  }
}

TEST_F(AISensesTest, OneShotGivesOneReactionAndTheFirstUsesItsOwnText) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 400});
  OnlySense(ai, kSenseHearEnemyWeaponFire);
  auto shoot = [&](float at) {
    WeaponFireRecord shot;
    shot.weaponId = 1;
    shot.time = at;
    shot.firePos = {0, 0, 400};
    player->SetWeaponFireInfo(shot);
  };
  shoot(now_ + 0.05f);
  for (int i = 0; i < 4; ++i) Step(ai);  // the reaction delay of 0.3 s passes
  ASSERT_EQ(ai->reactions.size(), 1u);
  EXPECT_EQ(ai->reactions[0].text, "PING");
  EXPECT_EQ(ai->reactions[0].outcome, 4u);
  EXPECT_FALSE(ai->FirstReaction());
  for (int i = 0; i < 4; ++i) Step(ai);  // the same shot, heard again: recorded already
  EXPECT_EQ(ai->reactions.size(), 1u);
  shoot(now_ + 0.05f);
  for (int i = 0; i < 4; ++i) Step(ai);
  ASSERT_EQ(ai->reactions.size(), 2u);
  EXPECT_EQ(ai->reactions[1].text, "ALWAYSACTIVATE");
}

// A footprint in view is seen, whether the candidate comes from the character lists (its
// character given) or by its handle alone; a candidate without footprints, or with them out
// of view, is not.
TEST_F(AISensesTest, AFootprintInViewIsSeenFromTheListsAndByHandleAlike) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 1400});
  CAISense* eyes = ai->Sense(kSenseSeeEnemyFootprint);
  ASSERT_NE(eyes, nullptr);
  struct Case {
    const char* what;
    std::vector<KRVector> prints;
    bool seen;
  } cases[] = {
      {"no footprints", {}, false},
      {"one ahead", {{0, 0, 300}}, true},
      {"one behind", {{0, 0, -300}}, false},
      {"one behind, then one ahead", {{0, 0, -300}, {20, 0, 250}}, true},
  };
  for (const Case& c : cases) {
    for (bool listed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (listed ? ", listed" : ", by handle"));
      player->ClearFootprints();
      for (size_t i = 0; i < c.prints.size(); ++i) player->LeaveFootprint(c.prints[i], 5.0f + static_cast<float>(i));
      eyes->Reset();
      const bool seen = listed ? eyes->DetectCharacter(player, 0.1f) : eyes->Detect(player->GetHandle(), 0.1f);
      EXPECT_EQ(seen, c.seen);
      EXPECT_EQ(eyes->delayRunning, c.seen ? 1 : 0);
      if (c.seen) EXPECT_EQ(eyes->stimulusTime, 5.0f + static_cast<float>(c.prints.size() - 1));
    }
  }
}

// A heard shot or impact is placed where it happened: where the shot was fired from, or
// where it struck, never the world's origin.
TEST_F(AISensesTest, AHeardShotOrImpactIsPlacedWhereItHappened) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 900});
  const KRVector fired{0, 0, 800}, struck{-150, 10, 250};
  struct Case {
    const char* what;
    int kind;
    KRVector expected;
  } cases[] = {
      {"an enemy's shot", kSenseHearEnemyWeaponFire, fired},
      {"an ally's shot", kSenseHearAllyWeaponFire, fired},
      {"a shot's impact", kSenseHearEnemyWeaponImpact, struck},
  };
  At(10.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WeaponFireRecord shot;
    shot.weaponId = 1;
    shot.ammoId = 0;
    shot.time = 9.9f;
    shot.firePos = fired;
    shot.impactPos = struck;
    player->SetWeaponFireInfo(shot);
    CAISense* sense = ai->Sense(c.kind);
    sense->Reset();
    sense->distance = 1000;
    sense->stimulusPosition = KRVector{};
    ASSERT_TRUE(sense->Detect(player->GetHandle(), 0.1f));
    EXPECT_FLOAT_EQ(sense->stimulusTime, 9.9f);
    EXPECT_FLOAT_EQ(sense->stimulusPosition.x, c.expected.x);
    EXPECT_FLOAT_EQ(sense->stimulusPosition.y, c.expected.y);
    EXPECT_FLOAT_EQ(sense->stimulusPosition.z, c.expected.z);
  }
}

// A glimpse is placed where the enemy stood.
TEST_F(AISensesTest, ASeenEnemyIsPlacedWhereItStood) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  const KRVector stood{0, 0, 1000};
  SensedPlayer* player = MakePlayer(stood);
  CAISense* sense = ai->Sense(kSenseSeeEnemy);
  sense->stimulusPosition = KRVector{};
  ASSERT_TRUE(sense->Detect(player->GetHandle(), 0.1f));
  EXPECT_FLOAT_EQ(sense->stimulusPosition.x, stood.x);
  EXPECT_FLOAT_EQ(sense->stimulusPosition.y, stood.y);
  EXPECT_FLOAT_EQ(sense->stimulusPosition.z, stood.z);
}

// The sight scan's probe walks a grid over the candidate's box: an unalert guard sees a
// candidate standing just beyond its range when the probe lies within it, and one far beyond
// when its eye is inside the candidate's box; an alert one has no range at all.
TEST_F(AISensesTest, TheSightScanReachesTheRangeByItsProbeNotTheCandidatesOrigin) {
  struct Case {
    const char* what;
    float distance;  // from the eye, straight ahead
    int32_t column;  // the probe's column: 2 lies toward the guard, -2 away from it
    KRVector dims;
    bool alert;
    bool visible;
  } cases[] = {
      {"just beyond, the probe within", 1008, 2, {24, 53, 24}, false, true},
      {"just beyond, the probe further", 1008, -2, {24, 53, 24}, false, false},
      {"beyond even the nearer probe", 1015, 2, {24, 53, 24}, false, false},
      {"far beyond, the eye inside its box", 1500, 0, {1600, 1600, 1600}, false, true},
      {"far beyond, alert", 3000, -2, {24, 53, 24}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestAI* ai = Guard();
    ASSERT_NE(ai, nullptr);
    if (c.alert) Send(ai, "FOVBIAS 180;ATTACK");
    ASSERT_EQ(ai->IsAlert(), c.alert);
    const KRVector eye = ai->HeadPosition();
    SensedPlayer* player = MakePlayer(eye + KRVector{0, 0, c.distance});
    ASSERT_NE(player, nullptr);
    engine.SetObjectDims(player->GetHandle(), &c.dims);
    // Turned so that its right axis points back at the guard.
    KRRotation r;
    engine.RotationFromEuler(r, 0, 1.5707963f, 0);
    engine.SetObjectRotation(player->GetHandle(), &r);
    KRVector right, up, forward;
    engine.GetRotationAxes(r, right, up, forward);
    ASSERT_LT(right.z, -0.999f);
    auto* sense = static_cast<CAISenseSeeEnemy*>(ai->Sense(kSenseSeeEnemy));
    sense->distanceSqr = 1000.0f * 1000.0f;
    sense->column = c.column;
    sense->row = 0;
    EXPECT_EQ(sense->Detect(player->GetHandle(), 0.1f), c.visible);
    EXPECT_EQ(sense->column, c.column == sense->columnMax ? sense->columnMin : c.column + 1) << "the scan moves on";
  }
}

TEST_F(AISensesTest, TheFieldOfViewItsBiasAndAlertness) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  const KRVector eye = ai->HeadPosition();
  const float c80 = std::cos(80.0f * 3.14159265f / 180.0f), s80 = std::sin(80.0f * 3.14159265f / 180.0f);
  const float c120 = std::cos(120.0f * 3.14159265f / 180.0f), s120 = std::sin(120.0f * 3.14159265f / 180.0f);
  struct Case {
    const char* what;
    const char* command;  // given first (bias, state)
    KRVector offset;
    float range;
    bool visible;
  } cases[] = {
      {"ahead", "FOVBIAS 180", {0, 0, 500}, 1e6f, true},
      {"ahead, beyond the range", "FOVBIAS 180", {0, 0, 500}, 1000, false},
      {"80 degrees aside, far", "FOVBIAS 180", {500 * s80, 0, 500 * c80}, 1e6f, false},
      {"80 degrees aside, within the no-view distance", "FOVBIAS 180", {90 * s80, 0, 90 * c80}, 1e6f, true},
      {"behind", "FOVBIAS 180", {0, 0, -500}, 1e6f, false},
      {"40 degrees above", "FOVBIAS 180", {0, 500 * 0.6428f, 500 * 0.766f}, 1e6f, false},
      {"120 degrees aside with a bias of 1, level", "FOVBIAS 0", {500 * s120, 0, 500 * c120}, 1e6f, false},
      {"120 degrees aside with a bias of 1, below", "FOVBIAS 0", {400 * s120, -400, 400 * c120}, 1e6f, true},
      // Alert: no range, no vertical limit, the whole front half.
      {"alert: 80 degrees aside and beyond the range", "FOVBIAS 180;ATTACK", {500 * s80, 0, 500 * c80}, 1000, true},
      {"alert: 60 degrees above", "PING", {0, 433, 250}, 1000, true},
      {"alert: behind", "PING", {0, 0, -500}, 1e6f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Send(ai, c.command);
    EXPECT_EQ(ai->IsPositionVisible(SightFilter, nullptr, eye, eye + c.offset, c.range, true), c.visible);
  }
}

TEST_F(AISensesTest, SeeingFromInsideTheTargetAndTheTargetsScan) {
  TestAI* ai = Guard();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({0, 0, -500});  // behind the guard
  AISightResult seen;
  KRVector p;
  engine.GetObjectPos(player->GetHandle(), &p);
  // From a point inside the player's box: seen whatever the facing.
  EXPECT_TRUE(ai->IsObjectPositionVisible(SightFilter, nullptr, p + KRVector{0, 10, 0}, player->GetHandle(), p, 1,
                                          true, &seen));
  EXPECT_FLOAT_EQ(seen.distanceSqr, 1e-11f);
  // Targeted, it is tracked by probes up and down its body, without a field of view.
  Send(ai, "TARGETPLAYER");
  for (int i = 0; i < 8; ++i) Step(ai);
  ASSERT_TRUE(ai->HasTarget());
  EXPECT_EQ(ai->GetTarget()->visible, 1);
  EXPECT_LT(ai->Lag(), 2.0f);  // seen, the aim lag falls
  EXPECT_NEAR(ai->GetTarget()->lastKnownPosition.z, -500, 1e-3);
}

// The search goes through the character manager's lists: a BAD listener hears a BAD
// ally's shot only while the ally has a target, and the stimulus is that target.
TEST_F(AISensesTest, AnAllysShotPointsAtTheAllysTarget) {
  LevelWorldWriter world;
  world.Add("TestAI", "listener", {0, 0, 0}).Text("Initial", "IDLE");
  world.Add("TestAI", "shooter", {0, 0, 300}).Text("Initial", "IDLE");
  ASSERT_TRUE(Load(world));
  g_bAutoSaved = 1;
  auto* listener = Find<TestAI>("listener");
  auto* shooter = Find<TestAI>("shooter");
  ASSERT_TRUE(listener && shooter);
  SensedPlayer* player = MakePlayer({0, 0, 900});
  CCharacterMgr* mgr = CCharacterMgr::Instance();
  ASSERT_NE(mgr, nullptr);
  for (TestAI* ai : {listener, shooter}) {
    mgr->Remove(ai);
    ai->SetAlignment(ALIGN_BAD);
    mgr->Add(ai);
  }
  WeaponFireRecord shot;
  shot.weaponId = 1;
  shot.time = g_pKRServer->GetTime();
  shot.firePos = {0, 0, 300};
  shooter->SetWeaponFireInfo(shot);
  CAISense* sense = listener->Sense(kSenseHearAllyWeaponFire);
  sense->distance = 1000;
  EXPECT_FALSE(AILookForStimulus(listener, sense, 0.1f));  // the shooter has no target yet
  shooter->SetTarget(player->GetHandle());
  ASSERT_TRUE(shooter->HasTarget());
  EXPECT_TRUE(AILookForStimulus(listener, sense, 0.1f));
  EXPECT_EQ(sense->stimulusObject, player->GetHandle());
}

TEST_F(AISensesTest, AGroupAnswersOnceAndAddingAfterARemovalKeepsEveryMember) {
  LevelWorldWriter world;
  for (const char* name : {"g1", "g2", "g3"}) {
    world.Add("TestAI", name, {name[1] == '1' ? 0.0f : 2000.0f, 0, 0})
        .Text("Initial", "IDLE")
        .Text("IHEWeaponFire", "PING")
        .Text("GHEWeaponFire", "SENSES");
  }
  world.Add("AIGroup", "squad").Text("Member1", "g1").Text("Member2", "g2").Text("Member3", "nobody");
  ASSERT_TRUE(Load(world));
  g_bAutoSaved = 1;
  TickAt(now_);  // the group resolves its members
  auto* group = Find<AIGroup>("squad");
  auto* g1 = Find<TestAI>("g1");
  auto* g2 = Find<TestAI>("g2");
  auto* g3 = Find<TestAI>("g3");
  ASSERT_TRUE(group && g1 && g2 && g3);
  EXPECT_EQ(group->MemberCount(), 2);
  EXPECT_EQ(g1->GetGroup(), group);
  for (TestAI* ai : {g1, g2}) {
    Step(ai);
    Step(ai);
  }
  SensedPlayer* player = MakePlayer({0, 0, 400});
  OnlySense(g1, kSenseHearEnemyWeaponFire);
  WeaponFireRecord shot;
  shot.weaponId = 1;
  shot.time = now_ + 0.05f;
  shot.firePos = {0, 0, 400};
  player->SetWeaponFireInfo(shot);
  for (int i = 0; i < 4; ++i) Step(g1);
  ASSERT_EQ(g1->reactions.size(), 1u);
  EXPECT_TRUE(g1->reactions[0].individual);
  EXPECT_EQ(g1->reactions[0].text, "PING");
  ASSERT_EQ(g2->reactions.size(), 1u);
  EXPECT_FALSE(g2->reactions[0].individual);
  EXPECT_EQ(g2->reactions[0].text, "SENSES");
  for (int i = 0; i < 4; ++i) Step(g1);  // the same shot: the group has answered it
  EXPECT_EQ(g1->reactions.size(), 1u);

  // The first member goes; a new one joins; both live members keep their slots and links.
  engine.RemoveObject(g1->GetHandle());
  EndTick();
  EXPECT_EQ(group->MemberCount(), 1);
  Send(group, "add g3");
  EXPECT_EQ(group->MemberCount(), 2);
  EXPECT_EQ(group->Member(0), g3->GetHandle());
  EXPECT_EQ(group->Member(1), g2->GetHandle());
  EXPECT_EQ(g3->GetGroup(), group);
  Send(group, "send DEBUG 3");
  EXPECT_EQ(g2->DebugLevel(), 3);
}

// The records of what each AI reacted to come from a pool sized as the level's AIs were
// made: a crowd whose members each remember several shots at once in play (none made before)
// takes them without allocating, and each AI still knows each shot once.
TEST_F(AISensesTest, ACrowdsFirstReactionsInPlayTakeTheirRecordsWithoutAllocating) {
  constexpr int kGuards = 24;
  constexpr int kShots = 6;  // held at once by each guard
  LevelWorldWriter world;
  for (int i = 0; i < kGuards; ++i) {
    world.Add("TestAI", "crowd" + std::to_string(i), {100.0f * static_cast<float>(i), 0, 0}).Text("Initial", "IDLE");
  }
  ASSERT_TRUE(Load(world));
  g_bAutoSaved = 1;
  SensedPlayer* player = MakePlayer({0, 0, 400});
  std::vector<TestAI*> crowd;
  for (int i = 0; i < kGuards; ++i) {
    const std::string name = "crowd" + std::to_string(i);
    auto* ai = Find<TestAI>(name.c_str());
    ASSERT_TRUE(ai && ai->GetSenseRecorder() && ai->GetSenseMgr());
    crowd.push_back(ai);
  }
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  for (int shot = 0; shot < kShots; ++shot) {
    for (TestAI* ai : crowd) {
      CAISense* heard = ai->GetSenseMgr()->GetSense(kSenseHearEnemyWeaponFire);
      heard->stimulusObject = player->GetHandle();
      heard->stimulusTime = 10.0f + static_cast<float>(shot);
      heard->outcome = 4;
      if (!ai->GetSenseRecorder()->IsRecorded(*heard)) ai->GetSenseRecorder()->Record(*heard);
    }
  }
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  for (TestAI* ai : crowd) {
    EXPECT_EQ(ai->GetSenseRecorder()->Count(kSenseHearEnemyWeaponFire), static_cast<size_t>(kShots));
    CAISense* heard = ai->GetSenseMgr()->GetSense(kSenseHearEnemyWeaponFire);
    heard->stimulusTime = 10.0f;
    EXPECT_TRUE(ai->GetSenseRecorder()->IsRecorded(*heard));
  }
}

}  // namespace
}  // namespace drev::test
