#pragma once
// The kinds that move while they fight: Assassinate (walks to a place and only then opens
// fire), Charge (runs at the target, fires inside an attack distance, stops inside a stop
// distance) and Chase (follows a target that left its sight, fires when it sees it again
// and hands over to attacking, viewing or searching).
#include "drev/server/ai/human/ai_human_state.h"

class CAIHumanStateAssassinate : public AIPooled<CAIHumanStateAssassinate>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAssassinate)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateAssassinate; }
  bool IgnoresVisibility() const { return ignoreVisibility_ != 0; }

 private:
  int32_t ignoreVisibility_ = 1;
};

class CAIHumanStateCharge : public AIPooled<CAIHumanStateCharge>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateCharge)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateCharge; }

  bool Attacking() const { return attacking_ != 0; }
  bool Yelled() const { return yelled_ != 0; }
  float AttackDistanceSqr() const { return attackSqr_; }
  float YellDistanceSqr() const { return yellSqr_; }
  float StopDistanceSqr() const { return stopSqr_; }

 private:
  int32_t attacking_ = 0;
  float attackSqr_ = 0;
  int32_t yelled_ = 0;
  float yellSqr_ = 0;
  int32_t reserved_ = 0;
  float stopSqr_ = 0;
};

class CAIHumanStateChase : public AIPooled<CAIHumanStateChase>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateChase)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateChase; }

  float SearchTime() const { return searchTime_; }
  float SightTime() const { return sightTime_; }
  bool SoundDue() const { return soundDue_ != 0; }
  bool FoundSoundDone() const { return foundSound_ != 0; }

 private:
  float searchTime_ = 0;
  float sightTime_ = 0;
  int32_t soundDue_ = 0;
  int32_t foundSound_ = 0;
};
