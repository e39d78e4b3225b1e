// Weapons over the real engine server and the combat attribute data: DoFire's fire rate,
// clip, reload, tracer cycle, spread and dispatch (hit scan or projectile, through a fake
// of the projectile services), the weapon effect message, the pickups' object messages and
// the automatic selection, the live-weapon registry, the hand-held model, and the
// inventory's save record.
#include <cmath>
#include <cstring>
#include <limits>

#include "support/alloc_counting.h"
#include "game/drev/server/characters/character_fixture.h"
#include "drev/shared/game_random.h"
#include "drev/server/weapons/hh_weapon_model.h"
#include "drev/server/object_messages.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {
namespace {

using namespace combat;

// Records every vector handed on, with the suppression bits as they stood; a hit scan
// reports an impact as the hit scan does (one weapon effect message).
class FakeProjectiles : public IProjectileServices {
 public:
  struct Call {
    bool projectile;
    KRVector direction;
    uint16_t flags;
    ObjectHandle object;
  };
  FakeProjectiles() { SetProjectileServices(this); }
  ~FakeProjectiles() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon& weapon, const WeaponFireInfo& info) override {
    calls.push_back({false, info.direction, WeaponFXIgnoreFlags, 0});
    WeaponFXRecord r;
    r.shooter = info.firedFrom;
    r.weaponId = static_cast<uint8_t>(weapon.GetWeaponId());
    r.ammoId = static_cast<uint8_t>(weapon.GetAmmoId());
    r.surfaceType = 110;
    r.flags = WeaponFXIgnoreFlags;
    r.startPos = info.flashPosition;
    r.impactPos = info.firePosition + info.direction * 100.0f;
    SendWeaponFX(r);
  }
  bool SetupProjectile(BaseClass* projectile, CWeapon&, const WeaponFireInfo& info) override {
    calls.push_back({true, info.direction, WeaponFXIgnoreFlags, projectile ? projectile->GetHandle() : 0});
    return acceptProjectiles;
  }
  std::vector<Call> calls;
  bool acceptProjectiles = true;
};

// An inventory of its own for a shooter, with one weapon owned and current.
struct Gun {
  Gun(CharacterFixture& f, BaseClass* shooter, int weapon, int ammo, int rounds) : shooter(shooter) {
    inventory.Init(shooter->GetHandle(), 0);
    inventory.ObtainWeapon(weapon, CWeapons::kDefaultAmmo, rounds, false);
    if (ammo >= 0) inventory.GetWeapon(weapon)->SetAmmoId(ammo);
    inventory.ChangeWeapon(weapon);
    w = inventory.GetCurrentWeapon();
  }
  int32_t Fire(uint32_t ms, uint8_t seed = 7, int32_t alternate = 0) {
    WeaponFireInfo info;
    info.firedFrom = shooter->GetHandle();
    info.direction = {0, 0, 1};
    info.firePosition = {0, 10, 0};
    info.seed = seed;
    info.timestamp = ms;
    info.alternateFire = alternate;
    info.spreadUp = 1.0f;
    info.spreadRight = 1.0f;
    return w->DoFire(info);
  }
  int32_t Ammo() { return inventory.GetAmmoCount(w->GetAmmoId()); }
  BaseClass* shooter;
  CWeapons inventory;
  CWeapon* w = nullptr;
};

TEST(WeaponFireTest, RateClipReloadAndTracerCycle) {
  CharacterFixture f;
  FakeProjectiles fake;
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Shooter");
  Gun gun(f, player, kSidearm, -1, 10);
  ASSERT_NE(gun.w, nullptr);
  ASSERT_EQ(gun.w->GetClip(), 8);
  struct Step {
    uint32_t ms;
    int32_t result;
    int32_t clip, ammo;
    bool tracer;
  };
  // FireDelay 250, clip 8, 10 rounds, a tracer every third round.
  const Step steps[] = {
      {1000, 3, 7, 9, false},
      {1100, 0, 7, 9, false},   // 100 ms after: refused by the rate
      {1250, 3, 6, 8, false},   // exactly the delay after
      {1500, 3, 5, 7, true},    // the third round
      {100, 3, 4, 6, false},    // an earlier timestamp (a restore): the unsigned difference passes
      {400, 3, 3, 5, false},
      {700, 3, 2, 4, true},
      {950, 3, 1, 3, false},
      {1200, 3, 3, 2, false},   // the last clip round: reloaded to min(3 before the shot, 8)
      {1450, 3, 2, 1, true},
      {1700, 3, 1, 0, false},
      {1950, 0, 1, 0, false},   // no ammunition left
  };
  int vectors = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    const size_t before = fake.calls.size();
    EXPECT_EQ(gun.Fire(s.ms), s.result);
    EXPECT_EQ(gun.w->GetClip(), s.clip);
    EXPECT_EQ(gun.Ammo(), s.ammo);
    if (s.result == 0) {
      EXPECT_EQ(fake.calls.size(), before);
      continue;
    }
    ASSERT_EQ(fake.calls.size(), before + 1);
    ++vectors;
    const uint16_t flags = fake.calls.back().flags;
    EXPECT_EQ((flags & WFX_IGNORE_TRACER) == 0, s.tracer);
    EXPECT_EQ(flags & 0xFF00, 0x1E00);  // every fire sound suppressed but the normal one's bit
  }
  EXPECT_EQ(f.engine.Sent(0).size(), static_cast<size_t>(vectors));
}

TEST(WeaponFireTest, AScatterRoundIsEightSeededVectorsOfOneRound) {
  CharacterFixture f;
  FakeProjectiles fake;
  auto* shooter = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Scatterer");
  Gun gun(f, shooter, kScatter, -1, 10);
  ASSERT_EQ(gun.Fire(1000, 99), 3);
  EXPECT_EQ(gun.Ammo(), 9);
  EXPECT_EQ(gun.w->GetClip(), 1);
  ASSERT_EQ(fake.calls.size(), 8u);
  // Its tracer has no frequency: no tracer round, and no division by zero; the tracer record's
  // shot counter (saved with the weapon) still counts the round.
  EXPECT_EQ(fake.calls[0].flags, 0x1E10);
  EXPECT_EQ(gun.w->GetShotCounter(), 1);
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(fake.calls[i].flags, 0x1E10 | 0x19F0) << i;
  std::vector<KRVector> first;
  for (const auto& c : fake.calls) {
    EXPECT_NEAR(VectorMagnitude(c.direction), 1.0f, 1e-5f);
    EXPECT_GT(c.direction.z, 0.97f);  // within the spread
    first.push_back(c.direction);
  }
  EXPECT_NE(first[0], first[1]);
  // The same seed gives the same round, whatever the generator did in between.
  fake.calls.clear();
  SeedRandom(12345);
  GetRandom(0, 100);
  ASSERT_EQ(gun.Fire(2000, 99), 3);
  ASSERT_EQ(fake.calls.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(fake.calls[i].direction, first[i]) << i;
  fake.calls.clear();
  gun.w->ReloadClip(0, -1);
  ASSERT_EQ(gun.Fire(3000, 98), 3);
  ASSERT_EQ(fake.calls.size(), 8u);
  EXPECT_NE(fake.calls[0].direction, first[0]);
  // The weapon effect messages: one per vector, 0x4000 on each.
  const auto effects = f.engine.Sent(0);
  ASSERT_EQ(effects.size(), 24u);
  for (const SentMessage* m : effects) {
    GameBodyView r = m->Body();
    EXPECT_EQ(r.U8(), SFX_WEAPON);
    WeaponFX fx;
    ReadWeaponFX(r, &fx);
    EXPECT_EQ(fx.flags & WFX_SENT, WFX_SENT);
    EXPECT_EQ(fx.weaponId, kScatter);
    EXPECT_EQ(fx.shooter, shooter->GetHandle());
    EXPECT_EQ(m->flags, 2u);
  }
}

TEST(WeaponFireTest, SuppressionBitsAndDispatchByAmmunitionType) {
  CharacterFixture f;
  FakeProjectiles fake;
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Player");
  auto* ai = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Other");
  struct Row {
    const char* what;
    BaseClass* shooter;
    int weapon;
    bool silencer;
    int32_t alternate;
    bool projectile;
    uint16_t flags;
    int32_t ammoUsed;
  };
  const Row rows[] = {
      {"silenced", ai, kHushed, true, 0, false, 0x0F10, 1},
      {"alternate fire", ai, kHushed, false, 1, false, 0x1710, 1},
      {"silenced and alternate", ai, kHushed, true, 1, false, 0x0F10, 1},
      {"a player's projectile", player, kTube, false, 0, true, 0x1F10, 1},
      {"another's projectile", ai, kTube, false, 0, true, 0x1E10, 1},
      {"infinite bare hands", ai, kFists, false, 0, false, 0x1E10, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake.calls.clear();
    Gun gun(f, row.shooter, row.weapon, -1, 5);
    if (row.silencer) gun.w->AttachMod(kHush);
    const int32_t before = gun.Ammo();
    ASSERT_EQ(gun.Fire(1000, 7, row.alternate), 3);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].projectile, row.projectile);
    EXPECT_EQ(fake.calls[0].flags, row.flags);
    EXPECT_EQ(before - gun.Ammo(), row.ammoUsed);
    if (row.projectile) {
      const ObjectHandle shell = fake.calls[0].object;
      ASSERT_NE(shell, 0u);
      EXPECT_TRUE(IsKindOf(shell, kShellClass));
      KRVector at;
      f.engine.GetObjectPos(shell, &at);
      EXPECT_EQ(at, (KRVector{0, 10, 0}));
    }
  }
  // A projectile that is not set up leaves the shot unfired: no ammunition is used.
  fake.acceptProjectiles = false;
  Gun tube(f, ai, kTube, -1, 5);
  EXPECT_EQ(tube.Fire(1000), 0);
  EXPECT_EQ(tube.Ammo(), 5);
}

// With no services of its own installed a weapon fires through the combat part's: the
// pistol's hit scan reports its impact, and the launcher's shell class, which is no
// projectile, is refused and leaves the shot unfired.
TEST(WeaponFireTest, WithoutInstalledServicesTheCombatOnesFire) {
  CharacterFixture f;
  SetProjectileServices(nullptr);
  ASSERT_NE(GetProjectileServices(), nullptr);
  auto* ai = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Lonely");
  Gun pistol(f, ai, kSidearm, -1, 5);
  EXPECT_EQ(pistol.Fire(1000), 3);
  EXPECT_EQ(pistol.Ammo(), 4);
  const auto impacts = f.engine.Sent(0);
  ASSERT_EQ(impacts.size(), 1u);
  ASSERT_FALSE(impacts[0]->bytes.empty());
  EXPECT_EQ(impacts[0]->bytes[0], SFX_WEAPON);
  Gun tube(f, ai, kTube, -1, 5);
  EXPECT_EQ(tube.Fire(1000), 0);
  EXPECT_EQ(tube.Ammo(), 5);
  EXPECT_EQ(CharacterFixture::LogLines("not available in this build"), 0);
}

// An inventory armed with an instant-hit weapon has its hit-scan shot from then on (an AI
// armed at the level's load, whose first shot in play then makes nothing); a projectile
// weapon's inventory has none.
TEST(WeaponFireTest, AnInstantHitWeaponsInventoryHasItsShotOnceArmed) {
  CharacterFixture f;
  SetProjectileServices(nullptr);
  auto* ai = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Armed");
  Gun pistol(f, ai, kSidearm, -1, 5);
  const IHitScanShot* shot = pistol.inventory.HitScanShot().get();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(pistol.Fire(1000), 3);
  EXPECT_EQ(pistol.inventory.HitScanShot().get(), shot);
  Gun tube(f, ai, kTube, -1, 5);
  EXPECT_EQ(tube.inventory.HitScanShot(), nullptr);
}

TEST(WeaponFxTest, TheMessageBytes) {
  CharacterFixture f;
  WeaponFXRecord r;
  r.shooter = 0x00020003;
  r.hitObject = 77;  // not carried
  r.weaponId = 4;
  r.ammoId = 5;
  r.surfaceType = 201;
  r.flags = 0x0F10;
  r.clientId = 255;
  r.startPos = {1, 2, 3};
  r.impactPos = {4, 5, 6};
  r.normal = {0, 1, 0};
  SendWeaponFX(r);
  const auto sent = f.engine.Sent(0);
  ASSERT_EQ(sent.size(), 1u);
  GameMessageWriter expected;
  expected.U8(6);
  expected.U32(0x00020003);
  expected.U32(0);
  expected.U8(4);
  expected.U8(5);
  expected.U8(201);
  expected.U16(0x4F10);
  expected.U8(255);
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.0f, 1.0f, 0.0f}) expected.Float(v);
  EXPECT_EQ(sent[0]->bytes, std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Size()));
  EXPECT_EQ(sent[0]->flags, 2u);
}

// ---- Pickups ----

struct PickupRig {
  explicit PickupRig(CharacterFixture& f) : f(f) {
    player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Picker");
    player->client = &client;
    pickup = f.Make<TestPickup>(TestPickup_ClassRecord, "Pickup", {}, nullptr);
    weapons = static_cast<CPlayerAttachments*>(player->Attachments())->GetPlayerWeapons();
  }
  void Send(uint32_t id, const std::function<void(IKRMessage*)>& write) {
    f.engine.sent.clear();
    pickup->received.clear();
    player->changes.clear();
    IKRMessage* msg = f.engine.StartMessageToObject(pickup, player->GetHandle(), id);
    write(msg);
    f.engine.EndMessage(msg);
  }
  void Ammo(std::vector<std::pair<uint8_t, float>> entries) {
    Send(MID_AMMO, [&](IKRMessage* msg) {
      AmmoPickupBody body;
      body.count = static_cast<uint8_t>(entries.size());
      for (size_t i = 0; i < entries.size(); ++i) body.entries[i] = {entries[i].first, entries[i].second};
      WriteAmmoPickup(msg, body);
    });
  }
  void Weapon(uint8_t weapon, uint8_t ammo, float amount) {
    Send(MID_WEAPON, [&](IKRMessage* msg) { WriteWeaponPickup(msg, WeaponPickupBody{weapon, ammo, amount, 0}); });
  }
  void Mod(uint8_t mod) {
    Send(MID_MOD, [&](IKRMessage* msg) { WriteModPickup(msg, mod); });
  }
  // What the player's client was told (message 103 bodies).
  std::vector<PlayerInfoBody> Told() {
    std::vector<PlayerInfoBody> out;
    for (const SentMessage* m : f.engine.Sent(MID_PLAYER_INFO)) {
      auto* reader = drev::compat::MessageBuffer::CreateReader(m->bytes.data(), m->bytes.size());
      out.push_back(ReadPlayerInfo(reader));
      reader->Release();
    }
    return out;
  }
  // The pickup's answer: 0 none, else the message id; the floats it carried into values.
  uint32_t Answer(std::vector<float>* values = nullptr) {
    if (pickup->received.empty()) return 0;
    EXPECT_EQ(pickup->received.size(), 1u);
    const auto& [id, bytes] = pickup->received.front();
    if (values) {
      auto* reader = drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size());
      if (id == MID_PICKEDUP) {
        values->push_back(ReadPickedUp(reader));
      } else if (id == MID_AMMO) {
        AmmoPickupBody body;
        ReadAmmoPickup(reader, &body);
        for (int i = 0; i < body.count; ++i) {
          values->push_back(body.entries[i].ammoId);
          values->push_back(body.entries[i].amount);
        }
      }
      reader->Release();
    }
    return id;
  }

  CharacterFixture& f;
  ClientRecord client;
  TestFighter* player = nullptr;
  TestPickup* pickup = nullptr;
  CWeapons* weapons = nullptr;
};

TEST(PickupTest, AmmunitionOffers) {
  CharacterFixture f;
  PickupRig rig(f);
  ASSERT_NE(rig.weapons, nullptr);
  rig.weapons->SetAmmo(kRounds, 90);
  // 30 rounds at 90 of 100: 10 taken, 20 handed back, the client told the new count.
  rig.Ammo({{kRounds, 30}});
  std::vector<float> back;
  EXPECT_EQ(rig.Answer(&back), MID_AMMO);
  EXPECT_EQ(back, (std::vector<float>{kRounds, 20}));
  EXPECT_EQ(rig.weapons->GetAmmoCount(kRounds), 100);
  const auto told = rig.Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (PlayerInfoBody{IC_WEAPON, 255, kRounds, 100}));
  EXPECT_EQ(f.engine.Sent(MID_PLAYER_INFO)[0]->flags, 2u);

  struct Row {
    const char* what;
    std::vector<std::pair<uint8_t, float>> offer;
    uint32_t answer;
    std::vector<float> values;
    size_t told;
  };
  const Row rows[] = {
      {"all taken in full", {{kBuckshot, 5}, {kDarts, 2.9f}}, MID_PICKEDUP, {-1}, 2},
      {"types without a record", {{200, 5}, {201, 1}}, MID_PICKEDUP, {-1}, 0},
      {"nothing fits", {{kRounds, 5}}, 0, {}, 0},
      {"part fits", {{kRounds, 5}, {kDarts, 50}}, MID_AMMO, {kRounds, 5, kDarts, 12}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rig.Ammo(row.offer);
    std::vector<float> values;
    EXPECT_EQ(rig.Answer(&values), row.answer);
    EXPECT_EQ(values, row.values);
    EXPECT_EQ(rig.Told().size(), row.told);
  }
  EXPECT_EQ(rig.weapons->GetAmmoCount(kDarts), 40);  // 2 of 2.9, then 38 of 50: the maximum

  // An offer read and weighed allocates nothing for its bodies (the ammunition box touched
  // while the player walks on): one that fits nowhere sends nothing, so nothing else does.
  rig.Ammo({{kRounds, 5}});
  std::vector<std::pair<uint8_t, float>> full = {{kRounds, 5}, {kDarts, 1}};
  EXPECT_EQ(test::AllocationsDuring([&] { rig.Ammo(std::move(full)); }), 0u);
  EXPECT_EQ(rig.Answer(), 0u);
}

TEST(PickupTest, WeaponOffersAndTheAutomaticSelection) {
  CharacterFixture f;
  PickupRig rig(f);
  ASSERT_EQ(rig.weapons->GetCurrentWeaponId(), kFists);
  // A new weapon with another ammunition: the default ammunition is topped up first.
  rig.Weapon(kSidearm, kDarts, 4);
  std::vector<float> values;
  EXPECT_EQ(rig.Answer(&values), MID_PICKEDUP);
  EXPECT_TRUE(rig.weapons->GetWeapon(kSidearm)->Have());
  EXPECT_EQ(rig.weapons->GetAmmoCount(kRounds), 8);
  EXPECT_EQ(rig.weapons->GetAmmoCount(kDarts), 4);
  EXPECT_EQ(rig.Told(), (std::vector<PlayerInfoBody>{{IC_WEAPON, 255, kRounds, 8}, {IC_WEAPON, kSidearm, kDarts, 4}}));
  // Later in the weapon order than the bare hands: the client is asked to switch.
  ASSERT_EQ(rig.player->changes.size(), 1u);
  EXPECT_EQ(rig.player->changes[0].command, GetWeaponCommandId(kSidearm));
  EXPECT_EQ(rig.player->changes[0].flag, 1);
  EXPECT_FLOAT_EQ(rig.player->changes[0].value, kDarts);

  struct Row {
    const char* what;
    int current;
    uint8_t weapon, ammo;
    float amount;
    uint32_t answer;
    bool switches;
  };
  const Row rows[] = {
      {"an owned weapon never switches", kFists, kSidearm, kRounds, 2, MID_PICKEDUP, false},
      {"a later weapon switches", kSidearm, kHushed, kRounds, 2, MID_PICKEDUP, true},
      {"an earlier weapon does not", kHushed, kTube, kShells, 2, MID_PICKEDUP, false},
      {"an owned weapon at its maximum stays", kHushed, kTube, kShells, 30, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(rig.weapons->ChangeWeapon(row.current));
    if (row.answer == 0) rig.weapons->SetAmmo(kShells, -1);
    rig.Weapon(row.weapon, row.ammo, row.amount);
    EXPECT_EQ(rig.Answer(), row.answer);
    EXPECT_EQ(rig.player->changes.size(), row.switches ? 1u : 0u);
    if (row.answer == 0) {
      EXPECT_TRUE(rig.Told().empty());
    }
  }
}

TEST(PickupTest, ModOffers) {
  CharacterFixture f;
  PickupRig rig(f);
  rig.Mod(kHush);  // the sidearm lists it first; it need not be owned
  EXPECT_EQ(rig.Answer(), MID_PICKEDUP);
  EXPECT_TRUE(rig.weapons->GetWeapon(kSidearm)->HasMod(kHush));
  EXPECT_FALSE(rig.weapons->GetWeapon(kHushed)->HasMod(kHush));
  rig.Mod(kHush);  // fitted already: the pickup stays
  EXPECT_EQ(rig.Answer(), 0u);
  rig.Mod(99);  // no record
  EXPECT_EQ(rig.Answer(), 0u);
}

// ---- The inventory's life ----

TEST(InventoryTest, LiveWeaponRegistryAcrossTeardown) {
  const size_t base = LiveWeaponRegistry::Instance().Count();
  {
    CharacterFixture f;
    const size_t types = static_cast<size_t>(CWeaponMgr::Instance()->GetNumWeapons());
    f.Make<TestFighter>(CPlayerObj_ClassRecord, "One");
    f.Make<TestFighter>(CPlayerObj_ClassRecord, "Two");
    EXPECT_EQ(LiveWeaponRegistry::Instance().Count(), base + 2 * types);
    {
      CWeapons own;
      own.Init(1, 0);
      own.Init(1, 0);  // again: the first weapons go
      EXPECT_EQ(LiveWeaponRegistry::Instance().Count(), base + 3 * types);
      // A weapon taken out of the registry was deleted elsewhere: never deleted again.
      CWeapon* taken = own.GetWeapon(kSidearm);
      ASSERT_TRUE(LiveWeaponRegistry::Instance().Remove(taken));
      own.DeleteWeapons();
      EXPECT_EQ(LiveWeaponRegistry::Instance().Count(), base + 2 * types);
      delete taken;
    }
    f.engine.TeardownWorld();
    f.engine.FlushPendingFrees();
    EXPECT_EQ(LiveWeaponRegistry::Instance().Count(), base);
  }
  EXPECT_EQ(LiveWeaponRegistry::Instance().Count(), base);
}

TEST(InventoryTest, ALoadWithMoreAmmunitionCountsThanTypes) {
  CharacterFixture f;
  f.engine.SetRestoreVersion(14);
  CWeapons inventory;
  inventory.Init(5, 0);
  for (int a = 0; a < inventory.AmmoCount(); ++a) inventory.SetAmmo(a, 1);
  auto* writer = drev::compat::MessageBuffer::CreateWriter();
  inventory.Save(writer, 0);
  uint64_t n = 0;
  const uint8_t* written = writer->GetWrittenBytes(&n);
  std::vector<uint8_t> bytes(written, written + n);
  writer->Release();
  const int types = inventory.AmmoCount();
  ASSERT_EQ(types, 5);
  // The counts at the end: byte 5 and five floats. A save made with other data holds 8,
  // some beyond their type's range, and a value follows the record.
  const size_t tail = bytes.size() - 1 - 4 * types;
  ASSERT_EQ(bytes[tail], types);
  bytes.resize(tail);
  bytes.push_back(8);
  for (float v : {3.0f, 500.0f, -7.0f, std::numeric_limits<float>::quiet_NaN(), 2.9f, 9.0f, 9.0f, 9.0f, 42.0f}) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  CWeapons loaded;
  const int before = CharacterFixture::LogLines("saved inventory holds 8 ammunition counts, the weapon data 5 types");
  auto* reader = drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size());
  loaded.Load(reader, 0);
  EXPECT_EQ(loaded.GetAmmoCount(kKnuckles), 1);   // 3 above its maximum of 1
  EXPECT_EQ(loaded.GetAmmoCount(kRounds), 100);   // 500 above 100
  EXPECT_EQ(loaded.GetAmmoCount(kBuckshot), 0);   // -7
  EXPECT_EQ(loaded.GetAmmoCount(kShells), 0);     // not a number
  EXPECT_EQ(loaded.GetAmmoCount(kDarts), 2);
  EXPECT_FLOAT_EQ(reader->ReadFloat(), 42.0f);    // every saved count was read
  reader->Release();
  EXPECT_EQ(CharacterFixture::LogLines("saved inventory holds 8 ammunition counts, the weapon data 5 types") - before,
            1);
}

TEST(InventoryTest, AttachmentsSaveAndRestoreTheirWeapons) {
  CharacterFixture f;
  f.engine.SetRestoreVersion(14);
  FakeProjectiles fake;
  auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Holder");
  CAttachments* att = c->Attachments();
  att->Attach("RightHand", "Sidearm");
  att->Attach("LeftHand", "Scatter,Darts");
  att->Attach("Head", "Lantern");
  CAttachmentPosition* hand = att->FindPosition("RightHand");
  CWeapons& gun = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
  gun.AddAmmo(kRounds, 20);
  CWeapon* current = gun.GetCurrentWeapon();
  current->ReloadClip(0, -1);
  WeaponFireInfo info;
  info.firedFrom = c->GetHandle();
  info.direction = {0, 0, 1};
  info.timestamp = 5000;
  ASSERT_EQ(current->DoFire(info), 3);
  ASSERT_EQ(current->GetClip(), 7);

  std::unordered_map<ObjectHandle, uint32_t> indices = {{c->GetHandle(), 1}};
  std::vector<ObjectHandle> table = {0, 0};
  for (int i = 0; i < att->GetPositionCount(); ++i) {
    CAttachmentPosition* p = att->GetPosition(i);
    if (!p->attachment) continue;
    indices[p->attachment->GetObject()] = static_cast<uint32_t>(table.size());
    table.push_back(p->attachment->GetObject());
  }
  const std::vector<uint8_t> saved = f.SaveBlob(c, indices);
  auto* restored = f.MakeRestored<TestCharacter>(TestCharacter_ClassRecord, "Restored");
  table[1] = restored->GetHandle();
  f.LoadBlob(restored, saved, table);
  CAttachments* back = restored->Attachments();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetWeaponCount(), 2);
  EXPECT_EQ(back->GetObjectCount(), 1);
  for (int i = 0; i < att->GetPositionCount(); ++i) {
    SCOPED_TRACE(att->GetPosition(i)->socket);
    CAttachmentPosition* a = att->GetPosition(i);
    CAttachmentPosition* b = back->GetPosition(i);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(f.engine.GetStringData(a->name), f.engine.GetStringData(b->name));
    ASSERT_EQ(a->attachment != nullptr, b->attachment != nullptr);
    if (!a->attachment) continue;
    EXPECT_EQ(a->attachment->GetType(), b->attachment->GetType());
    EXPECT_EQ(b->attachment->GetObject(), a->attachment->GetObject());
  }
  CWeapons& again = static_cast<CAttachmentWeapon*>(back->FindPosition("RightHand")->attachment)->Weapons();
  ASSERT_NE(again.GetCurrentWeapon(), nullptr);
  EXPECT_EQ(again.GetCurrentWeaponId(), kSidearm);
  EXPECT_EQ(again.GetCurrentWeapon()->GetClip(), 7);  // the clip as saved, not refilled
  EXPECT_EQ(again.GetAmmoCount(kRounds), 19);
  EXPECT_EQ(again.GetCurrentWeapon()->GetLastFireTime(), 0u);  // not saved
  auto& left = static_cast<CAttachmentWeapon*>(back->FindPosition("LeftHand")->attachment)->Weapons();
  EXPECT_EQ(left.GetCurrentWeapon()->GetAmmoId(), kDarts);

  // A holster saved without a current weapon is restored and named in the log.
  gun.DeselectWeapon();
  const std::vector<uint8_t> empty = f.SaveBlob(c, indices);
  auto* second = f.MakeRestored<TestCharacter>(TestCharacter_ClassRecord, "Second");
  table[1] = second->GetHandle();
  const char* line = "CAttachmentWeapon::Load: restored holster has no current weapon (KI-173)";
  const int before = CharacterFixture::LogLines(line);
  f.LoadBlob(second, empty, table);
  EXPECT_EQ(CharacterFixture::LogLines(line) - before, 1);
  EXPECT_FALSE(second->RestoreRefused());
}

TEST(InventoryTest, AttachmentNamesAndTheHandHeldModel) {
  CharacterFixture f;
  f.scene.AddFile("Guns/Sidearm_hh.abc", AnimationSetModel({"Idle", "Hand"}, {}, {{"Hand", {4, 5, 6}}}));
  auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Holder");
  CAttachments* att = c->Attachments();
  att->Attach("RightHand", "Sidearm,NoSuchAmmo");
  att->Attach("LeftHand", "Sunglasses");
  att->Attach("Head", "Nothing");
  att->Attach("Eyes", "Oddity");
  att->Attach("Nose", "<none>");
  EXPECT_EQ(f.engine.CountLines("Unmatched attable name Nothing"), 1);
  EXPECT_EQ(f.engine.CountLines("Illegal attachment type encountered on attachment #1"), 1);
  EXPECT_EQ(att->FindPosition("Head")->attachment, nullptr);
  EXPECT_EQ(att->FindPosition("Nose")->attachment, nullptr);
  att->Attach("RightHand", "Scatter");  // taken: not refilled
  auto* hand = static_cast<CAttachmentWeapon*>(att->FindPosition("RightHand")->attachment);
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(hand->Weapons().GetCurrentWeaponId(), kSidearm);
  EXPECT_EQ(hand->Weapons().GetCurrentWeapon()->GetAmmoId(), kRounds);  // unknown ammunition: the default
  const ObjectHandle model = hand->GetObject();
  EXPECT_NE(f.engine.GetObjectFlags(model) & FLAG_VISIBLE, 0u);
  KRVector dims;
  f.engine.GetObjectDims(model, &dims);
  EXPECT_EQ(dims, (KRVector{4, 5, 6}));  // the "Hand" animation's
  EXPECT_EQ(f.engine.GetObjectUserFlags(model) & 0x12u, 0x12u);
  const ObjectHandle shades = att->FindPosition("LeftHand")->attachment->GetObject();
  EXPECT_EQ(f.engine.GetObjectFlags(shades) & FLAG_VISIBLE, 0u);

  // Sound keys of the hand animation.
  auto* hh = dynamic_cast<CHHWeaponModel*>(f.engine.HandleToObject(model));
  ASSERT_NE(hh, nullptr);
  struct Key {
    const char* words[2];
    const char* sound;
  };
  const Key keys[] = {{{"SOUND_KEY", "4"}, "Snd\\Select.wav"},
                      {{"sound_key", "2"}, "Snd\\Reload2.wav"},
                      {{"SOUND_KEY", "7"}, nullptr},
                      {{"FIRE_KEY", "1"}, nullptr}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.words[1]);
    f.engine.sounds.clear();
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%s", k.words[0]);
    std::snprintf(b, sizeof b, "%s", k.words[1]);
    char* argv[2] = {a, b};
    ArgList args{argv, 2};
    hh->HandleEngineMessage(MID_MODELSTRINGKEY, &args, 0);
    if (k.sound) {
      ASSERT_EQ(f.engine.sounds.size(), 1u);
      EXPECT_EQ(f.engine.sounds[0], k.sound);
    } else {
      EXPECT_TRUE(f.engine.sounds.empty());
    }
  }

  // Detaching removes the object and keeps the name; the spawn string of a weapon.
  char spawn[256];
  hand->GetSpawnString(spawn, sizeof spawn);
  EXPECT_STREQ(spawn, "WeaponItem Gravity 0;AmmoAmount 8;WeaponType Sidearm;AmmoType Rounds;IsLevelPowerup 0");
  att->Detach("righthand");
  EXPECT_EQ(att->FindPosition("RightHand")->attachment, nullptr);
  EXPECT_STREQ(f.engine.GetStringData(att->FindPosition("RightHand")->name), "Sidearm,NoSuchAmmo");
  EXPECT_EQ(att->GetWeaponCount(), 1);
  EXPECT_TRUE(CharacterFixture::Record(f.engine.HandleToObject(model)) == nullptr ||
              CharacterFixture::Record(f.engine.HandleToObject(model))->removePending);
}

TEST(InventoryTest, PlayerFillsRequirementsRefillAndANewOwner) {
  CharacterFixture f;
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Giver");
  auto* att = static_cast<CPlayerAttachments*>(player->Attachments());
  CWeapons* w = att->GetPlayerWeapons();
  ASSERT_NE(w, nullptr);
  att->GiveAllWeapons();
  // The player range of the weapon order: commands 21 to 23 (the bare hands were held).
  const std::pair<int, bool> owned[] = {{kFists, true},  {kSidearm, true}, {kScatter, true},    {kTube, true},
                                        {kHushed, false}, {kSpare, false}, {kSunglasses, false}};
  for (const auto& [weapon, have] : owned) EXPECT_EQ(w->GetWeapon(weapon)->Have(), have) << weapon;
  EXPECT_EQ(w->GetAmmoCount(kRounds), 100);
  EXPECT_EQ(w->GetAmmoCount(kDarts), 40);
  att->GiveAllMods();
  EXPECT_TRUE(w->GetWeapon(kSidearm)->HasMod(kHush));
  EXPECT_TRUE(w->GetWeapon(kSidearm)->HasMod(kScope));
  EXPECT_TRUE(w->GetWeapon(kHushed)->HasMod(kHush));

  // The requirement records of the model: the lantern on the back.
  att->AddRequirements(kRunner, 0);
  CAttachmentPosition* back = att->FindPosition("Back");
  ASSERT_NE(back->attachment, nullptr);
  EXPECT_EQ(back->attachment->GetType(), CAttachment::kObject);
  const ObjectHandle lantern = back->attachment->GetObject();
  EXPECT_TRUE(IsKindOf(lantern, "TestTrinket"));
  EXPECT_EQ(att->GetObjectCount(), 1);

  // A new owner takes the attached objects over.
  auto* body = f.Make<TestTrinket>(TestTrinket_ClassRecord, "Body", {}, nullptr);
  att->ChangeOwner(body->GetHandle());
  void* token = nullptr;
  EXPECT_EQ(f.engine.FindAttachment(body->GetHandle(), lantern, &token), KR_OK);
  EXPECT_NE(f.engine.FindAttachment(player->GetHandle(), lantern, &token), KR_OK);
  EXPECT_EQ(back->attachment->GetOwner(), body->GetHandle());

  att->RemoveNonWeapons();
  EXPECT_EQ(back->attachment, nullptr);
  EXPECT_EQ(att->GetObjectCount(), 0);
  EXPECT_EQ(att->GetWeaponCount(), 1);

  w->SetAmmo(kKnuckles, 0);
  ASSERT_TRUE(w->ChangeWeapon(kSidearm));
  w->GetCurrentWeapon()->SetClip(2);
  w->SetAmmo(kRounds, 3);
  att->RefillWeapons();
  EXPECT_EQ(w->GetAmmoCount(kRounds), 100);
  EXPECT_EQ(w->GetAmmoCount(kKnuckles), 1);
  EXPECT_EQ(w->GetCurrentWeapon()->GetClip(), 8);
}

}  // namespace
}  // namespace drev::test
