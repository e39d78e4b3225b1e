// The character manager: lists by alignment, what each sense kind scans, a character
// that goes away unlisted, the pushes of AI movement, the reaction listing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/alloc_counting.h"
#include "drev/server/character_mgr.h"
#include "game/drev/server/characters/character_fixture.h"
#include "game/drev/server/server_ai_stand_in.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/objects/sound_display.h"

using namespace drev::test;

namespace {

// A class the listing treats as a human AI; made by code only, never registered.
class HumanStandIn : public TestCharacter {};
const ServerClassRecord kHumanRecord = {"CAIHuman", &TestCharacter_ClassRecord, 0,
                                        &ServerClassOps<HumanStandIn>::Construct,
                                        &ServerClassOps<HumanStandIn>::Destruct, nullptr, 0, nullptr,
                                        sizeof(HumanStandIn)};
const ServerClassRecord kSpeakerRecord = {"Speaker", &TestCharacter_ClassRecord, 0,
                                          &ServerClassOps<TestCharacter>::Construct,
                                          &ServerClassOps<TestCharacter>::Destruct, nullptr, 0, nullptr,
                                          sizeof(TestCharacter)};

// A sense that detects the objects it is told to and keeps what it was asked about.
class FakeSense : public IAISense {
 public:
  explicit FakeSense(int32_t kind) : kind_(kind) {}
  int32_t Kind() const override { return kind_; }
  bool Detect(ObjectHandle candidate, float) override {
    asked.push_back(candidate);
    return candidate == detect;
  }
  void SetStimulusObject(ObjectHandle object) override { stimulus = object; }
  std::vector<ObjectHandle> asked;
  ObjectHandle detect = 0;
  ObjectHandle stimulus = 0;

 private:
  int32_t kind_;
};

// The AI library's targets as a stand-in gives them: one armed ally with its target.
struct FakeTargets : public drev::test::ServerAIStandIn {
  ObjectHandle armed = 0;
  ObjectHandle target = 0;
  ObjectHandle AllyTarget(ObjectHandle ai) override { return ai == armed ? target : 0; }
};

struct ManagerTest : public ::testing::Test {
  CharacterFixture f;
  CCharacterMgr mgr{nullptr};

  TestCharacter* Add(const char* name, int32_t alignment, KRVector pos = {}) {
    auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, name, pos);
    c->SetAlignment(alignment);
    c->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
    return c;
  }
};

}  // namespace

TEST_F(ManagerTest, ListsByAlignmentAndUnlistsWhatGoesAway) {
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Hero");
  player->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  TestCharacter* good = Add("Good", ALIGN_GOOD);
  TestCharacter* bad = Add("Bad", ALIGN_BAD);
  TestCharacter* neutral = Add("Neutral", ALIGN_NEUTRAL);
  TestCharacter* none = Add("Nobody", ALIGN_NONE);
  auto* speaker = f.Make<TestCharacter>(kSpeakerRecord, "Talker");
  ASSERT_NE(speaker, nullptr);
  speaker->SetAlignment(ALIGN_GOOD);
  speaker->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  (void)none;

  EXPECT_EQ(mgr.List(CCharacterMgr::kPlayers).Items(), std::vector<CCharacter*>{player});
  EXPECT_EQ(mgr.List(CCharacterMgr::kGoodAIs).Items(), std::vector<CCharacter*>{good});
  EXPECT_EQ(mgr.List(CCharacterMgr::kBadAIs).Items(), std::vector<CCharacter*>{bad});
  EXPECT_EQ(mgr.List(CCharacterMgr::kNeutralAIs).Items(), std::vector<CCharacter*>{neutral});
  EXPECT_EQ(mgr.GetFirstPlayer(), static_cast<IServerPlayer*>(player));

  // An object removed from the world leaves its list.
  f.engine.RemoveObject(bad->GetHandle());
  f.engine.FlushPendingFrees();
  EXPECT_EQ(mgr.List(CCharacterMgr::kBadAIs).Size(), 0u);

  BodyDeathRecord r1{0, ALIGN_BAD, 77}, r2{0, ALIGN_NONE, 78};
  mgr.AddBody(&r1);
  mgr.AddBody(&r2);
  EXPECT_EQ(mgr.FindBody(77), &r1);
  EXPECT_EQ(mgr.FindBody(78), nullptr);
  EXPECT_EQ(mgr.FindBody(0), nullptr);
  mgr.RemoveBody(&r1);
  EXPECT_EQ(mgr.FindBody(77), nullptr);

  mgr.OnWorldLoading();
  EXPECT_EQ(mgr.List(CCharacterMgr::kGoodAIs).Size(), 0u);
}

// A display meter finds the first AI whose name holds the meter's name (bad AIs first) and
// shows that AI's own meter while it shows, hiding it again with the bar; players and
// unnamed meters find none.
TEST_F(ManagerTest, AMeterShowsTheOwnMeterOfTheAINamedLikeIt) {
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "KnightPlayer");
  player->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  TestCharacter* squire = Add("KnightSquire", ALIGN_GOOD);
  TestCharacter* boss = Add("BlackKnight", ALIGN_BAD);
  TestCharacter* crow = Add("Crow", ALIGN_NEUTRAL);
  struct Find {
    const char* text;
    CCharacter* found;
  };
  for (const Find& c : {Find{"Knight", boss}, Find{"Squire", squire}, Find{"row", crow}, Find{"Player", nullptr},
                        Find{"", nullptr}, Find{"Dragon", nullptr}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mgr.FindByNameSubstring(c.text), c.found);
  }
  EXPECT_EQ(mgr.FindByNameSubstring(nullptr), nullptr);

  // The meter's words as a level sends them; each step lists the meter values the AI got.
  auto* meter = f.Make<DisplayMeter>(DisplayMeter_ClassRecord, "Knight");
  ASSERT_NE(meter, nullptr);
  struct Step {
    const char* text;
    std::vector<uint8_t> toBoss;
  };
  for (const Step& step : {Step{"show 60", {254}}, Step{"minus 10", {}}, Step{"plus 20", {}}, Step{"hide", {255}}}) {
    SCOPED_TRACE(step.text);
    f.engine.sent.clear();
    SendTriggerMsgToObject(nullptr, meter->GetHandle(), step.text);
    std::vector<uint8_t> toBoss;
    for (const SentMessage* m : f.engine.Sent(MID_EFFECT_MESSAGE)) {
      GameBodyView r = m->Body();
      CharacterFXMessage fx;
      if (!ReadCharacterFXMessage(r, &fx) || fx.subId != CFX_BOSS_QUANTITY) continue;
      EXPECT_EQ(fx.object, boss->GetHandle());
      toBoss.push_back(fx.value);
    }
    EXPECT_EQ(toBoss, step.toBoss);
  }
}

// A level's bodies are listed in room made as it loads: the first kills of play list theirs
// without allocating.
TEST_F(ManagerTest, ALevelsFirstBodiesAreListedWithoutAllocating) {
  mgr.OnWorldLoading();
  std::vector<BodyDeathRecord> records;
  for (uint32_t i = 0; i < 24; ++i) records.push_back({0, ALIGN_GOOD + static_cast<int32_t>(i % 3), 100 + i});
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (BodyDeathRecord& r : records) mgr.AddBody(&r);
  });
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  for (BodyDeathRecord& r : records) EXPECT_EQ(mgr.FindBody(r.body), &r);
}

TEST_F(ManagerTest, RemovingDuringAWalkKeepsTheWalkGoing) {
  TestCharacter* a = Add("A", ALIGN_BAD);
  TestCharacter* b = Add("B", ALIGN_BAD);
  TestCharacter* c = Add("C", ALIGN_BAD);
  auto& list = mgr.List(CCharacterMgr::kBadAIs);
  std::vector<CCharacter*> seen;
  for (CCharacter* x = list.GetFirst(); x; x = list.GetNext()) {
    seen.push_back(x);
    if (x == a) list.Remove(a);
  }
  EXPECT_EQ(seen, (std::vector<CCharacter*>{a, b, c}));
  EXPECT_EQ(list.Items(), (std::vector<CCharacter*>{b, c}));
}

// Which characters each sense kind asks about, for AIs of each alignment.
TEST_F(ManagerTest, SenseKindsScanTheListsTheirAlignmentChooses) {
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Hero");
  player->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  const ObjectHandle P = player->GetHandle();
  const ObjectHandle G = Add("G", ALIGN_GOOD)->GetHandle();
  const ObjectHandle B = Add("B", ALIGN_BAD)->GetHandle();
  const ObjectHandle N = Add("N", ALIGN_NEUTRAL)->GetHandle();
  BodyDeathRecord gb{0, ALIGN_GOOD, 901}, bb{0, ALIGN_BAD, 902}, nb{0, ALIGN_NEUTRAL, 903};
  mgr.AddBody(&gb);
  mgr.AddBody(&bb);
  mgr.AddBody(&nb);
  TestCharacter* ai = Add("Asker", ALIGN_NONE);
  struct Case {
    int32_t kind;
    int32_t alignment;
    std::vector<ObjectHandle> asked;
  };
  const Case cases[] = {
      {2, ALIGN_GOOD, {B}},
      {2, ALIGN_BAD, {P, G}},
      {0, ALIGN_NEUTRAL, {P, G, B}},
      {6, ALIGN_NONE, {P, G, B, N}},
      {3, ALIGN_GOOD, {901, 903}},
      {8, ALIGN_BAD, {902, 903}},
      {3, ALIGN_NONE, {901, 902, 903}},
      {5, ALIGN_BAD, {P}},
      {5, ALIGN_GOOD, {}},
      {9, ALIGN_GOOD, {P, G, N}},
      {9, ALIGN_BAD, {B, N}},
      {11, ALIGN_NONE, {}},
  };
  for (const Case& c : cases) {
    ai->SetAlignment(c.alignment);
    FakeSense sense(c.kind);
    EXPECT_FALSE(mgr.LookForStimulus(ai, &sense, 0.1f));
    EXPECT_EQ(sense.asked, c.asked) << "kind " << c.kind << " alignment " << c.alignment;
  }
  // The first detection stops the scan and becomes the stimulus.
  ai->SetAlignment(ALIGN_NEUTRAL);
  FakeSense sense(2);
  sense.detect = G;
  EXPECT_TRUE(mgr.LookForStimulus(ai, &sense, 0.1f));
  EXPECT_EQ(sense.asked, (std::vector<ObjectHandle>{P, G}));
  EXPECT_EQ(sense.stimulus, G);
}

TEST_F(ManagerTest, AllyWeaponFireNeedsAnArmedAllyAndGivesItsTarget) {
  TestCharacter* ally = Add("Ally", ALIGN_BAD);
  TestCharacter* idle = Add("Idle", ALIGN_BAD);
  TestCharacter* ai = Add("Asker", ALIGN_BAD);
  FakeTargets targets;
  targets.armed = ally->GetHandle();
  targets.target = 4242;
  FakeSense sense(10);
  sense.detect = ally->GetHandle();
  EXPECT_TRUE(mgr.LookForStimulus(ai, &sense, 0.1f));
  EXPECT_EQ(sense.stimulus, 4242u);
  // The ally without a target was never asked about.
  EXPECT_EQ(std::count(sense.asked.begin(), sense.asked.end(), idle->GetHandle()), 0);
}

TEST_F(ManagerTest, PushOutOfPlayersAndAvoidCharacters) {
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Hero", KRVector{0, 0, 0});
  player->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  const KRVector pd{10, 20, 10};
  f.engine.SetObjectDims(player->GetHandle(), &pd);
  const KRVector half{5, 20, 5};
  // At the player's position, equal overlaps: out along x, then z by the x overlap on
  // the side the handle order gives.
  KRVector pos{0, 3, 0};
  mgr.PushOutOfPlayers(pos, half, player->GetHandle() + 1000);
  EXPECT_FLOAT_EQ(pos.x, 15.0f);
  EXPECT_FLOAT_EQ(pos.z, -15.0f);
  EXPECT_FLOAT_EQ(pos.y, 3.0f);
  // Farther than the overlap on one axis: unchanged; the player itself: unchanged.
  KRVector far{16, 0, 0};
  mgr.PushOutOfPlayers(far, half, 9999);
  EXPECT_FLOAT_EQ(far.x, 16.0f);
  KRVector own{1, 0, 1};
  mgr.PushOutOfPlayers(own, half, player->GetHandle());
  EXPECT_FLOAT_EQ(own.x, 1.0f);
  // Sideways offset along z: out along z, x moved by the z overlap towards dx.
  KRVector side{4, 0, 12};
  mgr.PushOutOfPlayers(side, half, 9999);
  EXPECT_FLOAT_EQ(side.z, 15.0f);
  EXPECT_FLOAT_EQ(side.x, 4.0f + 3.0f);

  // Two overlapping characters: the pushes add, then the total is limited.
  TestCharacter* a = Add("A", ALIGN_BAD, KRVector{8, 0, 0});
  const KRVector ad{10, 20, 10};
  f.engine.SetObjectDims(a->GetHandle(), &ad);
  const KRVector at{0, 0, 0};
  const KRVector push = mgr.AvoidCharacters(at, half, 9999, KRVector{0, 0, 0}, 100.0f);
  // The player at the same place gives a handle-side push of min(15, 15) = 15 (9999 is
  // the larger handle: -x); A at x 8 pushes -x by min(15 - 8, 15) = 7.
  EXPECT_FLOAT_EQ(push.x, -22.0f);
  EXPECT_FLOAT_EQ(push.z, 0.0f);
  const KRVector capped = mgr.AvoidCharacters(at, half, 9999, KRVector{0, 0, 0}, 10.0f);
  EXPECT_NEAR(std::sqrt(capped.x * capped.x + capped.z * capped.z), 10.0f, 1e-4);
}

TEST_F(ManagerTest, ReactionListingGoesThroughATemporaryFile) {
  auto* guard = f.Make<TestCharacter>(kHumanRecord, "Guard");
  ASSERT_NE(guard, nullptr);
  guard->SetAlignment(ALIGN_BAD);
  guard->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  Add("NotHuman", ALIGN_BAD);
  char dir[] = "/tmp/reactionsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/AIReactionReset.txt";
  ASSERT_TRUE(mgr.DumpReactions(path.c_str()));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_EQ(s.rfind("[CAIHuman___Guard]\nName = \"Guard\"\n", 0), 0u) << s.substr(0, 80);
  EXPECT_NE(s.find("GSEFlashlight\t\t=\t\"AttacK\"\n"), std::string::npos);
  EXPECT_NE(s.find("ISE1st\t\t\t=\t\"Nothing\"\nISE\t\t\t=\t\"Attack\"\n"), std::string::npos);
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2 + 56);
  EXPECT_FALSE(std::ifstream(path + ".tmp").good());
  // A folder that cannot be written: refused, nothing left behind.
  EXPECT_FALSE(mgr.DumpReactions("/nonexistent-folder/AIReactionReset.txt"));
  std::remove(path.c_str());
  rmdir(dir);
}
