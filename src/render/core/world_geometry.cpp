/*
 * Prepares the world's triangles and draw records for rendering. PolygonEmitIndices picks and
 * checks a polygon's indices, EmitFan turns its vertices into triangles, and SortAndMergeGroups
 * later reorders the records by state and joins neighbours. The records refer to vertices by
 * range, so records and vertex list must change together. SortBackToFront is separate from that
 * load path and orders translucent entries for a camera position.
 */
#include "render/core/world_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace drev::render {
namespace {

// The portal flag is tested first, so a portal with a blended texture still sorts among the
// portals.
int DrawClass(const WorldDrawGroup& g) {
  if (g.sky_portal) return 1;
  return g.alpha_mode == kAlphaBlend || g.alpha_mode == kAlphaAdditive ? 2 : 0;
}

// The last condition demands that b's vertices start exactly where a's end, since one range has to
// cover both. Callers therefore re-lay the vertices before asking.
bool Mergeable(const WorldDrawGroup& a, const WorldDrawGroup& b) {
  return !a.sky_portal && !b.sky_portal && a.mirror == kNotMirror && b.mirror == kNotMirror &&
         a.texture == b.texture && a.animated_sprite == b.animated_sprite && a.lightmap_page == b.lightmap_page &&
         a.alpha_mode == b.alpha_mode && a.two_sided == b.two_sided && a.model_state == b.model_state &&
         a.pan_u == b.pan_u && a.pan_v == b.pan_v && a.first_vertex + a.vertex_count == b.first_vertex;
}

}  // namespace

// With n = 4 and m = 6 the list needs at least 10 entries, and entries 4 to 9 are returned; with
// only 9 the first 4 are used instead. The sum is formed in size_t so that large counts do not
// wrap.
std::vector<uint16_t> PolygonEmitIndices(uint32_t n, uint32_t m, const std::vector<uint16_t>& indices,
                                         size_t point_count) {
  if (n < 3 || indices.size() < n) return {};
  std::vector<uint16_t> out;
  if (m >= 3 && m >= n && indices.size() >= size_t{n} + m)
    out.assign(indices.begin() + n, indices.begin() + n + m);
  else
    out.assign(indices.begin(), indices.begin() + n);
  for (uint16_t i : out)
    if (i >= point_count) return {};
  return out;
}

// Five vertices give three triangles, so 9 vertices are appended. The fan presumes a convex
// polygon.
uint32_t EmitFan(const std::vector<WorldVertex>& poly, std::vector<WorldVertex>* out) {
  if (poly.size() < 3) return 0;
  for (size_t i = 1; i + 1 < poly.size(); ++i) {
    out->push_back(poly[0]);
    out->push_back(poly[i]);
    out->push_back(poly[i + 1]);
  }
  return static_cast<uint32_t>((poly.size() - 2) * 3);
}

bool WorldGroupBefore(const WorldDrawGroup& a, const WorldDrawGroup& b) {
  // The cast turns page -1 into the largest unsigned value, so groups without a lightmap come last
  // among otherwise equal ones.
  return std::make_tuple(DrawClass(a), a.sky_portal, a.model_state, a.alpha_mode, a.two_sided, a.texture,
                         a.animated_sprite, static_cast<uint32_t>(a.lightmap_page)) <
         std::make_tuple(DrawClass(b), b.sky_portal, b.model_state, b.alpha_mode, b.two_sided, b.texture,
                         b.animated_sprite, static_cast<uint32_t>(b.lightmap_page));
}

void SortAndMergeGroups(std::vector<WorldDrawGroup>* groups, std::vector<WorldVertex>* vertices) {
  std::stable_sort(groups->begin(), groups->end(), WorldGroupBefore);
  std::vector<WorldVertex> laid;
  laid.reserve(vertices->size());
  for (WorldDrawGroup& g : *groups) {
    // The old first_vertex is still needed to copy the range, so it is replaced only after the
    // insert.
    const uint32_t first = static_cast<uint32_t>(laid.size());
    laid.insert(laid.end(), vertices->begin() + g.first_vertex, vertices->begin() + g.first_vertex + g.vertex_count);
    g.first_vertex = first;
  }
  vertices->swap(laid);

  std::vector<WorldDrawGroup> merged;
  merged.reserve(groups->size());
  for (const WorldDrawGroup& g : *groups) {
    if (!merged.empty() && Mergeable(merged.back(), g)) {
      WorldDrawGroup& m = merged.back();
      const float wa = static_cast<float>(m.vertex_count), wb = static_cast<float>(g.vertex_count);
      // Weights are the counts before the merge, hence the count is raised afterwards. Centroids
      // at x = 0 with 3 vertices and x = 4 with 9 give x = 3.
      for (int k = 0; k < 3; ++k) m.centroid[k] = (m.centroid[k] * wa + g.centroid[k] * wb) / (wa + wb);
      m.vertex_count += g.vertex_count;
      m.surface = -1;
      continue;
    }
    merged.push_back(g);
  }
  groups->swap(merged);
}

void SortBackToFront(std::vector<TranslucentEntry>* entries, const float cam[3]) {
  // Farthest first, ties in their first order (as a stable sort leaves them), through kept
  // per-thread lists: a stable sort would allocate its buffer on every call.
  struct Key {
    float dist;
    uint32_t index;
  };
  thread_local std::vector<Key> keys;
  thread_local std::vector<TranslucentEntry> sorted;
  keys.clear();
  for (size_t i = 0; i < entries->size(); ++i) {
    const TranslucentEntry& e = (*entries)[i];
    const float dx = e.centroid[0] - cam[0], dy = e.centroid[1] - cam[1], dz = e.centroid[2] - cam[2];
    // A centroid or camera that is not a number (a broken record, a degenerate merge) would
    // compare neither nearer nor farther than anything: no order a sort may rely on (it could
    // run past the list's ends). Such an entry counts as farthest, drawn first.
    const float dist = dx * dx + dy * dy + dz * dz;
    keys.push_back({std::isnan(dist) ? std::numeric_limits<float>::infinity() : dist, static_cast<uint32_t>(i)});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    // The index decides ties, including those between infinite distances, which makes the result
    // of the unstable std::sort repeatable.
    return a.dist > b.dist || (a.dist == b.dist && a.index < b.index);
  });
  sorted.clear();
  for (const Key& k : keys) sorted.push_back((*entries)[k.index]);
  std::copy(sorted.begin(), sorted.end(), entries->begin());
}

}  // namespace drev::render
