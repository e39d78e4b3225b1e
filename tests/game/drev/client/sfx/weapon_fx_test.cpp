// The weapon effect: which sub-effects a shot makes from its records, flags and settings (the
// local player's own muzzle flash on the view weapon, tracked or drawn); blood splats on a
// wall; impact marks crowding and fading; the impact's screen flash.
#include <cstring>

#include "drev/client/client_interface.h"
#include "drev/client/client_utilities.h"
#include "sfx_fixture.h"
#include "sfx_test_data.h"
#include "drev/client/sfx/muzzle_flash_fx.h"
#include "drev/client/sfx/steam_mark_fx.h"
#include "drev/client/sfx/weapon_fx.h"

namespace drev::test {
namespace {

// Fires weapon effects through the effect manager against a fake client and host, then counts what
// each shot leaves behind. A shot is described by a create struct; the manager turns it into live
// sub-effects, while sounds, screen flashes and ripples are logged by the fakes. Tests compare
// live counts per effect type, and those logs, with expected values. Effects and logs outlive a
// shot, so a test firing several shots clears them in between. The mark test skips the shot and
// creates marks directly, advancing time to watch them fade.
class WeaponFXTest : public SfxFixture {
 protected:
  // The base set-up runs first, since the lines after it adjust what it prepares. The ASSERT stops
  // a test from running on effect data that failed to load, and prints the loader's errors. The
  // wall at 600 lies 100 units beyond the default impact at 500.
  void SetUp() override {
    SfxFixture::SetUp();
    ASSERT_EQ(data.loaded, 1) << data.errors;
    client.localClientId = 0;
    client.wall = true;
    client.wallX = 600;
  }
  // Builds a shot of 500 units along +x. The ignore bits are added to WFX_SENT, so callers pass
  // only what they want left out. shooter stays 0 unless the test has added an object first.
  WCREATESTRUCT Shot(uint8_t ammo, uint16_t ignore, uint8_t shooterClient) {
    WCREATESTRUCT w;
    w.body.shooter = shooter;
    w.body.weaponId = 0;
    w.body.ammoId = ammo;
    w.body.surfaceType = kWallSurface;
    w.body.flags = static_cast<uint16_t>(WFX_SENT | ignore);
    w.body.clientId = shooterClient;
    w.body.startPos = KRVector{0, 50, 0};
    w.body.impactPos = KRVector{500, 50, 0};
    w.body.normal = KRVector{-2, 0, 0};  // normalised on reading
    return w;
  }
  // Empties live effects and the fakes' logs only. Settings in host.vars and objects added to the
  // client stay, so a test must reset those itself.
  void Clear() {
    mgr.RemoveAll();
    sounds.played.clear();
    host.weaponSounds.clear();
    host.flashes.clear();
    host.ripples.clear();
  }
  EffectData data;
  ObjectHandle shooter = 0;
};

// With both sound variants ignored, the ordinary fire sound is left, kind 6 in the table below.
// Leaving out the silenced bit gives kind 9 and no muzzle flash; leaving out the alternate-fire
// bit gives kind 8.
constexpr uint16_t kPlain = WFX_IGNORE_SILENCED_FIRE_SOUND | WFX_IGNORE_ALT_FIRE_SOUND;

TEST_F(WeaponFXTest, AShotMakesTheSubEffectsItsRecordsFlagsAndSettingsAskFor) {
  shooter = client.AddObject(KRVector{0, 50, 0});
  struct Case {
    const char* name;
    uint8_t ammo;
    uint16_t ignore;
    // SetUp makes client 0 the local player, so 0 is one's own shot and 3 somebody else's.
    uint8_t client;
    bool vr;
    // Distance from muzzle to impact: the shot starts at x = 0, so this is also the impact's x.
    float length;
    // Variable set to 0 for this case; null leaves the settings at their defaults.
    const char* setting;
    // Expected live effects of each type, except flashes, which counts entries in the host's log.
    // Rows are filled by position, so a new field here shifts every row.
    int shells, muzzles, tracers, marks, beams, debris, scales, showers, lights, polys, flashes;
    int soundKind;  // 0 none
    bool flatWeapon = false;  // flat play's drawn view weapon is up
  } cases[] = {
      {"someone else's plain shot", 0, kPlain, 3, false, 500, nullptr, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 6},
      {"silenced", 0, WFX_IGNORE_ALT_FIRE_SOUND, 3, false, 500, nullptr, 1, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 9},
      {"alternate fire", 0, WFX_IGNORE_SILENCED_FIRE_SOUND, 3, false, 500, nullptr, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 8},
      {"my own shot on a monitor without a view weapon", 0, kPlain, 0, false, 500, nullptr, 1, 0, 1, 1, 1, 1, 2, 2, 1, 1,
       1, 0},
      {"my own shot on a monitor with the drawn view weapon", 0, kPlain, 0, false, 500, nullptr, 1, 1, 1, 1, 1, 1, 2, 2,
       1, 1, 1, 0, true},
      {"my own shot in the headset", 0, kPlain, 0, true, 500, nullptr, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 0},
      {"mark, tracer and shell ignored", 0, kPlain | WFX_IGNORE_MARK | WFX_IGNORE_TRACER | WFX_IGNORE_SHELL, 3, false,
       500, nullptr, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 1, 6},
      {"a shot of 100 has no tracer", 0, kPlain, 3, false, 100, nullptr, 1, 1, 0, 1, 1, 1, 2, 2, 1, 1, 1, 6},
      {"tracers off", 0, kPlain, 3, false, 500, "Tracers", 1, 1, 0, 1, 1, 1, 2, 2, 1, 1, 1, 6},
      {"shell casings off", 0, kPlain, 3, false, 500, "ShellCasings", 0, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 6},
      {"marks off", 0, kPlain, 3, false, 500, "MarkShow", 1, 1, 1, 0, 1, 1, 2, 2, 1, 1, 1, 6},
      {"ammunition without effect records", 2, kPlain, 3, false, 500, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"no such ammunition", 9, kPlain, 3, false, 500, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    host.vr = c.vr;
    // The headset's weapon stands at the shot's start, but the flat one is deliberately elsewhere,
    // so the checks below can tell a flash placed at the weapon from one placed at the shot's
    // start.
    host.viewWeapon = c.vr ? client.AddObject(KRVector{0, 50, 0}) : c.flatWeapon ? client.AddObject(KRVector{10, 40, 0}) : 0;
    // Without this, a setting switched off by one case would stay off in the next.
    host.vars.clear();
    if (c.setting) host.vars[c.setting] = 0;
    WCREATESTRUCT w = Shot(c.ammo, c.ignore, c.client);
    w.body.impactPos = KRVector{c.length, 50, 0};
    // A null result is success here: the weapon effect does its work while being created, and what
    // it made is counted below.
    EXPECT_EQ(mgr.CreateSFX(SFX_WEAPON, &w), nullptr);  // it never stays
    EXPECT_EQ(Live(SFX_WEAPON), 0);
    EXPECT_EQ(Live(SFX_SHELLCASING), c.shells);
    EXPECT_EQ(Live(SFX_MUZZLEFLASH), c.muzzles);
    EXPECT_EQ(Live(SFX_TRACER), c.tracers);
    EXPECT_EQ(Live(SFX_MARK), c.marks);
    EXPECT_EQ(Live(SFX_BEAM), c.beams);
    EXPECT_EQ(Live(SFX_DEBRIS), c.debris);
    EXPECT_EQ(Live(SFX_BASESCALE), c.scales);
    EXPECT_EQ(Live(SFX_PARTICLESHOWER), c.showers);
    EXPECT_EQ(Live(SFX_DYNAMICLIGHT), c.lights);
    EXPECT_EQ(Live(SFX_POLYDEBRIS), c.polys);
    EXPECT_EQ(static_cast<int>(host.flashes.size()), c.flashes);
    if (c.soundKind) {
      ASSERT_EQ(host.weaponSounds.size(), 1u);
      EXPECT_EQ(host.weaponSounds[0], c.soundKind);
    } else {
      EXPECT_TRUE(host.weaponSounds.empty());
    }
    // The debris count doubles as the expected sound count, because both are 1 when the ammunition
    // has effect records and 0 when it has none.
    EXPECT_EQ(sounds.Count("Snd\\Brick1.wav"), c.debris);  // the impact sound by surface
    if (c.shells) {
      // The shell starts behind the muzzle by the weapon's breach offset: the flat shot's at the
      // drawn weapon's muzzle, since it left from the view.
      const KRVector muzzle = c.flatWeapon ? KRVector{10, 40, 20} : w.body.startPos;
      KRVector dir = w.body.impactPos - w.body.startPos;
      // Unit length keeps the offset at 10 units whatever the shot's length. A shot from (0, 50,
      // 0) along +x expects its shell at (10, 50, 0); the drawn flat weapon expects (20, 40, 20).
      dir = dir * (1.0f / VectorMagnitude(dir));
      KRVector shell;
      client.GetObjectPos(First<CSpecialFX>(SFX_SHELLCASING)->GetObject(), &shell);
      EXPECT_LT(VectorMagnitude(shell - (muzzle + dir * 10.0f)), 0.01f);
    }
    if (c.muzzles && (c.vr || c.flatWeapon)) {
      auto* flash = First<CMuzzleFlashFX>(SFX_MUZZLEFLASH);
      EXPECT_EQ(flash->GetServerObj(), host.viewWeapon);  // on the view weapon
      // The flat shot left from the view: the light starts at the drawn weapon's muzzle.
      KRVector light;
      client.GetObjectPos(flash->Light().GetObject(), &light);
      EXPECT_EQ(light, c.vr ? w.body.startPos : (KRVector{10, 40, 20}));
    }
  }
}

// The effects' settings as the client shell answers them: the game settings, then the
// console variables the settings screens write.
class ClientSettingsHost : public SfxTestHost {
 public:
  // The leading :: is needed: without it the name would find this member and call itself without
  // end.
  float GetGameVarFloat(const char* name, float def) override { return ::GetGameVarFloat(name, def); }
  int32_t GetGameVarInt(const char* name, int32_t def) override { return ::GetGameVarInt(name, def); }
};

TEST_F(WeaponFXTest, TheEffectsMenusChoicesReachTheShot) {
  shooter = client.AddObject(KRVector{0, 50, 0});
  ClientSettingsHost settings;
  // The replacement host shares the fixture's sound log and frame time, so effects run as they do
  // under the usual host.
  settings.soundMgr = &sounds;
  settings.frameTime = host.frameTime;
  mgr.SetHost(&settings);
  g_pKRClient = &client;
  // Game settings are asked before console variables, so one left over could hide the value set
  // below.
  ClearGameVars();
  for (const float shells : {1.0f, 0.0f}) {
    SCOPED_TRACE(shells);
    Clear();
    client.RunConsoleString(shells ? "+ShellCasings 1" : "+ShellCasings 0");
    WCREATESTRUCT w = Shot(0, kPlain, 3);
    mgr.CreateSFX(SFX_WEAPON, &w);
    EXPECT_EQ(Live(SFX_SHELLCASING), shells ? 1 : 0);
    EXPECT_EQ(Live(SFX_TRACER), 1);  // the other choices stay as they were
  }
  // Both must be undone before settings goes out of scope, or the manager would keep a pointer to
  // a dead local. The loop uses EXPECT, since a failing ASSERT would return before reaching this.
  g_pKRClient = nullptr;
  mgr.SetHost(&host);
}

TEST_F(WeaponFXTest, TheImpactFlashRisesOverRampUpHoldsMaxTimeAndFallsOverRampDown) {
  WCREATESTRUCT w = Shot(0, kPlain, 3);
  mgr.CreateSFX(SFX_WEAPON, &w);
  ASSERT_EQ(host.flashes.size(), 1u);
  const auto& f = host.flashes[0];
  EXPECT_FLOAT_EQ(f.rise, 0.1f);
  EXPECT_FLOAT_EQ(f.hold, 0.3f);
  EXPECT_FLOAT_EQ(f.fall, 0.5f);
  EXPECT_EQ(f.position, (KRVector{500, 50, 0}));
  // The colour arrives as a fraction: a byte of 128 becomes about 0.502.
  EXPECT_NEAR(f.colour.y, 128.0f / 255.0f, 1e-3);
}

TEST_F(WeaponFXTest, WaterGetsARippleAndUnderwaterHitsOnlyTheirShowers) {
  WCREATESTRUCT w = Shot(0, kPlain, 3);
  w.body.surfaceType = ST_LIQUID;
  mgr.CreateSFX(SFX_WEAPON, &w);
  ASSERT_EQ(host.ripples.size(), 1u);
  EXPECT_EQ(host.ripples[0].x, 500);
  const int showersOnTheWater = Live(SFX_PARTICLESHOWER);
  EXPECT_EQ(showersOnTheWater, 2);  // the impact's and "Liquid"

  Clear();
  // The box encloses the impact at (500, 50, 0) but not the shot's start at x = 0, so it is the
  // hit that counts as underwater.
  client.AddContainer(KRVector{400, 0, -50}, KRVector{700, 100, 50}, 1);
  w = Shot(0, kPlain, 3);
  mgr.CreateSFX(SFX_WEAPON, &w);
  EXPECT_EQ(Live(SFX_BASESCALE), 1);        // the impact's own scale effect, not the surface's
  EXPECT_EQ(Live(SFX_PARTICLESHOWER), 2);  // the impact's and the surface's underwater one
  EXPECT_TRUE(host.ripples.empty());
}

TEST_F(WeaponFXTest, FleshHitsSplatBloodOnTheWallBehind) {
  client.wallX = 520;
  // Equal minimum and maximum fix a count that could otherwise vary, and zero perturbation keeps
  // the splats' positions predictable.
  host.vars["BloodSplatsMinNum"] = host.vars["BloodSplatsMaxNum"] = 5;
  host.vars["BloodSplatsPerturb"] = 0;
  struct Case {
    const char* name;
    uint8_t ammo;
    float gore;
    bool wall;
    int splats;
  } cases[] = {
      {"a hit with the wall behind", 1, 1, true, 5},
      {"gore off", 1, 0, true, 0},
      {"nothing behind", 1, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    host.vars["Gore"] = c.gore;
    client.wall = c.wall;
    WCREATESTRUCT w = Shot(c.ammo, kPlain, 3);
    w.body.surfaceType = 2;
    mgr.CreateSFX(SFX_WEAPON, &w);
    // The gore-off case expects 0, so this ammunition adds no scale effects of its own and the
    // count is splats alone.
    EXPECT_EQ(Live(SFX_BASESCALE), c.splats);
    if (c.splats) {
      auto* splat = First<CSpecialFX>(SFX_BASESCALE);
      const SfxTestClient::Object* sprite = client.Find(splat->GetObject());
      EXPECT_NEAR(sprite->pos.x, 518, 1e-3);  // two units off the wall
      // Requires all bits of the mask while allowing others to be set.
      EXPECT_EQ(sprite->flags & 0x209u, 0x209u);
      // rfind with position 0 tests for a prefix, leaving the rest of the sprite's name free.
      EXPECT_EQ(sprite->file.rfind("Sfx\\Test\\Spr\\BloodL", 0), 0u);
    }
  }
}

TEST_F(WeaponFXTest, MarksCrowdingAPointMoveTheNearestInsteadAndFadeAfterTheirSolidTime) {
  MARKCREATESTRUCT m;
  m.nAmmoId = 0;
  m.nSurfaceType = kWallSurface;
  m.fScale = 0.5f;
  // Eleven marks at z = 0, 0.5 up to 5 are all accepted, close enough together to crowd the next
  // one.
  for (int i = 0; i < 11; ++i) {
    m.vPos = KRVector{600, 50, static_cast<float>(i) * 0.5f};
    ASSERT_NE(mgr.CreateSFX(SFX_MARK, &m), nullptr) << i;
  }
  EXPECT_EQ(Live(SFX_MARK), 11);
  m.vPos = KRVector{600, 50, 5.2f};
  // The twelfth is refused as a new effect: null is returned and an existing mark takes its place,
  // the nearest being the one at z = 5, 0.2 away.
  EXPECT_EQ(mgr.CreateSFX(SFX_MARK, &m), nullptr);
  EXPECT_EQ(Live(SFX_MARK), 11);
  int moved = 0;
  CSFXList& marks = mgr.List(SFX_MARK);
  // Walks the slots by capacity, as some may be empty. The exact float comparison works because
  // the position is expected to be taken over unchanged.
  for (uint32_t i = 0; i < marks.Capacity(); ++i)
    if (CSpecialFX* mark = marks.Get(i); mark && client.Find(mark->GetObject())->pos.z == 5.2f) ++moved;
  EXPECT_EQ(moved, 1);

  auto* first = First<CMarkSFX>(SFX_MARK);
  const SfxTestClient::Object* sprite = client.Find(first->GetObject());
  EXPECT_EQ(sprite->file, "Fx\\Hole.spr");
  EXPECT_FLOAT_EQ(sprite->scale.x, 0.5f);
  // Elapsed times add up to 2 s still solid, 4.5 s at half strength or less, and 6.25 s gone.
  // After that the sprite pointer must not be used.
  Run(2.0f, 0.25f);
  EXPECT_FLOAT_EQ(sprite->a, 1.0f);
  Run(2.5f, 0.25f);
  EXPECT_LE(sprite->a, 0.5f);
  Run(1.75f, 0.25f);
  EXPECT_EQ(Live(SFX_MARK), 0);

  // A mark that goes takes what is bound to its sprite with it.
  ASSERT_NE(mgr.CreateSFX(SFX_MARK, &m), nullptr);
  auto* mark = First<CMarkSFX>(SFX_MARK);
  SFXCREATESTRUCT bound;
  // Naming the mark's sprite as its server object is what binds the second effect to the mark.
  bound.hServerObj = mark->GetObject();
  CSpecialFX* rider = mgr.CreateSFX(SFX_DEATH, &bound);
  ASSERT_NE(rider, nullptr);
  mark->WantRemove();
  // No time step runs in between, so the rider must be flagged during WantRemove itself.
  EXPECT_TRUE(rider->IsWaitingForRemove());
}

}  // namespace
}  // namespace drev::test
