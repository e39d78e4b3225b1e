#pragma once
// Sun masks: per lightmapped polygon of the main world, one bit per lightmap texel that
// says whether a ray from the texel toward the sun escapes (reaches the sky or leaves the
// world). Baking casts one ray per texel, so the result is kept in a cache file keyed by
// the world file's bytes and the sun direction.
//
// Cache file, little-endian: "SVM1" | u32 version 2 | u32 count (< 0x400000) | u64 checksum
// | count x (u32 poly, u16 width, u16 height, u32 byte count = (width x height + 7) / 8,
// bytes). The checksum (FNV-1a 64) covers the 12 bytes before it and every record, so a
// damaged file, like one of version 1, is baked again.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::assets {
struct WorldFile;
}
namespace drev::compat {
struct WorldProbe;
}

namespace drev::render {

// Texel (c, r) is bit r x width + c, least significant bit first; set: the sun reaches it.
struct SunMask {
  uint32_t poly = 0;
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> bits;
};

struct SunMaskSet {
  std::vector<SunMask> masks;
  uint32_t sky = 0, no_hit = 0, blocked = 0;  // bake statistics (0 for a set read from a file)

  void Clear();
  // Takes the other set's masks and copies its counts.
  void MoveFrom(SunMaskSet& other);
};

inline constexpr uint32_t kSunMaskMaxRecords = 0x400000;

// FNV-1a 64 from 0xC8FDF27DFAD4C453 over the bytes, then over trunc(x, y, z x 1024) of the
// sun direction as three little-endian i32.
uint64_t SunMaskCacheKey(const uint8_t* bytes, size_t size, const float sun_direction[3]);
// True only for a whole, valid file; the set is empty otherwise, and `why` says why when
// the file exists. Every record is checked against the bytes the file still holds before
// anything is allocated.
bool LoadSunMaskCache(const std::string& path, SunMaskSet* set, std::string* why = nullptr);
// Writes a temporary file beside the path and renames it into place; false (and no file
// left behind) on any failure.
bool SaveSunMaskCache(const std::string& path, const SunMaskSet& set);
// One probe per lightmap texel of the model's static lightmaps; the probe is set up over
// the collision world with the world's bounds and the sun direction.
void BakeSunMasks(const drev::assets::WorldFile& world, size_t model, const drev::compat::WorldProbe& probe,
                  SunMaskSet* set);

}  // namespace drev::render
