/*
 * Checks the quaternion and matrix helpers against one another and against angles that can be
 * worked out by hand. Test rotations are built from an axis and an angle, run through the helpers,
 * and compared component by component within a small tolerance. Quaternions are stored x, y, z, w,
 * and matrices row by row, acting on column vectors.
 */
#include "engine/world/rotation_ops.h"

#include <cmath>

#include <gtest/gtest.h>

namespace drev::compat {
namespace {

// The axis may have any length but zero, since the sine is divided by that length. The angle is in
// radians.
KRRotation AxisAngle(float x, float y, float z, float angle) {
  float l = std::sqrt(x * x + y * y + z * z);
  float s = std::sin(angle / 2) / l;
  return {x * s, y * s, z * s, std::cos(angle / 2)};
}

// q and -q are the same rotation but fail here, so a caller has to line up the signs first where
// they may differ.
void ExpectQuatNear(const KRRotation& a, const KRRotation& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

TEST(RotationOps, RotateMatchesMatrixAndConjugateUndoes) {
  KRRotation q = AxisAngle(0.267f, 0.534f, 0.802f, 1.1f);
  KRVector v{3, -2, 5}, r, back;
  QuatRotate(q, v, r);
  float m[9];
  QuatToMatrix(q, m);
  EXPECT_NEAR(r.x, m[0] * v.x + m[1] * v.y + m[2] * v.z, 1e-4f);
  EXPECT_NEAR(r.y, m[3] * v.x + m[4] * v.y + m[5] * v.z, 1e-4f);
  EXPECT_NEAR(r.z, m[6] * v.x + m[7] * v.y + m[8] * v.z, 1e-4f);
  // The conjugate undoes a rotation only for unit quaternions, which AxisAngle yields.
  KRRotation inv;
  QuatConjugate(q, inv);
  QuatRotate(inv, r, back);
  EXPECT_NEAR(back.x, v.x, 1e-4f);
  EXPECT_NEAR(back.y, v.y, 1e-4f);
  EXPECT_NEAR(back.z, v.z, 1e-4f);

  // 90 degrees about y takes +z to +x.
  QuatRotate(AxisAngle(0, 1, 0, float(M_PI / 2)), {0, 0, 1}, r);
  EXPECT_NEAR(r.x, 1, 1e-6f);
  EXPECT_NEAR(r.z, 0, 1e-6f);
}

TEST(RotationOps, MultiplyComposesRightFirst) {
  KRRotation a = AxisAngle(1, 0, 0, 0.7f), b = AxisAngle(0, 1, 0, -0.4f), ab;
  QuatMultiply(a, b, ab);
  KRVector v{1, 2, 3}, viaB, viaAB, direct;
  QuatRotate(b, v, viaB);
  QuatRotate(a, viaB, direct);
  QuatRotate(ab, v, viaAB);
  EXPECT_NEAR(viaAB.x, direct.x, 1e-5f);
  EXPECT_NEAR(viaAB.y, direct.y, 1e-5f);
  EXPECT_NEAR(viaAB.z, direct.z, 1e-5f);
}

TEST(RotationOps, ConjugateOfIdentityComparesEqual) {
  KRRotation out;
  QuatConjugate(KRRotation{}, out);
  // Negating x turns 0 into -0, which still compares equal to 0 but has its sign bit set.
  EXPECT_TRUE(std::signbit(out.x));
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.w, 1.0f);
}

TEST(RotationOps, SlerpEdges) {
  KRRotation q = AxisAngle(0, 0, 1, 0.9f), out;
  KRRotation neg{-q.x, -q.y, -q.z, -q.w};
  // Blending q with -q directly would give zero halfway, so one end has to be negated first; the
  // result is then q itself.
  QuatSlerp(q, neg, 0.5f, out);
  ExpectQuatNear(out, q);

  // One degree apart: the lerp branch, still unit length.
  KRRotation a = AxisAngle(0, 1, 0, 0.3f), b = AxisAngle(0, 1, 0, 0.3f + float(M_PI / 180));
  QuatSlerp(a, b, 0.5f, out);
  EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w), 1.0f, 1e-6f);
  ExpectQuatNear(out, AxisAngle(0, 1, 0, 0.3f + float(M_PI / 360)), 1e-4f);

  // Far apart: the spherical branch hits the midpoint angle.
  QuatSlerp(KRRotation{}, AxisAngle(1, 0, 0, 2.0f), 0.25f, out);
  ExpectQuatNear(out, AxisAngle(1, 0, 0, 0.5f), 1e-5f);
}

TEST(RotationOps, MatrixRoundTripsThroughEveryBranch) {
  // The trace is 1 + 2 cos(angle): about 2.76 for 0.5 rad but -0.98 for 3.0, where the largest
  // diagonal element is the one on the turning axis.
  struct Case {
    KRRotation q;
  } cases[] = {{AxisAngle(0, 1, 0, 0.5f)},          {AxisAngle(1, 0, 0, 3.0f)},
               {AxisAngle(0, 1, 0, 3.0f)},          {AxisAngle(0, 0, 1, 3.0f)},
               {AxisAngle(0.6f, 0.0f, 0.8f, 2.5f)}};
  for (const Case& c : cases) {
    float m[9];
    QuatToMatrix(c.q, m);
    KRRotation back = MatrixToQuat(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    if (back.w * c.q.w + back.x * c.q.x + back.y * c.q.y + back.z * c.q.z < 0)
      back = {-back.x, -back.y, -back.z, -back.w};
    ExpectQuatNear(back, c.q, 1e-4f);
  }
  // 180 degrees about y: trace -1, the m11 branch.
  KRRotation half = MatrixToQuat(-1, 0, 0, 0, 1, 0, 0, 0, -1);
  // A half turn has w = 0, so the negated quaternion would fit equally well; this pins the
  // positive one.
  ExpectQuatNear(half, {0, 1, 0, 0});
}

TEST(RotationOps, NodeTransformMatrixLayout) {
  NodeTransform t;
  EXPECT_EQ(t.rotation.w, 1.0f);
  t.position = {4, 5, 6};
  t.rotation = AxisAngle(0, 0, 1, float(M_PI / 2));
  float m[16];
  NodeTransformToMatrix(t, m);
  // The translation sits in the last column, at elements 3, 7 and 11.
  EXPECT_FLOAT_EQ(m[3], 4);
  EXPECT_FLOAT_EQ(m[7], 5);
  EXPECT_FLOAT_EQ(m[11], 6);
  EXPECT_FLOAT_EQ(m[15], 1);
  EXPECT_FLOAT_EQ(m[12], 0);
  // Column 0 is the image of +x: +y for 90 degrees about z.
  EXPECT_NEAR(m[0], 0, 1e-6f);
  EXPECT_NEAR(m[4], 1, 1e-6f);
  ExpectQuatNear(NodeMatrixToQuat(m), t.rotation);
}

}  // namespace
}  // namespace drev::compat
