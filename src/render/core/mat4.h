#pragma once
// Column-major 4x4 matrices as GL takes them: element (row r, column c) at [4c + r]; a
// view-projection is projection x view.
#include <array>
#include <cmath>

namespace drev::render {

using Mat4 = std::array<float, 16>;

inline Mat4 Mat4Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat4 Mat4Translation(float x, float y, float z) {
  Mat4 m = Mat4Identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// a x b.
inline Mat4 Mat4Multiply(const float* a, const float* b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = s;
    }
  return out;
}

// The eye point of a rigid view matrix: minus the transposed rotation applied to its
// translation column.
inline std::array<float, 3> ViewEyePosition(const float* view) {
  std::array<float, 3> eye{};
  for (int c = 0; c < 3; ++c)
    eye[c] = -(view[4 * c + 0] * view[12] + view[4 * c + 1] * view[13] + view[4 * c + 2] * view[14]);
  return eye;
}

// The transpose.
inline Mat4 Mat4Transpose(const float* m) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[4 * c + r] = m[4 * r + c];
  return out;
}

// The general inverse; false (identity out) for a singular matrix.
bool Mat4Invert(const float* m, float* out);

// Rotation of the quaternion (x, y, z, w, normalised on the way) as a column-major matrix.
Mat4 Mat4FromQuaternion(float x, float y, float z, float w);

// m applied to the point (x, y, z, 1).
inline std::array<float, 3> Mat4TransformPoint(const float* m, const float p[3]) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// The game's camera (left-handed world, y up, looking along the rotated +z) as a GL view:
// rows right, up and -forward, so the world is mirrored into GL's right-handed eye space
// (world polygons wound clockwise on screen face the camera).
Mat4 Mat4CameraView(const float position[3], float qx, float qy, float qz, float qw);
// GL perspective: vertical field of view in radians, width / height, near and far.
Mat4 Mat4Perspective(float fov_y, float aspect, float near_z, float far_z);

}  // namespace drev::render
