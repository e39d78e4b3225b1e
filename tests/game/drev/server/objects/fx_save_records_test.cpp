// Each effect, display and sprite object saved through the engine's save file and restored
// from it: the class's own fields lead its record in the order they are written, the
// restored object writes the same record again, keeps the effect message the engine stored
// with it and writes no new one.
#include <gtest/gtest.h>

#include <functional>

#include "fx_fixture.h"
#include "drev/server/objects/lights_emitters.h"
#include "drev/server/objects/sound_display.h"
#include "drev/server/objects/steam_sprites.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

class SaveRecordTest : public testing::Test, public FxFramework {
 protected:
  std::vector<uint8_t> Blob(BaseClass* object) {
    auto* writer = drev::compat::MessageBuffer::CreateWriter();
    object->HandleEngineMessage(MID_SAVEOBJECT, writer, 0);
    uint64_t count = 0;
    const uint8_t* bytes = writer->GetWrittenBytes(&count);
    std::vector<uint8_t> out(bytes, bytes + count);
    writer->Release();
    return out;
  }
  BaseClass* Named(const char* name) {
    ObjectHandle found[2];
    ObjectHandleArray list{found, 2, 0};
    engine.FindNamedObjects(name, list, nullptr, 2);
    return list.count == 1 ? engine.HandleToObject(found[0]) : nullptr;
  }
};

struct Case {
  const ServerClassRecord* cls;
  const char* name;
  std::vector<Prop> props;
  std::function<void(GameMessageWriter&)> own;  // the class's own fields, in saved order
};

TEST_F(SaveRecordTest, ObjectsComeBackFromTheSaveFileWithTheirFields) {
  const Case cases[] = {
      {&ScreenShake_ClassRecord, "Quake",
       {Vec("Amount", {2, 3, 4}), Long("NumShakes", 3), Real("Frequency", 0.5f), Real("AreaOfEffect", 700),
        Real("SoundRadius", 250), Text("ShakeSound", "Snd\\rumble.wav")},
       [](GameMessageWriter& w) {
         w.Vector({2, 3, 4});
         w.Float(3), w.Float(700), w.Float(0.5f), w.Float(250);
         w.String("Snd\\rumble.wav");
       }},
      {&Video_ClassRecord, "Screen", {Bool("StartOn", false), Text("Video", "Movies\\intro.bik")},
       [](GameMessageWriter& w) {
         w.U8(0);
         w.String("Movies\\intro.bik");
       }},
      {&Lightning_ClassRecord, "Bolt", {Bool("StartOn", false)}, [](GameMessageWriter& w) { w.U8(0); }},
      {&PolyGrid_ClassRecord, "Pool", {Vec("Dims", {16, 2, 16})}, [](GameMessageWriter&) {}},
      {&CClientFX_ClassRecord, "Sparkle", {Text("FxName", "Sparkle1"), Bool("Loop", false)},
       [](GameMessageWriter& w) {
         w.String("Sparkle1");
         w.U8(0);
       }},
      {&Fire_ClassRecord, "Blaze", {Bool("StartOn", false)}, [](GameMessageWriter& w) { w.U8(0); }},
      {&ClientLightFX_ClassRecord, "Glow", {Real("LifeTime", 30), Bool("LightSwitch", false)},
       [](GameMessageWriter& w) {
         w.U8(0), w.U8(0);  // switch, from level (placed by the level: 0)
         w.Float(30), w.Float(10);  // life time, start time
       }},
      {&Steam_ClassRecord, "Jet",
       {Real("Damage", 4), Real("Lifetime", 6), Bool("StartActive", true), Real("Range", 90),
        Text("SoundName", "Snd\\hiss.wav"), Colour("Color1", {1, 2, 3})},
       [](GameMessageWriter& w) {
         w.Float(4), w.Float(6);
         w.U8(1), w.U8(1);                   // start active, on
         w.Float(10), w.Float(6), w.Float(0);  // life timer: start, duration, pause
         for (float v : {90.0f, 75.0f, 300.0f, 10000.0f, 0.5f, 0.0f, 1.0f, 2.0f, 0.2f, 10.0f}) w.Float(v);
         w.U8(2);
         w.String("Snd\\hiss.wav");
         w.String("SFX\\Impact\\Spr\\Smoke.spr");
         w.Vector({}), w.Vector({}), w.Vector({1, 2, 3}), w.Vector({});
       }},
      {&ScaleSprite_ClassRecord, "Poster",
       {Real("ScaleX", 2), Colour("Color", {255, 0, 0}), Real("Alpha", 0.25f), Bool("Rotatable", true),
        Bool("StartOn", false), Text("DestroyedFilename", "spr\\torn.spr")},
       [](GameMessageWriter& w) {
         w.Vector({2, 0.5f, 1}), w.Vector({1, 0, 0});
         w.Float(0.25f);
         w.U8(0), w.U8(1), w.U8(0);  // flush, rotatable, start on
         w.U32(0x24);                // glow and z-bias
         w.String("");
         w.String("spr\\torn.spr");
       }},
      {&ObjectiveSprite_ClassRecord, "Goal", {Long("ObjectiveNumber", 3), Bool("StartOn", true)},
       [](GameMessageWriter& w) { w.U8(3), w.U8(1); }},
      {&Sprinkles_ClassRecord, "Snow", {Text("SkinName0", "")}, [](GameMessageWriter&) {}},
  };
  struct Kept {
    std::vector<uint8_t> blob, effect;
  };
  std::vector<Kept> kept;
  std::vector<ObjectLink> links(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    BaseClass* object = FromWorld(*c.cls, c.name, c.props);
    ASSERT_NE(object, nullptr);
    kept.push_back({Blob(object), Record(object->GetHandle())->effectMessage});
    GameMessageWriter own;
    c.own(own);
    const std::vector<uint8_t> prefix(own.Data(), own.Data() + own.Size());
    ASSERT_GE(kept.back().blob.size(), prefix.size());
    EXPECT_EQ(HexBytes(std::vector<uint8_t>(kept.back().blob.begin(), kept.back().blob.begin() + prefix.size())),
              HexBytes(prefix));
    links[i].handle = object->GetHandle();
    links[i].next = i + 1 < links.size() ? &links[i + 1] : nullptr;
  }
  TempDir dir;
  const std::string path = (dir / "objects.sav").string();
  ObjectList list{&links[0], static_cast<uint32_t>(links.size())};
  ASSERT_EQ(engine.SaveObjects(path.c_str(), &list, 0, 0), KR_OK);
  for (const ObjectLink& l : links) engine.RemoveObject(l.handle);
  EndTick();
  const size_t effects = engine.effects.size();
  ASSERT_EQ(engine.RestoreObjects(path.c_str(), 0, 0), KR_OK);
  EXPECT_EQ(engine.effects.size(), effects);  // a restored object writes no effect again
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    BaseClass* back = Named(cases[i].name);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(HexBytes(Blob(back)), HexBytes(kept[i].blob));
    EXPECT_EQ(Record(back->GetHandle())->effectMessage, kept[i].effect);
  }
}

// A particle system is loaded with the world every time, so the engine's restore passes it
// by; its record still reads back into the object.
TEST_F(SaveRecordTest, ParticleSystemRecordReadsBack) {
  auto* ps = FromWorld<ParticleSystem>(ParticleSystem_ClassRecord, "Dust", {Bool("StartOn", false)});
  const std::vector<uint8_t> blob = Blob(ps);
  ASSERT_FALSE(blob.empty());
  EXPECT_EQ(blob[0], 0);
  auto* back = SaveAndRestore(ps, ParticleSystem_ClassRecord);
  EXPECT_FALSE(back->IsOn());
  EXPECT_EQ(Blob(back), blob);
}

}  // namespace
}  // namespace drev::test
