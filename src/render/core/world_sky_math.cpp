/*
 * Maps an eye in the world to a camera in the sky room, scales fog distances to that room and
 * rebuilds a view matrix around the new position.
 */
#include "render/core/world_sky.h"

#include <algorithm>

namespace drev::render {

std::array<float, 3> SkyCameraPosition(const SkyDefinition& sky, const float wmin[3], const float wmax[3],
                                       const float eye[3]) {
  std::array<float, 3> s{};
  for (int k = 0; k < 3; ++k) {
    const float extent = wmax[k] - wmin[k];
    // World 0 to 1000, eye at 250: f is 0.25, so an inner box of 10 to 30 gives 15.
    const float f = extent > 0.001f ? std::clamp((eye[k] - wmin[k]) / extent, 0.0f, 1.0f) : 0.5f;
    s[k] = sky.inner_min[k] + (sky.inner_max[k] - sky.inner_min[k]) * f;
  }
  return s;
}

float SkyFogDistanceScale(const SkyDefinition& sky) {
  float sum = 0;
  for (int k = 0; k < 3; ++k) {
    const float outer = sky.outer_max[k] - sky.outer_min[k];
    // Ratios 0.2, 0.4 and a flat axis average (0.2 + 0.4 + 1) / 3, about 0.53.
    sum += outer > 0.001f ? (sky.inner_max[k] - sky.inner_min[k]) / outer : 1.0f;
  }
  return sum / 3.0f;
}

Mat4 ViewWithEyeAt(const float* view, const float p[3]) {
  Mat4 v;
  std::copy(view, view + 16, v.begin());
  // Column-major translation is minus rotation times position: unrotated, (10, 0, 5) gives (-10,
  // 0, -5).
  for (int r = 0; r < 3; ++r) v[12 + r] = -(view[r] * p[0] + view[4 + r] * p[1] + view[8 + r] * p[2]);
  return v;
}

}  // namespace drev::render
