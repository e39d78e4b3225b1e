// The mine marker: made and shown only in the sunglasses' mine-detecting mode, sized from
// the message or the mine's dimensions, pulsing a second at a time.
#include "engine/server/message_buffer.h"
#include "drev/client/sfx/mine_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

// Sends mine messages through the effect router and follows the marker each effect makes in the
// fake client. Send places a new mine and returns its effect; the tests then set the host's
// sunglasses mode and step frames, since the marker is made during an update and not on arrival of
// the message. Pulses are checked through the marker's creation fields, which are rewritten as
// each one starts.
class MineFXTest : public SfxFixture {
 protected:
  CMineFX* Send(float size, float radius) {
    mine = client.AddObject(KRVector{50, 0, 60});
    client.Find(mine)->dims = KRVector{10, 10, 10};
    GameMessageWriter w;
    w.U8(SFX_MINE);
    WriteMineFX(w, MineFX{size, radius});
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(mine, msg);
    msg->Release();
    return First<CMineFX>(SFX_MINE);
  }
  SfxTestClient::Object* MarkerObject(CMineFX* fx) { return client.Find(fx->Marker().GetObject()); }
  ObjectHandle mine = 0;
};

TEST_F(MineFXTest, TheMarkerIsMadeAndShownOnlyInTheMineDetectingMode) {
  CMineFX* fx = Send(0, 40);
  ASSERT_NE(fx, nullptr);
  for (int32_t mode : {-1, 0, 2, 3}) {
    host.sunglassMode = mode;
    Step(1.0f / 60);
    EXPECT_FALSE(fx->MarkerMade()) << mode;
  }
  EXPECT_EQ(client.CountOfType(1), 0);
  host.sunglassMode = 1;
  Step(1.0f / 60);
  ASSERT_TRUE(fx->MarkerMade());
  SfxTestClient::Object* marker = MarkerObject(fx);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->type, 1);
  EXPECT_EQ(marker->file, "SFX\\Expl\\Models\\364.abc");
  EXPECT_EQ(marker->pos, (KRVector{50, 0, 60}));
  EXPECT_TRUE(marker->flags & 0x1u);
  // Leaving the mode hides the marker but keeps the object, so the pointer taken above stays
  // usable and shows the same marker coming back.
  host.sunglassMode = 0;
  Step(1.0f / 60);
  EXPECT_FALSE(marker->flags & 0x1u);
  host.sunglassMode = 1;
  Step(1.0f / 60);
  EXPECT_TRUE(marker->flags & 0x1u);
  mgr.RemoveAll();
  EXPECT_EQ(client.CountOfType(1), 0);  // the marker goes with the effect
}

TEST_F(MineFXTest, RadiiAndPulses) {
  struct Case {
    float size, radius;
    float minRadius, maxRadius;
  };
  // Size 0 falls back to the mine's dimension of 10 as the minimum radius. A radius not above the
  // minimum is replaced by twice the minimum: 10 against 10 gives 20, and 30 against 30 gives 60.
  const Case cases[] = {{0, 40, 10, 40}, {0, 10, 10, 20}, {15, 30, 15, 30}, {30, 30, 30, 60}};
  host.sunglassMode = 1;
  for (const Case& c : cases) {
    // Clears the previous case's effect and marker, without which the count of one marker at the
    // end of the loop would fail.
    mgr.RemoveAll();
    CMineFX* fx = Send(c.size, c.radius);
    ASSERT_NE(fx, nullptr);
    Step(1.0f / 60);
    EXPECT_FLOAT_EQ(fx->MinRadius(), c.minRadius);
    EXPECT_FLOAT_EQ(fx->MaxRadius(), c.maxRadius);
    // First pulse: growing, yellow to red, alpha 0.5 to 0.9.
    const BSCREATESTRUCT& first = fx->Marker().Fields();
    EXPECT_FLOAT_EQ(first.vInitialScale.x, c.minRadius);
    EXPECT_FLOAT_EQ(first.vFinalScale.x, c.maxRadius);
    EXPECT_EQ(first.vInitialColor, (KRVector{1, 1, 0}));
    EXPECT_FLOAT_EQ(first.fInitialAlpha, 0.5f);
    // After a second: shrinking, red to white, 0.9 to 0.4; then growing white to red.
    Run(1.05f, 1.0f / 60);
    const BSCREATESTRUCT& second = fx->Marker().Fields();
    EXPECT_FLOAT_EQ(second.vInitialScale.x, c.maxRadius);
    EXPECT_FLOAT_EQ(second.vFinalScale.x, c.minRadius);
    EXPECT_EQ(second.vInitialColor, (KRVector{1, 0, 0}));
    EXPECT_EQ(second.vFinalColor, (KRVector{1, 1, 1}));
    EXPECT_FLOAT_EQ(second.fInitialAlpha, 0.9f);
    Run(1.05f, 1.0f / 60);
    const BSCREATESTRUCT& third = fx->Marker().Fields();
    EXPECT_FLOAT_EQ(third.vInitialScale.x, c.minRadius);
    EXPECT_EQ(third.vInitialColor, (KRVector{1, 1, 1}));
    EXPECT_FLOAT_EQ(third.fInitialAlpha, 0.4f);
    EXPECT_EQ(client.CountOfType(1), 1);  // one marker object throughout
  }
}

}  // namespace
}  // namespace drev::test
