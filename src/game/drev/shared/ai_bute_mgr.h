#pragma once
// CAIButeMgr: the AI tuning read once from "Attributes\AIButes.txt": the brains (tactical
// tunables of the human AIs, sections "Brain<n>"), the sense settings every AI shares
// (section "Senses") and the attribute templates that give each kind of character its
// speeds, toughness, accuracy and sense ranges (sections "AttributeTemplate<n>"), plus the
// no-target time of section "Attract". Read-only after Init; looked up by name (exact case).
#include <cstdint>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

struct AIBrainRecord {
  char name[128] = {};
  float dodgeVectorCheckTime = 0, dodgeVectorCheckChance = 0, dodgeVectorDelayTime = 0;
  float dodgeVectorShuffleChance = 0, dodgeVectorRollChance = 0, dodgeVectorCoverChance = 0;
  float dodgeProjectileCheckTime = 0, dodgeProjectileCheckChance = 0, dodgeProjectileDelayTime = 0;
  float dodgeProjectileFleeChance = 0;
  float attackVectorRangeMin = 0, attackVectorRangeMax = 0;
  float attackProjectileRangeMin = 0, attackProjectileRangeMax = 0;
  float attackMeleeRangeMin = 0, attackMeleeRangeMax = 0;
  float attackChaseTime = 0;
  float attackChaseTimeRandomMin = 0, attackChaseTimeRandomMax = 0;
  float attackPoseCrouchChance = 0;
  float attackGrenadeThrowTime = 0, attackGrenadeThrowChance = 0;
  float attackCoverCheckTime = 0, attackCoverCheckChance = 0;
  float attackSoundChance = 0;
  float attackFromCoverCoverTime = 0, attackFromCoverCoverTimeRandom = 0;
  float attackFromCoverUncoverTime = 0, attackFromCoverUncoverTimeRandom = 0;
  float attackFromCoverReactionTime = 0;
  int32_t attackFromCoverMaxRetries = 0;
  float attackFromCoverSoundChance = 0;
  float attackFromVantageAttackTime = 0, attackFromVantageAttackTimeRandom = 0;
  float attackFromViewChaseTime = 0;
  float chaseSoundTime = 0;
  float chaseSoundTimeRandomMin = 0, chaseSoundTimeRandomMax = 0;
  float chaseFoundSoundChance = 0;
  float chaseExtraTime = 0;
  float chaseExtraTimeRandomMin = 0, chaseExtraTimeRandomMax = 0;
  float chaseSearchTime = 0;
  float patrolSoundTime = 0;
  float patrolSoundTimeRandomMin = 0, patrolSoundTimeRandomMax = 0;
  float patrolSoundChance = 0;
  float distressFacingThreshhold = 0, distressIncreaseRate = 0, distressDecreaseRate = 0;
  int32_t distressLevels = 0;
};

struct AISenseSettings {
  float allyDeathNoiseDistance = 0, allyPainNoiseDistance = 0;
  float enemyMovementNoiseDistance = 0, coinNoiseDistance = 0;
  float noFOVDistanceSqr = 0;       // "NoFOVDistance", squared
  float instantSeeDistanceSqr = 0;  // "InstantSeeDistance", squared
  float seeEnemyIncreaseAlert = 0, seeEnemyIncreaseUnalert = 0;
  float seeEnemyDecreaseAlert = 0, seeEnemyDecreaseUnalert = 0;
  float seeEnemyThresholdMin = 0, seeEnemyThresholdMax = 0;
  int32_t seeEnemyFalseLimit = 0;
  float seeEnemyFootprintReactionDelay = 0;
  float flashlightIncreaseAlert = 0, flashlightIncreaseUnalert = 0;
  float flashlightDecreaseAlert = 0, flashlightDecreaseUnalert = 0;
  float flashlightThresholdMin = 0, flashlightThresholdMax = 0;
  int32_t flashlightFalseLimit = 0;
  float hearWeaponFireReactionDelay = 0, hearWeaponImpactReactionDelay = 0;
  float footstepIncreaseAlert = 0, footstepIncreaseUnalert = 0;
  float footstepDecreaseAlert = 0, footstepDecreaseUnalert = 0;
  float footstepThresholdMin = 0, footstepThresholdMax = 0;
  int32_t footstepFalseLimit = 0;
  float hearDisturbanceReactionDelay = 0;
  float seeAllyDeathReactionDelay = 0, hearAllyDeathReactionDelay = 0;
  float hearAllyPainReactionDelay = 0, hearAllyWeaponFireReactionDelay = 0;
};

// One sense's switch and range in a template, in sense-kind order (see kAISenseKeys).
struct AITemplateSense {
  int32_t enabled = 0;
  float distance = 0;
};

struct AIAttributeTemplate {
  char name[64] = {};
  int32_t alignment = 0;  // 1 GOOD, 2 BAD, 3 NEUTRAL, 0 when the text was illegal
  float runSpeed = 0, creepSpeed = 0, walkSpeed = 0, rollSpeed = 0, swimSpeed = 0, flySpeed = 0;
  float marksmanship = 0, bravado = 0, awareness = 0;
  float soundRadius = 0, hitPoints = 0, armor = 0;
  float accuracy = 0, accuracyIncreaseRate = 0, accuracyDecreaseRate = 0;
  float lag = 0, lagIncreaseRate = 0, lagDecreaseRate = 0;
  AITemplateSense senses[11];  // indexed by the AI sense kind
  float barkDistance = 0, attackDistance = 0;
};

// The enable and distance keys of the eleven AI sense kinds, in kind order.
struct AISenseKeys {
  const char* enable;
  const char* distance;
};
extern const AISenseKeys kAISenseKeys[11];

class CAIButeMgr : public CGameButeMgr {
 public:
  CAIButeMgr() = default;
  ~CAIButeMgr() override;

  // 1 after reading; 0 when another instance is the AI attribute manager, no file name
  // is given or the file cannot be read.
  int Init(IKRCSBase* engine, const char* fileName) override;
  // Reads the file into this manager without making it the AI attribute manager (the
  // editor plug-ins' copy); 0 for this manager being that one, no file name or a file that
  // cannot be read.
  int Load(IKRCSBase* engine, const char* fileName);
  void Term();

  // Exact-case lookups; -1 when none.
  int32_t GetBrainIndex(const char* name) const;
  int32_t GetTemplateIndex(const char* name) const;

  int32_t GetNumBrains() const { return static_cast<int32_t>(brains_.size()); }
  int32_t GetNumTemplates() const { return static_cast<int32_t>(templates_.size()); }
  // Null outside the range.
  const AIBrainRecord* GetBrain(int32_t i) const;
  const AIAttributeTemplate* GetTemplate(int32_t i) const;
  const AISenseSettings& GetSenses() const { return senses_; }
  float GetNoTargetTime() const { return noTargetTime_; }

  // The AI attribute manager: the one initialised instance, or null.
  static CAIButeMgr* Instance();

 private:
  int ReadRecords(IKRCSBase* engine, const char* fileName);

  std::vector<AIAttributeTemplate> templates_;
  std::vector<AIBrainRecord> brains_;
  AISenseSettings senses_;
  float noTargetTime_ = 0;
};

// The sense settings of the AI attribute manager (zeros without one).
const AISenseSettings& AISenses();
