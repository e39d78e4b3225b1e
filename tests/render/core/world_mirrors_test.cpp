// The geometry of mirrors: the reflected camera with its oblique near plane, the mirror's
// screen rectangle and the crop that maps it onto the mirror target, coverage, the choice
// of the largest mirrors, and planes carried through a world model's transform.
#include <gtest/gtest.h>

#include <cmath>

#include "app/base/alloc_stats.h"
#include "render/core/mat4.h"
#include "render/core/world_mirrors.h"

namespace drev::render {
namespace {

std::array<float, 4> Clip(const float* m, float x, float y, float z) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
  return out;
}

// The game camera at (10, 0, 0) looking along -x at a mirror in the plane x = 0.
struct MirrorScene {
  Mat4 view, projection;
  MirrorScene() {
    const float eye[3] = {10, 0, 0};
    const float s = std::sin(-0.7853982f), c = std::cos(-0.7853982f);  // yaw -90 degrees
    view = Mat4CameraView(eye, 0, s, 0, c);
    projection = Mat4Perspective(1.2f, 1.0f, 1.0f, 1000.0f);
  }
};

TEST(WorldMirrorsTest, ReflectedCameraSitsBehindTheMirrorAndClipsAtItsPlane) {
  MirrorScene s;
  const PlaneEquation mirror = {1, 0, 0, 0};
  float rv[16], rp[16];
  ASSERT_TRUE(ReflectViewAboutPlane(mirror, s.view.data(), s.projection.data(), rv, rp));
  const auto eye = ViewEyePosition(rv);
  EXPECT_NEAR(eye[0], -10, 1e-3);
  EXPECT_NEAR(eye[1], 0, 1e-3);
  // In front of the mirror (the room the mirror shows) lies inside the depth range; a
  // point behind the mirror, in front of the reflected eye, is cut by the near plane.
  const Mat4 vp = Mat4Multiply(rp, rv);
  const auto room = Clip(vp.data(), 5, 0, 0);
  EXPECT_GT(room[2], -room[3]);
  EXPECT_LT(room[2], room[3]);
  const auto behind = Clip(vp.data(), -2, 0, 0);
  EXPECT_LT(behind[2], -behind[3]);

  const PlaneEquation through_eye = {1, 0, 0, 10};
  EXPECT_FALSE(ReflectViewAboutPlane(through_eye, s.view.data(), s.projection.data(), rv, rp));
  const PlaneEquation facing_away = {-1, 0, 0, 0};
  EXPECT_FALSE(ReflectViewAboutPlane(facing_away, s.view.data(), s.projection.data(), rv, rp));
}

TEST(WorldMirrorsTest, ScreenRectangleCropsTheProjection) {
  // With the identity as view-projection, clip space is the box itself.
  const Mat4 id = Mat4Identity();
  const float mn[3] = {-0.5f, 0, 0}, mx[3] = {0.5f, 1, 0};
  const SampleTransform t = ProjectedBoxRect(id.data(), mn, mx);
  EXPECT_FLOAT_EQ(t[0], 2);
  EXPECT_FLOAT_EQ(t[1], 2);
  EXPECT_FLOAT_EQ(t[2], -0.5f);
  EXPECT_FLOAT_EQ(t[3], -1);
  EXPECT_FLOAT_EQ(ProjectedBoxCoverage(id.data(), mn, mx), 0.25f);
  // The crop maps the rectangle's edges onto the whole target.
  float cropped[16];
  MirrorCropProjection(id.data(), t, cropped);
  EXPECT_FLOAT_EQ(Clip(cropped, -0.5f, 0, 0)[0], -1);
  EXPECT_FLOAT_EQ(Clip(cropped, 0.5f, 1, 0)[0], 1);
  EXPECT_FLOAT_EQ(Clip(cropped, 0.5f, 1, 0)[1], 1);
  EXPECT_FLOAT_EQ(Clip(cropped, 0.5f, 0, 0)[1], -1);

  // A box reaching behind the eye (w <= 0 at a corner) takes the whole screen.
  const Mat4 perspective = Mat4Perspective(1.2f, 1, 1, 100);
  const float across_min[3] = {-1, -1, -5}, across_max[3] = {1, 1, 5};
  const SampleTransform whole = ProjectedBoxRect(perspective.data(), across_min, across_max);
  EXPECT_EQ(whole, (SampleTransform{1, 1, 0, 0}));
  EXPECT_EQ(ProjectedBoxCoverage(perspective.data(), across_min, across_max), 1.0f);
  // A sliver thinner than 1e-5 of the screen falls back to the uncropped transform.
  const float thin_max[3] = {0.5f, 0, 0};
  EXPECT_EQ(ProjectedBoxRect(id.data(), mn, thin_max), (SampleTransform{1, 1, 0, 0}));
}

TEST(WorldMirrorsTest, OnlyTheFourLargestMirrorsAboveTheThresholdAreKept) {
  std::vector<uint32_t> order;
  SelectTopMirrors({0.1f, 0.0004f, 0.3f, 0.2f, 0.05f, 0.4f, 0.0005f}, &order);
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 2, 3, 0}));
  SelectTopMirrors({0.0004f, 0.0f}, &order);
  EXPECT_TRUE(order.empty());
  // Equal coverage keeps the mirrors' order; a warm list is refilled without allocating.
  const std::vector<float> tied = {0.2f, 0.3f, 0.2f, 0.3f, 0.2f, 0.2f};
  SelectTopMirrors(tied, &order);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 0, 2}));
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  for (int i = 0; i < 4; ++i) SelectTopMirrors(tied, &order);
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
}

TEST(WorldMirrorsTest, PlanesFollowTheModelTransform) {
  const PlaneEquation floor = {0, 1, 0, 10};
  const Mat4 raised = Mat4Translation(0, 5, 0);
  const PlaneEquation moved = TransformPlane(floor, raised.data());
  EXPECT_NEAR(moved[1], 1, 1e-6);
  EXPECT_NEAR(moved[3], 15, 1e-5);
  // Turned 90 degrees about z: the up normal points along -x.
  const float h = std::sqrt(0.5f);
  const Mat4 turned = Mat4FromQuaternion(0, 0, h, h);
  const PlaneEquation wall = TransformPlane(floor, turned.data());
  EXPECT_NEAR(wall[0], -1, 1e-6);
  EXPECT_NEAR(wall[3], 10, 1e-5);
  float degenerate[16] = {};
  EXPECT_EQ(TransformPlane(floor, degenerate), (PlaneEquation{0, 0, 0, 0}));
}

}  // namespace
}  // namespace drev::render
