// The light grid: build, sample, the world settings it reads, and its cache file keyed by
// the identity of the world it was built from.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/frame/light_grid.h"
#include "render/frame/world_lights.h"
#include "support/render_frame/light_world.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

using drev::test::GridLightSpec;
using drev::test::LightWorld;
using drev::test::MakeLightWorld;

// Packs a colour as the grid stores it: blue in the low byte, green at bit 8, red at bit 16.
// Rgb(105, 155, 205) is 0x699BCD. Nothing is masked, so a component outside 0 to 255 would spill
// into its neighbours.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(b) | (g << 8) | (r << 16); }

// Cells along an axis are the extent divided by the cell size with the fraction dropped: 250 units
// at size 500 make 0 cells. Points sit on the cell corners, so an axis has one more point than
// cells.
TEST(LightGridTest, LatticeFollowsTheWorldExtentsAndCellSize) {
  struct Case {
    std::array<float, 6> extents;
    std::string info;
    int cx, cy, cz;
  } cases[] = {
      {{0, 0, 0, 1000, 500, 250}, "", 4, 2, 1},                 // default 250: 5 x 3 x 2 = 30 points
      {{0, 0, 0, 1000, 500, 250}, "LightTableRes 500", 2, 1, 0},
      {{0, 0, 0, 1000, 500, 250}, "LightTableRes 0", 4, 2, 1},     // not above 0: default
      {{0, 0, 0, 1000, 500, 250}, "LightTableRes big", 4, 2, 1},   // not a number: default
      {{0, 0, 0, 1000, 500, 250}, "lighttableres 125", 8, 4, 2},   // any case
      {{0, 0, 0, 1000, 500, 250}, "XLightTableRes 125", 4, 2, 1},  // part of another word
      {{0, 0, 0, 1000, 500, 250}, "LightTableRes_2 125", 4, 2, 1},
      {{100, 0, 0, 50, 10, 10}, "", 0, 0, 0},                     // inverted extent: no cells
  };
  for (const Case& c : cases) {
    LightWorld w = MakeLightWorld(c.extents, c.info, {});
    LightGrid grid;
    // An axis without cells is still a valid lattice: 0, 0, 0 cells give a single point, and the
    // build succeeds.
    ASSERT_TRUE(BuildLightGrid(w.world, grid)) << c.info;
    EXPECT_EQ(grid.cellsX, c.cx) << c.info;
    EXPECT_EQ(grid.cellsY, c.cy) << c.info;
    EXPECT_EQ(grid.cellsZ, c.cz) << c.info;
    EXPECT_EQ(grid.points.size(), static_cast<size_t>((c.cx + 1) * (c.cy + 1) * (c.cz + 1)));
    // The strides are steps in the flat point array: one row of x, then one layer of x by y. The
    // first case, with 5 x 3 x 2 points, has strides 5 and 15.
    EXPECT_EQ(grid.strideY, c.cx + 1);
    EXPECT_EQ(grid.strideZ, (c.cx + 1) * (c.cy + 1));
  }
  // A lattice beyond 0x4000000 points is refused.
  LightWorld huge = MakeLightWorld({0, 0, 0, 1e6f, 1e6f, 1e6f}, "LightTableRes 1", {});
  LightGrid grid;
  // A million cells along each axis would be about 1e18 points. The refusal must also leave the
  // point list empty, not partly filled.
  EXPECT_FALSE(BuildLightGrid(huge.world, grid));
  EXPECT_TRUE(grid.points.empty());
}

TEST(LightGridTest, AmbientNeedsThreeNumbersAndIsClamped) {
  struct Case {
    std::string info;
    uint8_t r, g, b;
  } cases[] = {{"AmbientLight 300 -5 40", 255, 0, 40},
               {"AmbientLight 10 20", 0, 0, 0},
               {"AmbientLight 12.9 7 3 LightTableRes 100", 12, 7, 3},
               {"", 0, 0, 0}};
  for (const Case& c : cases) {
    // Left uninitialised on purpose of the check: the function has to write the three components
    // even when the setting cannot be used.
    uint8_t rgb[3];
    LightGridAmbient(c.info, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.info;
    EXPECT_EQ(rgb[1], c.g) << c.info;
    EXPECT_EQ(rgb[2], c.b) << c.info;
  }
}

// The extent is flat in y and z, so the lattice is one row and points[i] lies at x = 100 * i. The
// two white lights share the spot of the coloured one; if either were counted, points[2] would
// saturate at 255.
TEST(LightGridTest, LightsAddFalloffWithinTheirRadiusOnly) {
  // Points every 100 units (1 / 100 is inexact in a float: 410 units make 4 cells); a light
  // of radius 100 sitting on the point (200, 0, 0).
  LightWorld w = MakeLightWorld({0, 0, 0, 410, 0, 0}, "LightTableRes 100 AmbientLight 5 5 5",
                                {GridLightSpec("Light", 200, 0, 0, 100, 100, 150, 200),
                                 GridLightSpec("Light", 200, 0, 0, 100, 255, 255, 255, 1, 0),   // a model light
                                 GridLightSpec("Light", 200, 0, 0, 100, 255, 255, 255, 0, -1)}); // lights no objects
  LightGrid grid;
  ASSERT_TRUE(BuildLightGrid(w.world, grid));
  ASSERT_EQ(grid.points.size(), 5u);
  // Ambient 5 plus the light's 100, 150 and 200 at distance 0, where nothing has fallen off yet.
  EXPECT_EQ(grid.points[2], Rgb(105, 155, 205)) << "full colour on the point it sits on";
  EXPECT_EQ(grid.points[1], Rgb(5, 5, 5)) << "nothing at the radius";
  EXPECT_EQ(grid.points[3], Rgb(5, 5, 5));

  float rgb[3];
  // x = 150 lies midway between points[1] and points[2], so red is (5 + 105) / 2 = 55. Samples
  // come back as fractions of 255.
  ASSERT_TRUE(SampleLightGrid(grid, KRVector{150, 0, 0}, rgb));
  EXPECT_NEAR(rgb[0], 55.0f / 255.0f, 1e-4) << "half way between two points";
  ASSERT_TRUE(SampleLightGrid(grid, KRVector{5000, 5000, 5000}, rgb));
  EXPECT_NEAR(rgb[0], 5.0f / 255.0f, 1e-4) << "beyond the maximum: the last point";
  // A grid that was never built is reported by the return value.
  EXPECT_FALSE(SampleLightGrid(LightGrid{}, KRVector{}, rgb));
}

// The key drops the folder, with either kind of slash, and the extension, and lowers the letters.
// Worlds that differ only in those share a cache file, so the identity stored inside has to tell
// them apart.
TEST(LightGridTest, CacheKeysShareOneFileName) {
  EXPECT_EQ(LightGridCacheKey("Worlds\\Level_01.dat"), "level_01");
  EXPECT_EQ(LightGridCacheKey("other/level_01"), "level_01");
  EXPECT_EQ(LightGridCacheKey("LEVEL_01.DAT"), "level_01");
  EXPECT_EQ(LightGridCacheKey(".hidden"), "");
}

// Ties a cache to the parsed world and to the size and hash of its raw bytes. It has to match the
// identity the loader works out, or the grid planted further down would be refused.
LightGridIdentity IdentityOf(const LightWorld& w) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(w.bytes.data());
  return MakeLightGridIdentity(w.world, w.bytes.size(), HashWorldBytes(bytes, w.bytes.size()));
}

TEST(LightGridCacheTest, RoundTripAndRefusals) {
  LightWorld w = MakeLightWorld({0, 0, 0, 500, 250, 250}, "AmbientLight 1 2 3",
                                {GridLightSpec("Light", 100, 100, 100, 200, 50, 60, 70)});
  LightGrid grid;
  ASSERT_TRUE(BuildLightGrid(w.world, grid));
  const LightGridIdentity id = IdentityOf(w);
  const std::vector<uint8_t> good = SerializeLightGridCache(grid, id);
  // Four bytes per point follow the header. Here 500 x 250 x 250 at the default size 250 gives 3 x
  // 2 x 2 = 12 points, so 48 bytes.
  ASSERT_EQ(good.size(), kLightGridCacheHeader + grid.points.size() * 4);
  LightGrid loaded;
  ASSERT_TRUE(ParseLightGridCache(good.data(), good.size(), id, loaded));
  EXPECT_EQ(loaded.points, grid.points);
  EXPECT_TRUE(loaded.valid);

  // Returns a copy of the good file with one 32-bit field replaced, low byte first. The offsets
  // used below follow the header layout and must move with it; a misplaced patch could still be
  // refused, but for another reason than its case names.
  auto patched = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  // Each of these identities differs from the real one in a single field, so a refusal shows that
  // this field is compared.
  LightGridIdentity other_world = id;
  other_world.worldHash ^= 1;
  LightGridIdentity other_cells = id;
  other_cells.cellSize = 125;
  LightGridIdentity other_ambient = id;
  other_ambient.ambient[1] = 9;
  // The cases come in two groups: damaged bytes read with the right identity, then intact bytes
  // read with an identity they were not written for.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    LightGridIdentity expected;
  } cases[] = {
      {"old version 2", patched(4, 2), id},
      {"version 3, before the checksum", patched(4, 3), id},
      {"a point's value flipped", patched(kLightGridCacheHeader + 4, grid.points[1] ^ 0x100u), id},
      {"an origin changed", patched(40, 0x3F800000u), id},
      {"the checksum flipped", patched(kLightGridCacheHeader - 8, 0x12345678u), id},
      {"stride y against the cell count", patched(20, static_cast<uint32_t>(grid.strideY + 1)), id},
      {"stride z against the cell count", patched(24, static_cast<uint32_t>(grid.strideZ - 1)), id},
      {"point count against the cell counts", patched(52, static_cast<uint32_t>(grid.points.size() + 1)), id},
      {"negative cells", patched(8, 0xFFFFFFFFu), id},
      {"cells beyond the limit", patched(8, 0x7FFFFFF0u), id},
      {"points cut short", std::vector<uint8_t>(good.begin(), good.end() - 4), id},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 60), id},
      {"bad magic", patched(0, 0x52474C4Eu + 1), id},
      {"another world with the same name", good, other_world},
      {"another cell size", good, other_cells},
      {"another ambient", good, other_ambient},
  };
  for (const Case& c : cases) {
    // A fresh grid for each case, so that valid cannot be left over from an earlier parse.
    LightGrid out;
    EXPECT_FALSE(ParseLightGridCache(c.bytes.data(), c.bytes.size(), c.expected, out)) << c.name;
    EXPECT_FALSE(out.valid) << c.name;
  }
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0xAB);
  EXPECT_TRUE(ParseLightGridCache(trailing.data(), trailing.size(), id, loaded)) << "trailing bytes are ignored";
}

// The loader keeps its cache in an lgrid folder under the current directory and its grid in shared
// state. The fixture therefore runs each test inside its own temporary directory and unloads the
// grid afterwards.
class LightGridLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    LoadOrBuildLightGrid(nullptr, nullptr, nullptr, 0);
    // Goes back before dir_ is destroyed, so the process does not stand in a directory that is
    // going away.
    std::filesystem::current_path(previous_);
  }
  // Passes the parsed world together with the bytes it came from, since the identity is made from
  // both.
  void Load(const char* name, const LightWorld& w) {
    LoadOrBuildLightGrid(name, &w.world, reinterpret_cast<const uint8_t*>(w.bytes.data()), w.bytes.size());
  }
  drev::test::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(LightGridLoadTest, ChangedWorldOfTheSameNameIsRebuiltNotTakenFromTheCache) {
  LightWorld first = MakeLightWorld({0, 0, 0, 500, 250, 250}, "AmbientLight 10 10 10", {});
  // Same extents as the first world, so the lattice and the file size match as well. The ambient
  // is what differs, and with no lights it is the value of each point.
  LightWorld changed = MakeLightWorld({0, 0, 0, 500, 250, 250}, "AmbientLight 90 90 90", {});
  const std::filesystem::path cache = dir_.path() / "lgrid" / "level_01.lgcache";
  float rgb[3];

  Load("Worlds/Level_01.dat", first);
  ASSERT_TRUE(HasLightGrid());
  ASSERT_TRUE(std::filesystem::exists(cache));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cache.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "written through a renamed temporary";
  ASSERT_TRUE(SampleLightGrid(KRVector{10, 10, 10}, rgb));
  EXPECT_NEAR(rgb[0], 10 / 255.0f, 1e-4);

  // The same file name from another folder and in other letters: same cache file, but the
  // world differs, so it is rebuilt (and the file rewritten).
  Load("other/LEVEL_01", changed);
  ASSERT_TRUE(SampleLightGrid(KRVector{10, 10, 10}, rgb));
  EXPECT_NEAR(rgb[0], 90 / 255.0f, 1e-4);

  // An unchanged world comes from the cache: a grid planted in the file shows.
  LightGrid planted;
  ASSERT_TRUE(BuildLightGrid(changed.world, planted));
  // Red 200 is a value no build of this world gives, as its ambient is 90. Sampling 200 after the
  // load therefore proves that the file was read.
  planted.points.assign(planted.points.size(), Rgb(200, 0, 0));
  // Saved under the identity of the changed world; with any other, the load would rebuild and the
  // sample would be 90 again.
  ASSERT_TRUE(LightGridCache::Save(cache.string(), planted, IdentityOf(changed)));
  Load("level_01", changed);
  ASSERT_TRUE(SampleLightGrid(KRVector{10, 10, 10}, rgb));
  EXPECT_NEAR(rgb[0], 200 / 255.0f, 1e-4);

  // A null name unloads even though a world and its bytes are passed along.
  Load(nullptr, changed);
  EXPECT_FALSE(HasLightGrid()) << "unloading forgets the grid";
}

// A cache whose point values were damaged on disk is rebuilt and rewritten, never used.
TEST_F(LightGridLoadTest, DamagedCacheIsRebuiltNotUsed) {
  LightWorld w = MakeLightWorld({0, 0, 0, 500, 250, 250}, "AmbientLight 10 10 10", {});
  const std::filesystem::path cache = dir_.path() / "lgrid" / "level_03.lgcache";
  Load("level_03", w);
  ASSERT_TRUE(std::filesystem::exists(cache));
  std::string bytes;
  {
    // The inner scope closes the reader before the same file is truncated and written again.
    std::ifstream in(cache, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string good = bytes;
  // Points are stored low byte first, so byte 2 of each is red, raised here from 10 to 200. The
  // header stays intact and the world is unchanged, which leaves the checksum to notice the
  // damage.
  for (size_t i = kLightGridCacheHeader; i < bytes.size(); i += 4) bytes[i + 2] = static_cast<char>(200);  // red
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // load reads them.
  std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes;
  Load("level_03", w);
  float rgb[3];
  ASSERT_TRUE(SampleLightGrid(KRVector{10, 10, 10}, rgb));
  EXPECT_NEAR(rgb[0], 10 / 255.0f, 1e-4);
  std::ifstream in(cache, std::ios::binary);
  // Byte for byte the first file again: the rebuild replaced the damaged cache, and the same world
  // gives the same output.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), good);
}

TEST_F(LightGridLoadTest, SaveFailureLeavesNoFileAndTheBuiltGridIsUsed) {
  // A file where the folder should be: the cache cannot be written.
  std::ofstream(dir_.path() / "lgrid") << "in the way";
  LightWorld w = MakeLightWorld({0, 0, 0, 500, 250, 250}, "", {});
  Load("level_02", w);
  // Failing to write the cache must not cost the level its lighting.
  EXPECT_TRUE(HasLightGrid());
  EXPECT_FALSE(std::filesystem::is_directory(dir_.path() / "lgrid"));
  LightGrid grid;
  ASSERT_TRUE(BuildLightGrid(w.world, grid));
  // Calls the save directly, because the load above gives no sign that its write failed.
  EXPECT_FALSE(LightGridCache::Save((dir_.path() / "lgrid" / "x.lgcache").string(), grid, IdentityOf(w)));
}

// ---- world lights ----

TEST(WorldLightsTest, CapturedSunAndLights) {
  using drev::test::PropFloat;
  using drev::test::PropRotation;
  using drev::test::PropVector;
  // Colour and brightness stay apart in the result: 128 becomes 128 / 255, and the scale of 2
  // appears in sunBrightness without being multiplied in.
  drev::test::ObjectSpec sun{"StaticSunLight",
                             {PropVector("InnerColor", 255, 128, 0, 2), PropFloat("BrightScale", 2, 3),
                              PropRotation("Rotation", 0, 0, 0)}};
  drev::test::ObjectSpec spot = GridLightSpec("DirLight", 1, 2, 3, 100, 255, 255, 255, 1, 0);
  spot.props.push_back(PropRotation("Rotation", 0, 0, 0));
  LightWorld w = MakeLightWorld({0, 0, 0, 100, 100, 100}, "",
                                {sun, GridLightSpec("Light", 0, 0, 0, 0, 255, 255, 255),  // radius 0: in no list
                                 GridLightSpec("Light", 5, 5, 5, 50, 255, 0, 0, 1, 1), spot,
                                 GridLightSpec("ObjectLight", 9, 9, 9, 10, 0, 255, 0, 1, 0)});
  const WorldLightSet set = BuildWorldLightSet(w.world);
  EXPECT_FLOAT_EQ(set.sunColour[0], 1.0f);
  EXPECT_NEAR(set.sunColour[1], 128 / 255.0f, 1e-6);
  EXPECT_EQ(set.sunBrightness[2], 2.0f);
  EXPECT_EQ(set.sunDirection[2], 1.0f) << "identity rotation: along +z";
  ASSERT_EQ(set.worldLights.size(), 3u);
  EXPECT_EQ(set.worldLights[1].kind, 1u);
  EXPECT_EQ(set.worldLights[1].coneAngle, 50.0f) << "no FOV: 50 degrees";
  // Ids count the lights that were listed. The light of radius 0 takes none, so the fourth light
  // in the file gets id 2.
  EXPECT_EQ(set.worldLights[2].id, 2u);
  ASSERT_EQ(set.modelLights.size(), 2u) << "only lights that light objects individually";
  // The red light is in the world list but not in this one, so the spot comes first. Its cone
  // angle of 50 degrees is the full width; half of it, 25 degrees, gives a cosine of about 0.906.
  EXPECT_NEAR(set.modelLights[0].coneCos, std::cos(50 * 3.14159265f / 360), 1e-6);
  // A cosine of -1 stands for a half angle of 180 degrees, so a light without a cone shines in all
  // directions.
  EXPECT_EQ(set.modelLights[1].coneCos, -1.0f);

  LightWorld none = MakeLightWorld({0, 0, 0, 100, 100, 100}, "", {});
  const WorldLightSet empty = BuildWorldLightSet(none.world);
  // Without a sun object the colour is black, the direction straight down and the brightness 1.
  EXPECT_EQ(empty.sunColour[0], 0.0f);
  EXPECT_EQ(empty.sunDirection[1], -1.0f);
  EXPECT_EQ(empty.sunBrightness[0], 1.0f);

  std::vector<drev::test::ObjectSpec> many;
  // Each light's x is its index in the file, so a position read back tells which light it was.
  for (int i = 0; i < 100; ++i) many.push_back(GridLightSpec("Light", static_cast<float>(i), 0, 0, 10, 1, 1, 1, 1, 0));
  LightWorld hundred = MakeLightWorld({0, 0, 0, 100, 100, 100}, "", many);
  CaptureWorldLights(&hundred.world);
  std::vector<ModelLight> out(100);
  // The buffer has room for 100, so it is the limit passed in that stops the copy at 64.
  EXPECT_EQ(GetWorldLights(out.data(), 64), 64);
  EXPECT_EQ(out[63].position[0], 63.0f) << "the first 64 in file order";
  EXPECT_EQ(GetWorldLights(nullptr, 64), 0);
  EXPECT_EQ(GetWorldLights(out.data(), 0), 0);
  // Clears the captured set, which is shared state that later tests would otherwise still see.
  CaptureWorldLights(nullptr);
  EXPECT_EQ(GetWorldLights(out.data(), 64), 0);
}

}  // namespace
}  // namespace drev::engine
