// The light effect: waveforms at sample angles (negative angles included), a level light
// made from its message following its server object's on bit, and the world light
// animation it drives.
#include <cmath>
#include <vector>

#include "engine/assets/light_anim_registry.h"
#include "engine/assets/world_file.h"
#include "engine/server/message_buffer.h"
#include "drev/client/sfx/light_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

constexpr float kTurn = 6.28318f;

// An angle that lands in entry i of a table of `scale` steps a turn.
float TableAngle(int i, int scale) { return (i + 0.5f) / scale * kTurn; }

TEST(LightWaveformTest, EachKindAtSampleAngles) {
  struct Case {
    uint8_t kind;
    float angle;
    float want;  // between 2 and 6
  };
  const Case cases[] = {
      {LWF_NONE, 1.0f, 6},
      {12, 1.0f, 6},
      {LWF_SQUARE, 1.0f, 2},
      {LWF_SQUARE, 3.14159f, 2},
      {LWF_SQUARE, 4.0f, 6},
      {LWF_SAW, 1.570795f, 4},
      {LWF_SAW, 4.712385f, 4},
      {LWF_SAW, 3.14159f, 6},
      {LWF_RAMPUP, 0, 2},
      {LWF_RAMPUP, 3.14159f, 4},
      {LWF_RAMPDOWN, 0, 6},
      {LWF_RAMPDOWN, 4.712385f, 3},
      {LWF_SINE, 1.570795f, 6},
      {LWF_SINE, 4.712385f, 2},
      {LWF_FLICKER1, 0, 2},
      {LWF_FLICKER1, TableAngle(2, 63), 6},
      {LWF_FLICKER2, 0, 3},
      {LWF_FLICKER2, TableAngle(2, 63), 6},
      {LWF_FLICKER3, TableAngle(11, 63), 4},
      {LWF_FLICKER3, TableAngle(19, 63), 3},
      {LWF_FLICKER4, 0, 2},
      {LWF_FLICKER4, TableAngle(16, 127), 6},
      {LWF_FLICKER4, TableAngle(19, 127), 5},
      {LWF_FLICKER4, TableAngle(100, 127), 2},
      {LWF_STROBE, 0, 6},
      {LWF_STROBE, TableAngle(3, 63), 5},
      {LWF_STROBE, TableAngle(40, 63), 2},
      {LWF_SEARCH, 0.785397f, 4},
      {LWF_SEARCH, 1.570795f, 6},
      {LWF_SEARCH, 4.0f, 2},
      // Whole turns are dropped.
      {LWF_RAMPUP, 3.14159f + 2 * kTurn, 4},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(EvaluateLightWaveform(c.kind, 2, 6, c.angle), c.want, 1e-3f)
        << "kind " << int(c.kind) << " angle " << c.angle;
}

TEST(LightWaveformTest, NegativeAnglesWrapIntoTheTurn) {
  // A negative frequency or phase gives a negative angle: it reads the table entry of the
  // same point of the turn, never one below the table.
  const float angles[] = {-0.05f, -1.0f, -3.3f, -kTurn - 0.2f, -1000.0f};
  for (uint8_t kind = 0; kind <= 11; ++kind)
    for (float a : angles) {
      float wrapped = std::fmod(a, kTurn) + kTurn;
      const float got = EvaluateLightWaveform(kind, 2, 6, a);
      EXPECT_NEAR(got, EvaluateLightWaveform(kind, 2, 6, wrapped), 1e-3f) << int(kind) << " " << a;
      EXPECT_GE(got, 2 - 1e-3f);
      EXPECT_LE(got, 6 + 1e-3f);
    }
  // Flicker1 just before a whole turn reads its last entries (1 then 0 ... F1[62] = 0).
  EXPECT_NEAR(EvaluateLightWaveform(LWF_FLICKER1, 2, 6, -0.05f), 2, 1e-4f);
  EXPECT_NEAR(EvaluateLightWaveform(LWF_STROBE, 2, 6, -0.05f), 2, 1e-4f);
  EXPECT_NEAR(EvaluateLightWaveform(LWF_SQUARE, 2, 6, NAN), 2, 1e-4f);
}

class LightFXTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    server = client.AddObject(KRVector{100, 50, 0}, 1);
  }
  void TearDown() override { drev::assets::LightAnimRegistry::Instance().Rebuild(drev::assets::WorldFile{}); }
  LightFXBody Body() {
    LightFXBody b;
    b.colour = KRVector{255 / 511.0f, 0, 100 / 511.0f};
    b.lightFlags = LIGHTFX_DONT_LIGHT_BACKFACING;
    b.intensityMin = 0.5f;
    b.intensityMax = 1;
    b.intensityFreq = 1;
    b.radiusMin = 100;
    b.radiusMax = 300;
    b.radiusFreq = 1;
    return b;
  }
  CLightFX* Send(const LightFXBody& b) {
    GameMessageWriter w;
    w.U8(SFX_LIGHT);
    WriteLightFX(w, b);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(server, msg);
    msg->Release();
    return First<CLightFX>(SFX_LIGHT);
  }
  SfxTestClient::Object* Light(CLightFX* fx) { return fx ? client.Find(fx->GetObject()) : nullptr; }

  ObjectHandle server = 0;
};

TEST_F(LightFXTest, ALightWithoutWaveformsShinesAtItsMaximaAndFollowsTheOnBit) {
  client.Find(server)->userFlags = 1;
  CLightFX* fx = Send(Body());
  ASSERT_NE(fx, nullptr);
  SfxTestClient::Object* light = Light(fx);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->type, 4);
  EXPECT_EQ(light->flags, LIGHTFX_DONT_LIGHT_BACKFACING | 0x1u);
  EXPECT_EQ(light->pos, (KRVector{100, 50, 0}));
  EXPECT_FLOAT_EQ(light->lightRadius, 300);
  // Intensity 1: each channel gets 0.5 added, then clamps.
  EXPECT_NEAR(light->lightColour.x, 255 / 511.0f + 0.5f, 1e-5f);
  EXPECT_NEAR(light->lightColour.y, 0.5f, 1e-5f);
  EXPECT_NEAR(light->lightColour.z, 100 / 511.0f + 0.5f, 1e-5f);

  // It follows the server object; switched off it hides at its minimum radius, and switched
  // on again a light without a radius waveform keeps that minimum.
  client.Find(server)->pos = KRVector{0, 0, 10};
  Step(1.0f / 60);
  EXPECT_EQ(light->pos, (KRVector{0, 0, 10}));
  EXPECT_FLOAT_EQ(light->lightRadius, 300);
  client.Find(server)->userFlags = 0;
  Step(1.0f / 60);
  EXPECT_FLOAT_EQ(light->lightRadius, 100);
  EXPECT_EQ(light->flags & 0x1u, 0u);
  client.Find(server)->userFlags = 1;
  Step(1.0f / 60);
  EXPECT_FLOAT_EQ(light->lightRadius, 100);
  EXPECT_EQ(light->flags & 0x1u, 0x1u);

  // The effect goes with its server object's removal.
  mgr.OnObjectRemove(server);
  Step(1.0f / 60);
  EXPECT_EQ(Live(SFX_LIGHT), 0);
  EXPECT_EQ(client.CountOfType(4), 0);
}

TEST_F(LightFXTest, WaveformsDriveRadiusAndIntensityFromGameTime) {
  client.Find(server)->userFlags = 1;
  LightFXBody b = Body();
  b.colour = KRVector{};
  b.radiusWaveform = LWF_SQUARE;
  b.radiusMin = -50;
  b.radiusMax = 20000;
  b.intensityWaveform = LWF_RAMPUP;
  b.intensityFreq = -1;  // runs backwards through the turn
  CLightFX* fx = Send(b);
  ASSERT_NE(fx, nullptr);
  SfxTestClient::Object* light = Light(fx);
  // Game time 0: square gives the minimum, clamped to 0.
  EXPECT_FLOAT_EQ(light->lightRadius, 0);
  EXPECT_NEAR(light->lightColour.x, 0.5f, 1e-6f);  // colour 0 at any intensity
  client.time = 4.0f - 1.0f / 60;
  Step(1.0f / 60);  // time 4: square gives the maximum, clamped to 10000
  EXPECT_FLOAT_EQ(light->lightRadius, 10000);
  EXPECT_FLOAT_EQ(fx->CurrentRadius(), 10000);
  // Ramp up at -4 rad = 2.28318 into the turn: fraction 2.28318 / 6.28318.
  EXPECT_NEAR(fx->IntensityFraction(), 2.28318f / kTurn, 1e-4f);
}

TEST_F(LightFXTest, ALightDrivesItsWorldLightAnimationUntilTheWorldIsRebuilt) {
  drev::assets::WorldFile world;
  world.light_anims.resize(2);
  world.light_anims[0].name = "Other__LA";
  world.light_anims[1].name = "Lamp__LA";
  world.light_anims[1].frame_count = 4;
  auto& registry = drev::assets::LightAnimRegistry::Instance();
  registry.Rebuild(world);
  client.lightAnims = true;
  const uint32_t index = client.lightAnim.FindLightAnim("Lamp__LA");
  ASSERT_EQ(index, 2u);

  client.Find(server)->userFlags = 1;
  LightFXBody b = Body();
  b.intensityWaveform = LWF_SQUARE;
  b.useLightAnim = 1;
  b.lightAnim = index;
  client.time = 4.0f;  // square at its maximum: fraction 1
  CLightFX* fx = Send(b);
  ASSERT_NE(fx, nullptr);
  drev::assets::LightAnimInfo info;
  ASSERT_TRUE(registry.GetInfo(index, &info));
  EXPECT_EQ(info.frame1, 0);
  EXPECT_EQ(info.frame2, 0);
  EXPECT_NEAR(info.percent, 1.0f, 1e-3f);

  client.time = 1.0f - 1.0f / 60;
  Step(1.0f / 60);  // square at its minimum: fraction 0
  ASSERT_TRUE(registry.GetInfo(index, &info));
  EXPECT_NEAR(info.percent, 0.0f, 1e-3f);

  client.Find(server)->userFlags = 0;
  Step(1.0f / 60);
  ASSERT_TRUE(registry.GetInfo(index, &info));
  EXPECT_EQ(info.frame1, -1);
  EXPECT_EQ(info.frame2, -1);

  // A new world: the old index is left alone, even though it names an animation again.
  registry.Rebuild(world);
  drev::assets::LightAnimInfo rebuilt;
  ASSERT_TRUE(registry.GetInfo(index, &rebuilt));
  client.Find(server)->userFlags = 1;
  Step(1.0f / 60);
  mgr.RemoveAll();
  ASSERT_TRUE(registry.GetInfo(index, &info));
  EXPECT_EQ(info.frame1, rebuilt.frame1);
  EXPECT_EQ(info.frame2, rebuilt.frame2);
  EXPECT_EQ(info.percent, rebuilt.percent);
}

TEST_F(LightFXTest, NoServerObjectOrNoLightObjectMakesNoEffect) {
  LightFXBody b = Body();
  server = 0;
  EXPECT_EQ(Send(b), nullptr);
  server = client.AddObject(KRVector{}, 1);
  client.failCreate = true;
  EXPECT_EQ(Send(b), nullptr);
  EXPECT_EQ(Live(SFX_LIGHT), 0);
}

}  // namespace
}  // namespace drev::test
