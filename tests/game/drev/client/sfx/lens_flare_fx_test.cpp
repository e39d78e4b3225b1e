// Lens flares (alpha, size and blinding by the viewing angle, the console overrides, the
// engine's drawn bit, flares off in VR) and search lights (beam to the first hit, its spin,
// the end light), made through the router from their messages.
#include <cmath>
#include <cstdlib>

#include "app/base/log.h"
#include "engine/server/message_buffer.h"
#include "drev/client/sfx/lens_flare_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

// Sends lens flare and search light messages through the effect router and checks the sprites,
// beams and lights that appear in the fake client. Both fixtures work alike: a test adjusts the
// message fields, Make writes the type byte and body and hands them to the manager with lamp as
// the server object, and the test then steps frames and reads the results back by handle. Fields
// must be set before Make, while the view, console variable, blockers and the lamp's flags may
// change between steps. The environment tunable is cleared before and after each flare test, so
// none inherits another's setting.
class LensFlareTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    unsetenv("VORLEN_LENS_FLARES");
    // The flare's object 1000 ahead of the camera, facing it.
    lamp = client.AddObject(KRVector{0, 0, 1000}, 0x1);
    client.RotationFromForwardUp(client.Find(lamp)->rot, KRVector{0, 0, -1}, KRVector{0, 1, 0});
    flare.createSprite = 1;
    flare.spriteOnly = 1;
    flare.spriteAdditive = 1;
    flare.minAngle = 10;
    flare.minSpriteAlpha = 0.2f;
    flare.maxSpriteAlpha = 1.0f;
    flare.minSpriteScale = 1;
    flare.maxSpriteScale = 3;
    CopyText(flare.spriteFile, "Fx\\Sun.spr");
  }
  void TearDown() override { unsetenv("VORLEN_LENS_FLARES"); }
  CLensFlareFX* Make() {
    GameMessageWriter w;
    w.U8(SFX_LENSFLARE);
    WriteLensFlareFX(w, flare);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(lamp, msg);
    msg->Release();
    return First<CLensFlareFX>(SFX_LENSFLARE);
  }
  // The camera turned away from the flare so that cd x 90 is the viewing value.
  void LookWithValue(float value) {
    // Starts from the identity each time, so calls do not add up. A value of 90 gives acos(1) = 0,
    // straight at the flare; 85 turns the view by acos(0.944), about 0.33 radians.
    client.listenerRot = KRRotation{};
    client.RotateAboutLocalY(client.listenerRot, std::acos(value / 90.0f));
  }
  SfxTestClient::Object& Sprite(CLensFlareFX* fx) { return *client.Find(fx->Sprite()); }
  ObjectHandle lamp = 0;
  LensFlareFX flare;
};

TEST_F(LensFlareTest, TheSpriteGrowsWithTheViewingAngleAndTheConsoleOverridesIt) {
  struct Case {
    float value;      // cd x 90
    float flareMin;   // the console variable, -1 its default
    bool shown;
    float alpha, scale;
  };
  // With minAngle 10 the flare starts at 90 - 10 = 80. A value of 85 is halfway, so alpha is 0.2 +
  // 0.5 * 0.8 = 0.6 and scale 1 + 0.5 * 2 = 2. FlareMin 30 moves the start to 60, which makes 75
  // the halfway point.
  const Case cases[] = {
      {90, -1, true, 1.0f, 3.0f}, {85, -1, true, 0.6f, 2.0f}, {80, -1, true, 0.2f, 1.0f},
      {75, -1, false, 0, 0},      {75, 30, true, 0.6f, 2.0f},
  };
  CLensFlareFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  ASSERT_NE(fx->Sprite(), 0u);
  EXPECT_EQ(Sprite(fx).type, 3);
  EXPECT_EQ(Sprite(fx).flags & ~0x1u, 0x204u);
  EXPECT_EQ(Sprite(fx).flags2, 0x4u);
  EXPECT_EQ(Sprite(fx).file, "Fx\\Sun.spr");
  ASSERT_EQ(client.vars.count("FlareMin"), 1u);
  EXPECT_EQ(client.vars["FlareMin"], -1.0f);
  for (const Case& c : cases) {
    // One effect serves all the cases, so a changed variable has to take effect on the next update
    // and not only at creation.
    client.vars["FlareMin"] = c.flareMin;
    LookWithValue(c.value);
    Step(1.0f / 60);
    EXPECT_EQ((Sprite(fx).flags & 0x1) != 0, c.shown) << c.value << " " << c.flareMin;
    if (!c.shown) continue;
    EXPECT_NEAR(Sprite(fx).a, c.alpha, 1e-3f) << c.value;
    EXPECT_NEAR(Sprite(fx).scale.x, c.scale, 1e-3f) << c.value;
    EXPECT_EQ(Sprite(fx).pos, (KRVector{0, 0, 1000}));
  }
  // The server object's light switched off hides the sprite.
  client.Find(lamp)->userFlags = 0;
  // Looks straight at the flare again, so only the cleared user flag can account for the hidden
  // sprite.
  LookWithValue(90);
  Step(1.0f / 60);
  EXPECT_EQ(Sprite(fx).flags & 0x1, 0u);
}

TEST_F(LensFlareTest, TheObjectItselfFadesWithTheAngleUnlessSpriteOnly) {
  flare.spriteOnly = 0;
  flare.createSprite = 0;
  ASSERT_NE(Make(), nullptr);
  client.Find(lamp)->flags = 0x1;
  LookWithValue(85);
  Step(1.0f / 60);
  // The object fades by the bare fraction, (85 - 80) / 10 = 0.5, in alpha and colour alike; the
  // sprite's alpha range of 0.2 to 1 plays no part.
  EXPECT_NEAR(client.Find(lamp)->a, 0.5f, 1e-3f);
  EXPECT_NEAR(client.Find(lamp)->r, 0.5f, 1e-3f);
  EXPECT_EQ(client.Find(lamp)->flags & 0x1, 0x1u);
  LookWithValue(70);
  Step(1.0f / 60);
  EXPECT_EQ(client.Find(lamp)->flags & 0x1, 0u);
}

TEST_F(LensFlareTest, ABlindingFlareSwellsOnlyWithNothingBetweenAndKeepsItsOwnBit) {
  flare.blindingFlare = 1;
  flare.blindObjectAngle = 10;
  flare.blindCameraAngle = 10;
  flare.minBlindScale = 5;
  flare.maxBlindScale = 9;
  CLensFlareFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  const ObjectHandle wall = client.AddObject(KRVector{0, 0, 500});
  client.Find(wall)->dims = KRVector{50, 50, 5};
  struct Case {
    bool blocked;
    bool blockerIsPlayer;
    bool drawn;  // the engine reports the sprite drawn last frame
    bool blinding;
  };
  // A blocker prevents blinding even when the engine reports the sprite drawn, unless that blocker
  // is the player's own object. With nothing between, blinding does not depend on the drawn
  // report.
  const Case cases[] = {
      {false, false, false, true}, {true, false, false, false}, {true, false, true, false},
      {true, true, true, true},    {false, false, true, true},
  };
  LookWithValue(90);
  for (const Case& c : cases) {
    client.blockers.clear();
    if (c.blocked) client.blockers.push_back(wall);
    client.playerObject = c.blockerIsPlayer ? wall : 0;
    client.drawn.clear();
    if (c.drawn) client.drawn.insert(fx->Sprite());
    Step(1.0f / 60);
    const uint32_t stored = Sprite(fx).flags;
    EXPECT_EQ((stored & 0x10) != 0, c.blinding) << c.blocked << c.blockerIsPlayer << c.drawn;
    // Bits 0x10 and 0x4 change places: a blinding sprite has the first and lacks the second,
    // otherwise the reverse.
    EXPECT_EQ((stored & 0x4) != 0, !c.blinding);
    EXPECT_NEAR(Sprite(fx).scale.x, c.blinding ? 9.0f : 3.0f, 1e-3f);
  }
  // A flare that does not blind never stores the engine's drawn bit.
  mgr.RemoveAll();
  flare.blindingFlare = 0;
  fx = Make();
  ASSERT_NE(fx, nullptr);
  // The drawn set still holds the removed sprite's handle from the last case, so the new sprite
  // has to be entered itself for the check to mean anything.
  client.drawn.insert(fx->Sprite());
  Run(0.1f, 1.0f / 60);
  EXPECT_EQ(Sprite(fx).flags & 0x10, 0u);
}

TEST_F(LensFlareTest, FlaresAreOffInVrUnlessTheTunableSaysOne) {
  struct Case {
    bool vr;
    const char* tunable;
    bool sprite;
  };
  // Without the tunable, VR decides. A set tunable wins both ways: "1" brings the sprite back in
  // VR and "0" removes it outside VR. The effect itself is made in every case, just without a
  // sprite when flares are off.
  const Case cases[] = {{false, nullptr, true}, {true, nullptr, false}, {true, "1", true}, {false, "0", false}};
  for (const Case& c : cases) {
    mgr.RemoveAll();
    host.vr = c.vr;
    if (c.tunable) setenv("VORLEN_LENS_FLARES", c.tunable, 1);
    else unsetenv("VORLEN_LENS_FLARES");
    CLensFlareFX* fx = Make();
    ASSERT_NE(fx, nullptr) << c.vr;
    EXPECT_EQ(fx->Sprite() != 0, c.sprite) << c.vr << " " << (c.tunable ? c.tunable : "-");
    LookWithValue(90);
    Step(1.0f / 60);
  }
  // A flare that wants a sprite without a file fails where flares are on only.
  mgr.RemoveAll();
  // The last case left the tunable at "0", which would keep flares off and let the effect be made
  // without a file.
  unsetenv("VORLEN_LENS_FLARES");
  host.vr = false;
  flare.spriteFile[0] = 0;
  EXPECT_EQ(Make(), nullptr);
  host.vr = true;
  EXPECT_NE(Make(), nullptr);
}

class SearchLightTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    host.specialFX["SearchBeam"] = "Fx\\Beam.abc";
    host.specialFX["SearchSkin"] = "Fx\\Beam.dtx";
    lamp = client.AddObject(KRVector{0, 100, 0}, 0x1);
    // The lamp faces along +x, so the beam's length and the positions along it can be read
    // straight from x coordinates.
    client.RotationFromForwardUp(client.Find(lamp)->rot, KRVector{1, 0, 0}, KRVector{0, 1, 0});
    light.beamLength = 1000;
    light.beamRadius = 8;
    light.beamAlpha = 0.4f;
    light.beamRotationTime = 4;
    light.lightRadius = 200;
    light.beamAdditive = 1;
    light.lightColor = KRVector{255, 128, 0};
    CopyText(light.lensFlare.spriteFile, "Fx\\Glow.spr");
  }
  CSearchLightFX* Make() {
    GameMessageWriter w;
    w.U8(SFX_SEARCHLIGHT);
    WriteSearchLightFX(w, light);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(lamp, msg);
    msg->Release();
    return First<CSearchLightFX>(SFX_SEARCHLIGHT);
  }
  ObjectHandle lamp = 0;
  SearchLightFX light;
};

TEST_F(SearchLightTest, TheBeamReachesTheFirstHitAndSpinsWithItsLightBeforeTheWall) {
  client.wall = true;
  client.wallX = 100;
  CSearchLightFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  // Held by reference so that the checks after later steps see the updated object, not a copy from
  // creation.
  const SfxTestClient::Object& beam = *client.Find(fx->Beam());
  EXPECT_EQ(beam.type, 1);
  EXPECT_EQ(beam.flags & ~0x1u, 0x200u);
  EXPECT_EQ(beam.flags2, 0x4u);
  EXPECT_EQ(beam.file, "Fx\\Beam.abc");
  EXPECT_EQ(beam.skin, "Fx\\Beam.dtx");
  EXPECT_NEAR(beam.a, 0.4f, 1e-6f);
  const SfxTestClient::Object& end = *client.Find(fx->Light());
  EXPECT_EQ(end.flags, 0x41u);
  EXPECT_NEAR(end.lightColour.y, 128.0f / 255, 1e-5f);
  EXPECT_EQ(end.lightRadius, 200);
  EXPECT_TRUE(fx->Flare().Fields().spriteOnly && fx->Flare().Fields().useObjectAngle);

  Run(1.0f, 1.0f / 60);
  EXPECT_NEAR(beam.scale.z, 100, 1e-3f);
  EXPECT_NEAR(beam.scale.x, 8, 1e-6f);
  // The beam object sits at its midpoint: from x = 0 to the wall at 100, that is 50. The end light
  // stops 5 short of the wall, at 95.
  EXPECT_NEAR(beam.pos.x, 50, 1e-3f);
  EXPECT_NEAR(end.pos.x, 95, 1e-3f);
  EXPECT_NEAR(fx->SpinAngle(), 90, 0.5f);  // a quarter turn a second
  // In total 4.5 seconds at 90 degrees a second make 405, which wraps to 45. The other frame
  // length shows that the spin follows time and not the number of frames.
  Run(3.5f, 1.0f / 90);
  EXPECT_NEAR(fx->SpinAngle(), 45, 0.5f);  // past the full turn, around again

  // Without the wall the beam runs its visual range; switched off, beam and light hide.
  client.wall = false;
  Step(1.0f / 60);
  EXPECT_NEAR(beam.scale.z, 1000, 1e-2f);
  client.Find(lamp)->userFlags = 0;
  Step(1.0f / 60);
  EXPECT_EQ(beam.flags & 0x1, 0u);
  EXPECT_EQ(end.flags & 0x1, 0u);
}

TEST_F(SearchLightTest, NoLightAtRadiusOneAndNoEffectWithoutABeamModel) {
  // A light radius of 1 means no end light, yet the beam effect is still made.
  light.lightRadius = 1;
  CSearchLightFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Light(), 0u);
  EXPECT_EQ(client.CountOfType(4), 0);

  mgr.RemoveAll();
  host.specialFX.erase("SearchBeam");
  EXPECT_EQ(Make(), nullptr);
  int logged = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    logged += line.find("[F831] clientbutes SearchBeam is EMPTY") != std::string::npos ? 1 : 0;
  // The log ring is shared by the whole process and may hold the same line from elsewhere, so the
  // count is only bounded from below.
  EXPECT_GE(logged, 1);
}

}  // namespace
}  // namespace drev::test
