#pragma once
// A light's depth map kept from snapshot to snapshot. The casters the map holds are
// remembered with a key of everything their depth depends on and the texels they can
// cover. A new snapshot draws the whole map again only when the world part changed (the
// light camera, the map, the world models); otherwise it draws again, inside the texels of
// the casters that came, went or changed only, the world and every caster that reaches
// them (nothing at all when no caster changed). The map then holds what a whole redraw
// would give, as long as every caster stays within the box its rectangle is made from:
// depth keeps the nearest fragment whatever else was drawn outside the region. GL thread
// only.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "render/frame/recycling_map.h"
#include "render/frame/list_room.h"

namespace drev::render {
class ShadowMap;
class WorldRenderer;
}  // namespace drev::render

namespace drev::engine {

struct RenderSnapshot;
struct RenderSnapshotEntry;

// Texels [x0, x1) x [y0, y1) of a map; empty when it has no texel.
struct MapRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  void Add(const MapRect& r);
  bool Meets(const MapRect& r) const;
  bool operator==(const MapRect&) const = default;
};

// What a depth-only draw of the world from a light camera depends on: the camera (its
// view-projection), the map (texture, size) and `extra` (the layer, the caller's own
// generation), the loaded world, "DrawPortals" (mirror surfaces in the depth or not), how
// each world model is placed and whether it is drawn, and the frames of animated world
// textures (alpha-tested ones cut the depth).
uint64_t WorldDepthKey(const drev::render::WorldRenderer* world, const float* view_projection,
                       const drev::render::ShadowMap& map, uint64_t extra);

// The texels of a size x size map that a caster can cover: the cube of half-size
// `radius` around its position through the map's view-projection, two texels wider on
// every side, within the map; the whole map when a corner is not in front of the light.
MapRect CasterMapRect(const float* view_projection, const KRVector& position, float radius, int size);
// The half-size of the cube a caster's geometry stays within: its dimensions or its model
// extents (turned any way), and 16 units more.
float CasterReach(const RenderSnapshotEntry& e);
// What a caster's depth depends on: its placement, look, model and pose inputs (the main
// animation, trackers, node transforms), with `renderer` (the identity of what draws it).
uint64_t CasterDepthKey(const RenderSnapshot& snapshot, const RenderSnapshotEntry& e, uint64_t renderer);
// The identity of an entry's model renderer in the render pools, changing every call for
// one whose depth follows the model clock (animated alpha-tested skins).
uint64_t PoolRendererIdentity(const RenderSnapshotEntry& e);

// The casters the shadow passes' working lists have room for from the first frame on; a
// larger set grows them by doubling. `per` is a list's items per caster (3 for positions).
inline constexpr size_t kCasterRoom = 256;
template <typename List>
void KeepCasterRoom(List& list, size_t n, size_t per = 1) {
  KeepListRoom(list, std::max(n, kCasterRoom * per));
}

class KeptShadowMap {
 public:
  KeptShadowMap();

  struct Caster {
    const RenderSnapshotEntry* entry = nullptr;
    uint64_t key = 0;
    MapRect rect;
  };
  struct Painters {
    // The world's depth into the bound map; empty for a map of casters alone (its world
    // part is the cleared depth).
    std::function<void()> world;
    // The given casters' depth into the bound map.
    std::function<void(const std::vector<const RenderSnapshotEntry*>&)> casters;
  };
  enum class Outcome { kKept, kRegion, kWhole };

  // Brings a 2D map (layer -1) or a layer of an array map up to date. The caller has made
  // the map (Init / InitSunArray) and restores its own framebuffer and viewport after.
  // `world_key` names everything the world part depends on.
  Outcome Update(drev::render::ShadowMap& map, int layer, bool light_bias, uint64_t world_key,
                 const std::vector<Caster>& casters, const Painters& paint);
  // The next Update draws the whole map (something else drew into it).
  void Forget() { valid_ = false; }

  // The texels redrawn by the last region update.
  const MapRect& LastRegion() const { return last_region_; }

 private:
  struct Held {
    ObjectHandle handle = 0;
    uint64_t key = 0;
    MapRect rect;
  };
  bool valid_ = false;
  uint64_t world_key_ = 0;
  std::vector<Held> held_;
  RecyclingMap<ObjectHandle, uint32_t> held_at_;  // rebuilt every update, its nodes kept
  std::vector<uint8_t> matched_;
  std::vector<const RenderSnapshotEntry*> drawn_;
  MapRect last_region_;
};

}  // namespace drev::engine
