// Sun masks: the bake against the collision layer's sky probe, the cache key, and the
// cache file's round trip and its refusal of damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/base/cache_files.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"
#include "render/core/lightmap_atlas.h"
#include "render/core/sun_masks.h"
#include "support/render_core/render_world.h"
#include "support/temp_dir.h"

namespace drev::render {
namespace {

bool Bit(const SunMask& m, int c, int r) {
  const size_t bit = size_t(r) * m.width + c;
  return (m.bits[bit / 8] >> (bit % 8)) & 1;
}

// The box-room scene as a main world with a BSP tree, one plain look and 32-unit texels,
// written and parsed back. Room A (x 0..512) has a sky ceiling, room B (x 544..800) a
// solid one.
bool ParseBoxRoomWorld(drev::assets::WorldFile& world) {
  drev::test::BoxRoomScene scene = drev::test::MakeBoxRoomScene();
  drev::test::RenderWorldBuilder builder;
  builder.AddLook({});
  builder.SetTexelSize(32);
  drev::test::RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  main.brushes = scene.world;
  builder.AddModel(std::move(main));
  const std::string& bytes = builder.WorldBytes();
  return drev::test::ParseWorldBytes(bytes, world);
}

// A probe against the scene's hull for a sun shining straight down.
drev::compat::WorldProbe SunDownProbe(const drev::compat::CollisionBsp& hull) {
  drev::compat::WorldProbe probe;
  probe.first = &hull;
  probe.boundsMin = {-100, -100, -100};
  probe.boundsMax = {900, 400, 600};
  probe.direction = {0, -1, 0};
  return probe;
}

TEST(SunMasksTest, BakeLightsTexelsUnderTheSkyAndNotUnderARoof) {
  // Room A (x 0..512) has a sky ceiling, room B (x 544..800) a solid one.
  drev::assets::WorldFile world;
  ASSERT_TRUE(ParseBoxRoomWorld(world));
  drev::compat::CollisionBsp hull;
  drev::compat::BuildWorldModelBsp(hull, world.models[0]);
  const drev::compat::WorldProbe probe = SunDownProbe(hull);
  SunMaskSet set;
  BakeSunMasks(world, 0, probe, &set);
  ASSERT_FALSE(set.masks.empty());
  EXPECT_EQ(set.sky + set.no_hit + set.blocked, [&] {
    uint32_t texels = 0;
    for (const SunMask& m : set.masks) texels += uint32_t{m.width} * m.height;
    return texels;
  }());

  const auto& model = world.models[0];
  int lit_a = 0, dark_a = 0, lit_b = 0, dark_b = 0;
  for (const SunMask& m : set.masks) {
    const auto& plane = model.planes[model.surfaces[model.poly_surface_indices[m.poly]].plane_index];
    if (plane[1] < 0.99f || std::fabs(plane[3]) > 0.01f) continue;  // floors at y = 0 only
    const auto& o = model.poly_lightmap_origins[m.poly];
    const float origin[3] = {o.x, o.y, o.z}, normal[3] = {plane[0], plane[1], plane[2]};
    for (int r = 0; r < m.height; ++r)
      for (int c = 0; c < m.width; ++c) {
        const auto p = LightmapTexelPosition(origin, normal, plane[3], world.lightmap_texel_size, float(c), float(r));
        const bool in_a = p[0] > 20 && p[0] < 280 && p[2] > 20 && p[2] < 370;  // clear of the ramp and block
        const bool in_b = p[0] > 560 && p[0] < 780 && p[2] > 20 && p[2] < 490;
        if (in_a) (Bit(m, c, r) ? lit_a : dark_a)++;
        if (in_b) (Bit(m, c, r) ? lit_b : dark_b)++;
      }
  }
  EXPECT_GT(lit_a, 20);
  EXPECT_EQ(dark_a, 0);
  EXPECT_GT(dark_b, 20);
  EXPECT_EQ(lit_b, 0);
}

TEST(SunMasksTest, KeyFollowsTheBytesAndTheDirectionInStepsOfA1024th) {
  std::vector<uint8_t> bytes(64, 7);
  const float down[3] = {0, -1, 0}, nearly[3] = {0.0004f, -1, 0}, other[3] = {0.001f, -1, 0};
  const uint64_t key = SunMaskCacheKey(bytes.data(), bytes.size(), down);
  EXPECT_EQ(SunMaskCacheKey(bytes.data(), bytes.size(), nearly), key);  // trunc(0.4096) = 0
  EXPECT_NE(SunMaskCacheKey(bytes.data(), bytes.size(), other), key);
  bytes[63] = 8;
  EXPECT_NE(SunMaskCacheKey(bytes.data(), bytes.size(), down), key);
  // FNV-1a 64 from the renderer's own start value: no bytes, direction (0, 0, 0).
  const float zero[3] = {0, 0, 0};
  uint64_t h = 0xC8FDF27DFAD4C453ull;
  for (int i = 0; i < 12; ++i) h = (h ^ 0) * 0x100000001B3ull;
  EXPECT_EQ(SunMaskCacheKey(nullptr, 0, zero), h);
}

TEST(SunMasksTest, BakeLeavesOutMapsTheAtlasCannotUse) {
  // A damaged world can claim a lightmap far larger than its record holds: the bake must
  // not cast a ray per claimed texel (billions) for a mask no page would ever take.
  drev::assets::WorldFile pristine;
  ASSERT_TRUE(ParseBoxRoomWorld(pristine));
  drev::compat::CollisionBsp hull;
  drev::compat::BuildWorldModelBsp(hull, pristine.models[0]);
  const drev::compat::WorldProbe probe = SunDownProbe(hull);
  SunMaskSet whole;
  BakeSunMasks(pristine, 0, probe, &whole);
  ASSERT_GE(whole.masks.size(), 2u);
  const uint32_t victim = whole.masks[1].poly;
  const uint16_t w = whole.masks[1].width, h = whole.masks[1].height;

  struct Case {
    const char* what;
    uint16_t width, height;
  } cases[] = {
      {"a size far beyond the record", 41697, 59745},
      {"one column more than the record holds", uint16_t(w + 1), h},
      {"the record's texels laid out as one row (still usable)", uint16_t(w * h), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.width == w && c.height == h) continue;
    drev::assets::WorldFile world = pristine;
    world.models[0].poly_lightmap_widths[victim] = c.width;
    world.models[0].poly_lightmap_heights[victim] = c.height;
    SunMaskSet set;
    BakeSunMasks(world, 0, probe, &set);
    const bool fits = uint32_t{c.width} * c.height == uint32_t{w} * h && c.width <= 1024;
    EXPECT_EQ(set.masks.size(), whole.masks.size() - (fits ? 0 : 1));
    for (const SunMask& m : set.masks) EXPECT_TRUE(fits || m.poly != victim);
  }
}

std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Le16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

TEST(SunMasksTest, CacheRoundTripsAndRefusesDamagedFiles) {
  drev::test::TempDir dir;
  SunMaskSet set;
  set.masks.push_back({4, 3, 3, {0xFF, 0x01}});  // 3 x 3: bit 8 (row 2, column 2) in byte 1
  set.masks.push_back({9, 0, 5, {}});
  set.sky = 3;
  const std::string path = (dir / "a.svm").string();
  ASSERT_TRUE(SaveSunMaskCache(path, set));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "written through a renamed temporary";
  SunMaskSet back;
  ASSERT_TRUE(LoadSunMaskCache(path, &back));
  ASSERT_EQ(back.masks.size(), 2u);
  EXPECT_EQ(back.masks[0].poly, 4u);
  EXPECT_TRUE(Bit(back.masks[0], 2, 2));
  EXPECT_TRUE(back.masks[1].bits.empty());
  EXPECT_EQ(back.sky, 0u);  // counts are bake statistics only

  // A file of the given count and record bytes, with the checksum it should carry.
  auto file = [](uint32_t count, const std::string& records, uint32_t version = 2) {
    const std::string head = std::string("SVM1") + Le32(version) + Le32(count);
    const uint64_t sum = drev::engine::CacheChecksum(records.data(), records.size(),
                                                     drev::engine::CacheChecksum(head.data(), head.size()));
    return head + Le32(static_cast<uint32_t>(sum)) + Le32(static_cast<uint32_t>(sum >> 32)) + records;
  };
  const std::string record = Le32(4) + Le16(3) + Le16(3) + Le32(2) + std::string("\xFF\x01", 2);
  std::string flipped = file(1, record);
  flipped.back() ^= 0x01;  // a texel's bit: the structure still holds
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"an empty set", file(0, ""), true},
      {"one record", file(1, record), true},
      {"a record cut short", file(1, record.substr(0, record.size() - 1)), false},
      {"more records than the file holds", file(2, record), false},
      {"a count of 0x400000", file(0x400000, ""), false},
      {"a byte count that disagrees with the size",
       file(1, Le32(4) + Le16(3) + Le16(3) + Le32(3) + std::string(3, '\xFF')), false},
      {"a byte count of a huge size the file cannot hold",
       file(1, Le32(4) + Le16(0xFFFF) + Le16(0xFFFF) + Le32(0x1FFFC002)), false},
      {"a mask bit flipped", flipped, false},
      {"version 1, which had no checksum", std::string("SVM1") + Le32(1) + Le32(1) + record, false},
      {"another magic", std::string("SVM2") + file(0, "").substr(4), false},
      {"another version", file(0, "", 3), false},
      {"a header cut short", file(0, "").substr(0, 12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("case.svm", c.bytes);
    SunMaskSet loaded;
    loaded.masks.push_back({});
    EXPECT_EQ(LoadSunMaskCache((dir / "case.svm").string(), &loaded), c.ok);
    EXPECT_TRUE(c.ok || loaded.masks.empty());
  }
  SunMaskSet missing;
  EXPECT_FALSE(LoadSunMaskCache((dir / "none.svm").string(), &missing));
  EXPECT_FALSE(SaveSunMaskCache((dir / "no_such_folder" / "x.svm").string(), set));
}

}  // namespace
}  // namespace drev::render
