#pragma once
// The small ballistic integrator that debris pieces and shell casings share: one step of
// motion under gravity, and one test of the step against the world with a damped bounce.
#include <cstdint>

#include "ikr_client.h"

// The per-step constants: the normal set (gravity (0, -1000, 0), damping 0.5) and the liquid
// set (gravity (0, -500, 0), damping 0.25). The client shell refreshes the frame time of both
// every step.
struct ClientPhysicsState {
  float frameTime = 0;
  float halfFrameTimeSquared = 0;
  KRVector gravity;
  float damping = 0;
  void SetFrameTime(float seconds) {
    frameTime = seconds;
    halfFrameTimeSquared = 0.5f * seconds * seconds;
  }
  static ClientPhysicsState& Normal();
  static ClientPhysicsState& Liquid();
};

enum MovingObjectFlags : uint32_t {
  MO_RESTING = 1,
  MO_LIQUID = 2,
  MO_NOGRAVITY = 4,
};

struct ClientMovingObject {
  uint32_t flags = 0;
  KRVector pos;
  KRVector lastPos;
  KRVector velocity;
  KRVector acceleration;
  float gravityScale = 1.0f;
};

// Whether a liquid container (user flag 0x1, container code 1, 2 or 4) holds the point.
bool IsPointInLiquid(IKRClient* client, const KRVector& point);
// Clears the object and starts it at the position with the velocity; marks it in liquid when
// the point is.
void InitMovingObject(IKRClient* client, ClientMovingObject* object, const KRVector& position, const KRVector& velocity);
// One step: the new position (the object's own is left for the caller). False for a null
// object or output, or an object at rest.
bool UpdateMovingObject(const ClientPhysicsState* state, ClientMovingObject* object, KRVector* newPos);
// The segment-query filter of the client physics: the objects it stops at (engine flag 0x2000,
// solid); the user data is the engine client.
int ClientPhysicsSolidFilter(ObjectHandle object, void* userData);
// Tests the step from the object's position to newPos against the world and bounces: newPos
// moves off the hit plane, the velocity reflects and damps, a slow landing rests the object.
// True on a hit.
bool BounceMovingObject(IKRClient* client, const ClientPhysicsState* state, ClientMovingObject* object,
                        KRVector* newPos, IntersectInfo* info, uint32_t queryFlags, bool* onGround);
