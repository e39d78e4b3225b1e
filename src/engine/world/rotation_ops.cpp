/*
 * Quaternion and matrix arithmetic on plain values, with no state between calls. Rotations
 * normally stay as quaternions, which are composed, applied to vectors and blended here;
 * conversion to and from matrices serves callers that hold node transforms in that form. The
 * matrix formulas, the vector rotation and the conjugate used as an inverse hold for unit
 * quaternions only, and just the blend renormalises its result, so callers must keep their inputs
 * at unit length.
 */
#include "engine/world/rotation_ops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace drev::compat {

namespace {
float FlipSign(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  bits ^= 0x80000000u;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

// Equals the inverse only for a unit q. The sign bits are toggled directly, so a zero component
// changes sign too.
void QuatConjugate(const KRRotation& q, KRRotation& out) {
  out = {FlipSign(q.x), FlipSign(q.y), FlipSign(q.z), q.w};
}

// The product applies b first and then a. It is built in a local, so out may be the same object as
// a or b.
void QuatMultiply(const KRRotation& a, const KRRotation& b, KRRotation& out) {
  KRRotation r;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out = r;
}

// Needs a unit q, since nothing here divides by its length. For a quarter turn about y, q = (0,
// 0.7071, 0, 0.7071) and v = (0, 0, 1) give tx = 1.414 and a result of (1, 0, 0).
void QuatRotate(const KRRotation& q, const KRVector& v, KRVector& out) {
  // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
  float tx = 2 * (q.y * v.z - q.z * v.y);
  float ty = 2 * (q.z * v.x - q.x * v.z);
  float tz = 2 * (q.x * v.y - q.y * v.x);
  KRVector r;
  r.x = v.x + q.w * tx + (q.y * tz - q.z * ty);
  r.y = v.y + q.w * ty + (q.z * tx - q.x * tz);
  r.z = v.z + q.w * tz + (q.x * ty - q.y * tx);
  out = r;
}

void QuatSlerp(const KRRotation& a, const KRRotation& b0, float t, KRRotation& out) {
  KRRotation b = b0;
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; negating b when the dot product is negative makes the blend
  // take the shorter arc.
  if (d < 0) {
    d = -d;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  KRRotation r;
  // Nearly equal rotations are blended linearly, because sqrt(1 - d^2) nears zero there. This also
  // keeps a d rounded slightly above 1 away from acos.
  if (d > 0.9995f) {
    r = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  } else {
    // Sampling runs this for every node of every animated object, so it takes one sine and
    // cosine pair: sin(theta) = sqrt(1 - d^2) and sin((1-t)theta) = sin(theta)cos(t theta) -
    // d sin(t theta).
    const float theta = std::acos(d);
    const float inv = 1.0f / std::sqrt(1.0f - d * d);
    float sinT, cosT;
    ::sincosf(t * theta, &sinT, &cosT);
    const float wb = sinT * inv, wa = cosT - d * wb;
    r = {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  }
  const float len2 = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
  // A result of almost no length is passed on as it is rather than divided by near zero.
  if (len2 > 1e-8f) {
    const float inv = 1.0f / std::sqrt(len2);
    r = {r.x * inv, r.y * inv, r.z * inv, r.w * inv};
  }
  out = r;
}

KRRotation MatrixToQuat(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                        float m22) {
  KRRotation q;
  float trace = m00 + m11 + m22;
  // Each branch takes its root from a component that is not near zero, so the divisions by s stay
  // stable. A half turn about x has the diagonal 1, -1, -1: the trace is -1, s = 4 and q = (1, 0,
  // 0, 0).
  if (trace > 0) {
    float s = 0.5f / std::sqrt(trace + 1);
    q.w = 0.25f / s;
    q.x = (m21 - m12) * s;
    q.y = (m02 - m20) * s;
    q.z = (m10 - m01) * s;
  } else if (m00 > m11 && m00 > m22) {
    float s = 2 * std::sqrt(1 + m00 - m11 - m22);
    q = {s / 4, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = 2 * std::sqrt(1 + m11 - m00 - m22);
    q = {(m01 + m10) / s, s / 4, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = 2 * std::sqrt(1 + m22 - m00 - m11);
    q = {(m02 + m20) / s, (m12 + m21) / s, s / 4, (m10 - m01) / s};
  }
  return q;
}

KRRotation NodeMatrixToQuat(const float* m) {
  // Elements 3, 7 and 11 are the translation and are skipped.
  return MatrixToQuat(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
}

void QuatToMatrix(const KRRotation& q, float o[9]) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  o[0] = 1 - 2 * (y * y + z * z); o[1] = 2 * (x * y - w * z);     o[2] = 2 * (x * z + w * y);
  o[3] = 2 * (x * y + w * z);     o[4] = 1 - 2 * (x * x + z * z); o[5] = 2 * (y * z - w * x);
  o[6] = 2 * (x * z - w * y);     o[7] = 2 * (y * z + w * x);     o[8] = 1 - 2 * (x * x + y * y);
}

void NodeTransformToMatrix(const NodeTransform& t, float o[16]) {
  float r[9];
  QuatToMatrix(t.rotation, r);
  o[0] = r[0]; o[1] = r[1]; o[2] = r[2];  o[3] = t.position.x;
  o[4] = r[3]; o[5] = r[4]; o[6] = r[5];  o[7] = t.position.y;
  o[8] = r[6]; o[9] = r[7]; o[10] = r[8]; o[11] = t.position.z;
  o[12] = 0;   o[13] = 0;   o[14] = 0;    o[15] = 1;
}

}  // namespace drev::compat
