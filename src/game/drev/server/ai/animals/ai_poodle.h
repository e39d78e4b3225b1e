#pragma once
// AI_Poodle: the decoy. It runs to the nearest node marked for poodles, turns to the
// node's direction and releases a lure that sends every dog of the level into heat; on
// command or failure it turns back into a poodle pickup and removes itself. It moves by a
// move target its own movement update applies (no steering) and loops its running sound
// until it shuts down.
#include <cstdint>

#include "drev/server/ai/animals/ai_animal.h"

enum AIPoodleStateType : int32_t { kPoodleShutdown = 1, kPoodleSeduce = 2, kPoodleDischarge = 3 };

extern const AIKindCommand PoodleStateCommandTable[];
extern const int PoodleStateCommandCount;

class AI_Poodle;

class CAIPoodleState : public CAIAnimalState {
 public:
  bool Init(CAI* ai) override;
  AI_Poodle* Poodle() const { return poodle_; }

 protected:
  AI_Poodle* poodle_ = nullptr;
};

class CAIPoodleStateShutdown : public AIPooled<CAIPoodleStateShutdown>, public CAIPoodleState {
 public:
  DREV_AI_POOLED(CAIPoodleStateShutdown)
  void Update() override;
  int32_t GetType() override { return kPoodleShutdown; }
};

class CAIPoodleStateSeduce : public AIPooled<CAIPoodleStateSeduce>, public CAIPoodleState {
 public:
  DREV_AI_POOLED(CAIPoodleStateSeduce)
  bool Init(CAI* ai) override;
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kPoodleSeduce; }
  CAIFollowPathStrategy* FollowPath() override { return &follow_; }
  int32_t Node() const { return node_; }

 private:
  CAIFollowPathStrategy follow_;
  int32_t node_ = -1;
  bool constructed_ = false;
};

class CAIPoodleStateDischarge : public AIPooled<CAIPoodleStateDischarge>, public CAIPoodleState {
 public:
  DREV_AI_POOLED(CAIPoodleStateDischarge)
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kPoodleDischarge; }
  bool Discharged() const { return discharged_ != 0; }

 private:
  int32_t discharged_ = 0;
};

class AI_Poodle : public CAIAnimal {
 public:
  AI_Poodle();
  ~AI_Poodle() override;

  bool SetState(int32_t type) { return SetKindState(type); }
  bool SetKindState(int32_t type) override;
  void SetMoveTarget(const KRVector& point) override {
    moveTarget_ = point;
    moving_ = 1;
  }

  void UpdateMovement() override;
  bool HandleAICommand(const char* const* args, int32_t count) override;
  void ReadAttributes() override;
  void InitialUpdate() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg) override;

  bool PickupSpawned() const { return pickupSpawned_ != 0; }
  void SetPickupSpawned() { pickupSpawned_ = 1; }
  bool LoopSoundPlaying() const { return loopSound_ != 0; }
  const KRVector& MoveTarget() const { return moveTarget_; }
  bool Moving() const { return moving_ != 0; }

 private:
  void StartLoopSound();
  void StopLoopSound();

  int32_t pickupSpawned_ = 0;
  KRVector moveTarget_;
  int32_t moving_ = 0;
  uintptr_t loopSound_ = 0;
};

extern const ServerClassRecord AI_Poodle_ClassRecord;
