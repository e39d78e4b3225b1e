/*
 * Fills a lattice of packed colours for a world, keeps it in a checksummed file and blends colours
 * from it at given positions. LoadOrBuildLightGrid drives the work: it clears the shared pointer,
 * derives a cache key and an identity, then tries LightGridCache::Load and falls back to
 * BuildLightGrid and LightGridCache::Save. The finished grid is published under g_grid_mutex and
 * not changed afterwards, so readers copy the shared_ptr and sample without the lock. Serializing
 * and parsing mirror each other field by field, so a layout change must be made in both, together
 * with a new kLightGridCacheVersion.
 */
#include "render/frame/light_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "app/base/cache_files.h"
#include "app/base/log.h"
#include "app/base/user_path.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/world_file.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

using drev::assets::WorldFile;
using drev::assets::WorldFileObject;
using drev::assets::WorldFileProperty;

constexpr float kDefaultCellSize = 250.0f;

// Guards the g_grid pointer, not the grid behind it. It is held just for a reset, a swap or a
// copy, so a long build does not block callers of CurrentLightGrid.
std::mutex g_grid_mutex;
std::shared_ptr<const LightGrid> g_grid;

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Cell count along one axis: the extent in cells, truncated; 0 when negative or not a number.
int32_t CellsAlong(float minimum, float maximum, float inverse) {
  // Subtracted in double so that large coordinates lose no precision. An extent of 0 to 1100 with
  // 250-unit cells gives 4.4, so 4 cells and 5 points; the last 100 units lie beyond the final
  // point.
  const double cells = std::trunc((static_cast<double>(maximum) - minimum) * inverse);
  // The upper bound leaves room for the extra point: cells + 1 still fits an int32_t. An extent
  // above it also yields 0 cells.
  if (!std::isfinite(cells) || cells < 0.0 || cells > 2147483646.0) return 0;
  return static_cast<int32_t>(cells);
}

uint8_t ClampByte(double v) {
  // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

// Turns an offset from the origin into a point index. The result may equal cells, because the
// lattice has one point more than it has cells; NaN and negative offsets land on 0.
int32_t IndexAlong(float value, float inverse, int32_t cells) {
  const double f = std::trunc(static_cast<double>(value) * inverse);
  if (!(f > 0.0)) return 0;
  if (f >= cells) return cells;
  return static_cast<int32_t>(f);
}

// Writes the low byte first whatever the machine's own order, so the header has one fixed layout.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the bit pattern rather than a rounded text form, so the cell size read back compares
// equal in the identity check.
void PutF32(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutU32(out, bits);
}

}  // namespace

// Takes over the points without copying them, then resets the source so that it does not stay
// marked valid with its points gone. A field added to LightGrid has to be added here too, and
// moving a grid into itself would leave it empty.
void LightGrid::MoveFrom(LightGrid& other) {
  cellsX = other.cellsX;
  cellsY = other.cellsY;
  cellsZ = other.cellsZ;
  strideY = other.strideY;
  strideZ = other.strideZ;
  invCellX = other.invCellX;
  invCellY = other.invCellY;
  invCellZ = other.invCellZ;
  originX = other.originX;
  originY = other.originY;
  originZ = other.originZ;
  points = std::move(other.points);
  valid = other.valid;
  other = LightGrid{};
}

// The multiplication wraps modulo 2^64 by design. Empty input returns the starting constant, and
// any change to the order of the two steps makes existing caches mismatch and rebuild.
uint64_t HashWorldBytes(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Tries each position in turn and goes on after a partial-word hit, so with the key
// "LightTableRes" the text "MyLightTableRes 100 LightTableRes 500" yields the position before "
// 500". An empty key finds nothing.
std::optional<size_t> FindWorldInfoValue(std::string_view text, std::string_view key) {
  if (key.empty() || text.size() < key.size()) return std::nullopt;
  for (size_t pos = 0; pos + key.size() <= text.size(); ++pos) {
    bool match = true;
    for (size_t i = 0; i < key.size() && match; ++i) {
      match = std::tolower(static_cast<unsigned char>(text[pos + i])) == std::tolower(static_cast<unsigned char>(key[i]));
    }
    if (!match) continue;
    if (pos > 0 && IsWordChar(text[pos - 1])) continue;
    const size_t end = pos + key.size();
    if (end < text.size() && IsWordChar(text[end])) continue;
    return end;
  }
  return std::nullopt;
}

// strtof skips white space but no other separator, so a value must follow the key directly; with
// "LightTableRes = 500" nothing is parsed and the default applies.
float LightGridCellSize(const std::string& info) {
  const std::optional<size_t> at = FindWorldInfoValue(info, "LightTableRes");
  if (!at) return kDefaultCellSize;
  const char* start = info.c_str() + *at;
  char* end = nullptr;
  const float v = std::strtof(start, &end);
  // The negated test turns NaN away along with zero and negatives. BuildLightGrid divides by this
  // value, so it must be above 0.
  if (end == start || !(v > 0.0f)) return kDefaultCellSize;
  return v;
}

// Black is written first and the parsed values last, so a list that breaks off after one or two
// numbers leaves no half-set colour. Fractions are cut: "AmbientLight 40 60.9 300" gives 40, 60,
// 255.
void LightGridAmbient(const std::string& info, uint8_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  const std::optional<size_t> at = FindWorldInfoValue(info, "AmbientLight");
  if (!at) return;
  const char* p = info.c_str() + *at;
  float v[3];
  for (float& c : v) {
    char* end = nullptr;
    c = std::strtof(p, &end);
    if (end == p) return;
    // The next number is parsed from where this one ended.
    p = end;
  }
  for (int i = 0; i < 3; ++i) out[i] = ClampByte(std::isnan(v[i]) ? 0.0 : std::min(std::max(v[i], 0.0f), 255.0f));
}

// Reads cell size and ambient through the same functions as BuildLightGrid, so the identity
// describes the values a build would really use, defaults included. The lights have no field of
// their own here; a change to them shows in the hash of the world's bytes.
LightGridIdentity MakeLightGridIdentity(const WorldFile& world, uint64_t world_size, uint64_t world_hash) {
  LightGridIdentity id;
  id.worldSize = world_size;
  id.worldHash = world_hash;
  id.cellSize = LightGridCellSize(world.info_text);
  LightGridAmbient(world.info_text, id.ambient);
  return id;
}

// Sizes the lattice, fills it with the ambient colour, then adds the lights one by one. The grid
// is reset first and valid is set last, so a failed build leaves an empty, invalid grid. Inverted
// extents count as 0 cells, which still makes a lattice of one point on that axis.
bool BuildLightGrid(const WorldFile& world, LightGrid& grid) {
  grid = LightGrid{};
  const float s = LightGridCellSize(world.info_text);
  const float inverse = 1.0f / s;
  grid.invCellX = grid.invCellY = grid.invCellZ = inverse;
  grid.originX = world.world_min.x;
  grid.originY = world.world_min.y;
  grid.originZ = world.world_min.z;
  grid.cellsX = CellsAlong(world.world_min.x, world.world_max.x, inverse);
  grid.cellsY = CellsAlong(world.world_min.y, world.world_max.y, inverse);
  grid.cellsZ = CellsAlong(world.world_min.z, world.world_max.z, inverse);
  const uint64_t nx = static_cast<uint64_t>(grid.cellsX) + 1, ny = static_cast<uint64_t>(grid.cellsY) + 1,
                 nz = static_cast<uint64_t>(grid.cellsZ) + 1;
  // Checked one factor at a time so the product cannot wrap.
  if (nx > kMaxLightGridPoints || ny > kMaxLightGridPoints / nx || nz > kMaxLightGridPoints / (nx * ny)) {
    grid = LightGrid{};
    return false;
  }
  const uint64_t count = nx * ny * nz;
  // The limit on the point count also keeps both strides within int32_t. Extents of 1100 x 1100 x
  // 600 with 250-unit cells give 5 x 5 x 3 points, so the strides are 5 and 25 and the count is
  // 75.
  grid.strideY = static_cast<int32_t>(nx);
  grid.strideZ = static_cast<int32_t>(nx * ny);

  uint8_t ambient[3];
  LightGridAmbient(world.info_text, ambient);
  // Packs the colour with blue in the lowest byte: red 40, green 60, blue 255 becomes 0x283CFF.
  // AddLightToGrid and SampleLightGrid unpack in this same order.
  const uint32_t start = static_cast<uint32_t>(ambient[2]) | (static_cast<uint32_t>(ambient[1]) << 8) |
                         (static_cast<uint32_t>(ambient[0]) << 16);
  grid.points.assign(static_cast<size_t>(count), start);

  for (const WorldFileObject& o : world.objects) {
    if (IsGridLightClass(o) != 2) continue;
    // A fresh light per object, so nothing carries over from the one before. Without a usable
    // LightRadius the radius stays 0 and AddLightToGrid skips the light.
    GridLight light;
    for (const WorldFileProperty& p : o.properties) {
      drev::assets::WorldVector v;
      if (p.name == "LightRadius" && p.type == drev::assets::kPropReal) {
        light.radius = p.GetReal();
      } else if ((p.name == "LightColor" || p.name == "InnerColor") && p.type == drev::assets::kPropColor &&
                 p.GetVector(&v)) {
        light.colour[0] = v.x;
        light.colour[1] = v.y;
        light.colour[2] = v.z;
      } else if (p.name == "Pos" && p.type == drev::assets::kPropVector && p.GetVector(&v)) {
        light.position[0] = v.x;
        light.position[1] = v.y;
        light.position[2] = v.z;
      }
    }
    AddLightToGrid(grid, light, s);
  }
  grid.valid = true;
  return true;
}

// Visits the box of lattice points around the light and brightens those strictly inside its
// radius. The parameter c must be the cell size the grid was built with, since point positions are
// recomputed from it while the box comes from the stored inverses.
void AddLightToGrid(LightGrid& grid, const GridLight& light, float c) {
  const float r = light.radius;
  if (!(r > 0.0f) || grid.points.empty()) return;
  const float origin[3] = {grid.originX, grid.originY, grid.originZ};
  const float inverse[3] = {grid.invCellX, grid.invCellY, grid.invCellZ};
  const int32_t cells[3] = {grid.cellsX, grid.cellsY, grid.cellsZ};
  int32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // Truncation can take in one point too many at the low end, and the distance test below drops
    // it. With origin 0, 250-unit cells, a light at 600 and radius 500, the range is 0 to 4, and
    // point 0 is 600 away and skipped.
    lo[a] = IndexAlong(light.position[a] - r - origin[a], inverse[a], cells[a]);
    hi[a] = IndexAlong(light.position[a] + r - origin[a], inverse[a], cells[a]);
    lo[a] = std::min(lo[a], hi[a]);
  }
  const double r2 = static_cast<double>(r) * r;
  for (int32_t k = lo[2]; k <= hi[2]; ++k) {
    for (int32_t j = lo[1]; j <= hi[1]; ++j) {
      for (int32_t i = lo[0]; i <= hi[0]; ++i) {
        const double dx = origin[0] + static_cast<double>(i) * c - light.position[0];
        const double dy = origin[1] + static_cast<double>(j) * c - light.position[1];
        const double dz = origin[2] + static_cast<double>(k) * c - light.position[2];
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (!(d2 < r2)) continue;
        // Falls off with the square of the remaining distance: 1 at the light, 0 at the radius. At
        // 100 units from a light of radius 500 the weight is 0.8 * 0.8 = 0.64.
        const double w = (1.0 - std::sqrt(d2) / r) * (1.0 - std::sqrt(d2) / r);
        uint32_t& point = grid.points[static_cast<size_t>(i) + static_cast<size_t>(j) * grid.strideY +
                                     static_cast<size_t>(k) * grid.strideZ];
        // Adds to what earlier lights left and stops at 255. With weight 0.64 a colour of 200
        // lifts a channel from 10 to 138. Fractions are dropped for each light, so two lights that
        // add 0.6 each change nothing.
        const uint8_t blue = ClampByte((point & 0xFF) + w * light.colour[2]);
        const uint8_t green = ClampByte(((point >> 8) & 0xFF) + w * light.colour[1]);
        const uint8_t red = ClampByte(((point >> 16) & 0xFF) + w * light.colour[0]);
        point = static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(red) << 16);
      }
    }
  }
}

// Finds the two neighbouring points on each axis and blends the eight corners they form by their
// weights. A cell position of 2.25 uses points 2 and 3 with weights 0.75 and 0.25.
bool SampleLightGrid(const LightGrid& grid, const KRVector& p, float out[3]) {
  if (!grid.valid || grid.points.empty() || !out) return false;
  const float pos[3] = {p.x, p.y, p.z};
  const float origin[3] = {grid.originX, grid.originY, grid.originZ};
  const float inverse[3] = {grid.invCellX, grid.invCellY, grid.invCellZ};
  const int32_t cells[3] = {grid.cellsX, grid.cellsY, grid.cellsZ};
  int64_t i0[3], i1[3];
  float t[3];
  for (int a = 0; a < 3; ++a) {
    const double f = (static_cast<double>(pos[a]) - origin[a]) * inverse[a];
    // An infinite or NaN position falls back to point 0 with no fraction, because converting it to
    // an integer would be undefined.
    const double fl = std::isfinite(f) ? std::floor(f) : 0.0;
    double idx = std::max(0.0, fl);
    idx = std::min(idx, static_cast<double>(cells[a]));
    i0[a] = static_cast<int64_t>(idx);
    // At or past the last point both neighbours are that same point, so the fraction has no effect
    // and the edge colour continues outward.
    i1[a] = std::min<int64_t>(cells[a], i0[a] + 1);
    const double frac = std::isfinite(f) ? f - fl : 0.0;
    t[a] = static_cast<float>(std::min(std::max(frac, 0.0), 1.0));
  }
  const int64_t last = static_cast<int64_t>(grid.points.size()) - 1;
  double sum[3] = {0, 0, 0};
  const int64_t ks[2] = {i0[2], i1[2]};
  const double kw[2] = {1.0 - t[2], t[2]};
  const int64_t js[2] = {i0[1], i1[1]};
  const double jw[2] = {1.0 - t[1], t[1]};
  const int64_t is[2] = {i0[0], i1[0]};
  const double iw[2] = {1.0 - t[0], t[0]};
  for (int kk = 0; kk < 2; ++kk) {
    for (int jj = 0; jj < 2; ++jj) {
      for (int ii = 0; ii < 2; ++ii) {
        const double w = kw[kk] * jw[jj] * iw[ii];
        int64_t index = is[ii] + js[jj] * grid.strideY + ks[kk] * grid.strideZ;
        // Keeps the read inside points even if the strides and the cell counts did not fit its
        // size.
        index = std::min(std::max<int64_t>(index, 0), last);
        const uint32_t v = grid.points[static_cast<size_t>(index)];
        sum[0] += w * ((v >> 16) & 0xFF);
        sum[1] += w * ((v >> 8) & 0xFF);
        sum[2] += w * (v & 0xFF);
      }
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(sum[c] / 255.0);
  return true;
}

// Worlds of the same name in different folders share one key, hence one cache file; each rebuild
// then overwrites the other's. "Worlds/Castle.v2.dat" gives "castle".
std::string LightGridCacheKey(const std::string& world_name) {
  const size_t slash = world_name.find_last_of("/\\");
  std::string key = slash == std::string::npos ? world_name : world_name.substr(slash + 1);
  if (const size_t dot = key.find('.'); dot != std::string::npos) key.resize(dot);
  for (char& ch : key) {
    // Lowers ASCII letters alone, so the file name does not depend on the locale.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return key;
}

std::string LightGridCachePath(const std::string& key) { return MakeUserPath("lgrid/" + key + ".lgcache"); }

// Writes the 92-byte header in the order ParseLightGridCache reads it, then the points. A grid of
// 75 points takes 92 + 300 = 392 bytes.
std::vector<uint8_t> SerializeLightGridCache(const LightGrid& grid, const LightGridIdentity& id) {
  std::vector<uint8_t> out;
  out.reserve(kLightGridCacheHeader + grid.points.size() * 4);
  out.insert(out.end(), {'N', 'L', 'G', 'R'});
  PutU32(out, kLightGridCacheVersion);
  PutU32(out, static_cast<uint32_t>(grid.cellsX));
  PutU32(out, static_cast<uint32_t>(grid.cellsY));
  PutU32(out, static_cast<uint32_t>(grid.cellsZ));
  PutU32(out, static_cast<uint32_t>(grid.strideY));
  PutU32(out, static_cast<uint32_t>(grid.strideZ));
  PutF32(out, grid.invCellX);
  PutF32(out, grid.invCellY);
  PutF32(out, grid.invCellZ);
  PutF32(out, grid.originX);
  PutF32(out, grid.originY);
  PutF32(out, grid.originZ);
  PutU64(out, grid.points.size());
  PutU64(out, id.worldSize);
  PutU64(out, id.worldHash);
  PutF32(out, id.cellSize);
  out.insert(out.end(), {id.ambient[0], id.ambient[1], id.ambient[2], 0});
  // The checksum's place is held by eight zero bytes and filled in once the points are there. It
  // starts at byte 84, right after the identity.
  const size_t sum_at = out.size();
  PutU64(out, 0);
  const size_t at = out.size();
  out.resize(at + grid.points.size() * 4);
  // The points are copied in the machine's own byte order, just as the parser copies them back.
  if (!grid.points.empty()) std::memcpy(out.data() + at, grid.points.data(), grid.points.size() * 4);
  // The header's checksum seeds the one over the points, so one value covers both and leaves out
  // its own eight bytes.
  const uint64_t sum = CacheChecksum(out.data() + at, out.size() - at, CacheChecksum(out.data(), sum_at));
  for (int i = 0; i < 8; ++i) out[sum_at + i] = static_cast<uint8_t>(sum >> (8 * i));
  return out;
}

// Works on a local grid and hands it over at the very end, so the caller's grid is empty after any
// refusal.
bool ParseLightGridCache(const uint8_t* bytes, size_t length, const LightGridIdentity& expected, LightGrid& grid,
                         std::string* why) {
  grid = LightGrid{};
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!bytes) return refuse("is empty");
  drev::assets::ByteReader r(bytes, length);
  char magic[4];
  r.bytes(magic, 4);
  if (!r.ok() || std::memcmp(magic, "NLGR", 4) != 0) return refuse("is no light-grid cache");
  if (r.u32() != kLightGridCacheVersion) return refuse("is of another version");
  LightGrid g;
  g.cellsX = r.i32();
  g.cellsY = r.i32();
  g.cellsZ = r.i32();
  g.strideY = r.i32();
  g.strideZ = r.i32();
  g.invCellX = r.f32();
  g.invCellY = r.f32();
  g.invCellZ = r.f32();
  g.originX = r.f32();
  g.originY = r.f32();
  g.originZ = r.f32();
  const uint64_t count = r.u64();
  LightGridIdentity id;
  id.worldSize = r.u64();
  id.worldHash = r.u64();
  id.cellSize = r.f32();
  r.bytes(id.ambient, 3);
  r.u8();
  const uint64_t sum = r.u64();
  // One test covers all the header reads above, so no field may be used before it.
  if (!r.ok()) return refuse("is damaged");
  // Compared before the lattice is examined, so a cache left from a changed world is reported as a
  // mismatch rather than as damage.
  if (!(id == expected)) return refuse("does not match this world");
  if (g.cellsX < 0 || g.cellsY < 0 || g.cellsZ < 0) return refuse("is damaged");
  // The same limit as in BuildLightGrid, again one factor at a time. It has to precede the stride
  // and count checks, whose products could otherwise wrap and agree by chance.
  const uint64_t nx = static_cast<uint64_t>(g.cellsX) + 1, ny = static_cast<uint64_t>(g.cellsY) + 1,
                 nz = static_cast<uint64_t>(g.cellsZ) + 1;
  if (nx > kMaxLightGridPoints || ny > kMaxLightGridPoints / nx || nz > kMaxLightGridPoints / (nx * ny))
    return refuse("is damaged");
  if (static_cast<uint64_t>(g.strideY) != nx || static_cast<uint64_t>(g.strideZ) != nx * ny)
    return refuse("is damaged");
  if (count != nx * ny * nz) return refuse("is damaged");
  for (float v : {g.invCellX, g.invCellY, g.invCellZ, g.originX, g.originY, g.originZ}) {
    if (!std::isfinite(v)) return refuse("is damaged");
  }
  // Must come before the checksum and the resize: both rely on count * 4 bytes really being in the
  // buffer.
  if (!r.needItems(count, 4)) return refuse("is damaged");
  // The checksum covers the header before it and the points, nothing after them.
  const size_t points_at = kLightGridCacheHeader;
  uint64_t check = CacheChecksum(bytes, points_at - 8);
  check = CacheChecksum(bytes + points_at, static_cast<size_t>(count) * 4, check);
  if (check != sum) return refuse("is damaged");
  g.points.resize(static_cast<size_t>(count));
  r.bytes(g.points.data(), static_cast<size_t>(count) * 4);
  if (!r.ok()) return refuse("is damaged");
  g.valid = true;
  grid.MoveFrom(g);
  return true;
}

namespace LightGridCache {

bool Load(const std::string& path, const LightGridIdentity& expected, LightGrid& grid, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves why untouched, which is how LoadOrBuildLightGrid knows that no specific
  // reason was given.
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A real cache holds at most the largest lattice; anything bigger is not ours.
  if (size < 0 || static_cast<uint64_t>(size) > kLightGridCacheHeader + kMaxLightGridPoints * 4) {
    if (why) *why = "is no light-grid cache";
    return false;
  }
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty file skips the read and is refused by the parser.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    if (why) *why = "cannot be read";
    return false;
  }
  return ParseLightGridCache(bytes.data(), bytes.size(), expected, grid, why);
}

bool Save(const std::string& path, const LightGrid& grid, const LightGridIdentity& identity) {
  if (!grid.valid || grid.points.empty() || path.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  // An error here is not examined; without the folder, opening the temporary file fails and the
  // stream check below reports it.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::vector<uint8_t> bytes = SerializeLightGridCache(grid, identity);
  const fs::path temp = CacheTempPath(target.string());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check because buffered bytes may be written, and fail, only at this point.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  // Until this succeeds an existing cache stays as it was, so an interrupted save does not leave a
  // half-written file under the real name.
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace LightGridCache

// Once the old grid is dropped, sampling returns false until the new one is published. Readers
// that already hold the old grid keep it alive through their own pointer.
void LoadOrBuildLightGrid(const char* name, const WorldFile* world, const uint8_t* world_bytes, size_t world_size) {
  {
    std::lock_guard<std::mutex> lock(g_grid_mutex);
    g_grid.reset();
  }
  if (!name) return;
  // The identity needs the world: its settings and the bytes it was read from.
  if (!world) return;
  const std::string key = LightGridCacheKey(name);
  const LightGridIdentity identity =
      MakeLightGridIdentity(*world, world_size, world_bytes ? HashWorldBytes(world_bytes, world_size) : 0);
  const std::string path = key.empty() ? std::string() : LightGridCachePath(key);

  auto grid = std::make_shared<LightGrid>();
  std::string why;
  if (!path.empty() && LightGridCache::Load(path, identity, *grid, &why)) {
    LogMessage(0, "F1353: light grid '%s' from cache, dims=%dx%dx%d cells=%zu", key.c_str(), grid->cellsX,
               grid->cellsY, grid->cellsZ, grid->points.size());
  } else {
    std::error_code ec;
    // Logged only if a file is there, so a first visit to a world does not read like a failure.
    if (!path.empty() && std::filesystem::exists(path, ec))
      LogMessage(0, "[render] light grid cache '%s' %s - rebuilding", path.c_str(),
                 why.empty() ? "cannot be read" : why.c_str());
    if (!BuildLightGrid(*world, *grid)) {
      LogMessage(1, "[render] light grid '%s' not built: the world's lattice is empty or too large", key.c_str());
      return;
    }
    // A failed save changes just the log line; the grid in memory is used all the same. An empty
    // path, from an empty key, makes Save return false.
    const bool cached = LightGridCache::Save(path, *grid, identity);
    LogMessage(0, "F1353: light grid '%s' generated, dims=%dx%dx%d cells=%zu modelLights=%zu cached=%d", key.c_str(),
               grid->cellsX, grid->cellsY, grid->cellsZ, grid->points.size(),
               CurrentWorldLights()->modelLights.size(), cached ? 1 : 0);
  }
  // Published only when complete, so other threads see either no grid or a finished one.
  std::lock_guard<std::mutex> lock(g_grid_mutex);
  g_grid = std::move(grid);
}

// Returns a copy of the pointer, so the caller's grid survives a world change during use.
std::shared_ptr<const LightGrid> CurrentLightGrid() {
  std::lock_guard<std::mutex> lock(g_grid_mutex);
  return g_grid;
}

bool HasLightGrid() {
  const std::shared_ptr<const LightGrid> grid = CurrentLightGrid();
  return grid && grid->valid;
}

bool SampleLightGrid(const KRVector& p, float out[3]) {
  const std::shared_ptr<const LightGrid> grid = CurrentLightGrid();
  return grid && SampleLightGrid(*grid, p, out);
}

}  // namespace drev::engine
