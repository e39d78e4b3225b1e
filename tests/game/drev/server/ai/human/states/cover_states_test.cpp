// Fighting from cover, vantage and view nodes, and taking cover, on the tests' level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_cover_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

class CoverStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  // Another cover node in the hall, a cover node outside every volume, and two cover nodes
  // with a boost at or below 0 beside the west one.
  static void MoreCover(LevelWorldWriter& world) {
    world.Add("AINode", "CoverHall", {560, 20, 300})
        .Bool("BlindFire", true)
        .Bool("IgnoreCoverDir", true)
        .Real("CoverRadius", 2000);
    world.Add("AINode", "CoverOutside", {5000, 20, 5000}).Bool("Duck", true);
    world.Add("AINode", "CoverZero", {400, 20, 200}).Bool("Duck", true).Real("CoverHitpointsBoost", 0);
    world.Add("AINode", "CoverNegative", {400, 20, 320}).Bool("Duck", true).Real("CoverHitpointsBoost", -2);
  }
  CAIHumanStateAttackFromCover* FromCover(TestHuman* ai) {
    return Kind(ai) == kHumanStateAttackFromCover ? static_cast<CAIHumanStateAttackFromCover*>(ai->GetHumanState())
                                                  : nullptr;
  }
  static int32_t IndexOf(const char* node) {
    const CAINode* n = NodeNamed(node);
    return n ? n->index : -2;
  }
  const char* Queued(TestHuman* ai) { return ai->QueuedCommand() ? ai->QueuedCommand() : ""; }
};

TEST_F(CoverStatesTest, DestAndRetriesChooseTheNodeOrSayWhyNot) {
  TestHuman* ai = LoadLevel({}, MoreCover);
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  struct Row {
    const char* command;
    const char* locked;   // a node locked beforehand
    const char* console;  // the line it prints, "" none
    int32_t kind, phase;
    const char* node;     // the node held afterwards, null none
  } rows[] = {
      {"ATTACKFROMCOVER DEST=Nowhere", nullptr, "ATTACKFROMCOVER DEST=Nowhere - Could not find a node by this name!",
       kHumanStateAttackFromCover, 0, nullptr},
      {"ATTACKFROMCOVER DEST=PatrolB", nullptr, "ATTACKFROMCOVER DEST=PatrolB - Node offers no cover!",
       kHumanStateAttackFromCover, 0, nullptr},
      {"ATTACKFROMCOVER DEST=CoverWest", "CoverWest", "ATTACKFROMCOVER DEST=CoverWest - Cover node is already locked!",
       kHumanStateAttackFromCover, 0, nullptr},
      {"ATTACKFROMCOVER DEST=CoverOutside", nullptr,
       "ATTACKFROMCOVER DEST=CoverOutside - Could not set a path to node!", kHumanStateAttackFromCover, 0, nullptr},
      {"ATTACKFROMCOVER DEST=coverwest RETRIES=2", nullptr, "", kHumanStateAttackFromCover, 1, "CoverWest"},
      {"ATTACKFROMVIEW DEST=Nowhere", nullptr, "ATTACKFROMVIEW DEST=Nowhere - Could not find a node by this name!",
       kHumanStateAttackFromView, 0, nullptr},
      {"ATTACKFROMVIEW DEST=EastView", "EastView", "ATTACKFROMVIEW DEST=EastView - Cover node is already locked!",
       kHumanStateAttackFromView, 0, nullptr},
      {"ATTACKFROMVIEW DEST=CoverOutside", nullptr, "ATTACKFROMVIEW DEST=CoverOutside - Could not set a path to node!",
       kHumanStateAttackFromView, 0, nullptr},
      {"ATTACKFROMVIEW DEST=EastView", nullptr, "", kHumanStateAttackFromView, 1, "EastView"},
  };
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    if (r.locked) nodes->LockNode(IndexOf(r.locked));
    const int before = r.console[0] ? ConsoleLines(r.console) : 0;
    Send(ai, r.command);
    ASSERT_EQ(Kind(ai), r.kind);
    if (r.console[0]) {
      EXPECT_EQ(ConsoleLines(r.console), before + 1);
    }
    const int32_t held = r.node ? IndexOf(r.node) : -1;
    if (r.kind == kHumanStateAttackFromCover) {
      auto* s = FromCover(ai);
      EXPECT_EQ(s->Phase(), r.phase);
      EXPECT_EQ(s->NodeIndex(), held);
      EXPECT_EQ(s->Cover() != nullptr, r.node != nullptr);
    } else {
      auto* s = static_cast<CAIHumanStateAttackFromView*>(ai->GetHumanState());
      EXPECT_EQ(s->Phase(), r.phase);
      EXPECT_EQ(s->NodeIndex(), held);
    }
    if (r.node) {
      EXPECT_TRUE(NodeNamed(r.node)->locked);
    }
    if (r.locked) nodes->UnlockNode(IndexOf(r.locked));
  }
  // The cover of the west node (duck only) with the brain's times over the difficulty.
  Send(ai, "ATTACKFROMCOVER DEST=CoverWest RETRIES=2");
  auto* s = FromCover(ai);
  EXPECT_EQ(s->Retries(), 2);
  ASSERT_NE(s->Cover(), nullptr);
  EXPECT_EQ(s->Cover()->GetType(), kStrategyCoverDuck);
  EXPECT_FLOAT_EQ(s->Cover()->coverDuration, 1.0f / GetDifficultyFactor());
  EXPECT_FLOAT_EQ(s->Cover()->uncoverDuration, 0.5f * GetDifficultyFactor());
  // Leaving the state gives the node back.
  Send(ai, "IDLE");
  EXPECT_FALSE(NodeNamed("CoverWest")->locked);
}

TEST_F(CoverStatesTest, TheBoostIsAppliedOnArrivalAndUndoneOnLeavingAndOneNotAboveZeroCountsAsOne) {
  TestHuman* ai = LoadLevel({}, MoreCover);
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  CDestructible& d = ai->Destructible();
  const float hp = d.GetHitPoints(), maxHp = d.GetMaxHitPoints();
  ASSERT_GT(hp, 0);
  struct Row {
    const char* node;
    float factor;
    int logLines;
  } rows[] = {{"CoverWest", kCoverBoost, 0}, {"CoverZero", 1, 1}, {"CoverNegative", 1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    const std::string line = std::string("AI node '") + r.node + "': CoverHitpointsBoost";
    Send(ai, (std::string("ATTACKFROMCOVER DEST=") + r.node).c_str());
    // On the way the hit points are as they were; leaving then changes nothing.
    Frame();
    ASSERT_EQ(FromCover(ai)->Phase(), 1);
    EXPECT_FLOAT_EQ(d.GetHitPoints(), hp);
    ASSERT_TRUE(RunUntil([&] { return FromCover(ai) && FromCover(ai)->Phase() == 2; }, 10));
    Frame();  // the last step of the walk
    EXPECT_LT(Distance2D(ai->Position(), NodeNamed(r.node)->position), 2.0f);
    EXPECT_FLOAT_EQ(d.GetHitPoints(), hp * r.factor);
    EXPECT_FLOAT_EQ(d.GetMaxHitPoints(), maxHp * r.factor);
    EXPECT_EQ(LogLines(line), r.logLines);
    Send(ai, "IDLE");
    EXPECT_FLOAT_EQ(d.GetHitPoints(), hp);
    EXPECT_FLOAT_EQ(d.GetMaxHitPoints(), maxHp);
    EXPECT_EQ(LogLines(line), r.logLines);
  }
  Send(ai, "ATTACKFROMCOVER DEST=CoverWest");
  Frame();
  Send(ai, "IDLE");
  EXPECT_FLOAT_EQ(d.GetHitPoints(), hp);
  // The west node's cover object was triggered on the first arrival only.
  EXPECT_EQ(BellTexts(), std::vector<std::string>{"TRIGGER"});
}

TEST_F(CoverStatesTest, AtTheNodeThreatsRetriesTimeoutsAndDamageSendTheAIOn) {
  struct Row {
    const char* what;
    const char* command;
    KRVector player;
    const char* queued;  // what the state queues at the node
  } rows[] = {
      {"safe in front: it stays", "ATTACKFROMCOVER", {1000, 20, 256}, ""},
      {"inside the threat radius: the node's reaction", "ATTACKFROMCOVER", {450, 20, 256}, "ATTACK"},
      {"behind the node: another cover, one retry more", "ATTACKFROMCOVER RETRIES=1", {100, 20, 256},
       "ATTACKFROMCOVER RETRIES=2"},
      {"behind, never looking for other cover", "ATTACKFROMCOVER RETRIES=-1", {100, 20, 256}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TestHuman* ai = LoadLevel({}, {}, kCoverWest);
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(Arm(ai), nullptr);
    PlacePlayer(r.player);
    Send(ai, "TARGET Player");
    Send(ai, (std::string(r.command) + " DEST=CoverWest").c_str());
    ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 2));
    ai->ClearQueued();
    FromCover(ai)->Update();
    EXPECT_STREQ(Queued(ai), r.queued);
  }

  // The brain's last retry: a plain attack on the first update.
  TestHuman* ai = LoadLevel({}, {}, kCoverWest);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  Send(ai, "ATTACKFROMCOVER RETRIES=3 DEST=CoverWest");
  Frame();
  Frame();
  ASSERT_FALSE(ai->dispatched.empty());
  EXPECT_EQ(ai->dispatched.front(), "ATTACK");

  // Covered past the node's time out (15 s from the state's start): its command, which
  // finds no other cover here and keeps the AI where it is.
  Send(ai, "ATTACKFROMCOVER DEST=CoverWest");
  ai->dispatched.clear();
  const float start = now;
  ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 2));
  FromCover(ai)->Cover()->coverDuration = 1000;  // it stays covered
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 20));
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{"REEVALUATE"});
  EXPECT_GT(now - start, 15.0f);
  EXPECT_LT(FromCover(ai)->Elapsed(), 1.0f);  // REEVALUATE starts the count again

  // Hurt while covered: the node's damage command; exposed: nothing.
  Send(ai, "ATTACKFROMCOVER DEST=CoverWest");
  ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 2));
  FromCover(ai)->Cover()->phase = CAIHumanStrategyCover::kUncovered;
  FromCover(ai)->HandleDamage(DamageRecord{});
  EXPECT_EQ(Kind(ai), kHumanStateAttackFromCover);
  FromCover(ai)->Cover()->phase = CAIHumanStrategyCover::kCovered;
  FromCover(ai)->HandleDamage(DamageRecord{});
  EXPECT_EQ(Kind(ai), kHumanStateAttack);
}

TEST_F(CoverStatesTest, FromCoverItFiresAtWhatItSeesReevaluatesAndFallsBackWhenTheNodeIsGone) {
  TestHuman* ai = LoadLevel({}, MoreCover, kPatrolA);
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  SetPlayerSeen(true);
  Send(ai, "TARGET Player");
  // Without a DEST it finds the nearest cover node that faces the target (the two beside
  // the west one face north).
  Send(ai, "ATTACKFROMCOVER");
  Frame();
  ASSERT_EQ(FromCover(ai)->Phase(), 1);
  EXPECT_EQ(FromCover(ai)->NodeIndex(), IndexOf("CoverWest"));
  ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 10));
  // Seen: it fires from the node (the fire key of the animation counted as it plays).
  for (int i = 0; i < 30 && shots.shots.empty(); ++i) {
    FromCover(ai)->Shoot()->HandleFire();
    Frame();
  }
  EXPECT_FALSE(shots.shots.empty());
  EXPECT_EQ(Kind(ai), kHumanStateAttackFromCover);

  // REEVALUATE: the nearest other cover node, with the retries kept.
  Send(ai, "ATTACKFROMCOVER RETRIES=1 DEST=CoverWest");
  ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 5));
  Send(ai, "REEVALUATE");
  ASSERT_NE(FromCover(ai), nullptr);
  EXPECT_EQ(FromCover(ai)->Phase(), 1);
  EXPECT_EQ(FromCover(ai)->NodeIndex(), IndexOf("CoverHall"));
  EXPECT_EQ(FromCover(ai)->Retries(), 1);
  EXPECT_FALSE(NodeNamed("CoverWest")->locked);

  // The node records go away (no navigation left): back to a plain attack.
  ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 5));
  ai->ClearQueued();
  CAINodeMgr::Instance()->Term();
  FromCover(ai)->Update();
  EXPECT_STREQ(Queued(ai), "ATTACK");
}

TEST_F(CoverStatesTest, AtAVantageNodeItFiresForItsTimeThenLooksForAnother) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  SetPlayerSeen(true);
  Send(ai, "TARGET Player");
  Send(ai, "ATTACKFROMVANTAGE");
  auto* s = static_cast<CAIHumanStateAttackFromVantage*>(ai->GetHumanState());
  Frame();
  EXPECT_EQ(s->Phase(), 1);
  EXPECT_EQ(s->NodeIndex(), NodeNamed("VantageWest")->index);
  EXPECT_TRUE(NodeNamed("VantageWest")->locked);
  ASSERT_TRUE(RunUntil([&] { return s->Phase() == 2; }, 10));
  EXPECT_FLOAT_EQ(s->AttackTimeLeft(), 2.0f * GetDifficultyFactor());
  for (int i = 0; i < 10; ++i) {
    s->Shoot()->HandleFire();
    Frame();
  }
  EXPECT_FALSE(shots.shots.empty());
  // REEVALUATE (also the node's damage command) ends the time at once: the next update at
  // the node looks for another node, and with the only one its own, a plain attack.
  s->HandleDamage(DamageRecord{});
  EXPECT_FLOAT_EQ(s->AttackTimeLeft(), -1.0f);
  ai->ClearQueued();
  s->Update();
  EXPECT_EQ(s->Phase(), 0);
  s->Update();
  EXPECT_STREQ(Queued(ai), "ATTACK");
  // A target inside the node's threat radius: its reaction.
  ai->ClearQueued();
  Send(ai, "ATTACKFROMVANTAGE");
  s = static_cast<CAIHumanStateAttackFromVantage*>(ai->GetHumanState());
  ASSERT_TRUE(RunUntil([&] { return s->Phase() == 2; }, 2));
  MovePlayer(kVantageWest + KRVector{60, 0, 0});
  ai->ClearQueued();
  s->Update();
  EXPECT_STREQ(Queued(ai), "ATTACK");
}

TEST_F(CoverStatesTest, FromTheViewNodeOfTheTargetsVolumeItFiresAndChasesWhenItLosesSight) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  // A target outside every volume leaves nothing to view it from.
  PlacePlayer({3000, 20, 3000});
  Send(ai, "TARGET Player");
  Send(ai, "ATTACKFROMVIEW");
  ai->GetHumanState()->Update();
  EXPECT_STREQ(Queued(ai), "ATTACKONSIGHT CHASEDELAY=TRUE");
  ai->ClearQueued();
  // In the east volume: its view node.
  MovePlayer({1000, 20, 256});
  Send(ai, "ATTACKFROMVIEW");
  auto* s = static_cast<CAIHumanStateAttackFromView*>(ai->GetHumanState());
  Frame();
  EXPECT_EQ(s->NodeIndex(), NodeNamed("EastView")->index);
  ASSERT_TRUE(RunUntil([&] { return s->Phase() == 2; }, 15));
  SetPlayerSeen(true);
  for (int i = 0; i < 10; ++i) {
    s->Shoot()->HandleFire();
    Frame();
  }
  EXPECT_FALSE(shots.shots.empty());
  EXPECT_EQ(s->OutOfSight(), 0.0f);
  // Out of sight longer than the brain's chase time: a chase.
  SetPlayerSeen(false);
  ai->dispatched.clear();
  ASSERT_TRUE(RunUntil([&] { return !ai->dispatched.empty(); }, 5));
  EXPECT_EQ(ai->dispatched.front(), "CHASE");
}

TEST_F(CoverStatesTest, TakingCoverRunsToTheNearestCoverNodeAndCrouchesThere) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  Send(ai, "COVER");
  ai->GetHumanState()->Update();
  EXPECT_STREQ(Queued(ai), "IDLE");  // nothing to hide from
  ai->ClearQueued();
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  Send(ai, "COVER");
  auto* s = static_cast<CAIHumanStateCover*>(ai->GetHumanState());
  Frame();
  EXPECT_EQ(s->NodeIndex(), NodeNamed("CoverWest")->index);
  s->UpdateAnimation();
  EXPECT_TRUE(Requested(ai, kHumanStand));
  ASSERT_TRUE(RunUntil([&] { return s->FollowPath()->IsDone(); }, 10));
  Frame();
  s->UpdateAnimation();
  EXPECT_TRUE(Requested(ai, kHumanCrouch));
  EXPECT_TRUE(Requested(ai, kHumanDown));
  EXPECT_LT(Distance2D(ai->Position(), kCoverWest), 2.0f);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(BellTexts(), std::vector<std::string>{"TRIGGER"});
  EXPECT_EQ(Kind(ai), kHumanStateCover);
  EXPECT_EQ(ai->dispatched, std::vector<std::string>{});
}

TEST_F(CoverStatesTest, EachKindRoundTripsAndABrokenCoverBlockIsRefused) {
  TestHuman* ai = LoadLevel({}, {}, kCoverWest);
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  struct Row {
    const char* command;
    int frames;
  } rows[] = {{"ATTACKFROMCOVER RETRIES=2", 0}, {"ATTACKFROMCOVER DEST=CoverWest RETRIES=-1", 3},
              {"ATTACKFROMVANTAGE", 2},        {"ATTACKFROMVIEW DEST=EastView", 2},
              {"COVER", 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    Send(ai, r.command);
    for (int i = 0; i < r.frames; ++i) Frame();
    const int32_t kind = Kind(ai);
    TestHuman* restored = RoundTrip(ai);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(Kind(restored), kind);
    EXPECT_EQ(StateRecord(restored), StateRecord(ai));
    engine.RemoveObject(restored->GetHandle());
    EndTick();
  }

  // At the node with its cover: the cover's kind is saved before its data.
  Send(ai, "ATTACKFROMCOVER DEST=CoverWest");
  ASSERT_TRUE(RunUntil([&] { return FromCover(ai)->Phase() == 2; }, 2));
  CAIHumanStrategyCover* cover = FromCover(ai)->Cover();
  ASSERT_NE(cover, nullptr);
  // The present mark, the kind and the cover's own data, in that order.
  std::vector<uint8_t> mark = Written([&](IKRMessage* w) {
    LevelSaveWriter out(w);
    out.U8(1);
    out.I32(cover->GetType());
    cover->Save(w);
  });
  const std::vector<uint8_t> blob = SaveOf(ai);
  const auto at = std::search(blob.begin(), blob.end(), mark.begin(), mark.end());
  ASSERT_NE(at, blob.end());
  const size_t typeAt = static_cast<size_t>(at - blob.begin()) + 1;
  // Kinds that are no cover strategy, and a cover block cut short.
  for (uint32_t type : {0u, 2u, 3u, 8u, 99u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    std::vector<uint8_t> patched = blob;
    std::memcpy(&patched[typeAt], &type, 4);
    TestHuman* broken = LoadRecord(patched);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->RestoreFailed());
    EXPECT_EQ(LogLines("cover strategy " + std::to_string(static_cast<int32_t>(type)) + " cannot be re-created"), 1);
    engine.RemoveObject(broken->GetHandle());
    EndTick();
  }
  TestHuman* cut = LoadRecord(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(typeAt + 10)));
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->RestoreFailed());
  // The same kind of cover is made again.
  TestHuman* restored = RoundTrip(ai);
  ASSERT_NE(restored, nullptr);
  ASSERT_NE(restored->GetHumanState()->Cover(), nullptr);
  EXPECT_EQ(restored->GetHumanState()->Cover()->GetType(), cover->GetType());
}

}  // namespace
}  // namespace drev::test
