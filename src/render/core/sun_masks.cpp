/*
 * Bakes, keys, saves and reloads the per-texel sun visibility bits of a model's static lightmaps.
 * A bake turns probe results into packed bits, the saver serialises them into one buffer with a
 * checksum, and the loader rebuilds the same set or leaves it empty. Saver and loader share the
 * layout constants, the mask size formula and the order in which bytes enter the checksum, so a
 * change to the layout has to be made on both sides and needs a new version number.
 */
#include "render/core/sun_masks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/base/cache_files.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/world_file.h"
#include "engine/world/hull_queries.h"
#include "render/core/lightmap_atlas.h"

namespace drev::render {
namespace {

constexpr uint8_t kMagic[4] = {'S', 'V', 'M', '1'};
// The loader accepts this exact number, so raising it makes files written earlier be refused and
// baked again.
constexpr uint32_t kVersion = 2;
// Magic 4, version 4, count 4 and checksum 8 make 20 bytes; the checksum starts at 12, after the
// fields it covers.
constexpr size_t kHeaderBytes = 20;
constexpr size_t kChecksumAt = 12;
// Polygon 4, width 2, height 2 and byte count 4; the mask bytes follow.
constexpr size_t kRecordHeaderBytes = 12;

// Shifting out the low byte first gives the same file on any host byte order.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Rounds up to whole bytes: a 5 x 3 mask has 15 bits and takes (15 + 7) / 8 = 2 bytes.
uint32_t MaskBytes(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>((uint64_t{width} * height + 7) / 8);
}

}  // namespace

void SunMaskSet::Clear() {
  masks.clear();
  sky = no_hit = blocked = 0;
}

// A moved-from vector has no guaranteed content, so the source's masks are cleared explicitly; its
// three counts stay as they were.
void SunMaskSet::MoveFrom(SunMaskSet& other) {
  masks = std::move(other.masks);
  other.masks.clear();
  sky = other.sky;
  no_hit = other.no_hit;
  blocked = other.blocked;
}

// Each byte is xored in before the multiplication, the FNV-1a order. Changing the start value, the
// order or the scale changes every key, so existing cache files would no longer be found.
uint64_t SunMaskCacheKey(const uint8_t* bytes, size_t size, const float dir[3]) {
  uint64_t h = 0xC8FDF27DFAD4C453ull;
  constexpr uint64_t kPrime = 0x100000001B3ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= kPrime;
  }
  for (int k = 0; k < 3; ++k) {
    // Truncation makes nearby directions share a key: 0.5 and 0.5004 both give 512. The clamp
    // below also catches a NaN, since fmin returns its other operand, so the integer conversion
    // stays defined.
    const double scaled = std::trunc(static_cast<double>(dir[k]) * 1024.0);
    // Directions are unit vectors; anything else is clamped into the i32 range.
    const int32_t v = static_cast<int32_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, scaled)));
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      h ^= (u >> (8 * i)) & 0xFF;
      h *= kPrime;
    }
  }
  return h;
}

bool LoadSunMaskCache(const std::string& path, SunMaskSet* set, std::string* why) {
  set->Clear();
  // Records already read are dropped on every refusal, so a caller does not see a half-filled set.
  auto refuse = [&](const char* reason) {
    set->Clear();
    if (why) *why = reason;
    return false;
  };
  std::error_code ec;
  const uint64_t file_size = std::filesystem::file_size(path, ec);
  // No file is the ordinary cache miss: the reason is left untouched.
  if (ec) return false;
  if (file_size < kHeaderBytes) return refuse("is cut short");
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse("cannot be read");
  uint64_t left = file_size;
  uint64_t sum = drev::engine::kCacheChecksumStart;
  // Reads fixed-size fields through the bounds-checked cursor; counts are checked against
  // what the file still holds before anything is allocated for them. Every byte read after
  // the header counts toward the checksum.
  auto read = [&](void* out, size_t n) {
    if (n > left || !in.read(static_cast<char*>(out), static_cast<std::streamsize>(n))) return false;
    left -= n;
    sum = drev::engine::CacheChecksum(out, n, sum);
    return true;
  };
  uint8_t header[kHeaderBytes];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return refuse("cannot be read");
  left -= sizeof header;
  drev::assets::ByteReader h(header, sizeof header);
  uint8_t magic[4];
  h.bytes(magic, 4);
  const uint32_t version = h.u32();
  const uint32_t count = h.u32();
  const uint64_t stored = h.u64();
  // The magic is tested before the version, so a foreign file is not reported as an old cache.
  if (!h.ok() || std::memcmp(magic, kMagic, 4) != 0) return refuse("is no sun-mask cache");
  if (version != kVersion) return refuse("is of another version");
  // Each record needs at least 12 bytes: a 44-byte file has 24 left after the header and can hold
  // two records at most. This bounds the reserve below.
  if (count >= kSunMaskMaxRecords || uint64_t{count} * kRecordHeaderBytes > left) return refuse("is damaged");
  // The 12 bytes before the checksum go in first and the records continue from that sum, as in the
  // saver.
  sum = drev::engine::CacheChecksum(header, kChecksumAt, sum);
  set->masks.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t rec[kRecordHeaderBytes];
    if (!read(rec, sizeof rec)) return refuse("is damaged");
    drev::assets::ByteReader r(rec, sizeof rec);
    SunMask m;
    m.poly = r.u32();
    m.width = r.u16();
    m.height = r.u16();
    const uint32_t n = r.u32();
    // The byte count must follow from width and height, so every texel's bit index lies inside the
    // vector.
    if (!r.ok() || n != MaskBytes(m.width, m.height) || n > left) return refuse("is damaged");
    m.bits.resize(n);
    if (n && !read(m.bits.data(), n)) return refuse("is damaged");
    set->masks.push_back(std::move(m));
  }
  // Damage to the bits themselves shows only here, once every record has been added to the sum.
  if (sum != stored) return refuse("is damaged");
  return true;
}

bool SaveSunMaskCache(const std::string& path, const SunMaskSet& set) {
  // The loader refuses this many records, so such a file would be useless.
  if (set.masks.size() >= kSunMaskMaxRecords) return false;
  std::string out;
  out.append(reinterpret_cast<const char*>(kMagic), 4);
  PutU32(out, kVersion);
  PutU32(out, static_cast<uint32_t>(set.masks.size()));
  PutU32(out, 0);  // the checksum, set below
  PutU32(out, 0);
  for (const SunMask& m : set.masks) {
    PutU32(out, m.poly);
    PutU16(out, m.width);
    PutU16(out, m.height);
    PutU32(out, static_cast<uint32_t>(m.bits.size()));
    out.append(reinterpret_cast<const char*>(m.bits.data()), m.bits.size());
  }
  // The inner call hashes the first 12 bytes and its result seeds the hash of the records; the 8
  // checksum bytes between them are skipped.
  const uint64_t sum = drev::engine::CacheChecksum(
      out.data() + kHeaderBytes, out.size() - kHeaderBytes,
      drev::engine::CacheChecksum(out.data(), kChecksumAt));
  for (int i = 0; i < 8; ++i) out[kChecksumAt + static_cast<size_t>(i)] = static_cast<char>((sum >> (8 * i)) & 0xFF);
  const std::string temp = drev::engine::CacheTempPath(path);
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing flushes the buffered bytes, so a full disk may show only now; the stream is tested
    // after it.
    f.close();
    if (!f) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  // Renaming after a complete write means the path does not hold a partly written cache.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

void BakeSunMasks(const drev::assets::WorldFile& world, size_t m, const drev::compat::WorldProbe& probe,
                  SunMaskSet* set) {
  set->Clear();
  if (world.light_anims.empty() || m >= world.models.size()) return;
  const drev::assets::WorldFileModel& model = world.models[m];
  const auto& statics = world.light_anims[0];
  // Image k belongs to polygon reference k; the shorter list sets the limit.
  const size_t n = std::min(statics.images.size(), statics.polygon_refs.size());
  for (size_t k = 0; k < n; ++k) {
    const auto ref = statics.polygon_refs[k];
    // References to other models' polygons share this list.
    if (drev::assets::PolygonRefModel(ref) != m) continue;
    const uint32_t e = drev::assets::PolygonRefPolygon(ref);
    if (e >= model.poly_lightmap_widths.size() || e >= model.poly_lightmap_heights.size()) continue;
    const uint16_t width = model.poly_lightmap_widths[e], height = model.poly_lightmap_heights[e];
    if (width == 0 || height == 0) continue;
    // Only a map the atlas can place gets a mask: its texels are all in the record and it
    // fits a page. A damaged size would otherwise cast billions of rays.
    const auto& image = statics.images[k];
    // A 16 x 8 map must state 128 pixels and hold 384 colour bytes.
    if (int64_t{width} * height != image.pixel_count || image.rgb.size() != size_t{3} * width * height ||
        width > kLightmapPageSize || height > kLightmapPageSize)
      continue;
    if (e >= model.poly_surface_indices.size() || e >= model.poly_lightmap_origins.size()) continue;
    const uint32_t surface = model.poly_surface_indices[e];
    if (surface >= model.surfaces.size()) continue;
    // The per-polygon plane of version-70 models, else the surface's.
    const uint32_t plane_index = model.v70_polygons && e < model.poly_plane_indices.size()
                                     ? model.poly_plane_indices[e]
                                     : model.surfaces[surface].plane_index;
    if (plane_index >= model.planes.size()) continue;
    const auto& pl = model.planes[plane_index];
    const float normal[3] = {pl[0], pl[1], pl[2]};
    const auto& o = model.poly_lightmap_origins[e];
    const float origin[3] = {o.x, o.y, o.z};
    drev::compat::BspPlane plane{{pl[0], pl[1], pl[2]}, pl[3]};
    SunMask mask;
    mask.poly = e;
    mask.width = width;
    mask.height = height;
    // All bits start clear; the loop below only sets them.
    mask.bits.assign(MaskBytes(width, height), 0);
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        const auto p = LightmapTexelPosition(origin, normal, pl[3], world.lightmap_texel_size, static_cast<float>(c),
                                             static_cast<float>(r));
        const int v = probe.Probe({p[0], p[1], p[2]}, plane);
        if (v == 1) ++set->sky;
        else if (v == 2) ++set->no_hit;
        else ++set->blocked;
        // Results 1 (sky) and 2 (nothing hit) both count as lit, while 0 leaves the bit clear.
        if (v != 0) {
          // Rows follow each other without padding: at width 10, row 2, column 3 is bit 23, which
          // is byte 2, bit 7.
          const size_t bit = size_t(r) * width + c;
          mask.bits[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
      }
    set->masks.push_back(std::move(mask));
  }
}

}  // namespace drev::render
