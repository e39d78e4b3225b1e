#pragma once
// Small vector and quaternion helpers shared by the VR session, the controller input and
// the geometry routines. Quaternions are (x, y, z, w); stage space is metres, y up,
// right-handed, a view looking along -z. They are the engine's own value types, so node
// poses of the model service (position and rotation) are VR poses as they stand.
#include "engine/server/interface/kr_types.h"

namespace drev::vr {

using Vec3 = ::KRVector;
using Quat = ::KRRotation;

Vec3 Add(const Vec3& a, const Vec3& b);
Vec3 Sub(const Vec3& a, const Vec3& b);
Vec3 Scale(const Vec3& a, float s);
float Dot(const Vec3& a, const Vec3& b);
Vec3 Cross(const Vec3& a, const Vec3& b);
float Length(const Vec3& a);
// The unit vector, or `fallback` when the length is not above `epsilon`.
Vec3 Normalize(const Vec3& a, float epsilon = 1e-6f, Vec3 fallback = {});

// a ⊗ b: b applied first.
Quat Mul(const Quat& a, const Quat& b);
Quat Conjugate(const Quat& q);
// The unit quaternion, or `fallback` when the norm is below `epsilon`.
Quat NormalizeQuat(const Quat& q, float epsilon = 1e-8f, Quat fallback = {});
Vec3 Rotate(const Quat& q, const Vec3& v);
// (0, sin(a/2), 0, cos(a/2)) and (sin(a/2), 0, 0, cos(a/2)).
Quat YawQuat(float angle);
Quat PitchQuat(float angle);
// R(a) about the vertical axis: x' = x·cos a + z·sin a, z' = z·cos a − x·sin a.
Vec3 RotateAboutVertical(const Vec3& v, float angle);
// The head's yaw about the vertical axis with the sign turned, as the input mapping
// and the recentre use it: atan2(−2(y·w + x·z), 1 − 2(x² + y²)).
float HeadTurnAngle(const Quat& q);

}  // namespace drev::vr
