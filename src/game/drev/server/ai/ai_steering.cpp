/*
 * Moves a point mass by steering forces. CSteeringSet::Update has the owner's state copied into
 * the steerable, sums the forces of the enabled behaviours, lets ApplyForce turn the sum into
 * motion and hands the result back to the owner. Both behaviours read the one steerable given to
 * Init, so Init has to come before Update. Each SaveFields is walked by writer and reader alike,
 * which keeps the two field orders equal.
 */
#include "drev/server/ai/ai_steering.h"

#include <cmath>

#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"

namespace {

// Scales v down to the limit when longer (its own direction; kept when nearly zero).
KRVector Limited(const KRVector& v, float limit) {
  const float len = VectorMagnitude(v);
  // With a limit of 250 a vector of length 500 is halved. The negated test also returns a vector
  // with a NaN length unchanged.
  if (!(len > limit)) return v;
  return len > 0.00001f ? v * (limit / len) : v;
}

}  // namespace

bool CSteerable::ApplyForce(const KRVector& f) {
  IKRServer* s = g_pKRServer;
  const float dt = s ? s->GetFrameTime() : 0.0f;
  const KRVector force = Limited(f, maxForce);
  // The velocity is updated first and the position then moves with the new one. With mass 2 and
  // maxForce 1, a force of 4 is cut to 1 and adds 0.5 to the velocity. Mass must not be zero.
  const KRVector v = Limited(force * (1.0f / mass) + velocity, maxSpeed);
  position = position + v * dt;
  velocity = v;
  // The heading follows horizontal motion alone; standing still or moving straight up leaves it
  // near zero instead of at unit length.
  KRVector h{v.x, 0, v.z};
  const float hl = VectorMagnitude(h);
  heading = hl > 0.00001f ? h * (1.0f / hl) : h;
  lastForce = force;
  return true;
}

template <class V, class Rec>
void CSteerable::SaveFields(V& v, Rec& self) {
  v.f32(self.mass);
  v.f32(self.maxForce);
  v.f32(self.maxSpeed);
  v.vec(self.position);
  v.vec(self.velocity);
  v.vec(self.up);
  v.vec(self.heading);
  v.vec(self.right);
  v.vec(self.lastForce);
}

void CSteerable::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CSteerable::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

bool CSteering::SetSteerable(CSteerable* s) {
  if (!s) return false;
  steerable = s;
  return true;
}

// The steerable pointer is not in the record, so SetSteerable has to supply it apart from Load.
template <class V, class Rec>
void CSteering::SaveFields(V& v, Rec& self) {
  v.f32(self.weight);
  v.u8(self.enabled);
}

void CSteering::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CSteering::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

KRVector CSteeringSeek::ComputeForce() {
  if (!steerable) return KRVector{};
  KRVector desired = target - steerable->position;
  VectorSetMagnitude(desired, 1.0f);
  // At maxSpeed 250, a target straight along x and a velocity of 100 that way give a force of 150
  // along x; ApplyForce does the limiting.
  return desired * steerable->maxSpeed - steerable->velocity;
}

template <class V, class Rec>
void CSteeringSeek::SaveFields(V& v, Rec& self) {
  v.vec(self.target);
}

void CSteeringSeek::Save(IKRMessage* msg) const {
  CSteering::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CSteeringSeek::Load(IKRMessage* msg) {
  CSteering::Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

KRVector CSteeringArrival::ComputeForce() {
  if (!steerable) return KRVector{};
  if (!(slowingDistance > 0)) return CSteeringSeek::ComputeForce();
  const KRVector offset = target - steerable->position;
  const float dist = VectorMagnitude(offset);
  KRVector desired;
  if (dist > 0) {
    // With slowingDistance 100 and maxSpeed 250 the ramp covers 90 units: at 45 the speed is 125,
    // from 90 on it is 250.
    const float ramped = dist / (slowingDistance * 0.9f) * steerable->maxSpeed;
    const float speed = ramped < steerable->maxSpeed ? ramped : steerable->maxSpeed;
    desired = offset * (speed / dist);
  }
  return desired - steerable->velocity;
}

template <class V, class Rec>
void CSteeringArrival::SaveFields(V& v, Rec& self) {
  v.f32(self.slowingDistance);
}

void CSteeringArrival::Save(IKRMessage* msg) const {
  CSteeringSeek::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CSteeringArrival::Load(IKRMessage* msg) {
  CSteeringSeek::Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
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
  // With both behaviours off the force is zero and the body coasts on its present velocity.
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
