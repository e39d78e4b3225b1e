// The player object: made by the shell at the start point and respawned, its update
// (what waits for the spawn and the client, air and drowning, the world-box kill), the
// statistics and physics updates it sends, the damage indicator, and its save record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/server/engine_globals.h"
#include "game/drev/server/player/player_fixture.h"
#include "game/drev/server/save_record_support.h"
#include "game/drev/server/server_ai_stand_in.h"
#include "drev/server/object_messages.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {

// A volume of a container code around a point (what the level's volume brushes are to the
// engine).
class TestVolume : public GameBase {
 public:
  TestVolume() : GameBase(OT_DEFAULT) {}
};

}  // namespace drev::test

using drev::test::TestVolume;
extern const ServerClassRecord TestVolume_ClassRecord;  // shared with the vehicle tests
DEFINE_CLASS_NOPROPS(TestVolume, &GameBase_ClassRecord, 0)

namespace drev::test {
// A player whose model has the blink and twitch trackers.
class TwitchingPlayer : public CPlayerObj {
 public:
  TwitchingPlayer() {
    twitchEnabled_ = 1;
    blinkEnabled_ = 1;
  }
  // How many of its two trackers are on the model.
  int TrackersOnModel() const {
    std::vector<AnimTracker*> trackers;
    if (ModelManager* models = g_pKRServer ? g_pKRServer->GetModelManager() : nullptr) models->ListTrackers(trackers);
    int n = 0;
    for (const AnimTracker* t : trackers) n += t == &twitchTracker_ || t == &blinkTracker_ ? 1 : 0;
    return n;
  }
};
}  // namespace drev::test
using drev::test::TwitchingPlayer;
DEFINE_CLASS_NOPROPS(TwitchingPlayer, &CPlayerObj_ClassRecord, 0)

namespace drev::test {
namespace {

using namespace combat;

ObjectHandle MakeVolume(PlayerFixture& f, uint16_t code, const KRVector& at, const KRVector& halfSize) {
  ObjectCreateStruct ocs;
  ocs.flags = FLAG_CONTAINER;
  ocs.containerCode = code;
  ocs.pos = at;
  BaseClass* volume = f.engine.CreateObject(&TestVolume_ClassRecord, &ocs);
  if (!volume) return 0;
  f.engine.SetObjectFlags(volume->GetHandle(), f.engine.GetObjectFlags(volume->GetHandle()) | FLAG_CONTAINER);
  f.engine.SetObjectDims(volume->GetHandle(), &halfSize);
  return volume->GetHandle();
}

int CountInfo(const PlayerEngine& e, uint8_t kind) {
  int n = 0;
  for (const PlayerInfoBody& b : e.Infos()) n += b.kind == kind;
  return n;
}

TEST(PlayerObjectTest, TheShellMakesThePlayerAtTheStartPointAndRespawnsIt) {
  PlayerFixture f;
  LevelWorldWriter world = PlayerFixture::StartWorld();
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(f.engine.GetClassName(f.engine.GetObjectClass(p->GetHandle())), "CPlayerObj");
  EXPECT_EQ(f.engine.GetClientUserData(f.client), static_cast<void*>(static_cast<BaseClass*>(p)));
  EXPECT_EQ(PlayerFixture::LogLines("the player object (class CPlayerObj) is not available"), 0);
  EXPECT_EQ(p->PlayerStateValue(), PS_ALIVE);
  EXPECT_TRUE(p->Spawned());
  EXPECT_FALSE(p->InWorld());
  EXPECT_FLOAT_EQ(f.Pos().x, kStart.x);
  EXPECT_FLOAT_EQ(f.Pos().z, kStart.z);
  EXPECT_STREQ(f.engine.GetObjectName(p->GetHandle()), "Player");
  // The gravity bit is off: the client moves the player; its model animation loops.
  EXPECT_EQ(f.engine.GetObjectFlags(p->GetHandle()) & 0x20000u, 0u);
  EXPECT_EQ(f.engine.GetModelLooping(p->GetHandle()), 1u);
  // Its summary, over "Save\Summary.sav": one record per mission and the overall one; no
  // file is read, so the rank factors are 1.
  EXPECT_EQ(p->Summary().GetFileName(), "Save\\Summary.sav");
  EXPECT_EQ(p->Summary().GetSummaries().size(), static_cast<size_t>(CMissionMgr::Instance()->GetNumMissions() + 1));

  // The start point's angles, the state, the respawn notice and the camera with sequence 1.
  std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> angles(f.engine.Of(MID_PLAYER_VIEW_ANGLES).at(0)->Reader(),
                                                             [](IKRMessage* m) { m->Release(); });
  EXPECT_FLOAT_EQ(ReadViewAngles(angles.get()).y, 1.5f);
  ASSERT_EQ(f.engine.Of(MID_PLAYER_STATE).size(), 1u);
  EXPECT_EQ(f.engine.Of(MID_PLAYER_STATE)[0]->bytes, std::vector<uint8_t>{PS_ALIVE});
  EXPECT_EQ(f.engine.Of(MID_PLAYER_RESPAWNED).size(), 1u);
  ASSERT_EQ(f.engine.Of(MID_PLAYER_CAMERA).size(), 1u);
  EXPECT_EQ(f.engine.Of(MID_PLAYER_CAMERA)[0]->bytes.at(0), 1);
  EXPECT_EQ(p->TeleportSequence(), 1);

  // The default weapon with its spawned amount, announced by command number.
  CWeapons* weapons = p->Weapons();
  ASSERT_NE(weapons, nullptr);
  ASSERT_NE(p->GetOwnedWeapon(kSidearm), nullptr);
  EXPECT_EQ(weapons->GetAmmoCount(kRounds), 8);
  ASSERT_EQ(f.engine.Of(MID_WEAPON_CHANGE).size(), 1u);
  GameBodyView change = f.engine.Of(MID_WEAPON_CHANGE)[0]->Body();
  EXPECT_EQ(change.U8(), GetWeaponCommandId(kSidearm));
  EXPECT_EQ(change.U8(), 0);
  EXPECT_FLOAT_EQ(change.Float(), -1.0f);

  // Forced statistics: every ammunition type, hit points, armour and air, zeros included;
  // the maxima first.
  EXPECT_EQ(CountInfo(f.engine, IC_AMMO), 5);
  bool sawRounds = false, sawHealth = false, sawAir = false, sawMax = false;
  for (const PlayerInfoBody& b : f.engine.Infos()) {
    sawRounds |= b.kind == IC_AMMO && b.subItem == kRounds && b.value == 8.0f;
    sawHealth |= b.kind == IC_HEALTH && b.value == 100.0f;
    sawAir |= b.kind == IC_AIR && b.value == 1.0f;
    sawMax |= b.kind == IC_MAX_HEALTH && b.value == 120.0f;
  }
  EXPECT_TRUE(sawRounds && sawHealth && sawAir && sawMax);
}

// The weapon in hand reaches the client once the owned weapons are synchronised after a
// spawn: a mission loadout selects a weapon on the server that no weapon change named, and
// without the sync the client would show no weapon until one is chosen by key. When the
// spawn announced the default weapon, the client's answer sets the weapon: nothing more.
TEST(PlayerObjectTest, TheWeaponInHandReachesTheClientWithTheFirstSync) {
  struct Case {
    const char* name;
    bool defaultWeapon;  // the server attributes name "DefaultWeapon" "Sidearm"
    int32_t announced;   // the weapon the one 130 names
    size_t atSpawn;      // 130s the spawn itself sends
  };
  for (const Case& c : {Case{"default weapon", true, kSidearm, 1}, Case{"loadout only", false, kScatter, 0}}) {
    SCOPED_TRACE(c.name);
    GameDataFiles files = PlayerEngine::Files();
    if (!c.defaultWeapon) {
      std::string& butes = files["Attributes\\ServerButes.txt"];
      const size_t at = butes.find("DefaultWeapon");
      ASSERT_NE(at, std::string::npos);
      butes.erase(at, butes.find('\n', at) - at);
    }
    PlayerFixture f(0, files);
    LevelWorldWriter world = PlayerFixture::StartWorld();
    ASSERT_TRUE(f.Load(world));
    // The client's kit before the player exists: kept for the respawn.
    CMissionData kit;
    kit.AddWeapon(kScatter);
    f.Send(MID_MISSION_DATA, [&](IKRMessage* m) {
      kit.WriteToMessage(&f.engine, m);
      m->WriteU8(0);
    });
    CPlayerObj* p = f.Enter();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(p->GetCurrentWeapon()->GetWeaponId(), kScatter);
    EXPECT_EQ(f.engine.Of(MID_WEAPON_CHANGE).size(), c.atSpawn);

    for (int i = 0; i < 3; ++i) f.Update(0.05f);
    const std::vector<const Sent*> changes = f.engine.Of(MID_WEAPON_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    GameBodyView change = changes[0]->Body();
    EXPECT_EQ(change.U8(), GetWeaponCommandId(c.announced));
    EXPECT_EQ(change.U8(), 0);
    const float ammo = change.Float();
    if (c.defaultWeapon) {
      EXPECT_FLOAT_EQ(ammo, -1.0f);
    } else {
      EXPECT_FLOAT_EQ(ammo, static_cast<float>(p->GetCurrentWeapon()->GetAmmoId()));
      EXPECT_EQ(PlayerFixture::LogLines("[F178] SyncCurrentWeaponToClient: weapon 2"), 1);
    }
    // A respawn announces the default weapon again; the weapon in hand, which the client
    // already knows, is not told twice.
    f.engine.sent.clear();
    p->Respawn(1);
    for (int i = 0; i < 2; ++i) f.Update(0.05f);
    EXPECT_EQ(f.engine.Of(MID_WEAPON_CHANGE).size(), c.defaultWeapon ? 1u : 0u);
  }
}

TEST(PlayerObjectTest, NothingHappensBeforeTheSpawnAndNoMovementBeforeTheClientIsInTheWorld) {
  PlayerFixture f;
  LevelWorldWriter world = PlayerFixture::StartWorld();
  ASSERT_TRUE(f.Load(world));
  ObjectCreateStruct ocs;
  ocs.pos = KRVector{0, 0, 0};
  f.player = AsPlayerObj(f.engine.CreateObject(&CPlayerObj_ClassRecord, &ocs));
  ASSERT_NE(f.player, nullptr);
  const int warmUp = g_nPlayerWarmUp;
  const size_t before = f.engine.sent.size();
  for (int i = 0; i < 3; ++i) f.Update(0.1f);
  EXPECT_EQ(f.engine.sent.size(), before);
  EXPECT_EQ(g_nPlayerWarmUp, warmUp - 3);
  EXPECT_FLOAT_EQ(f.player->Air(), 100.0f);

  // Entered but not yet in the world: the first update sends the physics and the camera
  // once, then holds the player; 201 lets it move.
  f.engine.RemoveObject(f.player->GetHandle());
  f.engine.FlushPendingFrees();
  EXPECT_EQ(g_nPlayerWarmUp, 10);
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  const KRVector drift{30, 0, 30};
  f.engine.SetVelocity(p->GetHandle(), &drift);
  f.engine.sent.clear();
  f.Update(0.05f);
  KRVector v;
  f.engine.GetVelocity(p->GetHandle(), &v);
  EXPECT_FLOAT_EQ(v.x, 0.0f);
  EXPECT_EQ(f.engine.Of(MID_PLAYER_CAMERA).size(), 1u);
  f.Send(MID_CLIENT_IN_WORLD, nullptr);
  EXPECT_TRUE(p->InWorld());
}

TEST(PlayerObjectTest, StatisticsGoOutWhenTheyChangeAndAirOnlyInWholeStepsOrAtTheEnds) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  struct Case {
    float from, to;
    bool sent;
  } cases[] = {{50, 50.5f, false}, {50, 52, true}, {99.5f, 100, true}, {0.5f, 0.005f, true}, {99, 99.9f, false}};
  for (const Case& c : cases) {
    p->SetAir(c.from);
    p->SendStats(true);
    f.engine.sent.clear();
    p->SetAir(c.to);
    p->SendStats(false);
    EXPECT_EQ(CountInfo(f.engine, IC_AIR), c.sent ? 1 : 0) << c.from << " -> " << c.to;
    EXPECT_EQ(f.engine.sent.size(), c.sent ? 1u : 0u) << "nothing else changed";
  }
  // One ammunition count changes: only its own sub-id 1 goes out, with the new count.
  p->Weapons()->AddAmmo(kShells, 2);
  f.engine.sent.clear();
  p->SendStats(false);
  ASSERT_EQ(f.engine.Infos().size(), 1u);
  EXPECT_EQ(f.engine.Infos()[0], (PlayerInfoBody{IC_AMMO, 0, kShells, 2.0f}));
  EXPECT_EQ(f.engine.Of(MID_PLAYER_INFO)[0]->flags, 129u);
}

TEST(PlayerObjectTest, ThePhysicsUpdateSendsTheContainerBlockWhenTheVolumesChange) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  f.engine.sent.clear();
  p->SendPhysicsUpdate();
  EXPECT_EQ(f.engine.Of(MID_MOVE_PHYSICS).size(), 0u) << "an empty mask writes nothing";

  const ObjectHandle water = MakeVolume(f, 1, f.Pos(), KRVector{200, 200, 200});
  ASSERT_NE(water, 0u);
  p->SendPhysicsUpdate();
  ASSERT_EQ(f.engine.Of(MID_MOVE_PHYSICS).size(), 1u);
  std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> first(f.engine.Of(MID_MOVE_PHYSICS)[0]->Reader(),
                                                            [](IKRMessage* m) { m->Release(); });
  MovePhysicsBody body;
  ReadMovePhysics(first.get(), &body);
  EXPECT_EQ(body.flags, MOVEPHYS_CONTAINERS);
  ASSERT_EQ(body.containerCount, 1);
  EXPECT_EQ(body.containers[0].code, 1);
  EXPECT_FLOAT_EQ(body.friction, 5.0f);
  EXPECT_EQ(f.engine.Of(MID_MOVE_PHYSICS)[0]->flags, 128u);

  p->SendPhysicsUpdate();
  EXPECT_EQ(f.engine.Of(MID_MOVE_PHYSICS).size(), 1u) << "the same volumes again: nothing";

  const KRVector away{4000, 4000, 4000};
  f.engine.SetObjectPos(water, &away);
  p->AddPhysicsBits(PHYS_MODEL);
  p->SendPhysicsUpdate();
  ASSERT_EQ(f.engine.Of(MID_MOVE_PHYSICS).size(), 2u);
  std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> second(f.engine.Of(MID_MOVE_PHYSICS)[1]->Reader(),
                                                             [](IKRMessage* m) { m->Release(); });
  ReadMovePhysics(second.get(), &body);
  EXPECT_EQ(body.flags, MOVEPHYS_CONTAINERS | MOVEPHYS_MODEL);
  EXPECT_EQ(body.containerCount, 0);
  EXPECT_FLOAT_EQ(body.friction, 5.0f);
  EXPECT_EQ(p->PhysicsMask(), 0);
}

// The update reads its console variables: a new "RunSpeed" re-sends the speeds block once
// (with the new move multiplier); "ShowNodes" makes the AI nodes' debug models when it
// becomes non-zero, removes them (objects and all) when it returns to zero, and a player
// that goes only forgets them.
struct FakeNodes : public drev::test::ServerAIStandIn {
  int made = 0;
  std::vector<bool> removed;
  void CreateNodeDebugModels() override { ++made; }
  void RemoveNodeDebugModels(bool objects) override { removed.push_back(objects); }
};

TEST(PlayerObjectTest, ConsoleVariablesReSendTheSpeedsOnceAndSwitchTheNodeModels) {
  FakeNodes nodes;
  {
    PlayerFixture f;
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr);
    f.Update();  // the first refresh takes the variables' values: their speeds go out with the next
    f.Update();
    auto speedBlocks = [&] {
      std::vector<MovePhysicsBody> out;
      for (const Sent* m : f.engine.Of(MID_MOVE_PHYSICS)) {
        IKRMessage* r = m->Reader();
        MovePhysicsBody body;
        ReadMovePhysics(r, &body);
        r->Release();
        if (body.flags & MOVEPHYS_TUNABLES) out.push_back(body);
      }
      return out;
    };
    f.engine.sent.clear();
    f.engine.SetConsoleVar("RunSpeed", "1.5");
    f.Update();
    f.Update();
    const std::vector<MovePhysicsBody> blocks = speedBlocks();
    ASSERT_EQ(blocks.size(), 1u) << "once, at the next update";
    EXPECT_FLOAT_EQ(blocks[0].tunables[5], 1.5f) << "the move multiplier";

    f.engine.SetConsoleVar("ShowNodes", "1");
    f.Update();
    f.Update();
    EXPECT_EQ(nodes.made, 1);
    EXPECT_TRUE(nodes.removed.empty());
    f.engine.SetConsoleVar("ShowNodes", "0");
    f.Update();
    EXPECT_EQ(nodes.removed, std::vector<bool>{true});
    f.engine.SetConsoleVar("ShowNodes", "1");
    f.Update();
    EXPECT_EQ(nodes.made, 2);
    nodes.removed.clear();
  }
  EXPECT_EQ(nodes.removed, std::vector<bool>{false}) << "the player that goes forgets them";
}

// A player standing in a shallow pool, his feet in the water and his middle above it, is in
// the water on the server as the movement report tells his client: the volume acts on what
// its box touches (he splashes going in and coming out), above the water he is in nothing.
TEST(PlayerObjectTest, APlayerStandingInAShallowPoolIsInTheWaterOnTheServerToo) {
  PlayerFixture f;
  LevelWorldWriter world = PlayerFixture::StartWorld();
  world.AddWorldModel("Pool", {-200, -10, -200}, {200, 0, 200});
  world.Add("Water", "Pool", {0, -5, 0});
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  f.Send(MID_CLIENT_IN_WORLD, nullptr);
  KRVector half;
  f.engine.GetObjectDims(p->GetHandle(), &half);
  ASSERT_GT(half.y, 20.0f);
  auto standWithFeetAt = [&](float feet) {
    f.Place({0, feet + half.y, 0});
    for (int i = 0; i < 4; ++i) {
      drev::compat::SetGameTime(drev::compat::GetGameTime() + 0.05f);
      drev::compat::SetThreadFrameTime(50.0f);
      f.engine.Tick();
      drev::compat::SetThreadFrameTime(-1.0f);
    }
    ObjectHandle found[4] = {};
    uint32_t count = 0;
    f.engine.GetObjectContainers(p->GetHandle(), found, nullptr, &count);
    return count;
  };
  auto splashes = [&](const char* file) { return std::count(f.engine.sounds.begin(), f.engine.sounds.end(), file); };
  EXPECT_EQ(standWithFeetAt(20), 0u);
  EXPECT_EQ(splashes("Chars\\Snd\\splash2.wav"), 0);
  EXPECT_EQ(standWithFeetAt(-8), 1u) << "the movement report lists the pool";
  EXPECT_EQ(splashes("Chars\\Snd\\splash2.wav"), 1) << "in the water on the server";
  EXPECT_EQ(standWithFeetAt(20), 0u);
  EXPECT_EQ(splashes("Chars\\Snd\\splash1.wav"), 1) << "out of it again";
}

TEST(PlayerObjectTest, AirRunsOutUnderWaterThenChokesAndRefillsOutside) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  const ObjectHandle water = MakeVolume(f, 1, f.Pos(), KRVector{300, 300, 300});
  ASSERT_NE(water, 0u);
  const float health = p->Destructible().GetHitPoints();
  f.Update(0.1f);  // the character's part finds the head's container after the player's part
  EXPECT_FLOAT_EQ(p->Air(), 100.0f);
  for (int i = 0; i < 140; ++i) f.Update(0.1f);  // 14 s: air 100 - 14 x 6.67
  EXPECT_NEAR(p->Air(), 100.0f - 14.0f * 6.6666665f, 0.05f);
  EXPECT_FLOAT_EQ(p->Destructible().GetHitPoints(), health);
  for (int i = 0; i < 20; ++i) f.Update(0.1f);  // past 15 s: held at 0 and choking
  EXPECT_FLOAT_EQ(p->Air(), 0.0f);
  EXPECT_GT(p->DrownTime(), 0.0f);
  EXPECT_LT(p->Destructible().GetHitPoints(), health);
  EXPECT_EQ(p->Destructible().GetLastDamageType(), 4);

  // An ice block (code 3) is no water: the drown timer ends and air refills at 40 a second.
  const KRVector away{4000, 4000, 4000};
  f.engine.SetObjectPos(water, &away);
  ASSERT_NE(MakeVolume(f, 3, f.Pos(), KRVector{300, 300, 300}), 0u);
  f.Update(0.1f);
  f.Update(0.1f);
  EXPECT_FLOAT_EQ(p->DrownTime(), 0.0f);
  const float air = p->Air();
  for (int i = 0; i < 5; ++i) f.Update(0.1f);
  EXPECT_NEAR(p->Air() - air, 20.0f, 0.01f);
}

TEST(PlayerObjectTest, LeavingTheWorldBoxKillsButItsBoundaryDoesNot) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  f.engine.worldMax = KRVector{5000, 5000, 5000};
  f.Place(KRVector{5000, 0, 0});
  f.Update();
  EXPECT_FALSE(p->Destructible().IsDead());
  f.Place(KRVector{5000.5f, 0, 0});
  f.Update();
  EXPECT_TRUE(p->Destructible().IsDead());
  EXPECT_EQ(p->Destructible().GetLastDamageType(), 7);
}

TEST(PlayerObjectTest, TheDamageIndicatorScalesTheDirectionByTheShareOfTheMaximum) {
  struct Case {
    const char* name;
    const char* model;  // identity "model,style"
    int damageType;
    float amount;
    float z;  // of the indicator's direction
    uint8_t healthHit;
  } cases[] = {
      {"hit points", "Player,Plain", 1, 12, 0.1f, 1},
      {"armour takes a bullet", "Player,Plain", 2, 12, 0.1f, 0},
      {"no maximum hit points: the whole indicator", "Zero,Plain", 1, 5, 1.0f, 1},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    CPlayerObj* p = f.EnterInWorld();
    ASSERT_NE(p, nullptr) << c.name;
    f.Send(MID_PLAYER_IDENTITY_UPDATE, [&](IKRMessage* m) {
      PlayerIdentityBody id;
      std::snprintf(id.netName, sizeof id.netName, "Tester");
      std::snprintf(id.modelAndStyle, sizeof id.modelAndStyle, "%s", c.model);
      WritePlayerIdentity(m, id);
    });
    p->ResetHealth();
    p->Destructible().SetHitPoints(50);
    p->Destructible().SetArmor(10);
    f.engine.sent.clear();
    DamageRecord r;
    r.damageType = c.damageType;
    r.amount = c.amount;
    r.direction = KRVector{0, 0, 4};
    r.Send(p, p->GetHandle(), 0);
    ASSERT_EQ(f.engine.Of(MID_PLAYER_DAMAGED).size(), 1u) << c.name;
    std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> msg(f.engine.Of(MID_PLAYER_DAMAGED)[0]->Reader(),
                                                            [](IKRMessage* m) { m->Release(); });
    const PlayerDamagedBody body = ReadPlayerDamaged(msg.get());
    EXPECT_TRUE(std::isfinite(body.direction.z)) << c.name;
    EXPECT_NEAR(body.direction.z, c.z, 1e-5f) << c.name;
    EXPECT_EQ(body.damageType, c.damageType) << c.name;
    EXPECT_EQ(body.healthHit, c.healthHit) << c.name;
  }
}

TEST(PlayerObjectTest, TheSaveRecordComesBackByteForByteAndADamagedOneIsRefused) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  p->SetAir(42.5f);
  p->ToggleClientFlag();
  p->SetStatusFlag(3);
  // The client's own data block, kept with the player.
  auto* data = drev::compat::MessageBuffer::CreateWriter();
  ClientData block;
  block.difficulty = 2;
  GameMessageWriter w;
  WriteClientData(w, block);
  w.WriteTo(data);
  uint64_t dataBytes = 0;
  data->GetWrittenBytes(&dataBytes);
  p->SetClientSaveData(data);
  const ObjectHandle model = p->Weapons()->GetHandHeldModel();
  const std::vector<uint8_t> blob = SaveObjectRecord(f.engine, p, {{p->GetHandle(), 1}, {model, 2}});
  EXPECT_EQ(g_bAutoSaved, 1);

  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Player");
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", kPlayerFigure);
  f.engine.SetRestoreVersion(11);  // saves that carry the weapons' mods
  auto restore = [&](const std::vector<uint8_t>& bytes) {
    auto* r = AsPlayerObj(
        f.engine.CreateObjectFromClass(&CPlayerObj_ClassRecord, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
    if (r) LoadObjectRecord(f.engine, r, bytes, {0, r->GetHandle(), model}, PRECREATE_SAVEGAME);
    return r;
  };
  CPlayerObj* restored = restore(blob);
  ASSERT_NE(restored, nullptr);
  EXPECT_FALSE(restored->RestoreRefused());
  EXPECT_EQ(restored->RestoreKind(), 3);
  EXPECT_EQ(restored->PlayerStateValue(), PS_ALIVE);
  EXPECT_FLOAT_EQ(restored->Air(), 42.5f);
  EXPECT_EQ(restored->RunLock(), 1);
  EXPECT_TRUE(restored->HasClientData());
  EXPECT_EQ(SaveObjectRecord(f.engine, restored, {{restored->GetHandle(), 1}, {model, 2}}), blob);

  // Cut in the player's own fields (before the client's block: 4 bytes of length and the
  // block), or with an air that is not a number, the record is refused.
  const size_t fields = blob.size() - 4 - static_cast<size_t>(dataBytes);
  std::vector<uint8_t> noAir = blob;
  const float air = 42.5f, nan = std::numeric_limits<float>::quiet_NaN();
  auto at = std::search(noAir.begin(), noAir.end(), reinterpret_cast<const uint8_t*>(&air),
                        reinterpret_cast<const uint8_t*>(&air) + 4);
  ASSERT_NE(at, noAir.end());
  std::memcpy(&*at, &nan, 4);
  for (const auto& bytes : {std::vector<uint8_t>(blob.begin(), blob.begin() + fields - 2), noAir}) {
    const int before = PlayerFixture::LogLines("restore refused");
    CPlayerObj* damaged = restore(bytes);
    ASSERT_NE(damaged, nullptr);
    EXPECT_TRUE(damaged->RestoreRefused()) << bytes.size();
    EXPECT_EQ(PlayerFixture::LogLines("restore refused") - before, 1);
  }
}

// A shelf the player breaks tells the player's client where the player stands as the shelf
// starts to fall: message 214 with the next teleport sequence, once.
TEST(PlayerObjectTest, AShelfThePlayerBreaksPlacesItsCameraAsItFalls) {
  PlayerFixture f;
  LevelWorldWriter world = PlayerFixture::StartWorld();
  world.AddWorldModel("Shelf", {-20, 195, -20}, {20, 205, 20});
  world.Add("Breakable", "Shelf", {0, 200, 0}).Real("BreakTime", 0.2f);
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  f.Send(MID_CLIENT_IN_WORLD, nullptr);
  auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      drev::compat::SetGameTime(drev::compat::GetGameTime() + 0.05f);
      drev::compat::SetThreadFrameTime(50.0f);
      f.engine.Tick();
      drev::compat::SetThreadFrameTime(-1.0f);
    }
  };
  step(3);  // the player's first updates send its own camera position
  ObjectHandle found[1] = {};
  ObjectHandleArray list{found, 1, 0};
  f.engine.FindNamedObjects("Shelf", list, nullptr, 1);
  ASSERT_EQ(list.count, 1u);
  const uint8_t before = p->TeleportSequence();
  f.engine.sent.clear();
  SendTriggerMsgToObject(p, found[0], "Break");
  step(12);
  const auto camera = f.engine.Of(MID_PLAYER_CAMERA);
  ASSERT_EQ(camera.size(), 1u);
  std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> m(camera[0]->Reader(), [](IKRMessage* r) { r->Release(); });
  EXPECT_EQ(ReadPlayerCamera(m.get()).teleportSequence, static_cast<uint8_t>(before + 1));
  EXPECT_EQ(camera[0]->client, f.client);
}

// The client sets the player's standing and crouching size on the object itself (the
// server's own resize then finds nothing to change); the hit box follows at 1.2 times at
// the next update.
TEST(PlayerObjectTest, TheHitBoxFollowsTheSizeTheClientSets) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->HitBox(), 0u);
  f.Update();  // the body's first animations, with their own size
  for (const KRVector& dims : {KRVector{24, 53, 24}, KRVector{24, 30, 24}}) {
    SCOPED_TRACE(dims.y);
    f.engine.SetObjectDims(p->GetHandle(), &dims);
    f.Update();
    KRVector now;
    f.engine.GetObjectDims(p->GetHandle(), &now);
    ASSERT_EQ(now, dims) << "the client's size stays";
    KRVector box;
    f.engine.GetObjectDims(p->HitBox(), &box);
    EXPECT_NEAR(box.x, dims.x * 1.2f, 1e-3);
    EXPECT_NEAR(box.y, dims.y * 1.2f, 1e-3);
    EXPECT_NEAR(box.z, dims.z * 1.2f, 1e-3);
  }
}

// The player's model with a recoil animation for its head node, and a player made with
// the blink and twitch trackers, updated once so that they are on the model.
GameDataFiles TwitchFiles() {
  GameDataFiles files = PlayerEngine::Files();
  std::string& models = files["Attributes\\ModelButes.txt"];
  const std::string tag = "[Skeleton0]\n";
  models.insert(models.find(tag) + tag.size(), "Node0FrontShortRecoilAni = \"URSwAm\"\nNode0BackShortRecoilAni = \"URSwAm\"\n");
  return files;
}

TwitchingPlayer* MakeTwitchingPlayer(PlayerFixture& f) {
  ObjectCreateStruct ocs;
  ocs.pos = kStart;
  auto* p = static_cast<TwitchingPlayer*>(f.engine.CreateObject(&TwitchingPlayer_ClassRecord, &ocs));
  if (!p) return nullptr;
  g_bAutoSaved = 1;
  p->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  return p;
}

// A hit the player can take plays the twitch (the character effect restarts the twitch
// tracker); sleep, stun and a type the player cannot take do not.
TEST(PlayerObjectTest, AHitThePlayerTakesTwitchesItsBody) {
  PlayerFixture f(0, TwitchFiles());
  LevelWorldWriter world = PlayerFixture::StartWorld();
  ASSERT_TRUE(f.Load(world));
  const struct {
    const char* what;
    int32_t damageType;
    bool immune;
    bool twitches;
  } rows[] = {{"a bullet", 1, false, true}, {"sleep", 11, false, false}, {"stun", 12, false, false},
              {"a type it cannot take", 1, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TwitchingPlayer* p = MakeTwitchingPlayer(f);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->TrackersOnModel(), 2);
    if (row.immune) p->Destructible().SetCantDamageTypes(DamageTypeToFlag(row.damageType));
    p->SetLastHitNode(0);
    f.engine.sent.clear();
    DamageRecord hit;
    hit.damageType = row.damageType;
    hit.amount = 1;
    hit.direction = KRVector{0, 0, 1};
    hit.damager = p->GetHandle();
    hit.Send(p, p->GetHandle(), 0);
    int resets = 0;
    for (const Sent* m : f.engine.Of(MID_EFFECT_MESSAGE)) {
      GameBodyView r = m->Body();
      CharacterFXMessage fx;
      if (ReadCharacterFXMessage(r, &fx) && fx.object == p->GetHandle() && fx.subId == CFX_RESET_TRACKER &&
          fx.value == p->TwitchTrackerId()) {
        ++resets;
      }
    }
    EXPECT_EQ(resets, row.twitches ? 1 : 0);
  }
}

// A model reset takes the blink and twitch trackers off the model; the next update puts
// them on the new model again.
TEST(PlayerLifeCycleTest, AModelResetMakesTheTrackersAgain) {
  PlayerFixture f(0, TwitchFiles());
  LevelWorldWriter world = PlayerFixture::StartWorld();
  ASSERT_TRUE(f.Load(world));
  TwitchingPlayer* p = MakeTwitchingPlayer(f);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->TrackersOnModel(), 2);
  p->ResetModel();
  EXPECT_EQ(p->TrackersOnModel(), 0);
  EXPECT_FALSE(p->TrackersReady());
  p->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_EQ(p->TrackersOnModel(), 2);
  EXPECT_TRUE(p->TrackersReady());
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

// The client's data block as the client shell sends it with a save or a load request:
// facing one way with the flashlight on and an objective open.
ClientDataBlock FacingTheWallWithTheLightOn() {
  ClientDataBlock block;
  block.data.difficulty = 2;
  block.data.flashlight = 1;
  block.data.pitch = 0.25f;
  block.data.yaw = -2.0f;
  block.data.objectiveCount = 1;
  block.data.objectives[0] = 41;
  return block;
}

// A player restored from a save, or carried into the next level, has no client while the
// objects load: its client data (view, flashlight, objectives) goes out once the entering
// client is bound, before the respawn's own messages, and only once.
TEST(PlayerObjectTest, ARestoredPlayerHandsItsClientDataToTheClientThatBindsIt) {
  struct Case {
    const char* name;
    uint8_t loadType;
    const char* saveFile;
  } cases[] = {{"restore of a save", 3, "Save\\Slot01.sav"}, {"level change", 2, nullptr}};
  for (const Case& c : cases) {
    PlayerFixture f;
    LevelWorldWriter world = PlayerFixture::StartWorld();
    world.Add("WorldProperties", "WorldProperties0");
    ASSERT_TRUE(f.Load(world)) << c.name;
    ASSERT_NE(f.Enter(), nullptr) << c.name;
    f.Send(MID_CLIENT_IN_WORLD, nullptr);
    f.Send(MID_SAVE_GAME, [](IKRMessage* m) {
      SaveGameBody save;
      std::snprintf(save.saveFile, sizeof save.saveFile, "Save\\Slot01.sav");
      save.clientData = FacingTheWallWithTheLightOn();
      WriteSaveGame(m, save);
    });
    ASSERT_EQ(f.engine.Of(MID_SERVER_FAILURE).size(), 0u) << c.name;

    f.Send(MID_LOAD_GAME, [&](IKRMessage* m) {
      LoadGameBody load;
      load.loadType = c.loadType;
      std::snprintf(load.world, sizeof load.world, "Worlds\\level");
      std::snprintf(load.dataName, sizeof load.dataName, " ");
      std::snprintf(load.saveFile, sizeof load.saveFile, "%s", c.saveFile ? c.saveFile : " ");
      load.clientData = FacingTheWallWithTheLightOn();
      WriteLoadGame(m, load);
    });
    ASSERT_EQ(f.engine.Of(MID_SERVER_FAILURE).size(), 0u) << c.name;
    f.engine.sent.clear();
    CPlayerObj* restored = f.Enter();
    ASSERT_NE(restored, nullptr) << c.name;
    f.Update();
    f.Update();
    const std::vector<const Sent*> data = f.engine.Of(MID_CLIENT_DATA);
    ASSERT_EQ(data.size(), 1u) << c.name;
    EXPECT_EQ(data[0]->client, f.client) << c.name;
    std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> reader(data[0]->Reader(), [](IKRMessage* m) { m->Release(); });
    ClientData back;
    ASSERT_TRUE(ReadClientDataMessage(reader.get(), &back)) << c.name;
    EXPECT_EQ(back, FacingTheWallWithTheLightOn().data) << c.name;
    // Ahead of what the bind's respawn sends (a level change's start point turns the view).
    for (const Sent& m : f.engine.sent) {
      if (m.id == MID_CLIENT_DATA) break;
      EXPECT_NE(m.id, MID_PLAYER_VIEW_ANGLES) << c.name;
      EXPECT_NE(m.id, MID_PLAYER_STATE) << c.name;
    }
  }
}

}  // namespace
}  // namespace drev::test
