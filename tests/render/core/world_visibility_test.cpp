// The world's potentially visible set on synthetic leaves: which surfaces the leaves
// around the camera mark, when the marks are kept, and that a new world never inherits
// the last world's tables or marks.
#include <gtest/gtest.h>

#include "engine/assets/world_file.h"
#include "render/core/world_visibility.h"

namespace drev::render {
namespace {

using drev::assets::WorldFile;

drev::assets::WorldFileLeaf Leaf(std::vector<uint8_t> bits, std::vector<uint32_t> polygons) {
  drev::assets::WorldFileLeaf l;
  l.vis_count = 1;
  l.vis_entries.push_back({0, std::move(bits)});
  for (uint32_t p : polygons) l.values.push_back(p << 16);
  return l;
}

// A root split at x = 0 with one node on each side. Node 1 leads to leaf 0 and node 2 to
// leaf 1; leaf 2 is reached by no node. Polygon i has surface surface_of[i]; polygon 0 is
// in no leaf, leaf 0 lists polygon 1, leaf 1 polygon 2, leaf 2 polygon 3.
WorldFile Leaves(uint8_t leaf0_sees, const std::vector<uint32_t>& surface_of = {0, 1, 2, 3}) {
  WorldFile w;
  drev::assets::WorldFileModel m;
  m.name = "PhysicsBSP";
  m.minimum = {-100, -100, -100};
  m.maximum = {100, 100, 100};
  m.planes = {{1, 0, 0, 0}};
  m.surfaces.resize(4);
  m.points = {{0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    m.poly_vertices.push_back({0, 1, 2});
    m.poly_vertex_counts.push_back(3);
    m.poly_plane_indices.push_back(0);
    m.poly_surface_indices.push_back(surface_of[static_cast<size_t>(i)]);
  }
  m.nodes.resize(3);
  m.nodes[0] = {0, 0xFFFF, {1, 2}};
  m.nodes[1] = {1, 0, {-1, -1}};
  m.nodes[2] = {2, 1, {-1, -1}};
  m.root_node = 0;
  m.leaves = {Leaf({leaf0_sees}, {1}), Leaf({0b010}, {2}), Leaf({0b100}, {3})};
  w.models = {m};
  return w;
}

TEST(WorldVisibilityTest, LeavesAroundTheCameraMarkWhatTheySee) {
  WorldVisibility v;
  v.Build(Leaves(0b001));
  ASSERT_TRUE(v.HasPvs());
  const float camera[3] = {5, 0, 0};
  v.Compute(camera);
  ASSERT_TRUE(v.Valid());
  EXPECT_EQ(v.CameraLeaves(), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(v.SurfaceVisible(0));   // in no leaf: always visible
  EXPECT_TRUE(v.SurfaceVisible(1));
  EXPECT_TRUE(v.SurfaceVisible(2));
  EXPECT_FALSE(v.SurfaceVisible(3));  // only leaf 2 lists it, and no camera leaf sees leaf 2
  EXPECT_TRUE(v.SurfaceVisible(-1));  // merged groups carry no surface
  EXPECT_FALSE(v.SurfaceVisible(40));

  // Moving within the same leaves keeps the marks without a new stamp.
  const uint32_t stamp = v.Stamp();
  const float moved[3] = {7, 3, 0};
  v.Compute(moved);
  EXPECT_TRUE(v.Valid());
  EXPECT_EQ(v.Stamp(), stamp);
}

TEST(WorldVisibilityTest, ACameraFarOutsideTheWorldCullsNothing) {
  WorldVisibility v;
  v.Build(Leaves(0b001));
  const float near_edge[3] = {399, 0, 0}, beyond[3] = {0, -401, 0};
  v.Compute(near_edge);
  EXPECT_TRUE(v.Valid());
  v.Compute(beyond);
  EXPECT_FALSE(v.Valid());  // the draw culls only while the marks are valid
  EXPECT_TRUE(v.CameraLeaves().empty());
}

TEST(WorldVisibilityTest, ANewWorldNeverReusesTheLastWorldsMarks) {
  WorldVisibility v;
  v.Build(Leaves(0b001));
  const float camera[3] = {5, 0, 0};
  v.Compute(camera);
  ASSERT_FALSE(v.SurfaceVisible(3));

  // The next world has the same leaves around the camera, but leaf 2 now lists the surface
  // that leaf 0 listed before, and leaf 0 sees leaf 2: its marks must be computed afresh.
  v.Build(Leaves(0b101, {0, 3, 2, 1}));
  v.Compute(camera);
  ASSERT_TRUE(v.Valid());
  EXPECT_TRUE(v.SurfaceVisible(1));  // polygon 3, in leaf 2, which leaf 0 now sees
  EXPECT_TRUE(v.SurfaceVisible(3));

  // A world without leaves has no PVS at all: nothing of the previous tables stays.
  WorldFile flat = Leaves(0b001);
  flat.models[0].leaves.clear();
  v.Build(flat);
  EXPECT_FALSE(v.HasPvs());
  v.Compute(camera);
  EXPECT_FALSE(v.Valid());
  EXPECT_TRUE(v.CameraLeaves().empty());
}

}  // namespace
}  // namespace drev::render
