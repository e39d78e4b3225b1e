#pragma once
// The dynamic shadow maps of one snapshot: the flashlight's spot shadow and up to four
// maps for the lights that matter most to the shadow casters near the camera (each slot a
// map of the world alone and a map with the casters), handed to the world renderer and the
// model shading. Runs once per snapshot inside the world pass, never per eye. GL thread
// only.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/core/shadow_map.h"
#include "render/frame/effect_draw_seam.h"
#include "render/frame/kept_shadow_map.h"
#include "render/frame/shadow_lights.h"

namespace drev::render {
class WorldRenderer;
}

namespace drev::engine {

class CVarRegistry;
class ParticleRenderer;

class ShadowPasses {
 public:
  struct Inputs {
    drev::render::WorldRenderer* world = nullptr;
    const RenderSnapshot* snapshot = nullptr;
    const CVarRegistry* registry = nullptr;
    uint32_t shadowMask = 0;  // bit i: snapshot light i (of the first 8) is the flashlight
    ObjectHandle flashlightModel = 0;
    ObjectHandle weaponModel = 0;
    EffectEntryDrawer draw;  // depth-only caster passes; empty: the maps hold the world alone
    // Whether an entry has a model renderer (default: the render pools' record).
    std::function<bool(const RenderSnapshotEntry&)> hasRenderer;
    // The identity of what draws an entry, part of the key that tells a kept map whether
    // the caster changed (default: PoolRendererIdentity).
    std::function<uint64_t(const RenderSnapshotEntry&)> casterIdentity;
    float cameraPosition[3] = {0, 0, 0};
    ParticleRenderer* particles = nullptr;  // the dump's test quad (may be null)
  };

  // The whole per-snapshot block: spot shadow, fade advance, light slots (with "r_shadows"
  // above 1; otherwise every slot is cleared), then the world renderer's shadow frame
  // counter. "r_shadows" 3 and above also turn on the static-shadow debug view.
  void Render(const Inputs& in);

  // Steps, for tests and the benchmark.
  bool RenderFlashlight(const Inputs& in);
  int RenderLights(const Inputs& in);
  void ClearSlots(const Inputs& in, int from);

  // At a client world load: forget fades and last frame's lights.
  void ResetForWorld();
  // GL thread, before the context goes.
  void Release();

  const drev::render::ShadowMap& SpotMap() const { return spot_; }
  const drev::render::ShadowMap& SlotWorldMap(int k) const { return world_maps_[static_cast<size_t>(k)]; }
  const drev::render::ShadowMap& SlotCasterMap(int k) const { return caster_maps_[static_cast<size_t>(k)]; }
  const std::array<float, 16>& SpotViewProjection() const { return spot_vp_; }
  const std::array<float, 16>& SlotViewProjection(int s) const { return slot_vp_[static_cast<size_t>(s)]; }
  const std::vector<int64_t>& ShadowLightIds() const { return previous_ids_; }
  const ShadowFadeTrack& Fade() const { return fade_; }
  uint64_t LastSlotModelDraws() const { return last_slot_draws_; }
  // Maps rendered since the last call to ResetCounts (the spot map and each slot's pair).
  uint32_t SpotRenders() const { return spot_renders_; }
  uint32_t SlotRenders() const { return slot_renders_; }
  // World-alone maps drawn (a slot whose light camera and world models are unchanged keeps
  // its world map).
  uint32_t WorldMapRenders() const { return world_map_renders_; }
  // Of the spot renders: the map drawn whole, or again only in the region of casters that
  // came, went or changed (the others kept it as it was).
  uint32_t SpotWholeRenders() const { return spot_whole_; }
  uint32_t SpotRegionRenders() const { return spot_region_; }
  // The texels the last region update of the spot map drew again.
  const MapRect& SpotRegion() const { return spot_kept_.LastRegion(); }
  void ResetCounts() { spot_renders_ = slot_renders_ = world_map_renders_ = spot_whole_ = spot_region_ = 0; }
  bool SpotActive() const { return spot_active_; }
  int SlotsActive() const { return slots_active_; }

 private:
  bool HasRenderer(const Inputs& in, const RenderSnapshotEntry& e) const;
  uint64_t DrawCasters(const Inputs& in, const float* view, const float* vp);
  uint64_t DrawCasterList(const Inputs& in, const float* view, const float* vp,
                          const std::vector<const RenderSnapshotEntry*>& list);
  uint64_t RendererIdentity(const Inputs& in, const RenderSnapshotEntry& e) const;
  void DumpMap(const char* label, int k) const;

  drev::render::ShadowMap spot_;
  KeptShadowMap spot_kept_;
  std::vector<KeptShadowMap::Caster> spot_casters_;
  uint32_t spot_whole_ = 0, spot_region_ = 0;
  std::array<drev::render::ShadowMap, kMaxShadowSlots> world_maps_{};
  std::array<drev::render::ShadowMap, kMaxShadowSlots> caster_maps_{};
  std::array<float, 16> spot_vp_{};
  std::array<std::array<float, 16>, kMaxShadowSlots> slot_vp_{};
  ShadowFadeTrack fade_;
  std::vector<int64_t> previous_ids_;
  uint64_t last_slot_draws_ = 0;
  uint32_t spot_renders_ = 0, slot_renders_ = 0, world_map_renders_ = 0;
  std::array<uint64_t, kMaxShadowSlots> world_keys_{};
  std::array<bool, kMaxShadowSlots> world_key_valid_{};
  uint64_t world_generation_ = 0;
  bool spot_active_ = false;
  int slots_active_ = 0;
  // Scratch kept across frames.
  std::vector<const RenderSnapshotEntry*> casters_;
  std::vector<const RenderSnapshotEntry*> slot_casters_;
  std::vector<float> caster_positions_;
  std::vector<int32_t> caster_light_;
  std::array<ShadowSource, kMaxShadowSources> sources_{};
  // Diagnostics.
  uint64_t frames_ = 0;
  // The summary line last logged (a fixed buffer: a longer line would grow a string on the
  // render worker in play).
  char last_log_[256] = {};
};

}  // namespace drev::engine
