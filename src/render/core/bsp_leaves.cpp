/*
 * Prepares a world's leaf lookups and finds the leaves around a point. CollectBspLeafIndices gives
 * each node it reaches a leaf number, and BspLocatePoint reads that table, so both have to be
 * given the same tree. The search first descends to the point's own place, then Gather walks both
 * sides of the planes under shared limits on visits and leaves. BuildWorldLeafTable works apart
 * from the tree and merges visibility records into one bit array per leaf.
 */
#include "render/core/bsp_leaves.h"

#include <algorithm>

#include "engine/assets/world_file.h"

namespace drev::render {
namespace {

bool ValidNode(const RenderBsp& bsp, int32_t node) {
  return node >= 0 && static_cast<size_t>(node) < bsp.nodes.size();
}

float PlaneDistance(const RenderBsp::Plane& pl, const float p[3]) {
  return pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.distance;
}

// Callers may pass -1 for a node without a leaf; it is dropped here. The linear search stays short
// because the list stops at kBspLocateMaxLeaves.
void AddLeaf(int32_t leaf, std::vector<int32_t>* out) {
  if (leaf < 0 || out->size() >= kBspLocateMaxLeaves) return;
  if (std::find(out->begin(), out->end(), leaf) == out->end()) out->push_back(leaf);
}

struct Gather {
  const RenderBsp& bsp;
  const std::vector<int32_t>& table;
  const float* p;
  std::vector<int32_t>* out;
  uint32_t visits = 0;

  int32_t Entry(int32_t node) const {
    return static_cast<size_t>(node) < table.size() ? table[static_cast<size_t>(node)] : -1;
  }

  // The visit counter bounds the walk however the children point, cycles included; the
  // recursion depth is bounded by it too.
  void Collect(int32_t node) {
    while (visits < kBspLocateMaxVisits && ValidNode(bsp, node) && out->size() < kBspLocateMaxLeaves) {
      ++visits;
      const RenderBsp::Node& n = bsp.nodes[static_cast<size_t>(node)];
      if (n.plane >= bsp.planes.size()) return;
      const float x = PlaneDistance(bsp.planes[n.plane], p);
      // Both sides get walked, so the sign only sets the order: with x = 2 the walk recurses into
      // first, then the loop goes on with second. A missing child stands for this node's own table
      // entry, and AddLeaf drops the repeat when both are missing.
      const int32_t far_child = x >= 0 ? n.first : n.second;
      const int32_t near_child = x >= 0 ? n.second : n.first;
      if (ValidNode(bsp, far_child))
        Collect(far_child);
      else
        AddLeaf(Entry(node), out);
      if (!ValidNode(bsp, near_child)) {
        AddLeaf(Entry(node), out);
        return;
      }
      node = near_child;
    }
  }
};

}  // namespace

std::vector<int32_t> CollectBspLeafIndices(const RenderBsp& bsp, const drev::assets::WorldFileModel& model) {
  std::vector<int32_t> table(bsp.nodes.size(), -1);
  if (bsp.nodes.empty() || bsp.root < 0) return table;
  // Iterative walk; a node is stored once, so a cyclic tree ends too.
  std::vector<std::pair<int32_t, int32_t>> stack{{bsp.root, -1}};
  std::vector<uint8_t> seen(bsp.nodes.size(), 0);
  while (!stack.empty()) {
    // Copied, not referenced, since pop_back destroys the entry.
    auto [node, inherited] = stack.back();
    stack.pop_back();
    if (!ValidNode(bsp, node) || seen[static_cast<size_t>(node)]) continue;
    seen[static_cast<size_t>(node)] = 1;
    int32_t value = inherited;
    if (static_cast<size_t>(node) < model.nodes.size()) {
      const uint16_t leaf = model.nodes[static_cast<size_t>(node)].value;
      // A value at or above the leaf count is no leaf: with 10 leaves, 65535 keeps the parent's
      // leaf, while 7 replaces it here and is handed down to the children.
      if (leaf < model.leaves.size()) value = leaf;
    }
    table[static_cast<size_t>(node)] = value;
    const RenderBsp::Node& n = bsp.nodes[static_cast<size_t>(node)];
    // The second child is pushed first so that the first is walked first.
    if (n.second >= 0) stack.push_back({n.second, value});
    if (n.first >= 0) stack.push_back({n.first, value});
  }
  return table;
}

WorldLeafTable BuildWorldLeafTable(const drev::assets::WorldFileModel& model) {
  WorldLeafTable t;
  t.leaf_count = static_cast<uint32_t>(model.leaves.size());
  t.visible_leaves.resize(t.leaf_count);
  t.leaf_lists.resize(t.leaf_count);
  for (uint32_t j = 0; j < t.leaf_count; ++j) {
    const drev::assets::WorldFileLeaf& leaf = model.leaves[j];
    t.leaf_lists[j] = leaf.values;
    if (leaf.vis_count == drev::assets::WorldFileLeaf::kSharesVisibility) continue;
    std::vector<uint8_t>& bits = t.visible_leaves[j];
    for (const drev::assets::WorldFileVisEntry& e : leaf.vis_entries) {
      if (bits.size() < e.bits.size()) bits.resize(e.bits.size(), 0);
      for (size_t k = 0; k < e.bits.size(); ++k) bits[k] |= e.bits[k];
    }
    // Marks the leaf as visible from itself, even when its entries are too short to reach it: leaf
    // 10 needs two bytes and sets bit 2 of byte 1.
    if (bits.size() < j / 8 + 1) bits.resize(j / 8 + 1, 0);
    bits[j / 8] |= static_cast<uint8_t>(1u << (j % 8));
  }
  // A second pass, because the leaf shared from may have a higher index and its own entries must
  // be merged before the copy.
  for (uint32_t j = 0; j < t.leaf_count; ++j) {
    const drev::assets::WorldFileLeaf& leaf = model.leaves[j];
    if (leaf.vis_count != drev::assets::WorldFileLeaf::kSharesVisibility) continue;
    if (leaf.shared_leaf < t.leaf_count && leaf.shared_leaf != j)
      t.visible_leaves[j] = t.visible_leaves[leaf.shared_leaf];
  }
  return t;
}

void BspLocatePoint(const float p[3], const RenderBsp& bsp, const std::vector<int32_t>& node_leaves,
                    std::vector<int32_t>* out) {
  out->clear();
  if (bsp.nodes.empty() || bsp.root < 0) return;
  Gather g{bsp, node_leaves, p, out};
  // Descent to the leaf that holds the point, bounded like the gathering.
  int32_t node = bsp.root;
  for (uint32_t steps = 0; steps < kBspLocateMaxVisits && ValidNode(bsp, node); ++steps) {
    const RenderBsp::Node& n = bsp.nodes[static_cast<size_t>(node)];
    if (n.plane >= bsp.planes.size()) break;
    const float d = PlaneDistance(bsp.planes[n.plane], p);
    const int32_t child = d > 0 ? n.second : n.first;
    if (child >= 0) {
      node = child;
      continue;
    }
    // Stored before the gathering, so that the limits there cannot keep this leaf out of the list.
    if (d > 0) AddLeaf(g.Entry(node), out);
    break;
  }
  g.Collect(bsp.root);
}

}  // namespace drev::render
