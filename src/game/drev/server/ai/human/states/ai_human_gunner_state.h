#pragma once
// HeliAttack: a gunner riding a helicopter crouches in its side door and fires at its
// target while the target lies ahead of the helicopter (less than 60 degrees off its
// heading). It can only be hurt while the door stands open and, brought down, holds a
// crouching death in the door.
#include "drev/server/ai/human/ai_human_state.h"

class IAIHelicopter;

class CAIHumanStateHeliAttack : public AIPooled<CAIHumanStateHeliAttack>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateHeliAttack)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  bool CanTakeDamage() override;
  void HandleDamage(const DamageRecord& damage) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateHeliAttack; }
  ObjectHandle HelicopterObject() const { return heli_; }

 private:
  IAIHelicopter* Helicopter() const;
  void DropHelicopter();
  ObjectHandle heli_ = 0;
};
