#pragma once
// The two boss fights, each one human AI state. ScotBox: a bare-knuckle boxer that punches
// at close range and otherwise slams the ground, throws grenades, chases and taunts; a meter
// on the player's screen shows its strength, which every hit lowers by the difficulty's
// step, and a level command runs at its defeat. IngeSing: a singer that hunts the player
// with a sword, stops to sing (setting off the named explosions after each line), brings
// henchmen in through teleporters a few at a time and walks to the power switch whenever a
// level command cuts the power; only electrocution hurts it.
#include <cstdint>

#include "drev/server/ai/human/ai_human_state.h"
#include "drev/server/objects/level_object.h"

class CWeapon;

// What both bosses share: their meter-shown mark, firing a listed weapon at the target and
// the chase after the target's position.
class CAIHumanStateBoss : public CAIHumanState {
 public:
  static constexpr uint8_t kMeterShown = 254;
  int32_t GetMusicMood() override { return 3; }
  int32_t Phase() const { return phase_; }

 protected:
  // Fires the AI's listed weapon from its position along its forward vector at the target.
  void FireListedWeapon(int index);
  // The listed weapon's hand-held model made invisible.
  void HideWeaponModel(int index);
  // The boxer's hit sound at the AI's position.
  void PlayHitSound();
  // Squared distance from the AI to where its target was last seen.
  float TargetDistanceSquared() const;
  // One chase step toward the target's position: a path planned when there is none,
  // planned again when it is done or a second has passed; false when no path was found.
  bool ChaseStep(float* repathTimer);
  // Animation props read back from a record: unset or one of the listed ones.
  static bool PropIsOneOf(const CAnimationProp& prop, const int* ids, int count);

  int32_t phase_ = 0;
  uint8_t meterShown_ = 255;
};

class CAIHumanStateScotBox : public AIPooled<CAIHumanStateScotBox>, public CAIHumanStateBoss {
 public:
  DREV_AI_POOLED(CAIHumanStateScotBox)
  enum BoxPhase : int32_t {
    kVictory = 0, kDefeated = 1, kTaunt = 2, kStance = 3, kPunch = 4, kChase = 5, kSlam = 6, kGrenade = 7
  };
  static constexpr float kDefeatDamage = 5.0f;
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleDamage(const DamageRecord& damage) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void HandleModelString(const ArgList* args) override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateScotBox; }
  float Damage() const { return damage_; }
  ObjectHandle MeterObject() const { return meter_; }
  // (1 - damage / 5) x 100 as an integer; below 2 it shows as 1.
  int32_t StrengthPercent() const;

 private:
  void StartPunch();
  void SendMeterText(const char* format, int32_t value);
  float repathTimer_ = 0;
  float attackTimer_ = 3.0f;
  CAnimationProp punch_;
  float damage_ = 0;
  KeptString defeat_;
  ObjectHandle meter_ = 0;
  float meterTime_ = 0;
};

class CAIHumanStateIngeSing : public AIPooled<CAIHumanStateIngeSing>, public CAIHumanStateBoss {
 public:
  DREV_AI_POOLED(CAIHumanStateIngeSing)
  enum SingPhase : int32_t { kPowerRun = 0, kHunt = 1, kSing = 2, kStrike = 3 };
  static constexpr int kMaxListed = 32;
  static constexpr uint32_t kMaxActiveHenchmen = 3;
  // The named objects of one kind, linked to the AI.
  struct Listed {
    ObjectHandle entries[kMaxListed] = {};
    uint32_t count = 0;
  };
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void HandleModelString(const ArgList* args) override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateIngeSing; }
  const Listed& Henchmen() const { return henchmen_; }
  const Listed& Teleporters() const { return teleporters_; }
  const Listed& Explosions() const { return explosions_; }
  uint32_t HenchmenActive() const { return henchmenActive_; }
  uint32_t HenchmenSent() const { return henchmenSent_; }
  bool Power() const { return power_; }
  bool AtSwitch() const { return atSwitch_; }
  bool Singing() const { return singing_; }
  // The wave timer all singers share (seconds since the last wave).
  static float& WaveTimer();

 private:
  void ReadList(Listed* list, const char* prefix);
  void DropList(Listed* list);
  void WaveStep();
  void HuntStep();
  void SingStep();
  void PowerRunStep();
  // Plans the walk to the power node; false when the level has none.
  bool PlanPowerRun();
  // Each sent henchman still present receives the text.
  void TellSentHenchmen(const char* text);
  CAnimationProp strike_;
  bool singing_ = false;
  float singTimer_ = 0;
  float repathTimer_ = 0;
  bool atSwitch_ = false;
  bool power_ = true;
  Listed teleporters_, explosions_, henchmen_;
  uint32_t henchmenActive_ = 0;
  uint32_t henchmenSent_ = 0;
};
