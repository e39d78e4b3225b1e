#pragma once
// View-frustum planes and the box test every culling step of the renderer uses.
#include <array>

namespace drev::render {

// Inside when normal . p - distance >= 0.
struct FrustumPlane {
  float normal[3] = {0, 0, 0};
  float distance = 0;
};
// Left, right, bottom, top, near, far.
using Frustum = std::array<FrustumPlane, 6>;

// From a column-major view-projection; a degenerate row gives a plane of length 1 instead
// of a division by zero.
Frustum FrustumFromMatrix(const float* view_projection);
// False when the box lies wholly outside one plane (its corner furthest along the
// normal is behind it); touching counts as inside.
bool AabbInFrustum(const Frustum& planes, const float box_min[3], const float box_max[3]);

}  // namespace drev::render
