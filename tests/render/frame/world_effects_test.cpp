// The world effects' choices without GL: which entries cast and which lights they cast from,
// the fade of a chosen light, the light camera, the sun cascade splits and fitting, which
// polygrids are water and which plane reflects, and the mirror pass's filters, fog and the
// near projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/core/frustum.h"
#include "render/core/mat4.h"
#include "render/core/world_fog.h"
#include "render/frame/mirror_object_pass.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/shadow_lights.h"
#include "render/frame/sprite_cache.h"
#include "render/frame/sun_cascades.h"
#include "render/frame/water_effects.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

using drev::render::Mat4;

// Multiplies a column-major 4x4 matrix by the point with w = 1, so m[12] to m[14] hold the
// translation. The result is not divided by w: the perspective tests divide by element 3
// themselves, and the sun cascade tests read x, y and z directly.
std::array<float, 4> Apply(const float* m, float x, float y, float z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// Fills only the fields an omnidirectional light needs and leaves kind, direction and cone at
// their defaults. The spot light test starts from this and then overwrites those fields.
ShadowSource Omni(float x, float y, float z, float radius, float intensity, int64_t id) {
  ShadowSource s;
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  s.radius = radius;
  s.intensity = intensity;
  s.id = id;
  return s;
}

// ---- Shadow lights -------------------------------------------------------------------

TEST(ShadowLightsTest, SettingsAreClampedToTheirRanges) {
  // Each input goes through both clamps, so one row checks two unrelated ranges: 256 to 2048 for
  // the size and 1 to 4 for the light count. For example 3 is raised to 256 as a size but kept as
  // 3 lights, and 1024 is kept as a size but cut to 4 lights.
  struct Case {
    int in, size, lights;
  } cases[] = {{100, 256, 4}, {4096, 2048, 4}, {0, 256, 1}, {9, 256, 4}, {1024, 1024, 4}, {3, 256, 3}, {-2, 256, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClampShadowSize(c.in), c.size) << c.in;
    EXPECT_EQ(ClampShadowLightCount(c.in), c.lights) << c.in;
  }
}

// The base entry is a model with handle 5, while the excluded handle passed in is 9. Only the last
// row, which changes the handle to 9, is therefore refused by the handle check; the other refusals
// come from the field their row changes.
TEST(ShadowLightsTest, CasterTestLeavesOutWhatMustNotCast) {
  RenderSnapshotEntry base;
  base.type = kSnapModel;
  base.handle = 5;
  struct Case {
    const char* what;
    void (*change)(RenderSnapshotEntry&);
    bool casts;
  } cases[] = {
      {"a plain model", [](RenderSnapshotEntry&) {}, true},
      {"a sprite", [](RenderSnapshotEntry& e) { e.type = kSnapSprite; }, false},
      {"hidden", [](RenderSnapshotEntry& e) { e.hiddenMain = 1; }, false},
      {"a view model (camera-relative)", [](RenderSnapshotEntry& e) { e.flags = kEntryVisible | kEntryCameraRelative; },
       false},
      {"visible with other flags", [](RenderSnapshotEntry& e) { e.flags = kEntryVisible | 0x20; }, true},
      {"an explicit style", [](RenderSnapshotEntry& e) { e.renderStyle = 1; }, false},
      {"additive (flags2 0x4)", [](RenderSnapshotEntry& e) { e.flags2 = 0x4; }, false},
      {"multiplied (flags2 0x8)", [](RenderSnapshotEntry& e) { e.flags2 = 0x8; }, false},
      {"kept out of mirrors (flags2 0x1)", [](RenderSnapshotEntry& e) { e.flags2 = kEntryFlags2NoSecondary; }, true},
      {"flags2 0x40 is no view-model mark", [](RenderSnapshotEntry& e) { e.flags2 = 0x40; }, true},
      {"game user flags 0x4 and 0x8", [](RenderSnapshotEntry& e) { e.userFlags = 0xC; }, true},
      {"the excluded handle", [](RenderSnapshotEntry& e) { e.handle = 9; }, false},
  };
  for (const Case& c : cases) {
    // A fresh entry for each row keeps one row's change from leaking into the next.
    RenderSnapshotEntry e;
    e.type = base.type;
    e.handle = base.handle;
    c.change(e);
    EXPECT_EQ(IsShadowCaster(e, 9), c.casts) << c.what;
  }
  // The radius is the largest product of scale and extent on one axis, taken without sign. Here
  // the axes give 20, 30 and 5, so 30; pairing the largest scale with the largest extent would
  // give 60. The next line shows that a mirrored scale of -3 still gives a positive 30.
  EXPECT_FLOAT_EQ(EntryBoundingRadius({2, -1, 1}, {10, 30, 5}), 30.0f);
  EXPECT_FLOAT_EQ(EntryBoundingRadius({-3, 1, 1}, {10, 5, 5}), 30.0f);
}

TEST(ShadowLightsTest, CasterConeTakesTheEntrysSizeIntoAccount) {
  const float light[3] = {0, 0, 0};
  const float dir[3] = {0, 0, 1};
  // The reach is 1500 and the half angle 0.4363 radians, or 25 degrees. A radius of 16 stretches
  // the reach to 1516, so 1510 is in and 1600 is out. At {300, 0, 500} the entry is 583 units away
  // and 31 degrees off; a radius of 80 spans about 7.9 degrees from there and crosses the cone's
  // edge, a radius of 1 only 0.1.
  struct Case {
    const char* what;
    KRVector at;
    float radius;
    bool in;
  } cases[] = {
      {"on the axis", {0, 0, 500}, 16, true},
      {"beyond reach", {0, 0, 1600}, 16, false},
      {"reach includes its radius", {0, 0, 1510}, 16, true},
      {"behind the light", {0, 0, -200}, 16, false},
      {"the light inside it", {0, 0, -10}, 20, true},
      {"just outside the cone", {300, 0, 500}, 1, false},  // 31 degrees off a 25 degree half angle
      {"outside the cone but big", {300, 0, 500}, 80, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CasterInLightCone(light, dir, 1500, 0.4363f, c.at, c.radius), c.in) << c.what;
}

TEST(ShadowLightsTest, PickShadowLightScoresByIntensityRadiusAndDistance) {
  const float point[3] = {0, 0, 0};
  // The result is an index into the sources, or -1 when nothing scores above zero. The rows change
  // one factor at a time: the brighter pair shares a position, the nearer pair shares intensity
  // and radius, and the tie puts equal lights 100 units away on opposite sides.
  struct Case {
    const char* what;
    std::vector<ShadowSource> sources;
    int want;
  } cases[] = {
      {"none", {}, -1},
      {"out of its radius", {Omni(500, 0, 0, 400, 1, 1)}, -1},
      {"a radius of 1 never counts", {Omni(0.5f, 0, 0, 1, 1, 1)}, -1},
      {"the brighter one", {Omni(100, 0, 0, 500, 0.5f, 1), Omni(100, 0, 0, 500, 0.9f, 2)}, 1},
      {"the nearer one", {Omni(300, 0, 0, 500, 1, 1), Omni(100, 0, 0, 500, 1, 2)}, 1},
      {"a tie goes to the first", {Omni(100, 0, 0, 500, 1, 1), Omni(-100, 0, 0, 500, 1, 2)}, 0},
      {"a dark light scores nothing", {Omni(100, 0, 0, 500, 0, 1)}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PickShadowLight(point, c.sources.data(), static_cast<int>(c.sources.size())), c.want) << c.what;

  // An authored spot light reaches only its cone widened by 10 degrees.
  ShadowSource spot = Omni(0, 100, 0, 500, 1, 7);
  // Turns the omni light into a spot 100 units above the origin, pointing straight down. Both test
  // points are well inside its radius of 500, so only the cone decides between them.
  spot.kind = 1;
  spot.direction[0] = 0;
  spot.direction[1] = -1;
  spot.direction[2] = 0;
  spot.coneDegrees = 40;  // half 20, widened to 30
  // The angle is atan(40 / 100) = 21.8 degrees, outside the authored half angle of 20 but inside
  // the widened 30. Without the widening this point would be refused.
  const float below[3] = {40, 0, 0};   // 21.8 degrees off
  const float aside[3] = {80, 0, 0};   // 38.7 degrees off
  EXPECT_EQ(PickShadowLight(below, &spot, 1), 0);
  EXPECT_EQ(PickShadowLight(aside, &spot, 1), -1);
}

TEST(ShadowLightsTest, SelectionClustersCastersAndPrefersLastFramesLight) {
  // Two lights, each with casters around it; light B's cluster scores a little higher.
  const ShadowSource sources[2] = {Omni(0, 100, 0, 600, 1.0f, 10), Omni(1000, 100, 0, 600, 1.04f, 20)};
  // Flat x, y, z triples, two casters near each light. The lights are 1000 units apart with a
  // radius of 600, so no caster is in reach of both and the clusters cannot mix.
  const float casters[] = {0, 0, 50, 20, 0, -30, 1000, 0, 40, 980, 0, -20};
  // Halfway between the two cluster centroids at x = 10 and x = 990, so the distance to the camera
  // favours neither light.
  const float camera[3] = {500, 50, 0};
  ShadowLightPick picks[4];
  ASSERT_EQ(SelectShadowLights(casters, 4, sources, 2, nullptr, 0, 1, camera, picks), 1);
  EXPECT_EQ(picks[0].index, 1);
  // Casters 2 and 3 belong to light B, which gives the centroid x = (1000 + 980) / 2 = 990 and z =
  // (40 - 20) / 2 = 10.
  EXPECT_EQ(picks[0].casterCount, 2);
  EXPECT_FLOAT_EQ(picks[0].centroid[0], 990.0f);
  EXPECT_FLOAT_EQ(picks[0].centroid[2], 10.0f);
  // Last frame's light keeps its slot against a new one up to 30 percent better.
  const int64_t previous[1] = {10};
  ASSERT_EQ(SelectShadowLights(casters, 4, sources, 2, previous, 1, 1, camera, picks), 1);
  EXPECT_EQ(picks[0].index, 0);
  // Both slots filled best first; more slots than clusters stop at the clusters.
  ASSERT_EQ(SelectShadowLights(casters, 4, sources, 2, nullptr, 0, 4, camera, picks), 2);
  EXPECT_EQ(picks[0].index, 1);
  EXPECT_EQ(picks[1].index, 0);
  // No casters or no sources: nothing.
  EXPECT_EQ(SelectShadowLights(casters, 0, sources, 2, nullptr, 0, 4, camera, picks), 0);
  EXPECT_EQ(SelectShadowLights(casters, 4, sources, 0, nullptr, 0, 4, camera, picks), 0);
}

TEST(ShadowLightsTest, ClusterConeCoversItsCastersWithinLimits) {
  // The cone is twice the widest angle among the light's own casters plus 40 degrees, with a
  // ceiling of 120. The last argument is the light's index, and a caster counts only when its
  // owner entry equals it.
  const float light[3] = {0, 0, 0};
  const float dir[3] = {0, 0, 1};
  const float casters[] = {0, 0, 100, 100, 0, 100, 0, 0, -100};
  const int32_t owner[] = {3, 3, 4};  // the third belongs to another light
  // 45 degrees off: 2 x 45 + 40 = 130, clamped to 120.
  EXPECT_FLOAT_EQ(ClusterConeFov(light, dir, casters, 3, owner, 3), 120.0f);
  // The second caster is atan(10 / 100) = 5.71 degrees off the axis, so the cone is 2 x 5.71 + 40
  // = 51.42 degrees, below the ceiling.
  const float near[] = {0, 0, 100, 10, 0, 100};
  const int32_t both[] = {3, 3};
  EXPECT_NEAR(ClusterConeFov(light, dir, near, 2, both, 3), 2 * 5.7106f + 40, 0.01f);
  // With no caster owned by light 3 the widest angle stays 0 and only the 40 degree margin is
  // left, so an empty cluster still gets a usable cone.
  const int32_t none[] = {1, 1};
  EXPECT_FLOAT_EQ(ClusterConeFov(light, dir, near, 2, none, 3), 40.0f);
}

TEST(ShadowLightsTest, ShadowCameraLooksAlongTheDirection) {
  // Straight up and straight down are the risky directions, since a view basis built with y as its
  // reference would collapse there. The zero direction has no axis at all and must still give a
  // camera.
  struct Case {
    const char* what;
    float direction[3];
  } cases[] = {{"along x", {1, 0, 0}}, {"down", {0, -1, 0}}, {"up", {0, 1, 0}}, {"slanted", {1, -2, 0.5f}},
               {"none", {0, 0, 0}}};
  const float at[3] = {100, 200, 300};
  for (const Case& c : cases) {
    float view[16], proj[16];
    ShadowCamera(at, c.direction, 60, 16, 1000, view, proj);
    float d[3] = {c.direction[0], c.direction[1], c.direction[2]};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Mirrors the fallback expected of the camera: a zero direction looks along +z. Setting the
    // length to 1 also avoids dividing by zero in the points below.
    if (len < 1e-6f) {
      d[2] = 1;
      len = 1;
    }
    const auto vp = ShadowViewProjection(view, proj);
    for (float v : vp) ASSERT_TRUE(std::isfinite(v)) << c.what;
    // A point 500 units ahead lands in the centre; one at near and far on the depth limits.
    for (auto [dist, ndc_z] : {std::pair{500.0f, NAN}, std::pair{16.0f, -1.0f}, std::pair{1000.0f, 1.0f}}) {
      const auto p = Apply(vp.data(), at[0] + d[0] / len * dist, at[1] + d[1] / len * dist, at[2] + d[2] / len * dist);
      EXPECT_NEAR(p[0] / p[3], 0, 1e-4) << c.what;
      EXPECT_NEAR(p[1] / p[3], 0, 1e-4) << c.what;
      if (!std::isnan(ndc_z)) {
        EXPECT_NEAR(p[2] / p[3], ndc_z, 1e-3) << c.what;
      }
    }
  }
  // A small light whose reach (radius x 1.6) ends at the near distance still gives a
  // finite camera.
  {
    float view[16], proj[16];
    const float down[3] = {0, -1, 0};
    // A far distance of 16 equals the near distance and makes far minus near zero, the divisor of
    // a perspective depth row; 3.2 puts far in front of near. Both must come out finite, or the
    // infinities would spread into each matrix built from the projection.
    for (float far_z : {16.0f, 3.2f}) {
      ShadowCamera(at, down, 40, 16, far_z, view, proj);
      for (float v : proj) EXPECT_TRUE(std::isfinite(v)) << far_z;
    }
  }
  // The field of view: a point 30 degrees off a 60-degree camera sits on the edge.
  const float dir[3] = {0, 0, 1};
  float view[16], proj[16];
  ShadowCamera(at, dir, 60, 16, 1000, view, proj);
  const auto vp = ShadowViewProjection(view, proj);
  // At depth 100 the edge of a 60 degree view is tan(30) x 100 = 57.7 units off the axis. The
  // absolute value is compared below because the sign of the camera's up axis is not fixed here.
  const float off = std::tan(30.0f * 3.14159265f / 180) * 100;
  const auto p = Apply(vp.data(), at[0], at[1] + off, at[2] + 100);
  EXPECT_NEAR(std::fabs(p[1] / p[3]), 1.0f, 1e-4);
}

// Each frame calls Advance once with the time and then Strength for each chosen light. Strength
// also records that the light was chosen, so a frame without that call breaks the fade. The track
// follows the light's identifier, not its slot.
TEST(ShadowLightsTest, AChosenLightFadesInOverAQuarterSecond) {
  ShadowFadeTrack fade;
  fade.Advance(10.0);
  EXPECT_FLOAT_EQ(fade.Strength(0, 42), 0.4f);  // first frame
  EXPECT_FLOAT_EQ(fade.Strength(1, -1), 1.0f);  // no identifier: full strength
  fade.Advance(10.125);
  // An eighth of a second is half the fade, so the strength is 0.4 + 0.6 x 0.5 = 0.7. The next
  // eighth brings it to 1.
  EXPECT_FLOAT_EQ(fade.Strength(0, 42), 0.4f + 0.6f * 0.5f);
  fade.Advance(10.25);
  EXPECT_FLOAT_EQ(fade.Strength(0, 42), 1.0f);
  fade.Advance(11.0);
  EXPECT_FLOAT_EQ(fade.Strength(2, 42), 1.0f);  // stays full in another slot
  // Not chosen for a frame: starts again.
  fade.Advance(11.1);
  // Two advances in a row leave the frame at 11.1 without a choice. By 11.2 the light is no longer
  // known from the frame before, so it starts at 0.4 again.
  fade.Advance(11.2);
  EXPECT_FLOAT_EQ(fade.Strength(0, 42), 0.4f);
  // Time running backwards or not a number adds nothing.
  for (double t : {5.0, std::numeric_limits<double>::quiet_NaN()}) {
    fade.Advance(t);
    EXPECT_FLOAT_EQ(fade.step, 0.0f) << t;
    EXPECT_FLOAT_EQ(fade.Strength(0, 42), 0.4f) << t;
  }
  // The stored time ignores the bad values. Had it followed the step back to 5.0, a next frame at
  // 11.3 would count as 6.3 seconds and finish the fade at once.
  EXPECT_DOUBLE_EQ(fade.lastTime, 11.2);
}

TEST(ShadowLightsTest, SourcesAreWorldSpotsThenDynamicLightsButNeverTheFlashlight) {
  // World lights come first and keep their own id, or -1 without one. The expected intensity of
  // 0.6 equals the mean of 0.3, 0.6 and 0.9.
  WorldLightRecord world[2];
  world[0].radius = 300;
  world[0].r = 0.3f;
  world[0].g = 0.6f;
  world[0].b = 0.9f;
  world[0].kind = 1;
  world[0].coneAngle = 45;
  world[0].id = 4;
  world[1].radius = 200;  // id none
  ModelLight dynamic[3];
  dynamic[0].shadow = 1;  // the flashlight
  dynamic[1].radius = 100;
  dynamic[2].radius = 50;
  // Entries pair with the dynamic lights by index, and skipping the flashlight must not shift that
  // pairing: dynamic[1] still takes handle 77.
  SnapshotLight snapshot_lights[3];
  snapshot_lights[0].handle = 1;
  snapshot_lights[1].handle = 77;
  snapshot_lights[2].handle = 0;
  ShadowSource out[kMaxShadowSources];
  ASSERT_EQ(BuildShadowSources(world, 2, dynamic, 3, snapshot_lights, 3, out), 4);
  EXPECT_EQ(out[0].kind, 1);
  EXPECT_FLOAT_EQ(out[0].intensity, 0.6f);
  EXPECT_EQ(out[0].id, 4);
  EXPECT_EQ(out[1].id, -1);
  // The handle is offset by 2 to the power 32, so a dynamic light cannot share an identifier with
  // a world light that has a small id. The fade and the preference for last frame's light both
  // match by identifier and would mix the two up. A handle of 0 gives -1 instead.
  EXPECT_EQ(out[2].id, 77 + (int64_t{1} << 32));
  EXPECT_FLOAT_EQ(out[2].radius, 100.0f);
  EXPECT_EQ(out[2].kind, 0);
  EXPECT_EQ(out[3].id, -1);
  // World spots are capped at 96, the whole list at 112.
  std::vector<WorldLightRecord> many(120);
  std::vector<ModelLight> more(16);
  // Of 120 world lights 96 are kept, and the 16 dynamic ones then fill the list to exactly 112.
  // The snapshot lights may be null when their count is 0.
  EXPECT_EQ(BuildShadowSources(many.data(), 120, more.data(), 16, nullptr, 0, out), 112);
}

// ---- Sun cascades ----------------------------------------------------------------------

TEST(SunCascadesTest, SplitsBlendLinearAndLogarithmic) {
  EXPECT_FLOAT_EQ(SunSplitDistance(0), 16.0f);
  // The values match 0.4 of the linear split plus 0.6 of the logarithmic one between 16 and 3600.
  // For split 1 the linear part is 1210.67 and the logarithmic part 16 x 225^(1/3) = 97.3, which
  // gives 484.27 + 58.39 = 542.66.
  EXPECT_NEAR(SunSplitDistance(1), 542.66f, 0.01f);
  EXPECT_NEAR(SunSplitDistance(2), 1317.27f, 0.01f);
  EXPECT_FLOAT_EQ(SunSplitDistance(3), 3600.0f);
}

TEST(SunCascadesTest, SliceCornersLieOnTheFrustumEdges) {
  const float eye[3] = {50, 60, 70};
  // A turn of 45 degrees about y, so an error in undoing the view rotation shows up in the
  // corners.
  const Mat4 view = drev::render::Mat4CameraView(eye, 0, 0.38268f, 0, 0.92388f);
  Mat4 proj = drev::render::Mat4Perspective(1.2f, 1.5f, 1, 5000);
  proj[8] = 0.2f;  // an off-centre eye
  proj[9] = -0.1f;
  std::array<float, 3> corners[8];
  // Corners 0 to 3 lie at the near distance of the slice and 4 to 7 at the far one. Projected
  // back, each must land on the edge at -1 or 1 despite the off-centre terms; ignoring those would
  // miss by 0.2 in x and 0.1 in y.
  FrustumSliceCorners(view.data(), proj.data(), 100, 400, corners);
  const Mat4 vp = drev::render::Mat4Multiply(proj.data(), view.data());
  for (int i = 0; i < 8; ++i) {
    const auto c = Apply(vp.data(), corners[i][0], corners[i][1], corners[i][2]);
    EXPECT_NEAR(std::fabs(c[0] / c[3]), 1.0f, 1e-3) << i;
    EXPECT_NEAR(std::fabs(c[1] / c[3]), 1.0f, 1e-3) << i;
    EXPECT_NEAR(c[3], i < 4 ? 100.0f : 400.0f, 0.05f) << i;  // w is the view depth
  }
}

TEST(SunCascadesTest, FittedCascadeHoldsTheSliceAndSnapsToTexels) {
  struct Case {
    const char* what;
    float sun[3];
  } cases[] = {{"slanted", {0.3f, -0.8f, 0.5f}}, {"straight down", {0, -1, 0}}, {"down, leaning x", {0.2f, -1, 0.1f}},
               {"low", {1, -0.2f, 0}}};
  const float eye[3] = {1000, 200, -300};
  const Mat4 view = drev::render::Mat4CameraView(eye, 0, 0, 0, 1);
  const Mat4 proj = drev::render::Mat4Perspective(1.2f, 1.5f, 1, 100000);
  for (const Case& c : cases) {
    std::array<float, 3> points[8];
    FrustumSliceCorners(view.data(), proj.data(), SunSplitDistance(0), SunSplitDistance(1), points);
    SunCascade cascade;
    FitSunCascade(points, 8, c.sun, SunSplitDistance(0), SunSplitDistance(1), 1024, 0, cascade);
    for (float v : cascade.viewProjection) ASSERT_TRUE(std::isfinite(v)) << c.what;
    for (const auto& p : points) {
      // The cascade projection is orthographic, so w stays 1 and the coordinates are compared
      // without a divide.
      const auto q = Apply(cascade.viewProjection.data(), p[0], p[1], p[2]);
      EXPECT_LE(std::fabs(q[0]), 1.0f) << c.what;
      EXPECT_LE(std::fabs(q[1]), 1.0f) << c.what;
      EXPECT_GE(q[2], -1.0f) << c.what;
      EXPECT_LE(q[2], 1.0f) << c.what;
    }
    // The view's x and y translation are whole texels.
    const float tx = cascade.view[12] / cascade.texelSize, ty = cascade.view[13] / cascade.texelSize;
    EXPECT_NEAR(tx, std::round(tx), 1e-2) << c.what;
    EXPECT_NEAR(ty, std::round(ty), 1e-2) << c.what;
    // The depth row is the sun direction; a sun straight down never uses y as reference.
    float len = std::sqrt(c.sun[0] * c.sun[0] + c.sun[1] * c.sun[1] + c.sun[2] * c.sun[2]);
    EXPECT_NEAR(cascade.view[2], c.sun[0] / len, 1e-5) << c.what;
    EXPECT_NEAR(cascade.view[6], c.sun[1] / len, 1e-5) << c.what;
    EXPECT_NEAR(cascade.view[10], c.sun[2] / len, 1e-5) << c.what;
    // Further along the sun's travel is deeper.
    const auto a = Apply(cascade.viewProjection.data(), eye[0], eye[1], eye[2]);
    const auto b = Apply(cascade.viewProjection.data(), eye[0] + c.sun[0], eye[1] + c.sun[1], eye[2] + c.sun[2]);
    EXPECT_GT(b[2], a[2]) << c.what;
  }
  // A sun straight down takes world X as the reference: right lies along z.
  std::array<float, 3> pts[2] = {{{0, 0, 0}}, {{10, 0, 10}}};
  const float down[3] = {0, -1, 0};
  SunCascade c;
  FitSunCascade(pts, 2, down, 0, 1, 1024, 1, c);
  // Element 8 is the z part of the view's right axis. Its sign is left open, but it must have full
  // length, which a cross product with the parallel y axis could not give.
  EXPECT_NEAR(std::fabs(c.view[8]), 1.0f, 1e-6);
  EXPECT_EQ(c.index, 1);
  // A camera moving by less than a texel keeps the cascade's placement.
  SunCascade moved;
  // The points span 10 units in x and z, so a texel of a 1024 map covering them is about 0.01
  // units or more. A shift of 0.001 rounds to the same texel, and the comparison is exact because
  // any drift would make shadow edges crawl as the camera moves.
  std::array<float, 3> shifted[2] = {{{0.001f, 0, 0}}, {{10.001f, 0, 10}}};
  FitSunCascade(shifted, 2, down, 0, 1, 1024, 1, moved);
  EXPECT_EQ(moved.view[12], c.view[12]);
  EXPECT_EQ(moved.view[13], c.view[13]);
}

// ---- Water ------------------------------------------------------------------------------

struct WaterFixture {
  RenderSnapshot snapshot;
  // Apart from their first number the two sprites differ only in the last flag, so that flag alone
  // decides whether a texture counts as water.
  SpriteCacheEntry water{1, 64, 64, false, false, true};
  SpriteCacheEntry stone{2, 64, 64, false, false, false};

  // A water polygrid entry at height y, 32 x 16 points, spacing 4.
  RenderSnapshotEntry& Add(float x, float y, float z, const char* texture = "tex/water/pond.dtx") {
    SnapshotPolyGrid& g = snapshot.polygrids.Add();
    g.width = 32;
    g.height = 16;
    g.heights.assign(32 * 16, 0);
    std::snprintf(g.texture, sizeof g.texture, "%s", texture);
    // Entry 128 of the grid's four-byte colour table supplies the item's colour: 51, 102 and 255
    // over 255 give 0.2, 0.4 and 1.
    g.colours[128 * 4 + 0] = 51;
    g.colours[128 * 4 + 1] = 102;
    g.colours[128 * 4 + 2] = 255;
    RenderSnapshotEntry& e = snapshot.AddEntry();
    e.type = kSnapPolyGrid;
    e.handle = static_cast<ObjectHandle>(snapshot.entries.size());
    e.position = {x, y, z};
    e.scale = {4, 0.25f, 4};
    e.colour[3] = 0.5f;
    // Links the entry to the grid added above, so this must run after that grid is in the list.
    e.polyGridIndex = static_cast<int32_t>(snapshot.polygrids.size() - 1);
    return e;
  }
  const SpriteCacheEntry* Lookup(const char* name) const {
    return std::strncmp(name, "tex/water/", 10) == 0 ? &water : &stone;
  }
};

TEST(WaterEffectsTest, OnlyLevelWaterPolygridsBecomeItems) {
  WaterFixture f;
  RenderSnapshotEntry& e = f.Add(100, 20, 300);
  WaterItem item;
  ASSERT_TRUE(MakeWaterItem(e, f.snapshot.polygrids[0], &f.water, item));
  EXPECT_FLOAT_EQ(item.height, 20);
  EXPECT_FLOAT_EQ(item.minX, 100 - 64);  // 32 x 0.5 x 4
  EXPECT_FLOAT_EQ(item.maxZ, 300 + 32);
  EXPECT_FLOAT_EQ(item.amplitude, 32);
  EXPECT_FLOAT_EQ(item.alpha, 0.5f);
  EXPECT_FLOAT_EQ(item.colour[1], 0.4f);
  EXPECT_STREQ(item.texture, "tex/water/pond.dtx");
  EXPECT_FALSE(item.stacked);
  EXPECT_EQ(item.partner, -1);

  // For a rotation about x and z the up vector's y is 1 - 2 (qx^2 + qz^2): 0.2 gives 0.92 and
  // passes, 0.23 gives 0.894 and fails. Both axes are tried so that neither tilt is overlooked.
  struct Case {
    const char* what;
    float qx, qz;
    const SpriteCacheEntry* texture;
    bool water;
  } cases[] = {
      {"level", 0, 0, &f.water, true},
      {"slightly tilted", 0.2f, 0, &f.water, true},       // up y = 0.92
      {"tilted too far", 0.23f, 0, &f.water, false},      // up y = 0.894
      {"tilted about z", 0, 0.23f, &f.water, false},
      {"not a water texture", 0, 0, &f.stone, false},
      {"no texture", 0, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    RenderSnapshotEntry t;
    t.position = e.position;
    t.scale = e.scale;
    // Deriving w from the other parts keeps the quaternion at unit length; otherwise the up vector
    // would be scaled and the tilt limit would not apply.
    t.rotation = {c.qx, 0, c.qz, std::sqrt(1 - c.qx * c.qx - c.qz * c.qz)};
    EXPECT_EQ(MakeWaterItem(t, f.snapshot.polygrids[0], c.texture, item), c.water) << c.what;
  }
  // A strip one point wide is no surface.
  SnapshotPolyGrid strip = f.snapshot.polygrids[0];
  strip.width = 1;
  EXPECT_FALSE(MakeWaterItem(e, strip, &f.water, item));
}

TEST(WaterEffectsTest, StackedSurfacesNameTheirPartner) {
  auto item = [](float height, float x) {
    WaterItem w;
    w.height = height;
    w.minX = x;
    w.maxX = x + 100;
    w.minZ = 0;
    w.maxZ = 100;
    return w;
  };
  std::vector<WaterItem> items = {item(10, 0), item(11.5f, 50), item(30, 0), item(10, 300)};
  // The link is one-way. The upper surface is marked stacked, while the lower one stores the upper
  // one's index in the list as its partner and stays unmarked.
  MarkStackedWater(items);
  EXPECT_FALSE(items[0].stacked);
  EXPECT_EQ(items[0].partner, 1);  // 1.5 above it, overlapping
  EXPECT_TRUE(items[1].stacked);
  EXPECT_EQ(items[1].partner, -1);
  EXPECT_FALSE(items[2].stacked);  // 20 above: a surface of its own
  EXPECT_FALSE(items[3].stacked);  // nobody overlaps it
  EXPECT_EQ(items[3].partner, -1);
  // Extents that only touch do not overlap; equal heights are not stacked.
  std::vector<WaterItem> touching = {item(10, 0), item(11, 100), item(10, -50)};
  MarkStackedWater(touching);
  EXPECT_FALSE(touching[1].stacked);
  EXPECT_FALSE(touching[2].stacked);
  EXPECT_EQ(touching[0].partner, -1);
  // The lower surface keeps the first partner found.
  std::vector<WaterItem> three = {item(10, 0), item(11, 0), item(12, 0)};
  MarkStackedWater(three);
  EXPECT_EQ(three[0].partner, 1);
  EXPECT_EQ(three[1].partner, -1);  // item 2 found item 0 first
  EXPECT_TRUE(three[1].stacked);
  EXPECT_TRUE(three[2].stacked);
}

TEST(WaterEffectsTest, ReflectionPlaneChoice) {
  using drev::render::WaterPlane;
  // The first value is the height, followed by the x and z extents as minimum and maximum pairs.
  // The camera used below is at height 100.
  const WaterPlane small{0, 0, 100, 0, 100, 1};
  const WaterPlane far_plane{0, 3000, 3100, 0, 100, 1};
  const WaterPlane huge{0, -1000, 1000, -1000, 1000, 1};  // 4,000,000 square units
  const WaterPlane high{200, 0, 100, 0, 100, 1};
  const WaterPlane lower{-50, 0, 100, 0, 100, 1};
  const float above[3] = {50, 100, 50};
  struct Case {
    const char* what;
    std::vector<WaterPlane> planes;
    float area;
    int want;
  } cases[] = {
      {"the one plane", {small}, 2500000, 0},
      {"too large to reflect", {huge}, 2500000, -1},
      {"large allowed by the setting", {huge}, 5000000, 0},
      {"camera below the plane", {high}, 2500000, -1},
      {"2000 units or more away", {far_plane}, 2500000, -1},
      {"the nearest wins", {lower, small}, 2500000, 1},
      {"a tie goes to the first", {small, small}, 2500000, 0},
      {"skips the unusable", {high, far_plane, lower}, 2500000, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PickReflectionPlane(c.planes.data(), static_cast<int>(c.planes.size()), above, c.area), c.want)
        << c.what;
  // The camera exactly at the height does not reflect.
  const float level[3] = {50, 0, 50};
  EXPECT_EQ(PickReflectionPlane(&small, 1, level, 2500000), -1);
}

TEST(WaterEffectsTest, CausticsTakeTheFirstTwoSurfacesThatAreNotStacked) {
  WaterFixture f;
  for (int i = 0; i < 3; ++i) f.Add(1000.0f * i, 0, 0);
  f.snapshot.polygrids[2].width = 64;  // the third is bigger but never reaches the caustics
  std::vector<WaterItem> items(3);
  // Only the grid index and the stacked mark matter here, so the items are built by hand; the
  // index leads to the grid whose size is read.
  for (int i = 0; i < 3; ++i) items[static_cast<size_t>(i)].polyGridIndex = i;
  uint32_t w = 0, h = 0;
  CausticTextureSize(items, f.snapshot, w, h);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);
  // With the first item out, the second and third are the two that count, and the width of 64 now
  // comes from the third.
  items[0].stacked = true;  // a stacked one does not count
  CausticTextureSize(items, f.snapshot, w, h);
  EXPECT_EQ(w, 64u);
}

// ---- Mirrors and the near projection ----------------------------------------------------

TEST(MirrorObjectPassTest, NearProjectionForAForwardDepthAxis) {
  const Mat4 p = drev::render::Mat4Perspective(1.5f, 1.25f, 1, 100000);
  float q[16];
  // Keeps the x and y scales, and so the field of view, but moves the near plane to 0.01 and makes
  // w equal to +z. Element 14 is then close to -2 x 0.01; at z = 0.01 the depth is 0.01 - 0.02 =
  // -0.01, and divided by w = 0.01 that is -1.
  NearLeftHandedProjection(p.data(), q);
  EXPECT_NEAR(q[14], -0.02f, 1e-5);
  EXPECT_FLOAT_EQ(q[11], 1.0f);
  EXPECT_FLOAT_EQ(q[0], p[0]);
  EXPECT_FLOAT_EQ(q[5], p[5]);
  // A point 0.01 ahead on the forward (+z) axis lies on the near plane, one at the far
  // distance on the far plane.
  for (auto [z, ndc] : {std::pair{0.01f, -1.0f}, std::pair{100000.0f, 1.0f}}) {
    const auto c = Apply(q, 0, 0, z);
    EXPECT_NEAR(c[2] / c[3], ndc, 1e-3) << z;
  }
}

TEST(MirrorObjectPassTest, FilterFollowsTheSecondaryPassRules) {
  // An entry needs either the visible flag or the one for secondary passes, and then each
  // exclusion can still refuse it. The flag that keeps an entry out of mirrors does not stop it
  // from casting a shadow, so the two filters cannot be merged.
  struct Case {
    const char* what;
    uint32_t flags, flags2;
    uint8_t hidden_secondary;
    bool shown;
  } cases[] = {
      {"visible", kEntryVisible, 0, 0, true},
      {"visible but kept out", kEntryVisible, kEntryFlags2NoSecondary, 0, false},
      {"invisible", 0, 0, 0, false},
      {"invisible, drawn in secondary passes", kEntrySecondaryWhenHidden, 0, 0, true},
      {"hidden in reflections", kEntryVisible, 0, 1, false},
      {"placed relative to the camera", kEntryVisible | kEntryCameraRelative, 0, 0, false},
  };
  for (const Case& c : cases) {
    RenderSnapshotEntry e;
    e.flags = c.flags;
    e.flags2 = c.flags2;
    e.hiddenSecondary = c.hidden_secondary;
    EXPECT_EQ(PassesMirrorFilter(e), c.shown) << c.what;
  }
}

TEST(MirrorObjectPassTest, ModelsAreCulledWithAGenerousMargin) {
  const float eye[3] = {0, 0, 0};
  const Mat4 view = drev::render::Mat4CameraView(eye, 0, 0, 0, 1);  // looking along +z
  const Mat4 proj = drev::render::Mat4Perspective(1.0f, 1.0f, 1, 5000);
  const auto frustum = drev::render::FrustumFromMatrix(drev::render::Mat4Multiply(proj.data(), view.data()).data());
  struct Case {
    const char* what;
    uint8_t type;
    KRVector at;
    bool in;
  } cases[] = {
      {"ahead", kSnapModel, {0, 0, 500}, true},
      {"behind, within the margin", kSnapModel, {0, 0, -100}, true},
      {"far behind", kSnapModel, {0, 0, -400}, false},
      {"far behind, but not a model", kSnapSprite, {0, 0, -400}, true},
  };
  for (const Case& c : cases) {
    RenderSnapshotEntry e;
    e.type = c.type;
    e.position = c.at;
    e.extents = {2, 2, 2};  // raised to 16
    EXPECT_EQ(EntryInMirrorFrustum(frustum, e), c.in) << c.what;
  }
}

TEST(MirrorObjectPassTest, MirrorCameraTakesTheFirstFogVolumeItIsIn) {
  drev::render::FogVolume a, b;
  a.min[0] = a.min[1] = a.min[2] = 0;
  a.max[0] = a.max[1] = a.max[2] = 100;
  a.colour[0] = 1;
  a.near_z = 10;
  // Both volumes share one box and differ only in colour, red against blue, so the colour returned
  // tells which one was chosen.
  b = a;
  b.colour[0] = 0;
  b.colour[2] = 1;
  drev::render::WorldFogSettings world;
  // Disabled world fog still hands over its colour and distances, so outside the volumes the
  // result is a full copy with the enabled mark off.
  world.enable = false;
  world.colour[1] = 1;
  world.far_z = 900;
  // The edge point lies on the maximum faces in x and z and on the minimum face in y, so both ends
  // of the range are checked at once.
  const float inside[3] = {50, 50, 50}, edge[3] = {100, 0, 100}, outside[3] = {150, 50, 50};
  ModelFog fog = FogAtCamera({a, b}, world, inside);
  EXPECT_TRUE(fog.enabled);
  EXPECT_FLOAT_EQ(fog.colour[0], 1);  // the first of the two
  EXPECT_FLOAT_EQ(fog.nearZ, 10);
  EXPECT_TRUE(FogAtCamera({a, b}, world, edge).enabled);  // the box is inclusive
  fog = FogAtCamera({a, b}, world, outside);
  EXPECT_FALSE(fog.enabled);
  EXPECT_FLOAT_EQ(fog.colour[1], 1);
  EXPECT_FLOAT_EQ(fog.farZ, 900);
  EXPECT_FLOAT_EQ(FogAtCamera({}, world, inside).farZ, 900);
}

}  // namespace
}  // namespace drev::engine
