// Where the sky camera stands for an eye in the world: the parallax of near sky objects.
#include <gtest/gtest.h>

#include "render/core/mat4.h"
#include "render/core/world_sky.h"

namespace drev::render {
namespace {

TEST(WorldSkyTest, SkyCameraFollowsTheEyeAcrossTheWorldBox) {
  SkyDefinition sky;
  const float outer_min[3] = {1000, 1000, 1000}, outer_max[3] = {2000, 1400, 2000};
  const float inner_min[3] = {1400, 1100, 1400}, inner_max[3] = {1600, 1300, 1600};
  std::copy(outer_min, outer_min + 3, sky.outer_min);
  std::copy(outer_max, outer_max + 3, sky.outer_max);
  std::copy(inner_min, inner_min + 3, sky.inner_min);
  std::copy(inner_max, inner_max + 3, sky.inner_max);
  const float wmin[3] = {0, 0, 0}, wmax[3] = {100, 0, 400};  // flat in y
  struct Case {
    float eye[3];
    float expected[3];
  } cases[] = {
      {{0, 0, 0}, {1400, 1200, 1400}},          // the world's minimum corner; y flat: middle
      {{100, 50, 400}, {1600, 1200, 1600}},     // the maximum corner
      {{50, -9, 100}, {1500, 1200, 1450}},
      {{-500, 0, 9000}, {1400, 1200, 1600}},    // beyond the world box: clamped
  };
  for (const Case& c : cases) {
    const auto s = SkyCameraPosition(sky, wmin, wmax, c.eye);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s[k], c.expected[k]) << k;
  }
  // Inner extent over outer extent per axis: 0.2, 0.5, 0.2.
  EXPECT_FLOAT_EQ(SkyFogDistanceScale(sky), 0.3f);
}

TEST(WorldSkyTest, ViewKeepsItsTurnAndMovesItsEye) {
  const float eye[3] = {5, 6, 7}, to[3] = {100, -20, 3};
  const Mat4 view = Mat4CameraView(eye, 0.1f, 0.3f, -0.2f, 0.9f);
  const Mat4 moved = ViewWithEyeAt(view.data(), to);
  const auto at = ViewEyePosition(moved.data());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], to[k], 1e-3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(moved[i], view[i]);
}

}  // namespace
}  // namespace drev::render
