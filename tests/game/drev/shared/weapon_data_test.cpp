// Weapons, ammunition, mods, gear and animation sets: their records and references, the
// weapon order, perturbation, weapon properties and the damage-type table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game_data_fixture.h"
#include "drev/shared/game_random.h"
#include "drev/shared/game_server_interface.h"
#include "drev/shared/level_tweaks.h"
#include "support/assets/bute_builder.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::test::ButeBuilder;
using drev::test::GameDataEngine;
using drev::test::LoadedGameData;
using drev::test::MinimalGameData;

// References are kept in two forms. Lists of ammunition, mods and view effects hold ids, while
// single effects are pointers into the effect manager's records and so depend on those records
// staying alive. A single effect that is not set is null.
TEST(WeaponDataTest, RecordsAndTheirReferences) {
  LoadedGameData data;
  ASSERT_EQ(data.loaded, 1);
  const CWeaponMgr& w = *CWeaponMgr::Instance();
  const CFXButeMgr& fx = *CFXButeMgr::Instance();
  EXPECT_EQ(w.GetNumWeapons(), 4);
  EXPECT_EQ(w.GetNumAmmoTypes(), 7);

  const WeaponRecord* pistol = w.GetWeaponByName("PISTOL");
  ASSERT_NE(pistol, nullptr);
  EXPECT_EQ(pistol->nId, 0);
  EXPECT_EQ(pistol->nNumAmmoTypes, 2);
  EXPECT_EQ(pistol->aAmmoTypes[0], w.GetAmmoByName("Bullets")->nId);
  EXPECT_EQ(pistol->aAmmoTypes[1], w.GetAmmoByName("Knife")->nId);
  EXPECT_EQ(pistol->nDefaultAmmoType, pistol->aAmmoTypes[0]);
  EXPECT_EQ(pistol->nNumModTypes, 1);
  EXPECT_EQ(pistol->aModTypes[0], w.GetModByName("silencer")->nId);
  EXPECT_EQ(pistol->aPVFXTypes[0], fx.GetPVFXByName("Glow")->nId);
  EXPECT_EQ(pistol->pPVMuzzleFX, fx.GetMuzzleFXByName("RifleMuzzle"));
  EXPECT_EQ(pistol->pHHMuzzleFX, nullptr);
  EXPECT_EQ(pistol->nFireDelay, 0);  // -5 in the file
  EXPECT_EQ(pistol->nAmmoMultiplier, 2);
  EXPECT_STREQ(pistol->szReloadSounds[2], "Snd\\Reload3.wav");
  EXPECT_EQ(w.GetWeapon(2)->bGadget, 1);

  const AmmoRecord* bullets = w.GetAmmo(0);
  EXPECT_EQ(bullets->pImpactFX, fx.GetImpactFXByName("BulletImpact"));
  EXPECT_EQ(bullets->pFireFX, fx.GetFireFXByName("RifleFire"));
  EXPECT_EQ(bullets->pTracerFX, fx.GetTracerFXByName("Tracer"));
  EXPECT_EQ(bullets->pProjectileFX, nullptr);
  EXPECT_EQ(bullets->GetMaxAmount(), 100);
  const AmmoRecord* rockets = w.GetAmmoByName("rockets");
  EXPECT_EQ(rockets->pProjectileFX, fx.GetProjectileFXByName("Rocket"));
  EXPECT_EQ(rockets->pAniOverride, w.GetWeaponAnisByName("PistolAnis"));

  const GearRecord* vest = w.GetGearByName("Vest");
  // Protection and stealth are held to the range 0 to 1, so 1.5 becomes 1 and -1 becomes 0. Armor
  // is not held to that range and keeps its 50.
  EXPECT_EQ(vest->fProtection, 1.0f);  // 1.5 in the file
  EXPECT_EQ(vest->fStealth, 0.0f);     // -1 in the file
  EXPECT_EQ(vest->fArmor, 50.0f);
  const WeaponAnisRecord* anis = w.GetWeaponAnisByName("pistolanis");
  EXPECT_EQ(anis->nNumIdleAnis, 2);
  EXPECT_STREQ(anis->szIdleAnis[1], "Idle1");
  EXPECT_EQ(anis->nNumFireAnis, 1);
  EXPECT_EQ(w.GetWeapon(9), nullptr);
  EXPECT_EQ(w.GetGearByName(nullptr), nullptr);
  // The checksum covers the file's text as it stands, spacing included. The expected value is
  // worked out from the fixture's text, so editing that text needs no change here.
  const std::string file = drev::test::MinimalWeaponsText();
  EXPECT_EQ(w.GetFileChecksum(), ComputeCRC32(file.data(), file.size()));
}

// The misspelt entry stays in the list and counts as one, but holds kNoRecordId. Storing 0 instead
// would quietly give the weapon the first ammunition in the file.
TEST(WeaponDataTest, AnUnknownNameInAListPicksNoRecord) {
  LoadedGameData data;
  const CWeaponMgr& w = *CWeaponMgr::Instance();
  const WeaponRecord* misspelt = w.GetWeaponByName("Misspelt");
  ASSERT_NE(misspelt, nullptr);
  EXPECT_EQ(misspelt->nNumAmmoTypes, 1);
  EXPECT_EQ(misspelt->aAmmoTypes[0], kNoRecordId);
  // The marker may be passed straight to GetAmmo, which answers null, so a caller has to check the
  // result before using it.
  EXPECT_EQ(w.GetAmmo(misspelt->aAmmoTypes[0]), nullptr);  // not ammunition 0
  EXPECT_EQ(misspelt->nDefaultAmmoType, kNoRecordId);
  EXPECT_EQ(data.engine.CountLines("WeaponMgr: [Weapon3] AmmoName0 names no ammo 'Bulets'"), 1);
  EXPECT_EQ(w.UnresolvedNamesRead().size(), 1u);
}

// Twelve names are offered and ten are kept: slots 0 to 9 hold ids 0 to 9, while "A10" and "A11"
// are dropped. Init still returns 1, so the cut does not count as an error.
TEST(WeaponDataTest, ListsKeepTheirCapacity) {
  ButeBuilder b;
  std::vector<std::string> ammo;
  for (int i = 0; i < 12; ++i) {
    b.Tag("Ammo" + std::to_string(i)).Str("Name", "A" + std::to_string(i));
    ammo.push_back("A" + std::to_string(i));
  }
  b.Tag("Weapon0").Str("Name", "Many").Numbered("AmmoName", ammo);
  GameDataEngine engine({{"Weapons.txt", b.Text()}});
  CWeaponMgr w;
  ASSERT_EQ(w.Init(&engine, "Weapons.txt"), 1);
  const WeaponRecord* many = w.GetWeapon(0);
  EXPECT_EQ(many->nNumAmmoTypes, 10);
  EXPECT_EQ(many->aAmmoTypes[9], 9);
  // A missing order leaves its slots at 255 and does not fail Init. An order that is present but
  // holds a bad name does, as the next test shows.
  EXPECT_EQ(w.GetWeaponOrder(0), 255);  // no "WeaponOrder" tag
}

TEST(WeaponDataTest, WeaponOrderMapsCommandsAndRefusesUnknownNames) {
  {
    // The inner block ends this fixture's life before the loop builds managers of its own, because
    // Instance() gives one manager at a time.
    LoadedGameData data;
    const CWeaponMgr& w = *CWeaponMgr::Instance();
    // The command minus 20 is the slot in the weapon order: 22 gives slot 2, which holds weapon 2.
    // Command 19 lies below the first slot and 23 reaches an unfilled one, so both give 255.
    EXPECT_EQ(w.GetWeaponIdForCommand(20), 0);
    EXPECT_EQ(w.GetWeaponIdForCommand(22), 2);
    EXPECT_EQ(w.GetWeaponIdForCommand(23), 255);  // the order fills 3 of 4 entries
    EXPECT_EQ(w.GetWeaponIdForCommand(19), 255);
    EXPECT_EQ(w.GetLastPlayerWeapon(), 2);
  }
  for (const char* bad : {"Nothing", ""}) {
    SCOPED_TRACE(bad);
    ButeBuilder b;
    b.Tag("Weapon0").Str("Name", "One");
    b.Tag("Weapon1").Str("Name", "Two");
    b.Tag("WeaponOrder").Str("Weapon0", "Two").Str("Weapon1", bad);
    GameDataEngine engine({{"Weapons.txt", b.Text()}});
    CWeaponMgr w;
    EXPECT_EQ(w.Init(&engine, "Weapons.txt"), 0);
    // A return of 0 does not mean an empty manager. The instance stays registered with both
    // weapons, and slot 0, read before the bad name, keeps "Two", whose id is 1.
    EXPECT_EQ(CWeaponMgr::Instance(), &w);  // records stay
    EXPECT_EQ(w.GetNumWeapons(), 2);
    EXPECT_EQ(w.GetWeaponOrder(0), 1);
    EXPECT_EQ(engine.CountLines("WeaponMgr: [WeaponOrder] Weapon1 names no weapon"), 1);
  }
}

TEST(WeaponDataTest, PerturbStaysInsideTheWeaponsBoundsAndRepeatsForASeed) {
  LoadedGameData data;
  const CWeaponMgr& w = *CWeaponMgr::Instance();
  // The factors place each bound between the weapon's minimum and maximum: 10 + 1.0 * (50 - 10) =
  // 50 to the right and 10 + 0.0 * 40 = 10 upwards. A draw of 50 then moves the direction sideways
  // by 50 / 1000 = 0.05. The starting length of 10 makes it visible whether the result was
  // normalised.
  WeaponPerturbRequest base;
  base.vDir = {0, 0, 10};
  base.vR = {1, 0, 0};
  base.vU = {0, 1, 0};
  base.nWeaponId = 0;     // perturbation 10..50 thousandths
  base.fPerturbR = 1.0f;  // right: up to 50
  base.fPerturbU = 0.0f;  // up: up to 10

  for (uint32_t seed = 1; seed < 200; ++seed) {
    WeaponPerturbRequest r = base;
    // Seeding twice with the same value replays the generator, so the test draws the numbers that
    // the method drew. An added or reordered draw inside the method would break the match.
    SeedRandom(seed);
    w.ApplyWeaponPerturb(&r);
    // The same draws in the same order: right first, then up.
    SeedRandom(seed);
    const float a = static_cast<float>(GetRandom(-50, 50)) / 1000.0f;
    const float b = static_cast<float>(GetRandom(-10, 10)) / 1000.0f;
    // The z of 1 stands for the direction already brought to unit length. Offsets added to the
    // original length of 10 would turn the shot by about a tenth of the angle.
    KRVector want{a, b, 1};
    VectorSetMagnitude(want, 1.0f);
    EXPECT_NEAR(r.vDir.x, want.x, 1e-6f);
    EXPECT_NEAR(r.vDir.y, want.y, 1e-6f);
    EXPECT_NEAR(VectorMagnitude(r.vDir), 1.0f, 1e-5f);
    // Dividing by z undoes the final normalising and gives back the offset itself. The extra
    // 0.000001 absorbs rounding.
    EXPECT_LE(std::fabs(r.vDir.x / r.vDir.z), 0.050001f);
    EXPECT_LE(std::fabs(r.vDir.y / r.vDir.z), 0.010001f);
  }

  WeaponPerturbRequest none = base;
  none.nWeaponId = 1;  // MinPerturb = MaxPerturb = 0: only normalised
  w.ApplyWeaponPerturb(&none);
  EXPECT_EQ(none.vDir.z, 1.0f);
  EXPECT_EQ(none.vDir.x, 0.0f);
  WeaponPerturbRequest unknown = base;
  unknown.nWeaponId = 200;  // no such weapon: untouched, not even normalised
  w.ApplyWeaponPerturb(&unknown);
  EXPECT_EQ(unknown.vDir.z, 10.0f);
}

// Stands in for the engine with a single text property that a test can change between reads, and
// with a log of cached files. The log keeps order and repeats, so a file cached twice would show.
class PropertyEngine : public GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  // Names other than "Weapon" are reported as not found, which the rows for "Other" and the empty
  // name rely on.
  KRRESULT GetPropGeneric(const char* name, GenericProp* prop) override {
    if (std::strcmp(name, "Weapon") != 0) return KR_NOT_FOUND;
    std::snprintf(prop->text, sizeof prop->text, "%s", text.c_str());
    return KR_OK;
  }
  KRRESULT CacheFile(uint32_t type, const char* file) override {
    cached.emplace_back(type, file);
    return KR_OK;
  }
  std::string text;
  std::vector<std::pair<uint32_t, std::string>> cached;
};

TEST(WeaponDataTest, WeaponPropertiesAndCaching) {
  PropertyEngine engine(MinimalGameData());
  drev::test::RecordingHolder holder;
  ASSERT_EQ(holder.Init(&engine), 1);
  const CWeaponMgr& w = *CWeaponMgr::Instance();
  // 99 is no valid id in this data, so an output that still holds it was not written.
  uint8_t weapon = 99, ammo = 99;
  EXPECT_EQ(w.ReadWeaponProp("Weapon", weapon, ammo), 0);  // no server interface yet
  // The pointer is set after the first read so that the case without a server is covered as well.
  // It is cleared again below, before the local engine is destroyed.
  g_pKRServer = &engine;
  // The text is a comma-separated list in which empty parts are skipped. A weapon name also
  // selects that weapon's default ammunition, and a known ammunition name replaces it. A result of
  // 1 means that the property was read, not that a name matched: "Nope,Bullets" returns 1, leaves
  // the weapon at 99 and sets the ammunition to 0.
  struct Case {
    const char* prop;
    const char* text;
    int result;
    uint8_t weapon, ammo;
  } cases[] = {
      {"Weapon", "Pistol", 1, 0, 0},        {"Weapon", "Launcher,Bullets", 1, 1, 0},
      {"Weapon", "Launcher,Nope", 1, 1, 2},  // unknown ammunition: the weapon's default
      {"Weapon", ",,LockPick", 1, 2, 3},    {"Weapon", "Misspelt", 1, 3, 255},  // its default names nothing
      {"Weapon", "Nope,Bullets", 1, 99, 0}, {"Weapon", "", 1, 99, 99},
      {"Other", "Pistol", 0, 99, 99},       {"", "Pistol", 0, 99, 99},
  };
  for (const Case& c : cases) {
    engine.text = c.text;
    // Both are reset for each row, because unmatched outputs keep what they held before.
    weapon = ammo = 99;
    EXPECT_EQ(w.ReadWeaponProp(c.prop, weapon, ammo), c.result) << c.text;
    EXPECT_EQ(weapon, c.weapon) << c.text;
    EXPECT_EQ(ammo, c.ammo) << c.text;
  }

  w.GetWeapon(0)->CacheFiles(&w);
  // The pistol's own files come first and its mod's model last. The number goes with the kind of
  // file: 0 for the .abc models and 3 for the .wav sounds. Comparing whole vectors checks the
  // order and the absence of extra files too.
  const std::vector<std::pair<uint32_t, std::string>> want = {
      {0, "Guns\\Pistol_pv.abc"}, {3, "Snd\\Pistol.wav"}, {3, "Snd\\Reload1.wav"},   {3, "Snd\\Reload2.wav"},
      {3, "Snd\\Reload3.wav"},    {3, "Snd\\ZoomIn.wav"}, {0, "Guns\\Silencer.abc"},
  };
  EXPECT_EQ(engine.cached, want);
  g_pKRServer = nullptr;

  EXPECT_EQ(w.GetWeaponIdForMod(w.GetModByName("Silencer")), 0);  // two weapons list it: the lower id
  EXPECT_EQ(w.GetWeaponIdForMod(w.GetModByName("Scope")), 255);
  EXPECT_EQ(w.GetWeaponIdForMod(nullptr), 255);
}

TEST(DamageTypeTest, TableRows) {
  // The flag cannot be worked out by shifting 1 by the type. Melee, type 13, does have bit 13, but
  // type 21 has bit 14 (0x4000) and type 31 has bit 24 (0x1000000). Types without a flag give 0
  // throughout.
  struct Case {
    int32_t type;
    uint32_t flag;
    int32_t gadget, accuracy;
  } cases[] = {
      {DT_UNSPECIFIED, 0x1, 0, 0},
      {DT_BULLET, 0x4, 0, 1},
      {DT_ELECTROCUTE, 0x40, 0, 1},
      {DT_MELEE, 0x2000, 0, 0},
      {21, 0x4000, 1, 0},
      {31, 0x1000000, 1, 0},
      {14, 0, 0, 0},
      {DT_INVALID, 0, 0, 0},
      {99, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DamageTypeToFlag(c.type), c.flag) << c.type;
    EXPECT_EQ(IsGadgetDamageType(c.type), c.gadget) << c.type;
    EXPECT_EQ(IsAccuracyDamageType(c.type), c.accuracy) << c.type;
  }
  EXPECT_EQ(DamageTypeFromName("MELEE"), 13);
  EXPECT_EQ(DamageTypeFromName("gadget lock pick"), 24);
  EXPECT_EQ(DamageTypeFromName("ENDLESS FALL"), 10);
  // The name "INVALID" and a null name both give -1, so a caller cannot tell them apart.
  EXPECT_EQ(DamageTypeFromName("INVALID"), -1);
  EXPECT_EQ(DamageTypeFromName(nullptr), -1);
}

}  // namespace
