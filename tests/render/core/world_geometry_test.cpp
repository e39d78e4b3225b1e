// World geometry before upload: which vertex indices a polygon emits, its triangle fan,
// the load-time order of draw records, the merge of compatible runs and the back-to-front
// order of translucent groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/base/alloc_stats.h"
#include "render/core/world_geometry.h"

namespace drev::render {
namespace {

WorldVertex At(float x) {
  WorldVertex v{};
  v.position[0] = x;
  return v;
}

TEST(WorldGeometryTest, PolygonIndicesAreValidatedBeforeEmission) {
  const std::vector<uint16_t> five = {0, 1, 2, 3, 4};
  const std::vector<uint16_t> with_second = {0, 1, 2, 5, 6, 7, 8};
  struct Case {
    const char* what;
    uint32_t n, m;
    std::vector<uint16_t> indices;
    size_t points;
    std::vector<uint16_t> expected;
  } cases[] = {
      {"five vertices", 5, 0, five, 5, five},
      {"two vertices draw nothing", 2, 0, {0, 1}, 5, {}},
      {"list shorter than the count", 4, 0, {0, 1, 2}, 5, {}},
      {"second list of four after three", 3, 4, with_second, 9, {5, 6, 7, 8}},
      {"second list shorter than the count is ignored", 3, 2, with_second, 9, {0, 1, 2}},
      {"second list past the end is ignored", 3, 5, with_second, 9, {0, 1, 2}},
      // One index outside the points drops the whole polygon, never a single vertex.
      {"index past the points", 5, 0, {0, 1, 2, 9, 4}, 5, {}},
      {"index past the points in the second list", 3, 4, {0, 1, 2, 5, 6, 7, 40}, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PolygonEmitIndices(c.n, c.m, c.indices, c.points), c.expected);
  }
}

TEST(WorldGeometryTest, FanTriangulatesFromTheFirstVertex) {
  std::vector<WorldVertex> out;
  EXPECT_EQ(EmitFan({At(0), At(1), At(2), At(3), At(4)}, &out), 9u);
  const float expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i].position[0], expected[i]);
  EXPECT_EQ(EmitFan({At(0), At(1)}, &out), 0u);
}

WorldDrawGroup Group(uint32_t texture, uint32_t first, uint32_t count, float x) {
  WorldDrawGroup g;
  g.texture = texture;
  g.first_vertex = first;
  g.vertex_count = count;
  g.centroid[0] = x;
  return g;
}

TEST(WorldGeometryTest, LoadOrderPutsOpaqueThenPortalsThenTranslucent) {
  WorldDrawGroup blended = Group(1, 0, 3, 0);
  blended.alpha_mode = kAlphaBlend;
  WorldDrawGroup blended_portal = Group(1, 0, 3, 0);
  blended_portal.alpha_mode = kAlphaBlend;
  blended_portal.sky_portal = 1;
  WorldDrawGroup tested = Group(9, 0, 3, 0);
  tested.alpha_mode = kAlphaTest;
  WorldDrawGroup door = Group(1, 0, 3, 0);
  door.model_state = 0;
  WorldDrawGroup page0 = Group(5, 0, 3, 0), page1 = Group(5, 0, 3, 0);
  page0.lightmap_page = 1;
  page1.lightmap_page = 0;
  WorldDrawGroup other_texture = Group(4, 0, 3, 0);
  other_texture.lightmap_page = 7;
  std::vector<WorldDrawGroup> groups = {blended, blended_portal, door, tested, page0, page1, other_texture};
  std::stable_sort(groups.begin(), groups.end(), WorldGroupBefore);
  // Static world first (texture-major, then page), alpha-tested after opaque of the same
  // record, the door after the static world, then the portal, then the blended group.
  ASSERT_EQ(groups.size(), 7u);
  EXPECT_EQ(groups[0].texture, 4u);
  EXPECT_EQ(groups[1].lightmap_page, 0);
  EXPECT_EQ(groups[2].lightmap_page, 1);
  EXPECT_EQ(groups[3].alpha_mode, kAlphaTest);
  EXPECT_EQ(groups[4].model_state, 0);
  EXPECT_EQ(groups[5].sky_portal, 1);
  EXPECT_EQ(groups[6].alpha_mode, kAlphaBlend);
  EXPECT_EQ(groups[6].sky_portal, 0);
}

TEST(WorldGeometryTest, MergeJoinsRunsOfOneStateAndKeepsPortalsAndMirrorsApart) {
  // Vertices tell each group's own x, so the re-lay can be followed.
  std::vector<WorldVertex> vertices;
  for (float x : {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}) vertices.push_back(At(x));
  WorldDrawGroup a = Group(7, 0, 3, 10), b = Group(7, 3, 6, 40);
  WorldDrawGroup mirror1 = Group(7, 9, 3, 0), mirror2 = Group(7, 12, 3, 0);
  mirror1.mirror = mirror2.mirror = kMirror;
  WorldDrawGroup portal1 = Group(8, 15, 3, 0);
  portal1.sky_portal = 1;
  a.surface = 1;
  b.surface = 2;
  std::vector<WorldDrawGroup> groups = {portal1, mirror1, a, b, mirror2};
  SortAndMergeGroups(&groups, &vertices);
  ASSERT_EQ(groups.size(), 4u);  // a + b merged; the two mirrors and the portal apart
  EXPECT_EQ(groups[0].mirror, kMirror);
  const WorldDrawGroup& merged = groups[1];
  EXPECT_EQ(merged.vertex_count, 9u);
  EXPECT_EQ(merged.surface, -1);
  EXPECT_FLOAT_EQ(merged.centroid[0], (10.0f * 3 + 40.0f * 6) / 9);
  for (const WorldDrawGroup& g : groups)
    for (uint32_t i = 0; i < g.vertex_count; ++i) ASSERT_LT(g.first_vertex + i, vertices.size());
  // The re-laid vertices follow the sorted groups: the first mirror's, a's, b's, the
  // second mirror's, the portal's.
  const float expected[] = {3, 3, 3, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4, 5, 5, 5};
  for (size_t i = 0; i < vertices.size(); ++i) EXPECT_EQ(vertices[i].position[0], expected[i]);
  EXPECT_EQ(groups[3].sky_portal, 1);
}

TEST(WorldGeometryTest, TranslucentGroupsDrawFarthestFirstAndTiesKeepTheirOrder) {
  std::vector<TranslucentEntry> entries = {{0, {10, 0, 0}}, {1, {100, 0, 0}}, {2, {-10, 0, 0}}, {3, {50, 0, 0}}};
  const float camera[3] = {0, 0, 0};
  SortBackToFront(&entries, camera);
  EXPECT_EQ(entries[0].group, 1);
  EXPECT_EQ(entries[1].group, 3);
  EXPECT_EQ(entries[2].group, 0);  // equal distance to group 2: group order kept
  EXPECT_EQ(entries[3].group, 2);
  // Sorted again every frame, from any order: the same answer, and once warm no allocation.
  std::vector<TranslucentEntry> big;
  for (int i = 0; i < 64; ++i) big.push_back({i, {static_cast<float>((i * 37) % 16), 0, 0}});
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  uint64_t allocations = 0;
  for (int frame = 0; frame < 6; ++frame) {
    std::rotate(big.begin(), big.begin() + 5, big.end());
    drev::engine::TakeAllocCounts(counts);
    drev::engine::SetAllocStatsEnabledForTest(true);
    SortBackToFront(&big, camera);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    if (frame > 0)
      for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
    for (size_t i = 1; i < big.size(); ++i)
      ASSERT_GE(big[i - 1].centroid[0], big[i].centroid[0]) << "frame " << frame << " entry " << i;
  }
  EXPECT_EQ(allocations, 0u);
}

// Distances that are not numbers (a broken centroid, a broken camera) among ordinary ones:
// the sort still has an order to rely on, such entries draw first in group order, the rest
// farthest first. Enough entries for the sort to go beyond its small-list insertion pass.
TEST(WorldGeometryTest, TranslucentDistancesThatAreNotNumbersDrawFirst) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float origin[3] = {0, 0, 0};
  const float lost[3] = {nan, 0, 0};
  const struct {
    const char* what;
    const float* camera;
    std::vector<int> broken;  // entries whose centroid is not a number
  } cases[] = {
      {"a few broken centroids", origin, {3, 17, 40}},
      {"every other centroid broken", origin, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34}},
      {"a broken camera", lost, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int repeat = 0; repeat < 8; ++repeat) {
      std::vector<TranslucentEntry> entries;
      for (int i = 0; i < 48; ++i) {
        const float x = static_cast<float>((i * 29 + repeat * 7) % 13);  // many equal distances
        entries.push_back({i, {x, 0, 0}});
      }
      for (int b : c.broken) entries[b].centroid[1] = b % 4 == 0 ? nan : inf - inf;
      entries[5].centroid[2] = inf;  // infinitely far is still a distance
      SortBackToFront(&entries, c.camera);
      ASSERT_EQ(entries.size(), 48u);
      std::vector<bool> seen(48, false);
      auto distance = [&](const TranslucentEntry& e) {
        const float dx = e.centroid[0] - c.camera[0], dy = e.centroid[1] - c.camera[1],
                    dz = e.centroid[2] - c.camera[2];
        const float d = dx * dx + dy * dy + dz * dz;
        return std::isnan(d) ? inf : d;
      };
      for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_GE(entries[i].group, 0);
        ASSERT_LT(entries[i].group, 48);
        EXPECT_FALSE(seen[entries[i].group]) << "group " << entries[i].group << " twice";
        seen[entries[i].group] = true;
        if (i == 0) continue;
        const float before = distance(entries[i - 1]), here = distance(entries[i]);
        EXPECT_GE(before, here) << "entry " << i;
        if (before == here) {
          EXPECT_LT(entries[i - 1].group, entries[i].group) << "entry " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace drev::render
