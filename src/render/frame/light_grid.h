#pragma once
// The light grid: a lattice of ambient colour samples over the world's extents, filled
// from the world's "AmbientLight" and from every light that lights objects through the
// grid, sampled trilinearly at each model. Building it walks every such light over the
// lattice points in its radius, so it is kept in a cache file per world
// ("lgrid/<key>.lgcache" under the user folder) that carries the identity of the world it
// was built from (file size and hash, cell size, ambient): a cache for any other world,
// even one of the same name, is rebuilt. A checksum of its contents makes a damaged cache
// (or one of an older version) rebuild too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::assets {
struct WorldFile;
}

namespace drev::engine {

struct LightGrid {
  int32_t cellsX = 0, cellsY = 0, cellsZ = 0;  // the lattice has cells + 1 points per axis
  int32_t strideY = 0;                          // cellsX + 1
  int32_t strideZ = 0;                          // (cellsX + 1) * (cellsY + 1)
  float invCellX = 0, invCellY = 0, invCellZ = 0;
  float originX = 0, originY = 0, originZ = 0;  // the world's minimum corner
  // One value per point (i + j * strideY + k * strideZ): bytes blue, green, red, 0.
  std::vector<uint32_t> points;
  bool valid = false;

  void MoveFrom(LightGrid& other);
};

// What a cache must match to be used.
struct LightGridIdentity {
  uint64_t worldSize = 0;
  uint64_t worldHash = 0;  // FNV-1a 64 of the world file's bytes
  float cellSize = 0;
  uint8_t ambient[3] = {};  // red, green, blue
  bool operator==(const LightGridIdentity&) const = default;
};

struct GridLight {
  float position[3] = {};
  float colour[3] = {};  // red, green, blue, 0..255
  float radius = 0;
};

inline constexpr uint32_t kLightGridCacheVersion = 4;
inline constexpr size_t kLightGridCacheHeader = 92;
inline constexpr uint64_t kMaxLightGridPoints = 0x4000000;

uint64_t HashWorldBytes(const uint8_t* data, size_t size);

// The position just after the first whole-word, case-insensitive match of key in text.
std::optional<size_t> FindWorldInfoValue(std::string_view text, std::string_view key);
// "LightTableRes" (250 when missing, unparsable or not above 0).
float LightGridCellSize(const std::string& info_text);
// "AmbientLight": red, green, blue clamped to 0..255; black unless all three parse.
void LightGridAmbient(const std::string& info_text, uint8_t out_rgb[3]);
LightGridIdentity MakeLightGridIdentity(const drev::assets::WorldFile& world, uint64_t world_size,
                                        uint64_t world_hash);

bool BuildLightGrid(const drev::assets::WorldFile& world, LightGrid& grid);
void AddLightToGrid(LightGrid& grid, const GridLight& light, float cell_size);
// Trilinear sample at p (0..1 per channel); false without a valid grid.
bool SampleLightGrid(const LightGrid& grid, const KRVector& p, float out_rgb[3]);

// "<world name without folder, cut at its first '.', lower case>"; empty when nothing is left.
std::string LightGridCacheKey(const std::string& world_name);
std::string LightGridCachePath(const std::string& key);

// The cache file: version 4 header (magic "NLGR", the lattice, 64-bit point count, the
// identity, then the checksum of the header before it and the points) and the points.
// False for anything malformed or damaged, for another version, for strides or counts that
// do not agree with the cell counts, and for another identity; `why` then says which.
bool ParseLightGridCache(const uint8_t* bytes, size_t length, const LightGridIdentity& expected, LightGrid& grid,
                         std::string* why = nullptr);
std::vector<uint8_t> SerializeLightGridCache(const LightGrid& grid, const LightGridIdentity& identity);

namespace LightGridCache {
// False without a file, or when it is refused (`why` then says why).
bool Load(const std::string& path, const LightGridIdentity& expected, LightGrid& grid, std::string* why = nullptr);
// Through a temporary file renamed into place; false (and no file left behind) on failure.
bool Save(const std::string& path, const LightGrid& grid, const LightGridIdentity& identity);
}  // namespace LightGridCache

// World load: replaces the current grid with the cached one or a new build (saved to the
// cache). A null name or world empties it (world unload). world_bytes/world_size are the
// world file as read, for the identity.
void LoadOrBuildLightGrid(const char* name, const drev::assets::WorldFile* world, const uint8_t* world_bytes,
                          size_t world_size);
bool HasLightGrid();
// Samples the current grid; false without one or without an output.
bool SampleLightGrid(const KRVector& p, float out_rgb[3]);
// The current grid, for a caller that samples many times in one frame.
std::shared_ptr<const LightGrid> CurrentLightGrid();

}  // namespace drev::engine
