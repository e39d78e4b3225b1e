// A dead body's client half: the fall sounds of the surface under it on its animation keys,
// and its fade once the server says so, both through the router and message 231.
#include <string>

#include "drev/client/sfx/body_fx.h"
#include "engine/server/message_buffer.h"
#include "sfx_fixture.h"
#include "sfx_test_data.h"

namespace drev::test {
namespace {

class BodyFXTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    ASSERT_EQ(data.loaded, 1) << data.errors;
    client.hitSurface = kWallSurface;
  }
  CBodyFX* MakeBody(const KRVector& pos) {
    body = client.AddObject(pos);
    GameMessageWriter w;
    w.U8(SFX_BODY);
    WriteBodyFX(w, BodyFX{3, 7});
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(body, msg);
    msg->Release();
    return First<CBodyFX>(SFX_BODY);
  }
  // A key of the client's animation of an object, as the client shell hands it on.
  void Key(ObjectHandle object, const char* word) {
    std::string copy = word;
    char* argv[] = {copy.data()};
    ArgList args{argv, 1};
    mgr.OnModelKey(object, &args);
  }
  void Fade() {
    GameMessageWriter w;
    WriteBodyFXMessage(w, body, BFX_FADE_OUT);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleObjectFXMsg(msg);
    msg->Release();
  }
  EffectData data;
  ObjectHandle body = 0;
};

TEST_F(BodyFXTest, FallKeysPlayTheSurfaceSoundUnderTheBody) {
  struct Case {
    const char* key;
    float height;  // of the body over the floor
    const char* sound;  // nullptr: none
    float radius;
  };
  const Case cases[] = {
      {"NOISE", 40, "Snd\\Thud.wav", 500}, {"noise", 40, "Snd\\Thud.wav", 500}, {"LaNd", 40, "Snd\\Slam.wav", 900},
      {"NOISES", 40, nullptr, 0},          {"LANDED", 40, nullptr, 0},          {"", 40, nullptr, 0},
      {"NOISE", 120, nullptr, 0},  // nothing within 96 units below
  };
  for (const Case& c : cases) {
    mgr.RemoveAll();
    sounds.played.clear();
    sounds.radii.clear();
    sounds.positions.clear();
    CBodyFX* fx = MakeBody(KRVector{10, c.height, 20});
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->BodyState(), 3u);
    EXPECT_EQ(fx->ClientId(), 7);
    Key(body, c.key);
    if (!c.sound) {
      EXPECT_TRUE(sounds.played.empty()) << c.key << " " << c.height;
      continue;
    }
    ASSERT_EQ(sounds.played.size(), 1u) << c.key;
    EXPECT_EQ(sounds.played[0], c.sound);
    EXPECT_EQ(sounds.radii[0], c.radius);
    EXPECT_EQ(sounds.positions[0], (KRVector{10, c.height, 20}));
  }
  // A surface without a record plays nothing.
  mgr.RemoveAll();
  sounds.played.clear();
  client.hitSurface = 77;
  ASSERT_NE(MakeBody(KRVector{0, 40, 0}), nullptr);
  Key(body, "NOISE");
  EXPECT_TRUE(sounds.played.empty());
}

// The manager hands an object's key to the effects bound to that object only, and not to one
// already asked to go.
TEST_F(BodyFXTest, AnObjectsKeyReachesOnlyTheBodyOfThatObject) {
  ASSERT_NE(MakeBody(KRVector{10, 40, 20}), nullptr);
  const ObjectHandle first = body;
  ASSERT_NE(MakeBody(KRVector{-30, 40, 5}), nullptr);
  const ObjectHandle second = body;
  Key(second, "NOISE");
  ASSERT_EQ(sounds.positions.size(), 1u);
  EXPECT_EQ(sounds.positions[0], (KRVector{-30, 40, 5}));
  Key(client.AddObject(KRVector{0, 40, 0}), "NOISE");
  Key(0, "NOISE");
  EXPECT_EQ(sounds.played.size(), 1u) << "objects without a body effect";
  mgr.OnObjectRemove(first);
  Key(first, "NOISE");
  EXPECT_EQ(sounds.played.size(), 1u) << "a body effect whose object went";
}

TEST_F(BodyFXTest, AFadingBodyGoesFromOpaqueToInvisibleOverThreeSeconds) {
  CBodyFX* fx = MakeBody(KRVector{0, 10, 0});
  ASSERT_NE(fx, nullptr);
  Run(1.0f, 1.0f / 60);
  EXPECT_EQ(client.Find(body)->a, 1.0f);  // untouched until the fade
  Fade();
  EXPECT_EQ(fx->BodyState(), CBodyFX::kFadeState);
  Run(1.5f, 1.0f / 60);
  EXPECT_NEAR(client.Find(body)->a, 0.5f, 0.01f);
  Run(1.5f, 1.0f / 90);
  EXPECT_EQ(client.Find(body)->a, 0.0f);
  Run(2.0f, 1.0f / 60);
  EXPECT_EQ(client.Find(body)->a, 0.0f);
  EXPECT_EQ(Live(SFX_BODY), 1);  // it lives as long as the body
  mgr.OnObjectRemove(body);
  Step(1.0f / 60);
  EXPECT_EQ(Live(SFX_BODY), 0);
}

}  // namespace
}  // namespace drev::test
