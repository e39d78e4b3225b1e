// Character models (skeletons, node scripts, styles, file names) and surfaces (records,
// impact sounds and marks, movement sounds, the surface of a hit or an object).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/server/engine_worlds.h"
#include "game/drev/server/server_class_registry.h"
#include "game_data_fixture.h"
#include "drev/shared/game_server_interface.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::test::LoadedGameData;

// A failed name search returns the record count, one past the last index, so its result can be
// handed straight to a getter. The getter then answers with a neutral value: 255 for a byte-sized
// id, empty text for a nationality. The fixture object fills the shared manager, so it is made
// before Instance() is read.
TEST(ModelButeMgrTest, ModelsAndStyles) {
  LoadedGameData data;
  ASSERT_EQ(data.loaded, 1);
  const CModelButeMgr& m = *CModelButeMgr::Instance();
  EXPECT_EQ(m.FindModel("AGENT"), 0);
  EXPECT_EQ(m.FindModel("Nobody"), m.GetNumModels());
  EXPECT_EQ(m.GetModelSkeleton(m.FindModel("Nobody")), 255);
  EXPECT_EQ(m.GetModelSkeleton(1), 44);  // 300 in the file: its low 8 bits
  EXPECT_EQ(m.GetModelType(-1), 255);
  EXPECT_STREQ(m.GetModelSex(0), "Female");
  EXPECT_STREQ(m.GetModelNationality(5), "");
  EXPECT_TRUE(m.GetModelEnvironmentMap(0));
  EXPECT_EQ(m.GetModelMass(0), 150.0f);
  EXPECT_EQ(m.GetModelMaxHitPoints(0), 120.0f);
  EXPECT_EQ(m.GetModelMaxArmor(0), 50.0f);
  EXPECT_EQ(m.GetModelArmor(2), 0.0f);
  EXPECT_EQ(m.FindStyle("winter"), 1);
  EXPECT_EQ(m.FindStyle("Summer"), m.GetNumStyles());

  // Arguments are a model index, a style index and, for skins, an optional suffix. A file name is
  // built from folder, model name, style name, suffix and extension. The head skin uses "_head"
  // when no suffix is passed, and a passed "_v2" takes its place rather than following it. An
  // index out of range gives empty text, not a partly built path.
  struct Case {
    std::string got, want;
  } names[] = {
      {m.GetModelFile(0, 0), "chars\\models\\Agent_Default.abc"},
      {m.GetSkinFile(0, 1, "_v2"), "chars\\skins\\Agent_Winter_v2.dtx"},
      {m.GetHeadSkinFile(0, 0), "chars\\skins\\Agent_Default_head.dtx"},
      {m.GetHeadSkinFile(0, 0, "_v2"), "chars\\skins\\Agent_Default_v2.dtx"},
      {m.GetMultiplayerModelFile(1, 1), "chars\\models\\multi\\Guard_Winter_multi.abc"},
      {m.GetHandsSkinFile(1), "guns\\skins_pv\\WinterHands_pv.dtx"},
      {m.GetModelFile(0, m.GetNumStyles()), ""},
      {m.GetSkinFile(2, 0), ""},
      {m.GetHandsSkinFile(-1), ""},
  };
  for (const Case& c : names) EXPECT_EQ(c.got, c.want);
}

TEST(ModelButeMgrTest, SkeletonsAndNodeScripts) {
  LoadedGameData data;
  const CModelButeMgr& m = *CModelButeMgr::Instance();
  // Reading stops at the first missing node number. The count is therefore 2, and a node defined
  // after the gap cannot be found by name.
  EXPECT_EQ(m.GetSkeletonNodeCount(0), 2);
  EXPECT_EQ(m.FindSkeletonNode(0, "TORSO"), 1);
  EXPECT_EQ(m.FindSkeletonNode(0, "Beyond"), 255);  // after the gap in the numbering
  EXPECT_EQ(m.GetSkeletonDefaultHitNode(0), 1);
  EXPECT_STREQ(m.GetSkeletonDefaultFrontDeathAni(0), "DeathF");
  EXPECT_STREQ(m.GetSkeletonNodeFrontDeathAni(0, 0), "HeadDeath");
  EXPECT_EQ(m.GetSkeletonNodeFlags(0, 0), 1);
  EXPECT_EQ(m.GetSkeletonNodeRadius(0, 0), 8.0f);
  EXPECT_EQ(m.GetSkeletonNode(0, 0)->fDamageFactor, 2.0f);
  // An absent key reads as zero, so a parent of 0 on this node looks the same as a parent written
  // as 0 in the file.
  EXPECT_EQ(m.GetSkeletonNode(0, 1)->nParent, 0);  // missing
  EXPECT_EQ(m.GetSkeletonNodeRadius(0, 1), 0.0f);  // missing
  EXPECT_EQ(m.GetSkeletonNodePriority(0, 1), 3.0f);
  // 255 is also what GetModelSkeleton gives for an unknown model, so a chained call on such a
  // model ends up in this case. Counts are then 0, node ids 255 and animation names null.
  for (int k : {255, 1, -1}) {
    EXPECT_EQ(m.GetSkeletonNodeCount(k), 0) << k;
    EXPECT_EQ(m.GetSkeletonDefaultHitNode(k), 255) << k;
    EXPECT_EQ(m.GetSkeletonDefaultBackDeathAni(k), nullptr) << k;
    EXPECT_EQ(m.FindSkeletonNode(k, "Head"), 255) << k;
  }
  // Nodes 0 and 1 exist, so index 2 is the first past the end. The name getter answers null there,
  // while the location getter below answers 0.
  EXPECT_EQ(m.GetSkeletonNodeName(0, 2), nullptr);
  EXPECT_EQ(m.GetSkeletonNodeLocation(0, 5), 0);

  EXPECT_STREQ(m.GetNodeScriptNodeName(0), "Head");
  EXPECT_EQ(m.GetNodeScriptPointCount(0), 2);
  // The file holds degrees and the getter gives radians: 90 * pi / 180 = 1.5707964. The tolerance
  // absorbs rounding in that conversion.
  EXPECT_NEAR(m.GetNodeScriptRotOffset(0, 0).x, 1.5707964f, 1e-6f);  // 90 degrees
  EXPECT_EQ(m.GetNodeScriptPosOffset(0, 1).y, 1.0f);
  EXPECT_EQ(m.GetNodeScriptTime(0, 1), 0.5f);
  EXPECT_EQ(m.GetNodeScriptTime(0, 2), 0.0f);
  EXPECT_EQ(m.GetNodeScriptRotOffset(3, 0).x, 0.0f);
  // A script name falls back to empty text, where the skeleton node name above falls back to null,
  // so callers cannot use one test for both.
  EXPECT_STREQ(m.GetNodeScriptNodeName(1), "");
}

// GetSurface searches by the id stored in the record, not by position. Three surfaces are loaded,
// yet 5 is a valid argument.
TEST(SurfaceMgrTest, RecordsById) {
  LoadedGameData data;
  const CSurfaceMgr& s = *CSurfaceMgr::Instance();
  ASSERT_EQ(s.GetNumSurfaces(), 3);
  const SurfaceRecord* stone = s.GetSurface(5);
  ASSERT_NE(stone, nullptr);
  EXPECT_STREQ(stone->szName, "Stone");  // two surfaces share id 5: the first wins
  // The id search hides this second record with id 5. A search by name, which ignores case, still
  // reaches it.
  EXPECT_EQ(s.GetSurfaceByName("stonecopy")->eType, 5);
  EXPECT_EQ(s.GetSurface(6), nullptr);
  EXPECT_EQ(s.GetSurfaceByName(nullptr), nullptr);
  EXPECT_STREQ(stone->szShellImpactSnds[0], "Snd\\Shell.wav");
  EXPECT_FLOAT_EQ(stone->fHardness, 0.9f);
  // Effect lists: an unknown name stores "no record", not effect 0.
  EXPECT_EQ(stone->nNumImpactScaleFX, 2);
  // Id 0 belongs to a real effect, so an unresolved name stored as 0 would play that effect. The
  // unresolved entry still counts towards the 2 above, which means a reader of the list has to
  // check each id against kNoRecordId.
  EXPECT_EQ(stone->aImpactScaleFXIds[0], 0);
  EXPECT_EQ(stone->aImpactScaleFXIds[1], kNoRecordId);
  EXPECT_EQ(stone->nNumImpactPShowerFX, 1);
  EXPECT_EQ(stone->nNumExitScaleFX, 0);
  EXPECT_EQ(data.engine.CountLines("SurfaceMgr: [Surface0] ImpactScaleName1 names no ScaleFX 'Sparkz'"), 1);
  EXPECT_EQ(SurfaceShowsMark(5), 1);
  EXPECT_EQ(SurfaceShowsMark(7), 0);
  EXPECT_EQ(SurfaceShowsMark(99), 0);
}

// GetImpactSound goes from the ammunition to its impact effect and the sound named there. The word
// "SURFACE", in either letter case, hands the choice to the surface record, which holds separate
// pairs for bullets, melee and projectiles. Another name is returned as it stands, whatever the
// surface.
TEST(SurfaceMgrTest, ImpactSoundsAndMarks) {
  LoadedGameData data;
  const CWeaponMgr& w = *CWeaponMgr::Instance();
  // The lookup result is used unchecked, so each name passed in must exist in the fixture's weapon
  // file.
  auto ammo = [&w](const char* name) { return w.GetAmmoByName(name)->nId; };
  struct Case {
    const char* ammo;
    int32_t surface;
    std::set<std::string> want;
  } cases[] = {
      {"Bullets", 5, {"Snd\\BulletStone1.wav", "Snd\\BulletStone2.wav"}},
      {"Knife", 5, {"Snd\\MeleeStone1.wav", "Snd\\MeleeStone2.wav"}},
      {"Rockets", 5, {"Snd\\ProjStone1.wav", "Snd\\ProjStone2.wav"}},
      {"Pellets", 5, {"Snd\\BulletStone1.wav", "Snd\\BulletStone2.wav"}},  // "surface" in lower case
      {"Shells", 5, {"Snd\\Blast.wav"}},
      {"Shells", 99, {"Snd\\Blast.wav"}},  // a plain sound needs no surface
      {"Darts", 5, {""}},                  // neither vector nor projectile: no sound, not "SURFACE"
      {"Bullets", 99, {""}},
      {"Lockpicks", 5, {""}},  // no impact effect
  };
  for (const Case& c : cases) {
    std::set<std::string> got;
    // The sound is drawn at random from a pair, so a single call proves little. With two equally
    // likely sounds, 60 draws miss one of them with a chance of 2 * (1/2)^60. The set also exposes
    // a sound that does not belong there.
    for (int i = 0; i < 60; ++i) got.insert(GetImpactSound(c.surface, ammo(c.ammo)));
    EXPECT_EQ(got, c.want) << c.ammo << " on " << c.surface;
  }
  EXPECT_EQ(GetImpactSound(5, 99), "");

  char text[64];
  // -1 lies outside the 0.5 to 1.0 range, so it shows whether the call wrote a scale. The bullet
  // hole gets a drawn scale, while the scorch mark below leaves the caller's value alone.
  float scale = -1;
  EXPECT_EQ(GetImpactMark(5, &scale, ammo("Bullets"), text, sizeof text), 1);  // SURFACE: the bullet hole
  EXPECT_STREQ(text, "Marks\\Hole.spr");
  EXPECT_GE(scale, 0.5f);
  EXPECT_LE(scale, 1.0f);
  scale = -1;
  EXPECT_EQ(GetImpactMark(5, &scale, ammo("Shells"), text, sizeof text), 1);
  EXPECT_STREQ(text, "Marks\\Scorch.dtx");
  EXPECT_EQ(scale, -1.0f);
  // Five bytes hold four characters and the terminator, so "Marks\\Scorch.dtx" is cut to "Mark".
  // The call still returns 1: success does not mean that the whole name fitted.
  char small[5];
  EXPECT_EQ(GetImpactMark(5, &scale, ammo("Shells"), small, sizeof small), 1);
  EXPECT_STREQ(small, "Mark");
  EXPECT_EQ(GetImpactMark(7, &scale, ammo("Shells"), text, sizeof text), 0);  // the carpet shows no marks
  EXPECT_EQ(GetImpactMark(5, &scale, ammo("Lockpicks"), text, sizeof text), 0);
  EXPECT_EQ(GetImpactMark(5, &scale, ammo("Shells"), nullptr, 0), 0);
}

TEST(SurfaceMgrTest, MovementSoundsAndVehicleTypes) {
  LoadedGameData data;
  struct Case {
    int32_t left, vehicle;
    std::set<std::string> want;
  } cases[] = {
      {1, VT_NORMAL, {"Snd\\LtStone1.wav", "Snd\\LtStone2.wav"}},
      {0, VT_NORMAL, {"Snd\\RtStone1.wav", "Snd\\RtStone2.wav"}},
      {1, VT_MOTORCYCLE, {"Snd\\BikeStone1.wav", "Snd\\BikeStone2.wav"}},
      {0, VT_SNOWMOBILE, {"Snd\\SledStone1.wav", "Snd\\SledStone2.wav"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> got;
    // Building a std::string from null is undefined, so the loop relies on surface 5 having a
    // sound for each row. The missing surface is checked apart, below, as a plain pointer.
    for (int i = 0; i < 60; ++i) got.insert(GetMovementSound(5, c.left, c.vehicle));
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(GetMovementSound(42, 0, 0), nullptr);
  EXPECT_EQ(VehicleTypeFromName("SNOWMOBILE"), VT_SNOWMOBILE);
  EXPECT_EQ(VehicleTypeFromName("Tank"), VT_NORMAL);
  EXPECT_EQ(VehicleTypeFromName(nullptr), VT_NORMAL);
  EXPECT_STREQ(GetVehicleTypeName(1), "Motorcycle");
  EXPECT_EQ(GetVehicleTypeName(3), nullptr);
  EXPECT_EQ(GetVehicleTypeName(-1), nullptr);
  // The surface id is the top byte of the user flags: 5 << 24 = 0x05000000. Going back, 0xC9001000
  // >> 24 = 0xC9 = 201, and the lower flag bits drop out. An id must therefore fit in 0 to 255.
  EXPECT_EQ(SurfaceToUserFlags(5), 0x05000000u);
  EXPECT_EQ(UserFlagsToSurface(0xC9001000u), 201);
}

// Objects of the engine's server table with the user flags and container codes surfaces read.
class SurfaceOfObjectTest : public testing::Test {
 protected:
  // The functions under test take just a handle, so the engine has to be reachable through these
  // globals before a test makes its objects.
  void SetUp() override {
    drev::compat::SetCurrentTable(&table);
    g_pKRServer = &engine;
  }
  void TearDown() override {
    // The world goes first, while the table and the server pointer are still set. Clearing both
    // afterwards keeps the globals from pointing at members of a destroyed fixture.
    engine.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::SetCurrentTable(nullptr);
  }
  // The container code travels in the create struct, while the user flags need a handle and so are
  // set once the object exists. Tests do not delete the object; TearDown takes down the world.
  ObjectHandle Make(uint32_t userFlags, uint16_t container = 0) {
    ObjectCreateStruct ocs;
    ocs.containerCode = container;
    BaseClass* object = engine.CreateObject(&BaseClass_ClassRecord, &ocs);
    ObjectHandle h = 0;
    engine.ObjectToHandle(object, &h);
    engine.SetObjectUserFlags(h, userFlags);
    return h;
  }
  // Declared before the engine, so it is destroyed after it.
  drev::compat::ObjectTable table;
  drev::test::GameDataEngine engine;
};

TEST_F(SurfaceOfObjectTest, ObjectsPolygonsAndHits) {
  // Bit 0x1000 marks a flagged object and the top byte holds its surface id; with no id the result
  // is ST_FLAGGED_OBJECT. A container code takes precedence over the top byte: 0x07000000 gives 0
  // on the ladder volume but 7 on an object without a container.
  struct Case {
    const char* what;
    uint32_t flags;
    uint16_t container;
    int32_t want;
  } cases[] = {
      {"flagged, id 5", 0x05001000u, 0, 5},
      {"flagged, no id", 0x1000u, 0, ST_FLAGGED_OBJECT},
      {"water volume", 0, 1, ST_LIQUID},
      {"corrosive volume", 0, 2, ST_LIQUID},
      {"freezing water", 0, 4, ST_LIQUID},
      {"ladder volume", 0x07000000u, 10, 0},
      {"unflagged, top byte 7", 0x07000000u, 0, 7},
      {"nothing", 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSurfaceTypeOfObject(Make(c.flags, c.container)), c.want) << c.what;
  EXPECT_EQ(GetSurfaceTypeOfObject(0), 0);

  // The object's id 9 differs from the polygon's 12, so each result below shows which of the two
  // was used.
  const ObjectHandle flagged = Make(0x09001000u);
  IntersectInfo hit;
  hit.object = flagged;
  // Bit 0x40000000 says that the polygon carries a surface id, which sits in the low bits. Without
  // that bit the low bits are ignored, as the bare 201 at the end shows.
  hit.poly = 0x40000000u | 12;
  EXPECT_EQ(GetSurfaceTypeFromIntersection(hit), 12);  // the polygon first
  hit.poly = INVALID_HPOLY;
  EXPECT_EQ(GetSurfaceTypeFromIntersection(hit), 9);  // no polygon: the object's
  hit.poly = 0x40000000u;
  EXPECT_EQ(GetSurfaceTypeFromIntersection(hit), 9);  // a polygon without a surface
  hit.object = 0;
  EXPECT_EQ(GetSurfaceTypeFromIntersection(hit), 0);
  CollisionInfo touch;
  touch.poly = INVALID_HPOLY;
  touch.object = flagged;
  EXPECT_EQ(GetSurfaceTypeFromCollision(touch), 9);
  EXPECT_EQ(GetSurfaceTypeOfPoly(INVALID_HPOLY), 0);
  EXPECT_EQ(GetSurfaceTypeOfPoly(0x40000000u | 201), 201);
  EXPECT_EQ(GetSurfaceTypeOfPoly(201), 0);  // without the surface bit
}

}  // namespace
