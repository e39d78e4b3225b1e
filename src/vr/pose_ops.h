#pragma once
// Small pose operations the body update, the weapon mount, the camera interpolation and
// the calibration share. Euler angles are radians: pitch about x, yaw about y, roll about z.
#include "vr/vr_math.h"

namespace drev::vr {

// origin + q applied to (s x offset).
Vec3 TransformOffset(const Vec3& origin, const Quat& q, const Vec3& offset, float s);
// Qy(yaw) x Qx(pitch) x Qz(roll).
Quat EulerToQuat(float pitch, float yaw, float roll);
struct Euler {
  float pitch = 0, yaw = 0, roll = 0;
};
// The inverse of EulerToQuat; pitch is kept within +-89 degrees.
Euler QuatToEuler(const Quat& q);
// Turns a frame (p, R) by the Euler offset about the point a (in the frame) and then moves it
// so that its point b lands where a was: R' = R x E, p' = p + R a - R' b.
void RotateAboutPivot(const Vec3& p, const Quat& R, const Vec3& a, float pitch, float yaw, float roll, const Vec3& b,
                      Vec3* out_position, Quat* out_rotation);
// Undoes RotateAboutPivot: R' = R x conj(E), p' = p - R' b + R a (the pivot points in the
// opposite order: b here is the a given to RotateAboutPivot).
void UnrotateAboutPivot(const Vec3& p, const Quat& R, float pitch, float yaw, float roll, const Vec3& b, const Vec3& a,
                        Vec3* out_position, Quat* out_rotation);
// The Euler offset that turns the un-offset frame of R into T.
Euler EulerOffsetBetween(const Quat& R, float pitch, float yaw, float roll, const Quat& T);
// Ra^-1 (b - a) and Rc^-1 (d - c).
void LocalOffsets(const Vec3& a, const Quat& Ra, const Vec3& b, const Vec3& c, const Quat& Rc, const Vec3& d,
                  Vec3* first, Vec3* second);
// Spherical blend from a toward b by t (the shorter arc).
Quat Slerp(const Quat& a, const Quat& b, float t);

}  // namespace drev::vr
