#pragma once
// CAIBrain: the tactical timers of a human AI, bound to one brain record of the AI
// attribute data by name. It answers whether to dodge now and how, whether to throw a
// grenade now, and whether the target is inside the hit-scan weapon's range. All its times
// are scaled by the difficulty factor. Pooled; owned by its AI.
#include <cstdint>

#include "drev/server/ai/ai_pooled.h"
#include "ikr_server.h"

class CAI;
struct AIBrainRecord;

class CAIBrain : public AIPooled<CAIBrain> {
 public:
  enum Status : int32_t { kDodge = 0, kFlee = 1, kNoDodge = 2 };
  enum Action : int32_t { kShuffle = 0, kRoll = 1, kFleeAction = 3, kCover = 4 };

  void Construct() override;
  void Destruct() override;

  void Init(CAI* owner, const char* name);
  void ResetDodgeTimers();
  void CheckDodge(int32_t* status, int32_t* direction, int32_t* action, int32_t* node);
  // 0: throw now; 1: not now.
  int32_t CheckGrenadeThrow();
  // 0 in range (or not a hit-scan weapon), 1 nearer than the minimum, 2 farther than the maximum.
  int32_t GetAttackRangeStatus();
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  const AIBrainRecord* Record() const { return record_; }
  const char* Name() const { return name_; }
  int32_t DodgeStatus() const { return dodgeStatus_; }
  float NextVectorCheck() const { return nextVectorCheck_; }
  float NextProjectileCheck() const { return nextProjectileCheck_; }
  float NextGrenadeCheck() const { return nextGrenadeCheck_; }
  const KRVector& ThreatPosition() const { return threatPosition_; }
  HSTRING ThreatName() const { return threatName_; }

 private:
  char name_[128] = {};
  CAI* owner_ = nullptr;
  const AIBrainRecord* record_ = nullptr;
  int32_t reserved_ = 0;
  float reservedFloat_ = 0;
  int32_t dodgeStatus_ = kNoDodge;
  float nextVectorCheck_ = 0, nextProjectileCheck_ = 0;
  HSTRING threatName_ = nullptr;
  KRVector threatPosition_;
  float nextGrenadeCheck_ = 0;
};
