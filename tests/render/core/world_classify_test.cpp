// Which world models the renderer draws, and where polygons without lightmaps take their
// static vertex colours from.
#include <gtest/gtest.h>

#include "engine/assets/world_file.h"
#include "render/core/world_classify.h"

namespace drev::render {
namespace {

using drev::assets::WorldFile;
using drev::assets::WorldFileModel;

// Builds small worlds in memory and checks two decisions: how each model is classed for drawing,
// and which static colour a vertex gets. Classification takes the world and a name map made from
// its objects, because the class of the object a model belongs to can hide it. The colour table is
// built for one model and then queried by polygon and vertex. Every polygon from Model is the same
// triangle with nine colour bytes, three per vertex.
WorldFileModel Model(const std::string& name, size_t polys, bool leaves = false) {
  WorldFileModel m;
  m.name = name;
  m.points = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};
  m.poly_vertices.assign(polys, {0, 1, 2});
  m.poly_vertex_bytes.assign(polys, {10, 20, 30, 40, 50, 60, 70, 80, 90});
  if (leaves) m.leaves.resize(1);
  return m;
}

drev::assets::WorldFileObject Object(const std::string& cls, const std::string& name) {
  drev::assets::WorldFileObject o;
  o.class_name = cls;
  drev::assets::WorldFileProperty p;
  p.name = "Name";
  p.type = drev::assets::kPropString;
  // A string value starts with a two-byte length, low byte first. The high byte is fixed at 0, so
  // names must stay under 256 characters.
  p.value = {static_cast<uint8_t>(name.size()), 0};
  p.value.insert(p.value.end(), name.begin(), name.end());
  o.properties.push_back(p);
  return o;
}

// The polygon limit is exclusive: 1001 makes a nameless version 66 model the main world, 1000 does
// not. Every case expects drawn to be set exactly when main or world_model is, and the sky box
// counts as a world model too.
TEST(WorldClassifyTest, ModelsAreSortedIntoDrawnAndHidden) {
  struct Case {
    const char* what;
    int32_t version;
    WorldFileModel model;
    WorldModelClass expected;  // main, sky box, world model, drawn
  } cases[] = {
      {"the physics tree is the main world", 66, Model("PhysicsBSP", 10, true), {1, 0, 0, 1}},
      {"a physics tree without polygons draws nothing", 66, Model("PhysicsBSP", 0), {0, 0, 0, 0}},
      {"a large leafless nameless model is the main world (66)", 66, Model("", 1001), {1, 0, 0, 1}},
      {"... but not in version 70, and nameless it is not drawn", 70, Model("", 5000), {0, 0, 0, 0}},
      {"1000 polygons are not enough", 66, Model("", 1000), {0, 0, 0, 0}},
      {"AI volumes are hidden", 66, Model("AIVolume12", 4), {0, 0, 0, 0}},
      {"blockers are hidden", 66, Model("blockerWest", 4), {0, 0, 0, 0}},
      {"the prefix is case-sensitive", 66, Model("Blocker1", 4), {0, 0, 1, 1}},
      {"volume brushes are hidden", 66, Model("VolumeBrush3", 4), {0, 0, 0, 0}},
      {"the visibility tree is hidden", 66, Model("VisBSP", 4), {0, 0, 0, 0}},
      {"a model of a weather object is hidden", 66, Model("WaterSurface", 4), {0, 0, 0, 0}},
      {"the sky box is a world model", 66, Model("SkyBox", 6), {0, 1, 1, 1}},
      {"a door", 66, Model("Door01", 6), {0, 0, 1, 1}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldFile world;
    world.version = c.version;
    world.models = {c.model};
    // Both objects are present in every case, so WaterSurface is hidden by the class of its
    // object, while Door01 shows that having an object does not hide a model by itself.
    world.objects = {Object("Weather", "WaterSurface"), Object("Door", "Door01")};
    const auto classes = ClassifyWorldModels(world, BuildObjectNameMap(world));
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].main, c.expected.main);
    EXPECT_EQ(classes[0].sky_box, c.expected.sky_box);
    EXPECT_EQ(classes[0].world_model, c.expected.world_model);
    EXPECT_EQ(classes[0].drawn, c.expected.drawn);
  }
}

TEST(WorldClassifyTest, StaticLightingOverridesVertexColoursItCovers) {
  WorldFile world;
  world.models = {Model("A", 3), Model("B", 3)};
  drev::assets::WorldFileLightAnim statics;
  // Polygon 1 of model 1 gets the record's colours; polygon 2's list is too short to count.
  statics.polygon_refs = {1u | (1u << 16), 1u | (2u << 16), 0u | (5u << 16)};
  // List i belongs to reference i, whose low 16 bits are the model and high 16 bits the polygon.
  // The third names polygon 5 of model 0, so it must not leak into the table for model 1.
  statics.colour_lists = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3}, {9, 9, 9, 9, 9, 9, 9, 9, 9}};
  world.light_anims = {statics};
  VertexColourTable table;
  BuildVertexColourTable(&table, world, 1);
  float c[3];
  // Vertex 2 starts at byte 6 of the list, which holds 7.
  ASSERT_TRUE(VertexLightColour(table, 1, 2, c));
  EXPECT_FLOAT_EQ(c[0], 7 / 255.0f);
  ASSERT_TRUE(VertexLightColour(table, 2, 0, c));  // its own list
  EXPECT_FLOAT_EQ(c[0], 10 / 255.0f);
  EXPECT_FALSE(VertexLightColour(table, 0, 3, c));  // a vertex past the list: neutral grey
  EXPECT_FALSE(VertexLightColour(table, 3, 0, c));  // a polygon past the model
}

}  // namespace
}  // namespace drev::render
