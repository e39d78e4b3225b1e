// The explosion effect: its impact record played once through the router, then gone.
#include "engine/server/message_buffer.h"
#include "drev/client/sfx/explosion_fx.h"
#include "sfx_fixture.h"
#include "sfx_test_data.h"

namespace drev::test {
namespace {

class ExplosionFXTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    ASSERT_EQ(data.loaded, 1) << data.errors;
  }
  void Send(uint8_t impact) {
    ExplosionFX e;
    e.impactFXId = impact;
    e.radius = 200;
    e.position = KRVector{30, 40, 50};
    GameMessageWriter w;
    w.U8(SFX_EXPLOSION);
    WriteExplosionFX(w, e);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(0, msg);
    msg->Release();
  }
  EffectData data;
};

TEST_F(ExplosionFXTest, AnExplosionPlaysItsImpactRecordOnceAndGoes) {
  Send(1);  // "SoftHit": its sound at the explosion
  EXPECT_EQ(sounds.Count("Snd\\Soft.wav"), 1);
  ASSERT_FALSE(sounds.positions.empty());
  EXPECT_EQ(sounds.positions.back(), (KRVector{30, 40, 50}));
  EXPECT_EQ(Live(SFX_EXPLOSION), 0);
  Step(1.0f / 60);
  EXPECT_EQ(sounds.Count("Snd\\Soft.wav"), 1);

  // An impact id without a record makes nothing.
  const size_t played = sounds.played.size();
  const int objects = static_cast<int>(client.objects.size());
  Send(9);
  EXPECT_EQ(sounds.played.size(), played);
  EXPECT_EQ(static_cast<int>(client.objects.size()), objects);
  EXPECT_EQ(Live(SFX_EXPLOSION), 0);
}

}  // namespace
}  // namespace drev::test
