#include "render/frame/sprite_cache.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/sprite_file.h"
#include "render/core/texture_manager.h"
#include "render/core/world_fog.h"

namespace drev::engine {

uint8_t SpriteBlendMode(bool additive, bool multiply) { return additive ? 2 : multiply ? 3 : 0; }

SpriteSize SpriteScaledSize(float scale_x, float scale_y, uint32_t width, uint32_t height) {
  return {scale_x * static_cast<float>(width), scale_y * static_cast<float>(height)};
}

namespace {
// Characters per block of names: 64 for each name of both maps' room.
constexpr size_t kNameBlock = 2 * 64 * SpriteCache::kRoomNames;
}  // namespace

// The world's top-up of the texture records covers both maps' room.
static_assert(drev::render::TextureManager::kRoomInPlay >= 2 * SpriteCache::kRoomNames);

SpriteCache::SpriteCache(TextureMaker& textures, const drev::assets::VFS& vfs)
    : textures_(textures), vfs_(vfs), dtx_(kRoomTexels, kRoomTexels) {
  name_blocks_.reserve(16);
  bytes_.reserve(4096);
  frame_.reserve(256);
  KeepRoomForPlay();
}

void SpriteCache::KeepRoomForPlay() {
  std::vector<std::string> standins;
  for (Map* map : {&clamped_, &repeating_}) {
    // Buckets for kRoomNames more names (reserve alone could also shrink a grown table).
    const size_t names = map->size() + kRoomNames;
    if (static_cast<float>(map->bucket_count()) * map->max_load_factor() < static_cast<float>(names))
      map->reserve(names);
    if (map->get_allocator().KeptCount() >= kRoomNames) continue;
    if (standins.empty())
      for (size_t i = 0; i < kRoomNames; ++i) standins.push_back(std::to_string(i));
    KeepNodesFor(*map, kRoomNames, [&](size_t i) { return std::string_view(standins[i]); });
  }
  // A fresh block once less than a block's characters is left (the rest of the old one stays
  // unused).
  MakeNameRoom(kNameBlock);
  textures_.KeepRoomFor(2 * kRoomNames);
}

void SpriteCache::MakeNameRoom(size_t characters) {
  if (name_capacity_ - name_used_ >= characters) return;
  const size_t size = std::max(kNameBlock, characters);
  name_blocks_.push_back(std::make_unique<char[]>(size));
  name_used_ = 0;
  name_capacity_ = size;
}

std::string_view SpriteCache::KeepName(std::string_view name) {
  MakeNameRoom(name.size());
  char* at = name_blocks_.back().get() + name_used_;
  std::copy(name.begin(), name.end(), at);
  name_used_ += name.size();
  return {at, name.size()};
}

const SpriteCacheEntry* SpriteCache::Get(const char* name, int repeating) {
  if (!name || !*name) return nullptr;
  // The key is built in a per-thread string with room for long names made at its first use,
  // so that a hit, and a first load's key, allocate nothing.
  thread_local std::string key;
  if (key.capacity() < 256) key.reserve(256);
  key.assign(name);
  for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Map& map = repeating == 1 ? repeating_ : clamped_;
  if (auto it = map.find(std::string_view(key)); it != map.end()) return &it->second;

  drev::render::AssertRenderThread("SpriteCache::Get");
  SpriteCacheEntry& entry = map.try_emplace(KeepName(key)).first->second;
  const char* frame = name;
  if (key.size() < 5 || key.compare(key.size() - 4, 4, ".dtx") != 0) {
    if (!vfs_.ReadFileInto(name, bytes_) || bytes_.empty() ||
        !drev::render::SpriteFile::ParseFirstFrame(bytes_.data(), bytes_.size(), &frame_)) {
      LogMessage(1, "SpriteCache: sprite '%s' missing or unparseable", name);
      return &entry;
    }
    frame = frame_.c_str();
  }
  if (!drev::assets::LoadDtxInto(vfs_, frame, dtx_)) {
    LogMessage(1, "SpriteCache: DTX frame '%s' (from '%s') failed to load", frame, name);
    return &entry;
  }
  const drev::assets::DtxTexture& dtx = dtx_.texture;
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
