#pragma once
// BSP leaf tables and point location for the world's potentially-visible-set test: at
// load, each leaf's visibility bits and a map from BSP nodes to leaves; per frame, the
// leaves around the camera, found with a bounded walk (a damaged or cyclic tree cannot
// make it run away).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drev::assets {
struct WorldFileModel;
}

namespace drev::render {

// A point p is on the positive side of a plane when normal . p - distance > 0. A negative
// child ends the descent.
struct RenderBsp {
  struct Plane {
    float normal[3] = {0, 0, 0};
    float distance = 0;
  };
  struct Node {
    uint32_t plane = 0;
    int32_t first = -1;
    int32_t second = -1;
  };
  std::vector<Plane> planes;
  std::vector<Node> nodes;
  int32_t root = -1;
};

struct WorldLeafTable {
  uint32_t leaf_count = 0;
  // Per leaf: bit k (byte k / 8, bit k % 8) set when leaf k may be seen from it.
  std::vector<std::vector<uint8_t>> visible_leaves;
  // Per leaf: its record's u32 list (polygon references, polygon index in the upper 16 bits).
  std::vector<std::vector<uint32_t>> leaf_lists;
};

inline constexpr uint32_t kBspLocateMaxVisits = 2000;
inline constexpr size_t kBspLocateMaxLeaves = 150;

// One entry per BSP node: the world leaf it leads to, -1 for none. A node's own leaf
// record (the model's per-node u16, when below the leaf count) replaces what it inherits
// from its parent.
std::vector<int32_t> CollectBspLeafIndices(const RenderBsp& bsp, const drev::assets::WorldFileModel& model);
WorldLeafTable BuildWorldLeafTable(const drev::assets::WorldFileModel& model);
// The leaves around p, without duplicates: at most 150 leaves and 2000 node visits.
void BspLocatePoint(const float p[3], const RenderBsp& bsp, const std::vector<int32_t>& node_leaves,
                    std::vector<int32_t>* out);

}  // namespace drev::render
