// World-model transforms: vertices stored at their file pose move to where the server
// puts the model.
#include <gtest/gtest.h>

#include <cmath>

#include "render/core/mat4.h"
#include "render/core/world_renderer.h"

namespace drev::render {
namespace {

std::array<float, 3> Apply(const float* m, float x, float y, float z) {
  const float p[3] = {x, y, z};
  return Mat4TransformPoint(m, p);
}

TEST(WorldModelTransformTest, ModelsMoveFromTheirFilePoseToTheServersPose) {
  const float h = std::sqrt(0.5f);
  const float file_position[3] = {100, 0, 50};
  const float identity[4] = {0, 0, 0, 1};
  const float quarter_y[4] = {0, h, 0, h};  // 90 degrees about y
  float m[16];

  // Turned about its own file position: that point stays, a point beside it swings round.
  WorldModelMatrix(file_position, quarter_y, file_position, identity, m);
  auto p = Apply(m, 100, 0, 50);
  EXPECT_NEAR(p[0], 100, 1e-4);
  EXPECT_NEAR(p[2], 50, 1e-4);
  p = Apply(m, 110, 0, 50);
  EXPECT_NEAR(p[0], 100, 1e-4);
  EXPECT_NEAR(p[2], 40, 1e-4);

  // Moved without a turn: every vertex moves by the same offset.
  const float moved[3] = {130, 5, 50};
  WorldModelMatrix(moved, identity, file_position, identity, m);
  p = Apply(m, 110, 0, 60);
  EXPECT_NEAR(p[0], 140, 1e-4);
  EXPECT_NEAR(p[1], 5, 1e-4);
  EXPECT_NEAR(p[2], 60, 1e-4);

  // Stored turned already: the same turn on the server leaves the vertices in place.
  WorldModelMatrix(file_position, quarter_y, file_position, quarter_y, m);
  p = Apply(m, 123, 4, 56);
  EXPECT_NEAR(p[0], 123, 1e-4);
  EXPECT_NEAR(p[1], 4, 1e-4);
  EXPECT_NEAR(p[2], 56, 1e-4);
}

TEST(WorldModelTransformTest, DynamicLightsAreClampedToEight) {
  WorldRenderer r;
  DynamicLight lights[12];
  EXPECT_EQ(r.SetDynamicLights(lights, 12), 8);
  EXPECT_EQ(r.SetDynamicLights(lights, -3), 0);
  EXPECT_EQ(r.SetDynamicLights(nullptr, 4), 0);
}

}  // namespace
}  // namespace drev::render
