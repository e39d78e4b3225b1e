/*
 * Converts between Euler angles and quaternions and moves position-and-rotation frames about pivot
 * points, keeping no state. EulerToQuat sets the yaw, pitch, roll order that the pivot functions
 * and EulerOffsetBetween build on, and QuatToEuler reads the angles back in that same order.
 */
#include "vr/pose_ops.h"

#include <algorithm>
#include <cmath>

#include "engine/world/rotation_ops.h"

namespace drev::vr {

Vec3 TransformOffset(const Vec3& origin, const Quat& q, const Vec3& offset, float s) {
  return Add(origin, Rotate(q, Scale(offset, s)));
}

Quat EulerToQuat(float pitch, float yaw, float roll) {
  const Quat qz{0, 0, std::sin(roll * 0.5f), std::cos(roll * 0.5f)};
  return Mul(Mul(YawQuat(yaw), PitchQuat(pitch)), qz);
}

Euler QuatToEuler(const Quat& q) {
  Euler e;
  // Rounding can push the sine slightly past 1, where asin would give NaN, so it is clamped first.
  e.pitch = std::asin(std::clamp(2.0f * (q.w * q.x - q.z * q.y), -1.0f, 1.0f));
  e.pitch = std::clamp(e.pitch, -1.553343f, 1.553343f);
  e.yaw = std::atan2(2.0f * (q.w * q.y + q.z * q.x), 1.0f - 2.0f * (q.y * q.y + q.x * q.x));
  e.roll = std::atan2(2.0f * (q.w * q.z + q.y * q.x), 1.0f - 2.0f * (q.z * q.z + q.x * q.x));
  return e;
}

void RotateAboutPivot(const Vec3& p, const Quat& R, const Vec3& a, float pitch, float yaw, float roll, const Vec3& b,
                      Vec3* out_position, Quat* out_rotation) {
  const Quat r = Mul(R, EulerToQuat(pitch, yaw, roll));
  *out_position = Sub(Add(p, Rotate(R, a)), Rotate(r, b));
  *out_rotation = r;
}

void UnrotateAboutPivot(const Vec3& p, const Quat& R, float pitch, float yaw, float roll, const Vec3& b, const Vec3& a,
                        Vec3* out_position, Quat* out_rotation) {
  // The offset was multiplied on the right, so its conjugate on the right gives back the rotation
  // from before it.
  const Quat r = Mul(R, Conjugate(EulerToQuat(pitch, yaw, roll)));
  *out_position = Add(Sub(p, Rotate(r, b)), Rotate(R, a));
  *out_rotation = r;
}

Euler EulerOffsetBetween(const Quat& R, float pitch, float yaw, float roll, const Quat& T) {
  // The offset already in R is taken out first, so the result replaces the old angles and is not
  // added to them.
  return QuatToEuler(Mul(Conjugate(Mul(R, Conjugate(EulerToQuat(pitch, yaw, roll)))), T));
}

void LocalOffsets(const Vec3& a, const Quat& Ra, const Vec3& b, const Vec3& c, const Quat& Rc, const Vec3& d,
                  Vec3* first, Vec3* second) {
  *first = Rotate(Conjugate(Ra), Sub(b, a));
  *second = Rotate(Conjugate(Rc), Sub(d, c));
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
  Quat out;
  drev::compat::QuatSlerp(a, b, t, out);
  return out;
}

}  // namespace drev::vr
