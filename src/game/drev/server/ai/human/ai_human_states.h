#pragma once
// The human state kinds built here: the resting and impaired kinds (Idle, Aware, LookAt,
// Drowsy, Unconscious, Stunned) and Attack. Each is a pooled class; the kinds of other
// behaviours are reached through TakeHumanState, which logs once for a kind this build
// does not have.
#include "drev/server/ai/human/ai_human_state.h"


class CAIHumanStateIdle : public AIPooled<CAIHumanStateIdle>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateIdle)
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  bool IsReturnable() override { return true; }
  const char* GetReturnCommand() override;
  int32_t GetType() override { return kHumanStateIdle; }
};

class CAIHumanStateAware : public AIPooled<CAIHumanStateAware>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAware)
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  bool IsReturnable() override { return true; }
  const char* GetReturnCommand() override;
  int32_t GetMusicMood() override { return 2; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateAware; }
  const CAnimationProp& AlertProp() const { return alert_; }

 private:
  CAnimationProp alert_;
};

class CAIHumanStateLookAt : public AIPooled<CAIHumanStateLookAt>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateLookAt)
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 1; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateLookAt; }
  const CAnimationProp& LookProp() const { return look_; }

 private:
  CAnimationProp look_;
};

class CAIHumanStateDrowsy : public AIPooled<CAIHumanStateDrowsy>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateDrowsy)
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  void HandleDamage(const DamageRecord& damage) override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateDrowsy; }
  bool Awake() const { return awake_ != 0; }

 private:
  int32_t awake_ = 1;
};

class CAIHumanStateUnconscious : public AIPooled<CAIHumanStateUnconscious>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateUnconscious)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleDamage(const DamageRecord& damage) override;
  bool RejectsCommands() override { return phase_ != 2; }
  int32_t GetDeathAnimation() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  int32_t GetType() override { return kHumanStateUnconscious; }
  int32_t Phase() const { return phase_; }
  float WakeTime() const { return wakeTime_; }
  float Duration() const { return duration_; }
  bool ComesToAware() const { return aware_ != 0; }

 private:
  int32_t phase_ = 0;
  float wakeTime_ = 0;
  int32_t aware_ = 1;
  float duration_ = 15.0f;
};

class CAIHumanStateStunned : public AIPooled<CAIHumanStateStunned>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateStunned)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  bool RejectsCommands() override { return Elapsed() <= 15.0f; }
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateStunned; }
  float StunTimer() const { return stunTimer_; }

 private:
  float stunTimer_ = 0;
};

// The plain fire fight: holds its ground standing or crouched, shoots bursts, dodges,
// throws grenades when it carries two weapons, and chases a target out of sight too long
// or out of range.
class CAIHumanStateAttack : public AIPooled<CAIHumanStateAttack>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAttack)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleDamage(const DamageRecord&) override { chaseTimer_ = 0; }
  int32_t GetMusicMood() override { return 3; }
  bool WantsWideBerth() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load (after the strategies' records).
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateAttack; }

  float ChaseTimer() const { return chaseTimer_; }
  bool Chases() const { return chase_ != 0; }
  float ChaseNotBefore() const { return chaseNotBefore_; }
  const CAnimationProp& Posture() const { return posture_; }

 private:
  float chaseTimer_ = 0;
  int32_t chase_ = 1;
  float chaseNotBefore_ = 0;
  CAnimationProp posture_;
};

// Same property group, and equal values or either value "any".
bool SameAnimProp(const CAnimationProp& a, const CAnimationProp& b);
