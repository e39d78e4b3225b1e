/*
 * Builds and inverts the 4 x 4 matrices used for cameras, stored column by column with the
 * translation in elements 12 to 14. Mat4CameraView takes its axes from Mat4FromQuaternion and
 * yields a view space looking down -z, which is what Mat4Perspective expects. The functions share
 * no state.
 */
#include "render/core/mat4.h"

namespace drev::render {

bool Mat4Invert(const float* m, float* out) {
  // Filled with the transposed cofactors first and copied at the end, so out may be the same array
  // as m.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The zero test has no tolerance, so small scales still invert: a uniform scale of 0.01 has
  // determinant 1e-6 and inverts to 100. On failure out receives the identity, so a caller that
  // ignores the result still has a usable matrix.
  if (det == 0.0f || !std::isfinite(det)) {
    const Mat4 id = Mat4Identity();
    for (int i = 0; i < 16; ++i) out[i] = id[i];
    return false;
  }
  const float k = 1.0f / det;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] * k;
  return true;
}

Mat4 Mat4FromQuaternion(float x, float y, float z, float w) {
  const float len = std::sqrt(x * x + y * y + z * z + w * w);
  // The formulas below hold for unit quaternions only: y = w = 1 used as it stands would give m[0]
  // = -1 instead of 0. A zero or NaN length falls through to the identity rotation.
  if (len > 1e-12f) {
    x /= len;
    y /= len;
    z /= len;
    w /= len;
  } else {
    x = y = z = 0;
    w = 1;
  }
  Mat4 m = Mat4Identity();
  // A quarter turn about y (y = w = 0.7071) gives a first column of (0, 0, -1) and a third of (1,
  // 0, 0).
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + w * z);
  m[2] = 2 * (x * z - w * y);
  m[4] = 2 * (x * y - w * z);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + w * x);
  m[8] = 2 * (x * z + w * y);
  m[9] = 2 * (y * z - w * x);
  m[10] = 1 - 2 * (x * x + y * y);
  return m;
}

Mat4 Mat4CameraView(const float p[3], float qx, float qy, float qz, float qw) {
  const Mat4 r = Mat4FromQuaternion(qx, qy, qz, qw);
  const float right[3] = {r[0], r[1], r[2]};
  const float up[3] = {r[4], r[5], r[6]};
  const float fwd[3] = {r[8], r[9], r[10]};
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // The camera axes become rows, which inverts the rotation, and the dot products move p to the
  // origin. Forward is the rotated +z and is negated here, so the matrix also reverses handedness.
  // Unrotated at (0, 0, 5), the camera sees the point (0, 0, 15) at z = -15 + 5 = -10.
  return {right[0], up[0], -fwd[0], 0, right[1],       up[1],        -fwd[1],     0,
          right[2], up[2], -fwd[2], 0, -dot(right, p), -dot(up, p), dot(fwd, p), 1};
}

// fov_y is the full vertical angle in radians; near_z and far_z are positive distances and must
// differ.
Mat4 Mat4Perspective(float fov_y, float aspect, float near_z, float far_z) {
  const float f = 1.0f / std::tan(fov_y / 2.0f);
  Mat4 m{};
  m[0] = f / (aspect > 0 ? aspect : 1.0f);
  m[5] = f;
  // Maps depth to the range -1 to 1 after the divide by w = -z. With near 1 and far 3, m[10] is -2
  // and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
  m[10] = (far_z + near_z) / (near_z - far_z);
  m[11] = -1.0f;
  m[14] = 2.0f * far_z * near_z / (near_z - far_z);
  return m;
}

}  // namespace drev::render
