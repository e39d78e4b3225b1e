// The particle emitters: emission counts at fixed steps, switching with the server object,
// over-life scale and alpha, showers' cones, smoke, and trails with their bubbles.
#include <cmath>

#include "drev/client/sfx/particle_emitters_fx.h"
#include "drev/client/sfx/particle_trail_fx.h"
#include "drev/client/sfx/steam_mark_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

using ParticleTest = SfxFixture;

// Gives each particle a life of one second, which the switch-off test relies on when it times how
// long the last particles stay.
PSCREATESTRUCT Continuous(float perSecond) {
  PSCREATESTRUCT ps;
  ps.vDims = KRVector{10, 10, 10};
  ps.vColor1 = ps.vColor2 = KRVector{200, 200, 200};
  ps.fParticlesPerSecond = perSecond;
  ps.fParticleLifetime = 1.0f;
  ps.fParticleRadius = 640;
  return ps;
}

// Steps shorter than one particle's interval pass only if the fraction left over is carried on: 2
// a second at 90 Hz is 0.022 of a particle a step, which cut to a whole number each time would
// never emit.
TEST_F(ParticleTest, AContinuousSystemEmitsItsRateAtAnyStepIncludingBelowOnePerStep) {
  struct Case {
    const char* name;
    float perSecond;
    float hz;
    int expected;  // over one second
  } cases[] = {
      {"100 a second at 60 Hz", 100, 60, 100},
      {"30 a second at 90 Hz", 30, 90, 30},
      {"45 a second at 60 Hz", 45, 60, 45},
      {"2 a second at 90 Hz", 2, 90, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSCREATESTRUCT ps = Continuous(c.perSecond);
    auto* fx = dynamic_cast<CParticleSystemFX*>(mgr.CreateSFX(SFX_PARTICLESYSTEM, &ps));
    ASSERT_NE(fx, nullptr);
    SfxTestClient::Object* system = client.Find(fx->GetObject());
    ASSERT_NE(system, nullptr);
    EXPECT_FLOAT_EQ(system->particleRadius, 1.0f);  // 640 / the screen's 640 pixels
    ASSERT_FALSE(host.rates.empty());  // the engine's budget knows the rate
    EXPECT_EQ(host.rates.back(), std::make_pair(fx->GetObject(), c.perSecond));
    Step(1.0f / c.hz);  // the first update only notes the time
    // Cleared so that the count covers the measured second alone, not what came before it.
    system->added = 0;
    Run(1.0f, 1.0f / c.hz);
    // One particle either way allows for the fraction still pending when the run ends and for
    // rounding in the summed steps.
    EXPECT_NEAR(static_cast<int>(system->added), c.expected, 1);
    // The manager's update carries out the removal, so the next case starts without this system.
    fx->WantRemove();
    mgr.UpdateSpecialFX();
  }
}

TEST_F(ParticleTest, AStallAddsAtMostAFifteenthOfASecondsWorth) {
  PSCREATESTRUCT ps = Continuous(100);
  auto* fx = mgr.CreateSFX(SFX_PARTICLESYSTEM, &ps);
  ASSERT_NE(fx, nullptr);
  // Spends the update that only notes the time, so the stalled step below has an earlier time to
  // be measured from.
  Step(1.0f / 60);
  SfxTestClient::Object* system = client.Find(fx->GetObject());
  system->added = 0;
  Step(1.0f);
  // A fifteenth of 100 is 6.67 and only whole particles are added, hence 6 instead of the 100 a
  // full second would bring.
  EXPECT_EQ(system->added, 6u);
}

TEST_F(ParticleTest, ASwitchedOffSystemKeepsItsParticlesForALifetimeThenHides) {
  const ObjectHandle emitter = client.AddObject({}, 1);
  PSCREATESTRUCT ps = Continuous(60);
  ps.hServerObj = emitter;
  auto* fx = mgr.CreateSFX(SFX_PARTICLESYSTEM, &ps);
  ASSERT_NE(fx, nullptr);
  SfxTestClient::Object* system = client.Find(fx->GetObject());
  Run(0.5f, 0.05f);
  EXPECT_EQ(system->flags & 1u, 1u);
  client.Find(emitter)->userFlags = 0;
  // Read after the switch but before another step, so the later equality shows that not one
  // particle was added while the emitter was off.
  const uint32_t before = system->added;
  Run(0.9f, 0.05f);
  EXPECT_EQ(system->flags & 1u, 1u);  // still within one particle lifetime
  // Now 1.2 s after the switch, past the one-second life of the last particles, so the visible bit
  // must be clear.
  Run(0.3f, 0.05f);
  EXPECT_EQ(system->flags & 1u, 0u);
  EXPECT_EQ(system->added, before);
  client.Find(emitter)->userFlags = 1;
  Step(0.05f);
  EXPECT_EQ(system->flags & 1u, 1u);
  // At 60 a second these 0.2 s bring about 12 new particles, so the comparison does not hang on a
  // single one.
  Run(0.2f, 0.05f);
  EXPECT_GT(system->added, before);
}

TEST_F(ParticleTest, ParticlesGrowAndFadeOverTheirLife) {
  SMCREATESTRUCT sm;
  sm.bScaleOverLife = sm.bAlphaOverLife = true;
  sm.fStartScale = 1;
  sm.fEndScale = 3;
  sm.fStartAlpha = 1;
  sm.fEndAlpha = 0;
  sm.fRadius = 640;
  sm.fLifeTime = 10;
  sm.fCreateDelta = 100;  // one emission
  sm.nNumParticles = 2;
  // Equal limits take chance out of the particle's life, so the share of it that has passed is
  // known exactly.
  sm.fMinParticleLife = sm.fMaxParticleLife = 2;
  auto* fx = mgr.CreateSFX(SFX_SMOKE, &sm);
  ASSERT_NE(fx, nullptr);
  Step(0.05f);
  SfxTestClient::Object* system = client.Find(fx->GetObject());
  ASSERT_EQ(system->particles.size(), 2u);
  for (auto& p : system->particles) p->lifetime = 0.5f;  // three quarters through
  Step(0.05f);
  for (auto& p : system->particles) {
    // The lifetime field holds what is left, not the age: 0.5 of 2 left is 0.75 gone, so the scale
    // is 1 + 0.75 x 2 = 2.5 and the alpha 1 - 0.75 = 0.25. Exact equality needs the step to work
    // from the 0.5 as set; taking its own 0.05 off first would give a size of 2.55.
    EXPECT_FLOAT_EQ(p->size, 2.5f);
    EXPECT_FLOAT_EQ(p->alpha, 0.25f);
  }
}

TEST_F(ParticleTest, SmokeEmitsForItsLifetimeAndGoesAfterItsLastParticles) {
  SMCREATESTRUCT sm;
  sm.fLifeTime = 0.2f;
  sm.fCreateDelta = 0.1f;
  sm.nNumParticles = 3;
  sm.fMinParticleLife = 1;
  sm.fMaxParticleLife = 1;
  sm.fVolumeRadius = 5;
  auto* fx = mgr.CreateSFX(SFX_SMOKE, &sm);
  ASSERT_NE(fx, nullptr);
  SfxTestClient::Object* system = client.Find(fx->GetObject());
  EXPECT_EQ(system->texture, "SFX\\Particle\\Smoke1.dtx");
  Run(0.3f, 0.025f);
  // Batches of 3 come every 0.1 s for 0.2 s, so there are two or three of them, depending on how
  // the steps fall at the ends. None has died yet, as each particle lives for 1 s.
  EXPECT_GE(system->particles.size(), 6u);
  EXPECT_LE(system->particles.size(), 9u);
  // The height is the same for each particle although the volume radius is 5, so the random spread
  // must leave y alone.
  for (auto& p : system->particles) EXPECT_FLOAT_EQ(p->pos.y, -2);
  // One second in, emission has long ended, but a batch made near 0.2 s lives until about 1.2 s
  // and must keep the effect alive. The next run ends at 1.3 s, after that batch.
  Run(0.7f, 0.025f);
  EXPECT_EQ(Live(SFX_SMOKE), 1);
  Run(0.3f, 0.025f);
  EXPECT_EQ(Live(SFX_SMOKE), 0);
}

TEST_F(ParticleTest, ShowersAndSparksThrowOneBurstInASnappedConeAndFade) {
  PARTICLESHOWERCREATESTRUCT shower;
  shower.vDir = KRVector{0, 100, 0};  // straight up
  shower.nParticles = 12;
  shower.fDuration = 1;
  shower.fEmissionRadius = 2;
  std::strcpy(shower.szTexture, "Fx\\Grit.dtx");
  auto* fx = mgr.CreateSFX(SFX_PARTICLESHOWER, &shower);
  ASSERT_NE(fx, nullptr);
  SfxTestClient::Object* system = client.Find(fx->GetObject());
  EXPECT_EQ(system->added, 12u);
  // R = (1, 0, 0), U = (0, 0, 1), F = (0, 1, 0).
  const auto near = [](const KRVector& a, const KRVector& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
  };
  // The length of vDir, 100, is the speed. The burst spreads by all of it either way along R and
  // U, and along F it runs from a fortieth, 2.5, up to the whole. The client keeps the ranges of
  // the latest batch, so they are read before the sparks are made.
  EXPECT_TRUE(near(client.lastVelMin, KRVector{-100, 2.5f, -100}));
  EXPECT_TRUE(near(client.lastVelMax, KRVector{100, 100, 100}));
  EXPECT_EQ(client.lastPosMax, (KRVector{2, 2, 2}));
  Step(0.5f);
  // Half of the one-second duration has passed, so half the alpha is left; the next step reaches
  // 1.1 s and ends the shower.
  EXPECT_NEAR(system->a, 0.5f, 1e-4);
  Step(0.6f);
  EXPECT_EQ(Live(SFX_PARTICLESHOWER), 0);

  RANDOMSPARKSCREATESTRUCT sparks;
  sparks.vDir = KRVector{0, 0, 50};
  sparks.nSparks = 7;
  auto* spark = mgr.CreateSFX(SFX_RANDOMSPARKS, &sparks);
  ASSERT_NE(spark, nullptr);
  EXPECT_EQ(client.Find(spark->GetObject())->added, 7u);
  // The direction is now z with speed 50, so the lower limit of a fortieth, 1.25, moves to the z
  // component.
  EXPECT_TRUE(near(client.lastVelMin, KRVector{-50, -50, 1.25f}));
  EXPECT_TRUE(near(client.lastVelMax, KRVector{50, 50, 50}));
  EXPECT_FLOAT_EQ(client.lastLifeMin, 0.5f);
}

TEST_F(ParticleTest, TrailsLaySegmentsAlongThePathAndBubbleUnderWater) {
  const ObjectHandle rocket = client.AddObject({});
  PTCREATESTRUCT pt;
  pt.hServerObj = rocket;
  pt.nType = PT_SMOKE_LONG;
  auto* trail = mgr.CreateSFX(SFX_PARTICLETRAIL, &pt);
  ASSERT_NE(trail, nullptr);
  // The rocket moves before each step, so each update sees a new position: 300 units in half a
  // second, which has to leave four to six segments.
  for (int i = 0; i < 30; ++i) {
    client.Find(rocket)->pos.x += 10;
    Step(1.0f / 60);
  }
  const int segments = Live(SFX_PARTICLETRAILSEGMENT);
  EXPECT_GE(segments, 4);
  EXPECT_LE(segments, 6);
  auto* segment = First<CParticleTrailSegmentFX>(SFX_PARTICLETRAILSEGMENT);
  ASSERT_NE(segment, nullptr);
  SfxTestClient::Object* first = client.Find(segment->GetObject());
  EXPECT_EQ(first->texture, "SFX\\Smoke\\Spr\\WhiteTrailLong.spr");
  EXPECT_GT(first->particles.size(), 5u);  // 5 sub-steps an emission
  // Under corrosive fluid a smoke trail's segments are yellow bubbles; blood makes none.
  client.AddContainer(KRVector{1000, -100, -100}, KRVector{3000, 100, 100}, 2);
  // Inside the container, whose x runs from 1000 to 3000; the move of 20 units further down keeps
  // it there.
  client.Find(rocket)->pos = KRVector{1500, 0, 0};
  PTSCREATESTRUCT bubble;
  bubble.hServerObj = rocket;
  bubble.nType = PT_SMOKE;
  bubble.nNumPerPuff = 1;
  bubble.fFadeTime = 0.2f;
  bubble.fLifeTime = 0.5f;
  auto* under = dynamic_cast<CParticleTrailSegmentFX*>(mgr.CreateSFX(SFX_PARTICLETRAILSEGMENT, &bubble));
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(under->Texture(), "SFX\\Particle\\GreySphere_1.dtx");
  // Updated once at the starting place, so that the 20 units moved next lie between two updates
  // and give the segment a stretch to fill.
  under->Update();
  client.Find(rocket)->pos.x += 20;
  Step(0.05f);
  SfxTestClient::Object* bubbles = client.Find(under->GetObject());
  ASSERT_FALSE(bubbles->particles.empty());
  for (auto& p : bubbles->particles) {
    EXPECT_GE(p->color.x, 200);
    EXPECT_EQ(p->color.z, 0);
  }
  // Differs from the bubble segment in its type alone, so a null result can come only from
  // PT_BLOOD.
  PTSCREATESTRUCT blood = bubble;
  blood.nType = PT_BLOOD;
  EXPECT_EQ(mgr.CreateSFX(SFX_PARTICLETRAILSEGMENT, &blood), nullptr);
}

// A vent that emits its whole batch on every step, of particles that outlive the run: the
// system holds what the engine's store holds of it (its newest), so each step's walk over
// its particles stays bounded however long it blows.
TEST_F(ParticleTest, AVentEmittingEveryStepHoldsTheStoresShareOfItsNewestParticles) {
  const ObjectHandle vent = client.AddObject(KRVector{0, 0, 0}, 1);
  STEAMCREATESTRUCT st;
  st.hServerObj = vent;
  // A particle lives for about range / velocity seconds, here 1000 / 1, so none dies within the
  // one-second run and only the store's limit can hold the number down.
  st.body.range = 1000;
  st.body.particleVelocity = 1;
  st.body.particleCount = 255;
  st.body.createDelta = 0;
  auto* fx = dynamic_cast<CSteamFX*>(mgr.CreateSFX(SFX_STEAM, &st));
  ASSERT_NE(fx, nullptr);
  const ObjectHandle smoke = fx->Particles().GetObject();
  SfxTestClient::Object* system = client.Find(smoke);
  ASSERT_NE(system, nullptr);
  Run(1.0f, 1.0f / 60);
  // The added count includes particles already dropped; unless it passes the limit, the checks
  // below would hold without the limit ever being reached.
  ASSERT_GT(system->added, SfxTestClient::kParticlesPerSystem);
  EXPECT_EQ(system->particles.size(), SfxTestClient::kParticlesPerSystem);
  KRParticle* first = nullptr;
  KRParticle* last = nullptr;
  EXPECT_EQ(client.GetParticles(smoke, &first, &last), SfxTestClient::kParticlesPerSystem);
  // Starts at 1 because the loop counts the links between first and last, one fewer than the
  // particles: three particles have two links.
  uint32_t linked = 1;
  for (KRParticle* p = first; p != last && p; p = p->next) ++linked;
  EXPECT_EQ(linked, SfxTestClient::kParticlesPerSystem);  // the kept ones stay one list, oldest first
  EXPECT_EQ(last, system->particles.back().get());
}

TEST_F(ParticleTest, ASteamVentHissesWhileOnAndBlowsAlongItsForwardAxis) {
  const ObjectHandle vent = client.AddObject(KRVector{0, 0, 0}, 0);
  STEAMCREATESTRUCT st;
  st.hServerObj = vent;
  st.body.range = 100;
  st.body.particleVelocity = 50;
  st.body.soundRadius = 300;
  st.body.particleCount = 2;
  st.body.createDelta = 0.1f;
  std::strcpy(st.body.soundName, "Snd\\Hiss.wav");
  auto* fx = dynamic_cast<CSteamFX*>(mgr.CreateSFX(SFX_STEAM, &st));
  ASSERT_NE(fx, nullptr);
  // The mean life is range / velocity, 100 / 50 = 2 s, spread by a fifth either way to 1.6 and
  // 2.4.
  EXPECT_FLOAT_EQ(fx->Particles().Fields().fMinParticleLife, 1.6f);
  EXPECT_FLOAT_EQ(fx->Particles().Fields().fMaxParticleLife, 2.4f);
  Step(0.05f);
  EXPECT_EQ(sounds.Count("Snd\\Hiss.wav"), 0);
  // Sounds change only when the flag does: one starts at the first value, is killed at the third,
  // and a second starts at the fifth. The repeated 1 and 0 must neither start nor kill another.
  for (uint32_t flags : {1u, 1u, 0u, 0u, 1u}) {
    client.Find(vent)->userFlags = flags;
    Step(0.05f);
  }
  EXPECT_EQ(sounds.Count("Snd\\Hiss.wav"), 2);  // on, off, on again
  EXPECT_EQ(host.killed.size(), 1u);
  EXPECT_NE(fx->Sound(), 0u);
  // The drift follows the vent's forward axis (+z here) at 0.75 to 1 of the velocity.
  EXPECT_FLOAT_EQ(fx->Particles().Fields().vMinDriftVel.z, 37.5f);
  EXPECT_FLOAT_EQ(fx->Particles().Fields().vMaxDriftVel.z, 50.0f);
  // A vent with no particle velocity makes nothing; the one that goes stops its sound.
  STEAMCREATESTRUCT still = st;
  still.body.particleVelocity = 0;
  EXPECT_EQ(mgr.CreateSFX(SFX_STEAM, &still), nullptr);
  fx->WantRemove();
  mgr.UpdateSpecialFX();
  // The second kill is that of the hiss started by the last switch-on, which was still playing.
  EXPECT_EQ(host.killed.size(), 2u);
}

}  // namespace
}  // namespace drev::test
