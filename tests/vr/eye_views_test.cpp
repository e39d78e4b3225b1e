// Eye view and projection matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vr/eye_views.h"

namespace drev::vr {
namespace {

// Column-major m × (x, y, z, 1).
void Apply(const float m[16], const Vec3& p, float out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
}

TEST(EyeViewsTest, SymmetricAndAsymmetricProjections) {
  float m[16];
  FovProjection({-0.7f, 0.7f, 0.6f, -0.6f}, 0.1f, 100.0f, m);
  EXPECT_FLOAT_EQ(m[8], 0.0f);   // (0,2)
  EXPECT_FLOAT_EQ(m[9], 0.0f);   // (1,2)
  EXPECT_FLOAT_EQ(m[15], 0.0f);  // (3,3)
  EXPECT_FLOAT_EQ(m[11], -1.0f); // (3,2)
  // The near and far planes map to -1 and 1.
  for (auto [z, ndc] : {std::pair{-0.1f, -1.0f}, std::pair{-100.0f, 1.0f}}) {
    float c[4];
    Apply(m, {0, 0, z}, c);
    EXPECT_NEAR(c[2] / c[3], ndc, 1e-4);
  }
  // An asymmetric field: the edges of the field land on the edges of clip space.
  const EyeFov fov{-0.9f, 0.5f, 0.4f, -0.8f};
  FovProjection(fov, 0.1f, 100.0f, m);
  const struct {
    Vec3 dir;
    int axis;
    float ndc;
  } edges[] = {{{std::tan(fov.left), 0, -1}, 0, -1},
               {{std::tan(fov.right), 0, -1}, 0, 1},
               {{0, std::tan(fov.up), -1}, 1, 1},
               {{0, std::tan(fov.down), -1}, 1, -1}};
  for (const auto& e : edges) {
    float c[4];
    Apply(m, e.dir, c);
    EXPECT_NEAR(c[e.axis] / c[3], e.ndc, 1e-5);
  }
}

TEST(EyeViewsTest, ConvergenceShiftMovesTheEyesImagesTogether) {
  float base[16], m[16];
  FovProjection({-0.7f, 0.7f, 0.7f, -0.7f}, 0.1f, 100.0f, base);
  std::copy(base, base + 16, m);
  ShiftProjectionForConvergence(m, -0.032f, 2.0f);
  EXPECT_FLOAT_EQ(m[8], 0.032f / 2.0f * base[0]);
  // A point straight ahead at the convergence distance lands where it would for a
  // centred eye, so the left eye's offset is cancelled there.
  for (float d : {0.001f, 0.0f, -1.0f}) {
    std::copy(base, base + 16, m);
    ShiftProjectionForConvergence(m, 0.032f, d);
    EXPECT_EQ(std::memcmp(m, base, sizeof m), 0) << d;
  }
}

TEST(EyeViewsTest, ViewMatricesPositionsForwardAndHeadCentre) {
  const float a = 0.6f;
  const EyePose poses[2] = {{{0, std::sin(a / 2), 0, std::cos(a / 2)}, {-0.03f, 1.6f, 0.2f}},
                            {{0, std::sin(a / 2), 0, std::cos(a / 2)}, {0.03f, 1.6f, 0.2f}}};
  const EyeFov fovs[2] = {{-0.8f, 0.7f, 0.7f, -0.7f}, {-0.7f, 0.8f, 0.7f, -0.7f}};
  EyeViews v;
  ComputeEyeViews(&v, poses, fovs, 0.1f, 10000.0f);
  // The eye's own position maps to the origin; a point in front of it onto -z.
  for (int eye = 0; eye < 2; ++eye) {
    float c[4];
    Apply(v.view[eye], poses[eye].position, c);
    EXPECT_NEAR(c[0], 0, 1e-6);
    EXPECT_NEAR(c[1], 0, 1e-6);
    EXPECT_NEAR(c[2], 0, 1e-6);
  }
  const Vec3 fwd = v.Forward();
  EXPECT_NEAR(fwd.x, -std::sin(a), 1e-6);  // a yaw of +a turns -z toward -x
  EXPECT_NEAR(fwd.z, -std::cos(a), 1e-6);
  float c[4];
  Apply(v.view[0], Add(poses[0].position, fwd), c);
  EXPECT_NEAR(c[2], -1.0f, 1e-5);
  const Vec3 head = v.HeadCentre();
  EXPECT_NEAR(head.x, 0.0f, 1e-7);
  EXPECT_NEAR(head.y, 1.6f, 1e-6);
  EXPECT_FLOAT_EQ(v.projection[1][8], (std::tan(0.8f) + std::tan(-0.7f)) / (std::tan(0.8f) - std::tan(-0.7f)));
}

}  // namespace
}  // namespace drev::vr
