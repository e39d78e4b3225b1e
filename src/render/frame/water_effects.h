#pragma once
// Water of one view: the polygrid entries that are water become WaterItems, stacked
// duplicates are marked, the height fields of up to two surfaces go into a two-layer
// texture for the caustics of the world and model programs, and one reflection plane is
// chosen for the planar reflection. The choice rules are plain functions; WaterEffects
// holds the GL side (the caustic height texture). GL thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "render/core/world_fog.h"
#include "render/frame/water_item.h"

namespace drev::render {
class WorldRenderer;
}

namespace drev::engine {

class CVarRegistry;
struct RenderSnapshot;
struct RenderSnapshotEntry;
struct SnapshotPolyGrid;
struct SpriteCacheEntry;

inline constexpr float kWaterReflectAreaDefault = 2500000.0f;
inline constexpr float kWaterReflectInitialDistanceSq = 4000000.0f;  // 2000 units

// The rotated up axis keeps a y component above 0.9.
bool IsLevelSurface(const KRRotation& rotation);

// The water item of a polygrid entry whose texture (already looked up) is water and which
// lies level; false otherwise.
bool MakeWaterItem(const RenderSnapshotEntry& entry, const SnapshotPolyGrid& grid, const SpriteCacheEntry* texture,
                   WaterItem& out);

// Marks every item lying more than 0 and at most 2 units above an item it overlaps
// (strictly, on both axes) as stacked; the lower item names the first such one as partner.
void MarkStackedWater(std::vector<WaterItem>& items);

// The plane to reflect: within the largest area, strictly below the culling position and
// nearest to it (squared distance to the centre of its extent at the plane's height, below
// initial_distance_sq); the first on a tie; -1 when none qualifies.
int PickReflectionPlane(const drev::render::WaterPlane* planes, int count, const float position[3],
                        float largest_area, float initial_distance_sq = kWaterReflectInitialDistanceSq);

// The caustic texture's size for the frame: the largest polygrid among the first two items
// that are not stacked (0 x 0 when there is none).
void CausticTextureSize(const std::vector<WaterItem>& items, const RenderSnapshot& snapshot, uint32_t& width,
                        uint32_t& height);

class WaterEffects {
 public:
  using SpriteLookup = std::function<const SpriteCacheEntry*(const char* name)>;

  struct Inputs {
    drev::render::WorldRenderer* world = nullptr;  // may be null: no caustic hand-over
    const RenderSnapshot* snapshot = nullptr;
    const CVarRegistry* registry = nullptr;
    SpriteLookup sprites;  // the sprite cache; empty: no water items
    float time = 0;        // the stopwatch's seconds
  };

  // Every world-pass call: rebuilds the items and the extra reflection planes, uploads the
  // caustic heights and hands the water state to the world renderer and the model
  // shading. Returns the number of water states handed over (0 to 2).
  int Update(const Inputs& in);

  // Merges the frame's planes into the world renderer's and picks the one to reflect: the
  // merged index, or -1 (also when "r_water_reflect" is below 1).
  int ChooseReflectionPlane(drev::render::WorldRenderer& world, const CVarRegistry* registry,
                            const float position[3]);
  // The planar reflection of the view: merges the frame's planes into the world renderer's,
  // picks one and renders it (GPU pass "refl"). Returns the plane index or -1 (also when
  // "r_water_reflect" is below 1).
  int RenderReflection(drev::render::WorldRenderer& world, const CVarRegistry* registry, const float* view,
                       const float* projection, int width, int height, const float position[3]);

  const std::vector<WaterItem>& Items() const { return items_; }
  const std::vector<drev::render::WaterPlane>& ExtraPlanes() const { return extra_planes_; }
  const std::vector<drev::render::CausticWaterInput>& States() const { return states_; }
  uint32_t CausticTexture() const { return texture_; }
  uint32_t CausticWidth() const { return width_; }
  uint32_t CausticHeight() const { return height_; }
  // GL thread, before the context goes.
  void Release();

 private:
  std::vector<WaterItem> items_;
  std::vector<drev::render::WaterPlane> extra_planes_;
  std::vector<drev::render::CausticWaterInput> states_;
  std::vector<uint8_t> bytes_;
  uint32_t texture_ = 0;
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace drev::engine
