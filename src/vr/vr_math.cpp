/*
 * Plain value arithmetic on vectors and quaternions with no shared state, so calls may come in any
 * order. Normalize and Rotate are built from the basic vector operations, and both normalizers
 * return a given fallback where a tiny length would spoil the division.
 */
#include "vr/vr_math.h"

#include <cmath>

namespace drev::vr {

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

Vec3 Normalize(const Vec3& a, float epsilon, Vec3 fallback) {
  const float n = Length(a);
  // Written as n > epsilon so that a NaN length also ends in the fallback.
  return n > epsilon ? Scale(a, 1.0f / n) : fallback;
}

Quat Mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Quat NormalizeQuat(const Quat& q, float epsilon, Quat fallback) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (n < epsilon) return fallback;
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Needs a unit quaternion; another norm would distort the vector as well as turn it.
Vec3 Rotate(const Quat& q, const Vec3& v) {
  // v + 2w(u × v) + 2u × (u × v), with u the vector part.
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = Scale(Cross(u, v), 2.0f);
  return Add(Add(v, Scale(t, q.w)), Cross(u, t));
}

Quat YawQuat(float angle) { return {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)}; }
Quat PitchQuat(float angle) { return {std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)}; }

// A quarter turn takes (0, 0, -1) to (-1, 0, 0), the same way YawQuat turns it.
Vec3 RotateAboutVertical(const Vec3& v, float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {v.x * c + v.z * s, v.y, v.z * c - v.x * s};
}

// For a pure yaw this undoes YawQuat with the opposite sign: YawQuat(0.5) gives -0.5.
float HeadTurnAngle(const Quat& q) {
  return std::atan2(-2.0f * (q.y * q.w + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

}  // namespace drev::vr
