#pragma once
// GL textures made from game data (decoded DTX textures, RGBA images), each recorded
// with its size and a memory estimate so that the total can be reported and all of them
// deleted at shutdown; and the two process-wide 1x1 filler textures. GL thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drev::assets {
struct DtxTexture;
}

namespace drev::render {

struct ManagedTexture {
  uint32_t texture = 0;
  uint32_t width = 0, height = 0;
  uint64_t bytes = 0;
};

struct RgbaImage {
  uint32_t width = 0, height = 0;
  bool build_mipmaps = false;
  bool srgb = false;
};

// width x height x 4, times 1.34 (truncated) with mipmaps.
uint64_t EstimateTextureBytes(uint32_t width, uint32_t height, bool mipmapped);

// An RGBA8 texture of one level, linear filtering, clamped at its edges, for a small picture
// drawn whole (an icon, a card); not counted by any TextureManager. GL thread.
uint32_t CreateClampedRgbaTexture(const uint8_t* rgba, int width, int height);

class TextureManager {
 public:
  // pixels: width x height x 4 bytes, rows from the first, R, G, B, A. 0 when the size
  // is 0 or there are no pixels.
  uint32_t CreateRgba(const RgbaImage& image, const uint8_t* pixels);
  // 0 for a texture without levels or of zero size. first_level_only: one level, linear,
  // clamped (sprite frames). Otherwise every stored level with repeat wrap and trilinear
  // filtering; a single stored level, or regenerate_mips, makes the chain by filtering.
  uint32_t CreateFromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only, bool regenerate_mips);

  uint32_t Width(uint32_t texture) const;
  uint32_t Height(uint32_t texture) const;
  // Deletes the GL texture (also one this manager did not make) and forgets its entry.
  void Delete(uint32_t texture);
  // Shutdown: every recorded texture.
  void DeleteAll();

  uint64_t TotalBytes() const { return total_bytes_; }
  size_t Count() const { return entries_.size(); }
  // Textures first made in play (a sprite's or an effect's texture at its first draw) whose
  // records are made ahead: the room kept beyond those held as a world is entered, after its
  // textures loaded (a level's own textures would otherwise use up the room made at start-up).
  static constexpr size_t kRoomInPlay = 128;
  // Room for at least n more textures' entries beyond those held. Made only when less is
  // left, and then for 2n, so that doing it again at every world or after every skin's load
  // adds nothing while the room is there and the records move once in n loads, not at each.
  void KeepRoomFor(size_t n) {
    if (entries_.capacity() - entries_.size() < n) entries_.reserve(entries_.size() + 2 * n);
  }
  void KeepRoomForPlay() { KeepRoomFor(kRoomInPlay); }
  // Entries that can be recorded before the records grow.
  size_t RoomLeft() const { return entries_.capacity() - entries_.size(); }

 private:
  void Record(uint32_t texture, uint32_t width, uint32_t height, uint64_t bytes);

  std::vector<ManagedTexture> entries_;
  uint64_t total_bytes_ = 0;
};

// 128, 128, 128, 255; linear, one level, repeat. Made on first use, never deleted.
uint32_t DefaultGreyTexture();
// 255, 255, 255, 255; linear, one level, clamp to edge.
uint32_t DefaultWhiteTexture();

// Tests only: forget the filler textures (their context is gone).
void ResetDefaultTexturesForTest();

}  // namespace drev::render
