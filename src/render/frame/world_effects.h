#pragma once
// The world effects of the frame, in the order the world pass calls them: once per
// snapshot the flashlight and light shadow maps; on every view the sun cascades, the
// models' environment map, the water items with their caustics and the reflection plane,
// and the objects inside each mirror view. One per program, on the GL thread; it owns the
// maps and textures of every effect and releases them there.
#include <cstdint>
#include <functional>
#include <vector>

#include "render/frame/effect_draw_seam.h"
#include "render/frame/mirror_object_pass.h"
#include "render/frame/shadow_passes.h"
#include "render/frame/sun_cascades.h"
#include "render/frame/water_effects.h"

namespace drev::render {
class WorldRenderer;
}

namespace drev::engine {

class CVarRegistry;
class ParticleRenderer;

class WorldEffects {
 public:
  struct Services {
    const CVarRegistry* registry = nullptr;
    WaterEffects::SpriteLookup sprites;        // the sprite cache; empty: no water items
    std::function<double()> now;               // stopwatch seconds (caustic time)
    std::function<uint32_t()> worldEnvTexture;  // the world's environment map, 0 without
    ParticleRenderer* particles = nullptr;
    // The entry drawing (depth-only shadow passes, mirror secondary passes); empty: the
    // maps and mirrors hold the world alone, said once.
    EffectEntryDrawer draw;
    std::function<bool(const RenderSnapshotEntry&)> hasRenderer;  // default: the render pools
  };

  // One view, as the world pass describes it.
  struct View {
    const RenderSnapshot* snapshot = nullptr;
    int width = 0, height = 0;
    const float* view = nullptr;
    const float* projection = nullptr;
    const float* view2 = nullptr;  // multiview
    const float* projection2 = nullptr;
    KRVector culling;  // where the view culls from
    KRRotation cameraRotation;
    int passKind = 0;  // 0 ordinary, 1 panel, 2 lens
  };

  explicit WorldEffects(Services services) : services_(std::move(services)) {}

  // Once per snapshot, after the frame's dynamic lights were set.
  void RenderSnapshotShadows(const RenderSnapshot& snapshot, drev::render::WorldRenderer& world);
  void RenderSunCascades(const View& view, drev::render::WorldRenderer& world);
  void SetModelEnvironment(const float* view);
  // Fills items with the view's water (empty on entry) and returns the merged reflection
  // plane to render, or -1.
  int CollectWater(const View& view, drev::render::WorldRenderer& world, std::vector<WaterItem>& items);
  // Inside one mirror view; the frame's fog (may be null) and environment map come back
  // afterwards, so the world pass may draw its own entries before or after the mirrors.
  void DrawMirrorObjects(const View& frame, drev::render::WorldRenderer& world, const float* mirror_view,
                     const float* mirror_projection, ModelFog* frame_fog);

  // A client world load: fades and last frame's lights are forgotten.
  void ResetForWorld();
  // GL thread, before the context goes.
  void Release();

  ShadowPasses& Shadows() { return shadows_; }
  SunCascades& Sun() { return sun_; }
  WaterEffects& Water() { return water_; }
  MirrorObjectPass& Mirrors() { return mirrors_; }
  Services& Hooks() { return services_; }

 private:
  Services services_;
  ShadowPasses shadows_;
  SunCascades sun_;
  WaterEffects water_;
  MirrorObjectPass mirrors_;
  std::vector<const RenderSnapshotEntry*> entries_;
};

}  // namespace drev::engine
