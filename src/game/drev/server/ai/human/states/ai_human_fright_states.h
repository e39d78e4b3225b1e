#pragma once
// Frightened humans: Panic (runs to the nearest free panic node and cowers there, standing or
// crouching as the node allows; the node's trigger object hears "TRIGGER" once on arrival)
// and Distress (faces an armed enemy, grows more distressed while the enemy points at it,
// calms down when it does not and panics at the brain's level count).
#include "drev/server/ai/human/ai_human_state.h"

class CAIHumanStatePanic : public AIPooled<CAIHumanStatePanic>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStatePanic)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool CanActivate() override { return canActivate_ != 0; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStatePanic; }

  bool Cowering() const { return cowering_ != 0; }
  int32_t NodeIndex() const { return node_; }
  const CAnimationProp& PanicPose() const { return panicPose_; }

 private:
  // Holds the node (its lock, its pose); false when no path to it can be planned.
  bool TakeNode(CAINode* node);
  int32_t cowering_ = 0;
  int32_t node_ = -1;
  int32_t canActivate_ = 0;
  CAnimationProp panicPose_;
};

class CAIHumanStateDistress : public AIPooled<CAIHumanStateDistress>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateDistress)
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  bool CanActivate() override { return canActivate_ != 0; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, float& level);
  int32_t GetType() override { return kHumanStateDistress; }

  int32_t Level() const { return level_; }
  float Meter() const { return meter_; }

 private:
  // The target sees the AI, is armed and points at it.
  bool Threatened() const;
  int32_t level_ = 0;
  float meter_ = 0;
  int32_t canActivate_ = 0;
};

// One frame of the distress meter: it climbs by dt x the increase rate while threatened and
// falls by dt x the decrease rate (not below -3) otherwise; above 1 the level rises and the
// meter starts again at 0. True when the meter fell below -1 (the AI has calmed down).
bool StepDistress(bool threatened, float dt, float increaseRate, float decreaseRate, int32_t* level, float* meter);
