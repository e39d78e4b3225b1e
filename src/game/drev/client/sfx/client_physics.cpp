/*
 * Moves simple client objects under gravity and bounces them off solid ones. UpdateMovingObject
 * proposes a new position and BounceMovingObject then tests the path to it and corrects it.
 * Neither writes the object's own position, so the caller has to store the result after both.
 */
#include "drev/client/sfx/client_physics.h"

#include "drev/client/sfx/sfx_mgr.h"

// One shared, writable instance. Its step times start at 0, and until they are set
// UpdateMovingObject leaves objects where they are.
ClientPhysicsState& ClientPhysicsState::Normal() {
  static ClientPhysicsState state{0, 0, KRVector{0, -1000, 0}, 0.5f};
  return state;
}

ClientPhysicsState& ClientPhysicsState::Liquid() {
  static ClientPhysicsState state{0, 0, KRVector{0, -500, 0}, 0.25f};
  return state;
}

bool IsPointInLiquid(IKRClient* client, const KRVector& point) {
  if (!client) return false;
  ObjectHandle container = 0;
  if (client->FindContainersAtPoint(&point, &container, 1) == 0 || !container) return false;
  uint32_t userFlags = 0;
  client->GetObjectUserFlags(container, &userFlags);
  // Both values start at 0, so a query that writes nothing counts as no liquid.
  if (!(userFlags & 0x1)) return false;
  uint16_t code = 0;
  client->GetContainerCode(container, &code);
  return code == 1 || code == 2 || code == 4;
}

void InitMovingObject(IKRClient* client, ClientMovingObject* object, const KRVector& position,
                      const KRVector& velocity) {
  if (!object) return;
  *object = ClientMovingObject();
  object->pos = position;
  object->lastPos = position;
  object->velocity = velocity;
  // Liquid is tested only here; the update and bounce steps just read the flag.
  if (IsPointInLiquid(client, position)) object->flags |= MO_LIQUID;
}

namespace {

const ClientPhysicsState& PickState(const ClientPhysicsState* state, const ClientMovingObject& object) {
  if (state) return *state;
  return (object.flags & MO_LIQUID) ? ClientPhysicsState::Liquid() : ClientPhysicsState::Normal();
}

float LengthSquared(const KRVector& v) { return VectorDot(v, v); }

// The frame time the resting test uses: the shell's, 0.1 for a stall above half a second,
// at least 0.001; 0.016 without a shell.
float RestFrameTime() {
  if (!sfx::Host().HasClientShell()) return 0.016f;
  float t = sfx::FrameTime();
  if (t > 0.5f) t = 0.1f;
  if (t < 0.001f) t = 0.001f;
  return t;
}

}  // namespace

int ClientPhysicsSolidFilter(ObjectHandle object, void* userData) {
  IKRClient* client = static_cast<IKRClient*>(userData);
  return client && (client->GetObjectFlags(object) & 0x2000) != 0 ? 1 : 0;
}

bool UpdateMovingObject(const ClientPhysicsState* state, ClientMovingObject* object, KRVector* newPos) {
  // A resting object leaves newPos unwritten, so the caller must check the result before using it.
  if (!object || !newPos || (object->flags & MO_RESTING)) return false;
  const ClientPhysicsState& s = PickState(state, *object);
  if (LengthSquared(object->acceleration) < 0.01f) object->acceleration = KRVector{};
  if (LengthSquared(object->velocity) < 0.01f) object->velocity = KRVector{};
  // A gravityScale of 1 applies half the state's gravity: -500 for the normal state.
  const KRVector gravity = (object->flags & MO_NOGRAVITY) ? KRVector{} : s.gravity * (object->gravityScale * 0.5f);
  *newPos = object->pos + object->velocity * s.frameTime + object->acceleration * s.halfFrameTimeSquared;
  // Gravity changes only the velocity, so it shows in the position one step later. Acceleration is
  // cleared below and lasts a single step unless set again.
  object->velocity = object->velocity + (object->acceleration + gravity) * s.frameTime;
  object->acceleration = KRVector{};
  return true;
}

bool BounceMovingObject(IKRClient* client, const ClientPhysicsState* state, ClientMovingObject* object,
                        KRVector* newPos, IntersectInfo* info, uint32_t queryFlags, bool* onGround) {
  if (!object || !newPos || !info) return false;
  if (onGround) *onGround = false;
  if (!client) return false;
  const ClientPhysicsState& s = PickState(state, *object);
  IntersectQuery q;
  q.from = object->pos;
  q.to = *newPos;
  q.flags = queryFlags;
  q.filter = ClientPhysicsSolidFilter;
  q.userData = client;
  if (!client->IntersectSegment(&q, info)) return false;
  const KRVector& n = info->planeNormal;
  *newPos = info->point + n * 0.3f;
  // Mirrors the velocity at the plane, then damps all of it. With (100, -200, 0), an upward normal
  // and damping 0.5, along is -200 and the result is (50, 100, 0).
  const float along = VectorDot(object->velocity, n);
  object->velocity = (object->velocity - n * (2.0f * along)) * s.damping;
  const bool ground = n.y > 0.6f;
  if (onGround) *onGround = ground;
  // Shorter frames raise the limit: at 0.016 seconds it is 14062.5, a speed of about 119, so a
  // rebound of (50, 100, 0), squared length 12500, comes to rest.
  if (ground && LengthSquared(object->velocity) < 225.0f / RestFrameTime()) object->flags |= MO_RESTING;
  return true;
}
