#include "render/frame/sprite_cache.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/sprite_file.h"
#include "render/core/world_fog.h"

namespace drev::engine {

uint8_t SpriteBlendMode(bool additive, bool multiply) { return additive ? 2 : multiply ? 3 : 0; }

SpriteSize SpriteScaledSize(float scale_x, float scale_y, uint32_t width, uint32_t height) {
  return {scale_x * static_cast<float>(width), scale_y * static_cast<float>(height)};
}

SpriteCache::SpriteCache(TextureMaker& textures, const drev::assets::VFS& vfs)
    : textures_(textures), vfs_(vfs) {}

const SpriteCacheEntry* SpriteCache::Get(const char* name, int repeating) {
  if (!name || !*name) return nullptr;
  // The key is built in a per-thread string, so a hit allocates nothing once it has grown.
  thread_local std::string key;
  key.assign(name);
  for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto& map = repeating == 1 ? repeating_ : clamped_;
  if (auto it = map.find(key); it != map.end()) return &it->second;

  drev::render::AssertRenderThread("SpriteCache::Get");
  SpriteCacheEntry& entry = map[key];
  std::string frame;
  if (key.size() >= 5 && key.compare(key.size() - 4, 4, ".dtx") == 0) {
    frame = name;
  } else {
    const std::vector<uint8_t> bytes = vfs_.ReadFile(name);
    drev::render::SpriteFile sprite;
    if (bytes.empty() || !drev::render::SpriteFile::Parse(bytes.data(), bytes.size(), &sprite) ||
        sprite.frames.empty()) {
      LogMessage(1, "SpriteCache: sprite '%s' missing or unparseable", name);
      return &entry;
    }
    frame = sprite.frames.front();
  }
  drev::assets::DtxTexture dtx;
  if (!drev::assets::LoadDtx(vfs_, frame, dtx)) {
    LogMessage(1, "SpriteCache: DTX frame '%s' (from '%s') failed to load", frame.c_str(), name);
    return &entry;
  }
  entry.texture = textures_.FromDtx(dtx, true, false);
  if (entry.texture && repeating == 1) textures_.SetRepeat(entry.texture);
  entry.width = dtx.width;
  entry.height = dtx.height;
  entry.water = drev::render::IsWaterSurfacePath(frame);
  if (!dtx.mips.empty()) {
    const std::vector<uint8_t>& rgba = dtx.mips[0].rgba;
    entry.allAlphaZero = true;
    for (size_t i = 3; i < rgba.size(); i += 4) {
      if (rgba[i] != 0) entry.allAlphaZero = false;
      if (rgba[i] != 0 && rgba[i] != 255) entry.partialAlpha = true;
    }
  }
  return &entry;
}

}  // namespace drev::engine
