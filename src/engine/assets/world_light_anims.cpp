// Light animations of world files: the version-66 block, the version-70 render
// data and the three image decoders (15-bit runs, 32-bit runs, masks).
#include <array>

#include "engine/assets/asset_log.h"
#include "engine/assets/world_file_readers.h"

namespace drev::assets {
namespace {

// Repeats the top three bits in the low ones so the full range is reached: 0 stays 0, 16 becomes
// 128 + 4 = 132 and 31 becomes 255.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

void PushPixels(std::vector<uint8_t>& rgb, uint8_t r, uint8_t g, uint8_t b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    rgb.push_back(r);
    rgb.push_back(g);
    rgb.push_back(b);
  }
}

// Both readers start their budget from this sum, so the byte limit covers animations already in
// the world as well as the ones being read.
uint64_t DecodedBytes(const WorldFile& world) {
  uint64_t total = 0;
  for (const WorldFileLightAnim& a : world.light_anims)
    for (const LightmapImage& img : a.images) total += img.rgb.size();
  return total;
}

// count references of (u16 world model index, u16 polygon index); the caller
// has checked that they fit.
void ReadPolygonRefs(WorldFileCursor& r, uint32_t count, WorldFileLightAnim& anim) {
  anim.polygon_refs.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t model = r.u16();
    uint32_t poly = r.u16();
    anim.polygon_refs.push_back(model | (poly << 16));
  }
}

// Run codes of Code's width: with the top bit set a repeat-count byte follows,
// otherwise the colour is emitted once. The input must be consumed exactly.
template <typename Code, typename Colour>
bool DecodeColourRuns(std::span<const uint8_t> packed, LightmapImage& image, Colour colour) {
  ByteReader r(packed);
  std::vector<uint8_t> rgb;
  uint32_t total = 0;
  while (r.remaining() >= sizeof(Code)) {
    Code c;
    if constexpr (sizeof(Code) == 2) c = r.u16();
    else c = r.u32();
    uint32_t repeat = 1;
    // The top bit is bit 15 or bit 31, depending on the code's width. The byte after it is the
    // whole repeat count, not an extra: the 15-bit code 0xFC00 followed by 5 gives five pixels of
    // 255, 0, 0, and a count of 0 gives none.
    if (c >> (8 * sizeof(Code) - 1)) {
      if (r.remaining() < 1) return false;
      repeat = r.u8();
    }
    total += repeat;
    // Tested before the pixels are pushed, so a short input of long runs cannot grow the buffer
    // past the limit.
    if (total > kMaxLightmapImagePixels) return false;  // larger than any lightmap
    std::array<uint8_t, 3> px = colour(c);
    PushPixels(rgb, px[0], px[1], px[2], repeat);
  }
  // A tail shorter than one code fails the image: three bytes holding a 16-bit code without the
  // top bit leave one byte over.
  if (r.remaining() != 0) return false;
  // The image is written only once the whole input has decoded; a failed call leaves it as it was.
  image.pixel_count = static_cast<int32_t>(total);
  image.rgb = std::move(rgb);
  return true;
}

}  // namespace

// Red is in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. The masks also keep the run flag in
// bit 15 out of the red value.
bool DecodeRgb555Runs(std::span<const uint8_t> packed, LightmapImage& image) {
  return DecodeColourRuns<uint16_t>(packed, image, [](uint16_t c) {
    return std::array<uint8_t, 3>{Expand5((c >> 10) & 31), Expand5((c >> 5) & 31), Expand5(c & 31)};
  });
}

// The colour is in the low 24 bits, red highest. The top byte, which holds the run flag, is
// dropped.
bool DecodeRgb888Runs(std::span<const uint8_t> packed, LightmapImage& image) {
  return DecodeColourRuns<uint32_t>(packed, image, [](uint32_t c) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                  static_cast<uint8_t>(c)};
  });
}

// Each byte is a run length, and runs alternate between black and white, starting with black. A
// zero run draws nothing but still switches the colour, so 0, 255, 0, 45 gives 300 white pixels.
// Empty input succeeds with no pixels.
bool DecodeMaskRuns(std::span<const uint8_t> packed, LightmapImage& image) {
  std::vector<uint8_t> rgb;
  uint32_t total = 0;
  bool white = false;
  for (uint8_t run : packed) {
    total += run;
    if (total > kMaxLightmapImagePixels) return false;
    uint8_t v = white ? 255 : 0;
    PushPixels(rgb, v, v, v, run);
    white = !white;
  }
  image.pixel_count = static_cast<int32_t>(total);
  image.rgb = std::move(rgb);
  return true;
}

// Returns no result: on damage it stops, keeps the animations already completed and leaves the
// cursor partway through the data.
void ReadWorldLightAnims(WorldFileCursor& r, WorldFile& world) {
  r.skip(16);
  uint32_t count = r.u32();
  if (!r.ok() || count < 1 || count > 512) return;
  uint64_t budget_used = DecodedBytes(world);
  for (uint32_t i = 0; i < count; ++i) {
    WorldFileLightAnim anim;
    uint16_t name_len = r.u16();
    if (!r.ok() || name_len > 255) break;
    std::span<const uint8_t> name = r.view(name_len);
    anim.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    anim.mode = r.u32();
    anim.frame_count = r.u32();
    uint32_t refs = r.u32();
    if (!r.ok() || anim.frame_count < 1 || anim.frame_count > 256 || refs > 200000 ||
        !r.needItems(refs, 4)) {
      AssetLog(1, "WorldFile: light animation %u of %u is damaged; %zu kept", i, count,
               world.light_anims.size());
      return;
    }
    ReadPolygonRefs(r, refs, anim);
    uint64_t image_count = uint64_t{anim.frame_count} * refs;
    // Each image has at least a 4-byte length, so this bounds the resize below by the bytes left.
    if (!r.needItems(image_count, 4)) {
      AssetLog(1, "WorldFile: light animation %s has more images than bytes", anim.name.c_str());
      return;
    }
    anim.images.resize(image_count);
    for (LightmapImage& img : anim.images) {
      uint32_t len = r.u32();
      // The length has to be checked before the span is built over the cursor's current bytes.
      // Decoding does not move the cursor; the skip after it does.
      if (!r.ok() || len > 1000000 || !r.need(len) ||
          !DecodeRgb555Runs(std::span<const uint8_t>(r.current(), len), img)) {
        AssetLog(1, "WorldFile: light animation %s holds a damaged image; %zu animations kept",
                 anim.name.c_str(), world.light_anims.size());
        return;
      }
      r.skip(len);
      budget_used += img.rgb.size();
      // Counted after each decode, so the limit can be overshot by one image at most. The
      // animation in progress is still local and is lost on return.
      if (budget_used > kMaxLightAnimImageBytes) {
        AssetLog(1, "WorldFile: light animations decode to more than %llu bytes; the rest are dropped",
                 static_cast<unsigned long long>(kMaxLightAnimImageBytes));
        return;
      }
    }
    world.light_anims.push_back(std::move(anim));
  }
}

// Stricter than the version-66 reader, as any damage returns false. Animations finished before the
// failure stay in world.light_anims, so the caller must decide what to do with them.
bool ReadRenderDataV70(WorldFileCursor& r, WorldFile& world) {
  r.skip(16);
  uint32_t count = r.u32();
  if (!r.ok() || count > 4096) return false;
  uint64_t budget_used = DecodedBytes(world);
  for (uint32_t i = 0; i < count; ++i) {
    WorldFileLightAnim anim;
    uint16_t name_len = r.u16();
    if (!r.ok() || name_len > 255) return false;
    std::span<const uint8_t> name = r.view(name_len);
    anim.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    anim.mode = r.u32();
    anim.frame_count = r.u8();
    uint16_t refs = r.u16();
    if (!r.ok() || !r.needItems(refs, 4)) return false;
    ReadPolygonRefs(r, refs, anim);
    uint64_t image_count = uint64_t{anim.frame_count} * refs;
    // Every image needs its length and every colour list its count.
    if (!r.needItems(image_count, 3)) return false;
    anim.images.resize(image_count);
    anim.colour_lists.resize(image_count);
    // A frame stores the images of all its polygon references first and then all their colour
    // lists, hence two inner loops. Both use the index f * refs + k: with 10 references, frame 2
    // and reference 3 give entry 23.
    for (uint32_t f = 0; f < anim.frame_count; ++f) {
      for (uint32_t k = 0; k < refs; ++k) {
        LightmapImage& img = anim.images[size_t{f} * refs + k];
        uint16_t len = r.u16();
        std::span<const uint8_t> packed = r.view(len);
        if (!r.ok()) return false;
        // An empty image keeps its default state, but its slot remains so that later indices still
        // match.
        if (len == 0) continue;
        bool ok = anim.mode == 0 ? DecodeRgb888Runs(packed, img) : DecodeMaskRuns(packed, img);
        if (!ok) return false;
        budget_used += img.rgb.size();
        if (budget_used > kMaxLightAnimImageBytes) return false;
      }
      for (uint32_t k = 0; k < refs; ++k) {
        uint8_t n = r.u8();
        std::span<const uint8_t> bytes = r.view(size_t{n} * 3);
        if (!r.ok()) return false;
        std::vector<uint8_t>& list = anim.colour_lists[size_t{f} * refs + k];
        list.resize(size_t{n} * 3);
        // The file holds all first components, then all second, then all third; the list holds
        // them colour by colour. With n = 2, bytes a b c d e f become a c e b d f.
        for (uint32_t c = 0; c < 3; ++c)
          for (uint32_t j = 0; j < n; ++j) list[size_t{j} * 3 + c] = bytes[size_t{c} * n + j];
      }
    }
    world.light_anims.push_back(std::move(anim));
  }
  return r.ok();
}

}  // namespace drev::assets
