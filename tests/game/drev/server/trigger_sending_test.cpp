// Trigger sending and the object utilities over the real engine server.
#include <gtest/gtest.h>

#include "app/base/alloc_stats.h"
#include "server_fixture.h"

namespace drev::test {
namespace {

// Checks trigger text delivery and small object helpers by creating objects in a test world,
// sending texts or queries, and comparing what arrived. TestLamp records the texts it receives and
// can react through onTrigger, which lets a test send again in the middle of a delivery. TestCrate
// acts on the texts, so its engine flags show the result. The last two tests don't use this
// fixture: one is pure geometry, and the other installs its own object table and engine in globals
// and must clear them again.
class TriggerSendingTest : public testing::Test, public ServerFramework {};

TEST_F(TriggerSendingTest, CommandsRunInsteadOfReachingTheTarget) {
  auto* door1 = Create<TestLamp>(TestLamp_ClassRecord, "Door1");
  auto* door2 = Create<TestLamp>(TestLamp_ClassRecord, "Door2");
  // The return value reports that Door1 was found, even though the text runs as a command and only
  // Door2 receives anything.
  EXPECT_EQ(SendTriggerMsgToNamedObjects(nullptr, "Door1", "MSG Door2 OPEN"), 1);
  EXPECT_TRUE(door1->received.empty());
  EXPECT_EQ(door2->received, std::vector<std::string>{"OPEN"});
  EXPECT_EQ(SendTriggerMsgToNamedObjects(nullptr, "Nobody", "OPEN"), 0);
  EXPECT_EQ(SendTriggerMsgToNamedObjects(nullptr, "", "OPEN"), 0);
  EXPECT_EQ(SendTriggerMsgToNamedObjects(nullptr, "Door1", nullptr), 0);
}

TEST_F(TriggerSendingTest, ANameReachesAtMost32Objects) {
  std::vector<TestLamp*> torches;
  for (int i = 0; i < 40; ++i) torches.push_back(Create<TestLamp>(TestLamp_ClassRecord, "Torch"));
  // The lookup ignores case, and the result is 1 rather than the number of objects reached. Of the
  // 40 lamps sharing the name, 8 get nothing.
  EXPECT_EQ(SendTriggerMsgToNamedObjects(nullptr, "torch", "ON"), 1);
  int reached = 0;
  for (auto* t : torches) reached += t->received.empty() ? 0 : 1;
  EXPECT_EQ(reached, 32);
}

TEST_F(TriggerSendingTest, ShowTriggersEchoesUnlessFiltered) {
  auto* lamp = Create<TestLamp>(TestLamp_ClassRecord, "Lamp");
  SetVar("ShowTriggers", "1");
  SetVar("FilterTriggerMsgs", "ON OFF");
  SendTriggerMsgToObject(nullptr, lamp->GetHandle(), "TOGGLE");
  SendTriggerMsgToObject(nullptr, lamp->GetHandle(), "ON");
  EXPECT_EQ(Lines("Message: TOGGLE"), 1);
  EXPECT_EQ(Lines("Message: ON"), 0);
  // One line only, since the filtered ON prints no sender line either. A null sender is shown as
  // 'Command Manager'.
  EXPECT_EQ(Lines("  Sent from 'Command Manager', to 'Lamp'"), 1);
  SetVar("ShowTriggers", "0");
  SetVar("FilterTriggerMsgs", "");
  // The filter hides the echo, not the delivery: both TOGGLE and ON arrived.
  EXPECT_EQ(lamp->received.size(), 2u);
}

TEST_F(TriggerSendingTest, SplitPartsSurviveARecipientThatSendsItsOwn) {
  auto* relay = Create<TestLamp>(TestLamp_ClassRecord, "Relay");
  auto* other = Create<TestLamp>(TestLamp_ClassRecord, "Other");
  // While the outer parts are delivered, the relay sends a split text of its own.
  relay->onTrigger = [&](const std::string& text) {
    // Runs while B and C are still waiting. The inner text has more parts than the outer one, so
    // split storage shared between the two sends would overwrite them. Empty parts between
    // semicolons are dropped in both.
    if (text == "A") SendTriggerMsgsToObject(relay, other->GetHandle(), "X;;Y;Z;W");
  };
  SendTriggerMsgsToObject(nullptr, relay->GetHandle(), "A;;B;C");
  EXPECT_EQ(relay->received, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(other->received, (std::vector<std::string>{"X", "Y", "Z", "W"}));
}

// Trigger texts sent step after step to an object that acts on them, and command texts run
// through the command manager: once warm (the thread's parse records lent back), neither
// the split, the parse nor the routing allocates, and the object still acts on each text.
TEST_F(TriggerSendingTest, WarmTriggerAndCommandTextsAllocateNothing) {
  auto* crate = Create<TestCrate>(TestCrate_ClassRecord, "Crate");
  const ObjectHandle h = crate->GetHandle();
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture and take the crate's handle as a
    // parameter.
    void (*send)(ObjectHandle crate, bool visible);
  } cases[] = {
      {"split trigger texts",
       [](ObjectHandle c, bool visible) { SendTriggerMsgsToObject(nullptr, c, visible ? "SOLID 0;VISIBLE 1" : ";VISIBLE 0;"); }},
      {"a command text sent by name",
       [](ObjectHandle, bool visible) {
         SendTriggerMsgToNamedObjects(nullptr, "Crate", visible ? "MSG Crate (VISIBLE 1)" : "MSG Crate (VISIBLE 0)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t allocations = 0;
    // Even steps show the crate and odd steps hide it. Steps 0 and 1 warm up both texts; only
    // steps 2 to 11 count towards the sum.
    for (int step = 0; step < 12; ++step) {
      const bool visible = step % 2 == 0;
      drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
      // This result is discarded: the call after the send overwrites it, and that one is summed.
      drev::engine::TakeAllocCounts(counts);
      drev::engine::SetAllocStatsEnabledForTest(true);
      c.send(h, visible);
      // Switched off before the checks, so that allocations made by the test itself stay out of
      // the counts.
      drev::engine::SetAllocStatsEnabledForTest(false);
      drev::engine::TakeAllocCounts(counts);
      if (step >= 2)
        for (const drev::engine::AllocCounts& n : counts) allocations += n.allocations;
      // Proves the text took effect, since a send that did nothing would also allocate nothing.
      ASSERT_EQ((engine.GetObjectFlags(h) & FLAG_VISIBLE) != 0, visible) << step;
    }
    EXPECT_EQ(allocations, 0u);
  }
}

TEST_F(TriggerSendingTest, TwoObjectsAnsweringEachOtherStop) {
  auto* ping = Create<TestLamp>(TestLamp_ClassRecord, "Ping");
  auto* pong = Create<TestLamp>(TestLamp_ClassRecord, "Pong");
  ping->onTrigger = [&](const std::string&) { SendTriggerMsgToObject(ping, pong->GetHandle(), "HIT"); };
  pong->onTrigger = [&](const std::string&) { SendTriggerMsgToObject(pong, ping->GetHandle(), "HIT"); };
  SendTriggerMsgToObject(nullptr, ping->GetHandle(), "SERVE");
  // Each answer is sent from inside the previous delivery, so the depth grows by one per text.
  // SERVE counts as the first level, and the send that would exceed the limit is dropped, which
  // ends the recursion.
  EXPECT_EQ(ping->received.size() + pong->received.size(), static_cast<size_t>(kMaxTriggerDepth));
}

TEST_F(TriggerSendingTest, ClassTests) {
  auto* lamp = Create<TestLamp>(TestLamp_ClassRecord, "Lamp");
  auto* player = Create<TestPlayer>(CPlayerObj_ClassRecord, "Player");
  EXPECT_TRUE(IsGameBase(lamp->GetHandle()));
  EXPECT_TRUE(IsPlayer(player->GetHandle()));
  EXPECT_FALSE(IsPlayer(lamp->GetHandle()));
  EXPECT_FALSE(IsCharacter(player->GetHandle()));  // no character class in this build
  EXPECT_TRUE(IsKindOf(lamp->GetHandle(), "gamebase"));
  EXPECT_TRUE(IsKindOfObject(lamp->GetHandle(), lamp->GetHandle()));
  // Both classes derive from GameBase, but sharing a base is not enough: the first object must be
  // of the second one's class.
  EXPECT_FALSE(IsKindOfObject(lamp->GetHandle(), player->GetHandle()));
  EXPECT_FALSE(IsMainWorld(lamp->GetHandle()));
  // Digits, signs, points and spaces pass, as does an empty text; the exponent letter in "1e5"
  // fails.
  EXPECT_EQ(ContainsNoLetters("12.5 -3"), 1);
  EXPECT_EQ(ContainsNoLetters(""), 1);
  EXPECT_EQ(ContainsNoLetters("1e5"), 0);
}

TEST(IntersectSegmentBox, FacesTowardsTheStart) {
  const KRVector lo{0, 0, 0}, hi{10, 10, 10};
  struct Case {
    KRVector start, end;
    int hit;
    KRVector point;
  } cases[] = {
      {{-5, 5, 5}, {5, 5, 5}, 1, {0, 5, 5}},
      {{15, 5, 5}, {5, 5, 5}, 1, {10, 5, 5}},
      {{5, -5, 5}, {5, 5, 5}, 1, {5, 0, 5}},
      {{5, 5, 20}, {5, 5, 5}, 1, {5, 5, 10}},
      {{-5, 10.04f, 5}, {5, 10.04f, 5}, 1, {0, 10.04f, 5}},  // within the tolerance of an edge
      {{-5, 10.2f, 5}, {5, 10.2f, 5}, 0, {}},
      {{5, 5, 5}, {50, 5, 5}, 0, {}},  // from inside
      {{-5, 5, 5}, {-1, 5, 5}, 0, {}},  // stops short
  };
  // A hit lies on the face nearest the start. The edge case at y = 10.04 keeps that y in the
  // result instead of being clamped to 10, while 10.2 is already a miss.
  for (const Case& c : cases) {
    KRVector p{};
    EXPECT_EQ(IntersectSegmentBox(c.start, c.end, lo, hi, &p), c.hit) << c.start.x << "," << c.start.y;
    if (c.hit) {
      EXPECT_NEAR(p.x, c.point.x, 1e-4);
      EXPECT_NEAR(p.y, c.point.y, 1e-4);
      EXPECT_NEAR(p.z, c.point.z, 1e-4);
    }
  }
}

// A floor at y = 0 and a crate whose top is at y = 20 under x in [100, 120].
class FloorEngine : public GameDataEngine {
 public:
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    // Only the start's x decides the answer; the segment's end and the other objects are ignored,
    // so boxes left from earlier cases can't affect later ones.
    const bool onCrate = q->from.x >= 100 && q->from.x <= 120;
    info->point = KRVector{q->from.x, onCrate ? 20.0f : 0.0f, q->from.z};
    info->object = onCrate ? crate : 0;
    return 1;
  }
  ObjectHandle crate = 0;
};

TEST(MoveObjectToFloor, SettlesOnWhatLiesBelow) {
  drev::compat::ObjectTable table;
  drev::compat::SetCurrentTable(&table);
  FloorEngine engine;
  g_pKRServer = &engine;
  auto make = [&](const char* name, KRVector pos) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    auto* o = engine.CreateObject(&TestLamp_ClassRecord, &ocs);
    // Half extents: the crate centred at y = 10 spans 0 to 20, matching the height the fake
    // reports.
    const KRVector dims{5, 10, 5};
    engine.SetObjectDims(o->GetHandle(), &dims);
    return o->GetHandle();
  };
  engine.crate = make("Crate", {110, 10, 0});
  struct Case {
    KRVector pos;
    int moved;
    // Surface height plus the half height 10 plus a gap of 0.1: 0 + 10 + 0.1 on the floor, 20 + 10
    // + 0.1 on the crate. A box already touching stays at exactly 10.
    float y;
  } cases[] = {
      {{0, 50, 0}, 1, 10.1f},    // hangs 50 above the floor with half height 10
      {{0, 10, 0}, 0, 10.0f},    // its bottom touches the floor
      {{110, 80, 0}, 1, 30.1f},  // lands on the crate
  };
  for (const Case& c : cases) {
    const ObjectHandle h = make("Box", c.pos);
    EXPECT_EQ(MoveObjectToFloor(h), c.moved);
    KRVector p;
    engine.GetObjectPos(h, &p);
    EXPECT_NEAR(p.y, c.y, 1e-3);
  }
  EXPECT_EQ(MoveObjectToFloor(0), 0);
  // The world is torn down while the globals still point at the engine and table. Both are locals,
  // so the pointers must be cleared before they go out of scope.
  engine.TeardownWorld();
  g_pKRServer = nullptr;
  drev::compat::SetCurrentTable(nullptr);
}

}  // namespace
}  // namespace drev::test
