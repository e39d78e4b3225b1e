#include "ai_steering.h"

#include <cmath>

#include "level_object.h"
#include "server_globals.h"

namespace {

// Scales v down to the limit when longer (its own direction; kept when nearly zero).
KRVector Limited(const KRVector& v, float limit) {
  const float len = VectorMagnitude(v);
  if (!(len > limit)) return v;
  return len > 0.00001f ? v * (limit / len) : v;
}

}  // namespace

bool CSteerable::ApplyForce(const KRVector& f) {
  IKRServer* s = g_pKRServer;
  const float dt = s ? s->GetFrameTime() : 0.0f;
  const KRVector force = Limited(f, maxForce);
  const KRVector v = Limited(force * (1.0f / mass) + velocity, maxSpeed);
  position = position + v * dt;
  velocity = v;
  KRVector h{v.x, 0, v.z};
  const float hl = VectorMagnitude(h);
  heading = hl > 0.00001f ? h * (1.0f / hl) : h;
  lastForce = force;
  return true;
}

void CSteerable::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  w.Float(mass);
  w.Float(maxForce);
  w.Float(maxSpeed);
  for (const KRVector* v : {&position, &velocity, &up, &heading, &right, &lastForce}) w.Vector(*v);
}

void CSteerable::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  mass = r.Float();
  maxForce = r.Float();
  maxSpeed = r.Float();
  for (KRVector* v : {&position, &velocity, &up, &heading, &right, &lastForce}) *v = r.Vector();
}

bool CSteering::SetSteerable(CSteerable* s) {
  if (!s) return false;
  steerable = s;
  return true;
}

void CSteering::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  w.Float(weight);
  w.U8(static_cast<uint8_t>(enabled));
}

void CSteering::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  weight = r.Float();
  enabled = r.U8();
}

KRVector CSteeringSeek::ComputeForce() {
  if (!steerable) return KRVector{};
  KRVector desired = target - steerable->position;
  VectorSetMagnitude(desired, 1.0f);
  return desired * steerable->maxSpeed - steerable->velocity;
}

void CSteeringSeek::Save(IKRMessage* msg) const {
  CSteering::Save(msg);
  LevelSaveWriter(msg).Vector(target);
}

void CSteeringSeek::Load(IKRMessage* msg) {
  CSteering::Load(msg);
  target = LevelSaveReader(msg).Vector();
}

KRVector CSteeringArrival::ComputeForce() {
  if (!steerable) return KRVector{};
  if (!(slowingDistance > 0)) return CSteeringSeek::ComputeForce();
  const KRVector offset = target - steerable->position;
  const float dist = VectorMagnitude(offset);
  KRVector desired;
  if (dist > 0) {
    const float ramped = dist / (slowingDistance * 0.9f) * steerable->maxSpeed;
    const float speed = ramped < steerable->maxSpeed ? ramped : steerable->maxSpeed;
    desired = offset * (speed / dist);
  }
  return desired - steerable->velocity;
}

void CSteeringArrival::Save(IKRMessage* msg) const {
  CSteeringSeek::Save(msg);
  LevelSaveWriter(msg).Float(slowingDistance);
}

void CSteeringArrival::Load(IKRMessage* msg) {
  CSteeringSeek::Load(msg);
  slowingDistance = LevelSaveReader(msg).Float();
}

bool CSteeringSet::Init(CSteerable* o) {
  if (!o) return false;
  owner = o;
  const bool a = seek.SetSteerable(o);
  const bool b = arrival.SetSteerable(o);
  return a && b;
}

void CSteeringSet::EnableBehaviour(int which) {
  if (CSteeringSeek* b = GetBehaviour(which)) b->enabled = 1;
}

void CSteeringSet::DisableBehaviour(int which) {
  if (CSteeringSeek* b = GetBehaviour(which)) b->enabled = 0;
}

CSteeringSeek* CSteeringSet::GetBehaviour(int which) {
  return which == 0 ? &seek : which == 1 ? static_cast<CSteeringSeek*>(&arrival) : nullptr;
}

bool CSteeringSet::Update() {
  if (!owner || !owner->UpdateFromOwner()) return false;
  KRVector force;
  if (seek.enabled) force = force + seek.ComputeForce();
  if (arrival.enabled) force = force + arrival.ComputeForce();
  if (!owner->ApplyForce(force)) return false;
  return owner->UpdateOwner();
}

void CSteeringSet::Save(IKRMessage* msg) const {
  seek.Save(msg);
  arrival.Save(msg);
}

void CSteeringSet::Load(IKRMessage* msg) {
  seek.Load(msg);
  arrival.Load(msg);
}
