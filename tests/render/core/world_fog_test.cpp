// The level's fog and fog volumes, the water planes that the reflection mirrors, which
// texture paths are water, and the caustic planes the frame hands over.
#include <gtest/gtest.h>

#include "engine/assets/world_file.h"
#include "render/core/world_fog.h"

namespace drev::render {
namespace {

using drev::assets::WorldFile;
using drev::assets::WorldFileProperty;

// Builds worlds by hand and checks what is read from them: level fog, fog volumes, water planes
// and water texture paths, and last how caustic planes are packed for the frame. The helpers write
// property values as raw bytes the way a world stores them, so the readers run their real
// decoding. Floats are copied in the machine's own byte order.
WorldFileProperty Prop(const std::string& name, uint8_t type, std::vector<float> floats) {
  WorldFileProperty p;
  p.name = name;
  p.type = type;
  for (float f : floats) {
    const auto* b = reinterpret_cast<const uint8_t*>(&f);
    p.value.insert(p.value.end(), b, b + 4);
  }
  return p;
}
WorldFileProperty Bool(const std::string& name, bool v) {
  WorldFileProperty p;
  p.name = name;
  p.type = drev::assets::kPropBool;
  p.value = {static_cast<uint8_t>(v)};
  return p;
}
WorldFileProperty Text(const std::string& name, const std::string& v) {
  WorldFileProperty p;
  p.name = name;
  p.type = drev::assets::kPropString;
  p.value = {static_cast<uint8_t>(v.size()), 0};
  p.value.insert(p.value.end(), v.begin(), v.end());
  return p;
}

TEST(WorldFogTest, LevelFogComesFromTheFirstWorldPropertiesWithDefaults) {
  WorldFile w;
  w.objects.resize(2);
  w.objects[0].class_name = "WorldProperties";
  w.objects[0].properties = {Bool("FogEnable", true), Prop("FogColor", 2, {255, 0, 51})};
  w.objects[1].class_name = "WorldProperties";
  // These distances must be ignored: the first object wins as a whole and is not filled up from
  // the second, so the defaults 0 and 1 apply.
  w.objects[1].properties = {Prop("FogNearZ", 3, {10}), Prop("FogFarZ", 3, {20})};
  const WorldFogSettings f = ReadWorldFog(w);
  EXPECT_TRUE(f.enable);
  EXPECT_FLOAT_EQ(f.colour[0], 1.0f);
  // Colour components are stored as 0 to 255 and scaled down: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(f.colour[2], 0.2f);
  EXPECT_EQ(f.near_z, 0.0f);  // a level with fog but no distances fogs everything past 1 unit
  EXPECT_EQ(f.far_z, 1.0f);
  EXPECT_FALSE(f.sky_enable);
}

TEST(WorldFogTest, FogVolumesTakeTheBoxOfTheirWorldModel) {
  WorldFile w;
  w.models.resize(1);
  w.models[0].name = "FogRoom";
  w.models[0].minimum = {1, 2, 3};
  w.models[0].maximum = {4, 5, 6};
  w.objects.resize(4);
  w.objects[0].class_name = "VolumeBrush";
  w.objects[0].properties = {Text("Name", "FogRoom"), Bool("FogEnable", true), Prop("FogFarZ", 3, {50})};
  w.objects[1].class_name = "VolumeBrush";
  w.objects[1].properties = {Text("Name", "Nowhere"), Bool("FogEnable", true)};  // logged, skipped
  w.objects[2].class_name = "VolumeBrush";
  w.objects[2].properties = {Text("Name", "FogRoom"), Bool("FogEnable", false)};
  w.objects[3].class_name = "WorldProperties";
  // Same name and fog enabled as the first object, so only the class keeps this one out.
  w.objects[3].properties = {Text("Name", "FogRoom"), Bool("FogEnable", true)};
  const auto volumes = ReadFogVolumes(w);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].min[1], 2.0f);
  EXPECT_EQ(volumes[0].max[2], 6.0f);
  // The default near distance of a volume differs from the 0 used for level fog.
  EXPECT_EQ(volumes[0].near_z, -100.0f);
  EXPECT_EQ(volumes[0].far_z, 50.0f);
}

// Both slash styles match, and only lower case does. The word may end a longer name, as in
// "deepwater", but at the very start of a path, as in "waterfall/rock.dtx", it does not count.
TEST(WorldFogTest, WaterPathsAreMatchedCaseSensitivelyAfterTheSlashes) {
  struct Case {
    const char* path;
    bool water;
  } cases[] = {{"Tex\\Water\\Pool.dtx", false}, {"tex\\water\\pool.dtx", true}, {"tex/water/pool.dtx", true},
               {"sfx/water/drip.dtx", true},     {"tex/lake_water.dtx", true},   {"waterfall/rock.dtx", false},
               {"Water", false},                 {"deepwater", true}};
  for (const Case& c : cases) EXPECT_EQ(IsWaterSurfacePath(c.path), c.water) << c.path;
}

TEST(WorldFogTest, WaterPolygonsMergeIntoPlanesWithinOneUnit) {
  WorldFile w;
  auto add_model = [&w](const std::string& name, std::vector<float> heights, float normal_y) {
    drev::assets::WorldFileModel m;
    m.name = name;
    m.texture_names = {"tex/water/a.dtx"};
    m.planes = {{0, normal_y, 0, 0}};
    for (size_t i = 0; i < heights.size(); ++i) {
      const float x = static_cast<float>(i) * 100;
      // Taken before the three points are added, so each triangle indexes its own points.
      const uint16_t base = static_cast<uint16_t>(m.points.size());
      m.points.push_back({x, heights[i], 0, 0, 0, 0});
      m.points.push_back({x + 50, heights[i], 0, 0, 0, 0});
      m.points.push_back({x + 50, heights[i], 30, 0, 0, 0});
      m.poly_vertices.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
      m.poly_surface_indices.push_back(0);
      m.poly_plane_indices.push_back(0);
    }
    drev::assets::WorldFileSurface s;
    s.texture_index = 0;
    m.surfaces = {s};
    w.models.push_back(m);
  };
  // 10.9 is 0.9 from the first height and joins it; 11.0 is exactly 1 away and starts a new plane.
  // The distance is measured from the plane's first height, since 11.0 lies only 0.1 from 10.9.
  add_model("Pools", {10.0f, 10.9f, 11.0f}, 1.0f);
  add_model("skydome", {10.0f}, 1.0f);  // sky and cloud models are never water
  add_model("Ramp", {50.0f}, 0.8f);     // not flat enough
  const auto planes = BuildWaterPlanes(w);
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0].height, 10.0f);
  // This count also guards the skydome rule: its polygon at height 10 would merge here and make it
  // 3 without adding a plane.
  EXPECT_EQ(planes[0].poly_count, 2);
  // The second triangle spans x from 100 to 150, so the bounds grow with each merged polygon.
  EXPECT_EQ(planes[0].max_x, 150.0f);
  EXPECT_EQ(planes[1].height, 11.0f);
}

TEST(WorldFogTest, OnlyTheFirstTwoCausticPlanesAreKept) {
  CausticWaterInput planes[3];
  for (int i = 0; i < 3; ++i) {
    planes[i].height = static_cast<float>(i);
    // Each plane gets its own texture number, so the checks below can tell whose was chosen.
    planes[i].height_texture = 10u + i;
    planes[i].amplitude = 2;
  }
  CausticState s;
  s.Set(planes, 3, 4.5f);
  EXPECT_EQ(s.plane_count, 2);
  EXPECT_EQ(s.params[1][0], 1.0f);
  EXPECT_EQ(s.params[1][1], 0.6f);
  EXPECT_EQ(s.height_array, 11u);  // the second plane's array holds both layers
  // The same state is reused on purpose: a call with fewer planes must overwrite what the previous
  // one left in slot 1.
  s.Set(planes, 1, 0);
  EXPECT_EQ(s.height_array, 10u);
  EXPECT_EQ(s.params[1][1], 0.0f);
  EXPECT_EQ(s.params[1][2], 0.0025f);
  // A null list counts as no planes even though the count says 2.
  s.Set(nullptr, 2, 0);
  EXPECT_EQ(s.plane_count, 0);
  EXPECT_EQ(s.height_array, 0u);
}

}  // namespace
}  // namespace drev::render
