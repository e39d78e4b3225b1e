#pragma once
// Path movers: the follow-path strategies hand each move-to point to a mover, which steps
// its AI towards it at the AI's speed for one frame, faces where it goes and reports
// arrival. One mover a kind: the human one (speed and move position from the human AI),
// the directed one (helicopter, dog, shark: an overshoot test, steering for the animals)
// and the poodle's.
#include <cstdint>

#include "ikr_server.h"

class CAI;
class CSteeringSet;

enum AIMoverState : int32_t { kMoverIdle = 0, kMoverMoving = 1, kMoverArrived = 2 };

// One frame's step towards the destination: the point to move to and whether it arrives.
struct AIMoverStep {
  KRVector target;
  bool arrives = false;
};
// dist < step (or, with an initial direction given, a destination that now lies behind
// it) arrives this frame; the target keeps the AI's height unless vertical.
AIMoverStep AIMoverStepTowards(const KRVector& from, const KRVector& destination, float speed, float dt, bool vertical,
                               const KRVector* initialDirection);

class CAIMovement {
 public:
  bool SetOwner(CAI* ai) {
    owner = ai;
    return true;
  }
  CAI* owner = nullptr;
  int32_t state = kMoverIdle;
  KRVector destination;
};

// The movement the human mover shows: the animation property it puts into the AI's set.
enum AIMovementProp : int32_t { kMovementNone = 0, kMovementWalk = 1, kMovementRun = 2, kMovementSwim = 3 };

class CAIHumanMovement : public CAIMovement {
 public:
  void Init();
  void SetDestination(const KRVector& point);
  bool Update();
  void ApplyAnimationProp();
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  int32_t movementProp = kMovementWalk;
  bool vertical = false;
};

class CAIDirectedMovement : public CAIMovement {
 public:
  void Init();
  void SetDestination(const KRVector& point);
  // One frame at the kind's movement speed. The helicopter flies the step in three
  // dimensions and faces it; the dog (horizontal) and the shark (three dimensions) steer through their set.
  bool UpdateHelicopter(float speed);
  bool UpdateDog(float speed, CSteeringSet* steering);
  bool UpdateShark(float speed, CSteeringSet* steering);
  void Stop() { state = kMoverIdle; }
  void StopDog(CSteeringSet* steering);
  void StopShark(CSteeringSet* steering) { StopDog(steering); }
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  KRVector initialDirection{1, 1, 1};

 private:
  bool Steered(float speed, bool vertical, CSteeringSet* steering);
};

class CAIPoodleMovement : public CAIMovement {
 public:
  void Init();
  void SetDestination(const KRVector& point);
  // The step's target goes to the poodle as its move target.
  bool Update(float speed, KRVector* moveTarget, bool* moving);
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
};

// The distance the root travels in a dodge animation between two fractions of it; 0 for a
// combination without a curve.
float GetDodgeAnimationDistance(int skeleton, int dodgeKind, int side, float t0, float t1);
