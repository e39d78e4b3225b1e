#pragma once
// AI_Dog: a guard dog that turns its sense reactions into commands. "Bark" makes it
// target the stimulus, run to the nearest AI node, jump against the fence there and bark
// (calling for backup through the node once), over and over; "Excited" parks it; "HEAT"
// (a poodle's lure) makes it sniff with the heat effect on. Its bite is an animation key
// that hurts a character's hit box straight ahead. Moved by seek and arrival steering.
#include <cstdint>

#include "drev/server/ai/animals/ai_animal.h"

enum AIDogStateType : int32_t { kDogIdle = 0, kDogBark = 1, kDogExcited = 2, kDogHeat = 3 };

extern const AIKindCommand DogStateCommandTable[];
extern const int DogStateCommandCount;

class AI_Dog;

using CAIDogState = CAIKindState<AI_Dog>;

class CAIDogStateIdle : public AIPooled<CAIDogStateIdle>, public CAIKindIdleState<AI_Dog> {
 public:
  DREV_AI_POOLED(CAIDogStateIdle)
  void UpdateSenses() override;
  int32_t GetType() override { return kDogIdle; }
};

class CAIDogStateBark : public AIPooled<CAIDogStateBark>, public CAIDogState {
 public:
  enum Phase : int32_t { kRunning = 0, kJumping = 1, kBarking = 2, kDropping = 3 };
  DREV_AI_POOLED(CAIDogStateBark)
  bool Init(CAI* ai) override;
  void Update() override;
  int32_t GetDeathAnimation() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kDogBark; }
  CAIFollowPathStrategy* FollowPath() override { return &follow_; }

  int32_t CurrentPhase() const { return phase_; }
  int32_t FenceNode() const { return fenceNode_; }
  float StartDelay() const { return startDelay_; }
  CAIOneShotAniStrategy& OneShot() { return oneShot_; }

 private:
  void GiveUp();
  void Start(int32_t phase, int32_t animation);

  CAIFollowPathStrategy follow_;
  CAIOneShotAniStrategy oneShot_;
  int32_t phase_ = kRunning;
  int32_t fenceNode_ = -1;
  float startDelay_ = 0;
  bool constructed_ = false;  // the path could be taken
};

class CAIDogStateExcited : public AIPooled<CAIDogStateExcited>, public CAIDogState {
 public:
  DREV_AI_POOLED(CAIDogStateExcited)
  int32_t GetType() override { return kDogExcited; }
};

class CAIDogStateHeat : public AIPooled<CAIDogStateHeat>, public CAIDogState {
 public:
  DREV_AI_POOLED(CAIDogStateHeat)
  bool Init(CAI* ai) override;
  void Update() override;
  int32_t GetType() override { return kDogHeat; }
};

class AI_Dog : public CAIAnimal {
 public:
  AI_Dog();
  ~AI_Dog() override;

  bool SetState(int32_t type) { return SetKindState(type); }
  bool SetKindState(int32_t type) override;

  void ReactToSense(const char* reaction, CAISense& sense, bool individual) override;
  void PostUpdate() override;
  void UpdateMovement() override;
  void UpdateHeadTracking() override;
  void HandleModelString(const ArgList* args) override;
  bool HandleAICommand(const char* const* args, int32_t count) override;
  void ReadAttributes() override;
  void InitialUpdate() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg) override;
  void CacheSquaredDistances() override;

  CSteeringSet& Steering() { return steering_; }
  CAnimalSteerable& Steerable() { return steerable_; }
  bool Barked() const { return barked_ != 0; }
  float BarkDistance() const { return barkDistance_; }
  float AttackDistance() const { return attackDistance_; }
  float BarkDistanceSqr() const { return barkDistanceSqr_; }
  float AttackDistanceSqr() const { return attackDistanceSqr_; }

 private:
  void Bite();

  CAnimalSteerable steerable_;
  CSteeringSet steering_;
  int32_t barked_ = 0;
  float barkDistance_ = 0, barkDistanceSqr_ = 0;
  float attackDistance_ = 0, attackDistanceSqr_ = 0;
};

extern const ServerClassRecord AI_Dog_ClassRecord;
