#pragma once
// View frusta for culling, in the engine's vector type: the planes and the box test are
// the renderer core's (render/core/frustum.h).
#include "engine/server/interface/kr_types.h"
#include "render/core/frustum.h"

namespace drev::engine {

using Frustum = drev::render::Frustum;

// Planes of a column-major view-projection (left, right, bottom, top, near, far).
inline void FrustumFromMatrix(Frustum& out, const float view_projection[16]) {
  out = drev::render::FrustumFromMatrix(view_projection);
}
// False when the box lies entirely outside any plane (positive-vertex test).
bool AabbInFrustum(const Frustum& frustum, const KRVector& minimum, const KRVector& maximum);
// Position +- (max(extent, 16) + pad) per axis meets at least one of the frusta.
bool PaddedBoxInAnyFrustum(const Frustum* frusta, int count, const KRVector& position, const KRVector& extents,
                           float pad);

}  // namespace drev::engine
