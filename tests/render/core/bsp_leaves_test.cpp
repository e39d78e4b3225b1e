// Leaf tables, bounded point location and the frustum box test.
#include "render/core/bsp_leaves.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/assets/world_file.h"
#include "render/core/frustum.h"
#include "render/core/mat4.h"

namespace drev::render {
namespace {

using drev::assets::WorldFileLeaf;
using drev::assets::WorldFileModel;

RenderBsp::Plane Plane(float nx, float ny, float nz, float d) { return {{nx, ny, nz}, d}; }

// Splits space at x = 0 and then at z = 0: four leaves. The node table gives each node
// the world leaf it leads to.
struct FourRooms {
  RenderBsp bsp;
  WorldFileModel model;
  FourRooms() {
    bsp.planes = {Plane(1, 0, 0, 0), Plane(0, 0, 1, 0)};
    // Node 0 splits on x; nodes 1 (x <= 0) and 2 (x > 0) split on z; children < 0 end.
    bsp.nodes = {{0, 1, 2}, {1, -1, -1}, {1, -1, -1}};
    bsp.root = 0;
    model.leaves.resize(4);
    model.nodes.resize(3);
    model.nodes[0].value = 0xFFFF;  // no leaf of its own
    model.nodes[1].value = 1;
    model.nodes[2].value = 2;
  }
};

TEST(BspLeafTableTest, NodesInheritTheirParentsLeafUnlessTheyHaveTheirOwn) {
  FourRooms f;
  f.model.nodes[0].value = 3;
  f.model.nodes[2].value = 9;  // beyond the leaf count: inherits
  EXPECT_EQ(CollectBspLeafIndices(f.bsp, f.model), (std::vector<int32_t>{3, 1, 3}));
  f.bsp.root = -1;
  EXPECT_EQ(CollectBspLeafIndices(f.bsp, f.model), (std::vector<int32_t>{-1, -1, -1}));
  // A node that points back at an ancestor does not make the walk run forever.
  FourRooms cyclic;
  cyclic.bsp.nodes[2].first = 0;
  EXPECT_EQ(CollectBspLeafIndices(cyclic.bsp, cyclic.model), (std::vector<int32_t>{-1, 1, 2}));
}

TEST(BspLeafTableTest, VisibilityBitsIncludeTheLeafItselfAndAliasesCopyTheirTarget) {
  WorldFileModel m;
  m.leaves.resize(12);
  m.leaves[0].vis_count = 2;
  m.leaves[0].vis_entries = {{0, {0x04}}, {0, {0x00, 0x02}}};  // leaves 2 and 9
  m.leaves[0].values = {0x00030000, 0x00050000};
  m.leaves[10].vis_count = 0;  // nothing visible: only itself, the set grown to 2 bytes
  m.leaves[3].vis_count = WorldFileLeaf::kSharesVisibility;
  m.leaves[3].shared_leaf = 0;
  m.leaves[4].vis_count = WorldFileLeaf::kSharesVisibility;
  m.leaves[4].shared_leaf = 4;  // itself: keeps its own empty set
  m.leaves[5].vis_count = WorldFileLeaf::kSharesVisibility;
  m.leaves[5].shared_leaf = 40;  // beyond the leaf count
  const WorldLeafTable t = BuildWorldLeafTable(m);
  EXPECT_EQ(t.leaf_count, 12u);
  EXPECT_EQ(t.visible_leaves[0], (std::vector<uint8_t>{0x05, 0x02}));
  EXPECT_EQ(t.visible_leaves[10], (std::vector<uint8_t>{0x00, 0x04}));
  EXPECT_EQ(t.visible_leaves[3], t.visible_leaves[0]);
  EXPECT_TRUE(t.visible_leaves[4].empty());
  EXPECT_TRUE(t.visible_leaves[5].empty());
  EXPECT_EQ(t.leaf_lists[0], (std::vector<uint32_t>{0x00030000, 0x00050000}));
}

TEST(BspLocatePointTest, TheDescentsLeafComesFirstThenTheGatheredOnes) {
  FourRooms f;
  const std::vector<int32_t> table = CollectBspLeafIndices(f.bsp, f.model);
  struct Case {
    float p[3];
    std::vector<int32_t> leaves;
  } cases[] = {
      {{5, 0, 5}, {2, 1}},
      {{-5, 0, 5}, {1, 2}},
      // On the z plane of node 2: the descent takes the first child and adds no leaf
      // there, so the gathering's order stands.
      {{5, 0, 0}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> out = {77};
    BspLocatePoint(c.p, f.bsp, table, &out);
    EXPECT_EQ(out, c.leaves) << c.p[0] << "," << c.p[2];
  }
  RenderBsp empty;
  std::vector<int32_t> out = {1};
  const float p[3] = {0, 0, 0};
  BspLocatePoint(p, empty, {}, &out);
  EXPECT_TRUE(out.empty());
}

TEST(BspLocatePointTest, ACyclicOrHugeTreeIsBoundedAndLeavesAreUnique) {
  // Every node points at itself and its neighbour: an endless tree for an unbounded walk.
  RenderBsp bsp;
  bsp.planes = {Plane(1, 0, 0, 0)};
  const int kNodes = 5000;
  std::vector<int32_t> table(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    bsp.nodes.push_back({0, i, (i + 1) % kNodes});
    table[static_cast<size_t>(i)] = i % 300;
  }
  bsp.root = 0;
  for (float x : {-1.0f, 1.0f}) {
    const float p[3] = {x, 0, 0};
    std::vector<int32_t> out;
    BspLocatePoint(p, bsp, table, &out);
    EXPECT_LE(out.size(), kBspLocateMaxLeaves);
    std::vector<int32_t> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
  // A tree with 400 distinct leaves stops at 150.
  RenderBsp wide;
  wide.planes = {Plane(1, 0, 0, -1)};  // every point is in front: the far child is the first
  std::vector<int32_t> wide_table;
  for (int i = 0; i < 400; ++i) {
    wide.nodes.push_back({0, -1, i + 1 < 400 ? i + 1 : -1});
    wide_table.push_back(i);
  }
  wide.root = 0;
  const float p[3] = {0, 0, 0};
  std::vector<int32_t> out;
  BspLocatePoint(p, wide, wide_table, &out);
  ASSERT_EQ(out.size(), kBspLocateMaxLeaves);
  EXPECT_EQ(out.front(), 399);  // the descent's leaf, at the end of the chain
  EXPECT_EQ(out.back(), 148);
}

TEST(FrustumTest, PlanesFromAMatrixAndTheBoxTest) {
  // Orthographic box [-1, 1]^3 (identity view-projection).
  const Mat4 identity = Mat4Identity();
  const Frustum f = FrustumFromMatrix(identity.data());
  EXPECT_FLOAT_EQ(f[0].normal[0], 1);  // left: x >= -1
  EXPECT_FLOAT_EQ(f[0].distance, -1);
  EXPECT_FLOAT_EQ(f[1].normal[0], -1);  // right
  EXPECT_FLOAT_EQ(f[5].normal[2], -1);  // far
  struct Case {
    float lo[3], hi[3];
    bool inside;
  } cases[] = {
      {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {{1.0f, 0, 0}, {2.0f, 1, 1}, true},  // touching the right plane from outside counts
      {{1.01f, 0, 0}, {2.0f, 1, 1}, false},
      {{-5, -5, -5}, {5, 5, 5}, true},     // encloses the frustum
      {{0, 0, -3}, {0.2f, 0.2f, -2}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AabbInFrustum(f, c.lo, c.hi), c.inside);

  // A degenerate row: plane length taken as 1, no division by zero.
  Mat4 flat{};
  flat[15] = 1;
  const Frustum d = FrustumFromMatrix(flat.data());
  for (const FrustumPlane& p : d) {
    EXPECT_FLOAT_EQ(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2], 0);
    EXPECT_FLOAT_EQ(p.distance, -1);
  }
}

}  // namespace
}  // namespace drev::render
