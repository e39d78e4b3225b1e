// Ribbons: the poly-line quads as the canvas receives them, lightning strike windows,
// tracer segments and the laser trigger's beam.
#include <cstring>

#include "app/base/alloc_stats.h"
#include "drev/shared/fx_records.h"
#include "drev/client/sfx/ribbon_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

using RibbonTest = SfxFixture;

TEST_F(RibbonTest, PolyLineDrawsQuadsInOrderWithColourAndAlphaAlongTheLine) {
  // The camera looks from +z over the middle of the line, which puts the width of the first two
  // cases along y.
  host.camera = KRVector{5, 0, 100};
  struct Case {
    const char* name;
    int segments;
    KRVector end;
    size_t quads;
  } cases[] = {
      {"two segments", 2, {10, 0, 0}, 2},
      {"segments 0 draw one quad", 0, {10, 0, 0}, 1},
      {"a line pointing at the camera keeps its width", 1, {5, 0, 50}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLFXCREATESTRUCT pl;
    std::strcpy(pl.szTexture, "Fx\\Line.dtx");
    // An end with a z part marks the third case, which runs from (5, 0, 0) straight towards the
    // camera at (5, 0, 100). Line and view are then parallel and their cross product is zero, so
    // the width needs another direction.
    pl.vStartPos = c.end.z != 0 ? KRVector{5, 0, 0} : KRVector{0, 0, 0};
    pl.vEndPos = c.end;
    pl.vInnerColorStart = KRVector{255, 0, 0};
    pl.vInnerColorEnd = KRVector{0, 0, 255};
    pl.fAlphaStart = 1.0f;
    pl.fAlphaEnd = 0.5f;
    pl.fMaxWidth = 4;
    pl.bAdditive = true;
    pl.nNumSegments = c.segments;
    pl.fAlphaLifeTime = 0.001f;  // no fading
    auto* fx = dynamic_cast<CPolyLineFX*>(mgr.CreateSFX(SFX_POLYLINE, &pl));
    ASSERT_NE(fx, nullptr);
    RecordingDraw draw;
    DrawCanvas(client, fx->GetObject(), &draw);
    ASSERT_EQ(draw.quads.size(), c.quads);
    EXPECT_EQ(draw.texture, "Fx\\Line.dtx");
    for (const auto& q : draw.quads) {
      ASSERT_EQ(q.size(), 4u);
      // Previous point minus side, plus side, then the next point's pair: the pair 2 wide.
      const float w = std::fabs(q[1].x - q[0].x) + std::fabs(q[1].y - q[0].y) + std::fabs(q[1].z - q[0].z);
      EXPECT_NEAR(w, 4.0f, 1e-4);
      EXPECT_EQ(q[0].u, q[1].u);
      EXPECT_EQ(q[0].v, 0.0f);
      EXPECT_EQ(q[1].v, 1.0f);
      EXPECT_EQ(q[0].specular, 0xff000000u);
    }
    const auto& first = draw.quads.front();
    const auto& last = draw.quads.back();
    EXPECT_EQ(first[0].red, 255);
    EXPECT_EQ(first[0].blue, 0);
    EXPECT_EQ(first[0].alpha, 255);
    EXPECT_EQ(last[3].red, 0);
    EXPECT_EQ(last[3].blue, 255);
    // Colour and alpha are cut to whole numbers, so 0.5 x 255 = 127.5 gives 127. In the same way
    // the midpoint alpha of 0.75 below gives 191.
    EXPECT_EQ(last[3].alpha, 127);
    if (c.segments == 2) {
      // The first quad runs from x 0 to x 5 with the side along y (camera at +z).
      EXPECT_FLOAT_EQ(first[0].x, 0);
      EXPECT_FLOAT_EQ(first[2].x, 5);
      EXPECT_FLOAT_EQ(std::fabs(first[0].y), 2);
      EXPECT_EQ(first[2].red, 127);
      EXPECT_EQ(first[2].alpha, 191);
    }
    // Additive: source and destination blend 2.
    EXPECT_NE(std::find(draw.states.begin(), draw.states.end(), std::make_pair(1u, 2u)), draw.states.end());
    fx->WantRemove();
    mgr.UpdateSpecialFX();
  }
}

PLFXCREATESTRUCT FadingLine(float lifetime, float alphaLifetime) {
  PLFXCREATESTRUCT pl;
  pl.vEndPos = KRVector{10, 0, 0};
  pl.fLifeTime = lifetime;
  pl.fAlphaLifeTime = alphaLifetime;
  return pl;
}

TEST_F(RibbonTest, LinesFadeOverTheirAlphaLifetimeAndGoAfterTheirLifetime) {
  host.camera = KRVector{5, 0, 100};
  PLFXCREATESTRUCT pl = FadingLine(1.0f, 0.5f);
  auto* fx = dynamic_cast<CPolyLineFX*>(mgr.CreateSFX(SFX_POLYLINE, &pl));
  ASSERT_NE(fx, nullptr);
  Run(0.25f, 0.05f);
  RecordingDraw draw;
  DrawCanvas(client, fx->GetObject(), &draw);
  ASSERT_EQ(draw.quads.size(), 1u);
  // The alpha lifetime of 0.5 s sets the fade, not the lifetime of 1 s, so after 0.25 s half of
  // 255 is left.
  EXPECT_NEAR(draw.quads[0][0].alpha, 127, 1);
  // Ends at 1.05 s, just past the line's lifetime.
  Run(0.8f, 0.05f);
  EXPECT_EQ(fx->LineCount(), 0u);
  EXPECT_EQ(Live(SFX_POLYLINE), 1);  // an empty ribbon stays until its owner removes it
}

// An upright bolt of four segments with a light. Its alpha lifetime equals its lifetime, and equal
// delays make the time of the strike exact, which the window test depends on.
LFXCREATESTRUCT Bolt(float lifetime, float minDelay, float maxDelay) {
  LFXCREATESTRUCT l;
  l.body.start = KRVector{0, 100, 0};
  l.body.end = KRVector{0, 0, 0};
  l.body.lifetime = lifetime;
  l.body.alphaLifetime = lifetime;
  l.body.minDelay = minDelay;
  l.body.maxDelay = maxDelay;
  l.body.numSegments = 4;
  l.body.maxWidth = 8;
  l.body.createLight = 1;
  l.body.lightRadius = 300;
  return l;
}

TEST_F(RibbonTest, LightningDelaysStayWithinTheirRangeFromTheGameSource) {
  struct Case {
    float minDelay, maxDelay;
  } cases[] = {{0.5f, 1.5f}, {2.0f, 1.0f}};
  for (const Case& c : cases) {
    // A fixed seed gives the same delays on each run, so the spread check below cannot fail by
    // chance.
    SeedRandom(7);
    LFXCREATESTRUCT l = Bolt(0.1f, c.minDelay, c.maxDelay);
    auto* fx = dynamic_cast<CLightningFX*>(mgr.CreateSFX(SFX_LIGHTNING, &l));
    ASSERT_NE(fx, nullptr);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 50; ++i) {
      // Each call draws a new delay and sets the strike's window anew; the start is an absolute
      // time, so the clock is subtracted to get the delay back.
      ASSERT_TRUE(fx->Strike());
      const float delay = fx->StrikeStart() - client.time;
      lo = std::min(lo, delay);
      hi = std::max(hi, delay);
      EXPECT_NEAR(fx->StrikeEnd() - fx->StrikeStart(), 0.1f, 1e-5);
    }
    // A maximum that is not above the minimum leaves no range to draw from, and the minimum is
    // used each time.
    if (c.maxDelay <= c.minDelay) {
      EXPECT_FLOAT_EQ(lo, c.minDelay);
      EXPECT_FLOAT_EQ(hi, c.minDelay);
    } else {
      EXPECT_GE(lo, c.minDelay);
      EXPECT_LE(hi, c.maxDelay);
      EXPECT_GT(hi - lo, 0.5f);  // spread over the range, not pinned to an end
    }
    fx->WantRemove();
    mgr.UpdateSpecialFX();
  }
}

// The bolt's line is stamped when the strike is drawn: inside its window a strike whose delay
// is shorter than its lifetime draws the bolt; one whose delay outlasts the lifetime draws
// nothing (the line went before the window opened).
TEST_F(RibbonTest, ALightningBoltShowsOnlyWhenItsDelayIsShorterThanItsLifetime) {
  // In the first case the strike is open from 0.2 to 0.7 s, and at 0.3 s the line has 0.2 s of its
  // life left. In the second the window opens at 1.0 s, long after the line ended at 0.2 s.
  struct Case {
    const char* name;
    float lifetime, delay, windowOpen;
    size_t lines, quads;
  } cases[] = {
      {"delay 0.2 of a lifetime of 0.5", 0.5f, 0.2f, 0.3f, 1, 4},
      {"delay 1.0 of a lifetime of 0.2", 0.2f, 1.0f, 1.05f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.camera = KRVector{50, 50, 0};
    const float made = client.time;
    LFXCREATESTRUCT l = Bolt(c.lifetime, c.delay, c.delay);
    auto* fx = dynamic_cast<CLightningFX*>(mgr.CreateSFX(SFX_LIGHTNING, &l));
    ASSERT_NE(fx, nullptr);
    Run(c.windowOpen - (client.time - made), 0.05f);
    // Being inside the window matters for the second case: it shows that the empty canvas comes
    // from the line having gone, not from a strike that is closed.
    ASSERT_GE(client.time, fx->StrikeStart());
    ASSERT_LE(client.time, fx->StrikeEnd());
    EXPECT_EQ(fx->Ribbon().LineCount(), c.lines);
    RecordingDraw draw;
    DrawCanvas(client, fx->Ribbon().GetObject(), &draw);
    EXPECT_EQ(draw.quads.size(), c.quads);
    fx->WantRemove();
    mgr.UpdateSpecialFX();
  }
}

TEST_F(RibbonTest, ASwitchedOffBoltHidesAtOnceAndAOneTimeBoltGoesAfterItsStrike) {
  const ObjectHandle post = client.AddObject({}, 1);
  LFXCREATESTRUCT l = Bolt(0.2f, 0, 0);
  l.hServerObj = post;
  auto* fx = dynamic_cast<CLightningFX*>(mgr.CreateSFX(SFX_LIGHTNING, &l));
  ASSERT_NE(fx, nullptr);
  Step(0.05f);
  EXPECT_TRUE(fx->Ribbon().IsCanvasShown());
  const float end = fx->StrikeEnd();
  client.Find(post)->userFlags = 0;
  Step(0.05f);
  EXPECT_FALSE(fx->Ribbon().IsCanvasShown());
  EXPECT_EQ(client.Find(fx->LightObject())->flags & 1u, 0u);
  // Switching off hides the bolt and its light but leaves the strike's window as it was.
  EXPECT_EQ(fx->StrikeEnd(), end);

  // Has no server object, so it ends by its own strike of 0.2 s, well inside the run of 0.3 s.
  LFXCREATESTRUCT once = Bolt(0.2f, 0, 0);
  once.body.oneTimeOnly = 1;
  mgr.CreateSFX(SFX_LIGHTNING, &once);
  Run(0.3f, 0.05f);
  EXPECT_EQ(Live(SFX_LIGHTNING), 1);  // only the switched-off one is left
  LFXCREATESTRUCT none = Bolt(0.2f, 0, 0);
  none.body.numSegments = 0;
  EXPECT_EQ(mgr.CreateSFX(SFX_LIGHTNING, &none), nullptr);
}

TEST_F(RibbonTest, ATracerGrowsForItsTravelTimeThenItsSegmentsFade) {
  TracerFXRecord record;
  record.fVelocity = 5000;
  record.fWidth = 2;
  record.fInitialAlpha = 1;
  TRCREATESTRUCT tr;
  tr.vStartPos = KRVector{0, 0, 0};
  tr.vEndPos = KRVector{1000, 0, 0};
  tr.pTracerFX = &record;
  host.vars["TracerVelocity"] = 0;  // not above 0: the record's velocity stays
  auto* fx = dynamic_cast<CTracerFX*>(mgr.CreateSFX(SFX_TRACER, &tr));
  ASSERT_NE(fx, nullptr);
  // The length of 1000 at a velocity of 5000 takes 0.2 s.
  EXPECT_FLOAT_EQ(fx->TravelTime(), 0.2f);
  fx->Update();  // the creator's first update
  EXPECT_EQ(fx->Ribbon().LineCount(), 1u);
  // Stays at -1 if the tracer is still there after 60 steps, which fails the check after the loop.
  float removedAt = -1;
  for (int i = 1; i <= 60 && removedAt < 0; ++i) {
    Step(0.02f);
    // Tested before fx is touched, because the effect is not to be used once the manager has
    // dropped it.
    if (Live(SFX_TRACER) == 0) {
      removedAt = client.time;
    } else if (client.time <= 0.2f) {
      EXPECT_GE(fx->Ribbon().LineCount(), 2u);
    }
  }
  // The last line is laid at the end of the travel, 0.2 s, and takes as long again to fade; the
  // margin covers a step of 0.02 s.
  EXPECT_NEAR(removedAt, 0.4f, 0.03f);

  TracerFXRecord still;
  TRCREATESTRUCT stuck = tr;
  stuck.pTracerFX = &still;  // velocity 0
  EXPECT_EQ(mgr.CreateSFX(SFX_TRACER, &stuck), nullptr);
}

// A tracer grows a line a frame while it travels: from its first update on, its flight at
// the client's 90 Hz, slow and fast, allocates nothing.
TEST_F(RibbonTest, ATracersFlightAllocatesNothingAfterItsFirstUpdate) {
  // The flights last 0.2 s and 2 s, about 18 and 180 frames, so room for lines that suits just the
  // fast tracer would show as allocations in the slow one.
  for (float velocity : {5000.0f, 500.0f}) {
    TracerFXRecord record;
    record.fVelocity = velocity;
    record.fWidth = 2;
    record.fInitialAlpha = 1;
    TRCREATESTRUCT tr;
    tr.vEndPos = KRVector{1000, 0, 0};
    tr.pTracerFX = &record;
    host.vars["TracerVelocity"] = 0;
    Step(1.0f / 90);
    auto* fx = dynamic_cast<CTracerFX*>(mgr.CreateSFX(SFX_TRACER, &tr));
    ASSERT_NE(fx, nullptr);
    fx->Update();
    engine::SetAllocStatsEnabledForTest(true);
    engine::AllocCounts counts[engine::kAllocTagCount];
    // Empties the counters, so that the second call reads the flight alone.
    engine::TakeAllocCounts(counts);
    {
      engine::AllocTagScope tag(engine::kAllocProduce);
      Run(fx->TravelTime(), 1.0f / 90);
    }
    engine::TakeAllocCounts(counts);
    engine::SetAllocStatsEnabledForTest(false);
    // Shows that the lines did pile up during the flight; without them, zero allocations would
    // prove nothing.
    EXPECT_GT(fx->Ribbon().LineCount(), 10u) << velocity;
    EXPECT_EQ(counts[engine::kAllocProduce].allocations, 0u) << velocity;
    Run(1.0f, 1.0f / 90);
    EXPECT_EQ(Live(SFX_TRACER), 0);
  }
}

// The dims are half extents, so the beam runs from plus to minus the longest one, and its width is
// the sum of the other two: dims 5, 40, 10 give a beam 80 long and 5 + 10 = 15 wide. When y and z
// tie, z is taken.
TEST_F(RibbonTest, TheLaserBeamRunsAlongTheLongestAxisAndShowsOnlyInInfrared) {
  struct Case {
    KRVector dims;
    KRVector start;
    float width;
  } cases[] = {
      {{10, 50, 50}, {0, 0, 50}, 60},  // y is not above z: along forward, 100 long
      {{100, 5, 5}, {100, 0, 0}, 10},  // along right, 200 long
      {{5, 40, 10}, {0, 40, 0}, 15},   // along up
  };
  const ObjectHandle trigger = client.AddObject({}, 1);
  for (const Case& c : cases) {
    LTCREATESTRUCT lt;
    lt.hServerObj = trigger;
    lt.body.dims = c.dims;
    lt.body.alpha = 0.8f;
    lt.body.colour = KRVector{255, 0, 0};
    lt.body.createSprites = 1;
    std::strcpy(lt.body.spriteFile, "Fx\\Dot.spr");
    auto* fx = dynamic_cast<CLaserTriggerFX*>(mgr.CreateSFX(SFX_LASERTRIGGER, &lt));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->BeamStart(), c.start);
    EXPECT_EQ(fx->BeamEnd(), c.start * -1.0f);
    EXPECT_FLOAT_EQ(fx->Width(), c.width);
    EXPECT_TRUE(fx->SpritesMade());
    fx->WantRemove();
    mgr.UpdateSpecialFX();
  }
  LTCREATESTRUCT lt;
  lt.hServerObj = trigger;
  lt.body.dims = KRVector{10, 50, 50};
  lt.body.alpha = 0.8f;
  lt.body.createSprites = 1;
  std::strcpy(lt.body.spriteFile, "Fx\\Dot.spr");
  auto* fx = dynamic_cast<CLaserTriggerFX*>(mgr.CreateSFX(SFX_LASERTRIGGER, &lt));
  ASSERT_NE(fx, nullptr);
  // Starts in infrared and then leaves it, so the beam and the sprites must change back as well as
  // on.
  for (int mode : {2, -1, 0}) {
    SCOPED_TRACE(mode);
    host.sunglassMode = mode;
    Step(0.05f);
    const bool infrared = mode == 2;
    EXPECT_EQ(fx->Ribbon().Fields().bAdditive, infrared);
    // Outside infrared the beam is not hidden but drawn at an alpha of 0.01 without additive
    // blending; the two sprites do lose their visible bit.
    EXPECT_FLOAT_EQ(fx->Ribbon().Fields().fAlphaStart, infrared ? 0.8f : 0.01f);
    EXPECT_EQ(client.Find(fx->Sprite(0).GetObject())->flags & 1u, infrared ? 1u : 0u);
    EXPECT_EQ(client.Find(fx->Sprite(1).GetObject())->flags & 1u, infrared ? 1u : 0u);
  }
  LTCREATESTRUCT empty;
  empty.hServerObj = trigger;
  EXPECT_EQ(mgr.CreateSFX(SFX_LASERTRIGGER, &empty), nullptr);  // no dims
}

}  // namespace
}  // namespace drev::test
