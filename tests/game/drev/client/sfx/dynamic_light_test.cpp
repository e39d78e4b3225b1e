// Dynamic lights: the radius over delay, rise, hold and fall; scale effects over their
// lifetime and delay.
#include <cstring>

#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/dynamic_light_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

using LightTest = SfxFixture;

TEST_F(LightTest, TheRadiusFollowsDelayRiseHoldAndFall) {
  struct Case {
    const char* name;
    float delay, rise, hold, fall;
    std::vector<std::pair<float, float>> radii;  // (time, radius), -1: removed
  } cases[] = {
      {"a full envelope", 0.5f, 1, 1, 1, {{0.25f, 100}, {1.0f, 200}, {2.0f, 300}, {3.0f, 150}, {3.6f, -1}}},
      {"no rise jumps to the maximum", 0, 0, 1, 1, {{0.25f, 300}}},
      {"no fall goes at the end of the hold", 0, 0, 1, 0, {{0.5f, 300}, {1.1f, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.time = 0;
    DLCREATESTRUCT dl;
    dl.fMinRadius = 100;
    dl.fMaxRadius = 300;
    dl.fMinTime = c.delay;
    dl.fRampUpTime = c.rise;
    dl.fMaxTime = c.hold;
    dl.fRampDownTime = c.fall;
    dl.vColor = KRVector{1, 0.5f, 0};
    auto* fx = mgr.CreateSFX(SFX_DYNAMICLIGHT, &dl);
    ASSERT_NE(fx, nullptr);
    // Kept because later checks look the light up by handle, without touching the effect once it
    // may have been removed.
    const ObjectHandle light = fx->GetObject();
    EXPECT_EQ(client.Find(light)->lightColour, dl.vColor);
    for (const auto& [t, radius] : c.radii) {
      client.time = t;
      mgr.UpdateSpecialFX();
      if (radius < 0) {
        EXPECT_EQ(Live(SFX_DYNAMICLIGHT), 0) << t;
      } else {
        ASSERT_NE(client.Find(light), nullptr) << t;
        EXPECT_NEAR(client.Find(light)->lightRadius, radius, 1e-3) << t;
      }
    }
    // The no-rise case ends with its light still live, which would spoil the next case's count of
    // 0.
    mgr.RemoveAll();
  }
}

TEST_F(LightTest, AScaleEffectWaitsHiddenForItsDelayThenChangesOverItsLifetime) {
  BSCREATESTRUCT bs;
  std::strcpy(bs.szFile, "Fx\\Flare.spr");
  bs.vInitialScale = KRVector{1, 1, 1};
  bs.vFinalScale = KRVector{3, 3, 3};
  bs.vInitialColor = KRVector{1, 1, 1};
  bs.vFinalColor = KRVector{1, 0, 0};
  bs.fInitialAlpha = 1;
  bs.fFinalAlpha = 0;
  bs.fLifeTime = 1;
  bs.fDelayTime = 0.5f;
  bs.bUseUserColors = true;
  bs.bAdditive = bs.bMultiply = true;
  auto* fx = mgr.CreateSFX(SFX_BASESCALE, &bs);
  ASSERT_NE(fx, nullptr);
  SfxTestClient::Object* sprite = client.Find(fx->GetObject());
  // The mask keeps bits 2, 4 and 8, so either of the others set beside 4 fails too.
  EXPECT_EQ(sprite->clientFlags & 0xEu, 4u);  // additive wins over multiply
  Step(0.25f);
  EXPECT_EQ(sprite->flags & 1u, 0u);
  Step(0.75f);  // half way through the lifetime
  EXPECT_EQ(sprite->flags & 1u, 1u);
  EXPECT_FLOAT_EQ(sprite->scale.x, 2);
  EXPECT_FLOAT_EQ(sprite->a, 0.5f);
  EXPECT_FLOAT_EQ(sprite->g, 0.5f);
  // The clock is now at 1.6, past the delay plus lifetime of 1.5.
  Step(0.6f);
  EXPECT_EQ(Live(SFX_BASESCALE), 0);

  // Only the file name differs from the struct that worked above, so the null result comes from
  // the empty name.
  BSCREATESTRUCT none = bs;
  none.szFile[0] = 0;
  EXPECT_EQ(mgr.CreateSFX(SFX_BASESCALE, &none), nullptr);
}

}  // namespace
}  // namespace drev::test
