// Fuzz driver for what the world renderer reads from files:
//   world_render_fuzz sunmask [iterations] [seed]   the sun-mask cache reader
//   world_render_fuzz world [iterations] [seed]     a world file through the CPU stages of
//                                                   the world load (classification, vertex
//                                                   colours, lightmap atlas, animated
//                                                   lightmaps, sun-mask bake, fog, water
//                                                   planes, visibility)
//   world_render_fuzz <reader> --replay file...     feeds files as they are
//   world_render_fuzz <reader> --seeds dir          writes seed inputs (a corpus)
// With -DDREV_LIBFUZZER and -fsanitize=fuzzer it is a libFuzzer target; the reader is
// chosen with the environment variable DREV_FUZZ_READER.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset_log.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"
#include "render/core/lightmap_animator.h"
#include "render/core/lightmap_atlas.h"
#include "render/core/sun_masks.h"
#include "render/core/world_classify.h"
#include "render/core/world_fog.h"
#include "render/core/world_visibility.h"
#include "support/assets/fuzz.h"
#include "support/demo/demo_data.h"
#include "support/render_core/render_world.h"

namespace {

using namespace drev::render;

// Creates the temporary file on the first call and returns the same path after that, since the
// static is initialised once. mkstemp fills in the X's and leaves an empty file on disk. The path
// is empty when the file could not be created, so callers test for that before using it.
const std::string& ScratchPath() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/world_render_fuzz_XXXXXX";
    const int fd = mkstemp(tmpl);
    // mkstemp's descriptor is not needed: the users of this path open the file again by name.
    if (fd < 0) return std::string();
    ::close(fd);
    return std::string(tmpl);
  }();
  return path;
}

// Aborts rather than returning an error, so a broken rule ends the process the way a crash does
// and the input counts as a finding. Unlike assert, it stays active in builds that define NDEBUG.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "world_render_fuzz: %s\n", what);
  std::abort();
}

// Feeds the reader through a real file, because LoadSunMaskCache takes a path. A refused file must
// leave the set empty; an accepted one must hold masks whose sizes agree with each other and with
// the input's length.
void FeedSunMasks(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  if (path.empty()) return;
  {
    // The inner scope closes the stream, which flushes the bytes to disk before the load opens the
    // same path. Truncation keeps the tail of a longer earlier input out of this one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  SunMaskSet set;
  set.sky = 5;  // a load must leave the bake statistics alone only by emptying them
  const bool ok = LoadSunMaskCache(path, &set);
  if (!ok) {
    Check(set.masks.empty(), "a refused cache file left masks in the set");
    return;
  }
  Check(set.masks.size() < kSunMaskMaxRecords, "more records than the cap");
  // A lower bound on the bytes the accepted records need: 12 to start with, then for each mask 12
  // bytes of record fields plus its bits. Masks of 2, 1 and 11 bytes give 12 + 14 + 13 + 23 = 62,
  // so a file shorter than that cannot have held them.
  uint64_t total = 12;
  for (const SunMask& m : set.masks) {
    // One bit per texel, rounded up to whole bytes: 3 x 3 is 9 bits, and (9 + 7) / 8 gives 2
    // bytes. The product is widened to 64 bits first so that large sides cannot overflow it.
    Check(m.bits.size() == (uint64_t{m.width} * m.height + 7) / 8, "mask bytes disagree with its size");
    total += 12 + m.bits.size();
  }
  Check(total <= size, "records larger than the file");
}

// Runs the stages in dependency order: classes decide which models are drawn, masks go into the
// atlas, and the animator reads the packed atlas. Input the parser refuses ends here, so the later
// stages see only worlds it accepted.
void FeedWorld(const uint8_t* data, size_t size) {
  drev::assets::WorldFile world;
  if (!drev::assets::ParseWorldFile(std::span<const uint8_t>(data, size), world)) return;
  const ObjectNameMap names = BuildObjectNameMap(world);
  const std::vector<WorldModelClass> classes = ClassifyWorldModels(world, names);
  // The loops below index classes by model number, so this has to hold before they run.
  Check(classes.size() == world.models.size(), "one class per world model");

  // The sun-mask bake walks the same lightmap tables the atlas does, probing the hull the
  // collision layer builds from the first model (as the program's world load does).
  SunMaskSet masks;
  drev::compat::CollisionBsp hull;
  drev::compat::WorldProbe probe;
  probe.direction = {0.3f, -1, 0.2f};
  // A world without models keeps the probe without a hull. The probe only points at hull, so hull
  // must outlive each bake that uses it.
  if (!world.models.empty()) {
    drev::compat::BuildCollisionBsp(hull, world.models[0]);
    probe.first = &hull;
    probe.boundsMin = {world.world_min.x, world.world_min.y, world.world_min.z};
    probe.boundsMax = {world.world_max.x, world.world_max.y, world.world_max.z};
  }
  // Tries at most four models and stops at the first that yields masks, which bounds the time
  // spent on one input. The masks left in the set are then those of a single model.
  for (size_t m = 0; m < world.models.size() && m < 4; ++m) {
    BakeSunMasks(world, m, probe, &masks);
    for (const SunMask& mask : masks.masks) {
      // A mask's polygon number indexes both of these tables, so it must lie inside each.
      Check(mask.poly < world.models[m].poly_surface_indices.size() &&
                mask.poly < world.models[m].poly_lightmap_widths.size(),
            "a mask for a polygon the model does not have");
      Check(mask.bits.size() == (uint64_t{mask.width} * mask.height + 7) / 8, "baked mask bytes disagree");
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
  // A second loop, so that every drawn model is already packed when the animator looks up polygons
  // in the atlas.
  for (size_t m = 0; m < world.models.size(); ++m)
    if (classes[m].drawn) animator.AddModel(world, m, atlas);
  for (const LightmapPage& page : atlas.Pages())
    Check(page.rgb.size() == size_t(kLightmapPageSize) * kLightmapPageSize * 3, "a page of the wrong size");
  for (const AnimatedLightmapPoly& poly : animator.Polys()) {
    Check(poly.base.size() == size_t(poly.width) * poly.height * 3, "animated base of the wrong size");
    Check(poly.x + poly.width <= kLightmapPageSize && poly.y + poly.height <= kLightmapPageSize,
          "animated polygon outside its page");
  }
  std::vector<drev::assets::LightAnimInfo> states(world.light_anims.size());
  for (size_t i = 0; i < states.size(); ++i) {
    states[i].frame1 = int32_t(i % 3);
    // Gives frame pairs (0, -1), (1, 0), (2, 1) in rotation, so a negative frame number is
    // covered, as are numbers beyond the end of a short animation.
    states[i].frame2 = int32_t(i % 3) - 1;
    states[i].blend = 0.5f;
    states[i].percent = 1;
  }
  animator.SetFrameStates(states.data(), states.size());
  std::vector<uint8_t> scratch;
  // The composed texels are not compared with anything; the calls are there to expose bad
  // accesses. The cap of 64 polygons bounds the work.
  for (size_t p = 0; p < animator.Polys().size() && p < 64; ++p) animator.ComposePoly(p, &scratch);

  ReadWorldFog(world);
  ReadFogVolumes(world);
  BuildWaterPlanes(world);

  WorldVisibility visibility;
  visibility.Build(world);
  // The origin, a corner of the world's stated bounds, and a finite point far outside any ordinary
  // world.
  const float points[3][3] = {{0, 0, 0},
                              {world.world_min.x, world.world_min.y, world.world_min.z},
                              {1e30f, -1e30f, 0}};
  for (const auto& p : points) {
    visibility.Compute(p);
    // Starts at -1 and runs to 63 whatever the surface count, so numbers out of range on both
    // sides are asked for in small worlds.
    for (int32_t s = -1; s < 64; ++s) visibility.SurfaceVisible(s);
  }
}

void Feed(const std::string& reader, const uint8_t* data, size_t size) {
  // Copy into a buffer of exactly the input's size, so that sanitizer builds catch any
  // read past it.
  std::vector<uint8_t> bytes(data, data + size);
  // Empty input is passed as a null pointer with size 0. A reader name that matches neither test
  // below does nothing.
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  if (reader == "sunmask") FeedSunMasks(p, bytes.size());
  if (reader == "world") FeedWorld(p, bytes.size());
}

// Gets its bytes by saving the set with the real cache writer and reading the file back, so seeds
// follow the format the writer produces. Returns an empty string when there is no scratch file or
// the save fails.
std::string SunMaskSeed(const SunMaskSet& set) {
  const std::string& path = ScratchPath();
  if (path.empty() || !SaveSunMaskCache(path, set)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small world with every table the CPU stages read: two rooms, lightmaps, a light
// animation, a door model, water and leaves.
std::string SmallWorld() {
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
  // The two leaves meet at x = 140, and each lists the other's index as visible.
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
  // Carries the door model's name, so the object name map and the model list have a name in
  // common.
  w.AddObject(SampleObject("Door01"));
  return w.WorldBytes();
}

std::vector<std::string> Seeds(const std::string& reader) {
  if (reader == "sunmask") {
    SunMaskSet empty, some;
    // The bit vectors must have the length FeedSunMasks checks: 9 bits in 2 bytes, 1 bit in 1, and
    // 17 x 5 = 85 bits in 11.
    some.masks.push_back({3, 3, 3, {0xff, 0x01}});
    some.masks.push_back({7, 1, 1, {0x01}});
    some.masks.push_back({9, 17, 5, std::vector<uint8_t>(11, 0xa5)});
    return {SunMaskSeed(empty), SunMaskSeed(some)};
  }
  if (reader == "world") return {SmallWorld(), drev::test::DemoWorldBytes()};
  return {};
}

}  // namespace

#ifdef DREV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Allocated once and never deleted, so the asset log stays quiet for every input of the process.
  static auto* quiet = new drev::assets::ScopedQuietAssetLog();
  (void)quiet;
  const char* reader = std::getenv("DREV_FUZZ_READER");
  Feed(reader ? reader : "sunmask", data, size);
  return 0;
}
#else
int main(int argc, char** argv) {
  drev::assets::ScopedQuietAssetLog quiet;
  const int rc = drev::test::RunFuzzDriver(argc, argv, "sunmask, world", Seeds, Feed);
  // Runs after the driver has finished with the file. If no input needed the path, this call
  // creates the file and removes it at once.
  if (!ScratchPath().empty()) std::remove(ScratchPath().c_str());
  return rc;
}
#endif
