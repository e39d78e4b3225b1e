#pragma once
// Sprite and texture names used by sprite objects, particle systems and polygrids, each
// loaded once into one GL texture with the few facts drawing needs. A name ending in
// ".dtx" is a texture; any other name is a sprite file whose first frame is used (sprites
// draw unanimated). Each name is cached twice at most: with clamped edges (sprites,
// particles) and with repeating edges (polygrid surfaces). Failures are cached too.
// GL thread only; no lock.
#include <cstdint>
#include <string>
#include <unordered_map>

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
  SpriteCache(TextureMaker& textures, const drev::assets::VFS& vfs);

  // Stable for the life of the cache; null for a null or empty name. repeating 1 selects
  // the repeating map, anything else the clamped one.
  const SpriteCacheEntry* Get(const char* name, int repeating);
  size_t Count() const { return clamped_.size() + repeating_.size(); }

 private:
  TextureMaker& textures_;
  const drev::assets::VFS& vfs_;
  std::unordered_map<std::string, SpriteCacheEntry> clamped_;
  std::unordered_map<std::string, SpriteCacheEntry> repeating_;
};

}  // namespace drev::engine
