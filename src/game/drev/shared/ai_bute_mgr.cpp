/*
 * Reads the AI attribute file into records that game code looks up by name or index. ReadRecords
 * parses the file, replaces the old records, fills the templates, the brains and the one set of
 * senses, then drops the parsed text. Init does this and makes the object the process-wide
 * instance behind Instance and AISenses, while Load fills an object that is not that instance.
 * Indices follow the order in which the tags are visited, and Term discards templates and brains.
 */
#include "drev/shared/ai_bute_mgr.h"

#include <cstring>
#include <string>

namespace {

// Not owned: Init sets it and Term of the same object clears it.
CAIButeMgr* g_aiButeMgr = nullptr;
// Stands in while no manager is registered, so AISenses can return a reference at any time.
const AISenseSettings kNoSenses{};

void ReadRange(const ButeTagReader& in, const char* key, float& lo, float& hi) {
  const drev::assets::ButeRange r = in.Range(key);
  lo = static_cast<float>(r.min);
  hi = static_cast<float>(r.max);
}

void ReadTemplate(const ButeTagReader& in, int n, AIAttributeTemplate& t, IKRCSBase* engine) {
  in.Text("Name", t.name);
  // Compared exactly with the three upper-case words. With any other text the alignment keeps the
  // record's initial value, a console line names the template when an engine is given, and reading
  // goes on.
  const std::string align = in.Text("Alignment");
  if (align == "GOOD") {
    t.alignment = 1;
  } else if (align == "BAD") {
    t.alignment = 2;
  } else if (align == "NEUTRAL") {
    t.alignment = 3;
  } else if (engine) {
    engine->PrintToConsole("Illegal alignment attribute for template %d", n);
  }
  t.runSpeed = in.Float("RunSpeed");
  t.creepSpeed = in.Float("CreepSpeed");
  t.walkSpeed = in.Float("WalkSpeed");
  t.rollSpeed = in.Float("RollSpeed");
  t.swimSpeed = in.Float("SwimSpeed");
  t.flySpeed = in.Float("FlySpeed");
  t.marksmanship = in.Float("Marksmanship");
  t.bravado = in.Float("Bravado");
  t.awareness = in.Float("Awareness");
  t.soundRadius = in.Float("SoundRadius");
  t.hitPoints = in.Float("HitPoints");
  t.armor = in.Float("Armor");
  t.accuracy = in.Float("Accuracy");
  t.accuracyIncreaseRate = in.Float("AccuracyIncreaseRate");
  t.accuracyDecreaseRate = in.Float("AccuracyDecreaseRate");
  t.lag = in.Float("Lag");
  t.lagIncreaseRate = in.Float("LagIncreaseRate");
  t.lagDecreaseRate = in.Float("LagDecreaseRate");
  // Slot k of the record belongs to row k of kAISenseKeys, so the table and the senses array must
  // keep the same order and length.
  for (int k = 0; k < 11; ++k) {
    t.senses[k].enabled = in.Bool(kAISenseKeys[k].enable) ? 1 : 0;
    t.senses[k].distance = in.Float(kAISenseKeys[k].distance);
  }
  t.barkDistance = in.Float("BarkDistance");
  t.attackDistance = in.Float("AttackDistance");
}

void ReadBrain(const ButeTagReader& in, AIBrainRecord& b) {
  in.Text("Name", b.name);
  b.dodgeVectorCheckTime = in.Float("DodgeVectorCheckTime");
  b.dodgeVectorCheckChance = in.Float("DodgeVectorCheckChance");
  b.dodgeVectorDelayTime = in.Float("DodgeVectorDelayTime");
  b.dodgeVectorShuffleChance = in.Float("DodgeVectorShuffleChance");
  b.dodgeVectorRollChance = in.Float("DodgeVectorRollChance");
  b.dodgeVectorCoverChance = in.Float("DodgeVectorCoverChance");
  b.dodgeProjectileCheckTime = in.Float("DodgeProjectileCheckTime");
  b.dodgeProjectileCheckChance = in.Float("DodgeProjectileCheckChance");
  b.dodgeProjectileDelayTime = in.Float("DodgeProjectileDelayTime");
  b.dodgeProjectileFleeChance = in.Float("DodgeProjectileFleeChance");
  // A range is one value in the file and becomes two fields, minimum first.
  ReadRange(in, "AttackVectorRange", b.attackVectorRangeMin, b.attackVectorRangeMax);
  ReadRange(in, "AttackProjectileRange", b.attackProjectileRangeMin, b.attackProjectileRangeMax);
  ReadRange(in, "AttackMeleeRange", b.attackMeleeRangeMin, b.attackMeleeRangeMax);
  b.attackChaseTime = in.Float("AttackChaseTime");
  ReadRange(in, "AttackChaseTimeRandom", b.attackChaseTimeRandomMin, b.attackChaseTimeRandomMax);
  b.attackPoseCrouchChance = in.Float("AttackPoseCrouchChance");
  b.attackGrenadeThrowTime = in.Float("AttackGrenadeThrowTime");
  b.attackGrenadeThrowChance = in.Float("AttackGrenadeThrowChance");
  b.attackCoverCheckTime = in.Float("AttackCoverCheckTime");
  b.attackCoverCheckChance = in.Float("AttackCoverCheckChance");
  b.attackSoundChance = in.Float("AttackSoundChance");
  b.attackFromCoverCoverTime = in.Float("AttackFromCoverCoverTime");
  b.attackFromCoverCoverTimeRandom = in.Float("AttackFromCoverCoverTimeRandom");
  b.attackFromCoverUncoverTime = in.Float("AttackFromCoverUncoverTime");
  b.attackFromCoverUncoverTimeRandom = in.Float("AttackFromCoverUncoverTimeRandom");
  b.attackFromCoverReactionTime = in.Float("AttackFromCoverReactionTime");
  // Read as a whole number, like DistressLevels below, while the times and chances around it are
  // floats.
  b.attackFromCoverMaxRetries = in.Int("AttackFromCoverMaxRetries");
  b.attackFromCoverSoundChance = in.Float("AttackFromCoverSoundChance");
  b.attackFromVantageAttackTime = in.Float("AttackFromVantageAttackTime");
  b.attackFromVantageAttackTimeRandom = in.Float("AttackFromVantageAttackTimeRandom");
  b.attackFromViewChaseTime = in.Float("AttackFromViewChaseTime");
  b.chaseSoundTime = in.Float("ChaseSoundTime");
  ReadRange(in, "ChaseSoundTimeRandom", b.chaseSoundTimeRandomMin, b.chaseSoundTimeRandomMax);
  b.chaseFoundSoundChance = in.Float("ChaseFoundSoundChance");
  b.chaseExtraTime = in.Float("ChaseExtraTime");
  ReadRange(in, "ChaseExtraTimeRandom", b.chaseExtraTimeRandomMin, b.chaseExtraTimeRandomMax);
  b.chaseSearchTime = in.Float("ChaseSearchTime");
  b.patrolSoundTime = in.Float("PatrolSoundTime");
  ReadRange(in, "PatrolSoundTimeRandom", b.patrolSoundTimeRandomMin, b.patrolSoundTimeRandomMax);
  b.patrolSoundChance = in.Float("PatrolSoundChance");
  // The doubled h belongs to the key looked up in the file; correcting it here alone would make
  // the lookup miss. The same holds for the threshold keys in ReadSenses.
  b.distressFacingThreshhold = in.Float("DistressFacingThreshhold");
  b.distressIncreaseRate = in.Float("DistressIncreaseRate");
  b.distressDecreaseRate = in.Float("DistressDecreaseRate");
  b.distressLevels = in.Int("DistressLevels");
}

// The false-stimulation limits are written as floats and kept truncated.
int32_t Truncated(const ButeTagReader& in, const char* key) { return static_cast<int32_t>(in.Float(key)); }

void ReadSenses(const ButeTagReader& in, AISenseSettings& s) {
  s.allyDeathNoiseDistance = in.Float("AllyDeathNoiseDistance");
  s.allyPainNoiseDistance = in.Float("AllyPainNoiseDistance");
  s.enemyMovementNoiseDistance = in.Float("EnemyMovementNoiseDistance");
  s.coinNoiseDistance = in.Float("CoinNoiseDistance");
  const float noFov = in.Float("NoFOVDistance");
  // Stored squared, so it has to be compared with a squared distance: 50 in the file becomes 2500.
  // The next distance is treated the same way.
  s.noFOVDistanceSqr = noFov * noFov;
  const float instant = in.Float("InstantSeeDistance");
  s.instantSeeDistanceSqr = instant * instant;
  // Sight, flashlight and footsteps share one pattern: a rise and a fall rate, each for the alert
  // and unalert state, then a threshold range and a limit on false stimulations.
  s.seeEnemyIncreaseAlert = in.Float("SeeEnemyStimulationIncreaseRateAlert");
  s.seeEnemyIncreaseUnalert = in.Float("SeeEnemyStimulationIncreaseRateUnalert");
  s.seeEnemyDecreaseAlert = in.Float("SeeEnemyStimulationDecreaseRateAlert");
  s.seeEnemyDecreaseUnalert = in.Float("SeeEnemyStimulationDecreaseRateUnalert");
  ReadRange(in, "SeeEnemyStimulationThreshhold", s.seeEnemyThresholdMin, s.seeEnemyThresholdMax);
  // The fraction is cut off, not rounded, so 3.7 in the file is kept as 3.
  s.seeEnemyFalseLimit = Truncated(in, "SeeEnemyFalseStimulationLimit");
  s.seeEnemyFootprintReactionDelay = in.Float("SeeEnemyFootprintReactionDelay");
  s.flashlightIncreaseAlert = in.Float("SeeEnemyFlashlightStimulationIncreaseRateAlert");
  s.flashlightIncreaseUnalert = in.Float("SeeEnemyFlashlightStimulationIncreaseRateUnalert");
  s.flashlightDecreaseAlert = in.Float("SeeEnemyFlashlightStimulationDecreaseRateAlert");
  s.flashlightDecreaseUnalert = in.Float("SeeEnemyFlashlightStimulationDecreaseRateUnalert");
  ReadRange(in, "SeeEnemyFlashlightStimulationThreshhold", s.flashlightThresholdMin, s.flashlightThresholdMax);
  s.flashlightFalseLimit = Truncated(in, "SeeEnemyFlashlightFalseStimulationLimit");
  s.hearWeaponFireReactionDelay = in.Float("HearEnemyWeaponFireReactionDelay");
  s.hearWeaponImpactReactionDelay = in.Float("HearEnemyWeaponImpactReactionDelay");
  s.footstepIncreaseAlert = in.Float("HearEnemyFootstepStimulationIncreaseRateAlert");
  s.footstepIncreaseUnalert = in.Float("HearEnemyFootstepStimulationIncreaseRateUnalert");
  s.footstepDecreaseAlert = in.Float("HearEnemyFootstepStimulationDecreaseRateAlert");
  s.footstepDecreaseUnalert = in.Float("HearEnemyFootstepStimulationDecreaseRateUnalert");
  ReadRange(in, "HearEnemyFootstepStimulationThreshhold", s.footstepThresholdMin, s.footstepThresholdMax);
  s.footstepFalseLimit = Truncated(in, "HearEnemyFootstepFalseStimulationLimit");
  s.hearDisturbanceReactionDelay = in.Float("HearEnemyDisturbanceReactionDelay");
  s.seeAllyDeathReactionDelay = in.Float("SeeAllyDeathReactionDelay");
  s.hearAllyDeathReactionDelay = in.Float("HearAllyDeathReactionDelay");
  s.hearAllyPainReactionDelay = in.Float("HearAllyPainReactionDelay");
  s.hearAllyWeaponFireReactionDelay = in.Float("HearAllyWeaponFireReactionDelay");
}

}  // namespace

// Each row pairs the key that enables a sense with the key of its distance. The row number is the
// index into a template's senses, so moving a row moves its values to another slot. ReadTemplate
// uses the table above this point through the header's declaration.
const AISenseKeys kAISenseKeys[11] = {
    {"CanHearEnemyWeaponFire", "HearEnemyWeaponFireDistance"},
    {"CanHearEnemyWeaponImpact", "HearEnemyWeaponImpactDistance"},
    {"CanSeeEnemy", "SeeEnemyDistance"},
    {"CanSeeAllyDeath", "SeeAllyDeathDistance"},
    {"CanSeeEnemyFootprint", "SeeEnemyFootprintDistance"},
    {"CanSeeEnemyFlashlight", "SeeEnemyFlashlightDistance"},
    {"CanHearEnemyFootstep", "HearEnemyFootstepDistance"},
    {"CanHearEnemyDisturbance", "HearEnemyDisturbanceDistance"},
    {"CanHearAllyDeath", "HearAllyDeathDistance"},
    {"CanHearAllyPain", "HearAllyPainDistance"},
    {"CanHearAllyWeaponFire", "HearAllyWeaponFireDistance"},
};

// Term also clears the global pointer, which would otherwise point at a destroyed manager.
CAIButeMgr::~CAIButeMgr() { Term(); }

CAIButeMgr* CAIButeMgr::Instance() { return g_aiButeMgr; }

// The reference leads into the registered manager, so it must not be kept beyond that manager's
// life.
const AISenseSettings& AISenses() { return g_aiButeMgr ? g_aiButeMgr->GetSenses() : kNoSenses; }

// Returns 1 on success and 0 otherwise. It refuses while any manager is registered, this one
// included, and registers only after a successful read, so a failed one leaves Instance null.
int CAIButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (g_aiButeMgr || !fileName || !fileName[0]) return 0;
  if (!ReadRecords(engine, fileName)) return 0;
  g_aiButeMgr = this;
  return 1;
}

// Works beside a registered manager but refuses to run on it, so records that others reach through
// Instance are not replaced this way.
int CAIButeMgr::Load(IKRCSBase* engine, const char* fileName) {
  if (g_aiButeMgr == this || !fileName || !fileName[0]) return 0;
  return ReadRecords(engine, fileName);
}

int CAIButeMgr::ReadRecords(IKRCSBase* engine, const char* fileName) {
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  // The old records go only after the file has been read, so a failed read leaves them in place.
  // After a successful one, pointers from GetBrain and GetTemplate are no longer valid.
  templates_.clear();
  brains_.clear();
  ForEachButeTag(*this, "AttributeTemplate", [this, engine](const char* tag, int n) {
    // The record is added first and then filled in place, so its index is its place in the
    // visiting order.
    templates_.emplace_back();
    ReadTemplate(ButeTagReader(m_buteMgr, tag), n, templates_.back(), engine);
    return true;
  });
  ForEachButeTag(*this, "Brain", [this](const char* tag, int) {
    brains_.emplace_back();
    ReadBrain(ButeTagReader(m_buteMgr, tag), brains_.back());
    return true;
  });
  // Starts again from the defaults, so nothing from an earlier load remains in a field that
  // ReadSenses does not set.
  senses_ = AISenseSettings{};
  ReadSenses(ButeTagReader(m_buteMgr, "Senses"), senses_);
  noTargetTime_ = ButeTagReader(m_buteMgr, "Attract").Float("NoTargetTime");
  // Must come last, since all the readers above look their values up in the parsed file.
  m_buteMgr.Clear();
  return 1;
}

// Can be called repeatedly, as the destructor does after an explicit call. An object that is not
// the registered instance leaves the global pointer alone.
void CAIButeMgr::Term() {
  m_buteMgr.Clear();
  templates_.clear();
  brains_.clear();
  if (g_aiButeMgr == this) g_aiButeMgr = nullptr;
}

// Compares names with case and returns the first match, so a later brain with the same name is
// reached only by index. Null or an unknown name gives -1.
int32_t CAIButeMgr::GetBrainIndex(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < brains_.size(); ++i)
    if (std::strcmp(brains_[i].name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Follows the same rules as GetBrainIndex, over the templates.
int32_t CAIButeMgr::GetTemplateIndex(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < templates_.size(); ++i)
    if (std::strcmp(templates_[i].name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// An index out of range gives null, so the -1 of a failed GetBrainIndex can be passed straight in.
// The pointer leads into the vector and lasts until the next read or Term.
const AIBrainRecord* CAIButeMgr::GetBrain(int32_t i) const {
  return i >= 0 && i < GetNumBrains() ? &brains_[static_cast<size_t>(i)] : nullptr;
}

const AIAttributeTemplate* CAIButeMgr::GetTemplate(int32_t i) const {
  return i >= 0 && i < GetNumTemplates() ? &templates_[static_cast<size_t>(i)] : nullptr;
}
