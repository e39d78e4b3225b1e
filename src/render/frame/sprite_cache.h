#pragma once
// Sprite and texture names used by sprite objects, particle systems and polygrids, each
// loaded once into one GL texture with the few facts drawing needs. A name ending in
// ".dtx" is a texture; any other name is a sprite file whose first frame is used (sprites
// draw unanimated). Each name is cached twice at most: with clamped edges (sprites,
// particles) and with repeating edges (polygrid surfaces). Failures are cached too.
// GL thread only; no lock.
//
// A name is often first drawn in play (a splat chosen at random at a hit), so the first load
// works in storage made with the cache: the file's bytes, the frame name, the decoded texture
// (up to kRoomTexels square with its mips), the names' characters and the maps' nodes for
// kRoomNames names. Within that room a first load allocates nothing of ours; past it the
// storage grows and keeps the new size. The names stay for the life of the cache, so each
// world entry tops the room up again (KeepRoomForPlay) for the next world's first loads.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/kept_node_allocator.h"
#include "engine/assets/dtx_texture.h"
#include "render/frame/texture_maker.h"

namespace drev::assets {
class VFS;
}

namespace drev::engine {

struct SpriteCacheEntry {
  uint32_t texture = 0;  // 0: loading the name failed
  uint32_t width = 0, height = 0;
  bool allAlphaZero = false;
  bool partialAlpha = false;  // some texel's alpha is neither 0 nor 255
  bool water = false;         // the first frame is a water surface (IsWaterSurfacePath)
};

// Particle blend kind of a sprite: 2 additive, else 3 multiply, else 0.
uint8_t SpriteBlendMode(bool additive, bool multiply);
struct SpriteSize {
  float width = 0, height = 0;
};
SpriteSize SpriteScaledSize(float scale_x, float scale_y, uint32_t width, uint32_t height);

class SpriteCache {
 public:
  static constexpr size_t kRoomNames = 64;     // per map
  static constexpr uint32_t kRoomTexels = 256;  // the side of the texture decoded in kept storage

  SpriteCache(TextureMaker& textures, const drev::assets::VFS& vfs);

  // Stable for the life of the cache; null for a null or empty name. repeating 1 selects
  // the repeating map, anything else the clamped one.
  const SpriteCacheEntry* Get(const char* name, int repeating);
  size_t Count() const { return clamped_.size() + repeating_.size(); }
  // Makes the room above again beyond the names held, where what earlier first loads used
  // of it is missing: a world's entry, never in play. Nothing is made while the room is whole.
  void KeepRoomForPlay();

 private:
  using Map = KeptNodeMap<std::string_view, SpriteCacheEntry>;
  // The key's characters, kept for the life of the cache (the maps' keys view them).
  std::string_view KeepName(std::string_view name);
  // A fresh block of names (at least a whole one) when fewer characters than asked are left.
  void MakeNameRoom(size_t characters);

  TextureMaker& textures_;
  const drev::assets::VFS& vfs_;
  Map clamped_;
  Map repeating_;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  size_t name_used_ = 0, name_capacity_ = 0;
  std::vector<uint8_t> bytes_;  // the sprite file read
  std::string frame_;           // its first frame's name
  drev::assets::DtxDecodeRoom dtx_;
};

}  // namespace drev::engine
