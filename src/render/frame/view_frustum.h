#pragma once
// View frusta for culling: six planes from a view-projection, and the box test.
#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct Frustum {
  float planes[6][4] = {};  // a, b, c, d with unit normals pointing inside
};

// Planes of a column-major view-projection (left, right, bottom, top, near, far).
void FrustumFromMatrix(Frustum& out, const float view_projection[16]);
// False when the box lies entirely outside any plane (positive-vertex test).
bool AabbInFrustum(const Frustum& frustum, const KRVector& minimum, const KRVector& maximum);
// Position +- (max(extent, 16) + pad) per axis meets at least one of the frusta.
bool PaddedBoxInAnyFrustum(const Frustum* frusta, int count, const KRVector& position, const KRVector& extents,
                           float pad);

}  // namespace drev::engine
