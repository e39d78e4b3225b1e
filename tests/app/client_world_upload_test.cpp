// The sun masks of the client world load: baked against the collision world once, then
// read from a cache file whose name comes from the world name only through the
// application's sanitiser.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/client_world_upload.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "render/core/sun_masks.h"
#include "support/assets/world_writer.h"
#include "support/demo/demo_data.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ClientWorldUploadTest, SunMasksAreBakedOnceAndCachedUnderACheckedName) {
  const std::string& bytes = drev::test::DemoWorldBytes();
  drev::assets::WorldFile world;
  ASSERT_TRUE(drev::test::ParseWorldBytes(bytes, world));
  drev::compat::CollisionBsp hull;
  drev::compat::BuildWorldModelBsp(hull, *world.FindModel("PhysicsBSP"));

  struct Case {
    std::string name;
    std::string cache_prefix;  // "" : no cache file may be written
  } cases[] = {
      {"demo_room", "cache/sunmask/demo_room-"},
      {"levels/b", "cache/sunmask/levelsb-"},  // the slash is not fit for a file name
      {std::string(201, 'a'), ""},              // too long for one: baked, never cached
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    drev::test::TempDir dir;
    drev::assets::VFS vfs;
    vfs.AddMemoryFile("WORLDS/" + c.name + ".dat", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    AppWorldInfo info;
    info.name = c.name;
    info.world_file = &world;
    info.collision_tree = &hull;
    SunMaskRequest r;
    r.world = &info;
    r.vfs = &vfs;
    r.cache_root = dir.path().string();
    r.sun_colour[0] = r.sun_colour[1] = r.sun_colour[2] = 0.9f;
    r.sun_direction[0] = 0.3f;
    r.sun_direction[1] = -0.9f;
    drev::render::SunMaskSet baked;
    ASSERT_TRUE(ObtainSunMasks(r, &baked));
    EXPECT_GT(baked.sky + baked.no_hit, 0u);
    EXPECT_GT(baked.blocked, 0u);
    const std::vector<std::string> files = FilesBelow(dir.path());
    if (c.cache_prefix.empty()) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(c.cache_prefix, 0), 0u) << files[0];
    // The next load of the same world with the same sun reads the file (no bake statistics).
    drev::render::SunMaskSet cached;
    ASSERT_TRUE(ObtainSunMasks(r, &cached));
    EXPECT_EQ(cached.sky + cached.no_hit + cached.blocked, 0u);
    ASSERT_EQ(cached.masks.size(), baked.masks.size());
    for (size_t i = 0; i < cached.masks.size(); ++i) EXPECT_EQ(cached.masks[i].bits, baked.masks[i].bits);
  }
}

TEST(ClientWorldUploadTest, AWeakSunOrAMissingWorldFileBakesNothing) {
  const std::string& bytes = drev::test::DemoWorldBytes();
  drev::assets::WorldFile world;
  ASSERT_TRUE(drev::test::ParseWorldBytes(bytes, world));
  drev::compat::CollisionBsp hull;
  drev::compat::BuildWorldModelBsp(hull, *world.FindModel("PhysicsBSP"));
  drev::test::TempDir dir;
  drev::assets::VFS vfs;
  vfs.AddMemoryFile("WORLDS/demo_room.dat", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  AppWorldInfo info;
  info.name = "demo_room";
  info.world_file = &world;
  info.collision_tree = &hull;
  SunMaskRequest r;
  r.world = &info;
  r.vfs = &vfs;
  r.cache_root = dir.path().string();
  r.sun_colour[0] = r.sun_colour[1] = r.sun_colour[2] = 0.02f;  // colour x brightness averages 0.02
  drev::render::SunMaskSet masks;
  EXPECT_FALSE(ObtainSunMasks(r, &masks));
  r.sun_colour[0] = r.sun_colour[1] = r.sun_colour[2] = 1;
  info.name = "elsewhere";  // no such world file
  EXPECT_FALSE(ObtainSunMasks(r, &masks));
  info.name = "demo_room";
  info.collision_tree = nullptr;  // nothing to bake against
  EXPECT_FALSE(ObtainSunMasks(r, &masks));
  EXPECT_TRUE(masks.masks.empty());
  EXPECT_TRUE(FilesBelow(dir.path()).empty());
}

}  // namespace
}  // namespace drev::engine
