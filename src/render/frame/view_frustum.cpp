#include "render/frame/view_frustum.h"

#include <algorithm>
#include <cmath>

namespace drev::engine {

void FrustumFromMatrix(Frustum& out, const float m[16]) {
  // Plane = fourth row +- row j of the matrix (column-major: row r is m[r], m[4 + r], ...).
  auto plane = [m](float sign, int j, float* p) {
    for (int c = 0; c < 4; ++c) p[c] = m[c * 4 + 3] + sign * m[c * 4 + j];
  };
  plane(1.0f, 0, out.planes[0]);
  plane(-1.0f, 0, out.planes[1]);
  plane(1.0f, 1, out.planes[2]);
  plane(-1.0f, 1, out.planes[3]);
  plane(1.0f, 2, out.planes[4]);
  plane(-1.0f, 2, out.planes[5]);
  for (float* p : out.planes) {
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (len > 0.0f) {
      for (int c = 0; c < 4; ++c) p[c] /= len;
    }
  }
}

bool AabbInFrustum(const Frustum& f, const KRVector& mn, const KRVector& mx) {
  for (const float* p : f.planes) {
    const float x = p[0] >= 0 ? mx.x : mn.x;
    const float y = p[1] >= 0 ? mx.y : mn.y;
    const float z = p[2] >= 0 ? mx.z : mn.z;
    if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0) return false;
  }
  return true;
}

bool PaddedBoxInAnyFrustum(const Frustum* frusta, int count, const KRVector& position, const KRVector& extents,
                           float pad) {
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
