// The player's life cycle and trigger commands: the level-script texts as a table, the
// player's commands, the mission loadout only on a mission's first level, spawn kills,
// dying into a body that stays while the player object stays.
#include <algorithm>
#include <string>

#include "drev/server/combat/body.h"
#include "game/drev/server/player/player_fixture.h"
#include "drev/server/object_messages.h"

using namespace drev::test;
using namespace drev::test::combat;

TEST(PlayerTriggerTextTest, LevelScriptTexts) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  struct Case {
    std::string text;
    bool taken;
    uint8_t message;  // 0: none
  };
  const Case cases[] = {
      {"FadeIn 1.5", true, MID_PLAYER_INFO},
      {"FadeOut 0.05", false, 0},
      {"Objective RemoveAll", true, MID_PLAYER_INFO},
      {"Objective Add", false, 0},
      {"Objective Add 4", true, MID_PLAYER_INFO},
      {"Transmission 7", true, MID_TRANSMISSION},
      {"Credits BLUE", true, 0},
      {"Credits Intro", true, MID_CREDITS},
      {"Popup 3 one two", true, MID_POPUP},
      {"Music Play", true, 0},  // the mood music is not suspended: consumed, nothing sent
      {"MissionText 12", true, MID_PLAYER_INFO},
      {"ChangeWeapon Nothing", false, 0},
      {"LockMood", true, 0},
      {"Whatever 1", false, 0},
      // Longer than the working copy: cut, never overrun.
      {"FadeIn 2 " + std::string(3000, 'x'), true, MID_PLAYER_INFO},
  };
  for (const Case& c : cases) {
    f.engine.sent.clear();
    EXPECT_EQ(p->HandlePlayerTriggerText(c.text.c_str()), c.taken) << c.text.substr(0, 40);
    if (c.message) {
      EXPECT_EQ(f.engine.Of(c.message).size(), 1u) << c.text.substr(0, 40);
    } else {
      EXPECT_TRUE(f.engine.Of(MID_PLAYER_INFO).empty() && f.engine.Of(MID_CREDITS).empty()) << c.text;
    }
  }
  // The fade's payload: in, and the time.
  f.engine.sent.clear();
  p->HandlePlayerTriggerText("FadeIn 1.5");
  const PlayerInfoBody fade = f.engine.Infos().at(0);
  EXPECT_EQ(fade, (PlayerInfoBody{IC_FADE_SCREEN, 1, 0, 1.5f}));
  // Objective RemoveAll sends id 0.
  f.engine.sent.clear();
  p->HandlePlayerTriggerText("Objective RemoveAll");
  EXPECT_EQ(f.engine.Infos().at(0), (PlayerInfoBody{IC_OBJECTIVE, OBJECTIVE_CLEAR, 0, 0.0f}));
}

TEST(PlayerTriggerTextTest, PlayerCommands) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  auto run = [&](const char* text) {
    f.engine.ClearConsoleLines();
    SendTriggerMsgToObject(p, p->GetHandle(), text);
  };
  run("ACQUIREWEAPON Scatter");
  EXPECT_NE(p->GetOwnedWeapon(kScatter), nullptr);
  run("TRAITOR");
  EXPECT_EQ(p->GetAlignmentValue(), ALIGN_BAD);
  p->Destructible().SetHitPoints(5);
  run("FULLHEALTH");
  EXPECT_FLOAT_EQ(p->Destructible().GetHitPoints(), p->Destructible().GetMaxHitPoints());
  run("DISMOUNT");
  EXPECT_EQ(f.engine.CountLines("Unrecognized command"), 0);
  run("JUGGLE");
  EXPECT_EQ(f.engine.CountLines("Unrecognized command (\"JUGGLE\")"), 1);
  // A level-script text that lacks its word falls through to the commands.
  run("FadeIn 0.05");
  EXPECT_EQ(f.engine.CountLines("Unrecognized command (\"FadeIn\")"), 1);
}

TEST(PlayerLifeCycleTest, TheLoadoutOnlyOnAMissionsFirstLevel) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  CMissionData& mission = f.shell->MissionData();
  mission.AddWeapon(kScatter);
  mission.SetLevelNum(1);
  p->ApplyLoadout();
  EXPECT_NE(p->GetOwnedWeapon(kSidearm), nullptr);
  EXPECT_EQ(p->GetOwnedWeapon(kScatter), nullptr);
  mission.SetLevelNum(0);
  mission.AddAmmo(kBuckshot, 5);
  p->ApplyLoadout();
  EXPECT_EQ(p->GetOwnedWeapon(kSidearm), nullptr);
  ASSERT_NE(p->GetOwnedWeapon(kScatter), nullptr);
  // The kit's weapon is chosen once its rounds are in: its clip is full (2 of the 5).
  ASSERT_EQ(p->GetCurrentWeapon(), p->GetOwnedWeapon(kScatter));
  EXPECT_EQ(p->GetCurrentWeapon()->GetClip(), 2);
}

// A later respawn (mode 2) of a living player in single player moves it to the start point
// and leaves hit points and inventory alone; mode 1 gives the model's hit points back. In
// multiplayer every respawn is whole and plays the spawn sound at the point.
TEST(PlayerLifeCycleTest, RespawnModes) {
  {
    PlayerFixture f;
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr);
    const float full = p->Destructible().GetHitPoints();
    f.Place(KRVector{300, 0, 300});
    p->Destructible().SetHitPoints(full - 30);
    p->Respawn(2);
    KRVector at;
    f.engine.GetObjectPos(p->GetHandle(), &at);
    EXPECT_NEAR(at.x, kStart.x, 1e-3);
    EXPECT_NEAR(at.z, kStart.z, 1e-3);
    EXPECT_FLOAT_EQ(p->Destructible().GetHitPoints(), full - 30);
    EXPECT_NE(p->GetOwnedWeapon(kSidearm), nullptr);
    p->Respawn(1);
    EXPECT_FLOAT_EQ(p->Destructible().GetHitPoints(), full);
  }
  {
    PlayerFixture f(2);
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr);
    p->Destructible().SetHitPoints(10);
    f.engine.sounds.clear();
    p->Respawn(2);
    EXPECT_GT(p->Destructible().GetHitPoints(), 10.0f);
    EXPECT_NE(std::find(f.engine.sounds.begin(), f.engine.sounds.end(), "Powerups\\Snd\\spawn_player.wav"),
              f.engine.sounds.end());
  }
}

TEST(PlayerLifeCycleTest, ASpawnKillsWhoeverStandsOnThePoint) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Player");
  ocs.pos = KRVector{500, 0, 500};
  auto* other = dynamic_cast<CPlayerObj*>(f.engine.CreateObject(&CPlayerObj_ClassRecord, &ocs));
  ASSERT_NE(other, nullptr);
  const KRVector dims{10, 20, 10};
  f.engine.SetObjectDims(other->GetHandle(), &dims);
  other->Destructible().SetMaxHitPoints(100);
  other->Destructible().Reset(100, 0);
  p->TelefragAtSpawn(KRVector{520, 0, 500});  // on the edge of the doubled box: spared
  EXPECT_FALSE(other->Destructible().IsDead());
  p->TelefragAtSpawn(KRVector{515, 5, 505});
  EXPECT_TRUE(other->Destructible().IsDead());
}

TEST(PlayerLifeCycleTest, ADeadPlayerLeavesOneBodyAndStays) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  // It dies riding: the vehicle crashes and the player is on foot again.
  p->SetPhysicsModel(1);
  f.engine.sounds.clear();
  DamageRecord r;
  r.damageType = 2;
  r.amount = 100000;
  r.direction = KRVector{0, 0, 1};
  r.damager = p->GetHandle();
  r.Send(p, p->GetHandle(), 0);
  ASSERT_TRUE(p->Destructible().IsDead());
  p->Die();
  EXPECT_EQ(p->PhysicsModel(), 0);
  ASSERT_FALSE(f.engine.sounds.empty());
  EXPECT_EQ(f.engine.sounds.front().rfind("Snd\\Vehicle\\vehiclecrash", 0), 0u) << f.engine.sounds.front();
  p->SpawnBody(true);  // a second call leaves no second body
  f.engine.FlushPendingFrees();
  EXPECT_EQ(p->PlayerStateValue(), PS_DEAD);
  EXPECT_NE(f.engine.HandleToObject(p->GetHandle()), nullptr);
  ObjectHandle found[4];
  ObjectHandleArray list{found, 4, 0};
  uint32_t total = 0;
  f.engine.FindNamedObjects("Player_body", list, &total, 4);
  EXPECT_EQ(list.count, 1u);
  EXPECT_NE(BodyOfHandle(found[0]), nullptr);
  // A respawn asked for later (mode 2) brings the dead player back whole at the start point;
  // the body stays where it fell.
  p->Respawn(2);
  EXPECT_EQ(p->PlayerStateValue(), PS_ALIVE);
  EXPECT_FALSE(p->Destructible().IsDead());
  EXPECT_GT(p->Destructible().GetHitPoints(), 1.0f);
  EXPECT_NE(BodyOfHandle(found[0]), nullptr);
}

// Revive, the health reset and the body left behind each run the lingering damage that is
// due (a poison just taken shows in the user flags at once); Revive also makes the
// hand-held model solid and touchable again.
TEST(PlayerLifeCycleTest, LifeCycleStepsRunTheLingeringDamage) {
  const struct {
    const char* what;
    void (*step)(CPlayerObj*);
    bool handHeldBack;
  } rows[] = {{"revive", [](CPlayerObj* p) { p->Revive(); }, true},
              {"health reset", [](CPlayerObj* p) { p->ResetHealth(); }, false},
              {"body", [](CPlayerObj* p) { p->SpawnBody(false); }, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PlayerFixture f;
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr);
    CWeapon* held = p->GetCurrentWeapon();
    ASSERT_NE(held, nullptr);
    const ObjectHandle model = held->GetModelObject();
    ASSERT_NE(model, 0u);
    f.engine.SetObjectFlags(model, f.engine.GetObjectFlags(model) & ~0x11000u);
    DamageRecord poison;
    poison.damageType = 9;
    poison.amount = 1;
    poison.duration = 5;
    poison.direction = KRVector{0, 1, 0};
    poison.damager = p->GetHandle();
    poison.Send(p, p->GetHandle(), 0);
    ASSERT_EQ(f.engine.GetObjectUserFlags(p->GetHandle()) & 0x8000u, 0u) << "no step yet";
    row.step(p);
    EXPECT_NE(f.engine.GetObjectUserFlags(p->GetHandle()) & 0x8000u, 0u);
    EXPECT_EQ((f.engine.GetObjectFlags(model) & 0x11000u) == 0x11000u, row.handHeldBack);
  }
}

TEST(PlayerLifeCycleTest, MultiplayerPainAndDeathComeFromTheVoice) {
  PlayerFixture f(1);
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  f.Send(MID_PLAYER_IDENTITY_UPDATE, [&](IKRMessage* m) {
    PlayerIdentityBody id;
    std::snprintf(id.modelAndStyle, sizeof id.modelAndStyle, "Crier,Plain");
    WritePlayerIdentity(m, id);
  });
  auto hurt = [&](uint8_t type) {
    DamageRecord r;
    r.damageType = type;
    r.amount = 1;
    r.damager = p->GetHandle();
    r.Send(p, p->GetHandle(), 0);
  };
  hurt(12);  // stun: no pain sound
  EXPECT_EQ(p->GetDamageSound(), nullptr);
  hurt(2);
  const char* pain = p->GetDamageSound();
  ASSERT_NE(pain, nullptr);
  EXPECT_TRUE(std::string(pain) == "Snd\\NorthPain0.wav" || std::string(pain) == "Snd\\NorthPain1.wav") << pain;
  const char* death = p->GetDeathSound();
  ASSERT_NE(death, nullptr);
  EXPECT_STREQ(death, "Snd\\CrierDeath.wav");
}
