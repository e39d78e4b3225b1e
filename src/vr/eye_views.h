#pragma once
// Per-eye view and projection matrices from the latched OpenXR views: the asymmetric
// field-of-view projection and its convergence shift. Matrices are 4x4 floats in
// column-major order (element (row r, column c) at 4c + r), OpenGL clip space.
#include "vr/vr_math.h"

namespace drev::vr {

struct EyePose {
  Quat orientation;
  Vec3 position;
};
struct EyeFov {
  float left = 0, right = 0, up = 0, down = 0;  // radians; left and down negative
};

struct EyeViews {
  float view[2][16] = {};
  float projection[2][16] = {};
  Vec3 position[2];
  // The viewing direction of eye 0: minus the third row of its view rotation.
  Vec3 Forward() const;
  // The midpoint of the two eye positions.
  Vec3 HeadCentre() const;
};

void ComputeEyeViews(EyeViews* out, const EyePose poses[2], const EyeFov fovs[2], float near_plane, float far_plane);
void PoseToViewMatrix(const EyePose& pose, float out[16]);
void FovProjection(const EyeFov& fov, float near_plane, float far_plane, float out[16]);
// Subtracts (eye offset / distance) × m(0,0) from m(0,2) when the distance exceeds 0.001.
void ShiftProjectionForConvergence(float projection[16], float eye_offset, float convergence_distance);

}  // namespace drev::vr
