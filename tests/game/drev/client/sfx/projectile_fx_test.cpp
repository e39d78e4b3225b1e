// A flying projectile's trail, flare, light and fly sound from its ammunition's record: made
// through the router, kept on the projectile while it flies and gone with it.
#include "engine/server/message_buffer.h"
#include "drev/client/sfx/projectile_fx.h"
#include "sfx_fixture.h"
#include "sfx_test_data.h"

namespace drev::test {
namespace {

class ProjectileFXTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    ASSERT_EQ(data.loaded, 1) << data.errors;
  }
  CProjectileFX* Fire(ObjectHandle projectile, uint8_t ammo) {
    GameMessageWriter w;
    w.U8(SFX_PROJECTILE);
    WriteProjectileFX(w, ProjectileFX{0, ammo, 255});
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(projectile, msg);
    msg->Release();
    return First<CProjectileFX>(SFX_PROJECTILE);
  }
  EffectData data;
};

TEST_F(ProjectileFXTest, AProjectileCarriesItsTrailFlareLightAndSoundUntilItGoes) {
  const ObjectHandle rocket = client.AddObject(KRVector{0, 100, 0});
  CProjectileFX* fx = Fire(rocket, 4);  // "Rockets": every part
  ASSERT_NE(fx, nullptr);
  EXPECT_TRUE(fx->HasTrail());
  const SfxTestClient::Object* flare = client.Find(fx->Flare());
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(flare->type, 3);
  EXPECT_EQ(flare->flags, 0x201u);
  EXPECT_EQ(flare->file, "Fx\\Glow.spr");
  EXPECT_EQ(flare->scale, (KRVector{0.5f, 0.5f, 0.5f}));
  const SfxTestClient::Object* light = client.Find(fx->Light());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->type, 4);
  EXPECT_EQ(light->flags, 0x21u);
  EXPECT_NEAR(light->lightColour.x, 1.0f, 1e-4f);
  EXPECT_NEAR(light->lightColour.y, 0.502f, 1e-3f);
  EXPECT_NEAR(light->lightColour.z, 0.0f, 1e-4f);
  EXPECT_EQ(light->lightRadius, 150);
  ASSERT_EQ(sounds.Count("Snd\\Whoosh.wav"), 1);
  EXPECT_EQ(sounds.radii.back(), 600);
  const HSOUNDDE sound = fx->FlySound();
  EXPECT_NE(sound, 0u);

  // In flight every part follows the projectile, and the trail leaves smoke segments behind.
  KRRotation turned;
  client.RotateAboutLocalY(turned, 1.0f);
  for (int i = 0; i < 30; ++i) {
    client.Find(rocket)->pos = KRVector{i * 10.0f, 100, 0};
    client.Find(rocket)->rot = turned;
    Step(1.0f / 60);
  }
  const KRVector at{290, 100, 0};
  EXPECT_EQ(client.Find(fx->Flare())->pos, at);
  EXPECT_EQ(client.Find(fx->Flare())->rot, turned);
  EXPECT_EQ(client.Find(fx->Light())->pos, at);
  EXPECT_EQ(host.soundMoves[sound], at);
  EXPECT_GT(Live(SFX_PARTICLETRAILSEGMENT), 0);

  // The projectile goes: its parts go at the next update.
  const ObjectHandle flareHandle = fx->Flare(), lightHandle = fx->Light();
  mgr.OnObjectRemove(rocket);
  Step(1.0f / 60);
  EXPECT_EQ(Live(SFX_PROJECTILE), 0);
  EXPECT_EQ(client.Find(flareHandle), nullptr);
  EXPECT_EQ(client.Find(lightHandle), nullptr);
  ASSERT_EQ(host.killed.size(), 1u);
  EXPECT_EQ(host.killed[0], sound);
}

TEST_F(ProjectileFXTest, WhatARecordLacksIsNotMade) {
  struct Case {
    uint8_t ammo;
    bool effect;
  };
  // 5 "Darts": a fly sound of radius 0 flies silently; 2 "Blanks" has no projectile record;
  // 200 no ammunition at all.
  const Case cases[] = {{5, true}, {2, false}, {200, false}};
  for (const Case& c : cases) {
    mgr.RemoveAll();
    sounds.played.clear();
    const int objects = static_cast<int>(client.objects.size());
    CProjectileFX* fx = Fire(client.AddObject(KRVector{0, 50, 0}), c.ammo);
    EXPECT_EQ(fx != nullptr, c.effect) << int(c.ammo);
    EXPECT_TRUE(sounds.played.empty()) << int(c.ammo);
    EXPECT_EQ(static_cast<int>(client.objects.size()), objects + 1) << int(c.ammo);  // the projectile only
    if (fx) {
      EXPECT_FALSE(fx->HasTrail());
    }
  }
}

}  // namespace
}  // namespace drev::test
