#pragma once
// Sky geometry of the world pass: the sky room's boxes and where the sky camera stands
// inside it for an eye in the world (parallax for near sky objects).
#include <array>

#include "render/core/mat4.h"

namespace drev::render {

struct SkyDefinition {
  float outer_min[3] = {0, 0, 0}, outer_max[3] = {0, 0, 0};  // the sky room
  float inner_min[3] = {0, 0, 0}, inner_max[3] = {0, 0, 0};  // where the sky camera may stand
  bool present = false;
};

// The eye's place in the world box (clamped to 0..1 per axis, 0.5 on a flat axis) carried
// into the inner box.
std::array<float, 3> SkyCameraPosition(const SkyDefinition& sky, const float world_min[3], const float world_max[3],
                                       const float eye[3]);
// Mean over the axes of inner extent / outer extent (1 on a flat outer axis).
float SkyFogDistanceScale(const SkyDefinition& sky);
// The view with its eye moved to position (rotation kept).
Mat4 ViewWithEyeAt(const float* view, const float position[3]);

}  // namespace drev::render
