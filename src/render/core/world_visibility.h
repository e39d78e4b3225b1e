#pragma once
// The world's potentially-visible-set test: built per load from the first world model
// that has leaves and BSP nodes; each new camera position marks, with a fresh stamp, the
// surfaces that the leaves around the camera can see. Surfaces no leaf references are
// always visible; a camera far outside the model or in no leaf leaves everything visible.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "render/core/bsp_leaves.h"

namespace drev::assets {
struct WorldFile;
}

namespace drev::render {

class WorldVisibility {
 public:
  WorldVisibility();
  // Every table, mark and camera list back to empty (no PVS): done at every load, so a
  // world without leaves never inherits the previous world's tables or marks.
  void Reset();
  // Tables of the first model with leaves and nodes; none: no PVS.
  void Build(const drev::assets::WorldFile& world);
  void Compute(const float camera[3]);
  // Visibility of a surface of the leaf-bearing model under the current marks.
  bool SurfaceVisible(int32_t surface) const;

  bool HasPvs() const { return pvs_present_; }
  bool Valid() const { return valid_; }
  uint32_t Stamp() const { return stamp_; }
  int32_t Model() const { return model_; }
  const std::vector<int32_t>& CameraLeaves() const { return previous_leaves_; }
  const WorldLeafTable& Leaves() const { return leaf_table_; }

 private:
  void Mark(int32_t surface);

  int32_t model_ = -1;
  RenderBsp bsp_;
  std::vector<int32_t> node_leaves_;
  WorldLeafTable leaf_table_;
  bool pvs_present_ = false;
  float bounds_[6] = {0, 0, 0, 0, 0, 0};
  std::unordered_map<int32_t, std::unordered_set<int32_t>> surface_leaves_;
  std::unordered_set<int32_t> no_leaf_surfaces_;
  std::vector<int32_t> surface_stamps_;
  uint32_t stamp_ = 0;
  std::vector<int32_t> camera_leaves_, previous_leaves_;
  std::vector<uint8_t> visible_bits_;
  bool valid_ = false;
};

}  // namespace drev::render
