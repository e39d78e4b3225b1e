#pragma once
// Maps points and normals between world space and a blocker's hull space: the hull
// was built in the world as it stood when the blocker registered, so a query is
// moved by the object's travel since and turned by its rotation since.
#include "engine/server/interface/kr_math.h"
#include "engine/server/kr_object.h"
#include "engine/world/collision_env.h"
#include "engine/world/rotation_ops.h"

namespace drev::compat {

struct BlockerFrame {
  KRVector objectPos, centre;
  bool rotated = false;
  float m[9];  // R_stored · R_currentᵀ

  BlockerFrame(const WorldModelBlocker& b, const KRObject& o) : objectPos(o.position), centre(b.centre) {
    const KRRotation& c = o.rotation;
    const KRRotation& s = b.rotation;
    float d = c.x * s.x + c.y * s.y + c.z * s.z + c.w * s.w;
    if (d * d < 0.999999f) {
      rotated = true;
      float rs[9], rc[9];
      QuatToMatrix(s, rs);
      QuatToMatrix(c, rc);
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
          m[r * 3 + k] = rs[r * 3] * rc[k * 3] + rs[r * 3 + 1] * rc[k * 3 + 1] + rs[r * 3 + 2] * rc[k * 3 + 2];
    }
  }
  KRVector ToHull(const KRVector& p) const { return Turn(p - objectPos) + centre; }
  KRVector ToWorld(const KRVector& p) const { return TurnBack(p - centre) + objectPos; }
  KRVector NormalToWorld(const KRVector& n) const { return TurnBack(n); }
  // The distance of a hull-space plane (normal n, distance d) once mapped to the world.
  float PlaneDistanceToWorld(const KRVector& n, float d) const {
    return d - VectorDot(n, centre) + VectorDot(TurnBack(n), objectPos);
  }
  KRVector Turn(const KRVector& v) const {
    if (!rotated) return v;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
  }
  KRVector TurnBack(const KRVector& v) const {
    if (!rotated) return v;
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
  }
};

}  // namespace drev::compat
