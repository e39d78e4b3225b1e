// The decisions of the entry drawing and the world pass that need no GL: piece hiding,
// line ribbons, sprite culling, the choice of model lights and of water ripples and lights,
// the level-water test, brightness and the camera matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/base/alloc_stats.h"
#include "engine/world/model_asset.h"
#include "render/frame/light_grid.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/snapshot_entry_drawer.h"
#include "render/frame/snapshot_polygrid_draw.h"
#include "render/frame/world_lights.h"
#include "render/frame/world_pass.h"

namespace drev::engine {
namespace {

TEST(EntryDrawingTest, PieceHidingByMaskAndName) {
  const struct {
    const char* name;
    uint32_t mask;
    bool hidden;
  } cases[] = {
      {"LeftHand", 0x1, true},   {"lefthand", 0x2, false}, {"HEAD_top", 0x2, true}, {"ponytail_HAIR", 0x2, true},
      {"Face", 0x2, true},       {"eyelash", 0x2, true},   {"hand", 0x1, true},     {"hnd", 0x1, false},
      {"arm", 0x3, false},       {"torso", 0x3, false},    {"Hand", 0, false},      {nullptr, 0x3, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPieceHidden(c.name, c.mask), c.hidden) << (c.name ? c.name : "null");
}

// The neck trace's tracker list stays inside its buffer however long the names are.
TEST(EntryDrawingTest, NeckTraceTrackerListIsBounded) {
  drev::compat::ModelAsset model;
  model.animations.resize(3);
  model.animations[0].name = "Idle";
  model.animations[1].name = std::string(200, 'w');
  model.animations[2].name = std::string(400, 'x');
  const struct {
    std::vector<uint32_t> anims;
    std::string want;  // empty: only the bound is checked
  } cases[] = {
      {{0, 0}, "0/Idle,0/Idle"},
      {{0, 7}, "0/Idle,7/?"},
      {{}, ""},
      {{0, 1, 0, 0}, "0/Idle,1/" + std::string(200, 'w')},  // past 200: no more items
      {{2, 0}, ""},
      {{1, 2}, ""},
  };
  for (const auto& c : cases) {
    std::vector<SnapshotAnimTracker> trackers(c.anims.size());
    for (size_t i = 0; i < c.anims.size(); ++i) trackers[i].state.animation = c.anims[i];
    char out[256 + 16];
    std::memset(out, '#', sizeof out);
    NeckTraceTrackers(trackers.data(), trackers.size(), &model, out);
    const size_t len = std::strlen(out);
    EXPECT_LE(len, 255u);
    EXPECT_EQ(out[256], '#') << "nothing written past the buffer";
    if (!c.want.empty() || c.anims.empty()) { EXPECT_EQ(std::string(out), c.want); }
  }
}

TEST(EntryDrawingTest, LineRibbonsAreSixVerticesAcrossTheCameraRight) {
  SnapshotLineSegment s;
  s.a = {0, 0, 0};
  s.b = {0, 10, 0};
  s.colourA[0] = 0.25f;
  s.colourB[0] = 0.75f;
  std::vector<float> out{1, 2, 3};
  BuildLineRibbons(&s, 1, {2, 0, 0}, out);
  ASSERT_EQ(out.size(), 6u * 9u) << "the list is emptied first";
  const float xs[6] = {-1, 1, -1, 1, 1, -1}, ys[6] = {0, 0, 10, 0, 10, 10}, reds[6] = {0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f};
  for (int v = 0; v < 6; ++v) {
    EXPECT_FLOAT_EQ(out[v * 9 + 0], xs[v]) << v;
    EXPECT_FLOAT_EQ(out[v * 9 + 1], ys[v]) << v;
    EXPECT_FLOAT_EQ(out[v * 9 + 3], 0.0f);
    EXPECT_FLOAT_EQ(out[v * 9 + 5], reds[v]) << v;
  }
}

// A camera at the origin looking along -z (GL convention), 90 degrees.
Frustum ForwardFrustum() {
  const auto projection = PerspectiveMatrix(90.0f, 1.0f, 1.0f, 1000.0f);
  Frustum f;
  FrustumFromMatrix(f, projection.data());
  return f;
}

TEST(EntryDrawingTest, SpritesAreCulledOnlyWhenEveryFrustumRejectsThem) {
  const Frustum f = ForwardFrustum();
  EXPECT_FALSE(IsSpriteCulled(&f, 1, {0, 0, -200}, 10, 10, false));
  EXPECT_TRUE(IsSpriteCulled(&f, 1, {0, 0, 500}, 10, 10, false)) << "behind the camera";
  EXPECT_FALSE(IsSpriteCulled(&f, 1, {0, 0, 500}, 10, 10, true)) << "first-person sprites are never culled";
  EXPECT_FALSE(IsSpriteCulled(&f, 1, {0, 0, 50}, 10, 10, false)) << "within the 96-unit margin";
  EXPECT_FALSE(IsSpriteCulled(nullptr, 0, {0, 0, 500}, 10, 10, false)) << "no frusta";
  const Frustum two[2] = {f, f};
  EXPECT_TRUE(IsSpriteCulled(two, 2, {0, 0, 500}, 10, 10, false));
}

TEST(EntryDrawingTest, SpritesLeanTowardTheEyeAndScaleWithDistance) {
  const KRVector forward{0, 0, 1}, eye{0, 0, 0};
  const struct {
    uint32_t flags;
    bool single_view;
    float ahead;
    float moved;  // toward the eye
    float size;   // of 10
  } cases[] = {
      {0x4, true, 15.0f, 13.999f, 10.0f * (15.0f - 13.999f) / 15.0f},
      {0x4, true, 100.0f, 20.0f, 8.0f},
      {0x4, true, 0.5f, 0.0f, 10.0f},     // too close: stays
      {0x4, false, 100.0f, 0.0f, 10.0f},  // multiview: no lean
      {0x0, true, 100.0f, 0.0f, 10.0f},
      {0x20, true, 10.0f, 0.0f, 1.0f},    // distance scaling: 0.1 at 10 units
      {0x20, true, 500.0f, 0.0f, 20.0f},  // 2.0 at 500
      {0x20, true, 255.0f, 0.0f, 10.5f},
  };
  for (const auto& c : cases) {
    KRVector centre{0, 0, c.ahead};
    float w = 10, h = 10;
    PlaceSprite(c.flags, c.single_view, forward, eye, centre, w, h);
    EXPECT_NEAR(centre.z, c.ahead - c.moved, 1e-3f) << c.flags << " at " << c.ahead;
    EXPECT_NEAR(w, c.size, 1e-3f) << c.flags << " at " << c.ahead;
    EXPECT_FLOAT_EQ(w, h);
  }
}

TEST(EntryDrawingTest, ParticlesOutsideTheViewAreDroppedOneByOne) {
  const Frustum f = ForwardFrustum();  // looking along -z from the origin
  SnapshotParticle p[4];
  p[0].position = {0, 0, -200};  // ahead
  p[1].position = {0, 0, 300};   // behind, beyond the 96-unit margin
  p[2].position = {0, 0, 300};
  p[2].size = 500;               // behind, but its box reaches into the view
  p[3].position = {0, 0, -300};
  std::vector<SnapshotParticle> out;
  CullParticles(&f, p, 4, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0].position.z, -200);
  EXPECT_FLOAT_EQ(out[1].size, 500);
  EXPECT_FLOAT_EQ(out[2].position.z, -300);
  CullParticles(nullptr, p, 4, out);
  EXPECT_EQ(out.size(), 4u) << "no frustum: every particle";

  // The kept list has a few effects' room from its first use: a growing burst's larger
  // systems after it allocate nothing.
  std::vector<SnapshotParticle> burst(kParticleRoom);
  AllocCounts counts[kAllocTagCount];
  TakeAllocCounts(counts);
  SetAllocStatsEnabledForTest(true);
  for (size_t n = 16; n <= burst.size(); n *= 2) CullParticles(nullptr, burst.data(), n, out);
  SetAllocStatsEnabledForTest(false);
  TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(out.size(), kParticleRoom);
}

ModelLight Light(float x, float radius, uint8_t shadow = 0) {
  ModelLight l;
  l.position[0] = x;
  l.radius = radius;
  l.r = 1;
  l.shadow = shadow;
  return l;
}

TEST(EntryDrawingTest, TheNearestFourLightsInReachAreChosen) {
  // Candidates at 50, 10, 30, 10 (tie), 20, 40 units; one out of reach, one cone facing away.
  ModelLight c[8] = {Light(50, 100), Light(10, 100), Light(30, 100), Light(-10, 100),
                     Light(20, 100), Light(40, 100), Light(5, 4),    Light(3, 100)};
  c[7].coneCos = 0.9f;
  c[7].direction[0] = 1;  // points away from the model at the origin
  int chosen[4];
  ASSERT_EQ(ChooseModelLights(c, 8, {0, 0, 0}, chosen), 4);
  EXPECT_EQ(chosen[0], 1) << "the earlier of two equally near lights first";
  EXPECT_EQ(chosen[1], 3);
  EXPECT_EQ(chosen[2], 4);
  EXPECT_EQ(chosen[3], 2);
  c[7].direction[0] = -1;  // now toward it
  ASSERT_EQ(ChooseModelLights(c, 8, {0, 0, 0}, chosen), 4);
  EXPECT_EQ(chosen[0], 7);
  EXPECT_EQ(ChooseModelLights(c, 0, {0, 0, 0}, chosen), 0);
}

TEST(EntryDrawingTest, WithoutAGridAModelIsLitOnlyByLightsInReach) {
  LoadOrBuildLightGrid(nullptr, nullptr, nullptr, 0);
  ASSERT_FALSE(HasLightGrid());
  SetFrameDynamicLights(nullptr, 0);
  ModelLighting lighting;
  EXPECT_FALSE(ComputeModelLighting({0, 0, 0}, nullptr, lighting)) << "no grid, no light: no lighting record";
  const ModelLight lights[2] = {Light(30, 100, 1), Light(500, 100)};
  SetFrameDynamicLights(lights, 2);
  ASSERT_TRUE(ComputeModelLighting({0, 0, 0}, nullptr, lighting));
  EXPECT_FALSE(lighting.worldLit);
  EXPECT_EQ(lighting.lightCount, 1);
  EXPECT_FLOAT_EQ(lighting.lights[0][0], 30);
  EXPECT_EQ(lighting.shadowLightMask, 1u);
  // A view model: the light in the camera's basis (right, up, forward, camera position).
  const KRVector basis[4] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}};
  ASSERT_TRUE(ComputeModelLighting({0, 0, 0}, basis, lighting));
  EXPECT_FLOAT_EQ(lighting.lights[0][0], 0);
  EXPECT_FLOAT_EQ(lighting.lights[0][2], 20) << "20 units ahead of the camera";
  SetFrameDynamicLights(nullptr, 0);
}

SnapshotRipple Ripple(float x, float z, float time) { return {x, z, time, 1}; }

TEST(WaterDrawingTest, RipplesAreRecentNearbyAndNewestFirst) {
  std::vector<SnapshotRipple> ripples = {Ripple(0, 0, 7.0f), Ripple(50, 50, 9.0f), Ripple(120, 0, 9.5f),
                                         Ripple(115, 0, 9.0f)};
  WaterRipple out[16];
  // Box 0..100 in x and z; now 10 s: the first ripple is 3 s old, the third 20 units outside.
  const int n = SelectWaterRipples(ripples.data(), ripples.size(), {0, 0, 0}, {100, 10, 100}, 10.0, out);
  ASSERT_EQ(n, 2);
  EXPECT_FLOAT_EQ(out[0].x, 50) << "equal times keep list order";
  EXPECT_FLOAT_EQ(out[1].x, 115);
  ripples.clear();
  for (int i = 0; i < 20; ++i) ripples.push_back(Ripple(10, 10, 9.0f + i * 0.01f));
  ASSERT_EQ(SelectWaterRipples(ripples.data(), ripples.size(), {0, 0, 0}, {100, 10, 100}, 10.0, out), 16);
  EXPECT_FLOAT_EQ(out[0].birth, 9.19f);
  EXPECT_FLOAT_EQ(out[15].birth, 9.04f);
  EXPECT_EQ(SelectWaterRipples(nullptr, 0, {0, 0, 0}, {1, 1, 1}, 0, out), 0);
}

WaterLight WLight(float x, float y, float radius) {
  WaterLight l;
  l.position[0] = x;
  l.position[1] = y;
  l.radius = radius;
  l.r = l.g = l.b = 1;
  return l;
}

TEST(WaterDrawingTest, LightsAboveTheSurfaceWithTheBestScores) {
  const KRVector lo{0, 0, 0}, hi{100, 10, 100};
  WaterLight out[4];
  WaterLight at_top = WLight(50, 10, 100), above = WLight(50, 11, 100);
  EXPECT_EQ(SelectWaterLights(&at_top, 1, lo, hi, out), 0) << "at the surface's top: ignored";
  EXPECT_EQ(SelectWaterLights(&above, 1, lo, hi, out), 1);
  // Five equal lights: the first four in list order.
  WaterLight five[5];
  for (int i = 0; i < 5; ++i) five[i] = WLight(10.0f * i, 50, 100);
  ASSERT_EQ(SelectWaterLights(five, 5, lo, hi, out), 4);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i].position[0], 10.0f * i);
  // A brighter (nearer) one later in the list goes first.
  WaterLight mixed[3] = {WLight(50, 80, 100), WLight(50, 20, 100), WLight(500, 20, 100)};
  ASSERT_EQ(SelectWaterLights(mixed, 3, lo, hi, out), 2);
  EXPECT_FLOAT_EQ(out[0].position[1], 20);
  // A spot aimed away from the surface does not count.
  WaterLight spot = WLight(50, 20, 100);
  spot.direction[1] = 1;
  spot.coneCos = 0.5f;
  EXPECT_EQ(SelectWaterLights(&spot, 1, lo, hi, out), 0);
  spot.direction[1] = -1;
  EXPECT_EQ(SelectWaterLights(&spot, 1, lo, hi, out), 1);
}

TEST(WaterDrawingTest, OnlyLevelGridsWithAWaterTextureAreWater) {
  const KRRotation level;
  const float s = std::sin(0.2f), c = std::cos(0.2f);   // 0.4 rad about x: up.y = cos 0.4 = 0.92
  const KRRotation slight{s, 0, 0, c};
  const float s2 = std::sin(0.25f), c2 = std::cos(0.25f);  // 0.5 rad: up.y = 0.878
  const KRRotation tilted{s2, 0, 0, c2};
  EXPECT_TRUE(IsWaterSurfaceGrid(true, &level));
  EXPECT_TRUE(IsWaterSurfaceGrid(true, &slight));
  EXPECT_FALSE(IsWaterSurfaceGrid(true, &tilted));
  EXPECT_FALSE(IsWaterSurfaceGrid(false, &level));
  EXPECT_FALSE(IsWaterSurfaceGrid(true, nullptr));
}

TEST(WorldPassMathTest, BrightnessFactorsAndCameraMatrices) {
  EXPECT_FLOAT_EQ(BrightnessFactor(20), 25.0f / 85.0f);
  EXPECT_FLOAT_EQ(BrightnessFactor(200), 150.0f / 85.0f);
  EXPECT_FLOAT_EQ(BrightnessFactor(85), 1.0f);
  EXPECT_FLOAT_EQ(BrightnessFactor(25), 25.0f / 85.0f);

  const auto p = PerspectiveMatrix(90.0f, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(p[0], 0.5f, 1e-6f);
  EXPECT_NEAR(p[5], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p[11], -1.0f);
  EXPECT_NEAR(p[10], -101.0f / 99.0f, 1e-6f);
  EXPECT_NEAR(p[14], -200.0f / 99.0f, 1e-5f);

  // A turned camera: its eye comes back out of the view, and a point ahead lands on -z.
  const float h = std::sin(0.35f), w = std::cos(0.35f);
  const KRRotation yaw{0, h, 0, w};
  const KRVector eye{100, 20, -30};
  const auto view = ViewFromPose(eye, yaw);
  const KRVector back = CameraPositionFromView(view.data());
  EXPECT_NEAR(back.x, eye.x, 1e-3f);
  EXPECT_NEAR(back.y, eye.y, 1e-3f);
  EXPECT_NEAR(back.z, eye.z, 1e-3f);
  const KRVector ahead{eye.x + 50 * std::sin(0.7f), eye.y, eye.z + 50 * std::cos(0.7f)};  // along the rotated +z
  const float z = view[2] * ahead.x + view[6] * ahead.y + view[10] * ahead.z + view[14];
  EXPECT_NEAR(z, -50.0f, 1e-3f);
  // A rotation of no length is the identity.
  const auto still = ViewFromPose({0, 0, 0}, KRRotation{0, 0, 0, 0});
  EXPECT_FLOAT_EQ(still[0], 1.0f);
  EXPECT_FLOAT_EQ(still[5], 1.0f);
  const auto vp = ComposeViewProjection(p.data(), view.data());
  EXPECT_NEAR(vp[11], -view[10], 1e-6f);
}

}  // namespace
}  // namespace drev::engine
