/*
 * Converts between quaternions, Euler angles, axes and matrices, with angles in radians.
 * QuatToRotationElements is the common root: the axis, vector and matrix helpers all read the nine
 * elements it writes, so a change of sign or layout there reaches each of them. Two layouts are in
 * use: IKRMath stores the axes as columns in a row-major matrix with the position in elements 3, 7
 * and 11, while MatrixFromRotation writes the transpose for rendering. The conversions expect unit
 * quaternions, and several functions do not normalise their result.
 */
#pragma once
// Vector, quaternion and matrix conventions of the engine, and the math interface.
// Frame: +X right, +Y up, +Z forward. Euler (pitch, yaw, roll) turn about X, Y, Z and
// denote qZ(roll)·qY(yaw)·qX(pitch): pitch first, then yaw, then roll, about world axes.
// A positive yaw turns forward toward +X, a positive pitch turns forward toward -Y.
#include <cmath>

#include "kr_types.h"

inline KRVector MakeVector(float x, float y, float z) { return KRVector{x, y, z}; }
inline KRRotation MakeRotation(float x, float y, float z, float w) { return KRRotation{x, y, z, w}; }

inline KRVector operator+(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline KRVector operator-(const KRVector& a, const KRVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline KRVector operator*(const KRVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

inline float VectorDot(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments fixes the sign: right × up gives forward, as (1,0,0) × (0,1,0) =
// (0,0,1), and up × forward gives right. RotationFromForwardUp depends on this.
inline KRVector VectorCross(const KRVector& a, const KRVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float VectorMagnitude(const KRVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Scales the vector to the length unless it is (nearly) zero.
inline void VectorSetMagnitude(KRVector& v, float length) {
  float l = VectorMagnitude(v);
  // The guard avoids dividing by a length near zero, so the result does not always have the
  // requested length. For (3, 0, 4) and length 10, l is 5 and the factor 2, which gives (6, 0, 8).
  if (l > 1e-5f) v = v * (length / l);
}

// a·b: the rotation b followed by the rotation a.
inline KRRotation QuatMultiply(const KRRotation& a, const KRRotation& b) {
  // The order matters, since a·b and b·a generally differ. The result is built before it is
  // returned, so q = QuatMultiply(q, r) is fine.
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline float QuatLength(const KRRotation& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

// The rotation matrix R(q) into out (elements 0-2, 4-6, 8-10 only).
inline void QuatToRotationElements(const KRRotation& q, float* m) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  // Holds for a unit quaternion. A yaw of 90 degrees is (0, 0.7071, 0, 0.7071), so m[0] and m[10]
  // become 0, m[2] becomes 1 and m[8] becomes -1: the third column, forward, is now +X. The other
  // seven elements are not written, so a caller that needs a full matrix has to fill them.
  m[0] = 1 - 2 * (y * y + z * z); m[1] = 2 * (x * y - w * z);     m[2] = 2 * (x * z + w * y);
  m[4] = 2 * (x * y + w * z);     m[5] = 1 - 2 * (x * x + z * z); m[6] = 2 * (y * z - w * x);
  m[8] = 2 * (x * z - w * y);     m[9] = 2 * (y * z + w * x);     m[10] = 1 - 2 * (x * x + y * y);
}

// The vector turned by the rotation (R(q)·v).
inline KRVector QuatRotate(const KRRotation& q, const KRVector& v) {
  float m[16];
  QuatToRotationElements(q, m);
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

// Same axes as IKRMath::GetRotationAxes, in the order up, right, forward.
inline void RotationToAxes(const KRRotation& q, KRVector& up, KRVector& right, KRVector& forward) {
  float m[16];
  QuatToRotationElements(q, m);
  // The axes are the columns of the matrix, hence the step of 4 between elements. All three
  // outputs have the same type, so swapping up and right in a call compiles without complaint.
  right = {m[0], m[4], m[8]};
  up = {m[1], m[5], m[9]};
  forward = {m[2], m[6], m[10]};
}

// The render side's column-major form of R(q): the axes lie in elements 0-2, 4-6, 8-10.
inline void MatrixFromRotation(KRMatrix& out, const KRRotation& q) {
  float r[16];
  QuatToRotationElements(q, r);
  float* m = out.m;
  // Each group of three takes one column of r, which transposes it. Passing this result to
  // GetMatrixAxes or MatrixToRotation would give the inverse rotation, because they expect the
  // axes in columns.
  m[0] = r[0]; m[1] = r[4]; m[2] = r[8];  m[3] = 0;
  m[4] = r[1]; m[5] = r[5]; m[6] = r[9];  m[7] = 0;
  m[8] = r[2]; m[9] = r[6]; m[10] = r[10]; m[11] = 0;
  m[12] = 0;   m[13] = 0;   m[14] = 0;     m[15] = 1;
}

namespace kr_detail {
// Builds the transposed cofactors, which are the inverse before division by the determinant. inv
// must not be the same array as m, because later lines still read elements that earlier ones would
// have overwritten.
inline void MatrixAdjugate(const float* m, float* inv) {
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
}
}  // namespace kr_detail

// Full inverse without a determinant test (a singular matrix gives non-finite values).
inline void MatrixInverse(KRMatrix& out, const KRMatrix& in) {
  float inv[16];
  kr_detail::MatrixAdjugate(in.m, inv);
  // Expands the determinant along the first four elements using cofactors already computed. For a
  // diagonal of 2, 2, 2, 1, inv[0] is 4 and det is 8, so the first result is 0.5. Nothing is
  // written to out before this, so out and in may be the same matrix.
  float det = in.m[0] * inv[0] + in.m[1] * inv[4] + in.m[2] * inv[8] + in.m[3] * inv[12];
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] / det;
}
// False and the matrix unchanged when |determinant| < 1e-10.
inline bool MatrixInvertInPlace(KRMatrix& m) {
  float inv[16];
  kr_detail::MatrixAdjugate(m.m, inv);
  float det = m.m[0] * inv[0] + m.m[1] * inv[4] + m.m[2] * inv[8] + m.m[3] * inv[12];
  // The determinant falls with the cube of a uniform scale, so small scales can be refused: 0.001
  // gives 1e-9 and passes, 0.0001 gives 1e-12 and does not.
  if (std::fabs(det) < 1e-10f) return false;
  for (int i = 0; i < 16; ++i) m.m[i] = inv[i] / det;
  return true;
}

// The math interface; the engine interfaces inherit these bodies in their first slots.
class IKRMath {
 public:
  virtual ~IKRMath() = default;

  // Columns of R(q); q is not normalised.
  virtual void GetRotationAxes(const KRRotation& q, KRVector& right, KRVector& up, KRVector& forward) {
    // RotationToAxes takes up before right, so the arguments change places here.
    RotationToAxes(q, up, right, forward);
  }
  virtual KRRESULT GetMatrixAxes(const KRMatrix& m, KRVector* right, KRVector* up, KRVector* forward) {
    if (right) *right = {m.m[0], m.m[4], m.m[8]};
    if (up) *up = {m.m[1], m.m[5], m.m[9]};
    if (forward) *forward = {m.m[2], m.m[6], m.m[10]};
    return KR_OK;
  }
  virtual void RotationFromForwardUp(KRRotation& out, const KRVector& forward, const KRVector& up) {
    KRVector f = forward;
    float l = VectorMagnitude(f);
    // Written as a negated comparison so that a NaN length also falls back to +Z.
    if (!(l > 1e-8f)) f = {0, 0, 1};
    else if (l > 1e-5f) f = f * (1.0f / l);
    KRVector r = VectorCross(up, f);
    // With a unit f the cross product has length |up| times the sine of the angle between them, so
    // the test depends on the angle and not on the length of up. A zero up vector also lands here,
    // since 0 <= 0.
    if (VectorMagnitude(r) <= VectorMagnitude(up) * 1e-4f) {
      // World up serves as the substitute unless forward is itself almost vertical, when +Z is
      // used. For forward and up both (0,1,0), r becomes (0,0,1) × (0,1,0) = (-1,0,0).
      KRVector a = std::fabs(f.y) < 0.999f ? KRVector{0, 1, 0} : KRVector{0, 0, 1};
      r = VectorCross(a, f);
    }
    float rl = VectorMagnitude(r);
    if (rl > 1e-5f) r = r * (1.0f / rl);
    // The up axis is rebuilt at right angles to the other two, so the caller's up only decides the
    // roll and need not be perpendicular to forward.
    KRVector u = VectorCross(f, r);
    KRMatrix m;
    m.m[0] = r.x; m.m[1] = u.x; m.m[2] = f.x;  m.m[3] = 0;
    m.m[4] = r.y; m.m[5] = u.y; m.m[6] = f.y;  m.m[7] = 0;
    m.m[8] = r.z; m.m[9] = u.z; m.m[10] = f.z; m.m[11] = 0;
    m.m[12] = 0;  m.m[13] = 0;  m.m[14] = 0;   m.m[15] = 1;
    MatrixToRotation(out, m);
    float ql = QuatLength(out);
    if (ql > 1e-10f) out = {out.x / ql, out.y / ql, out.z / ql, out.w / ql};
  }
  // Shorter-arc linear blend, renormalised; t is not clamped.
  virtual KRRESULT BlendRotations(KRRotation& out, const KRRotation& a, const KRRotation& b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so b is negated when the two point apart. Blending w = 1
    // with w = -1 at t = 0.5 then gives 1 and not 0, which could not be normalised.
    float s = d < 0 ? -1.0f : 1.0f;
    KRRotation r{(1 - t) * a.x + s * t * b.x, (1 - t) * a.y + s * t * b.y, (1 - t) * a.z + s * t * b.z,
                 (1 - t) * a.w + s * t * b.w};
    float l = QuatLength(r);
    if (l > 1e-10f) r = {r.x / l, r.y / l, r.z / l, r.w / l};
    out = r;
    return KR_OK;
  }
  virtual void RotationFromEulerVector(KRRotation& out, const KRVector& euler) {
    // Goes through the virtual call, so replacing RotationFromEuler changes this form too.
    RotationFromEuler(out, euler.x, euler.y, euler.z);
  }
  virtual void RotationFromEuler(KRRotation& out, float pitch, float yaw, float roll) {
    float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    float sr = std::sin(roll / 2), cr = std::cos(roll / 2);
    // These are the terms of qZ·qY·qX multiplied out, and RotationToEuler relies on that order.
    // With yaw π/2 and the other angles 0, sy and cy are 0.7071 and the result is (0, 0.7071, 0,
    // 0.7071).
    out.x = cy * sp * cr - sy * cp * sr;
    out.y = sy * cp * cr + cy * sp * sr;
    out.z = cy * cp * sr - sy * sp * cr;
    out.w = cy * cp * cr + sy * sp * sr;
  }
  // Turns about the rotation's own axes: q ← q·qZ(a) (and X, Y likewise).
  virtual void RotateAboutLocalZ(KRRotation& q, float a) { q = QuatMultiply(q, {0, 0, std::sin(a / 2), std::cos(a / 2)}); }
  // Multiplying on the right turns about the local axis; RotateAboutAxis multiplies on the left
  // for a world axis. The product is not renormalised, so rounding errors build up over many
  // turns.
  virtual void RotateAboutLocalX(KRRotation& q, float a) { q = QuatMultiply(q, {std::sin(a / 2), 0, 0, std::cos(a / 2)}); }
  virtual void RotateAboutLocalY(KRRotation& q, float a) { q = QuatMultiply(q, {0, std::sin(a / 2), 0, std::cos(a / 2)}); }
  // The exact inverse of RotationFromEuler (pitch, yaw, roll in x, y, z).
  virtual void RotationToEuler(const KRRotation& q, KRVector& euler) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    euler.x = std::atan2(2 * (y * z + w * x), 1 - 2 * (x * x + y * y));
    float s = 2 * (w * y - x * z);
    // The clamp keeps rounding from pushing s just past 1, where asin gives NaN. Yaw comes back
    // within ±π/2, so a larger one returns as other angles for the same rotation: 135 degrees
    // becomes yaw 45 with pitch and roll 180.
    euler.y = std::asin(s < -1 ? -1 : (s > 1 ? 1 : s));
    euler.z = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
  }
  // Not normalised.
  virtual void MatrixToRotation(KRRotation& out, const KRMatrix& mat) {
    const float* m = mat.m;
    float tr = m[0] + m[5] + m[10];
    // The branches pick a component that is not near zero to divide by. Here s is 2w, so for the
    // identity tr is 3, s is 2, k is 0.25 and w is 1.
    if (tr > 0) {
      float s = std::sqrt(tr + 1), k = 0.5f / s;
      out = {(m[9] - m[6]) * k, (m[2] - m[8]) * k, (m[4] - m[1]) * k, 0.25f / k};
    } else if (m[0] > m[5] && m[0] > m[10]) {
      // Here s is four times x. A half turn about X has the diagonal 1, -1, -1, so s is 2 *
      // sqrt(4) = 4 and x is 1.
      float s = 2 * std::sqrt(1 + m[0] - m[5] - m[10]);
      out = {s / 4, (m[4] + m[1]) / s, (m[8] + m[2]) / s, (m[9] - m[6]) / s};
    } else if (m[5] > m[10]) {
      float s = 2 * std::sqrt(1 + m[5] - m[0] - m[10]);
      out = {(m[4] + m[1]) / s, s / 4, (m[9] + m[6]) / s, (m[2] - m[8]) / s};
    } else {
      float s = 2 * std::sqrt(1 + m[10] - m[0] - m[5]);
      out = {(m[8] + m[2]) / s, (m[9] + m[6]) / s, s / 4, (m[4] - m[1]) / s};
    }
  }
  // A turn about a world axis (not normalised): q ← (axis·sin(a/2), cos(a/2))·q.
  virtual void RotateAboutAxis(KRRotation& q, const KRVector& axis, float a) {
    // The axis needs unit length, since its length scales the vector part and any other length
    // leaves q no longer a unit quaternion.
    float s = std::sin(a / 2);
    q = QuatMultiply({axis.x * s, axis.y * s, axis.z * s, std::cos(a / 2)}, q);
  }
  virtual KRRESULT BuildTransformMatrix(KRMatrix& out, const KRVector& pos, const KRRotation& q) {
    // Has to come before the position is stored, because RotationToMatrix zeroes elements 3, 7 and
    // 11. The finished matrix rotates a column vector first and then moves it by pos.
    RotationToMatrix(out, q);
    out.m[3] = pos.x;
    out.m[7] = pos.y;
    out.m[11] = pos.z;
    return KR_OK;
  }
  virtual void RotationToMatrix(KRMatrix& out, const KRRotation& q) {
    QuatToRotationElements(q, out.m);
    // Fills the seven elements that QuatToRotationElements leaves alone, so no old contents of out
    // remain.
    out.m[3] = out.m[7] = out.m[11] = 0;
    out.m[12] = out.m[13] = out.m[14] = 0;
    out.m[15] = 1;
  }
};
