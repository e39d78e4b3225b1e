#pragma once
// Texture resolution of a world load: each texture name of a drawn world model becomes a
// GL texture with what the draw needs to know of it (size for texture coordinates, how its
// alpha behaves, its alpha reference, its environment map and detail texture, whether it
// is an "Invisible" texture, whether it is an animated sprite). Decoded textures are
// cached by name for the length of one load; every texture made joins the renderer's
// world textures, which go away with the world.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace drev::assets {
class RezArchive;
class VFS;
struct DtxTexture;
struct WorldFileModel;
}  // namespace drev::assets

namespace drev::render {

class TextureManager;
struct SpriteFile;

struct WorldTextureInfo {
  uint32_t texture = 0;  // 0: failed to load
  uint32_t width = 1, height = 1;
  uint32_t mip_bias = 0;
  uint32_t alpha_class = 0;
  int32_t alpha_ref = -1;
  std::string env_map, detail_texture;
};

// 2 when any alpha lies in 1..249; else 1 when both 0 and 250 or more occur; else 0.
uint32_t AlphaClassOf(const uint8_t* rgba, size_t texel_count);

struct AnimatedWorldSprite {
  std::vector<uint32_t> frames;
  float frames_per_second = 0;
  uint32_t current = 0;
};

// One texture name of a model as the geometry needs it.
struct ResolvedWorldTexture {
  WorldTextureInfo info;
  float width = 1, height = 1;  // for texture coordinates (mip bias applied except on the sky box)
  bool invisible = false;
  int32_t animated_sprite = -1;
  std::string name;  // after the sprite's first frame replaced it and ".dtx" was dropped
};

// The per-load caches and the resolution steps.
class WorldTextureLoader {
 public:
  WorldTextureLoader(TextureManager* textures, const drev::assets::VFS* vfs, const drev::assets::RezArchive* archive,
                     std::vector<uint32_t>* world_textures, std::vector<AnimatedWorldSprite>* sprites)
      : textures_(textures), vfs_(vfs), archive_(archive), world_textures_(world_textures), sprites_(sprites) {}

  // Every texture of the model, in the model's order. Without an open world archive every
  // texture stays unresolved.
  std::vector<ResolvedWorldTexture> ResolveModel(const drev::assets::WorldFileModel& model, int32_t version,
                                                 bool sky_box);

  WorldTextureInfo LoadSpriteFrame(const std::string& name);       // the world texture cache
  WorldTextureInfo LoadDetailTexture(const std::string& name);     // texture, width, height
  uint32_t LoadEnvironmentMap(const std::string& name);
  // Index of the sprite's animation, or -1 for a sprite that does not animate (fewer than
  // two usable frames, no frame rate, frames missing or of different sizes).
  int32_t RegisterAnimatedSprite(const std::string& name, const SpriteFile& sprite);

  int SpriteOnBrushCount() const { return sprite_on_brush_; }
  int DefaultUntexturedCount() const { return default_untextured_; }

 private:
  // The world archive by name, else the file system with ".dtx" appended.
  bool Decode(const std::string& name, drev::assets::DtxTexture* out);
  uint32_t Create(const drev::assets::DtxTexture& dtx, bool generate_mips);
  WorldTextureInfo InfoOf(const drev::assets::DtxTexture& dtx, uint32_t texture);
  std::vector<uint8_t> ReadBytes(const std::string& name);

  TextureManager* textures_;
  const drev::assets::VFS* vfs_;
  const drev::assets::RezArchive* archive_;
  std::vector<uint32_t>* world_textures_;
  std::vector<AnimatedWorldSprite>* sprites_;
  std::unordered_map<std::string, WorldTextureInfo> resolved_;
  std::unordered_map<std::string, WorldTextureInfo> frames_;
  struct Detail {
    uint32_t texture = 0, width = 1, height = 1;
  };
  std::unordered_map<std::string, Detail> details_;
  std::unordered_map<std::string, uint32_t> env_maps_;
  std::unordered_map<std::string, int32_t> sprite_index_;
  int sprite_on_brush_ = 0;
  int default_untextured_ = 0;
};

// Backslashes become slashes.
std::string ForwardSlashes(std::string name);

}  // namespace drev::render
