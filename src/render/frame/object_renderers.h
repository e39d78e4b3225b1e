#pragma once
// The object renderers as the application holds them for the whole run, beside the
// renderer core: the model cache, the particle renderer (with the water surfaces) and the
// sprite cache. Created on the GL thread once the file system is mounted; released on the
// GL thread at shutdown, before the renderer core deletes its textures.
#include <memory>
#include <string>
#include <vector>

#include "render/frame/model_cache.h"
#include "render/frame/model_load_service.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/sprite_cache.h"

namespace drev::assets {
class VFS;
struct WorldFile;
}  // namespace drev::assets
namespace drev::render {
class ProgramLibrary;
class TextureManager;
}  // namespace drev::render

namespace drev::engine {

// The model cache as the model-load service reaches it.
class ModelCacheLoader final : public RenderModelLoader {
 public:
  explicit ModelCacheLoader(ModelCache& cache) : cache_(cache) {}
  ModelRenderer* GetRenderer(const std::string& model, const std::vector<std::string>& skins,
                             const ModelAsset** asset) override {
    return cache_.GetRenderer(model.c_str(), skins, asset);
  }
  void PrecacheModel(const char* path) override { cache_.PrecacheModel(path); }
  void PrecacheTexture(const char* path) override { cache_.PrecacheTexture(path); }

 private:
  ModelCache& cache_;
};

class ObjectRenderers {
 public:
  // programs: the renderer core's library the object programs are taken from (null:
  // built from the embedded texts).
  ObjectRenderers(drev::render::TextureManager& textures, const drev::assets::VFS& vfs,
                  drev::render::ProgramLibrary* programs);
  ~ObjectRenderers();  // Release must have run on the GL thread
  ObjectRenderers(const ObjectRenderers&) = delete;
  ObjectRenderers& operator=(const ObjectRenderers&) = delete;

  ModelCache& Models() { return models_; }
  ParticleRenderer& Particles() { return particles_; }
  SpriteCache& Sprites() { return sprites_; }
  // For ModelLoadService::SetLoader.
  RenderModelLoader& Loader() { return loader_; }

  // Deletes every GL object the renderers made (the model program too); GL thread.
  void Release();

 private:
  ManagedTextureMaker maker_;
  ModelCache models_;
  ParticleRenderer particles_;
  SpriteCache sprites_;
  ModelCacheLoader loader_{models_};
  bool released_ = false;
};

// A model a world file names ("Filename" ending in ".abc", with its "Skin" list split at
// ';'), for loading the world's models before the first frame draws them.
struct WorldModelRequest {
  std::string model;
  std::vector<std::string> skins;
};
std::vector<WorldModelRequest> CollectWorldModels(const drev::assets::WorldFile& world);

}  // namespace drev::engine
