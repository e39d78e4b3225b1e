// Client effect physics on a floor, shell casings and debris bursts.
#include "app/base/alloc_stats.h"
#include "drev/client/sfx/client_physics.h"
#include "drev/client/sfx/debris_fx.h"
#include "sfx_fixture.h"
#include "sfx_test_data.h"
#include "drev/client/sfx/shell_casing_fx.h"

namespace drev::test {
namespace {

using PhysicsTest = SfxFixture;

TEST_F(PhysicsTest, PiecesFallBounceAndRestOnTheFloorButNeverOnAWall) {
  struct Case {
    const char* name;
    KRVector start, velocity;
    bool wall;
    bool rests;
  } cases[] = {
      {"dropped onto the floor", {0, 50, 0}, {0, 0, 0}, false, true},
      {"thrown at a wall with no gravity", {0, 50, 0}, {300, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.wall = c.wall;
    client.wallX = 20;
    ClientMovingObject m;
    InitMovingObject(&client, &m, c.start, c.velocity);
    // Without gravity the piece keeps its height of 50, so the wall is what it meets and not the
    // floor.
    if (c.wall) m.flags |= MO_NOGRAVITY;
    int hits = 0;
    bool grounded = false;
    // The limit of 600 steps ends the loop for a piece that never rests, which then fails the
    // checks below instead of hanging the test.
    for (int i = 0; i < 600 && !(m.flags & MO_RESTING); ++i) {
      KRVector next;
      // A step has three parts: this call proposes the next position, BounceMovingObject corrects
      // it and the velocity on a hit, and the caller then moves the piece. Moving it before the
      // bounce would put it through the surface.
      ASSERT_TRUE(UpdateMovingObject(nullptr, &m, &next));
      IntersectInfo info;
      bool onGround = false;
      if (BounceMovingObject(&client, nullptr, &m, &next, &info, 4, &onGround)) {
        ++hits;
        // Gathers ground contact over the whole run, since onGround starts as false in each step.
        grounded |= onGround;
        // After a hit the corrected position must lie on the near side, above the floor and not
        // past the wall at x 20.
        EXPECT_GE(next.y, 0.29f);
        EXPECT_LE(next.x, 20.0f);
      }
      m.lastPos = m.pos;
      m.pos = next;
      // The wall case cannot end by resting, so three hits are enough.
      if (c.wall && hits >= 3) break;
    }
    EXPECT_EQ((m.flags & MO_RESTING) != 0, c.rests);
    EXPECT_EQ(grounded, c.rests);
    EXPECT_GE(hits, 1);
    KRVector next;
    // A resting piece reports false, which tells the caller that there is nothing left to move.
    EXPECT_EQ(UpdateMovingObject(nullptr, &m, &next), !c.rests);
  }
  // A velocity below 0.1 is zeroed: without gravity the piece stays.
  ClientMovingObject still;
  // The two parts of 0.05 make a speed of about 0.07, so the velocity is under 0.1 whether taken
  // by part or by length.
  InitMovingObject(&client, &still, KRVector{0, 10, 0}, KRVector{0.05f, 0, 0.05f});
  still.flags |= MO_NOGRAVITY;
  KRVector next;
  ASSERT_TRUE(UpdateMovingObject(nullptr, &still, &next));
  EXPECT_EQ(next, (KRVector{0, 10, 0}));
}

TEST_F(PhysicsTest, APieceStartedInLiquidUsesTheLiquidSet) {
  client.AddContainer(KRVector{-100, -100, -100}, KRVector{100, 100, 100}, 1);
  ClientMovingObject m;
  InitMovingObject(&client, &m, KRVector{0, 50, 0}, KRVector{0, -100, 0});
  // No step has run yet, so the flag must come from the starting position given to
  // InitMovingObject.
  ASSERT_TRUE(m.flags & MO_LIQUID);
  KRVector next;
  ASSERT_TRUE(UpdateMovingObject(nullptr, &m, &next));
  // Velocity gains gravity (0, -500, 0) x 0.5 over one step.
  EXPECT_NEAR(m.velocity.y, -100 - 250 * client.frameTime, 1e-3);
  // Sets up one crossing of the floor by hand, from y 1 to y -5, so that the bounce is tested
  // apart from the fall.
  m.velocity = KRVector{0, -400, 0};
  m.pos = KRVector{0, 1, 0};
  next = KRVector{0, -5, 0};
  IntersectInfo info;
  bool onGround = false;
  ASSERT_TRUE(BounceMovingObject(&client, nullptr, &m, &next, &info, 4, &onGround));
  EXPECT_NEAR(m.velocity.y, 100, 1e-3);  // a quarter kept, reflected
}

// Holds the effect records for the length of a test. Each test first asserts that they loaded,
// because the ammunition and debris ids it uses are looked up in them.
class ShellAndDebrisTest : public SfxFixture {
 protected:
  EffectData data;
};

TEST_F(ShellAndDebrisTest, ACasingClinksOnceTumblesRestsFlatAndGoesWithin10To15Seconds) {
  ASSERT_EQ(data.loaded, 1) << data.errors;
  client.hitSurface = kWallSurface;
  SHELLCREATESTRUCT sc;
  sc.vStartPos = KRVector{0, 40, 0};
  sc.nAmmoId = 0;
  auto* shell = dynamic_cast<CShellCasingFX*>(mgr.CreateSFX(SFX_SHELLCASING, &sc));
  ASSERT_NE(shell, nullptr);
  SfxTestClient::Object* model = client.Find(shell->GetObject());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->file, "Fx\\Shell.abc");
  EXPECT_EQ(model->scale, (KRVector{2, 2, 2}));
  const float life = shell->ExpiryTime() - client.time;
  EXPECT_GE(life, 10.0f);
  EXPECT_LE(life, 15.0f);
  const KRRotation before = model->rot;
  Step(1.0f / 60);
  EXPECT_EQ(model->rot, before);  // no spin before the first hit
  while (!shell->IsLanded() && client.time < 9) Step(1.0f / 60);
  ASSERT_TRUE(shell->IsLanded());
  EXPECT_EQ(sounds.Count("Snd\\Clink.wav"), 1);
  KRRotation flat;
  // Landing keeps the yaw and clears the other two angles, so the expected rotation is built from
  // the yaw alone.
  client.RotationFromEuler(flat, 0, shell->Yaw(), 0);
  EXPECT_EQ(client.Find(shell->GetObject())->rot, flat);
  // The life is drawn at random, so the run is measured from it: the casing must be there shortly
  // before its end and gone shortly after.
  Run(life - client.time - 0.1f, 0.25f);
  EXPECT_EQ(Live(SFX_SHELLCASING), 1);
  Run(0.5f, 0.25f);
  EXPECT_EQ(Live(SFX_SHELLCASING), 0);

  // Ammunition without a shell model makes none.
  SHELLCREATESTRUCT none;
  none.nAmmoId = 1;
  EXPECT_EQ(mgr.CreateSFX(SFX_SHELLCASING, &none), nullptr);
}

// The detail level scales the count and the lifetime before the limit of 20 applies. At level 1
// the record of 30 gives 30 x 0.666 = 19.98, cut to 19, while limiting first would give 13; its
// lifetime of 3 becomes 1.998.
TEST_F(ShellAndDebrisTest, DebrisCountsFollowTheRecordTheDetailLevelAndTheLimits) {
  ASSERT_EQ(data.loaded, 1) << data.errors;
  struct Case {
    const char* name;
    uint8_t debrisId;
    int level;
    int pieces;
    float lifetime;
  } cases[] = {
      {"record of 6", 0, 2, 6, 2.0f},
      {"30 are cut to 20", 1, 2, 20, 3.0f},
      {"level 0 keeps a third", 2, 0, 1, 0.999f},
      {"level 1 keeps two thirds", 1, 1, 19, 1.998f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the effect is made, as the count and lifetimes are checked without any step after
    // creation.
    host.vars["DebrisFXLevel"] = static_cast<float>(c.level);
    DEBRISCREATESTRUCT d;
    d.vPos = KRVector{0, 50, 0};
    d.nDebrisId = c.debrisId;
    auto* fx = dynamic_cast<CDebrisFX*>(mgr.CreateSFX(SFX_DEBRIS, &d));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Fields().nNumDebris, c.pieces);
    int models = 0;
    // Walks the whole fixed array, so a model left in a slot beyond the count would show up too.
    for (int i = 0; i < CDebrisFX::kMaxDebris; ++i) models += fx->GetPiece(i).object ? 1 : 0;
    EXPECT_EQ(models, c.pieces);
    EXPECT_NEAR(fx->GetPiece(0).lifetime, c.lifetime, 1e-3);
    fx->WantRemove();
    mgr.UpdateSpecialFX();
    EXPECT_EQ(client.CountOfType(1), 0);  // every piece's model goes with the effect
  }
}

// A burst of 20 pieces flies, bounces and rests without allocating: the pieces live in the
// effect's fixed array.
TEST_F(ShellAndDebrisTest, ABurstStepsWithoutAllocating) {
  ASSERT_EQ(data.loaded, 1) << data.errors;
  DEBRISCREATESTRUCT d;
  d.vPos = KRVector{0, 50, 0};
  d.nDebrisId = 1;  // 30 asked, 20 made, no sounds
  auto* fx = dynamic_cast<CDebrisFX*>(mgr.CreateSFX(SFX_DEBRIS, &d));
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(fx->Fields().nNumDebris, 20);
  // Takes the first update out of the measurement, so anything set up once there is not counted.
  Step(1.0f / 90);
  engine::SetAllocStatsEnabledForTest(true);
  engine::AllocCounts counts[engine::kAllocTagCount];
  // Drops what was counted so far; the second call then reads the run alone, and only allocations
  // under the kAllocProduce tag are judged.
  engine::TakeAllocCounts(counts);
  {
    engine::AllocTagScope tag(engine::kAllocProduce);
    Run(2.0f, 1.0f / 90);
  }
  engine::TakeAllocCounts(counts);
  engine::SetAllocStatsEnabledForTest(false);
  EXPECT_EQ(counts[engine::kAllocProduce].allocations, 0u) << counts[engine::kAllocProduce].bytes << " bytes";
  // The burst outlived the measured two seconds, so the zero was not reached by an effect that had
  // already gone.
  EXPECT_EQ(Live(SFX_DEBRIS), 1);
}

TEST_F(ShellAndDebrisTest, PiecesBounceTheirCountThenRestAndFadeOutAfterTheirLifetime) {
  ASSERT_EQ(data.loaded, 1) << data.errors;
  DEBRISCREATESTRUCT d;
  d.vPos = KRVector{0, 30, 0};
  d.nDebrisId = 0;  // 2 bounces, lifetime 2, fade 1
  auto* fx = dynamic_cast<CDebrisFX*>(mgr.CreateSFX(SFX_DEBRIS, &d));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(sounds.Count("Snd\\Crack.wav"), 1);
  Run(1.9f, 1.0f / 60);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(fx->GetPiece(i).moving) << i;
    EXPECT_LE(fx->GetPiece(i).bouncesLeft, 1) << i;  // a slow landing may rest it before its last bounce
    EXPECT_GE(fx->GetPiece(i).motion.pos.y, 0.0f);
  }
  Run(0.6f, 1.0f / 60);  // half a second into the fade
  const SfxTestClient::Object* piece = client.Find(fx->GetPiece(0).object);
  ASSERT_NE(piece, nullptr);
  // The time is 2.5 s: the lifetime of 2 is over and half of the one-second fade has passed. The
  // next run ends at 3.1 s, after the fade.
  EXPECT_NEAR(piece->a, 0.5f, 0.05f);
  Run(0.6f, 1.0f / 60);
  EXPECT_EQ(Live(SFX_DEBRIS), 0);
}

TEST_F(ShellAndDebrisTest, PolygonDebrisDrawsOneRibbonPerPieceAndNeverRests) {
  ASSERT_EQ(data.loaded, 1) << data.errors;
  POLYDEBRISCREATESTRUCT pd;
  pd.vPos = KRVector{0, 20, 0};
  pd.vNormal = KRVector{0, 1, 0};
  pd.vDir = KRVector{1, 0, 0};
  // Equal limits fix the number, duration and size of the pieces; only the velocities stay random,
  // and those always point upwards.
  pd.record.nMinDebris = pd.record.nMaxDebris = 3;
  pd.record.fMinDuration = pd.record.fMaxDuration = 1;
  pd.record.fMinLength = pd.record.fMaxLength = 4;
  pd.record.fMaxWidth = pd.record.fMinWidth = 1;
  pd.record.vMinVel = KRVector{-10, 100, -10};
  pd.record.vMaxVel = KRVector{10, 200, 10};
  auto* fx = dynamic_cast<CPolygonDebrisFX*>(mgr.CreateSFX(SFX_POLYDEBRIS, &pd));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->RibbonCount(), 3);
  EXPECT_FALSE(fx->Fields().bCollide);
  Run(0.5f, 1.0f / 60);
  // Without collision there is no surface to rest on, so the pieces are still moving halfway
  // through their duration of 1 s.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fx->GetPiece(i).moving);
  Run(0.6f, 1.0f / 60);
  EXPECT_EQ(Live(SFX_POLYDEBRIS), 0);
}

}  // namespace
}  // namespace drev::test
