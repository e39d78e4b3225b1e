/*
 * Builds each eye's view and projection matrix from its pose and field of view. The convergence
 * shift is a separate step on a finished projection, and has to be repeated after each rebuild
 * because the projection is rewritten whole.
 */
#include "vr/eye_views.h"

#include <cmath>

namespace drev::vr {

Vec3 EyeViews::Forward() const { return {-view[0][2], -view[0][6], -view[0][10]}; }

Vec3 EyeViews::HeadCentre() const { return Scale(Add(position[0], position[1]), 0.5f); }

void PoseToViewMatrix(const EyePose& pose, float m[16]) {
  // The quaternion must be of unit length: the transpose used below is the inverse only for a pure
  // rotation.
  const Quat& q = pose.orientation;
  // Rotation R of q, row-major r[row][col].
  const float r[3][3] = {{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w), 2 * (q.x * q.z + q.y * q.w)},
                         {2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w)},
                         {2 * (q.x * q.z - q.y * q.w), 2 * (q.y * q.z + q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y)}};
  const Vec3& p = pose.position;
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  // Upper 3x3 = Rᵀ: element (row i, column j) = r[j][i].
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * j + i] = r[j][i];
  // Translation = −Rᵀp.
  for (int i = 0; i < 3; ++i) m[12 + i] = -(r[0][i] * p.x + r[1][i] * p.y + r[2][i] * p.z);
  m[15] = 1.0f;
}

void FovProjection(const EyeFov& fov, float n, float f, float m[16]) {
  const float tl = std::tan(fov.left), tr = std::tan(fov.right), tu = std::tan(fov.up), td = std::tan(fov.down);
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = 2.0f / (tr - tl);
  m[5] = 2.0f / (tu - td);
  // Zero for a symmetric view; unequal left and right angles move the centre sideways.
  m[8] = (tr + tl) / (tr - tl);
  m[9] = (tu + td) / (tu - td);
  m[10] = -(f + n) / (f - n);
  m[14] = -2.0f * f * n / (f - n);
  m[11] = -1.0f;
}

void ShiftProjectionForConvergence(float m[16], float eye_offset, float distance) {
  // With an offset of 0.032, a distance of 2 and m[0] of 1, m[8] drops by 0.016.
  if (distance > 0.001f) m[8] -= (eye_offset / distance) * m[0];
}

void ComputeEyeViews(EyeViews* out, const EyePose poses[2], const EyeFov fovs[2], float n, float f) {
  for (int eye = 0; eye < 2; ++eye) {
    out->position[eye] = poses[eye].position;
    PoseToViewMatrix(poses[eye], out->view[eye]);
    FovProjection(fovs[eye], n, f, out->projection[eye]);
  }
}

}  // namespace drev::vr
