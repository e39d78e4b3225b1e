#pragma once
// Moving one object through a collision environment: free it when it starts inside
// geometry, sweep and slide, resolve the contact planes, step up ledges, commit.
#include "engine/world/collision_env.h"

namespace drev::compat {

struct MoveParams {
  KRVector gravity;         // not read by MoveObject
  float stepHeight = 32;    // negative: the mover's half height
};

struct MoveResult {
  KRVector position;
  KRVector normal;
  KRVector point;
  float fraction = 1;
  uint8_t hit = 0;
  KRObject* object = nullptr;
};

void MoveObject(MoveResult& result, KRObject* mover, const KRVector& target, const CollisionEnv& env,
                const MoveParams& params);
bool TraceBoxWorld(const KRVector& from, const KRVector& to, const KRVector& box, const CollisionBsp& hull,
                   TraceResult& result);
bool SegmentVsBox(const KRVector& from, const KRVector& to, const KRVector& boxMin, const KRVector& boxMax,
                  TraceResult& result);
void LegacyStepUp(KRObject* mover, const CollisionEnv& env, const KRVector& box, const KRVector& start,
                  const KRVector& target, float stepHeight, KRVector& position);

// VORLEN_F572 (on unless it starts with "0") and VORLEN_MOVE_TRACE (on when set),
// both read once per process.
bool IsF572Enabled();
bool IsMoveTraceEnabled();
// Tests: force the switches (-1 leaves one as latched).
void SetMoveSwitchesForTest(int f572, int trace);

}  // namespace drev::compat
