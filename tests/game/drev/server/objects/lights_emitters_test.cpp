// The effect emitters' messages byte for byte per effect id, written once (a restored
// object writes nothing again), the poly grid's minimum, and whole-text trigger words.
#include <gtest/gtest.h>

#include "fx_fixture.h"
#include "drev/server/objects/lights_emitters.h"

namespace drev::test {
namespace {

// Creates effect emitters in a test engine from a class record and properties, then reads the
// messages kept in engine.effects. A kept message holds the handle it is bound to and its bytes,
// starting with the effect id. Expected bytes are written by hand and compared as hex text. The
// other tests send trigger words, advance the clock or save and restore, then look at user flags,
// message counts or whether a handle is still alive.
std::string Hex(const GameMessageWriter& w) { return HexBytes(w.Data(), w.Size()); }

class EmitterTest : public testing::Test, public FxFramework {
 protected:
  // Returns the first message bound to the object, or null when there is none or the object is
  // null. The pointer refers to an element of engine.effects, so read it before creating another
  // emitter.
  const KeptMessage* EffectOf(BaseClass* o) {
    for (const KeptMessage& m : engine.effects) {
      if (o && m.object == o->GetHandle()) return &m;
    }
    return nullptr;
  }
};

TEST_F(EmitterTest, GoldenBytesPerEffectId) {
  // Each object's message against the layout written field by field.
  auto* fire = FromWorld(Fire_ClassRecord, "F", {Real("Radius", 50), Colour("LightColor", {255, 0, 51}),
                                                  Bool("BlackSmoke", true)});
  // Apart from the radius 50, the colour and BlackSmoke, these are defaults. The colour is divided
  // by 255, so {255, 0, 51} goes out as {1, 0, 0.2}.
  GameMessageWriter f;
  f.U8(30);
  for (float v : {50.0f, 300.0f, 125.0f, 0.0f, 3.0f}) f.Float(v);
  f.Vector({0, 0, 0});
  f.Vector({1, 0, 0.2f});
  for (uint8_t b : {1, 1, 1, 1, 1, 0}) f.U8(b);

  auto* video = FromWorld(Video_ClassRecord, "V", {Text("Video", "Movies\\a.bik")});
  GameMessageWriter v;
  v.U8(45);
  v.String("Movies\\a.bik");

  auto* ps = FromWorld(ParticleSystem_ClassRecord, "P", {Long("ParticleFlags", 5)});
  GameMessageWriter p;
  p.U8(3);
  for (int i = 0; i < 5; ++i) p.Vector({});
  // The given ParticleFlags, the integer 5, goes out as the leading float; the second 5.0 is the
  // default particle lifetime.
  for (float x : {5.0f, 0.01f, 0.01f, 1.0f, 0.0f, 5.0f, 1000.0f, -500.0f, 0.0f, 5000.0f}) p.Float(x);
  p.String("SFX\\Particle\\particle.dtx");

  auto* light = FromWorld(ClientLightFX_ClassRecord, "L",
                          {Colour("Color", {255, 255, 255}), Real("IntensityMax", 300), Real("RadiusMin", -5),
                           Real("IntensityPhase", 180), Bool("UseLightAnims", false), Bool("SolidLightFlag", true)});
  // Out-of-range values are clamped: IntensityMax 300 becomes 255 and RadiusMin -5 becomes 0. The
  // phase of 180 degrees goes out in radians, as pi. White is 255 / 511 per component here, not 1
  // as in the fire's scaling.
  GameMessageWriter l;
  l.U8(21);
  l.Vector({255 / 511.0f, 255 / 511.0f, 255 / 511.0f});
  l.U32(0x10);
  l.Float(0.5f), l.Float(255), l.U8(0), l.Float(4), l.Float(3.14159265358979323846f);
  l.Float(0), l.Float(500), l.U8(0), l.Float(4), l.Float(0);
  l.String(""), l.String(""), l.U8(0);

  auto* bolt = FromWorld(Lightning_ClassRecord, "B",
                         {Vec("EndPos", {0, 0, 5}), Long("NumSegments", 300), Bool("SmallToBig", true),
                          Bool("Constant", true)},
                         {1, 2, 3});
  // The bolt starts at the object's own position. NumSegments travels in one byte and is capped:
  // 300 is sent as 255, where plain truncation would give 300 - 256 = 44.
  GameMessageWriter b;
  b.U8(28);
  b.Vector({1, 2, 3}), b.Vector({0, 0, 5});
  for (int i = 0; i < 5; ++i) b.Vector({});
  for (float x : {1.0f, 0.0f, 50.0f, 100.0f, 0.5f, 0.1f, 0.5f, 2.0f, 100.0f, 2000.0f, 3000.0f}) b.Float(x);
  for (uint8_t x : {3, 255, 0, 1, 1, 1, 0}) b.U8(x);
  b.String("sfx\\test\\fxtest35.dtx");

  auto* grid = FromWorld(PolyGrid_ClassRecord, "G", {Vec("Dims", {64, 4, 64}), Colour("Color1", {255, 255, 255}),
                                                      Long("NumPolies", 40000)});
  // White packs into the 16-bit value 0xFFFF. NumPolies is capped at 0x7fff, so 40000 is sent as
  // 32767 although it would fit an unsigned 16-bit field.
  GameMessageWriter g;
  g.U8(1);
  g.Vector({64, 4, 64});
  g.U16(0xFFFF), g.U16(0);
  for (float x : {15.0f, 15.0f, 15.0f, 15.0f, 10.0f, 10.0f, 10.0f, 10.0f, 0.7f}) g.Float(x);
  g.String("Tex\\Water\\Wa01\\Wa0001.dtx");
  g.U16(0x7fff);
  for (uint8_t x : {0, 0, 1, 50, 10, 30, 20}) g.U8(x);

  const struct {
    BaseClass* object;
    const GameMessageWriter* expected;
  } cases[] = {{fire, &f}, {video, &v}, {ps, &p}, {light, &l}, {bolt, &b}, {grid, &g}};
  for (const auto& c : cases) {
    const KeptMessage* m = EffectOf(c.object);
    ASSERT_NE(m, nullptr);
    SCOPED_TRACE(static_cast<int>(m->bytes[0]));
    EXPECT_EQ(HexBytes(m->bytes), Hex(*c.expected));
  }
  // EffectOf stops at an object's first message, so only this count would reveal an emitter that
  // sent twice.
  EXPECT_EQ(engine.effects.size(), 6u);
}

TEST_F(EmitterTest, RestoredObjectsWriteNothingAgain) {
  auto* fire = FromWorld<Fire>(Fire_ClassRecord, "F", {Bool("StartOn", false)});
  auto* light = FromWorld<ClientLightFX>(ClientLightFX_ClassRecord, "L", {});
  const size_t before = engine.effects.size();
  auto* fireBack = SaveAndRestore(fire, Fire_ClassRecord);
  SaveAndRestore(light, ClientLightFX_ClassRecord);
  EXPECT_EQ(engine.effects.size(), before);
  EXPECT_FALSE(fireBack->IsOn());
}

TEST_F(EmitterTest, PolyGridBelowFourPoliesOrWithoutDimsSendsNothing) {
  FromWorld(PolyGrid_ClassRecord, "G1", {Vec("Dims", {8, 8, 8}), Long("NumPolies", 3)});
  FromWorld(PolyGrid_ClassRecord, "G2", {});
  EXPECT_TRUE(engine.effects.empty());
  FromWorld(PolyGrid_ClassRecord, "G3", {Vec("Dims", {8, 8, 8}), Long("NumPolies", 4)});
  EXPECT_EQ(engine.effects.size(), 1u);
}

TEST_F(EmitterTest, TriggerWordsCompareTheWholeText) {
  auto* light = FromWorld(ClientLightFX_ClassRecord, "L", {});
  auto* fire = FromWorld<Fire>(Fire_ClassRecord, "F", {});
  struct Case {
    BaseClass* target;
    const char* text;
    uint32_t userFlags;
  } cases[] = {
      {light, "TOGGLE", 0}, {light, "toggle", 1}, {light, "OFF ", 1},  // a trailing blank matches nothing
      {light, "OFF;ON", 1}, {light, "off", 0},    {light, "ON", 1},
      {fire, "OFF", 0},     {fire, "ON", 1},      {fire, "ON; REMOVE", 1},
  };
  // The rows run in order on the same two objects, so an expected flag can depend on the rows
  // before it. "OFF;ON" is not split into two commands and leaves the light on; "ON; REMOVE"
  // likewise leaves the fire alive for the removal below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Trigger(c.target, c.text);
    EXPECT_EQ(UserFlags(c.target) & 1u, c.userFlags);
  }
  // The handle is taken first because the object is gone after EndTick and its pointer must not be
  // used then.
  const ObjectHandle h = fire->GetHandle();
  Trigger(fire, "remove");
  EndTick();
  EXPECT_FALSE(Alive(h));
}

TEST_F(EmitterTest, LightLifeTimeAndOneTimeLightning) {
  auto* lit = FromWorld(ClientLightFX_ClassRecord, "L3", {Real("LifeTime", 3)});
  auto* dark = FromWorld(ClientLightFX_ClassRecord, "L4", {Real("LifeTime", 3), Bool("LightSwitch", false)});
  auto* forever = FromWorld(ClientLightFX_ClassRecord, "L0", {});
  const ObjectHandle handles[3] = {lit->GetHandle(), dark->GetHandle(), forever->GetHandle()};
  // 2.8 is short of the LifeTime of 3, and 2.8 + 0.5 = 3.3 is past it. The switched-off light with
  // the same LifeTime stays, as does the one that gives none.
  Advance(2.8f);
  EXPECT_TRUE(Alive(handles[0]));
  Advance(0.5f);
  EXPECT_FALSE(Alive(handles[0]));
  EXPECT_TRUE(Alive(handles[1]));
  EXPECT_TRUE(Alive(handles[2]));
  auto* once = FromWorld(Lightning_ClassRecord, "Once", {Bool("OneTimeOnly", true)});
  const ObjectHandle bolt = once->GetHandle();
  EXPECT_EQ(engine.effects.back().object, 0u);  // instant, bound to nothing
  EXPECT_EQ(engine.effects.back().bytes[0], 28);
  EndTick();
  EXPECT_FALSE(Alive(bolt));
}

TEST_F(EmitterTest, LightHitPointsFallBackToTheDamageGroup) {
  struct Case {
    const char* what;
    std::vector<Prop> props;
    float hitPoints, armor;
  } cases[] = {
      // The damage group's rows come first in the table: a missing HitPoints reads 100.
      {"from the table", {}, 100, 100},
      {"given", {Real("HitPoints", 5), Real("Armor", 0)}, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* light = FromWorld<ClientLightFX>(ClientLightFX_ClassRecord, "L", c.props);
    // The maximum follows the given hit points, and a given armour of 0 is kept instead of being
    // taken for a missing value, which reads 100.
    EXPECT_EQ(light->Damage().GetHitPoints(), c.hitPoints);
    EXPECT_EQ(light->Damage().GetMaxHitPoints(), c.hitPoints);
    EXPECT_EQ(light->Damage().GetArmor(), c.armor);
  }
}

TEST_F(EmitterTest, EmittersMadeByCodeStartFromTheirTableDefaults) {
  auto* ps = Plain(ParticleSystem_ClassRecord, "P");
  auto* bolt = Plain(Lightning_ClassRecord, "B", {4, 5, 6});
  ParticleSystemFXBody p;
  {
    const KeptMessage* m = EffectOf(ps);
    ASSERT_NE(m, nullptr);
    // The reader takes the body alone, so the view starts after the effect id byte.
    GameBodyView v(m->bytes.data() + 1, m->bytes.size() - 1);
    ReadParticleSystemFX(v, &p);
  }
  // Fields not set here must equal the body's own initial values.
  ParticleSystemFXBody expectedP;
  expectedP.burstWait = 0.01f, expectedP.burstWaitMin = 0.01f, expectedP.burstWaitMax = 1;
  expectedP.particleLifetime = 5, expectedP.particleRadius = 1000, expectedP.particleGravity = -500;
  expectedP.maxViewDistance = 5000;
  EXPECT_EQ(p, expectedP);

  LightningFXBody l;
  {
    const KeptMessage* m = EffectOf(bolt);
    ASSERT_NE(m, nullptr);
    GameBodyView v(m->bytes.data() + 1, m->bytes.size() - 1);
    ReadLightningFX(v, &l);
  }
  LightningFXBody expectedL;
  expectedL.start = {4, 5, 6};
  expectedL.alphaStart = 1, expectedL.minWidth = 50, expectedL.maxWidth = 100, expectedL.lifetime = 0.5f;
  expectedL.alphaLifetime = 0.1f, expectedL.minDelay = 0.5f, expectedL.maxDelay = 2, expectedL.perturb = 100;
  expectedL.lightRadius = 2000, expectedL.soundRadius = 3000, expectedL.widthStyle = 2, expectedL.numSegments = 15;
  expectedL.createLight = 1, expectedL.playSound = 1, expectedL.additive = 1;
  EXPECT_EQ(l, expectedL);
}

}  // namespace
}  // namespace drev::test
