// The demo mission's kit as the player-view weapon meets it: the demo's weapon data read by
// the game's weapon manager, and the sockets, animations and keys of the demo's view models
// as the model reader parses them from the files the demo archive carries.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/world/model_reader.h"
#include "support/demo/demo_data.h"
#include "drev/shared/weapon_mgr.h"
#include "weapon_test_support.h"

namespace drev::test {
namespace {

namespace RB = drev::engine::RenderBridge;
using drev::compat::InputBindings;

constexpr int32_t kPistol = 0, kKnife = 1, kGrenade = 2, kSunglasses = 3;
constexpr int32_t kRounds = 0, kBlade = 1, kFrag = 2, kFilm = 3;
constexpr int32_t kSilencer = 0;

std::vector<std::pair<std::string, std::string>> DemoAttributes() {
  std::vector<std::pair<std::string, std::string>> files = DemoGameAttributeFiles();
  for (auto& [path, text] : files) std::replace(path.begin(), path.end(), '/', '\\');
  return files;
}

class DemoWeaponsTest : public WeaponModelTest {
 protected:
  DemoWeaponsTest() : WeaponModelTest(DemoAttributes()) {
    models.keys.clear();
    models.sockets.clear();
    for (const auto& [path, bytes] : DemoViewWeaponFiles()) {
      drev::compat::ModelAsset asset;
      parsed = ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), asset) && parsed;
      std::vector<std::string>& animations = client.animationsFor[path];
      animations.clear();
      for (const auto& a : asset.animations) {
        animations.push_back(a.name);
        // The keys of the thrown weapon's "Fire" are the ones a throw seeks.
        if (path == kDemoGrenadeViewModel)
          for (const auto& k : a.keyframes)
            if (!k.command.empty()) models.keys[a.name].push_back(k.command);
      }
      for (const auto& socket : asset.sockets) models.sockets[path].push_back(socket.name);
    }
  }
  void SetUp() override {
    WeaponModelTest::SetUp();
    ASSERT_TRUE(parsed);
    Vr(true);
  }
  bool parsed = true;
};

// Each view model has what the weapon model plays and mounts on it.
TEST_F(DemoWeaponsTest, TheViewModelsCarryTheirAnimationsAndSockets) {
  for (const char* file : {kDemoPistolViewModel, kDemoKnifeViewModel, kDemoGrenadeViewModel}) {
    SCOPED_TRACE(file);
    for (const char* name : {"Select", "Reload", "Fire", "Idle_0"})
      EXPECT_NE(std::find(client.animationsFor[file].begin(), client.animationsFor[file].end(), name),
                client.animationsFor[file].end())
          << name;
    EXPECT_EQ(models.sockets[file], (std::vector<std::string>{"Silencer", "Scope"}));
  }
  EXPECT_EQ(models.keys["Fire"], (std::vector<std::string>{"FX_KEY lipstickfire on", "FIRE_KEY"}));
}

// The pistol comes up selecting with its silencer on the "Silencer" socket, fires when the
// select ends, at most every FireDelay, silenced.
TEST_F(DemoWeaponsTest, ThePistolWithItsSilencer) {
  host.mods = {kSilencer};
  host.SetAmmo(kRounds, 24);
  weapon.Create(&client, kPistol, kRounds);
  const ObjectHandle model = weapon.GetModelObject();
  ASSERT_NE(model, 0u);
  EXPECT_STREQ(client.Find(model)->ocs.fileName, kDemoPistolViewModel);
  EXPECT_EQ(client.Playing(model), "Select");
  ASSERT_NE(weapon.GetModObject(0), 0u);
  EXPECT_STREQ(client.Find(weapon.GetModObject(0))->ocs.fileName, kDemoModViewModel);
  EXPECT_TRUE(Logged("[F1046] mounted mod 'DemoSilencer' (type 0, socket 'Silencer') on 'DemoPistol'"));
  client.Find(model)->done = true;
  float t = 1;
  for (int i = 0; i < 30; ++i) {
    Step(t, true);
    client.Find(model)->done = true;
    t += 1.0f / 60;
  }
  EXPECT_EQ(Fired().size(), 2u) << "half a second at FireDelay 250";
  EXPECT_EQ(weapon.GetClip(), 6) << "a clip of 8, two shots spent";
  EXPECT_EQ(client.SoundCount("Snd\\DemoClick.wav"), 2) << "the silenced sound";
}

// The knife strikes from a slow swing; the grenade winds up at the lipstick key and leaves on
// the release; the sunglasses sit in the knife's bare hands and zoom at the eye.
TEST_F(DemoWeaponsTest, KnifeGrenadeAndSunglasses) {
  const KRVector muzzle{10, 50, 10};
  const KRVector ahead{0, 0, 1};
  RB::SetVrGunAim(&muzzle, &ahead, true);
  client.hit = true;
  client.hitObject = 900;

  weapon.Create(&client, kKnife, kBlade);
  EXPECT_STREQ(client.Find(weapon.GetModelObject())->ocs.skinNames[0], "guns\\skins_pv\\DefaultHands_pv.dtx");
  RB::PostVrMeleeSwing({0, 0, 1}, 2.0f);
  weapon.UpdateExtras();
  ASSERT_EQ(Fired().size(), 1u);
  EXPECT_EQ(Fired()[0].ammoId, kBlade);

  client.sent.clear();
  host.SetAmmo(kFrag, 3);
  weapon.Create(&client, kGrenade, kFrag);
  const KRVector release{0, 0, 800};
  RB::SetVrThrowRelease(&release, 800, true);
  InputBindings::Instance().SetCommandState(8, true);
  weapon.UpdateExtras();
  EXPECT_EQ(weapon.GetState(), WeaponModel::kThrowWindup);
  EXPECT_EQ(models.pending, "FX_KEY lipstickfire on");
  InputBindings::Instance().SetCommandState(8, false);
  weapon.UpdateExtras();
  EXPECT_EQ(models.applied, std::vector<std::string>{"FIRE_KEY"});
  ASSERT_EQ(Fired().size(), 1u);
  EXPECT_EQ(Fired()[0].throwSpeed, 800.0f);
  EXPECT_TRUE(Logged("[F830] throw: speed=800 KR/s dir=(0.00,0.00,1.00)"));

  weapon.Create(&client, kSunglasses, kFilm);
  EXPECT_EQ(host.sunglassMode, 0);
  EXPECT_STREQ(client.Find(weapon.GetModelObject())->ocs.fileName, kDemoKnifeViewModel);
  RB::SetVrGunNearEye(true);
  client.sounds.clear();
  InputBindings::Instance().SetCommandState(2, true);
  weapon.UpdateExtras();
  InputBindings::Instance().SetCommandState(2, false);
  EXPECT_EQ(weapon.GetSunglassesZoomLevel(), 1);
  EXPECT_EQ(client.sounds, std::vector<std::string>{"Snd\\DemoClick.wav"});
}

}  // namespace
}  // namespace drev::test
