#pragma once
// The per-tick physics of objects (velocity, acceleration, gravity, friction in
// sub-steps) and the engine's move requests, all built on MoveObject.
#include "engine/world/move_object.h"

namespace drev::compat {

struct PhysicsStepRequest {
  ObjectHandle object = 0;
  float time = 0;   // seconds
  KRVector moved;   // out: new position − old position
};

struct MotionResult {
  uint8_t hit = 0;
  KRObject* object = nullptr;
  KRVector stopVelocity;
  KRVector normal{0, 1, 0};
  KRVector point;
};

// Sub-steps are at most this long (the f32 nearest 1/30 s).
constexpr float kPhysicsSubStep = 1.0f / 30.0f;

// 0 done; 1 no request, a handle that does not resolve, or a negative time.
KRRESULT StepObjectPhysics(const PhysicsServices* services, PhysicsStepRequest* request);
void StepObjectMotion(MotionResult& result, KRObject* object, const CollisionEnv& env, const KRVector& gravity,
                      float dt, TraceResult* traceOut);
// Flags: 0x1 place without collision, 0x100 no touch report. Always 0.
KRRESULT MoveObjectTo(ObjectHandle handle, const KRVector* target, uint32_t flags);
void ApplyFriction(KRObject* object, float dt);
void IntegrateVelocity(KRObject* object, const KRVector& gravity, float dt, KRVector& displacement);

// How a blocked move of the client's player reaches the client shell (its
// OnTouchNotify); installed by whoever hosts the client shell.
using PlayerTouchNotifyFn = void (*)(ObjectHandle handle, CollisionInfo* info, float stopSpeed);
void SetPlayerTouchNotify(PlayerTouchNotifyFn fn);

}  // namespace drev::compat
