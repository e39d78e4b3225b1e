// Panel geometry: quads, the pixel font, panel placement, the cinematic window and the
// curved menu panel's mesh and hit test.
#include <gtest/gtest.h>

#include <cmath>

#include "vr/stage_panels.h"

namespace drev::vr {
namespace {

const float kWhite[4] = {1, 1, 1, 1};
const Vec3 kOrigin{0, 0, 0}, kRight{1, 0, 0}, kUp{0, 1, 0};

TEST(StagePanelsTest, PixelTextFoldsCaseAndLeavesGapsForUnknownCharacters) {
  PanelVertices lower, upper, star;
  const float w = AppendPixelText(&lower, kOrigin, kRight, kUp, 0, 0, 0.01f, "ab", kWhite);
  AppendPixelText(&upper, kOrigin, kRight, kUp, 0, 0, 0.01f, "AB", kWhite);
  EXPECT_FLOAT_EQ(w, 0.12f);
  EXPECT_EQ(lower, upper);
  // "A" has 18 set pixels and "B" 20: six vertices of nine floats each.
  EXPECT_EQ(lower.size(), size_t{(18 + 20) * 6 * 9});
  EXPECT_FLOAT_EQ(AppendPixelText(&star, kOrigin, kRight, kUp, 0, 0, 0.01f, "*", kWhite), 0.06f);
  EXPECT_TRUE(star.empty());
  EXPECT_EQ(AppendPixelText(&star, kOrigin, kRight, kUp, 0, 0, 0.01f, nullptr, kWhite), 0.0f);
  // The top row of "T" is its first row: five quads at y 6s..7s.
  PanelVertices t;
  AppendPixelText(&t, kOrigin, kRight, kUp, 0, 0, 1.0f, "T", kWhite);
  int top = 0;
  for (size_t i = 0; i < t.size(); i += 9)
    if (t[i + 1] == 7.0f) ++top;
  EXPECT_EQ(top, 5 * 3);  // three of each quad's six vertices lie on its top edge
}

TEST(StagePanelsTest, QuadTextureCoordinates) {
  PanelVertices uv;
  AppendPanelQuadUV(&uv, {0, 0, -1}, kRight, kUp, 0, 0, 2, 1, kWhite);
  ASSERT_EQ(uv.size(), size_t{54});
  // Vertex 2 is (x1, y1) with v = 0.
  EXPECT_FLOAT_EQ(uv[2 * 9 + 0], 2.0f);
  EXPECT_FLOAT_EQ(uv[2 * 9 + 1], 1.0f);
  EXPECT_FLOAT_EQ(uv[2 * 9 + 2], -1.0f);
  EXPECT_FLOAT_EQ(uv[2 * 9 + 4], 0.0f);
  EXPECT_FLOAT_EQ(uv[0 * 9 + 4], 1.0f);
}

TEST(StagePanelsTest, PanelFrameStaysUntilTheIdChanges) {
  PanelFrame f;
  f.Place(true, {0, 1.6f, 0}, {1, 0.5f, 0}, 7);
  EXPECT_TRUE(f.placed);
  EXPECT_NEAR(f.forward.x, 1.0f, 1e-6);
  EXPECT_NEAR(f.right.z, 1.0f, 1e-6);  // (-fz, 0, fx)
  f.Place(true, {5, 5, 5}, {0, 0, 1}, 7);
  EXPECT_EQ(f.placement_count, 1u);
  EXPECT_FLOAT_EQ(f.position.x, 0.0f);
  f.Place(true, {5, 5, 5}, {0, -1, 0}, 8);  // straight down
  EXPECT_EQ(f.placement_count, 2u);
  EXPECT_FLOAT_EQ(f.forward.z, -1.0f);
  const Vec3 p = f.PointAt(2.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);
  f.Place(false, {}, {}, 9);
  EXPECT_FALSE(f.placed);
}

TEST(StagePanelsTest, CineWindowQuadSpillsAndFades) {
  PanelFrame f;
  f.Place(true, {0, 1.5f, 0}, {0, 0, -1}, 1);
  float buf[54 * 9];
  ASSERT_EQ(AppendCineWindowQuad(f, {2.0f, 2.0f, 1.0f}, 0.1f, 0.8f, buf), 54);
  // The screen: first vertex at the bottom-left corner with uv (0, 0), full alpha.
  EXPECT_FLOAT_EQ(buf[0], -1.0f);
  EXPECT_FLOAT_EQ(buf[1], 1.0f);
  EXPECT_FLOAT_EQ(buf[2], -2.0f);
  EXPECT_FLOAT_EQ(buf[8], 0.8f);
  // The bottom strip: its outer vertices 0.1 below, transparent, with the edge's uv.
  const float* strip = buf + 6 * 9;
  EXPECT_FLOAT_EQ(strip[2 * 9 + 1], 0.9f);
  EXPECT_FLOAT_EQ(strip[2 * 9 + 8], 0.0f);
  EXPECT_FLOAT_EQ(strip[2 * 9 + 4], 0.0f);
  // A negative spill gives zero-width strips, still 54 vertices.
  ASSERT_EQ(AppendCineWindowQuad(f, {2.0f, 2.0f, 1.0f}, -1.0f, 0.8f, buf), 54);
  EXPECT_FLOAT_EQ(buf[6 * 9 + 2 * 9 + 1], 1.0f);
  // The glow plate: alpha only at the inner grid points; behind the screen by the offset.
  ASSERT_EQ(AppendCineWindowFrame(f, {2.0f, 2.0f, 1.0f}, 2.2f, 0.04f, 0.5f, buf), 54);
  int lit = 0;
  for (int v = 0; v < 54; ++v) {
    EXPECT_FLOAT_EQ(buf[v * 9 + 2], -2.04f);
    if (buf[v * 9 + 8] > 0) ++lit;
  }
  // Vertices at the inner grid points: all six of the middle quad, three of each edge
  // quad, one or two of each corner quad (as its triangles repeat the lit corner).
  EXPECT_EQ(lit, 6 + 4 * 3 + (2 + 1 + 1 + 2));
}

TEST(StagePanelsTest, CurvedPanelMeshAndPlacement) {
  const CurvedPanelMesh one = BuildCurvedPanelMesh({2.0f, 0.0f, 1.2f, 1, 1.3333334f});
  EXPECT_EQ(one.vertices.size(), size_t{4 * 5});
  EXPECT_EQ(one.indices.size(), size_t{6});
  EXPECT_FLOAT_EQ(one.u_min, 0.0f);  // arc 0: the whole width
  EXPECT_FLOAT_EQ(one.u_max, 1.0f);

  CurvedPanel panel;
  panel.tint = 0.5f;
  panel.Place({2.0f, 1.3089969f, 1.2f, 24, 1.3333334f}, {1, 1.6f, 1}, {0, 0.3f, -2});
  ASSERT_EQ(panel.vertices.size(), size_t{24 * 6 * 9});
  for (size_t i = 0; i < panel.vertices.size(); i += 9) {
    const float dx = panel.vertices[i] - 1.0f, dz = panel.vertices[i + 2] - 1.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.0f, 1e-5);  // on the circle round the user
    EXPECT_FLOAT_EQ(panel.vertices[i + 5], 0.5f);
  }
  EXPECT_NEAR(panel.origin.z, -1.0f, 1e-6);
}

TEST(StagePanelsTest, CurvedPanelHitTest) {
  CurvedPanel panel;
  float u = -1, v = -1;
  EXPECT_FALSE(panel.HitTest({0, 0, 0}, {0, 0, -1}, &u, &v));  // not placed
  panel.Place({2.0f, 1.3089969f, 1.2f, 24, 1.3333334f}, {0, 1.6f, 0}, {0, 0, -1});
  struct Case {
    const char* name;
    Vec3 origin, dir;
    bool hit;
    float u, v;
  } cases[] = {
      {"centre", {0, 1.6f, 0}, {0, 0, -1}, true, 0.5f, 0.5f},
      {"from beside the axis", {0.3f, 1.6f, 0.2f}, {-0.3f, 0, -2.2f}, true, 0.5f, 0.5f},
      {"upper edge", {0, 1.6f, 0}, {0, 0.25f, -1}, true, 0.5f, 0.5f - 0.5f / 1.2f},
      {"vertical ray", {0, 1.6f, 0}, {0, 1, 0}, false, 0, 0},
      {"backwards", {0, 1.6f, 0}, {0, 0, 1}, false, 0, 0},
      {"above", {0, 1.6f, 0}, {0, 1, -1}, false, 0, 0},
      {"beyond the content", {0, 1.6f, 0}, {-1, 0, -1}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel.HitTest(c.origin, c.dir, &u, &v), c.hit);
    if (c.hit) {
      EXPECT_NEAR(u, c.u, 1e-4);
      EXPECT_NEAR(v, c.v, 1e-4);
    }
  }
}

}  // namespace
}  // namespace drev::vr
