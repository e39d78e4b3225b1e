#pragma once
// AI_Shark: a swimming predator moved by seek and arrival steering with a turn limit and a
// brake. It idles in a pose, chases its target along planned paths, waits at a vantage
// node while the target is out of reach, bites with its mouth weapon (the "BITE" key) and
// can maul a named victim for a while. It never leaves its water volume upwards.
#include <cstdint>

#include "drev/server/ai/animals/ai_animal.h"

enum AISharkStateType : int32_t {
  kSharkIdle = 0,
  kSharkChase = 1,
  kSharkGoto = 2,
  kSharkBite = 3,
  kSharkMaul = 4,
  kSharkWait = 5,
};

extern const AIKindCommand SharkStateCommandTable[];
extern const int SharkStateCommandCount;

// The re-plan counters every shark's Chase and Wait states share (tests reset them).
void ResetSharkReplanCounters();
int32_t SharkChaseCounter();
int32_t SharkWaitCounter();

class AI_Shark;

using CAISharkState = CAIKindState<AI_Shark>;

class CAISharkStateIdle : public AIPooled<CAISharkStateIdle>, public CAIKindIdleState<AI_Shark> {
 public:
  DREV_AI_POOLED(CAISharkStateIdle)
  int32_t GetType() override { return kSharkIdle; }
};

// The states that swim a path share the FollowPath set-up.
class CAISharkPathState : public CAISharkState {
 public:
  bool Init(CAI* ai) override;
  CAIFollowPathStrategy* FollowPath() override { return &follow_; }

 protected:
  void TakePath() { constructed_ = follow_.Take(); }
  CAIFollowPathStrategy follow_;
  bool constructed_ = false;
};

class CAISharkStateChase : public AIPooled<CAISharkStateChase>, public CAISharkPathState {
 public:
  DREV_AI_POOLED(CAISharkStateChase)
  void Update() override;
  void HandleTouch(ObjectHandle object) override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  int32_t GetType() override { return kSharkChase; }
};

class CAISharkStateGoto : public AIPooled<CAISharkStateGoto>, public CAISharkPathState {
 public:
  DREV_AI_POOLED(CAISharkStateGoto)
  void HandleNameValuePair(const char* name, const char* value) override;
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  int32_t GetType() override { return kSharkGoto; }
  const CAIGotoPlan& Plan() const { return plan_; }

 private:
  CAIGotoPlan plan_;
};

class CAISharkStateBite : public AIPooled<CAISharkStateBite>, public CAISharkState {
 public:
  DREV_AI_POOLED(CAISharkStateBite)
  bool Init(CAI* ai) override;
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kSharkBite; }

 private:
  CAIOneShotAniStrategy oneShot_;
  int32_t started_ = 0;
};

class CAISharkStateMaul : public AIPooled<CAISharkStateMaul>, public CAISharkState {
 public:
  DREV_AI_POOLED(CAISharkStateMaul)
  bool Init(CAI* ai) override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, ObjectHandle& victim);
  int32_t GetType() override { return kSharkMaul; }
  ObjectHandle Victim() const { return victim_; }
  bool Done() const { return done_ != 0; }
  float MaulTime() const { return maulTime_; }

 private:
  void SetVictim(ObjectHandle victim);

  CAIOneShotAniStrategy oneShot_;
  ObjectHandle victim_ = 0;
  int32_t started_ = 0;
  int32_t done_ = 0;
  float maulTime_ = 15.0f;
};

class CAISharkStateWait : public AIPooled<CAISharkStateWait>, public CAISharkPathState {
 public:
  DREV_AI_POOLED(CAISharkStateWait)
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kSharkWait; }
  int32_t Node() const { return node_; }

 private:
  int32_t node_ = -1;
};

class AI_Shark : public CAIAnimal {
 public:
  AI_Shark();
  ~AI_Shark() override;

  bool SetState(int32_t type) { return SetKindState(type); }
  bool SetKindState(int32_t type) override;

  void CreateAttachments() override;
  int32_t GetBodyState() override;
  void UpdateMovement() override;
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
  float TurnRadius() const { return steerable_.turnRadius; }
  float Mass() const { return mass_; }
  float MaxForce() const { return maxForce_; }
  float Brake() const { return steerable_.brake; }
  float AttackDistance() const { return attackDistance_; }
  // The target's last position inside an AI volume (its position when it has none).
  KRVector TargetVolumePosition() const;

 private:
  CAnimalSteerable steerable_;
  CSteeringSet steering_;
  float mass_ = 10.0f;
  float maxForce_ = 10000.0f;
  float attackDistance_ = 0, attackDistanceSqr_ = 0;
};

extern const ServerClassRecord AI_Shark_ClassRecord;
