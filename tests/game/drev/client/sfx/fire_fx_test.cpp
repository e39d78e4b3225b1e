// The fire effect: its systems, light and sound made from one radius, the attribute texts
// it needs, sparks now and then while it burns, and the sound following the on bit.
#include <cmath>

#include "engine/server/message_buffer.h"
#include "drev/client/sfx/fire_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

// Drives the fire effect through the same message path for each test: a filled body is written
// behind its effect id, read back and handed to the effect manager, and the resulting fire is
// looked up in the manager's list. The server object supplies the fire's position and its on bit,
// while the host's attribute texts name the textures and the sound. The tests then read the fire's
// pieces, the fake client's objects and the recorded sounds. Those sound records add up over a
// whole test, so checks on them compare with an earlier count or expect the total.
class FireFXTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    host.specialFX = {{"FireSmokeTex", "Fx\\Murk.dtx"},
                      {"FireTex", "Fx\\Blaze.dtx"},
                      {"FireTex2", "Fx\\Blaze2.dtx"},
                      {"FireSnd", "Snd\\Crackle.wav"}};
    server = client.AddObject(KRVector{10, 0, 20}, 1);
  }
  // Asks for every piece; the light radius of 150 lies inside the 20 to 300 limits the size test
  // expects, so it passes through unchanged.
  FireFXBody Body(float radius) {
    FireFXBody b;
    b.radius = radius;
    b.soundRadius = 400;
    b.lightRadius = 150;
    b.lightFrequency = 3;
    b.lightOffset = KRVector{0, 30, 0};
    b.lightColor = KRVector{1, 0.5f, 0.2f};
    b.createSmoke = b.createLight = b.createSparks = b.createSound = 1;
    return b;
  }
  // Returns the first fire in the list, or null if none was made. A test that sends again must
  // call RemoveAll first, or it could get the earlier fire back.
  CFireFX* Send(const FireFXBody& b) {
    GameMessageWriter w;
    w.U8(SFX_FIRE);
    WriteFireFX(w, b);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(server, msg);
    msg->Release();
    return First<CFireFX>(SFX_FIRE);
  }
  ObjectHandle server = 0;
};

TEST_F(FireFXTest, EveryPieceIsSizedFromTheOneRadius) {
  struct Case {
    float radius, lightRadius;
    float g, spread1, spread2, lightMin, lightMax;
  };
  // The expected size factor g is radius / 100 held to 0.2 to 5: radius 1000 gives 10, cut to 5,
  // and radius 5 gives 0.05, raised to 0.2. The first flame's spread is 15 * g for the two large
  // fires but 10 * g / 1.5 for the two below g = 1, and the second flame has half of it.
  const Case cases[] = {
      {1000, 500, 5, 75, 37.5f, 300, 330},
      {5, 5, 0.2f, 10 * 0.2f / 1.5f, 5 * 0.2f / 1.5f, 20, 22},
      {50, 150, 0.5f, 10 * 0.5f / 1.5f, 5 * 0.5f / 1.5f, 150, 165},
      {200, 150, 2, 30, 15, 150, 165},
  };
  for (const Case& c : cases) {
    mgr.RemoveAll();
    FireFXBody b = Body(c.radius);
    b.lightRadius = c.lightRadius;
    CFireFX* fire = Send(b);
    ASSERT_NE(fire, nullptr) << c.radius;
    EXPECT_FLOAT_EQ(fire->SizeFactor(), c.g);
    ASSERT_TRUE(fire->Smoke() && fire->Flame(0) && fire->Flame(1) && fire->Light());
    const SMCREATESTRUCT& smoke = fire->Smoke()->Fields();
    EXPECT_STREQ(smoke.szTexture, "Fx\\Murk.dtx");
    EXPECT_FALSE(smoke.bAdditive);
    // The smoke starts above the fire by 20 * g, at most 50: g = 2 gives 40, while g = 5 would
    // give 100 and stops at 50.
    EXPECT_EQ(smoke.vPos, (KRVector{10, std::min(50.0f, 20 * c.g), 20}));
    EXPECT_FLOAT_EQ(smoke.fVolumeRadius, 7.5f * c.g);
    EXPECT_FLOAT_EQ(smoke.fRadius, std::min(7000 * c.g, 9100.0f));
    EXPECT_FLOAT_EQ(smoke.fMinParticleLife, std::clamp(2 * c.g, 0.5f, 6.0f));
    EXPECT_FLOAT_EQ(smoke.fFarDistance, 300 + 300 * c.g);
    const SMCREATESTRUCT& f1 = fire->Flame(0)->Fields();
    const SMCREATESTRUCT& f2 = fire->Flame(1)->Fields();
    EXPECT_STREQ(f2.szTexture, "Fx\\Blaze2.dtx");
    EXPECT_TRUE(f1.bAdditive && f2.bAdditive);
    EXPECT_TRUE(f2.bAlphaOverLife);  // kept from the smoke
    EXPECT_EQ(f1.vPos, (KRVector{10, 0, 20}));
    EXPECT_NEAR(f1.fVolumeRadius, c.spread1, 1e-4f);
    EXPECT_NEAR(f2.fVolumeRadius, c.spread2, 1e-4f);
    EXPECT_EQ(f2.nNumParticles, 5);
    EXPECT_FLOAT_EQ(f2.fCreateDelta, 0.1f);
    EXPECT_FLOAT_EQ(f2.fMaxParticleLife, std::clamp(1.25f * c.g, 0.25f, 2.0f));
    for (CSmokeFX* s : {fire->Smoke(), fire->Flame(0), fire->Flame(1)})
      EXPECT_TRUE(client.Find(s->GetObject())->flags & 0x4000u);

    const LightFXBody& l = fire->Light()->Fields();
    EXPECT_FLOAT_EQ(l.radiusMin, c.lightMin);
    // The upper radius is 1.1 times the limited lower one, so a requested 500 becomes 300 and 330.
    EXPECT_FLOAT_EQ(l.radiusMax, c.lightMax);
    EXPECT_EQ(l.radiusWaveform, 7);
    EXPECT_EQ(l.lightFlags, 0x40u);
    const auto* lightObject = client.Find(fire->Light()->GetObject());
    ASSERT_NE(lightObject, nullptr);
    EXPECT_EQ(lightObject->pos, (KRVector{10, 30, 20}));  // offset from the fire
  }
  // One start for each of the four cases, since RemoveAll does not reset the count.
  EXPECT_EQ(sounds.Count("Snd\\Crackle.wav"), 4);
}

TEST_F(FireFXTest, MissingTexturesFailTheFireAndSmokeOnlyMakesOnlySmoke) {
  struct Case {
    const char* missingKey;
    uint8_t createSmoke, smokeOnly;
    bool made;
    int systems;
  };
  const Case cases[] = {
      {"FireSmokeTex", 1, 0, false, 0},
      {"FireTex2", 1, 0, false, 0},
      {"FireSmokeTex", 0, 0, true, 2},  // no smoke asked for
      {"FireTex", 1, 1, true, 1},       // smoke only: the flames' texture is not read
      {"FireTex", 0, 1, true, 0},       // nothing visible, still a fire
  };
  for (const Case& c : cases) {
    mgr.RemoveAll();
    // Taken after RemoveAll, so a failed fire is measured against a scene without the previous
    // case's pieces.
    const int before = client.CountOfType(6) + client.CountOfType(4);
    auto saved = host.specialFX;
    host.specialFX.erase(c.missingKey);
    FireFXBody b = Body(100);
    b.createSmoke = c.createSmoke;
    b.smokeOnly = c.smokeOnly;
    CFireFX* fire = Send(b);
    // Restored before the checks, so the next case lacks only its own key.
    host.specialFX = saved;
    EXPECT_EQ(fire != nullptr, c.made) << c.missingKey;
    if (fire) {
      EXPECT_EQ((fire->Smoke() ? 1 : 0) + (fire->Flame(0) ? 1 : 0) + (fire->Flame(1) ? 1 : 0), c.systems);
      if (c.smokeOnly) EXPECT_EQ(fire->Light(), nullptr);
    } else {
      EXPECT_EQ(client.CountOfType(6) + client.CountOfType(4), before);  // nothing left behind
    }
  }
}

TEST_F(FireFXTest, SparksAndSoundFollowTheOnBit) {
  CFireFX* fire = Send(Body(100));
  ASSERT_NE(fire, nullptr);
  EXPECT_NE(fire->Sound(), 0u);
  const int steps = 600;
  int sparks = 0;
  for (int i = 0; i < steps; ++i) {
    const uint32_t before = mgr.List(SFX_RANDOMSPARKS).Count();
    Step(1.0f / 60);
    // Counts steps in which the list grew, not sparks: over 600 steps about 60 are expected, and
    // 36 to 84 pass, which leaves room for chance.
    sparks += mgr.List(SFX_RANDOMSPARKS).Count() > before ? 1 : 0;
  }
  EXPECT_GT(sparks, steps / 10 - 25);
  EXPECT_LT(sparks, steps / 10 + 25);

  // Off: the sound stops, no sparks; on again: the sound starts again.
  client.Find(server)->userFlags = 0;
  // Kept before the step, because the fire's handle is 0 once the sound has been stopped.
  const uintptr_t playing = fire->Sound();
  Step(1.0f / 60);
  EXPECT_EQ(fire->Sound(), 0u);
  ASSERT_EQ(host.killed.size(), 1u);
  EXPECT_EQ(host.killed[0], playing);
  mgr.RemoveAll();
  // The server object is still off here, yet the next step stops one more sound, so a new fire
  // starts its sound whatever the bit says.
  fire = Send(Body(100));
  client.Find(server)->userFlags = 0;
  const size_t killedBefore = host.killed.size();
  Step(1.0f / 60);
  EXPECT_EQ(host.killed.size(), killedBefore + 1);
  const uint32_t sparksOff = mgr.List(SFX_RANDOMSPARKS).Count();
  for (int i = 0; i < 100; ++i) Step(1.0f / 60);
  // Sparks already alive may run out meanwhile, so the count may fall but must not rise.
  EXPECT_LE(mgr.List(SFX_RANDOMSPARKS).Count(), sparksOff);
  const int played = sounds.Count("Snd\\Crackle.wav");
  client.Find(server)->userFlags = 1;
  Step(1.0f / 60);
  EXPECT_EQ(sounds.Count("Snd\\Crackle.wav"), played + 1);
  EXPECT_NE(fire->Sound(), 0u);
}

TEST_F(FireFXTest, AFireNeedsTheClientShell) {
  host.shell = false;
  EXPECT_EQ(Send(Body(100)), nullptr);
  EXPECT_EQ(client.CountOfType(6), 0);
}

}  // namespace
}  // namespace drev::test
