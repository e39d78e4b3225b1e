#pragma once
// Column-major 4x4 matrices as GL takes them: element (row r, column c) at [4c + r]; a
// view-projection is projection x view.
#include <array>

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

}  // namespace drev::render
