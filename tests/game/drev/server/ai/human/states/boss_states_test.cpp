// The two boss fights on the tests' level: the boxer's meter and hits per difficulty, its
// phases and animation keys; the singer's named lists, henchman waves, power run and
// singing; the damage each takes; both records and the refusal of bad saved values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_boss_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/command_mgr.h"
#include "engine/server/message_buffer.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/server/object_messages.h"
#include "drev/server/objects/sound_display.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

// The singer's level: henchmen, teleporters and explosions as recorders of what they are
// told, a power node by the hall with its switch.
StatesLevelExtra SingerLevel(int henchmen = 5) {
  return [henchmen](LevelWorldWriter& w) {
    for (int i = 0; i < henchmen; ++i) w.Add("Recorder", "hench0" + std::to_string(i), {50, 20, 50.0f + 10 * i});
    w.Add("Recorder", "hench09", {50, 20, 400});
    w.Add("Recorder", "tele00", {900, 20, 100});
    w.Add("Recorder", "tele01", {1000, 20, 300});
    w.Add("Recorder", "boom00", {700, 20, 50});
    w.Add("Recorder", "boom01", {700, 20, 450});
    w.Add("Recorder", "Switch01", {480, 20, 300});
    w.Add("AINode", "powernode", {450, 20, 300}).Text("UseObject", "Switch01");
  };
}

constexpr const char* kSingerCommand = "INGE-SING HENCHMEN=hench TELEPORTERS=tele EXPLOSIONS=boom";

class BossStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  BossStatesTest() {
    SeedRandom(46);
    CAIHumanStateIngeSing::WaveTimer() = 0;
  }
  // Sidearms in the hands and at the back: the boss's three listed weapons.
  void ArmBoss(TestHuman* ai, int weapons = 3) {
    const char* at[] = {"RightHand", "LeftHand", "Back"};
    for (int i = 0; i < weapons; ++i) ai->Attachments()->Attach(at[i], "Sidearm");
    ai->RelistWeapons();
    ASSERT_EQ(ai->WeaponCount(), weapons);
  }
  // The singer's level with the guard as the boss, fighting the player standing at the point.
  CAIHumanStateIngeSing* StartSinger(TestHuman** boss, const KRVector& playerAt, const KRVector& bossAt = kPatrolA) {
    *boss = LoadLevel({}, SingerLevel(), bossAt);
    if (!*boss) return nullptr;
    PlacePlayer(playerAt);
    Send(*boss, "TARGET Player");
    Send(*boss, kSingerCommand);
    return State<CAIHumanStateIngeSing>(*boss);
  }
  ClientRecord* GiveClient() {
    static int record;
    player->client = reinterpret_cast<ClientRecord*>(&record);
    return player->client;
  }
  std::vector<KRVector> Shakes() {
    std::vector<KRVector> out;
    for (const SentMessage* m : Sent(MID_SCREEN_SHAKE)) {
      GameBodyView v(m->bytes.data(), m->bytes.size());
      out.push_back(v.Vector());
    }
    return out;
  }
  void Hit(TestHuman* ai, int32_t type, float amount) {
    DamageRecord d;
    d.damageType = type;
    d.amount = amount;
    d.direction = KRVector{1, 0, 0};
    d.damager = player ? player->GetHandle() : 0;
    d.Send(player, ai->GetHandle(), 0);
  }
  std::vector<std::string> TextsOf(const char* name) {
    auto* r = Find<Recorder>(name);
    return r ? r->Texts() : std::vector<std::string>{};
  }
  static int Count(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
  // The offset in the AI's save of the field that lies `fromEnd` bytes before the end of its
  // state's record (the record found whole in the save).
  size_t FieldInSave(TestHuman* ai, const std::vector<uint8_t>& blob, size_t fromEnd) {
    const std::vector<uint8_t> state = StateRecord(ai);
    const auto at = std::search(blob.begin(), blob.end(), state.begin(), state.end());
    EXPECT_NE(at, blob.end());
    return static_cast<size_t>(at - blob.begin()) + state.size() - fromEnd;
  }
  static void Put32(std::vector<uint8_t>& blob, size_t at, uint32_t v) { std::memcpy(&blob[at], &v, 4); }
  static void PutFloat(std::vector<uint8_t>& blob, size_t at, float v) { std::memcpy(&blob[at], &v, 4); }
};

TEST_F(BossStatesTest, WithTheStatesLibraryEveryKindOfTheTableIsBuilt) {
  for (int32_t kind = 0; kind < kHumanStateKinds; ++kind) {
    SCOPED_TRACE(kind);
    if (!FindHumanStateKind(kind)) continue;
    EXPECT_TRUE(HumanStateBuilt(kind));
    bool unavailable = true;
    CAIHumanState* s = TakeHumanState(kind, &unavailable);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(unavailable);
    EXPECT_EQ(s->GetType(), kind);
    s->Release();
  }
  EXPECT_EQ(LogLines("human AI state"), 0);
}

// ---- The boxer ----

constexpr int32_t kBullet = 1, kExplode = 7;

TEST_F(BossStatesTest, EachHitLowersTheBoxersMeterByTheDifficultysStepAndItsDefeatRunsOnce) {
  for (const auto& [difficulty, hits] : {std::pair{0, 17}, {1, 26}, {2, 34}, {3, 51}}) {
    SCOPED_TRACE(difficulty);
    TestHuman* ai = LoadLevel();
    ASSERT_NE(ai, nullptr);
    SetDifficulty(static_cast<uint8_t>(difficulty));
    ArmBoss(ai);
    PlacePlayer({1000, 20, 400});
    Send(ai, "SCOT-BOX DEFEAT=(msg Bell (BEATEN))");
    auto* boss = State<CAIHumanStateScotBox>(ai);
    ASSERT_NE(boss, nullptr);
    Frame();
    auto* meter = Find<DisplayMeter>("scot-dm");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(boss->MeterObject(), meter->GetHandle());
    EXPECT_EQ(meter->Value(), 100);
    // Explosions do not count; a graze counts as much as a heavy blow, which would have
    // killed anyone else.
    Hit(ai, kExplode, 50);
    EXPECT_EQ(boss->Damage(), 0.0f);
    for (int i = 0; i < hits - 1; ++i) Hit(ai, kBullet, i % 2 ? 500.0f : 0.5f);
    Frame();
    EXPECT_NE(boss->Phase(), CAIHumanStateScotBox::kDefeated);
    EXPECT_EQ(meter->Value(), boss->StrengthPercent());
    EXPECT_GE(meter->Value(), 1);
    if (difficulty == 3) EXPECT_EQ(meter->Value(), 1);
    EXPECT_FALSE(ai->IsDead());
    // The last hit lands while a locked animation plays: the defeat waits for its end.
    Hit(ai, kBullet, 1);
    ai->GetAnimationDriver()->Lock();
    Frame();
    EXPECT_NE(boss->Phase(), CAIHumanStateScotBox::kDefeated);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(boss->Phase(), CAIHumanStateScotBox::kDefeated);
    EXPECT_EQ(boss->Damage(), 5.0f);
    EXPECT_EQ(Count(BellTexts(), "BEATEN"), 1);
    EXPECT_EQ(Find<DisplayMeter>("scot-dm"), nullptr) << "hidden and removed";
    EXPECT_EQ(boss->MeterObject(), 0u);
    boss->UpdateAnimation();
    EXPECT_TRUE(Requested(ai, kHumanDefeat));
  }
}

TEST_F(BossStatesTest, TheBoxerPunchesCloseSlamsOrThrowsFromItsStanceAndItsKeysFireItsWeapons) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ArmBoss(ai);
  PlacePlayer({kPatrolA.x + 100, 20, kPatrolA.z});
  SetPlayerSeen(true);
  ClientRecord* client = GiveClient();
  Send(ai, "SCOT-BOX");
  auto* boss = State<CAIHumanStateScotBox>(ai);
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(ConsoleLines("SCOT-BOX needs target (badly)"), 0) << "the player became its target";
  ASSERT_TRUE(RunUntil([&] { return boss->Phase() == CAIHumanStateScotBox::kPunch; }, 1.0f));
  EXPECT_EQ(ai->GetTarget()->object, player->GetHandle());

  // PUNCH fires the first weapon; SLAM the third and shakes the target's screen, but only
  // while the target stands on the ground.
  struct Row {
    const char* key;
    bool onGround;
    size_t shots;
    size_t shakes;
  } rows[] = {{"PUNCH", true, 1, 0}, {"SLAM", true, 1, 1}, {"SLAM", false, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + (r.onGround ? " on the ground" : " in the air"));
    player->SetOnGround(r.onGround);
    shots.shots.clear();
    engine.sent.clear();
    ModelKey(boss, r.key);
    EXPECT_EQ(shots.shots.size(), r.shots);
    ASSERT_EQ(Shakes().size(), r.shakes);
    if (r.shakes) {
      EXPECT_EQ(Shakes()[0], (KRVector{5, 5, 5}));
      EXPECT_EQ(Sent(MID_SCREEN_SHAKE)[0]->client, client);
    }
  }
  player->SetOnGround(true);

  // Away from the player: after three seconds in the stance a slam or a grenade, then the chase.
  MovePlayer({1000, 20, 400});
  ASSERT_TRUE(RunUntil([&] { return boss->Phase() == CAIHumanStateScotBox::kStance; }, 1.0f));
  bool slamOrGrenade = false;
  ASSERT_TRUE(RunUntil(
      [&] {
        slamOrGrenade = slamOrGrenade || boss->Phase() == CAIHumanStateScotBox::kSlam ||
                        boss->Phase() == CAIHumanStateScotBox::kGrenade;
        return boss->Phase() == CAIHumanStateScotBox::kChase;
      },
      4.0f));
  EXPECT_TRUE(slamOrGrenade);

  // The player's death is the boxer's victory.
  player->Destructible().SetHitPoints(0);
  player->Destructible().HandleDestruction(ai->GetHandle());
  player->Die();
  Frame();
  EXPECT_EQ(boss->Phase(), CAIHumanStateScotBox::kVictory);
}

TEST_F(BossStatesTest, ABoxerWithoutItsThreeWeaponsOrATargetStandsInVictory) {
  struct Row {
    int weapons;
    bool player;
    const char* line;
  } rows[] = {{2, true, "SCOT-BOX state needs proper weapons (Grenade, Scot Punch, and Scot Slam)"},
              {3, false, "SCOT-BOX needs target (badly)"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    TestHuman* ai = LoadLevel();
    ASSERT_NE(ai, nullptr);
    ArmBoss(ai, r.weapons);
    if (r.player) PlacePlayer({1000, 20, 400});
    const int before = ConsoleLines(r.line);
    Send(ai, "SCOT-BOX");
    Frame();
    auto* boss = State<CAIHumanStateScotBox>(ai);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->Phase(), CAIHumanStateScotBox::kVictory);
    EXPECT_GT(ConsoleLines(r.line), before);
  }
}

TEST_F(BossStatesTest, TheBoxersRecordRoundTripsAndBadValuesAreRefused) {
  kept.push_back("scot-dm");
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ArmBoss(ai);
  PlacePlayer({1000, 20, 400});
  ExpectEachKindRoundTrips(ai, {"SCOT-BOX DEFEAT=(msg Bell (BEATEN))"}, 3, {}, [&](TestHuman* restored) {
    auto* s = State<CAIHumanStateScotBox>(restored);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->MeterObject(), State<CAIHumanStateScotBox>(ai)->MeterObject());
  });
  // Without a meter and a defeat command the record's tail is: phase, two timers, damage,
  // the meter (none) and the empty command.
  Send(ai, "SCOT-BOX");
  auto* boss = State<CAIHumanStateScotBox>(ai);
  ASSERT_NE(boss, nullptr);
  const size_t tail = Written([](IKRMessage* w) {
                        LevelSaveWriter lw(w);
                        lw.ObjectRef(0);
                        lw.String(nullptr);
                      }).size();
  struct Row {
    const char* what;
    size_t fromEnd;
    float value;
    bool asFloat;
    bool refused;
  } rows[] = {{"phase 8", tail + 16, 8, false, true},
              {"phase -1", tail + 16, -1, false, true},
              {"damage below 0", tail + 4, -1, true, true},
              {"damage no number", tail + 4, std::numeric_limits<float>::quiet_NaN(), true, true},
              {"a timer no number", tail + 8, std::numeric_limits<float>::infinity(), true, true},
              // Hits taken while a locked animation plays, before the defeat.
              {"damage 6", tail + 4, 6, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> blob = SaveOf(ai);
    const size_t at = FieldInSave(ai, blob, r.fromEnd);
    r.asFloat ? PutFloat(blob, at, r.value) : Put32(blob, at, static_cast<uint32_t>(static_cast<int32_t>(r.value)));
    TestHuman* restored = LoadRecord(blob);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->RestoreFailed(), r.refused);
    engine.RemoveObject(restored->GetHandle());
    EndTick();
  }
}

// ---- The singer ----


TEST_F(BossStatesTest, TheSingersListsEndAtTheFirstMissingNumberAndAnEmptyOneIsNamed) {
  struct Row {
    const char* command;
    uint32_t henchmen, teleporters, explosions;
    bool named;
  } rows[] = {{kSingerCommand, 2, 2, 2, false},
              {"INGE-SING HENCHMEN=hench TELEPORTERS=tele", 2, 2, 0, true},
              {"INGE-SING HENCHMEN=nobody TELEPORTERS=tele EXPLOSIONS=boom", 0, 2, 2, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // hench00, hench01 and hench03: the gap at 02 ends the list.
    TestHuman* ai = LoadLevel({}, [](LevelWorldWriter& w) {
      SingerLevel(2)(w);
      w.Add("Recorder", "hench03", {60, 20, 60});
    });
    ASSERT_NE(ai, nullptr);
    PlacePlayer({100, 20, 400});
    Send(ai, "TARGET Player");
    Send(ai, r.command);
    auto* boss = State<CAIHumanStateIngeSing>(ai);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->Henchmen().count, r.henchmen);
    EXPECT_EQ(boss->Teleporters().count, r.teleporters);
    EXPECT_EQ(boss->Explosions().count, r.explosions);
    const std::string line = "INGE-SING needs target, HENCHMEN= and TELEPORTERS= and EXPLOSIONS=";
    const int before = ConsoleLines(line);
    Frame();
    Frame();
    EXPECT_EQ(ConsoleLines(line) - before, r.named ? 2 : 0);
  }
}

TEST_F(BossStatesTest, HenchmenComeThroughFreeTeleportersAtMostThreeAtATimeEveryTwoSeconds) {
  // The player stands on the first teleporter: only the second is ever used.
  TestHuman* ai = nullptr;
  CAIHumanStateIngeSing* boss = StartSinger(&ai, {900, 20, 100});
  ASSERT_NE(boss, nullptr);
  ASSERT_EQ(boss->Henchmen().count, 5u);
  std::vector<float> sentAt;
  auto watch = [&] {
    if (boss->HenchmenSent() > sentAt.size()) sentAt.push_back(now);
    // The delayed parts of the henchmen's texts.
    CCommandMgr::Instance()->Update();
    return false;
  };
  RunUntil(watch, 10.0f);
  ASSERT_EQ(sentAt.size(), 3u) << "three active at most";
  EXPECT_EQ(boss->HenchmenActive(), 3u);
  for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], 1.99f);
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string> texts = TextsOf(("hench0" + std::to_string(i)).c_str());
    SCOPED_TRACE(i);
    EXPECT_EQ(Count(texts, "FACEOBJECT PLAYER"), 1);
    EXPECT_EQ(Count(texts, "TELEPORT tele01"), 1) << "the delayed message names the free teleporter";
    EXPECT_EQ(Count(texts, "TELEPORT tele00"), 0);
  }
  // A henchman gone frees its place: the next comes in.
  engine.RemoveObject(Find<Recorder>("hench01")->GetHandle());
  EndTick();
  EXPECT_EQ(boss->HenchmenActive(), 2u);
  RunUntil(watch, 3.0f);
  EXPECT_EQ(boss->HenchmenSent(), 4u);
  EXPECT_EQ(Count(TextsOf("hench03"), "TELEPORT tele01"), 1);
  RunUntil(watch, 5.0f);
  EXPECT_EQ(boss->HenchmenSent(), 4u);
}

TEST_F(BossStatesTest, WithThePowerCutTheSingerWalksToTheSwitchAndPressesItUntilThePowerIsBack) {
  TestHuman* ai = nullptr;
  CAIHumanStateIngeSing* boss = StartSinger(&ai, {1000, 20, 400}, kPatrolB);
  ASSERT_NE(boss, nullptr);
  Send(ai, "POWEROFF");
  EXPECT_FALSE(boss->Power());
  ASSERT_TRUE(RunUntil([&] { return boss->AtSwitch(); }, 20.0f));
  EXPECT_EQ(boss->Phase(), CAIHumanStateIngeSing::kPowerRun);
  EXPECT_LT(Distance2D(ai->Position(), {450, 20, 300}), 40.0f);
  Frame();
  boss->UpdateAnimation();
  EXPECT_TRUE(Requested(ai, kHumanPushButton));
  EXPECT_TRUE(Requested(ai, kHumanLower));
  const int pressed = Count(TextsOf("Switch01"), "ACTIVATE");
  EXPECT_GE(pressed, 1);
  Frame();
  Frame();
  EXPECT_GT(Count(TextsOf("Switch01"), "ACTIVATE"), pressed) << "pressed until the power is back";
  Send(ai, "POWERON");
  Frame();
  EXPECT_EQ(boss->Phase(), CAIHumanStateIngeSing::kHunt);
  EXPECT_FALSE(boss->AtSwitch());
  const int last = Count(TextsOf("Switch01"), "ACTIVATE");
  Frame();
  EXPECT_EQ(Count(TextsOf("Switch01"), "ACTIVATE"), last);
}

TEST_F(BossStatesTest, TheSingerSetsOffTheExplosionsAfterEveryLineAndSendsItsHenchmenAfterTenSeconds) {
  // A player no path reaches: the hunt turns to singing.
  TestHuman* ai = nullptr;
  CAIHumanStateIngeSing* boss = StartSinger(&ai, {5000, 20, 5000});
  ASSERT_NE(boss, nullptr);
  ASSERT_TRUE(RunUntil([&] { return boss->HenchmenSent() >= 1u; }, 3.0f));
  ASSERT_TRUE(RunUntil([&] { return boss->Singing(); }, 1.0f));
  EXPECT_EQ(boss->Phase(), CAIHumanStateIngeSing::kSing);
  Frame();
  Frame();
  // No line plays here: each frame ends one, and each sets off both explosions.
  EXPECT_GE(Count(TextsOf("boom00"), "ON"), 2);
  EXPECT_EQ(Count(TextsOf("boom00"), "ON"), Count(TextsOf("boom01"), "ON"));
  // Sent in while the boss sings, a henchman comes to watch it.
  const std::vector<std::string> watching = TextsOf("hench00");
  EXPECT_EQ(Count(watching, "TARGETPLAYER"), 1);
  EXPECT_EQ(Count(watching, "FACEOBJECT (guard)"), 1);
  EXPECT_EQ(Count(watching, "ANIMATE ANIM=LongFall LOOP=FALSE INTERRUPT=FALSE NEXT=TARGETPLAYER "
                            "NEXT=(ANIMATE ANIM=StPn LOOP=TRUE INTERRUPT=FALSE)"),
            1);
  // Ten seconds on, the henchmen sent in attack; the next song calls them to watch again.
  ASSERT_TRUE(RunUntil([&] { return !boss->Singing(); }, 11.0f));
  EXPECT_EQ(Count(TextsOf("hench00"), "ATTACK"), 1);
  EXPECT_EQ(Count(TextsOf("hench04"), "ATTACK"), 0) << "only the henchmen sent in";
  // (the hunt first follows the walk to the power node planned at the song's end, for a second)
  ASSERT_TRUE(RunUntil([&] { return boss->Singing(); }, 2.0f));
  EXPECT_EQ(Count(TextsOf("hench00"), "FACEOBJECT (guard)"), 2);
  EXPECT_EQ(Count(TextsOf("hench00"), "ANIMATE ANIM=StPn LOOP=TRUE INTERRUPT=FALSE"), 1);
}

TEST_F(BossStatesTest, OnlyElectrocutionHurtsTheSingerAndItsKeysSwingAndShake) {
  TestHuman* ai = nullptr;
  CAIHumanStateIngeSing* boss = StartSinger(&ai, {1000, 20, 400});
  ASSERT_NE(boss, nullptr);
  ArmBoss(ai, 1);
  ClientRecord* client = GiveClient();
  ai->Destructible().SetMaxHitPoints(1000);
  ai->Destructible().Reset(1000, 0);
  for (int32_t type : {kBullet, kExplode, 0, 5}) {
    Hit(ai, type, 10);
    EXPECT_EQ(ai->Destructible().GetHitPoints(), 1000.0f) << type;
  }
  Hit(ai, 6, 10);
  EXPECT_LT(ai->Destructible().GetHitPoints(), 1000.0f);
  shots.shots.clear();
  engine.sent.clear();
  ModelKey(boss, "SWING");
  EXPECT_EQ(shots.shots.size(), 1u);
  ModelKey(boss, "FOOTSTEP_KEY");
  ASSERT_EQ(Shakes().size(), 1u);
  EXPECT_EQ(Shakes()[0], (KRVector{1, 1, 1}));
  EXPECT_EQ(Sent(MID_SCREEN_SHAKE)[0]->client, client);
}

TEST_F(BossStatesTest, TheSingersRecordRoundTripsAndBadValuesAreRefused) {
  for (const char* name : {"hench00", "hench01", "hench02", "hench03", "hench04", "tele00", "tele01", "boom00",
                           "boom01"}) {
    kept.push_back(name);
  }
  TestHuman* ai = LoadLevel({}, SingerLevel());
  ASSERT_NE(ai, nullptr);
  PlacePlayer({900, 20, 100});
  Send(ai, "TARGET Player");
  ExpectEachKindRoundTrips(ai, {kSingerCommand}, 25, {}, [&](TestHuman* restored) {
    auto* s = State<CAIHumanStateIngeSing>(restored);
    ASSERT_NE(s, nullptr);
    auto* was = State<CAIHumanStateIngeSing>(ai);
    EXPECT_EQ(s->HenchmenSent(), was->HenchmenSent());
    EXPECT_EQ(s->Henchmen().entries[0], was->Henchmen().entries[0]);
  });
  // Without lists every reference is none, so the record is found whole in the save; its
  // tail: henchmen count, active, sent, 32 references, then two counts of 32 references each.
  Send(ai, "INGE-SING");
  Frame();
  const size_t ref = Written([](IKRMessage* w) { LevelSaveWriter(w).ObjectRef(0); }).size();
  const size_t lists = 2 * (4 + 32 * ref);
  const size_t henchmen = 12 + 32 * ref + lists;
  struct Row {
    const char* what;
    size_t fromEnd;
    uint32_t value;
  } rows[] = {{"phase 4", henchmen + 15, 4},
              {"33 henchmen", henchmen, 33},
              {"sent beyond the list", henchmen - 8, 1},
              {"40 teleporters", lists, 40}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> blob = SaveOf(ai);
    Put32(blob, FieldInSave(ai, blob, r.fromEnd), r.value);
    TestHuman* refused = LoadRecord(blob);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->RestoreFailed());
    engine.RemoveObject(refused->GetHandle());
    EndTick();
  }
}

}  // namespace
}  // namespace drev::test
