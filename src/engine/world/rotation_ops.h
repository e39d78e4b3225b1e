#pragma once
// Quaternion and matrix operations shared by collision, animation and posing.
// Quaternions are x, y, z, w with Hamilton products; v is rotated as q v q^-1.
// Matrices are row-major; a 4x4 carries its translation in elements 3, 7 and 11.
#include "engine/server/interface/kr_types.h"

namespace drev::compat {

struct NodeTransform {
  KRVector position;
  KRRotation rotation;  // identity by default
};

void QuatConjugate(const KRRotation& q, KRRotation& out);
void QuatMultiply(const KRRotation& a, const KRRotation& b, KRRotation& out);
void QuatRotate(const KRRotation& q, const KRVector& v, KRVector& out);
void QuatSlerp(const KRRotation& a, const KRRotation& b, float t, KRRotation& out);
KRRotation MatrixToQuat(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                        float m22);
// The rotation part of a 3x4 row-major matrix (12 floats).
KRRotation NodeMatrixToQuat(const float* m34);
void NodeTransformToMatrix(const NodeTransform& t, float out[16]);
void QuatToMatrix(const KRRotation& q, float out[9]);

}  // namespace drev::compat
