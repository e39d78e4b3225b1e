/*
 * Moves AIs towards a destination one frame at a time and looks up how far dodge animations
 * travel. SetDestination starts a mover, each update gets that frame's point from
 * AIMoverStepTowards, and arrival changes the state so that later updates return early. The movers
 * differ in where the point goes: a move position, a direct object move, a steering target or an
 * output argument. Init clears the owner, so the owner has to be set after it.
 */
#include "drev/server/ai/ai_movement.h"

#include <cmath>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_steering.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"

namespace {

float FrameTime() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetFrameTime() : 0.0f;
}

}  // namespace

AIMoverStep AIMoverStepTowards(const KRVector& from, const KRVector& destination, float speed, float dt, bool vertical,
                               const KRVector* initialDirection) {
  KRVector d = destination - from;
  if (!vertical) d.y = 0;
  const float dist = VectorMagnitude(d);
  // At a distance of 0.00001 or less the division is skipped, so standing on the destination does
  // not divide by zero.
  const KRVector u = dist > 0.00001f ? d * (1.0f / dist) : d;
  float step = speed * dt;
  AIMoverStep out;
  // On arrival the remaining distance replaces the step, so the target does not pass the
  // destination. With speed 300 and dt 0.05 the step is 15: from 10 away the mover arrives, from
  // 40 away it moves 15. A negative dot product means the destination now lies against the
  // starting direction.
  if (dist < step || (initialDirection && VectorDot(u, *initialDirection) < 0)) {
    out.arrives = true;
    step = dist;
  }
  out.target = from + u * step;
  if (!vertical) out.target.y = from.y;
  return out;
}

// ---- Human ----

void CAIHumanMovement::Init() {
  owner = nullptr;
  state = kMoverIdle;
  movementProp = kMovementWalk;
  vertical = false;
}

void CAIHumanMovement::SetDestination(const KRVector& point) {
  destination = point;
  state = kMoverMoving;
}

bool CAIHumanMovement::Update() {
  if (state != kMoverMoving || !owner) return true;
  const float speed = owner->GetTurnAdjustedSpeed();
  const AIMoverStep step = AIMoverStepTowards(owner->Position(), destination, speed, FrameTime(), vertical, nullptr);
  // The state changes before the move is issued, so the last step is still carried out in the
  // arriving frame.
  if (step.arrives) state = kMoverArrived;
  owner->SetMovePosition(step.target);
  owner->FacePosition(step.target);
  return true;
}

void CAIHumanMovement::ApplyAnimationProp() {
  if (owner) owner->ApplyMovementProp(movementProp);
}

template <class V, class Rec>
void CAIHumanMovement::SaveFields(V& v, Rec& self) {
  // This order is the order in the save stream, for writing and reading alike. The owner is not
  // part of it.
  v.u32(self.movementProp);
  v.u32(self.state);
  v.flag(self.vertical);
  v.vec(self.destination);
}

void CAIHumanMovement::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIHumanMovement::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The unsigned cast makes negative values large, so one comparison turns every state outside 0
  // to 2 into idle.
  if (static_cast<uint32_t>(state) > static_cast<uint32_t>(kMoverArrived)) state = kMoverIdle;
}

// ---- Directed ----

void CAIDirectedMovement::Init() {
  owner = nullptr;
  state = kMoverIdle;
  initialDirection = KRVector{1, 1, 1};
}

void CAIDirectedMovement::SetDestination(const KRVector& point) {
  destination = point;
  state = kMoverMoving;
  if (owner) {
    // The small fixed y keeps the vector from being zero when the point is straight above or below
    // the owner. Without an owner the previous direction stays in force.
    KRVector d{point.x - owner->Position().x, 0.0001f, point.z - owner->Position().z};
    VectorSetMagnitude(d, 1.0f);
    initialDirection = d;
  }
}

bool CAIDirectedMovement::UpdateHelicopter(float speed) {
  if (state != kMoverMoving || !owner) return true;
  const AIMoverStep step =
      AIMoverStepTowards(owner->Position(), destination, speed, FrameTime(), true, &initialDirection);
  if (step.arrives) state = kMoverArrived;
  // Nothing else moves the helicopter: the step is flown here (only facing it left the
  // helicopter hovering on the spot, never reaching a waypoint).
  if (IKRServer* s = g_pKRServer) s->MoveObject(owner->GetHandle(), &step.target);
  owner->FacePosition(step.target);
  return true;
}

bool CAIDirectedMovement::Steered(float speed, bool vertical, CSteeringSet* steering) {
  if (state == kMoverArrived && steering) {
    steering->DisableBehaviour(0);
    steering->DisableBehaviour(1);
  }
  if (state != kMoverMoving || !owner) return true;
  const AIMoverStep step =
      AIMoverStepTowards(owner->Position(), destination, speed, FrameTime(), vertical, &initialDirection);
  if (step.arrives) state = kMoverArrived;
  // Unlike the helicopter, the owner is not moved here: the steering set receives the step's
  // target, and only while the mover is still under way.
  if (steering) {
    if (state == kMoverArrived) {
      steering->DisableBehaviour(0);
      steering->DisableBehaviour(1);
    } else {
      steering->EnableBehaviour(0);
      steering->DisableBehaviour(1);
      steering->seek.SetTarget(step.target);
    }
  }
  owner->FacePosition(step.target);
  return true;
}

bool CAIDirectedMovement::UpdateDog(float speed, CSteeringSet* steering) { return Steered(speed, false, steering); }
bool CAIDirectedMovement::UpdateShark(float speed, CSteeringSet* steering) { return Steered(speed, true, steering); }

// Steered does not touch the set while the mover is idle, so both behaviours have to be switched
// off here.
void CAIDirectedMovement::StopDog(CSteeringSet* steering) {
  state = kMoverIdle;
  if (steering) {
    steering->DisableBehaviour(0);
    steering->DisableBehaviour(1);
  }
}

template <class V, class Rec>
void CAIDirectedMovement::SaveFields(V& v, Rec& self) {
  v.u32(self.state);
  v.vec(self.destination);
  v.vec(self.initialDirection);
}

void CAIDirectedMovement::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIDirectedMovement::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (static_cast<uint32_t>(state) > static_cast<uint32_t>(kMoverArrived)) state = kMoverIdle;
}

// ---- Poodle ----

void CAIPoodleMovement::Init() {
  owner = nullptr;
  state = kMoverIdle;
  destination = KRVector{};
}

void CAIPoodleMovement::SetDestination(const KRVector& point) {
  destination = point;
  state = kMoverMoving;
}

bool CAIPoodleMovement::Update(float speed, KRVector* moveTarget, bool* moving) {
  if (state != kMoverMoving || !owner) return true;
  const AIMoverStep step = AIMoverStepTowards(owner->Position(), destination, speed, FrameTime(), false, nullptr);
  if (step.arrives) state = kMoverArrived;
  // Both outputs are written only in a moving frame, and moving is never set to false, so the
  // caller has to clear it first.
  if (moveTarget) *moveTarget = step.target;
  if (moving) *moving = true;
  owner->FacePosition(step.target);
  return true;
}

template <class V, class Rec>
void CAIPoodleMovement::SaveFields(V& v, Rec& self) {
  v.u32(self.state);
  v.vec(self.destination);
}

void CAIPoodleMovement::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIPoodleMovement::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (static_cast<uint32_t>(state) > static_cast<uint32_t>(kMoverArrived)) state = kMoverIdle;
}

// ---- Dodge distances ----

namespace {

struct DodgeCurve {
  int side, kind, skeleton;  // skeleton -1: any
  int n;
  float first, middle, last;
};

const DodgeCurve kCurves[] = {
    {5, 2, 0, 25, 3.071f, 10.805f, 46.777f},   {5, 2, 1, 26, 0.111f, 32.344f, 51.392f},
    {5, 3, 0, 44, 101.157f, 48.583f, -2.587f}, {5, 3, 1, 53, 0.032f, -64.706f, -108.909f},
    {5, 4, -1, 70, -2.587f, 84.739f, 138.83f}, {6, 2, 0, 30, -3.071f, 6.682f, 42.891f},
    {6, 2, 1, 28, -0.111f, 10.531f, 45.253f},  {6, 3, 0, 50, -2.587f, 61.978f, 101.166f},
    {6, 3, 1, 54, 0.032f, 60.485f, 108.687f},  {6, 4, -1, 70, -2.587f, 84.739f, 138.83f},
};

// Sample i of the curve: the three known samples joined by straight lines.
float Sample(const DodgeCurve& c, int i) {
  const int mid = c.n / 2;
  // The test on mid avoids a division by zero when n is 1. In the first curve mid is 12, so sample
  // 6 is 3.071 + 7.734 * 0.5 = 6.938.
  if (i <= mid) return c.first + (c.middle - c.first) * (mid ? static_cast<float>(i) / static_cast<float>(mid) : 0);
  return c.middle + (c.last - c.middle) * static_cast<float>(i - mid) / static_cast<float>(c.n - mid);
}

float At(const DodgeCurve& c, float t) {
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const float x = t * static_cast<float>(c.n);
  const int i = static_cast<int>(std::floor(x));
  // t = 1 ends here, because the blend below would need sample n + 1. In the first curve t = 0.5
  // gives x = 12.5, halfway between 10.805 and 13.572, about 12.189.
  if (i >= c.n) return Sample(c, c.n);
  const float w = x - static_cast<float>(i);
  return Sample(c, i) + (Sample(c, i + 1) - Sample(c, i)) * w;
}

}  // namespace

float GetDodgeAnimationDistance(int skeleton, int dodgeKind, int side, float t0, float t1) {
  for (const DodgeCurve& c : kCurves) {
    if (c.side == side && c.kind == dodgeKind && (c.skeleton == -1 || c.skeleton == skeleton)) {
      // The absolute value makes the order of t0 and t1 irrelevant. For the first curve, 0 to 1
      // gives 46.777 - 3.071 = 43.706.
      return std::fabs(At(c, t1) - At(c, t0));
    }
  }
  return 0.0f;
}
