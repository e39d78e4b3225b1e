/*
 * Culls boxes given in the engine's vector type by repacking them for the renderer core's plane
 * test.
 */
#include "render/frame/view_frustum.h"

#include <algorithm>

namespace drev::engine {

bool AabbInFrustum(const Frustum& f, const KRVector& mn, const KRVector& mx) {
  const float lo[3] = {mn.x, mn.y, mn.z};
  const float hi[3] = {mx.x, mx.y, mx.z};
  return drev::render::AabbInFrustum(f, lo, hi);
}

bool PaddedBoxInAnyFrustum(const Frustum* frusta, int count, const KRVector& position, const KRVector& extents,
                           float pad) {
  // An extent of 4 with pad 8 becomes 16 + 8 = 24, so at position 100 the box spans 76 to 124.
  const KRVector e{std::max(extents.x, 16.0f) + pad, std::max(extents.y, 16.0f) + pad,
                   std::max(extents.z, 16.0f) + pad};
  const KRVector mn{position.x - e.x, position.y - e.y, position.z - e.z};
  const KRVector mx{position.x + e.x, position.y + e.y, position.z + e.z};
  for (int i = 0; i < count; ++i) {
    if (AabbInFrustum(frusta[i], mn, mx)) return true;
  }
  return false;
}

}  // namespace drev::engine
