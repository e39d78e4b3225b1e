#pragma once
// The world effects as the world pass's effect hooks: the effects draw their casters and
// mirror objects through the pass's own entry drawing (a depth-only main pass with the
// shadow-pass flag, or a secondary pass from the mirror camera), take water textures from
// the sprite cache and the world's environment map from the pass's cache. GL thread only.
#include <functional>
#include <memory>
#include <string>

#include "render/frame/world_effects.h"
#include "render/frame/world_pass.h"

namespace drev::engine {

class WorldEffectHooks final : public WorldPassEffects {
 public:
  // objects may be null (no water items, no particle fog).
  WorldEffectHooks(WorldPass& pass, ObjectRenderers* objects, const CVarRegistry* registry,
                   std::function<double()> now, std::function<std::string()> env_map_name);

  void SnapshotShadows(const RenderSnapshot& snapshot, drev::render::WorldRenderer& world) override;
  void SunCascades(const WorldPassView& view, drev::render::WorldRenderer& world) override;
  void ModelEnvironment(const WorldPassView& view) override;
  int WaterSurfaces(const WorldPassView& view, drev::render::WorldRenderer& world,
                    std::vector<WaterItem>& items) override;
  void MirrorObjects(const WorldPassView& view, const float* mirror_view, const float* mirror_projection) override;

  WorldEffects& Effects() { return effects_; }
  // A client world load: fades and last frame's lights are forgotten.
  void ResetForWorld() { effects_.ResetForWorld(); }
  // GL thread, before the context goes.
  void Release() { effects_.Release(); }

 private:
  WorldEffects::View ToView(const WorldPassView& v) const;
  uint64_t Draw(const EffectDrawCall& call);

  WorldPass& pass_;
  drev::render::WorldRenderer* world_ = nullptr;  // the renderer of the running view
  std::function<std::string()> env_map_name_;
  WorldEffects effects_;
};

}  // namespace drev::engine
