#pragma once
// The static sun's shadow: three depth cascades in one 1024 x 1024 depth array, fitted
// around slices of the view frustum and snapped to whole texels so static shadows do not
// shimmer. Cascade 0 follows every snapshot, cascades 1 and 2 alternate; panel and lens
// passes reuse them. The fitting is plain code; SunCascades holds the GL side.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/core/shadow_map.h"
#include "render/frame/effect_draw_seam.h"
#include "render/frame/kept_shadow_map.h"

namespace drev::render {
class WorldRenderer;
}

namespace drev::engine {

class CVarRegistry;

inline constexpr int kSunCascadeCount = 3;
inline constexpr uint32_t kSunMapEdge = 1024;
inline constexpr float kSunNear = 16.0f;
inline constexpr float kSunFar = 3600.0f;
inline constexpr float kSunExtraDepth = 3000.0f;  // toward the sun, for casters outside the slice

struct SunCascade {
  std::array<float, 16> viewProjection{};
  std::array<float, 16> view{};
  std::array<float, 16> projection{};
  float splitNear = 0, splitFar = 0;
  int32_t index = 0;
  float texelSize = 0;  // world units
};

// split[0] = 16, split[1..2] = 0.4 linear + 0.6 logarithmic, split[3] = 3600.
float SunSplitDistance(int i);

// The four corners of the view frustum at each distance, in world space (near first); the
// projection's [0], [5], [8] and [9] give the true corners of off-centre eye projections.
void FrustumSliceCorners(const float* view, const float* projection, float near_distance, float far_distance,
                         std::array<float, 3>* out /* 8 */);

// An orthographic light camera around the points: centred on their centroid snapped to
// whole texels, half size edge x texel / 2, depth reaching 3000 units further toward the sun.
void FitSunCascade(const std::array<float, 3>* points, int count, const float sun_direction[3], float split_near,
                   float split_far, uint32_t edge, int index, SunCascade& out);

class SunCascades {
 public:
  struct Inputs {
    drev::render::WorldRenderer* world = nullptr;
    const RenderSnapshot* snapshot = nullptr;
    const CVarRegistry* registry = nullptr;
    int passKind = 0;  // 0 ordinary view, 1 panel, 2 lens: only 0 renders
    int width = 0, height = 0;
    const float* view = nullptr;  // none: built from the culling position and camera rotation
    const float* projection = nullptr;
    const float* view2 = nullptr;  // multiview: both eyes' slices
    const float* projection2 = nullptr;
    float cullingPosition[3] = {0, 0, 0};
    KRRotation cameraRotation;
    ObjectHandle flashlightModel = 0;
    EffectEntryDrawer draw;  // casters of cascades 0 and 1; empty: the world alone
    std::function<bool(const RenderSnapshotEntry&)> hasRenderer;
    // The identity of what draws an entry (default: PoolRendererIdentity), part of the key
    // that tells a kept cascade whether a caster changed.
    std::function<uint64_t(const RenderSnapshotEntry&)> casterIdentity;
  };

  // Every world-pass call: re-renders due cascades on a new snapshot in an ordinary pass,
  // then binds the cascades for this view (or clears them while the sun is too weak, the
  // shadows are below level 2, or not all three exist yet).
  void Render(const Inputs& in);

  const std::array<SunCascade, kSunCascadeCount>& Cascades() const { return cascades_; }
  bool Rendered(int i) const { return rendered_[static_cast<size_t>(i)]; }
  bool Bound() const { return bound_; }
  const drev::render::ShadowMap& Array() const { return array_; }
  // Cascades brought up to date (each due one of a new snapshot in an ordinary pass); of
  // those, the ones drawn whole and the ones drawn again only where casters came, went or
  // changed (the others kept what they held: the cascade's light camera and the world were
  // the same).
  uint32_t LayerRenders() const { return layer_renders_; }
  uint32_t LayerWholeRenders() const { return layer_whole_; }
  uint32_t LayerRegionRenders() const { return layer_region_; }
  void ResetCounts() { layer_renders_ = layer_whole_ = layer_region_ = 0; }
  // At a client world load: nothing drawn from the last world is kept.
  void ResetForWorld();
  const std::array<float, 3>& Split() const { return split_; }
  const std::array<float, 3>& ViewDirection() const { return forward_; }
  void Release();

 private:
  bool HasRenderer(const Inputs& in, const RenderSnapshotEntry& e) const;
  void Clear(const Inputs& in);

  drev::render::ShadowMap array_;
  std::array<SunCascade, kSunCascadeCount> cascades_{};
  std::array<bool, kSunCascadeCount> rendered_{};
  uint64_t last_serial_ = ~uint64_t{0};
  bool bound_ = false;
  uint32_t layer_renders_ = 0;
  std::array<float, 3> split_{};
  std::array<float, 3> forward_{};
  std::array<KeptShadowMap, kSunCascadeCount> kept_{};
  std::vector<KeptShadowMap::Caster> casters_;
  uint32_t layer_whole_ = 0, layer_region_ = 0;
  uint64_t world_generation_ = 0;
};

}  // namespace drev::engine
