// What the client tells the player, through the real server shell: movement reports with
// the teleport sequence and the multiplayer leash, the fire request with its swapped
// vectors, the next weapon, debug requests, and the use ray (activation).
#include <cmath>
#include <cstring>

#include "engine/server/engine_globals.h"
#include "engine/server/object_table.h"
#include "drev/server/combat/hit_box.h"
#include "game/drev/server/player/player_fixture.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/object_messages.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapon_fx_message.h"

namespace drev::test {

// A level object that keeps the trigger texts it receives.
class TestTarget : public GameBase {
 public:
  TestTarget() : GameBase(OT_MODEL) {}
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    if (id == MID_TRIGGER) texts.push_back(ReadTriggerText(msg));
    return GameBase::HandleObjectMessage(sender, id, msg);
  }
  std::vector<std::string> texts;
};

}  // namespace drev::test

namespace drev::test {
// The gadget poodle as the tests see it: where it comes out and which way it faces.
class AI_NEUTRAL_Poodle : public GameBase {
 public:
  AI_NEUTRAL_Poodle() : GameBase(OT_MODEL) { last = this; }
  ~AI_NEUTRAL_Poodle() override {
    if (last == this) last = nullptr;
  }
  static inline AI_NEUTRAL_Poodle* last = nullptr;
};
}  // namespace drev::test

using drev::test::TestTarget;
DEFINE_CLASS_NOPROPS(TestTarget, &GameBase_ClassRecord, 0)
using drev::test::AI_NEUTRAL_Poodle;
DEFINE_CLASS_NOPROPS(AI_NEUTRAL_Poodle, &GameBase_ClassRecord, 0)

namespace drev::test {
namespace {

using namespace combat;

PlayerUpdateBody Report(uint8_t sequence, const KRVector& position) {
  PlayerUpdateBody u;
  u.teleportSequence = sequence;
  u.position = position;
  u.onGround = 1;
  return u;
}

void SendReport(PlayerFixture& f, const PlayerUpdateBody& u) {
  f.Send(MID_PLAYER_UPDATE, [&](IKRMessage* m) { WritePlayerUpdate(m, u); });
}

TEST(PlayerClientTest, MovementReportsFollowTheTeleportSequence) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  const KRVector here = f.Pos();
  const uint8_t sequence = p->TeleportSequence();

  // A report from before the server's last forced move moves nothing.
  SendReport(f, Report(static_cast<uint8_t>(sequence - 1), KRVector{900, 0, 900}));
  EXPECT_FLOAT_EQ(f.Pos().x, here.x);
  EXPECT_FLOAT_EQ(p->LastClientPosition().x, 900.0f);
  // Within 0.1 on every axis the server keeps its own position.
  SendReport(f, Report(sequence, KRVector{here.x + 0.05f, here.y, here.z - 0.05f}));
  EXPECT_FLOAT_EQ(f.Pos().x, here.x);
  // The current sequence moves the player there, however far.
  SendReport(f, Report(sequence, KRVector{900, here.y, 900}));
  EXPECT_FLOAT_EQ(f.Pos().x, 900.0f);
  EXPECT_FLOAT_EQ(f.Pos().z, 900.0f);

  // The 256th forced move wraps the sequence.
  for (int i = 0; i < 256; ++i) p->SendCameraPosition();
  EXPECT_EQ(p->TeleportSequence(), sequence);

  // The view bytes turn the player; the control byte ends the body.
  PlayerUpdateBody turn;
  turn.flags = PLAYERUPDATE_VIEW | PLAYERUPDATE_CONTROL;
  turn.yaw = 127;
  turn.pitch = 0;
  turn.control = 0;
  SendReport(f, turn);
  EXPECT_EQ(p->ControlByte(), 0);
  EXPECT_NEAR(p->Animator().GetBlendValue(), 0.5f, 1e-6f);
}

TEST(PlayerClientTest, TheMultiplayerLeashPullsATenthAndSnapsFromAfar) {
  struct Case {
    float distance;
    float expectedX;  // after one update, starting at x = 0
  } cases[] = {{2.5f, 0.25f}, {1.5f, 0.0f}, {200.0f, 200.0f}};
  for (const Case& c : cases) {
    PlayerFixture f(2);
    LevelWorldWriter world = PlayerFixture::StartWorld();
    ASSERT_TRUE(f.Load(world));
    CPlayerObj* p = f.Enter();
    ASSERT_NE(p, nullptr);
    p->Respawn(1);
    f.Update();  // binds the leash variables' values
    EXPECT_FLOAT_EQ(p->LeashLength(), 2.0f);
    EXPECT_FLOAT_EQ(p->LeashRate(), 0.1f);
    f.Place(KRVector{0, 0, 0});
    SendReport(f, Report(p->TeleportSequence(), KRVector{c.distance, 0, 0}));
    EXPECT_TRUE(p->ClientMoved());
    f.Place(KRVector{0, 0, 0});
    f.Update();
    EXPECT_NEAR(f.Pos().x, c.expectedX, 1e-3f) << c.distance;
  }
}

// Records the vectors handed on; a hit scan sends the weapon effect message as the hit
// scan does.
class FakeProjectiles : public IProjectileServices {
 public:
  FakeProjectiles() { SetProjectileServices(this); }
  ~FakeProjectiles() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon& weapon, const WeaponFireInfo& info) override {
    infos.push_back(info);
    WeaponFXRecord r;
    r.shooter = info.firedFrom;
    r.weaponId = static_cast<uint8_t>(weapon.GetWeaponId());
    r.ammoId = static_cast<uint8_t>(weapon.GetAmmoId());
    r.surfaceType = 110;
    r.startPos = info.flashPosition;
    r.impactPos = info.firePosition;
    SendWeaponFX(r);
  }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo& info) override {
    infos.push_back(info);
    return true;
  }
  std::vector<WeaponFireInfo> infos;
};

WeaponFireBody Shot(uint8_t weapon, uint8_t ammo, uint32_t timeMs) {
  WeaponFireBody b;
  b.firePosition = KRVector{1, 2, 3};
  b.viewPosition = KRVector{4, 5, 6};
  b.direction = KRVector{0, 0, 1};
  b.randomSeed = 7;
  b.weaponId = weapon;
  b.ammoId = ammo;
  b.spread = 255;
  b.timeMs = timeMs;
  return b;
}

TEST(PlayerClientTest, FireRequestsReachTheCurrentWeaponWithTheirVectorsSwapped) {
  PlayerFixture f;
  FakeProjectiles projectiles;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kSidearm); });
  ASSERT_NE(p->GetCurrentWeapon(), nullptr);
  EXPECT_GE(PlayerFixture::LogLines("[F178] DoWeaponChange(1)"), 1);
  const int rounds = p->Weapons()->GetAmmoCount(kRounds);
  f.engine.sent.clear();

  auto fire = [&](const WeaponFireBody& b) {
    f.Send(MID_WEAPON_FIRE, [&](IKRMessage* m) { WriteWeaponFire(m, b, AMMO_TYPE_VECTOR); });
  };
  fire(Shot(kSidearm, kRounds, 10000));
  ASSERT_EQ(projectiles.infos.size(), 1u);
  const WeaponFireInfo& info = projectiles.infos[0];
  EXPECT_EQ(info.firePosition, (KRVector{4, 5, 6})) << "traces start at the message's second vector";
  EXPECT_EQ(info.flashPosition, (KRVector{1, 2, 3})) << "effects at its first";
  EXPECT_EQ(info.firedFrom, p->GetHandle());
  EXPECT_FLOAT_EQ(info.spreadUp, 1.0f);
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kRounds), rounds - 1);
  // One weapon effect message for the shot.
  int effects = 0;
  for (const Sent* m : f.engine.Of(0)) effects += !m->bytes.empty() && m->bytes[0] == SFX_WEAPON;
  EXPECT_EQ(effects, 1);

  // Within the fire delay, for a weapon that is not current, or from a dead player: dropped.
  fire(Shot(kSidearm, kRounds, 10100));
  fire(Shot(kScatter, kBuckshot, 20000));
  p->Destructible().SetHitPoints(0);
  EXPECT_EQ(projectiles.infos.size(), 1u);
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kRounds), rounds - 1);
  EXPECT_GE(PlayerFixture::LogLines("[F178] server fire recv: weapon=2 ammo=2"), 1);

  // The statistics tell the client the rounds left.
  f.engine.sent.clear();
  p->SendStats(false);
  ASSERT_FALSE(f.engine.Infos().empty());
  EXPECT_EQ(f.engine.Infos()[0], (PlayerInfoBody{IC_AMMO, 0, kRounds, static_cast<float>(rounds - 1)}));
}

// Fire requests through the shell with the server's own hit scan: every accepted shot sends
// one weapon effect message (decoded with the shared reader) whose tracer bit follows the
// tracer's cycle (every third round), and the statistics tell the client each round spent;
// the ninth shot comes from the clip refilled after the eighth.
TEST(PlayerClientTest, AClipFiredThroughTheShellSendsItsEffectsAndTheRoundsLeft) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(GetProjectileServices(), nullptr) << "the shell installs the hit scan";
  f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kSidearm); });
  ASSERT_NE(p->GetCurrentWeapon(), nullptr);
  ASSERT_TRUE(p->Weapons()->SetAmmo(kRounds, 20));
  p->SendStats(true);
  for (int shot = 0; shot < 9; ++shot) {
    SCOPED_TRACE("shot " + std::to_string(shot + 1));
    f.engine.sent.clear();
    const WeaponFireBody b = Shot(kSidearm, kRounds, 10000 + 300 * static_cast<uint32_t>(shot));
    f.Send(MID_WEAPON_FIRE, [&](IKRMessage* m) { WriteWeaponFire(m, b, AMMO_TYPE_VECTOR); });
    std::vector<WeaponFX> effects;
    for (const Sent* m : f.engine.Of(0)) {
      GameBodyView r = m->Body();
      if (r.U8() != SFX_WEAPON) continue;
      WeaponFX fx;
      ReadWeaponFX(r, &fx);
      effects.push_back(fx);
    }
    ASSERT_EQ(effects.size(), 1u);
    const WeaponFX& fx = effects[0];
    EXPECT_EQ(fx.shooter, p->GetHandle());
    EXPECT_EQ(fx.weaponId, kSidearm);
    EXPECT_EQ(fx.ammoId, kRounds);
    EXPECT_EQ(fx.clientId, f.client->id);
    EXPECT_EQ(fx.startPos, b.firePosition) << "the effect starts at the flash position";
    EXPECT_NE(fx.flags & WFX_SENT, 0);
    EXPECT_EQ((fx.flags & 0x0010) == 0, (shot + 1) % 3 == 0) << std::hex << fx.flags;
    f.Update();
    std::vector<float> rounds;
    for (const PlayerInfoBody& info : f.engine.Infos()) {
      if (info.kind == IC_AMMO && info.subItem == kRounds) rounds.push_back(info.value);
    }
    EXPECT_EQ(rounds, std::vector<float>{static_cast<float>(19 - shot)});
  }
  EXPECT_EQ(p->GetCurrentWeapon()->GetClip(), 7) << "eight from the refilled clip, one spent";
}

// A shot that destroys a prop which fires a hit-scan weapon of its own: the prop's shot runs
// inside the player's and must not take over the player's hit scan, so the player's impact
// still names the player and its weapon.
TEST(PlayerClientTest, AShotThatSetsOffAPropsShotKeepsItsOwnWeaponAndShooter) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(GetProjectileServices(), nullptr);
  ObjectCreateStruct ocs;
  ocs.pos = KRVector{1, 2, 100};
  BaseClass* prop = f.engine.CreateObjectProps(
      f.engine.GetClass("Prop"), &ocs, "Prop Name Barrel01;HitPoints 1;MaxHitPoints 1;Armor 0;CreateExplosion 1;WeaponId 2");
  ASSERT_NE(prop, nullptr);
  const ObjectHandle barrel = prop->GetHandle();
  // The player's ray meets the barrel; nothing else is in the way of either shot.
  f.engine.intersect = [&](const IntersectQuery& q, IntersectInfo* out) {
    if (q.from.z >= 99 || !f.engine.HandleToObject(barrel) || (q.filter && !q.filter(barrel, q.userData))) return false;
    out->object = barrel;
    out->point = KRVector{1, 2, 99};
    out->planeNormal = KRVector{0, 0, -1};
    out->poly = INVALID_HPOLY;
    return true;
  };
  f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kSidearm); });
  ASSERT_TRUE(p->Weapons()->SetAmmo(kRounds, 20));
  f.engine.sent.clear();
  const WeaponFireBody b = Shot(kSidearm, kRounds, 10000);
  f.Send(MID_WEAPON_FIRE, [&](IKRMessage* m) { WriteWeaponFire(m, b, AMMO_TYPE_VECTOR); });
  int mine = 0, barrels = 0;
  for (const Sent* m : f.engine.Of(0)) {
    GameBodyView r = m->Body();
    if (r.U8() != SFX_WEAPON) continue;
    WeaponFX fx;
    ReadWeaponFX(r, &fx);
    if (fx.shooter == p->GetHandle()) {
      ++mine;
      EXPECT_EQ(fx.weaponId, kSidearm);
      EXPECT_NEAR(fx.impactPos.z, 98, 1e-3) << "one unit back from the barrel";
    } else {
      ++barrels;
      EXPECT_EQ(fx.weaponId, kScatter);
    }
  }
  EXPECT_EQ(mine, 1);
  EXPECT_GE(barrels, 1) << "the barrel fired when it was destroyed";
}

// Client info (122; 114 also respawns): the name kept to 15 characters, also in the first 16
// bytes of the engine's 20-byte client data block; the model and style by name, an unknown
// model is "HERO" and a missing or unknown style is style 0.
TEST(PlayerClientTest, ClientInfoNamesThePlayerAndChoosesItsModelAndStyle) {
  struct Case {
    const char* name;
    const char* modelAndStyle;
    const char* keptName;
    const char* model;
    int32_t style;
  } cases[] = {
      {"AVeryLongPlayerName", "Player,Dress", "AVeryLongPlayer", "Player", 1},
      {"Sam", "Crier", "Sam", "Crier", 0},
      {"Sam", "Crier,Sequins", "Sam", "Crier", 0},
      {"Sam", "Nobody,Dress", "Sam", "HERO", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelAndStyle);
    PlayerFixture f;
    f.engine.giveClientData = true;
    std::memset(f.engine.clientData, 'z', sizeof f.engine.clientData);
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr);
    f.Send(MID_PLAYER_IDENTITY_UPDATE, [&](IKRMessage* m) {
      PlayerIdentityBody id;
      std::snprintf(id.netName, sizeof id.netName, "%s", c.name);
      std::snprintf(id.modelAndStyle, sizeof id.modelAndStyle, "%s", c.modelAndStyle);
      WritePlayerIdentity(m, id);
    });
    EXPECT_STREQ(p->netName, c.keptName);
    EXPECT_STREQ(f.engine.clientData, c.keptName);
    EXPECT_EQ(f.engine.clientData[16], 'z') << "only the first 16 bytes";
    EXPECT_EQ(p->ModelId(), CModelButeMgr::Instance()->FindModel(c.model));
    EXPECT_EQ(p->Style(), c.style);
  }
  // 114 is followed by a respawn: the state goes out again.
  PlayerFixture f;
  ASSERT_NE(f.EnterInWorld(), nullptr);
  f.engine.sent.clear();
  f.Send(MID_PLAYER_IDENTITY, [](IKRMessage* m) { WritePlayerIdentity(m, PlayerIdentityBody{}); });
  EXPECT_EQ(f.engine.Of(MID_PLAYER_STATE).size(), 1u);
}

// Firing the poodle gadget: the poodle comes out 2.2 player widths in front of the player,
// or a quarter turn further round for each blocked direction, or at the player when all four
// are blocked.
TEST(PlayerClientTest, ThePoodleGadgetComesOutWhereTheWayIsClear) {
  constexpr uint8_t kLeash = 5, kWalker = 7;
  GameDataFiles files = PlayerEngine::Files();
  ButeBuilder gadget;
  gadget.Tag("Ammo5").Str("Name", "Leash").Num("Type", 3).Num("InstDamageType", 23).Num("MaxAmount", 5);
  gadget.Tag("Weapon7").Str("Name", "Walker").Numbered("AmmoName", {"Leash"}).Num("InfiniteAmmo", 1);
  files["Attributes\\Weapons.txt"] += gadget.Text();
  for (int blocked = 0; blocked <= 4; ++blocked) {
    SCOPED_TRACE(blocked);
    AI_NEUTRAL_Poodle::last = nullptr;
    PlayerFixture f(0, files);
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr);
    p->Weapons()->ObtainWeapon(kWalker, CWeapons::kDefaultAmmo, -1, false);
    f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kWalker); });
    ASSERT_NE(p->GetCurrentWeapon(), nullptr);
    ASSERT_EQ(p->GetCurrentWeapon()->GetWeaponId(), kWalker);
    KRVector dims;
    f.engine.GetObjectDims(p->GetHandle(), &dims);
    const KRVector at = f.Pos();
    KRRotation turned;
    g_pKRMath->RotationFromEuler(turned, 0.0f, 0.7f, 0.0f);
    f.engine.SetObjectRotation(p->GetHandle(), &turned);
    int tried = 0;
    f.engine.intersect = [&](const IntersectQuery& q, IntersectInfo* out) {
      if (q.filter && q.filter(p->GetHandle(), q.userData)) ADD_FAILURE() << "the player is not in the way";
      out->point = q.to;
      return tried++ < blocked;
    };
    f.Send(MID_WEAPON_FIRE, [](IKRMessage* m) { WriteWeaponFire(m, Shot(kWalker, kLeash, 10000), AMMO_TYPE_GADGET); });
    EXPECT_EQ(tried, std::min(blocked + 1, 4));
    AI_NEUTRAL_Poodle* poodle = AI_NEUTRAL_Poodle::last;
    ASSERT_NE(poodle, nullptr);
    KRVector where;
    f.engine.GetObjectPos(poodle->GetHandle(), &where);
    // Each blocked way turns a quarter further from the way the player faces.
    KRRotation facing;
    f.engine.GetObjectRotation(p->GetHandle(), &facing);
    KRVector right, up, forward;
    g_pKRMath->GetRotationAxes(facing, right, up, forward);
    const float yaw = std::atan2(forward.x, forward.z) + static_cast<float>(blocked < 4 ? blocked : 0) * 1.5707963f;
    const float reach = blocked < 4 ? 2.2f * dims.x : 0.0f;
    EXPECT_NEAR(where.x, at.x + std::sin(yaw) * reach, 0.01f);
    EXPECT_NEAR(where.z, at.z + std::cos(yaw) * reach, 0.01f);
    // It faces the way it came out (the player's way when all four are blocked).
    KRRotation its;
    f.engine.GetObjectRotation(poodle->GetHandle(), &its);
    g_pKRMath->GetRotationAxes(its, right, up, forward);
    EXPECT_NEAR(forward.x, std::sin(yaw), 1e-4f);
    EXPECT_NEAR(forward.z, std::cos(yaw), 1e-4f);
  }
}

TEST(PlayerClientTest, NextWeaponAnnouncesTheNextOwnedPlayerWeapon) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  auto next = [&]() -> int {
    f.engine.sent.clear();
    f.Send(MID_PLAYER_ACTION, [](IKRMessage* m) {
      PlayerActionBody b;
      b.kind = PA_NEXT_WEAPON;
      WritePlayerAction(m, b);
    });
    const auto changes = f.engine.Of(MID_WEAPON_CHANGE);
    return changes.empty() ? -1 : changes[0]->bytes.at(0);
  };
  // No current weapon: the search starts at weapon 0 and finds the owned sidearm.
  EXPECT_EQ(next(), GetWeaponCommandId(kSidearm));
  f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kSidearm); });
  EXPECT_EQ(next(), -1) << "only the current one is owned";
  p->Weapons()->ObtainWeapon(kScatter, CWeapons::kDefaultAmmo, 6, false);
  p->Weapons()->ObtainWeapon(kTube, CWeapons::kDefaultAmmo, 3, false);
  EXPECT_EQ(next(), GetWeaponCommandId(kScatter));
  f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kScatter); });
  EXPECT_EQ(next(), GetWeaponCommandId(kTube)) << "the last command of the player's range counts";
  // The spare weapon has no command number; from the tube the search wraps to the sidearm.
  p->Weapons()->ObtainWeapon(kSpare, CWeapons::kDefaultAmmo, 4, false);
  f.Send(MID_WEAPON_CHANGE, [](IKRMessage* m) { WriteByteBody(m, kTube); });
  EXPECT_EQ(next(), GetWeaponCommandId(kSidearm));
}

TEST(PlayerClientTest, DebugRequestsActOnlyInASinglePlayerGame) {
  for (uint8_t gameType : {0, 2}) {
    PlayerFixture f(gameType);
    LevelWorldWriter world = PlayerFixture::StartWorld();
    ASSERT_TRUE(f.Load(world));
    CPlayerObj* p = f.Enter();
    ASSERT_NE(p, nullptr);
    p->Respawn(1);
    p->Destructible().SetHitPoints(30);
    for (uint8_t request : {0, 3}) {
      f.Send(MID_DEBUG_REQUEST, [&](IKRMessage* m) {
        m->WriteU8(request);
        m->WriteU8(0);
      });
    }
    EXPECT_EQ(p->godMode, gameType == 0);
    EXPECT_FLOAT_EQ(p->Destructible().GetHitPoints(), gameType == 0 ? 120.0f : 30.0f);
  }
}

// ---- Activation ----

struct Candidate {
  ObjectHandle object;
  HPOLY poly;
  KRVector point;
};

// The use ray stops at the first candidate the object filter takes (the world always).
void Script(PlayerFixture& f, std::vector<Candidate> candidates) {
  f.engine.queries.clear();
  f.engine.intersect = [candidates](const IntersectQuery& q, IntersectInfo* out) {
    for (const Candidate& c : candidates) {
      if (c.point.z < q.from.z) continue;  // behind where this pass starts
      if (!drev::compat::IsWorldObjectHandle(c.object) && !q.filter(c.object, q.userData)) continue;
      out->object = c.object;
      out->poly = c.poly;
      out->point = c.point;
      return true;
    }
    return false;
  };
}

TEST(PlayerActivationTest, TheUseRayActivatesWhatItHitsAndPassesWhatItMay) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  const ObjectHandle worldObject =
      drev::compat::GetCurrentTable()->HandleOf(drev::compat::GetEngineGlobals().worldObject);
  ASSERT_NE(worldObject, 0u);
  auto make = [&](const char* name, uint32_t flags, uint32_t userFlags) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    auto* t = static_cast<TestTarget*>(f.engine.CreateObject(&TestTarget_ClassRecord, &ocs));
    f.engine.SetObjectFlags(t->GetHandle(), flags);
    f.engine.SetObjectUserFlags(t->GetHandle(), userFlags);
    return t;
  };
  TestTarget* alarm = make("Alarm01", FLAG_SOLID, 0);
  TestTarget* ghost = make("Ghost", 0, 0);
  TestTarget* panel = make("Panel", 0, 0x200000);
  const KRVector start{0, 50, 0};
  const KRVector forward{0, 0, 1};

  // A solid object: "ACTIVATE", the log line, true; the reach is ActivateDistance plus the
  // mean of the player's X and Z dimensions.
  Script(f, {{alarm->GetHandle(), INVALID_HPOLY, {0, 50, 40}}});
  EXPECT_TRUE(p->DoActivate(start, forward, false));
  EXPECT_EQ(alarm->texts, std::vector<std::string>{"ACTIVATE"});
  EXPECT_GE(PlayerFixture::LogLines("[activate] ACTIVATE -> 'Alarm01'"), 1);
  KRVector dims;
  f.engine.GetObjectDims(p->GetHandle(), &dims);
  ASSERT_EQ(f.engine.queries.size(), 1u);
  EXPECT_FLOAT_EQ(f.engine.queries[0].to.z, 100.0f + (dims.x + dims.z) / 2.0f);
  EXPECT_EQ(f.engine.queries[0].flags, 7u);

  // An invisible, non-solid object without the activatable flag is passed; what lies
  // behind it is reached.
  alarm->texts.clear();
  Script(f, {{ghost->GetHandle(), INVALID_HPOLY, {0, 50, 20}}, {alarm->GetHandle(), INVALID_HPOLY, {0, 50, 40}}});
  EXPECT_TRUE(p->DoActivate(start, forward, false));
  EXPECT_TRUE(ghost->texts.empty());
  EXPECT_EQ(alarm->texts.size(), 1u);

  // An invisible world surface is passed: the ray starts again beyond it.
  alarm->texts.clear();
  Script(f, {{worldObject, 901, {0, 50, 20}}, {alarm->GetHandle(), INVALID_HPOLY, {0, 50, 40}}});
  EXPECT_TRUE(p->DoActivate(start, forward, false));
  EXPECT_EQ(alarm->texts.size(), 1u);
  ASSERT_EQ(f.engine.queries.size(), 2u);
  EXPECT_GT(f.engine.queries[1].from.z, 20.0f);

  // A wall: no object activated, the world line.
  Script(f, {{worldObject, INVALID_HPOLY, {0, 50, 30}}, {alarm->GetHandle(), INVALID_HPOLY, {0, 50, 40}}});
  EXPECT_FALSE(p->DoActivate(start, forward, false));
  EXPECT_GE(PlayerFixture::LogLines("[activate] ray hit world only at (0,50,30) from (0,50,0)"), 1);

  // Show-properties on an activatable (not solid) object: the client gets its name first,
  // the object the text; the query leaves out the flag 0x2.
  f.engine.sent.clear();
  Script(f, {{panel->GetHandle(), INVALID_HPOLY, {0, 50, 10}}});
  EXPECT_TRUE(p->DoActivate(start, forward, true));
  EXPECT_EQ(panel->texts, std::vector<std::string>{"DISPLAYPROPERTIES"});
  EXPECT_EQ(f.engine.queries.back().flags, 5u);
  ASSERT_EQ(f.engine.Of(MID_SHOW_OBJECT_NAME).size(), 1u);
  EXPECT_EQ(f.engine.Of(MID_SHOW_OBJECT_NAME)[0]->bytes, (std::vector<uint8_t>{'P', 'a', 'n', 'e', 'l', 0}));

  // Nothing in reach.
  Script(f, {});
  EXPECT_FALSE(p->DoActivate(start, forward, false));
  EXPECT_GE(PlayerFixture::LogLines("[activate] ray hit nothing within reach"), 1);

  // Riding: the press only dismounts.
  p->SetPhysicsModel(1);
  Script(f, {{alarm->GetHandle(), INVALID_HPOLY, {0, 50, 10}}});
  alarm->texts.clear();
  EXPECT_FALSE(p->DoActivate(start, forward, false));
  EXPECT_EQ(p->PhysicsModel(), 0);
  EXPECT_TRUE(alarm->texts.empty());
  for (const IntersectQuery& q : f.engine.queries) EXPECT_FALSE(q.from == start) << "no use ray";

  // A dead player only logs.
  f.engine.queries.clear();
  p->ChangeState(PS_DEAD);
  EXPECT_FALSE(p->DoActivate(start, forward, false));
  EXPECT_GE(PlayerFixture::LogLines("[activate] blocked: player state 2 != PS_ALIVE"), 1);
  EXPECT_TRUE(f.engine.queries.empty());
}

// A character's hit box in the way: its own activatable flag decides whether the ray stops
// there (and the character is activated through it) or passes on to what lies behind.
TEST(PlayerActivationTest, AHitBoxStopsTheRayWhileItIsActivatable) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  CCharacterHitBox* box = HitBoxOfHandle(p->HitBox());
  ASSERT_NE(box, nullptr);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Alarm01");
  auto* alarm = static_cast<TestTarget*>(f.engine.CreateObject(&TestTarget_ClassRecord, &ocs));
  f.engine.SetObjectFlags(alarm->GetHandle(), FLAG_SOLID);
  const struct {
    bool activatable;
    bool alarmReached;
  } rows[] = {{true, false}, {false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.activatable ? "activatable" : "not activatable");
    alarm->texts.clear();
    box->SetActivatable(row.activatable);
    Script(f, {{box->GetHandle(), INVALID_HPOLY, {0, 50, 20}}, {alarm->GetHandle(), INVALID_HPOLY, {0, 50, 40}}});
    EXPECT_TRUE(p->DoActivate({0, 50, 0}, {0, 0, 1}, false));
    EXPECT_EQ(alarm->texts.size(), row.alarmReached ? 1u : 0u);
  }
}

TEST(PlayerActivationTest, TheActivateMessageFromTheClientReachesTheObject) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Alarm01");
  auto* alarm = static_cast<TestTarget*>(f.engine.CreateObject(&TestTarget_ClassRecord, &ocs));
  f.engine.SetObjectFlags(alarm->GetHandle(), FLAG_SOLID);
  Script(f, {{alarm->GetHandle(), INVALID_HPOLY, {0, 50, 40}}});
  f.Send(MID_PLAYER_ACTIVATE, [](IKRMessage* m) { WriteActivate(m, ActivateBody{{0, 50, 0}, {0, 0, 1}, 0}); });
  EXPECT_EQ(alarm->texts, std::vector<std::string>{"ACTIVATE"});
}

}  // namespace
}  // namespace drev::test
