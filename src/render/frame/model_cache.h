#pragma once
// Every model the render side has loaded and every GPU renderer built from one: a request
// for a model file drawn with a list of skins becomes a ready ModelRenderer, loading the
// model through the model reader and the skins through the DTX reader and the texture
// manager. Failures are remembered, so a broken model or skin is reported once and never
// read again. Nothing is evicted; the cache lives until the application destroys it.
// No lock: every call creates GL objects and comes from the GL-owning thread.
//
// Keys compare exact text: paths with "\" turned into "/" and lower-cased; the renderer
// key is the model key followed by "|" and each skin's key ("model|skin|skin..."). Files
// are opened with the "/" form of the caller's name, never the lower-cased key.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/frame/model_renderer.h"
#include "render/frame/texture_maker.h"

namespace drev::assets {
class VFS;
}

namespace drev::engine {

struct ModelSkin {
  uint32_t texture = 0;  // 0: the model draws this skin in magenta
  int32_t alphaRef = -1;
  bool attempted = false;
  std::vector<uint32_t> spriteFrames;  // one texture per frame of a ".spr" skin
  bool translucent = false;  // no fully opaque texel and at least one partly transparent one
  ModelDetailRecord detail;
  ModelTextureSwitches switches;
  uint64_t gpuBytes = 0;  // of every texture this skin made
};

struct ModelCacheEntry {
  const ModelAsset* asset = nullptr;  // owned by the cache's model map; null when the model failed
  std::vector<uint32_t> skinTextures;
  std::unique_ptr<ModelRenderer> renderer;  // null when building failed
  bool attempted = false;
};

// The key forms.
std::string ModelCacheModelKey(std::string_view path);
std::string ModelCacheSkinKey(std::string_view name);
std::string ModelCacheRendererKey(std::string_view model_path, const std::vector<std::string>& skins);
// The same key, written over `key` (its storage kept).
void ModelCacheRendererKeyInto(std::string& key, std::string_view model_path, const std::vector<std::string>& skins);
// skins/x.dtx -> skins/x_head.dtx ("/" form, cut at the first "."); empty without a ".".
std::string DeriveHeadSkinName(std::string_view first_skin);

class ModelCache {
 public:
  ModelCache(TextureMaker& textures, const drev::assets::VFS& vfs);
  ~ModelCache();  // Destroy must have run on the GL thread
  ModelCache(const ModelCache&) = delete;
  ModelCache& operator=(const ModelCache&) = delete;

  // The renderer of (model, skins), built on first use; null for an empty path or a
  // cached failure. *asset receives the model (null when it failed).
  ModelRenderer* GetRenderer(const char* model_path, const std::vector<std::string>& skins,
                             const ModelAsset** asset = nullptr);
  const ModelAsset* LoadModel(const char* path);
  // Never null; a failed skin has texture 0. A null name reads as "".
  const ModelSkin& GetSkin(const char* name);
  const ModelAsset* PrecacheModel(const char* path) { return LoadModel(path); }
  // False for an empty name, else whether the skin has a texture.
  bool PrecacheTexture(const char* name);
  // Releases every renderer's GL objects, deletes the skins' main textures through the
  // texture maker and frees the models (GL thread). Detail and sprite-frame textures
  // stay with the texture manager, whose DeleteAll follows at shutdown.
  void Destroy();

  size_t ModelCount() const { return models_.size(); }
  size_t RendererCount() const { return renderers_.size(); }
  size_t SkinCount() const { return skins_.size(); }
  // Vertex buffers of every renderer plus every texture the skins made.
  uint64_t GpuBytes() const;

 private:
  ModelCacheEntry& BuildRenderer(const std::string& key, const char* model_path, const std::vector<std::string>& skins);

  std::unordered_map<std::string, ModelCacheEntry> renderers_;
  std::string key_;  // GetRenderer's key, built in place
  std::unordered_map<std::string, std::unique_ptr<ModelAsset>> models_;  // null: failed
  std::unordered_map<std::string, ModelSkin> skins_;
  TextureMaker& textures_;
  const drev::assets::VFS& vfs_;
};

}  // namespace drev::engine
