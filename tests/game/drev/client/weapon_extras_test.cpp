// The weapon's extras: mods on their sockets (an id of 64 never), the silencer's sound, the
// scope lens, the sunglasses zoom cycle, VR throws with their release speed limits, melee
// strikes from a swing, and the display names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "weapon_test_support.h"

namespace drev::test {
namespace {

namespace RB = drev::engine::RenderBridge;
using drev::compat::InputBindings;
using namespace wd;

class WeaponExtrasTest : public WeaponModelTest {
 protected:
  void Extras(float now) {
    client.time = now;
    weapon.UpdateExtras();
  }
  void Aim(KRVector muzzle, KRVector direction) { RB::SetVrGunAim(&muzzle, &direction, true); }
};

// Each owned mod of types 0..2 goes on its socket of the view model: the first owned of a
// type in the weapon's list, never an id of 64 or more, a missing socket logged and skipped;
// the mods show and hide with the weapon and go with it.
TEST_F(WeaponExtrasTest, ModsMountOnTheirSockets) {
  Vr(true);
  host.mods = {kSuppressor, kLateScope, kLongScope, kShortScope, kLaser};
  weapon.Create(&client, kSidearm, kRounds);
  const ObjectHandle silencer = weapon.GetModObject(0), laser = weapon.GetModObject(1), scope = weapon.GetModObject(2);
  ASSERT_NE(silencer, 0u);
  ASSERT_NE(scope, 0u);
  EXPECT_EQ(laser, 0u) << "no socket for it";
  EXPECT_STREQ(client.Find(silencer)->ocs.fileName, "Guns\\Suppressor.abc");
  EXPECT_STREQ(client.Find(scope)->ocs.fileName, "Guns\\ShortScope.abc")
      << "the first owned scope of the list; LateScope (id 64) is never owned";
  EXPECT_EQ(RB::GetWeaponModObject(0), silencer);
  EXPECT_EQ(RB::GetWeaponModObject(1), 0u);
  EXPECT_EQ(RB::GetWeaponModObject(2), scope);
  EXPECT_TRUE(Logged("[F1046] mounted mod 'Suppressor' (type 0, socket 'Silencer') on 'Sidearm'"));
  EXPECT_TRUE(Logged("[F1046] mod 'Laser': socket 'Laser' missing on 'Guns\\Sidearm_pv.abc' \xE2\x80\x94 not mounted"));
  EXPECT_FALSE(Logged("LateScope"));

  weapon.SetVisible(false);
  EXPECT_EQ(client.Find(silencer)->flags & 1u, 0u);
  weapon.SetVisible(true);
  EXPECT_EQ(client.Find(scope)->flags & 1u, 1u);

  host.mods = {kLateScope};
  weapon.MountMods();
  EXPECT_EQ(client.Find(silencer), nullptr) << "mounting again removes the old mods";
  EXPECT_EQ(weapon.GetModObject(2), 0u) << "id 64 whatever the statistics hold";
  EXPECT_EQ(RB::GetWeaponModObject(2), 0u);

  host.mods = {kSuppressor};
  weapon.MountMods();
  ASSERT_NE(weapon.GetModObject(0), 0u);
  client.refuseObjects = true;
  weapon.MountMods();
  EXPECT_TRUE(Logged("[F1046] mod model 'Guns\\Suppressor.abc' failed to create"));
  client.refuseObjects = false;
  weapon.MountMods();
  const ObjectHandle mounted = weapon.GetModObject(0);
  weapon.Reset();
  EXPECT_EQ(client.Find(mounted), nullptr);
  EXPECT_EQ(RB::GetWeaponModObject(0), 0u);

  Vr(false);
  host.mods = {kSuppressor};
  weapon.Create(&client, kSidearm, kRounds);
  EXPECT_EQ(weapon.GetModObject(0), 0u) << "flat play mounts nothing";
}

// An owned silencer makes a shot play sound kind 9 (the record's "AltFireSnd", not its
// "SilencedFireSnd"), in both modes; a weapon without that sound plays its fire sound.
TEST_F(WeaponExtrasTest, SilencedShots) {
  struct Case {
    const char* name;
    int32_t weapon, ammo;
    std::set<int32_t> mods;
    const char* sound;
  } cases[] = {
      {"silencer owned", kSidearm, kRounds, {kSuppressor}, "Snd\\Hush.wav"},
      {"no silencer", kSidearm, kRounds, {}, "Snd\\Bang.wav"},
      {"silencer on a weapon without a kind 9 sound", 0, 0, {0}, "Snd\\Pistol.wav"},
  };
  float t = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.mods = c.mods;
    host.SetAmmo(c.ammo, 30);
    weapon.Create(&client, c.weapon, c.ammo);
    EXPECT_EQ(weapon.HasSilencer(), !c.mods.empty());
    client.sounds.clear();
    Step(t += 1, true);
    Step(t += 1, false);
    EXPECT_EQ(client.sounds, std::vector<std::string>{c.sound});
  }
}

// The scope lens: strong (7) for a zoom level above 1, else 20; the first owned scope of the
// list decides; none, or the sunglasses', is published inactive; nothing in flat play.
TEST_F(WeaponExtrasTest, ScopeLens) {
  struct Case {
    const char* name;
    int32_t weapon, ammo;
    std::set<int32_t> mods;
    bool active;
    float lens;
  } cases[] = {
      {"zoom level 2", kSidearm, kRounds, {kLongScope}, true, 7},
      {"zoom level 1", kScoped, kRounds, {kShortScope}, true, 20},
      {"two owned scopes: the first in the list", kSidearm, kRounds, {kLongScope, kShortScope}, true, 20},
      {"id 64 is never owned", kSidearm, kRounds, {kLateScope}, false, 20},
      {"no scope", kSidearm, kRounds, {}, false, 20},
      {"the sunglasses' scope", kSunglasses, kFilm, {kShadesScope}, false, 20},
  };
  Vr(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.mods = c.mods;
    weapon.Create(&client, c.weapon, c.ammo);
    RB::SetWeaponScope(!c.active, 99);
    Step(1, false);
    float lens = 0;
    EXPECT_EQ(RB::GetWeaponScope(&lens), c.active);
    EXPECT_EQ(lens, c.lens);
  }
  Vr(false);
  RB::SetWeaponScope(true, 99);
  Step(2, false);
  float lens = 0;
  EXPECT_TRUE(RB::GetWeaponScope(&lens));
  EXPECT_EQ(lens, 99.0f) << "flat play publishes no scope";
}

// Each press of activate with the gun at the eye steps the sunglasses camera's zoom 1, 2, 0
// with lens 20, 7, 20 and the zoom sounds; a press away from the eye, or the command held
// while the gun comes to the eye, does nothing; another weapon resets the zoom next step.
TEST_F(WeaponExtrasTest, SunglassesZoomCycle) {
  Vr(true);
  weapon.Create(&client, kSunglasses, kFilm);
  InputBindings& input = InputBindings::Instance();
  float t = 1;
  auto press = [&] {
    input.SetCommandState(2, true);
    Extras(t += 0.1f);
    input.SetCommandState(2, false);
    Extras(t += 0.1f);
  };
  RB::SetVrGunNearEye(false);
  press();
  EXPECT_EQ(weapon.GetSunglassesZoomLevel(), 0) << "away from the eye";
  input.SetCommandState(2, true);
  Extras(t += 0.1f);
  RB::SetVrGunNearEye(true);
  Extras(t += 0.1f);
  EXPECT_EQ(weapon.GetSunglassesZoomLevel(), 0) << "held while the gun came to the eye";
  input.SetCommandState(2, false);
  Extras(t += 0.1f);

  client.sounds.clear();
  const struct {
    int level;
    float lens;
  } expected[] = {{1, 20}, {2, 7}, {0, 20}};
  for (const auto& e : expected) {
    press();
    float lens = 0;
    EXPECT_EQ(weapon.GetSunglassesZoomLevel(), e.level);
    EXPECT_EQ(RB::GetSunglassScope(&lens), e.level);
    EXPECT_EQ(lens, e.lens);
  }
  EXPECT_EQ(client.sounds, (std::vector<std::string>{"Snd\\ZoomIn.wav", "Snd\\ZoomIn.wav", "Snd\\ZoomOut.wav"}));

  press();
  press();
  ASSERT_EQ(weapon.GetSunglassesZoomLevel(), 2);
  weapon.Create(&client, kSidearm, kRounds);
  Extras(t += 0.1f);
  float lens = 0;
  EXPECT_EQ(weapon.GetSunglassesZoomLevel(), 0);
  EXPECT_EQ(RB::GetSunglassScope(&lens), 0);
  EXPECT_EQ(lens, 20.0f);

  weapon.Create(&client, kSunglasses, kFilm);
  press();
  host.inWorld = false;
  Extras(t += 0.1f);
  EXPECT_EQ(weapon.GetSunglassesZoomLevel(), 0) << "out of the world";
}

// A grenade in VR: fire winds the throw up at the animation's lipstick key, the release jumps
// to its FIRE_KEY and throws along the hand's release: lifted by 0.05, normalised, the speed
// held to 60..2000; without release data along the aim at 60. The clip is the server's.
TEST_F(WeaponExtrasTest, ThrowsLeaveAlongTheRelease) {
  Vr(true);
  host.SetAmmo(kFrag, 3);
  InputBindings& input = InputBindings::Instance();
  const KRVector muzzle{1, 2, 3};
  struct Case {
    const char* name;
    bool release;
    KRVector vector;
    float speed;
    KRVector direction;
    float sent;
  } cases[] = {
      {"no release data", false, {}, 0, {0, 0, 1}, 60},
      {"5000 is held to 2000", true, {0, 0, 3}, 5000, {0, 0.05f / std::sqrt(9.0025f), 3 / std::sqrt(9.0025f)}, 2000},
      {"10 is raised to 60", true, {3, 0, 0}, 10, {3 / std::sqrt(9.0025f), 0.05f / std::sqrt(9.0025f), 0}, 60},
      {"a release vector of zero", true, {0, 0, 0}, 500, {0, 1, 0}, 500},
  };
  float t = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    weapon.Create(&client, kPineapple, kFrag);
    const ObjectHandle model = weapon.GetModelObject();
    client.Find(model)->done = true;
    Step(t += 0.1f, false);
    Aim(muzzle, {0, 0, 1});
    if (c.release) RB::SetVrThrowRelease(&c.vector, c.speed, true);
    else RB::SetVrThrowRelease(nullptr, 0, false);
    client.sent.clear();
    models.seeks.clear();
    models.applied.clear();
    client.sounds.clear();

    input.SetCommandState(8, true);
    Extras(t += 0.1f);
    EXPECT_TRUE(weapon.IsThrowHeld());
    EXPECT_EQ(weapon.GetState(), WeaponModel::kThrowWindup);
    EXPECT_EQ(client.Playing(model), "Fire");
    EXPECT_EQ(models.pending, "FX_KEY lipstickfire on");
    EXPECT_TRUE(models.applied.empty()) << "nothing moves before the release";
    Extras(t += 0.1f);
    EXPECT_TRUE(client.sent.empty());
    input.SetCommandState(8, false);
    Extras(t += 0.1f);
    EXPECT_FALSE(weapon.IsThrowHeld());
    EXPECT_EQ(weapon.GetState(), WeaponModel::kFiring);
    EXPECT_EQ(models.applied, std::vector<std::string>{"FIRE_KEY"});
    const std::vector<WeaponFireBody> thrown = Fired();
    ASSERT_EQ(thrown.size(), 1u);
    const WeaponFireBody& b = thrown[0];
    EXPECT_EQ(b.firePosition, muzzle);
    EXPECT_EQ(b.viewPosition, muzzle);
    EXPECT_NEAR(b.direction.x, c.direction.x, 1e-5f);
    EXPECT_NEAR(b.direction.y, c.direction.y, 1e-5f);
    EXPECT_NEAR(b.direction.z, c.direction.z, 1e-5f);
    EXPECT_EQ(b.weaponId, kPineapple);
    EXPECT_EQ(b.ammoId, kFrag);
    EXPECT_EQ(b.alternate, 0);
    EXPECT_EQ(b.spread, 0);
    EXPECT_EQ(b.throwSpeed, c.sent);
    EXPECT_EQ(client.Sent(MID_WEAPON_FIRE)[0].bytes.size(), 49u) << "the throw speed follows the time";
    EXPECT_EQ(client.sounds, std::vector<std::string>{"Snd\\Toss.wav"});
    EXPECT_EQ(weapon.GetClip(), 1) << "the throw leaves the clip to the server";
  }
  EXPECT_TRUE(Logged("[F830] throw: speed=2000 KR/s dir=(0.00,0.02,1.00)"));
  EXPECT_TRUE(Logged("[F830] throw: speed=60 KR/s dir=(0.00,0.00,1.00)"));

  // Dying while wound up: the release animation, no throw.
  client.sent.clear();
  models.applied.clear();
  input.SetCommandState(8, true);
  Extras(t += 0.1f);
  ASSERT_TRUE(weapon.IsThrowHeld());
  host.playerState = PS_DYING;
  Extras(t += 0.1f);
  EXPECT_FALSE(weapon.IsThrowHeld());
  EXPECT_EQ(weapon.GetState(), WeaponModel::kFiring);
  EXPECT_EQ(models.applied, std::vector<std::string>{"FIRE_KEY"});
  input.SetCommandState(8, false);
  Extras(t += 0.1f);
  EXPECT_TRUE(client.sent.empty());

  // Without a valid aim nothing leaves, but the hold ends.
  host.playerState = PS_ALIVE;
  RB::SetVrGunAim(nullptr, nullptr, false);
  input.SetCommandState(8, true);
  Extras(t += 0.1f);
  input.SetCommandState(8, false);
  Extras(t += 0.1f);
  EXPECT_FALSE(weapon.IsThrowHeld());
  EXPECT_TRUE(client.sent.empty());
}

// A swing strikes with melee ammunition whatever its speed, with other bullets only at 2.8 or
// more (as "Melee"), never with projectiles or gadgets; the probe runs 96 units along the
// swing past the player's own object; a swing is used up whatever follows.
TEST_F(WeaponExtrasTest, MeleeSwings) {
  Vr(true);
  const KRVector muzzle{5, 6, 7};
  client.hit = true;
  client.hitObject = 900;
  client.clientObject = 800;
  struct Case {
    const char* name;
    int32_t weapon, ammo;
    float speed;
    bool hit = true;
    ObjectHandle hitObject = 900;
    bool cinematic = false;
    int32_t struck = -1;  // the strike's ammunition, -1 none
  } cases[] = {
      {"pistol swung at 2.0", kSidearm, kRounds, 2.0f},
      {"pistol swung at 3.0", kSidearm, kRounds, 3.0f, true, 900, false, kMelee},
      {"knife swung at 2.0", kDagger, kBlade, 2.0f, true, 900, false, kBlade},
      {"grenade", kPineapple, kFrag, 5.0f},
      {"gadget", kZippo, kFlame, 5.0f},
      {"the probe hits nothing", kDagger, kBlade, 2.0f, false},
      {"the probe hits only the player", kDagger, kBlade, 2.0f, true, 800},
      {"during a cinematic", kDagger, kBlade, 2.0f, true, 900, true},
  };
  float t = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    weapon.Create(&client, c.weapon, c.ammo);
    Aim(muzzle, {0, 0, 1});
    client.hit = c.hit;
    client.hitObject = c.hitObject;
    host.cinematic = c.cinematic;
    client.sent.clear();
    client.queries.clear();
    RB::PostVrMeleeSwing({1, 0, 0}, c.speed);
    Extras(t += 0.5f);
    KRVector unused;
    float speed = 0;
    EXPECT_FALSE(RB::TakeVrMeleeSwing(&unused, &speed)) << "taken";
    const std::vector<WeaponFireBody> strikes = Fired();
    if (c.struck < 0) {
      EXPECT_TRUE(strikes.empty());
      continue;
    }
    ASSERT_EQ(strikes.size(), 1u);
    EXPECT_EQ(strikes[0].firePosition, muzzle);
    EXPECT_EQ(strikes[0].viewPosition, muzzle);
    EXPECT_EQ(strikes[0].direction, (KRVector{1, 0, 0}));
    EXPECT_EQ(strikes[0].weaponId, c.weapon);
    EXPECT_EQ(strikes[0].ammoId, c.struck);
    EXPECT_EQ(client.Sent(MID_WEAPON_FIRE)[0].bytes.size(), 45u) << "nothing after the time";
    ASSERT_EQ(client.queries.size(), 1u);
    EXPECT_EQ(client.queries[0].to, (KRVector{5 + 96.0f, 6, 7}));
    EXPECT_EQ(client.queries[0].flags, 11u);
  }
  EXPECT_EQ(weapon.GetState(), WeaponModel::kSelecting) << "a strike changes no state";
}

// Display names: the NameId's string, else the record's Name, else "", cut to 63 characters.
TEST_F(WeaponExtrasTest, DisplayNameFallbacks) {
  client.strings[kSidearmName] = "Service Sidearm";
  client.strings[kRoundsName] = "";
  EXPECT_STREQ(GetWeaponDisplayName(kSidearm), "Service Sidearm");
  EXPECT_STREQ(GetAmmoDisplayName(kRounds), "Rounds") << "an empty string falls back to the Name";
  EXPECT_STREQ(GetWeaponDisplayName(kLuger), "Luger") << "no NameId";
  EXPECT_STREQ(GetWeaponDisplayName(200), "");
  EXPECT_STREQ(GetAmmoDisplayName(-1), "");
  client.strings[kSidearmName] = std::string(100, 'w');
  EXPECT_EQ(std::string(GetWeaponDisplayName(kSidearm)), std::string(63, 'w'));
  client.strings.erase(kSidearmName);
  EXPECT_STREQ(GetWeaponDisplayName(kSidearm), "Sidearm") << "a missing string";
}

}  // namespace
}  // namespace drev::test
