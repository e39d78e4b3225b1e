// The effect attribute file: the stand-alone families, the families that name other
// records, and the lookups over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drev/shared/debris_mgr.h"
#include "drev/shared/fx_bute_mgr.h"
#include "game_data_fixture.h"
#include "drev/shared/game_server_interface.h"
#include "support/assets/bute_builder.h"

namespace {

using drev::test::ButeBuilder;
using drev::test::GameDataEngine;
using drev::test::MinimalGameData;

// Fixture that loads the debris file and then the effect file of the minimal game data anew for
// each test, so no test sees records left by another. The ASSERTs make a failed load end SetUp,
// and gtest then skips the test body, which would otherwise look up records that never arrived.
class EffectDataTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(debris.Init(&engine, "Attributes\\Debris.txt"), 1);
    ASSERT_EQ(fx.Init(&engine, "Attributes\\Fx.txt"), 1);
  }
  // Members are destroyed in reverse order, so the engine, declared first, outlives both managers
  // that receive its address in SetUp.
  GameDataEngine engine{MinimalGameData()};
  CDebrisMgr debris;
  CFXButeMgr fx;
};

TEST_F(EffectDataTest, PlainFamiliesReadAsWritten) {
  const ScaleFXRecord* sparks = fx.GetScaleFXByName("sparks");
  ASSERT_NE(sparks, nullptr);
  EXPECT_EQ(sparks->nId, 0);
  EXPECT_EQ(sparks->eType, 1);
  EXPECT_EQ(sparks->bLoop, 1);
  EXPECT_STREQ(sparks->szFile, "Sprites\\Spark.spr");
  // Scale colours are stored 0-1; values over 255 are kept as they come, above 1.
  EXPECT_FLOAT_EQ(sparks->vInitialColor.x, 1.0f);
  // Scaling divides by 255: a written 128 gives 128 / 255 = 0.50196, which is why this compares
  // with a tolerance, and a written 510 would give the 2.0 expected below.
  EXPECT_NEAR(sparks->vInitialColor.y, 0.502f, 0.001f);
  EXPECT_FLOAT_EQ(sparks->vFinalColor.x, 2.0f);
  EXPECT_FLOAT_EQ(sparks->fLifeTime, 0.5f);
  // A shower's colour is stored as written.
  const PShowerFXRecord* dust = fx.GetPShowerFXByName("Dust");
  ASSERT_NE(dust, nullptr);
  EXPECT_EQ(dust->vColor1.y, 128.0f);
  EXPECT_EQ(dust->nMaxParticles, 8);
  // A file record without GravityScale has 0; one the client makes for itself has 1.
  EXPECT_EQ(fx.GetPolyDebrisFXByName("Chips")->fGravityScale, 0.0f);
  EXPECT_EQ(PolyDebrisFXRecord().fGravityScale, 1.0f);
  // Ids count from 0, so -1 marks a record that came from no file.
  EXPECT_EQ(PolyDebrisFXRecord().nId, -1);
  // A name of 40 characters keeps 31.
  EXPECT_EQ(std::string(fx.GetScaleFX(1)->szName), std::string(drev::test::kFortyCharName).substr(0, 31));
  // A tag without keys.
  const DLightFXRecord* empty = fx.GetDLightFX(0);
  // Fetched by id, because a record with an empty name can't be found by name. It is still a real
  // record that takes up id 0, with its fields at zero.
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->szName, "");
  EXPECT_EQ(empty->vColor.x, 0.0f);
  EXPECT_EQ(empty->fMaxTime, 0.0f);
  EXPECT_FLOAT_EQ(fx.GetDLightFXByName("flash")->vColor.z, 1.0f);
}

TEST_F(EffectDataTest, LookupsMissAsNull) {
  EXPECT_EQ(fx.GetScaleFXByName(""), nullptr);  // also with a record whose name is empty
  EXPECT_EQ(fx.GetDLightFXByName(""), nullptr);
  EXPECT_EQ(fx.GetScaleFXByName(nullptr), nullptr);
  EXPECT_EQ(fx.GetScaleFX(99), nullptr);
  // Valid ids run from 0 to the count minus 1, so these probe just below the range, just past it
  // and one further. The check of id 0 below shows that the table isn't simply empty.
  for (int id : {-1, fx.GetNumPShowerFX(), fx.GetNumPShowerFX() + 1}) EXPECT_EQ(fx.GetPShowerFX(id), nullptr) << id;
  EXPECT_NE(fx.GetPShowerFX(0), nullptr);
  for (int id : {-1, fx.GetNumPolyDebrisFX()}) EXPECT_EQ(fx.GetPolyDebrisFX(id), nullptr) << id;
}

TEST_F(EffectDataTest, ReferenceListsCountEveryKeyAndKeepTheirSlots) {
  const ImpactFXRecord* impact = fx.GetImpactFXByName("BulletImpact");
  ASSERT_NE(impact, nullptr);
  // The count covers every listed name, resolved or not: three names give 3 although the middle
  // one is unknown. Code that walks the list must therefore test each slot instead of trusting the
  // count.
  EXPECT_EQ(impact->nNumDebrisFXTypes, 3);
  EXPECT_EQ(impact->aDebrisFXTypes[0], 0);
  EXPECT_EQ(impact->aDebrisFXTypes[1], 255);  // an unknown name leaves "no record" for ImpactFX
  EXPECT_EQ(impact->aDebrisFXTypes[2], 1);
  EXPECT_EQ(impact->nNumScaleFXTypes, 1);
  EXPECT_EQ(impact->aScaleFXTypes[0], 0);
  EXPECT_EQ(impact->aPShowerFXTypes[0], 255);
  // The pusher is held as a pointer to the manager's own record, where the lists above hold ids.
  EXPECT_EQ(impact->pPusherFX, fx.GetPusherFXByName("Shove"));
  EXPECT_EQ(impact->nFlags, IFX_CREATE_MARK);

  // PVFX slots start at 0, a real ScaleFX id: an unknown name stores "no record" instead.
  const PVFXRecord* glow = fx.GetPVFXByName("Glow");
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->nNumScaleFXTypes, 3);
  // Three names are listed and only the middle one resolves, to id 0. If the unknown ones were
  // left at 0 they would pass for that same effect; the stored marker makes the id lookup return
  // null instead.
  EXPECT_EQ(glow->aScaleFXTypes[0], kNoRecordId);
  EXPECT_EQ(fx.GetScaleFX(glow->aScaleFXTypes[0]), nullptr);
  EXPECT_EQ(glow->aScaleFXTypes[1], 0);
  EXPECT_EQ(glow->aScaleFXTypes[2], kNoRecordId);
  EXPECT_EQ(glow->aDLightFXTypes[0], 1);
  EXPECT_EQ(glow->aSoundFXTypes[0], 0);
  // Entries combine the family and the name, so the same misspelling in two slots leads to one
  // entry and one console line.
  EXPECT_EQ(fx.UnresolvedNamesRead().count("ScaleFX 'Sparkz'"), 1u);
  EXPECT_EQ(engine.CountLines("'Sparkz'"), 1);  // named twice, logged once

  // Beams: five at most, an unknown name leaves a counted null; a list needs its key 0.
  const FireFXRecord* fire = fx.GetFireFXByName("riflefire");
  ASSERT_NE(fire, nullptr);
  // The count includes the null in slot 1, so a caller has to check each pointer before using it.
  EXPECT_EQ(fire->nNumBeamFX, 5);
  EXPECT_EQ(fire->pBeamFX[0], fx.GetBeamFXByName("Laser"));
  EXPECT_EQ(fire->pBeamFX[1], nullptr);
  EXPECT_EQ(fire->nFXFlags, static_cast<uint32_t>(FFX_EJECT_SHELLS | FFX_MUZZLE_LIGHT));
  EXPECT_EQ(fx.GetFireFXByName("BeamGap")->nNumBeamFX, 0);

  const MuzzleFXRecord* muzzle = fx.GetMuzzleFXByName("RifleMuzzle");
  ASSERT_NE(muzzle, nullptr);
  EXPECT_EQ(muzzle->pPMuzzleFX, fx.GetParticleMuzzleFXByName("MuzzleParticles"));
  EXPECT_EQ(muzzle->pScaleFX, fx.GetScaleFX(0));
  EXPECT_EQ(muzzle->pDLightFX, fx.GetDLightFX(1));
}

TEST_F(EffectDataTest, ProjectilesTheirClassDataAndGrenadeClasses) {
  const ProjectileFXRecord* rocket = fx.GetProjectileFXByName("Rocket");
  ASSERT_NE(rocket, nullptr);
  EXPECT_EQ(rocket->nSmokeTrailType, 8);
  EXPECT_EQ(rocket->dwObjectFlags, static_cast<uint32_t>(FLAG_GRAVITY));
  EXPECT_EQ(rocket->nFlags, static_cast<uint32_t>(PFX_FLARE));
  EXPECT_FLOAT_EQ(rocket->vLightColor.y, 1.0f);
  ASSERT_NE(rocket->pClassData, nullptr);
  // The lookup ignores case, since the stored name is "ProxClassData". Equal pointers also show
  // that the projectile refers to the manager's class data and has no copy of its own.
  EXPECT_EQ(rocket->pClassData, fx.GetProjectileClassData("PROXCLASSDATA"));
  // static_cast checks nothing at run time; the cast is right only because the pointer was just
  // matched to the ProxClassData record.
  const auto* prox = static_cast<const PROXCLASSDATA*>(rocket->pClassData);
  EXPECT_STREQ(prox->szName, "ProxClassData");
  EXPECT_EQ(prox->nActivateRadius, 100);
  EXPECT_FLOAT_EQ(prox->fArmDelay, 1.5f);

  const ProjectileFXRecord* grenade = fx.GetProjectileFXByName("Grenade");
  EXPECT_EQ(grenade->nSmokeTrailType, 2);
  EXPECT_EQ(grenade->dwObjectFlags, 0u);
  EXPECT_EQ(grenade->pClassData, nullptr);
  EXPECT_TRUE(IsGrenadeProjectileClass(grenade));
  EXPECT_FALSE(IsGrenadeProjectileClass(rocket));
  EXPECT_FALSE(IsGrenadeProjectileClass(nullptr));

  // Smoke-trail kinds, and class data named in a file without its tag.
  ButeBuilder b;
  // Four projectiles with the written kinds 0 to 3, each naming class data for which this file has
  // no tag.
  for (int i = 0; i < 4; ++i)
    b.Tag("ProjectileFX" + std::to_string(i))
        .Str("Name", "P" + std::to_string(i))
        .Num("SmokeTrailType", i)
        .Str("ClassData", "ProxClassData");
  b.Tag("ProjectileFX4").Str("Name", "Lipstick").Str("Class", "CLipstickTimed");
  GameDataEngine other({{"Fx.txt", b.Text()}});
  // The manager is emptied and loaded again from another file. The rocket and grenade pointers
  // belong to the first load and must not be used from here on.
  fx.Term();
  ASSERT_EQ(fx.Init(&other, "Fx.txt"), 1);
  // Indexed by the written kind: 1, 2 and 3 are stored as the bits 2, 4 and 8 (1 shifted left by
  // the kind), and 0 is stored as 2, the same as kind 1.
  const int want[] = {2, 2, 4, 8};
  for (int i = 0; i < 4; ++i) {
    const ProjectileFXRecord* p = fx.GetProjectileFXByName(("P" + std::to_string(i)).c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nSmokeTrailType, want[i]) << i;
    EXPECT_EQ(p->pClassData, nullptr);
  }
  // A null projectile yields false, so a true result also proves that "lipstick" finds the record
  // named "Lipstick".
  EXPECT_TRUE(IsGrenadeProjectileClass(fx.GetProjectileFXByName("lipstick")));
}

// Engine that plays the server's part in property reads: it answers the name "ImpactFX" with
// whatever the test put in text, and reports each other name as not found.
class PropertyEngine : public GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  KRRESULT GetPropGeneric(const char* name, GenericProp* prop) override {
    // strcmp can't take a null pointer, so the test's null property name has to be turned away by
    // ReadImpactFXProp before it gets here.
    if (std::strcmp(name, "ImpactFX") != 0) return KR_NOT_FOUND;
    // Bounded by the size of the property's buffer: longer text is cut and still ends in a zero
    // byte.
    std::snprintf(prop->text, sizeof prop->text, "%s", text.c_str());
    return KR_OK;
  }
  std::string text;
};

TEST(ImpactFXPropTest, ThePropertyNamesAnImpactEffectByItsLowByte) {
  ButeBuilder b;
  // Makes 301 records with ids 0 to 300, so that the last id no longer fits in the one byte
  // ReadImpactFXProp returns.
  for (int i = 0; i <= 300; ++i)
    b.Tag("ImpactFX" + std::to_string(i)).Str("Name", i == 300 ? "Big" : "Small" + std::to_string(i));
  PropertyEngine engine({{"Fx.txt", b.Text()}});
  CFXButeMgr fx;
  ASSERT_EQ(fx.Init(&engine, "Fx.txt"), 1);
  // 7 is a marker: finding it unchanged after a call shows that nothing was written.
  uint8_t out = 7;
  EXPECT_EQ(fx.ReadImpactFXProp("ImpactFX", out), 0);  // no server interface
  // ReadImpactFXProp reaches the property through this global, so it must be set before the cases
  // below can succeed.
  g_pKRServer = &engine;
  struct Case {
    const char* prop;
    const char* text;
    // 1 means that the property was read, even if its text names no effect; 0 means that there was
    // no property to read. For "big" the id 300 is cut to its low byte, 300 - 256 = 44.
    int result;
    uint8_t out;
  } cases[] = {
      {"ImpactFX", "big", 1, 44},                                   // id 300
      {"ImpactFX", "Small3", 1, 3}, {"ImpactFX", "Nothing", 1, 7},  // nothing matches: out untouched
      {"Missing", "big", 0, 7},     {"", "big", 0, 7},
      {nullptr, "big", 0, 7},
  };
  for (const Case& c : cases) {
    engine.text = c.text;
    // Set again for each case, or the result of the case before could pass for an untouched value.
    out = 7;
    EXPECT_EQ(fx.ReadImpactFXProp(c.prop, out), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
  // The engine is local to this test, so the global must be cleared before it goes out of scope.
  // The loop uses only EXPECT, which doesn't return early, so a failed case still gets here.
  g_pKRServer = nullptr;
}

}  // namespace
