// Polygrid meshes: triangle order, colours, texture and environment coordinates,
// normals, bounds, and grids whose sizes do not hold together.
#include "render/frame/polygrid_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/frame/render_snapshot.h"

namespace drev::engine {
namespace {

KRRotation AxisAngle(KRVector axis, float radians) {
  const float s = std::sin(radians / 2);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// A grid over its own height list and a colour table whose entry k is (k, 255 - k, 7).
struct Grid {
  std::vector<int8_t> heights;
  std::array<float, 256 * 4> colours{};
  PolyGridMesh mesh;

  Grid(uint32_t w, uint32_t h) : heights(size_t{w} * h, 0) {
    for (int k = 0; k < 256; ++k) {
      colours[4 * k] = static_cast<float>(k);
      colours[4 * k + 1] = static_cast<float>(255 - k);
      colours[4 * k + 2] = 7;
    }
    mesh.heights = heights.data();
    mesh.width = w;
    mesh.height = h;
    mesh.colours = colours.data();
  }
};

const float* Vertex(const std::vector<float>& v, int i, int stride) { return v.data() + i * stride; }

TEST(PolyGridMeshTest, CellsBecomeTwoTrianglesRowsFirst) {
  for (const auto& [w, h] : {std::pair{1u, 5u}, std::pair{5u, 1u}}) {
    Grid g(w, h);
    std::vector<float> out;
    EXPECT_EQ(g.mesh.BuildTextured(out), 0);
    EXPECT_TRUE(out.empty());
  }
  Grid g(2, 2);  // spacing 1: the grid spans 2 x 2 units, points at -1 and +1
  std::vector<float> out;
  ASSERT_EQ(g.mesh.BuildTextured(out), 6);
  ASSERT_EQ(out.size(), 6u * 9);
  const int order[6][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}};  // (row, column)
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Vertex(out, i, 9)[0], order[i][1] == 0 ? -1.0f : 1.0f) << "vertex " << i;
    EXPECT_EQ(Vertex(out, i, 9)[2], order[i][0] == 0 ? -1.0f : 1.0f) << "vertex " << i;
  }
  Grid big(4, 3);
  out.clear();
  EXPECT_EQ(big.mesh.BuildWater(out), 6 * 3 * 2);
  EXPECT_EQ(out.size(), 36u * 12);
}

TEST(PolyGridMeshTest, HeightsPickColoursAndAlphaScalesThemWhenAsked) {
  struct Case {
    bool premultiply;
    bool environment;
    float scale;  // expected colour factor
  } cases[] = {{false, false, 1.0f}, {true, false, 0.5f}, {false, true, 0.5f}};
  for (const Case& c : cases) {
    Grid g(2, 2);
    g.heights = {-128, 127, 0, 0};
    g.mesh.alpha = 0.5f;
    g.mesh.premultiply = c.premultiply;
    std::vector<float> out;
    const KRVector camera{0, 100, 0};
    ASSERT_EQ(c.environment ? g.mesh.BuildEnvironment(&camera, out) : g.mesh.BuildTextured(out), 6);
    // Vertex 2 is point (0, 0) at height -128: entry 0. Vertex 1 is point (0, 1): entry 255.
    const float* low = Vertex(out, 2, 9);
    const float* high = Vertex(out, 1, 9);
    EXPECT_FLOAT_EQ(low[5], 0.0f);
    EXPECT_FLOAT_EQ(low[6], c.scale);
    EXPECT_FLOAT_EQ(high[5], c.scale);
    EXPECT_FLOAT_EQ(high[7], 7.0f / 255.0f * c.scale);
    EXPECT_FLOAT_EQ(high[8], 0.5f);  // vertex alpha is the grid's alpha in every form
    EXPECT_FLOAT_EQ(low[1], -128.0f);
  }
}

TEST(PolyGridMeshTest, TextureCoordinatesFollowPanAndScale) {
  struct Case {
    uint32_t tex_w;
    float pan_u, scale_u;
    float u_at_column_1;
  } cases[] = {
      {64, 0, 1, 1.0f / 32},     // cell size 2 over 64 texels
      {64, 32, 1, 1.5f / 32},    // half a texture width of pan is half a cell here
      {64, 0, 0, 0.0f},          // zero scale: coordinate 0
      {0, 32, 1, 0.0f},          // no texture: coordinate 0
  };
  for (const Case& c : cases) {
    Grid g(2, 2);
    g.mesh.textureWidth = c.tex_w;
    g.mesh.textureHeight = 64;
    g.mesh.panU = c.pan_u;
    g.mesh.scaleU = c.scale_u;
    std::vector<float> out;
    ASSERT_EQ(g.mesh.BuildTextured(out), 6);
    EXPECT_FLOAT_EQ(Vertex(out, 0, 9)[3], c.u_at_column_1) << c.tex_w << " " << c.pan_u << " " << c.scale_u;
    EXPECT_FLOAT_EQ(Vertex(out, 0, 9)[4], 1.0f / 32);
  }
}

TEST(PolyGridMeshTest, NormalsAndEnvironmentCoordinates) {
  // A flat grid turned 30 degrees about x: every water normal is the turned y axis.
  Grid g(3, 3);
  g.mesh.rotation = AxisAngle({1, 0, 0}, 0.5235988f);
  std::vector<float> out;
  ASSERT_EQ(g.mesh.BuildWater(out), 24);
  for (int i = 0; i < 24; ++i) {
    const float* n = Vertex(out, i, 12) + 9;
    EXPECT_NEAR(n[0], 0.0f, 1e-6f);
    EXPECT_NEAR(n[1], 0.8660254f, 1e-6f);
    EXPECT_NEAR(n[2], 0.5f, 1e-6f);
  }
  // A slope along x: the normal leans against it.
  Grid s(3, 2);
  s.heights = {0, 10, 20, 0, 10, 20};
  const KRVector n = s.mesh.Normal(1, 0, 1.5f, 2.0f);
  EXPECT_LT(n.x, 0);
  EXPECT_GT(n.y, 0);
  EXPECT_EQ(n.z, 0);

  struct Case {
    const char* what;
    KRRotation rotation;
    KRVector camera;
    float u, v;
  } cases[] = {
      {"straight below the camera reflects up", {}, {0, 50, 0}, 0.5f, 0.5f + 0.5f / std::sqrt(2.0f)},
      {"reflected along +z lands on the centre", AxisAngle({1, 0, 0}, 1.5707964f), {0, 0, 50}, 0.5f, 0.5f},
      {"camera on the point", {}, {0, 0, 0}, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    Grid e(3, 3);
    e.mesh.rotation = c.rotation;
    out.clear();
    ASSERT_EQ(e.mesh.BuildEnvironment(&c.camera, out), 24) << c.what;
    // Every corner at the centre point (1, 1), found by position.
    bool found = false;
    for (int i = 0; i < 24; ++i) {
      const float* p = Vertex(out, i, 9);
      if (std::fabs(p[0]) < 1e-4f && std::fabs(p[1]) < 1e-4f && std::fabs(p[2]) < 1e-4f) {
        EXPECT_NEAR(p[3], c.u, 1e-5f) << c.what;
        EXPECT_NEAR(p[4], c.v, 1e-5f) << c.what;
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.what;
  }
  out.clear();
  EXPECT_EQ(g.mesh.BuildEnvironment(nullptr, out), 0);
}

TEST(PolyGridMeshTest, BoundsFollowTheRotation) {
  Grid g(5, 3);
  g.mesh.spacingX = 4;
  g.mesh.spacingZ = 2;
  g.mesh.heightScale = 0.5f;
  g.mesh.position = {100, 10, -50};
  KRVector lo, hi;
  g.mesh.Bounds(lo, hi);
  EXPECT_FLOAT_EQ(hi.x - 100, 10);  // 5 x 0.5 x 4
  EXPECT_FLOAT_EQ(hi.y - 10, 64);   // 128 x 0.5
  EXPECT_FLOAT_EQ(hi.z + 50, 3);    // 3 x 0.5 x 2
  EXPECT_FLOAT_EQ(lo.x, 90);
  g.mesh.rotation = AxisAngle({0, 1, 0}, 1.5707964f);
  g.mesh.Bounds(lo, hi);
  EXPECT_NEAR(hi.x - 100, 3, 1e-4f);
  EXPECT_NEAR(hi.z + 50, 10, 1e-4f);
}

TEST(PolyGridMeshTest, GridSizesAreCheckedIn64Bits) {
  // 65536 x 65537 points wrap to 65536 in 32 bits: a 64 KiB height list must not pass.
  SnapshotPolyGrid grid;
  grid.width = 65536;
  grid.height = 65537;
  grid.heights.assign(65536, 0);
  PolyGridMesh mesh;
  EXPECT_FALSE(FillPolyGridMesh(grid, mesh));
  EXPECT_EQ(mesh.heights, nullptr);
  std::vector<float> out;
  EXPECT_EQ(mesh.BuildTextured(out), 0);

  // Heights that cover the grid, but more points than any grid may have.
  Grid huge(2, 2);
  huge.mesh.width = 1025;
  huge.mesh.height = 1025;
  EXPECT_FALSE(huge.mesh.Drawable());
  EXPECT_EQ(huge.mesh.BuildWater(out), 0);
  EXPECT_EQ(EmitPolyGridTriangles(70000, 70000, nullptr, nullptr, nullptr, out, nullptr), 0);

  // A well-formed snapshot grid: its texture values arrive bit for bit.
  SnapshotPolyGrid ok;
  ok.width = 3;
  ok.height = 2;
  ok.heights.assign(6, 0xFF);  // -1
  const float tail[4] = {1.5f, -2.0f, 0.25f, 4.0f};
  std::memcpy(ok.tail, tail, sizeof tail);
  ASSERT_TRUE(FillPolyGridMesh(ok, mesh));
  EXPECT_EQ(mesh.heights[0], -1);
  EXPECT_EQ(mesh.panU, 1.5f);
  EXPECT_EQ(mesh.scaleV, 4.0f);
  EXPECT_EQ(mesh.colours, ok.colours.data());
}

}  // namespace
}  // namespace drev::engine
