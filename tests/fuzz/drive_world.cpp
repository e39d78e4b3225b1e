// Drivers of the world file (every version, through the collision hull, the start grid
// and the CPU stages of the world load) and of the two caches baked from worlds: the
// light grid and the sun masks.
#include <fstream>
#include <functional>
#include <iterator>
#include <span>

#include "engine/assets/asset_log.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"
#include "fuzz/fuzz_readers.h"
#include "render/core/lightmap_animator.h"
#include "render/core/lightmap_atlas.h"
#include "render/core/sun_masks.h"
#include "render/core/world_classify.h"
#include "render/core/world_fog.h"
#include "render/core/world_visibility.h"
#include "render/frame/light_grid.h"
#include "support/assets/world_writer.h"
#include "support/render_core/render_world.h"

namespace drev::fuzz {

using namespace drev::render;

Outcome DriveWorld(const uint8_t* data, size_t size) {
  drev::assets::ScopedQuietAssetLog quiet;
  drev::assets::WorldFile world;
  if (!drev::assets::ParseWorldFile(std::span<const uint8_t>(data, size), world)) return Outcome::kRefused;
  const ObjectNameMap names = BuildObjectNameMap(world);
  const std::vector<WorldModelClass> classes = ClassifyWorldModels(world, names);
  Check(classes.size() == world.models.size(), "one class per world model");

  // The collision hull of every model (with its start grid), and the sun-mask bake probing
  // the first model's hull as the program's world load does.
  std::vector<drev::compat::CollisionBsp> hulls(world.models.size());
  for (size_t m = 0; m < world.models.size(); ++m) drev::compat::BuildWorldModelBsp(hulls[m], world.models[m]);
  SunMaskSet masks;
  drev::compat::WorldProbe probe;
  probe.direction = {0.3f, -1, 0.2f};
  if (!hulls.empty()) {
    probe.first = &hulls[0];
    probe.boundsMin = {world.world_min.x, world.world_min.y, world.world_min.z};
    probe.boundsMax = {world.world_max.x, world.world_max.y, world.world_max.z};
  }
  for (size_t m = 0; m < world.models.size() && m < 4; ++m) {
    BakeSunMasks(world, m, probe, &masks);
    for (const SunMask& mask : masks.masks) {
      Check(mask.poly < world.models[m].poly_surface_indices.size() &&
                mask.poly < world.models[m].poly_lightmap_widths.size(),
            "a sun mask for a polygon the model does not have");
      Check(mask.bits.size() == (uint64_t{mask.width} * mask.height + 7) / 8, "baked sun-mask bytes disagree");
    }
    if (!masks.masks.empty()) break;
  }

  LightmapAtlas atlas;
  LightmapAnimator animator;
  for (size_t m = 0; m < world.models.size(); ++m) {
    if (!classes[m].drawn) continue;
    VertexColourTable colours;
    BuildVertexColourTable(&colours, world, m);
    float rgb[3];
    for (size_t p = 0; p < colours.polys.size() && p < 64; ++p) VertexLightColour(colours, p, 0, rgb);
    atlas.PackModel(world, m, classes[m].main ? &masks : nullptr);
  }
  for (size_t m = 0; m < world.models.size(); ++m)
    if (classes[m].drawn) animator.AddModel(world, m, atlas);
  for (const LightmapPage& page : atlas.Pages())
    Check(page.rgb.size() == size_t(kLightmapPageSize) * kLightmapPageSize * 3, "a lightmap page of the wrong size");
  for (const AnimatedLightmapPoly& poly : animator.Polys()) {
    Check(poly.base.size() == size_t(poly.width) * poly.height * 3, "animated lightmap base of the wrong size");
    Check(poly.x + poly.width <= kLightmapPageSize && poly.y + poly.height <= kLightmapPageSize,
          "animated lightmap polygon outside its page");
  }
  std::vector<drev::assets::LightAnimInfo> states(world.light_anims.size());
  for (size_t i = 0; i < states.size(); ++i) {
    states[i].frame1 = int32_t(i % 3);
    states[i].frame2 = int32_t(i % 3) - 1;
    states[i].blend = 0.5f;
    states[i].percent = 1;
  }
  animator.SetFrameStates(states.data(), states.size());
  std::vector<uint8_t> scratch;
  for (size_t p = 0; p < animator.Polys().size() && p < 64; ++p) animator.ComposePoly(p, &scratch);

  ReadWorldFog(world);
  ReadFogVolumes(world);
  BuildWaterPlanes(world);

  WorldVisibility visibility;
  visibility.Build(world);
  const float points[3][3] = {{0, 0, 0},
                              {world.world_min.x, world.world_min.y, world.world_min.z},
                              {1e30f, -1e30f, 0}};
  for (const auto& p : points) {
    visibility.Compute(p);
    for (int32_t s = -1; s < 64; ++s) visibility.SurfaceVisible(s);
  }
  return Outcome::kRead;
}

namespace {

// A small world with every table the CPU stages read: two rooms, lightmaps, a light
// animation, a door model, water and leaves.
std::string SmallRenderWorld() {
  using namespace drev::test;
  RenderWorldBuilder w;
  const int wall = w.AddLook({"Tex/Wall.dtx"});
  SurfaceLook water;
  water.texture = "tex/water/still.dtx";
  water.flags = 0x8;
  water.lightmap = false;
  const int pool = w.AddLook(water);
  w.AddTexture(SolidTexture("Tex/Wall", {120, 90, 60}));
  w.SetTexelSize(64);
  w.AddLight({{128, 100, 128}, 300});
  w.AddLightAnimation({"flicker", {wall}, {128, 100, 128}, 200, {{0, 0, 0}, {90, 40, 10}}});
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  main.brushes.AddBrush(LookedBox({-32, -32, -32}, {288, 0, 288}, wall));
  main.brushes.AddBrush(LookedBox({-32, 128, -32}, {288, 160, 288}, wall));
  main.brushes.AddBrush(LookedBox({-32, 0, -32}, {0, 128, 288}, wall));
  main.brushes.AddBrush(LookedBox({256, 0, -32}, {288, 128, 288}, wall));
  main.leaves.push_back({{-40, -40, -40}, {140, 170, 300}, {1}, true});
  main.leaves.push_back({{140, -40, -40}, {300, 170, 300}, {0}, true});
  w.AddModel(std::move(main));
  RenderModelSpec door;
  door.name = "Door01";
  door.brushes.AddBrush(LookedBox({100, 0, 250}, {160, 100, 256}, wall));
  w.AddModel(std::move(door));
  RenderModelSpec sheet;
  sheet.name = "Pool";
  sheet.brushes.AddBrush(FloorSheet(20, 20, 100, 100, 8, pool));
  w.AddModel(std::move(sheet));
  w.AddObject(SampleObject("Door01"));
  return w.WorldBytes();
}

}  // namespace

std::vector<Seed> WorldSeeds() {
  test::WorldSpec s;
  std::vector<Seed> seeds = {{"v66.dat", test::WriteWorldV66(s)},
                             {"v70.dat", test::WriteWorldV70(s)},
                             {"v81.dat", test::WriteWorldV81(s)},
                             {"v85.dat", test::WriteWorldV81(s, 85)},
                             {"two-rooms-water-door.dat", SmallRenderWorld()}};
  // Damaged worlds: the first two once broke a load, the others are damage a hull build
  // must survive.
  auto damaged = [&seeds](const char* name, const std::function<void(test::WorldSpec&)>& damage) {
    test::WorldSpec w;
    damage(w);
    seeds.push_back({std::string(name) + "-v66.dat", test::WriteWorldV66(w), true});
    seeds.push_back({std::string(name) + "-v70.dat", test::WriteWorldV70(w), true});
  };
  // A lightmap far larger than its record (the sun-mask bake cast a ray per claimed texel).
  damaged("lightmap-41697x59745", [](test::WorldSpec& w) {
    w.models[0].polys[1].lm_width = 41697;
    w.models[0].polys[1].lm_height = 59745;
  });
  // A polygon naming a point the model does not have.
  damaged("polygon-point-past-points", [](test::WorldSpec& w) { w.models[0].polys[1].points = {1, 2, 900}; });
  // Tree nodes naming themselves and each other as children.
  damaged("nodes-in-a-cycle", [](test::WorldSpec& w) {
    w.models[0].nodes = {test::NodeSpec{0, 1, 1, 0}, test::NodeSpec{1, 2, 0, 1}};
  });
  // A leaf claiming more values than the file holds.
  damaged("leaf-value-count-huge", [](test::WorldSpec& w) { w.models[0].leaves[0].value_count_override = 0x7FFFFFFF; });
  return seeds;
}

Outcome DriveSunMask(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath("sun_mask");
  if (!WriteScratch(path, data, size)) return Outcome::kRefused;
  SunMaskSet set;
  set.sky = 5;  // a load must leave the bake statistics alone only by emptying them
  if (!LoadSunMaskCache(path, &set)) {
    Check(set.masks.empty(), "a refused sun-mask cache left masks in the set");
    return Outcome::kRefused;
  }
  Check(set.masks.size() < kSunMaskMaxRecords, "more sun-mask records than the cap");
  uint64_t total = 0;
  for (const SunMask& m : set.masks) {
    Check(m.bits.size() == (uint64_t{m.width} * m.height + 7) / 8, "sun-mask bytes disagree with its size");
    total += m.bits.size();
  }
  Check(total <= size, "sun-mask records larger than the file");
  return Outcome::kRead;
}

std::vector<Seed> SunMaskSeeds() {
  auto bytes = [](const SunMaskSet& set) {
    const std::string& path = ScratchPath("sun_mask_seed");
    if (path.empty() || !SaveSunMaskCache(path, set)) return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  SunMaskSet empty, some;
  some.masks.push_back({3, 3, 3, {0xff, 0x01}});
  some.masks.push_back({7, 1, 1, {0x01}});
  some.masks.push_back({9, 17, 5, std::vector<uint8_t>(11, 0xa5)});
  std::string flipped = bytes(some);
  if (!flipped.empty()) flipped.back() ^= 0x10;  // a bit of the last mask
  return {{"empty.bin", bytes(empty)}, {"three-masks.bin", bytes(some)}, {"mask-bit-flipped.bin", flipped, true}};
}

namespace {

// The identity the light-grid seeds are written with; a cache of another world is refused
// before its points are read, so the driver asks for this one.
drev::engine::LightGridIdentity SeedIdentity() {
  drev::engine::LightGridIdentity id;
  id.worldSize = 4321;
  id.worldHash = 0x5eed5eed5eed5eedull;
  id.cellSize = 64;
  id.ambient[0] = 10;
  id.ambient[1] = 20;
  id.ambient[2] = 30;
  return id;
}

}  // namespace

Outcome DriveLightGrid(const uint8_t* data, size_t size) {
  drev::engine::LightGrid grid;
  if (!drev::engine::ParseLightGridCache(data, size, SeedIdentity(), grid)) {
    Check(!grid.valid, "a refused light-grid cache left a valid grid");
    return Outcome::kRefused;
  }
  Check(grid.points.size() ==
            uint64_t(grid.cellsX + 1) * uint64_t(grid.cellsY + 1) * uint64_t(grid.cellsZ + 1),
        "light-grid points disagree with its cells");
  float rgb[3];
  for (const KRVector p : {KRVector{0, 0, 0}, KRVector{grid.originX, grid.originY, grid.originZ},
                           KRVector{1e30f, -1e30f, 3}, KRVector{-5, 70, 200}})
    drev::engine::SampleLightGrid(grid, p, rgb);
  return Outcome::kRead;
}

std::vector<Seed> LightGridSeeds() {
  drev::engine::LightGrid grid;
  grid.cellsX = 3;
  grid.cellsY = 1;
  grid.cellsZ = 2;
  grid.strideY = 4;
  grid.strideZ = 8;
  grid.invCellX = grid.invCellY = grid.invCellZ = 1.0f / 64;
  grid.originX = -96;
  grid.originY = -32;
  grid.originZ = -64;
  for (uint32_t i = 0; i < 24; ++i) grid.points.push_back(0x00102030u + i * 0x00010305u);
  grid.valid = true;
  drev::engine::LightGridIdentity other = SeedIdentity();
  other.worldHash ^= 1;
  const std::string good = AsString(drev::engine::SerializeLightGridCache(grid, SeedIdentity()));
  // A point value changed after the cache was written (once used as it was).
  std::string flipped = good;
  if (!flipped.empty()) flipped.back() ^= 0x04;
  return {{"three-by-one-by-two.bin", good},
          {"other-world.bin", AsString(drev::engine::SerializeLightGridCache(grid, other)), true},
          {"point-value-damaged.bin", flipped, true}};
}

}  // namespace drev::fuzz
