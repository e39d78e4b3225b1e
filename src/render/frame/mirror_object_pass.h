#pragma once
// Objects in mirrors, the model environment map of a view and the near projection of view
// models. The world renderer renders each visible mirror's reflection into its target and
// calls back once per mirror and eye; MirrorObjectPass then draws the snapshot's entries
// as that mirror camera sees them (culled against its own frustum, with the fog of the
// mirror camera's place). GL thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/core/frustum.h"
#include "render/frame/effect_draw_seam.h"
#include "render/frame/model_shading.h"

namespace drev::render {
class WorldRenderer;
struct FogVolume;
struct WorldFogSettings;
}  // namespace drev::render

namespace drev::engine {

class CVarRegistry;
class ParticleRenderer;

// The view's projection with its near plane at 0.01, for a view space whose depth axis
// points forward: far = P[14] / (P[10] + 1); P'[14] = 2 far 0.01 / (0.01 - far),
// P'[10] = (far + 0.01) / (0.01 - far); then P'[8..11] negated.
void NearLeftHandedProjection(const float* projection, float* out);

// The reflection filter of a secondary pass (visible and not kept out of it, or invisible
// and drawn there anyway; not hidden there) and not placed relative to the camera.
bool PassesMirrorFilter(const RenderSnapshotEntry& entry);
// A model's box (half extents at least 16, grown by 96) touches the frustum; other types
// always do.
bool EntryInMirrorFrustum(const drev::render::Frustum& frustum, const RenderSnapshotEntry& entry);
// The fog at a camera: the first fog volume containing it (inclusive), else the world fog.
ModelFog FogAtCamera(const std::vector<drev::render::FogVolume>& volumes, const drev::render::WorldFogSettings& world,
                     const float position[3]);

// Sets the model renderer's environment map for a view from "EnvMapEnable" (absent: off),
// "EnvScale" (absent: 1) and "EnvPanSpeed" (absent: 0.0005); the texture is asked of
// world_texture (the world's environment map) only when mapping is enabled.
void SetModelEnvMapForView(const float* view, const CVarRegistry* registry,
                           const std::function<uint32_t()>& world_texture);

class MirrorObjectPass {
 public:
  struct Inputs {
    drev::render::WorldRenderer* world = nullptr;
    const RenderSnapshot* snapshot = nullptr;
    const RenderSnapshotEntry* const* entries = nullptr;  // the snapshot's entries
    int count = 0;
    const float* view = nullptr;
    const float* projection = nullptr;
    const float* view2 = nullptr;        // multiview: both eyes' mirror layers
    const float* projection2 = nullptr;
    ModelFog* cameraFog = nullptr;       // the frame's current fog: saved and put back
    ParticleRenderer* particles = nullptr;
    const CVarRegistry* registry = nullptr;
    std::function<uint32_t()> worldEnvTexture;
    EffectEntryDrawer draw;  // secondary passes; empty: only the world shows in mirrors
  };

  // Renders every visible mirror with the objects (GPU pass "refl"); returns the number of
  // mirror views drawn.
  int Render(const Inputs& in);

  // The steps of Render for a world pass that runs the world renderer's mirror pass itself:
  // one mirror view's objects, and afterwards the frame's environment map and fog again.
  void DrawMirrorView(const Inputs& in, const float* view, const float* projection);
  void RestoreFrame(const Inputs& in, const ModelFog& frame_fog);
  void ResetCounts() {
    views_ = 0;
    entries_drawn_ = 0;
  }

  int ViewsDrawn() const { return views_; }
  size_t EntriesDrawn() const { return entries_drawn_; }
  const std::vector<const RenderSnapshotEntry*>& LastList() const { return list_; }

 private:
  std::vector<const RenderSnapshotEntry*> list_;
  int views_ = 0;
  size_t entries_drawn_ = 0;
};

}  // namespace drev::engine
