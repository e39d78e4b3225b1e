// The lightmap atlas: shelf packing with one-texel gutters, the copy of texels and sun
// masks into the pages, and the projection of a polygon's texel grid onto its plane.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/assets/world_file.h"
#include "render/core/lightmap_atlas.h"
#include "render/core/sun_masks.h"

namespace drev::render {
namespace {

using drev::assets::WorldFile;

// One model whose polygons have the given lightmap sizes; polygon i's texels are
// (i, column, row) so every texel can be traced back.
WorldFile Lightmaps(const std::vector<std::pair<uint16_t, uint16_t>>& sizes, const std::string& name = "PhysicsBSP") {
  WorldFile w;
  w.models.resize(1);
  w.models[0].name = name;
  drev::assets::WorldFileLightAnim statics;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto [width, height] = sizes[i];
    w.models[0].poly_lightmap_widths.push_back(width);
    w.models[0].poly_lightmap_heights.push_back(height);
    statics.polygon_refs.push_back(static_cast<uint32_t>(i) << 16);
    drev::assets::LightmapImage image;
    image.pixel_count = width * height;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        image.rgb.push_back(static_cast<uint8_t>(i));
        image.rgb.push_back(static_cast<uint8_t>(c));
        image.rgb.push_back(static_cast<uint8_t>(r));
      }
    statics.images.push_back(std::move(image));
  }
  w.light_anims.push_back(std::move(statics));
  return w;
}

const uint8_t* Texel(const LightmapAtlas& atlas, uint32_t page, int x, int y) {
  return &atlas.Pages()[page].rgb[(size_t(y) * kLightmapPageSize + x) * 3];
}

TEST(LightmapAtlasTest, ShelvesFillTallestFirstAndLargeMapsGetPagesOfTheirOwn) {
  // Polygons 0..3: 4x2, 8x6, 4x2, a full page, one too wide for any page.
  WorldFile w = Lightmaps({{4, 2}, {8, 6}, {4, 2}, {1022, 1022}, {1023, 4}});
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, nullptr);
  const LightmapPlacement* full = atlas.Find(0, 3);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->page, 0u);
  EXPECT_EQ(full->x, 1);
  EXPECT_EQ(full->y, 1);
  EXPECT_EQ(atlas.Find(0, 4), nullptr);  // wider than a page: no placement, drawn without one
  // The rest go to a second page: the 6-high first, the two 2-high on the same shelf.
  const LightmapPlacement* tall = atlas.Find(0, 1);
  const LightmapPlacement* a = atlas.Find(0, 0);
  const LightmapPlacement* b = atlas.Find(0, 2);
  ASSERT_TRUE(tall && a && b);
  EXPECT_EQ(tall->page, 1u);
  EXPECT_EQ(tall->x, 1);
  EXPECT_EQ(a->page, 1u);
  EXPECT_EQ(a->y, tall->y);  // the shelf grew to the tallest; shorter maps share it
  EXPECT_EQ(a->x, 1 + 8 + 2);
  EXPECT_EQ(b->x, a->x + 4 + 2);
  // A page that cannot hold even a new shelf is left; the failed wide map left a page empty.
  EXPECT_EQ(atlas.Pages().size(), 3u);
}

TEST(LightmapAtlasTest, GuttersRepeatTheEdgeTexelsAndStayOutOfTheSun) {
  WorldFile w = Lightmaps({{3, 2}});
  SunMaskSet masks;
  masks.masks.push_back({0, 3, 2, {0b111111}});
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, &masks);
  const LightmapPlacement* at = atlas.Find(0, 0);
  ASSERT_NE(at, nullptr);
  const int x = at->x, y = at->y;
  for (int r = -1; r <= 2; ++r)
    for (int c = -1; c <= 3; ++c) {
      SCOPED_TRACE(::testing::Message() << "column " << c << " row " << r);
      const uint8_t* t = Texel(atlas, at->page, x + c, y + r);
      EXPECT_EQ(t[1], std::clamp(c, 0, 2));  // column of the nearest inside texel
      EXPECT_EQ(t[2], std::clamp(r, 0, 1));
      const bool inside = c >= 0 && c < 3 && r >= 0 && r < 2;
      EXPECT_EQ(atlas.Pages()[at->page].sun[size_t(y + r) * kLightmapPageSize + x + c], inside ? 255 : 0);
    }
}

TEST(LightmapAtlasTest, SunMasksReachOnlyTheMainWorldAndOnlyWhenTheirSizeFits) {
  SunMaskSet masks;
  masks.masks.push_back({0, 2, 1, {0b01}});  // texel (0, 0) sunlit, (1, 0) not
  masks.masks.push_back({1, 5, 5, {0xFF, 0xFF, 0xFF, 0xFF}});  // the wrong size for polygon 1
  struct Case {
    const char* model;
    uint8_t expected_first, expected_second;
  } cases[] = {{"PhysicsBSP", 255, 0}, {"Door01", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    WorldFile w = Lightmaps({{2, 1}, {2, 1}}, c.model);
    LightmapAtlas atlas;
    atlas.PackModel(w, 0, &masks);
    const auto& sun = atlas.Pages()[0].sun;
    const LightmapPlacement* p0 = atlas.Find(0, 0);
    const LightmapPlacement* p1 = atlas.Find(0, 1);
    EXPECT_EQ(sun[size_t(p0->y) * kLightmapPageSize + p0->x], c.expected_first);
    EXPECT_EQ(sun[size_t(p0->y) * kLightmapPageSize + p0->x + 1], c.expected_second);
    EXPECT_EQ(sun[size_t(p1->y) * kLightmapPageSize + p1->x], 0);
  }
}

TEST(LightmapAtlasTest, MapsWhoseTexelsDoNotMatchTheirSizeAreSkipped) {
  WorldFile w = Lightmaps({{4, 4}, {4, 4}, {0, 4}});
  w.light_anims[0].images[1].pixel_count = 15;
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, nullptr);
  EXPECT_NE(atlas.Find(0, 0), nullptr);
  EXPECT_EQ(atlas.Find(0, 1), nullptr);
  EXPECT_EQ(atlas.Find(0, 2), nullptr);
}

TEST(LightmapAtlasTest, ProjectionLaysTexelsAlongThePlane) {
  const float tilted[3] = {0, 1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f)};
  EXPECT_EQ(LightmapAxisIndex(tilted), 0);  // +y, the tie going to the lower index
  const float minus_x[3] = {-1, 0, 0};
  EXPECT_EQ(LightmapAxisIndex(minus_x), 5);
  // A floor at y = 10: the origin drops onto the plane; columns run along U, rows along V.
  const float up[3] = {0, 1, 0};
  float u[3], v[3];
  LightmapBasis(LightmapAxisIndex(up), up, u, v);
  const float origin[3] = {5, 50, 7};
  const auto p = LightmapTexelPosition(origin, up, 10, 16, 2, 3);
  EXPECT_FLOAT_EQ(p[1], 10);
  EXPECT_FLOAT_EQ(p[0] * u[0] + p[2] * u[2], 5 * u[0] + 7 * u[2] + 32);
  EXPECT_FLOAT_EQ(p[0] * v[0] + p[2] * v[2], 5 * v[0] + 7 * v[2] + 48);
  const float zero[3] = {0, 0, 0};
  const auto q = LightmapTexelPosition(origin, zero, 10, 16, 2, 3);
  EXPECT_EQ(q[0], 5);  // no plane: the origin as given
}

}  // namespace
}  // namespace drev::render
