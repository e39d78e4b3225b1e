/*
 * Decides which surfaces of one world model can be seen from a camera position. Build turns that
 * model into a BSP with leaf tables and inverts the leaf lists into a map from surface to leaves;
 * Compute finds the camera's leaves, joins their visibility bits and stamps the surfaces they
 * reach. SurfaceVisible only compares stamps and does not look at valid_, so its answer counts
 * only while Valid() is true after the latest Compute.
 */
#include "render/core/world_visibility.h"

#include <algorithm>

#include "app/base/env_config.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"

namespace drev::render {

WorldVisibility::WorldVisibility() {
  surface_leaves_.max_load_factor(1.0f);
  surface_leaves_.rehash(8);
  no_leaf_surfaces_.max_load_factor(1.0f);
  no_leaf_surfaces_.rehash(8);
}

// stamp_ is not set back and keeps rising across worlds; with surface_stamps_ emptied, no old mark
// can match it.
void WorldVisibility::Reset() {
  model_ = -1;
  bsp_ = RenderBsp();
  node_leaves_.clear();
  leaf_table_ = WorldLeafTable();
  pvs_present_ = false;
  std::fill(std::begin(bounds_), std::end(bounds_), 0.0f);
  surface_leaves_.clear();
  no_leaf_surfaces_.clear();
  surface_stamps_.clear();
  camera_leaves_.clear();
  previous_leaves_.clear();
  valid_ = false;
}

void WorldVisibility::Build(const drev::assets::WorldFile& world) {
  Reset();
  for (size_t i = 0; i < world.models.size(); ++i)
    if (!world.models[i].leaves.empty() && !world.models[i].nodes.empty()) {
      model_ = static_cast<int32_t>(i);
      break;
    }
  if (model_ < 0) return;
  const drev::assets::WorldFileModel& m = world.models[static_cast<size_t>(model_)];
  drev::compat::CollisionBsp hull;
  drev::compat::BuildCollisionBsp(hull, m);
  bsp_.planes.reserve(hull.planes.size());
  for (const auto& p : hull.planes) bsp_.planes.push_back({{p.normal.x, p.normal.y, p.normal.z}, p.distance});
  bsp_.nodes.reserve(hull.nodes.size());
  for (const auto& n : hull.nodes) bsp_.nodes.push_back({n.plane, n.front, n.back});
  // A root of -1 stands for a tree without nodes.
  bsp_.root = hull.nodes.empty() ? -1 : hull.root;
  node_leaves_ = CollectBspLeafIndices(bsp_, m);
  leaf_table_ = BuildWorldLeafTable(m);
  pvs_present_ = leaf_table_.leaf_count != 0;
  bounds_[0] = m.minimum.x;
  bounds_[1] = m.minimum.y;
  bounds_[2] = m.minimum.z;
  bounds_[3] = m.maximum.x;
  bounds_[4] = m.maximum.y;
  bounds_[5] = m.maximum.z;
  for (uint32_t leaf = 0; leaf < leaf_table_.leaf_count; ++leaf)
    for (uint32_t ref : leaf_table_.leaf_lists[leaf]) {
      // The upper 16 bits of a reference are the polygon index: 0x00050002 gives polygon 5, whose
      // entry in poly_surface_indices names the surface.
      const uint32_t poly = ref >> 16;
      if (poly >= m.poly_surface_indices.size()) continue;
      surface_leaves_[static_cast<int32_t>(m.poly_surface_indices[poly])].insert(static_cast<int32_t>(leaf));
    }
  // No leaf could ever mark these surfaces, so Compute marks them itself at each recomputation.
  for (size_t s = 0; s < m.surfaces.size(); ++s)
    if (!surface_leaves_.count(static_cast<int32_t>(s))) no_leaf_surfaces_.insert(static_cast<int32_t>(s));
}

void WorldVisibility::Mark(int32_t surface) {
  if (surface < 0) return;
  // Grown slots hold 0, which differs from the current stamp because Compute raises it before
  // marking.
  if (static_cast<size_t>(surface) >= surface_stamps_.size()) surface_stamps_.resize(size_t(surface) + 1, 0);
  surface_stamps_[static_cast<size_t>(surface)] = static_cast<int32_t>(stamp_);
}

void WorldVisibility::Compute(const float p[3]) {
  valid_ = false;
  // Read once per process: the variable's presence alone turns the test off, whatever its value.
  static const bool no_pvs = drev::engine::GetEnvConfig("VORLEN_NO_PVS") != nullptr;
  if (no_pvs || !pvs_present_) return;
  // The box is widened by 300 units on each side: with a minimum x of -1000, a camera at -1300 is
  // still tested and one at -1301 is not.
  for (int k = 0; k < 3; ++k)
    if (p[k] < bounds_[k] - 300.0f || p[k] > bounds_[3 + k] + 300.0f) {
      previous_leaves_.clear();
      return;
    }
  BspLocatePoint(p, bsp_, node_leaves_, &camera_leaves_);
  if (camera_leaves_.empty()) {
    previous_leaves_.clear();
    return;
  }
  // Sorted so that the same leaves found in another order still compare equal below.
  std::sort(camera_leaves_.begin(), camera_leaves_.end());
  // Same leaves as at the last marking: the stamps still hold and only valid_ has to be set again.
  if (camera_leaves_ == previous_leaves_) {
    valid_ = true;
    return;
  }
  previous_leaves_ = camera_leaves_;
  visible_bits_.clear();
  for (int32_t leaf : camera_leaves_) {
    if (leaf < 0 || static_cast<uint32_t>(leaf) >= leaf_table_.leaf_count) continue;
    const std::vector<uint8_t>& bits = leaf_table_.visible_leaves[static_cast<size_t>(leaf)];
    if (visible_bits_.size() < bits.size()) visible_bits_.resize(bits.size(), 0);
    for (size_t i = 0; i < bits.size(); ++i) visible_bits_[i] |= bits[i];
  }
  // One increment outdates all earlier marks at once, so none has to be cleared.
  ++stamp_;
  for (int32_t s : no_leaf_surfaces_) Mark(s);
  for (const auto& [surface, leaves] : surface_leaves_)
    for (int32_t leaf : leaves) {
      if (static_cast<uint32_t>(leaf) >= leaf_table_.leaf_count) continue;
      // Leaf 13 is bit 5 of byte 1; a byte past the end of the joined bits counts as not visible.
      const size_t byte = static_cast<size_t>(leaf) / 8;
      if (byte < visible_bits_.size() && (visible_bits_[byte] >> (leaf % 8)) & 1) {
        Mark(surface);
        break;
      }
    }
  valid_ = true;
}

bool WorldVisibility::SurfaceVisible(int32_t surface) const {
  if (surface < 0) return true;
  return static_cast<size_t>(surface) < surface_stamps_.size() &&
         surface_stamps_[static_cast<size_t>(surface)] == static_cast<int32_t>(stamp_);
}

}  // namespace drev::render
