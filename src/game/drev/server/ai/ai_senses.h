#pragma once
// The eleven AI senses and their manager. Each AI owns one pooled CAISenseMgr that embeds
// one sense of each kind. The current state polls the senses it wants; a poll offers the
// candidate characters or bodies to the sense's Detect. Three kinds accumulate
// stimulation and fire at a threshold; the others start a reaction delay. The reaction
// pass after the poll turns fired senses into reactions (CAI::CheckSenseReaction).
#include <cstdint>

#include "drev/server/ai/ai_pooled.h"
#include "drev/server/ai/ai_sense_records.h"
#include "ikr_server.h"

class CAI;
class CCharacter;

enum AISenseType : int32_t {
  kSenseHearEnemyWeaponFire = 0,
  kSenseHearEnemyWeaponImpact = 1,
  kSenseSeeEnemy = 2,
  kSenseSeeAllyDeath = 3,
  kSenseSeeEnemyFootprint = 4,
  kSenseSeeEnemyFlashlight = 5,
  kSenseHearEnemyFootstep = 6,
  kSenseHearEnemyDisturbance = 7,
  kSenseHearAllyDeath = 8,
  kSenseHearAllyPain = 9,
  kSenseHearAllyWeaponFire = 10,
};

class CAISense {
 public:
  virtual ~CAISense() = default;

  // ---- Operations in slot order ----
  virtual void Reset();
  virtual void InitSense(CAI* ai);
  virtual void Check();
  virtual bool Detect(ObjectHandle candidate, float elapsed) = 0;
  virtual void UpdateStimulation(float elapsed);
  virtual const char* GetName() const = 0;
  virtual AISenseType GetType() const = 0;
  virtual bool IsAccumulating() const { return false; }
  virtual void InitFromTemplate(int32_t templateIndex);
  virtual const char* GetEnableKey() const;
  virtual const char* GetDistanceKey() const;
  virtual void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  virtual void Load(IKRMessage* msg);

  // Detect for a character of the character manager's lists: the kinds find it as the
  // candidate's character without asking the engine's object for its class again.
  bool DetectCharacter(CCharacter* candidate, float elapsed);
  // The candidate's character, as CharacterOfHandle gives it.
  CCharacter* CandidateCharacter(ObjectHandle candidate) const;
  // The listed character being detected when the candidate is its handle, else null (its
  // handle still to be resolved: the character, or none once its object has gone).
  CCharacter* ListedCandidate(ObjectHandle candidate) const;

  // Links the AI object to a new stimulus object (the old link broken).
  void SetStimulusObject(ObjectHandle handle);
  void Stimulate(float elapsed, float rateModifier);

  CAI* ai = nullptr;
  ObjectHandle aiObject = 0;
  int32_t enabled = 0;
  float distance = 0;
  float distanceSqr = 0;
  int32_t polled = 0;
  uint32_t outcome = 255;
  ObjectHandle stimulusObject = 0;
  KRVector stimulusPosition;
  float stimulation = 0;
  float increaseAlert = 0, decreaseAlert = 0, increaseUnalert = 0, decreaseUnalert = 0;
  float lastStimulationTime = 0;
  float thresholdMin = 0, thresholdMax = 0;
  int32_t stimulated = 0;
  int32_t full = 0;
  int32_t stimulatedThisPoll = 0;
  int32_t falseCount = 0;
  int32_t falseLimit = 0;
  int32_t delayRunning = 0;
  float reactionDelay = 0;
  float reactionTimer = 0;
  float stimulusTime = 0;

 protected:
  // The owner's awareness factor: awareness x 1.5 + 0.5.
  float AwarenessFactor() const;
  bool OwnerAlert() const;

 private:
  CCharacter* listed_ = nullptr;  // the listed character being detected
};

// The eleven kinds. The accumulating ones (2, 5, 6) take their rates and thresholds from
// the sense settings; the others their reaction delay.
#define DREV_AI_SENSE(Class, Type, Name, Accumulates)                          \
  class Class : public CAISense {                                              \
   public:                                                                     \
    bool Detect(ObjectHandle candidate, float elapsed) override;               \
    const char* GetName() const override { return Name; }                      \
    AISenseType GetType() const override { return Type; }                      \
    bool IsAccumulating() const override { return Accumulates; }               \
  };
DREV_AI_SENSE(CAISenseHearEnemyWeaponFire, kSenseHearEnemyWeaponFire, "HearEnemyWeaponFire", false)
DREV_AI_SENSE(CAISenseHearEnemyWeaponImpact, kSenseHearEnemyWeaponImpact, "HearEnemyWeaponImpact", false)
DREV_AI_SENSE(CAISenseSeeAllyDeath, kSenseSeeAllyDeath, "SeeAllyDeath", false)
DREV_AI_SENSE(CAISenseSeeEnemyFootprint, kSenseSeeEnemyFootprint, "SeeEnemyFootprint", false)
DREV_AI_SENSE(CAISenseSeeEnemyFlashlight, kSenseSeeEnemyFlashlight, "SeeEnemyFlashlight", true)
DREV_AI_SENSE(CAISenseHearEnemyFootstep, kSenseHearEnemyFootstep, "HearEnemyFootstep", true)
DREV_AI_SENSE(CAISenseHearEnemyDisturbance, kSenseHearEnemyDisturbance, "HearEnemyDisturbance", false)
DREV_AI_SENSE(CAISenseHearAllyDeath, kSenseHearAllyDeath, "HearAllyDeath", false)
DREV_AI_SENSE(CAISenseHearAllyPain, kSenseHearAllyPain, "HearAllyPain", false)
DREV_AI_SENSE(CAISenseHearAllyWeaponFire, kSenseHearAllyWeaponFire, "HearAllyWeaponFire", false)
#undef DREV_AI_SENSE

// Seeing an enemy scans a 5 x 5 grid of probe points over the candidate's box, one per poll.
class CAISenseSeeEnemy : public CAISense {
 public:
  bool Detect(ObjectHandle candidate, float elapsed) override;
  const char* GetName() const override { return "SeeEnemy"; }
  AISenseType GetType() const override { return kSenseSeeEnemy; }
  bool IsAccumulating() const override { return true; }
  void Save(IKRMessage* msg) const override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;

  int32_t column = -2, row = -2;
  int32_t columnMin = -2, columnMax = 2;
  int32_t rowMin = -2, rowMax = 2;

 private:
  // True when the sight test of the probe at (cx, ry) of the candidate's box is sure to
  // refuse it: the owner is not alert and the probe lies beyond its range.
  bool BeyondReach(const KRVector& pos, const KRVector& dims, const KRRotation& rot, float cx, float ry) const;
  // The sight test of the probe, stimulating the sense when it passes.
  bool Sees(ObjectHandle c, const KRVector& pos, const KRVector& dims, const KRRotation& rot, float cx, float ry,
            float elapsed);
};

class CAISenseMgr : public AIPooled<CAISenseMgr> {
 public:
  CAISenseMgr();
  void Construct() override;

  void InitSenses(CAI* ai);
  void PollSense(AISenseType kind);
  void ReactionPass();
  void ResetAll();
  void InitFromTemplate(int32_t templateIndex);
  // The enable and distance overrides of the object being created.
  void ReadOverrides();
  void CacheSquaredDistances();
  void HandleBrokenLink(ObjectHandle handle);
  bool IsAlert() const;
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  CAISense* GetSense(int kind) const { return kind >= 0 && kind < kAISenseCount ? senses_[kind] : nullptr; }

  CAI* ai = nullptr;
  int32_t enabled = 1;
  int32_t reacted = 0;
  float pollInterval = 0;
  float nextPollTime = 0;

 private:
  CAISense* senses_[kAISenseCount] = {};
  CAISenseHearEnemyWeaponFire hearEnemyWeaponFire_;
  CAISenseHearEnemyWeaponImpact hearEnemyWeaponImpact_;
  CAISenseSeeEnemy seeEnemy_;
  CAISenseSeeAllyDeath seeAllyDeath_;
  CAISenseSeeEnemyFootprint seeEnemyFootprint_;
  CAISenseSeeEnemyFlashlight seeEnemyFlashlight_;
  CAISenseHearEnemyFootstep hearEnemyFootstep_;
  CAISenseHearEnemyDisturbance hearEnemyDisturbance_;
  CAISenseHearAllyDeath hearAllyDeath_;
  CAISenseHearAllyPain hearAllyPain_;
  CAISenseHearAllyWeaponFire hearAllyWeaponFire_;
};

// The poll stagger shared by every sense manager (tests reset it).
void ResetAISensePollStagger();

// Offers the candidates of the sense's kind (characters or bodies, filtered by the AI's
// alignment) to its Detect until one is detected, which becomes the stimulus object.
bool AILookForStimulus(CAI* ai, CAISense* sense, float elapsed);
