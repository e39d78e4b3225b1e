#include "engine/world/collision_bsp.h"

#include <random>
#include <span>

#include <gtest/gtest.h>

#include "engine/world/hull_queries.h"
#include "support/assets/world_writer.h"
#include "support/world/world_model_builder.h"

namespace drev::compat {
namespace {

using drev::test::BoxBrush;
using drev::test::WorldModelBuilder;

TEST(CollisionBsp, NewHullIsEmpty) {
  CollisionBsp hull;
  EXPECT_EQ(hull.root, kBspEmpty);
  EXPECT_EQ(hull.verifyPlanarHits, 1);
  EXPECT_EQ(hull.polygonForm, 0);
}

TEST(CollisionBsp, TreeFormKeepsEveryNodePolygonAndSurface) {
  WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {10, 10, 10});
  w.AddBox({20, 0, 0}, {30, 10, 10}, drev::test::WorldMaterial::kGlass);
  assets::WorldFileModel model = w.BuildTree();
  CollisionBsp hull;
  BuildWorldModelBsp(hull, model);
  ASSERT_EQ(hull.nodes.size(), model.nodes.size());
  EXPECT_EQ(hull.root, model.root_node);
  EXPECT_EQ(hull.textureNames, model.texture_names);
  int glass = 0;
  for (size_t i = 0; i < hull.nodes.size(); ++i) {
    EXPECT_GE(hull.nodeVertexCount[i], 3) << i;
    EXPECT_EQ(hull.nodes[i].plane, model.poly_plane_indices[model.nodes[i].polygon_index]);
    if (hull.nodeFlags[i] == 0x8) ++glass;
  }
  EXPECT_EQ(glass, 6);
}

TEST(CollisionBsp, OppositeCoplanarPolygonsFindEachOther) {
  // Two boxes touching face to face: x = 10 carries a +x face and a -x face.
  WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {10, 10, 10});
  w.AddBox({10, 20, 0}, {20, 30, 10});
  CollisionBsp hull;
  BuildWorldModelBsp(hull, w.BuildTree());
  int plus = -1, minus = -1;
  for (size_t i = 0; i < hull.planes.size(); ++i) {
    const BspPlane& p = hull.planes[i];
    if (p.normal.x == 1 && p.distance == 10) plus = static_cast<int>(i);
    if (p.normal.x == -1 && p.distance == -10) minus = static_cast<int>(i);
  }
  ASSERT_GE(plus, 0);
  ASSERT_GE(minus, 0);
  EXPECT_EQ(hull.oppositePlane[hull.canonicalPlane[plus]], hull.canonicalPlane[minus]);
  EXPECT_EQ(hull.oppositePlane[hull.canonicalPlane[minus]], hull.canonicalPlane[plus]);
  // A point on the -x face (y 25) is found starting from the +x plane.
  int32_t found = FindPlanePolygon(hull, plus, {10, 25, 5}, -1);
  ASSERT_GE(found, 0);
  EXPECT_EQ(hull.canonicalPlane[hull.nodes[found].plane], hull.canonicalPlane[minus]);
}

TEST(CollisionBsp, BadVertexIndexDropsOnlyThatPolygon) {
  WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {10, 10, 10});
  assets::WorldFileModel model = w.BuildTree();
  model.poly_vertices[model.nodes[0].polygon_index][1] = 60000;
  CollisionBsp hull;
  BuildWorldModelBsp(hull, model);
  EXPECT_EQ(hull.nodeVertexCount[0], 0);
  EXPECT_GE(hull.nodeVertexCount[1], 3);
  EXPECT_EQ(BspPointContents({5, 5, 5}, hull), kBspSolid);
}

TEST(CollisionBsp, DegeneratePolygonGivesEmptyPolygonForm) {
  assets::WorldFileModel model;
  model.points = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 0}};
  model.poly_vertices = {{0, 1, 2}};
  model.poly_vertex_counts = {3};
  CollisionBsp hull;
  BuildWorldModelBsp(hull, model);
  EXPECT_EQ(hull.root, kBspEmpty);
  EXPECT_EQ(hull.polygonForm, 0);
  TraceResult r;
  EXPECT_FALSE(BspSweepBox({-5, 1, 1}, {5, 1, 1}, {1, 1, 1}, hull, r));
  EXPECT_FALSE(BspIntersectSegment({-5, 1, 1}, {5, 1, 1}, hull, r));
  EXPECT_FALSE(PolygonSoupPointInside({1, 1, 1}, hull));
}

// A world model with neither polygons nor a tree must not become "all solid".
TEST(CollisionBsp, EmptyWorldModelStaysEmpty) {
  assets::WorldFileModel model;
  CollisionBsp hull;
  BuildWorldModelBsp(hull, model);
  EXPECT_EQ(hull.root, kBspEmpty);
  TraceResult r;
  EXPECT_FALSE(BspSweepBox({0, 0, 0}, {10, 0, 0}, {16, 16, 16}, hull, r));
  EXPECT_FALSE(BspSweepPointWorldModel({0, 0, 0}, {10, 0, 0}, hull, r));
  EXPECT_FALSE(BspIntersectSegment({0, 0, 0}, {10, 0, 0}, hull, r));
  EXPECT_EQ(BspPointContents({0, 0, 0}, hull), kBspEmpty);
}

// A stored tree as a world file holds it, written by hand: each node's child behind its plane
// first and the one in front second, -2 a solid leaf and -1 an empty one. Node 0 splits at
// y 0 (behind: solid); in front of it node 1 splits at x 0, empty behind, solid in front.
TEST(CollisionBsp, StoredTreesHoldTheChildBehindFirstAndSolidAsMinusTwo) {
  assets::WorldFileModel model;
  model.planes = {{0, 1, 0, 0}, {1, 0, 0, 0}};
  // Each node takes its plane from its polygon's entry in the polygon plane list.
  model.poly_vertices = {{}, {}};
  model.poly_plane_indices = {0, 1};
  model.nodes.resize(2);
  model.nodes[1].polygon_index = 1;
  model.nodes[0].children[0] = -2;
  model.nodes[0].children[1] = 1;
  model.nodes[1].children[0] = -1;
  model.nodes[1].children[1] = -2;
  model.root_node = 0;
  CollisionBsp hull;
  BuildWorldModelBsp(hull, model);
  const struct {
    KRVector p;
    int32_t contents;
  } cases[] = {{{5, -5, 0}, kBspSolid}, {{-5, -5, 0}, kBspSolid}, {{5, 5, 0}, kBspSolid}, {{-5, 5, 0}, kBspEmpty}};
  for (const auto& c : cases) EXPECT_EQ(BspPointContents(c.p, hull), c.contents) << c.p.x << " " << c.p.y;
}

// The builder's trees are stored that way: read, they hold exactly the brushes.
TEST(CollisionBsp, BuiltTreesHoldTheBrushes) {
  WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {10, 10, 10});
  w.AddBox({4, 10, 4}, {6, 20, 6});
  CollisionBsp hull;
  BuildWorldModelBsp(hull, w.BuildTree("Door"));
  EXPECT_EQ(hull.polygonForm, 0);
  for (KRVector p : {KRVector{5, 5, 5}, KRVector{5, 15, 5}, KRVector{1, 15, 1}, KRVector{-3, 5, 5}})
    EXPECT_EQ(BspPointContents(p, hull) == kBspSolid, w.PointSolid(p)) << p.x << " " << p.y << " " << p.z;
  // Polygons without a tree take the polygon form.
  CollisionBsp soup;
  BuildWorldModelBsp(soup, w.BuildPolygons("Door"));
  EXPECT_EQ(soup.polygonForm, 1);
  EXPECT_EQ(soup.root, 0);
  EXPECT_EQ(soup.nodes.size(), 12u);
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

// The builder's data written as a world file and read back gives the same hull.
TEST(CollisionBsp, BuilderModelSurvivesTheWorldFileFormat) {
  drev::test::BoxRoomScene scene = drev::test::MakeBoxRoomScene();
  assets::WorldFileModel model = scene.world.BuildTree();
  drev::test::ModelSpec spec;
  spec.name = model.name;
  spec.textures = model.texture_names;
  spec.planes = model.planes;
  spec.points = model.points;
  spec.surfaces.clear();
  for (const auto& s : model.surfaces) {
    drev::test::SurfaceSpec out;
    out.texture = s.texture_index;
    out.flags = s.flags;
    spec.surfaces.push_back(out);
  }
  spec.polys.clear();
  for (size_t i = 0; i < model.poly_vertices.size(); ++i) {
    drev::test::PolySpec p;
    p.points = model.poly_vertices[i];
    p.surface = model.poly_surface_indices[i];
    p.plane = model.poly_plane_indices[i];
    p.word_pairs.clear();
    spec.polys.push_back(p);
  }
  spec.nodes.clear();
  for (const auto& n : model.nodes) spec.nodes.push_back({n.polygon_index, 0, n.children[0], n.children[1]});
  spec.root = model.root_node;
  spec.bounds = {model.minimum.x, model.minimum.y, model.minimum.z, model.maximum.x, model.maximum.y,
                 model.maximum.z, model.third_triple.x, model.third_triple.y, model.third_triple.z};
  drev::test::WorldSpec world;
  world.models = {spec};
  std::string bytes = drev::test::WriteWorldV70(world);
  assets::WorldFile file;
  ASSERT_TRUE(drev::test::ParseWorldBytes(bytes, file));
  ASSERT_EQ(file.models.size(), 1u);
  CollisionBsp direct, read;
  BuildWorldModelBsp(direct, model);
  BuildWorldModelBsp(read, file.models[0]);
  ASSERT_EQ(read.nodes.size(), direct.nodes.size());
  EXPECT_EQ(read.root, direct.root);
  EXPECT_EQ(read.vertices.size(), direct.vertices.size());
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> x(-50, 850), y(-50, 300), z(-50, 560);
  for (int i = 0; i < 500; ++i) {
    KRVector a{x(rng), y(rng), z(rng)}, b{x(rng), y(rng), z(rng)};
    EXPECT_EQ(BspPointContents(a, read), BspPointContents(a, direct));
    TraceResult ra, rb;
    bool ha = BspIntersectSegment(a, b, read, ra), hb = BspIntersectSegment(a, b, direct, rb);
    ASSERT_EQ(ha, hb);
    if (ha) {
      EXPECT_EQ(ra.fraction, rb.fraction);
      EXPECT_EQ(ra.surfaceFlags, rb.surfaceFlags);
    }
  }
}

}  // namespace
}  // namespace drev::compat
