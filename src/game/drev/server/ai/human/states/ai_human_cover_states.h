#pragma once
// The kinds that fight from AI nodes the level designer placed: AttackFromCover (runs to a
// cover node, alternates covered and exposed through a cover strategy and fires while
// exposed), AttackFromVantage (fires from a vantage node for a while, then looks for
// another), AttackFromView (fires from a view node of the target's volume, chases when the
// target stays hidden) and Cover (crouches at the nearest cover node without firing).
#include "drev/server/ai/human/ai_human_state.h"

class CAINode;

class CAIHumanStateAttackFromCover : public AIPooled<CAIHumanStateAttackFromCover>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAttackFromCover)
  enum Phase : int32_t { kFindCover = 0, kMoving = 1, kAtNode = 2 };
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  void HandleDamage(const DamageRecord& damage) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields up to the cover strategy's, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  int32_t GetType() override { return kHumanStateAttackFromCover; }

  int32_t Phase() const { return phase_; }
  int32_t NodeIndex() const { return node_; }
  int32_t Retries() const { return retries_; }

 private:
  void TakeNode(const CAINode* node);
  bool ChooseCover();
  // The cover strategy bound to the held node as it is now (the node records are made
  // again when the navigation data is restored).
  CAIHumanStrategyCover* BoundCover();
  // The node's hit points factor; a value at or below 0 counts as 1 (logged when asked).
  static float Boost(const CAINode& node, bool log);
  void ScaleHitPoints(float factor);

  int32_t phase_ = kFindCover;
  int32_t node_ = -1;
  int32_t retries_ = 0;
};

class CAIHumanStateAttackFromVantage : public AIPooled<CAIHumanStateAttackFromVantage>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAttackFromVantage)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  void HandleDamage(const DamageRecord& damage) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  int32_t GetType() override { return kHumanStateAttackFromVantage; }

  int32_t Phase() const { return phase_; }
  int32_t NodeIndex() const { return node_; }
  float AttackTimeLeft() const { return attackTime_; }

 private:
  int32_t phase_ = 0;
  int32_t node_ = -1;
  float attackTime_ = 0;
};

class CAIHumanStateAttackFromView : public AIPooled<CAIHumanStateAttackFromView>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAttackFromView)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  int32_t GetType() override { return kHumanStateAttackFromView; }

  int32_t Phase() const { return phase_; }
  int32_t NodeIndex() const { return node_; }
  float OutOfSight() const { return outOfSight_; }

 private:
  int32_t phase_ = 0;
  int32_t node_ = -1;
  float outOfSight_ = 0;
};

class CAIHumanStateCover : public AIPooled<CAIHumanStateCover>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateCover)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateCover; }

  int32_t NodeIndex() const { return node_; }

 private:
  int32_t reserved_ = 0;
  int32_t node_ = -1;
};
