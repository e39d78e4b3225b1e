/*
 * Derives clip planes by adding each of the matrix's first three rows to its fourth or subtracting
 * it, then tests boxes by one corner per plane; a box that passes may still lie outside where
 * planes meet.
 */
#include "render/core/frustum.h"

#include <cmath>

namespace drev::render {

Frustum FrustumFromMatrix(const float* m) {
  auto row = [m](int r, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = m[4 * c + r];
  };
  float r0[4], r1[4], r2[4], r3[4];
  row(0, r0);
  row(1, r1);
  row(2, r2);
  row(3, r3);
  const float* rows[3] = {r0, r1, r2};
  Frustum f;
  for (int i = 0; i < 6; ++i) {
    const float* r = rows[i / 2];
    const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    float v[4];
    for (int c = 0; c < 4; ++c) v[c] = r3[c] + sign * r[c];
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length < 1e-9f) length = 1.0f;
    for (int c = 0; c < 3; ++c) f[i].normal[c] = v[c] / length;
    // Negated to fit the plane convention: v = (1, 0, 0, 1) gives distance -1, so x = -1 lies on
    // the plane.
    f[i].distance = -v[3] / length;
  }
  return f;
}

bool AabbInFrustum(const Frustum& planes, const float lo[3], const float hi[3]) {
  for (const FrustumPlane& p : planes) {
    float d = -p.distance;
    for (int a = 0; a < 3; ++a) d += p.normal[a] * (p.normal[a] >= 0 ? hi[a] : lo[a]);
    if (d < 0) return false;
  }
  return true;
}

}  // namespace drev::render
