#pragma once
// Three small fighting kinds: Draw (draws the holstered weapon, then runs its NEXT commands
// or attacks), AttackOnSight (weapon down until it sees its target, is shot at or hurt) and
// AttackProp (shoots at a named prop until it is gone).
#include "drev/server/ai/human/ai_human_state.h"

// Draw and AttackOnSight: one flag of their own each, kept in the same record.
class CAIHumanStateFlagged : public CAIHumanState {
 public:
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 protected:
  void ConstructFlagged(int32_t kind);
  int32_t flag_ = 0;
};

class CAIHumanStateDraw : public AIPooled<CAIHumanStateDraw>, public CAIHumanStateFlagged {
 public:
  DREV_AI_POOLED(CAIHumanStateDraw)
  void Update() override;
  void UpdateAnimation() override;
  void HandleModelString(const ArgList* args) override;
  int32_t GetType() override { return kHumanStateDraw; }
  bool Drawn() const { return flag_ != 0; }
};

class CAIHumanStateAttackOnSight : public AIPooled<CAIHumanStateAttackOnSight>, public CAIHumanStateFlagged {
 public:
  DREV_AI_POOLED(CAIHumanStateAttackOnSight)
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleDamage(const DamageRecord& damage) override;
  int32_t GetType() override { return kHumanStateAttackOnSight; }
  bool ChaseDelay() const { return flag_ != 0; }
};

class CAIHumanStateAttackProp : public AIPooled<CAIHumanStateAttackProp>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAttackProp)
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateAttackProp; }
  ObjectHandle PropObject() const { return prop_; }

 private:
  void DropProp();
  ObjectHandle prop_ = 0;
};
