// Pins the one rotation convention every caller relies on: +X right, +Y up, +Z forward,
// Euler (pitch, yaw, roll) = qZ(roll)·qY(yaw)·qX(pitch), row-major matrices with the
// axes as columns and the translation in elements 3, 7 and 11.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/server/interface/kr_math.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-5f;

void ExpectVec(const KRVector& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// Same rotation up to sign.
void ExpectSameRotation(const KRRotation& a, const KRRotation& b, float eps = 1e-5f) {
  // q and -q are the same turn, so for unit quaternions the dot product is 1 or -1 and only its
  // size matters.
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(d), 1.0f, eps) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

struct EulerCase {
  float pitch, yaw, roll;
  KRVector forward, up, right;
};

TEST(KRMath, EulerAnglesTurnTheAxesAsDocumented) {
  const float h = kPi / 2;
  // The last row fixes the order of turns. Pitch takes forward to -Y, which the yaw about Y leaves
  // alone, and takes up to +Z, which the yaw carries on to +X. With yaw first, forward would end
  // at +X and up at +Z.
  const EulerCase cases[] = {
      {0, 0, 0, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
      {0, h, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},    // yaw turns forward toward +X
      {h, 0, 0, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},    // pitch turns forward toward -Y
      {0, 0, h, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},    // roll turns right toward +Y
      {0, kPi, 0, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
      // pitch is applied first, then yaw about world Y
      {h, h, 0, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  IKRMath math;
  for (const EulerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw << " " << c.roll);
    KRRotation q;
    math.RotationFromEuler(q, c.pitch, c.yaw, c.roll);
    KRVector r, u, f;
    math.GetRotationAxes(q, r, u, f);
    ExpectVec(f, c.forward.x, c.forward.y, c.forward.z);
    ExpectVec(u, c.up.x, c.up.y, c.up.z);
    ExpectVec(r, c.right.x, c.right.y, c.right.z);
    ExpectVec(QuatRotate(q, {0, 0, 1}), c.forward.x, c.forward.y, c.forward.z);
    KRRotation v;
    math.RotationFromEulerVector(v, {c.pitch, c.yaw, c.roll});
    ExpectSameRotation(q, v);
  }
}

TEST(KRMath, EulerRoundTripsInsideTheRange) {
  IKRMath math;
  // Yaw, the middle turn, stays inside plus or minus pi/2, where the angles are unique. Beyond
  // that, (p, y, r) and (p + pi, pi - y, r + pi) are the same rotation, so other angles than those
  // put in could come back.
  const float angles[][3] = {{0.3f, 0.4f, -0.5f}, {-2.5f, 1.2f, 3.0f}, {1.0f, -1.4f, -2.9f}, {0, 0, 0}};
  for (const auto& a : angles) {
    KRRotation q;
    math.RotationFromEuler(q, a[0], a[1], a[2]);
    KRVector e;
    math.RotationToEuler(q, e);
    ExpectVec(e, a[0], a[1], a[2], 1e-4f);
  }
}

TEST(KRMath, EulerIsProductOfAxisTurns) {
  IKRMath math;
  float p = 0.7f, y = -0.4f, r = 1.1f;
  KRRotation q;
  math.RotationFromEuler(q, p, y, r);
  // A quaternion holds the sine and cosine of half the turn. In the product below the rightmost
  // factor, pitch, acts first.
  KRRotation qx{std::sin(p / 2), 0, 0, std::cos(p / 2)};
  KRRotation qy{0, std::sin(y / 2), 0, std::cos(y / 2)};
  KRRotation qz{0, 0, std::sin(r / 2), std::cos(r / 2)};
  ExpectSameRotation(q, QuatMultiply(qz, QuatMultiply(qy, qx)));
}

TEST(KRMath, MatrixLayoutAndTransform) {
  IKRMath math;
  KRRotation q;
  math.RotationFromEuler(q, 0, kPi / 2, 0);
  KRMatrix m;
  ASSERT_EQ(math.BuildTransformMatrix(m, {10, 20, 30}, q), KR_OK);
  // Columns: right (0,0,-1), up (0,1,0), forward (1,0,0); translation in 3, 7, 11.
  const float expected[16] = {0, 0, 1, 10, 0, 1, 0, 20, -1, 0, 0, 30, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], kEps) << i;
  KRVector r, u, f;
  EXPECT_EQ(math.GetMatrixAxes(m, &r, &u, &f), KR_OK);
  ExpectVec(f, 1, 0, 0);
  EXPECT_EQ(math.GetMatrixAxes(m, nullptr, nullptr, nullptr), KR_OK);

  KRMatrix render;
  MatrixFromRotation(render, q);  // the transpose: axes in rows
  // Forward, which is column 2 of m, is row 2 here: elements 8 to 10.
  ExpectVec({render.m[8], render.m[9], render.m[10]}, 1, 0, 0);
  ExpectVec({render.m[0], render.m[1], render.m[2]}, 0, 0, -1);
}

TEST(KRMath, MatrixToRotationRoundTripsIncludingHalfTurns) {
  IKRMath math;
  // Four of these are half turns with w = 0. Their rotation matrix has a diagonal sum of -1, where
  // a conversion that divides by w would break down.
  const KRRotation qs[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                           {0.2f, 0.3f, -0.4f, 0.8426149f}, {0.6f, -0.48f, 0.64f, 0.0f}};
  for (const KRRotation& q : qs) {
    KRMatrix m;
    math.RotationToMatrix(m, q);
    KRRotation back;
    math.MatrixToRotation(back, m);
    ExpectSameRotation(back, q, 1e-4f);
  }
}

TEST(KRMath, ForwardUpEdgeCases) {
  IKRMath math;
  KRRotation q;
  // A zero forward has no direction, so +Z is used in its place.
  math.RotationFromForwardUp(q, {0, 0, 0}, {0, 1, 0});
  KRVector r, u, f;
  math.GetRotationAxes(q, r, u, f);
  ExpectVec(f, 0, 0, 1);
  math.RotationFromForwardUp(q, {0, 0, 1}, {0, 1, 0});
  ExpectSameRotation(q, KRRotation{});
  math.RotationFromForwardUp(q, {0, 1, 0}, {0, 1, 0});  // falls back to up (0, 0, 1)
  math.GetRotationAxes(q, r, u, f);
  ExpectVec(f, 0, 1, 0);
  ExpectVec(u, 0, 0, 1);
  ExpectVec(r, -1, 0, 0);  // right = up x forward
  // The input lengths 3 and 5 must not reach the axes, which come out as unit vectors.
  math.RotationFromForwardUp(q, {3, 0, 0}, {0, 5, 0});
  math.GetRotationAxes(q, r, u, f);
  ExpectVec(f, 1, 0, 0);
  ExpectVec(u, 0, 1, 0);
}

TEST(KRMath, BlendTakesTheShorterArc) {
  IKRMath math;
  KRRotation q;
  math.RotationFromEuler(q, 0.3f, 0.2f, 0.1f);
  // The same turn with the opposite sign: averaging the two as they stand would give zero, so the
  // blend has to flip one of them first.
  KRRotation neg{-q.x, -q.y, -q.z, -q.w}, out;
  EXPECT_EQ(math.BlendRotations(out, q, neg, 0.5f), KR_OK);
  ExpectSameRotation(out, q);
  math.BlendRotations(out, KRRotation{0, 0, 0, 0}, KRRotation{0, 0, 0, 0}, 0.5f);
  EXPECT_EQ(out.w, 0.0f);  // too short to normalise: left as computed
}

TEST(KRMath, LocalAndWorldTurns) {
  IKRMath math;
  KRRotation q;
  math.RotationFromEuler(q, 0, kPi / 2, 0);  // facing +X
  KRRotation local = q;
  // About the world's X axis instead, forward would have stayed at +X.
  math.RotateAboutLocalX(local, kPi / 2);  // pitch about its own right axis (-Z)
  ExpectVec(QuatRotate(local, {0, 0, 1}), 0, -1, 0);
  KRRotation world{};
  math.RotateAboutAxis(world, {0, 1, 0}, kPi / 2);
  ExpectSameRotation(world, q);
}

TEST(KRMath, FreeFunctions) {
  KRVector v{0, 0, 0};
  // A zero vector has no direction to stretch along, so it stays zero instead of turning into a
  // division by length 0.
  VectorSetMagnitude(v, 5);
  ExpectVec(v, 0, 0, 0);
  v = {3, 4, 0};
  EXPECT_FLOAT_EQ(VectorMagnitude(v), 5);
  VectorSetMagnitude(v, 10);
  ExpectVec(v, 6, 8, 0);

  KRRotation q = MakeRotation(0.1f, 0.2f, 0.3f, 0.9273618f);
  KRVector u1, r1, f1, r2, u2, f2;
  // This one gives up, right, forward, while GetRotationAxes gives right, up, forward. The
  // compiler cannot catch a mix-up, as all are KRVector.
  RotationToAxes(q, u1, r1, f1);
  IKRMath().GetRotationAxes(q, r2, u2, f2);
  ExpectVec(u1, u2.x, u2.y, u2.z);
  ExpectVec(r1, r2.x, r2.y, r2.z);

  KRMatrix m;
  IKRMath().BuildTransformMatrix(m, {1, 2, 3}, q);
  KRMatrix inv;
  MatrixInverse(inv, m);
  KRMatrix copy = m;
  ASSERT_TRUE(MatrixInvertInPlace(copy));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(copy.m[i], inv.m[i], 1e-5f);
  // The inverse translates by minus the offset (1, 2, 3) measured along the right axis, which is
  // column 0: elements 0, 4 and 8.
  EXPECT_NEAR(inv.m[3], -(m.m[0] * 1 + m.m[4] * 2 + m.m[8] * 3), 1e-5f);

  KRMatrix singular;
  // Elements 4 to 7 are the second row. With a row of zeros the determinant is 0, so the call must
  // fail and leave the matrix as it was.
  singular.m[4] = singular.m[5] = singular.m[6] = singular.m[7] = 0;  // zero row
  KRMatrix before = singular;
  EXPECT_FALSE(MatrixInvertInPlace(singular));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(singular.m[i], before.m[i]);
}

}  // namespace
