#include "support/game_shared/ai_data_writer.h"

#include <algorithm>

#include "support/assets/bute_builder.h"

namespace drev::test {

namespace {

const char* const kSenseKeys[11][2] = {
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

std::string Range(double lo, double hi) {
  char text[64];
  std::snprintf(text, sizeof text, "[%.9g, %.9g]", lo, hi);
  return text;
}

}  // namespace

void AddAITemplate(ButeBuilder& b, int number, const AITemplateSpec& t) {
  b.Tag("AttributeTemplate" + std::to_string(number))
      .Str("Name", t.name)
      .Str("Alignment", t.alignment)
      .Num("RunSpeed", t.runSpeed)
      .Num("WalkSpeed", t.walkSpeed)
      .Num("Awareness", t.awareness)
      .Num("SoundRadius", t.soundRadius)
      .Num("HitPoints", t.hitPoints)
      .Num("Armor", t.armor)
      .Num("Accuracy", t.accuracy)
      .Num("AccuracyIncreaseRate", t.accuracyIncreaseRate)
      .Num("AccuracyDecreaseRate", t.accuracyDecreaseRate)
      .Num("Lag", t.lag)
      .Num("LagIncreaseRate", t.lagIncreaseRate)
      .Num("LagDecreaseRate", t.lagDecreaseRate);
  if (t.barkDistance > 0) b.Num("BarkDistance", t.barkDistance);
  if (t.attackDistance > 0) b.Num("AttackDistance", t.attackDistance);
  if (t.swimSpeed > 0) b.Num("SwimSpeed", t.swimSpeed);
  if (t.flySpeed > 0) b.Num("FlySpeed", t.flySpeed);
  for (const auto& keys : kSenseKeys) {
    const bool off = std::find(t.off.begin(), t.off.end(), keys[0]) != t.off.end();
    b.Num(keys[0], off ? 0 : 1).Num(keys[1], t.senseDistance);
  }
}

void AddAIBrain(ButeBuilder& b, int number, const std::string& name) {
  b.Tag("Brain" + std::to_string(number))
      .Str("Name", name)
      .Num("DodgeVectorCheckTime", 2.0)
      .Num("DodgeVectorCheckChance", 0.5)
      .Num("DodgeVectorDelayTime", 4.0)
      .Num("DodgeVectorRollChance", 0.3)
      .Num("DodgeVectorCoverChance", 0.2)
      .Num("DodgeProjectileCheckTime", 1.5)
      .Num("DodgeProjectileCheckChance", 0.6)
      .Num("DodgeProjectileDelayTime", 3.0)
      .Key("AttackVectorRange", Range(64, 1024))
      .Key("AttackProjectileRange", Range(256, 900))
      .Key("AttackMeleeRange", Range(0, 64))
      .Num("AttackGrenadeThrowTime", 5.0)
      .Num("AttackGrenadeThrowChance", 0.25)
      .Num("AttackFromCoverMaxRetries", 3)
      .Num("DistressLevels", 4);
}

std::string AIButesText(const std::vector<AITemplateSpec>& templates, const std::vector<std::string>& brains) {
  using namespace aidata;
  ButeBuilder b;
  b.Tag("Senses")
      .Num("AllyDeathNoiseDistance", kAllyDeathNoise)
      .Num("AllyPainNoiseDistance", kAllyPainNoise)
      .Num("EnemyMovementNoiseDistance", kEnemyMovementNoise)
      .Num("CoinNoiseDistance", kCoinNoise)
      .Num("NoFOVDistance", kNoFovDistance)
      .Num("InstantSeeDistance", kInstantSeeDistance);
  for (const char* kind : {"SeeEnemy", "SeeEnemyFlashlight", "HearEnemyFootstep"}) {
    const std::string k(kind);
    b.Num(k + "StimulationIncreaseRateAlert", kIncreaseAlert)
        .Num(k + "StimulationIncreaseRateUnalert", kIncreaseUnalert)
        .Num(k + "StimulationDecreaseRateAlert", kDecreaseAlert)
        .Num(k + "StimulationDecreaseRateUnalert", kDecreaseUnalert)
        .Key(k + "StimulationThreshhold", Range(kThresholdMin, kThresholdMax))
        .Num(k + "FalseStimulationLimit", kFalseLimit);
  }
  for (const char* key : {"SeeEnemyFootprintReactionDelay", "HearEnemyWeaponFireReactionDelay",
                          "HearEnemyWeaponImpactReactionDelay", "HearEnemyDisturbanceReactionDelay",
                          "SeeAllyDeathReactionDelay", "HearAllyDeathReactionDelay", "HearAllyPainReactionDelay",
                          "HearAllyWeaponFireReactionDelay"}) {
    b.Num(key, kReactionDelay);
  }
  b.Tag("Attract").Num("NoTargetTime", 7.5);
  for (size_t i = 0; i < templates.size(); ++i) AddAITemplate(b, static_cast<int>(i), templates[i]);
  for (size_t i = 0; i < brains.size(); ++i) AddAIBrain(b, static_cast<int>(i), brains[i]);
  return b.Text();
}

std::string TestAIButesText() {
  AITemplateSpec guard{"TestGuard"};
  AITemplateSpec friendly{"TestFriend"};
  friendly.alignment = "GOOD";
  AITemplateSpec bystander{"TestBystander"};
  bystander.alignment = "NEUTRAL";
  return AIButesText({guard, friendly, bystander}, {"Default", "Cautious"});
}

std::string DemoAIButesText() {
  AITemplateSpec sentry{"DemoSentry"};
  sentry.senseDistance = 1200;
  // The demo's guard: a BAD winter guard that sees 1200 units, falls to three or four pistol
  // shots in the body, aims loosely (its pistol's spread is 5 to 7 degrees either way, so across
  // the room about two shots in three still find a player's box) and is slow to find its aim
  // again after losing sight: a player who aims wins the fight with health to spare.
  AITemplateSpec guard{"AI_BAD_WinterGuard"};
  guard.senseDistance = 1200;
  guard.hitPoints = 60;
  guard.armor = 0;
  guard.accuracy = 0.3;
  guard.lag = 3.0;
  // The annex's guard dog: it sees 250 units, barks from 800, falls to a couple of shots.
  AITemplateSpec dog{"AI_BAD_Dog"};
  dog.senseDistance = 250;
  dog.barkDistance = 800;
  dog.attackDistance = 64;
  dog.walkSpeed = 90;
  dog.runSpeed = 260;
  dog.hitPoints = 15;
  dog.armor = 0;
  // The room's clerk: a neutral bystander that hears 1200 units and falls to a few shots.
  AITemplateSpec clerk{"AI_NEUTRAL_MaleBystander"};
  clerk.alignment = "NEUTRAL";
  clerk.senseDistance = 1200;
  clerk.hitPoints = 40;
  clerk.armor = 0;
  std::string text = AIButesText({sentry, guard, dog, clerk}, {"Default", "DemoBrain"});
  // Made up: the demo brain fights crouched and chases after a few seconds out of sight; at a
  // cover node it keeps down longer than the node lets it stay.
  const std::string brain = "Name = \"DemoBrain\"\n";
  text.insert(text.find(brain) + brain.size(),
              "AttackPoseCrouchChance = 1\nAttackSoundChance = 0.5\nAttackChaseTime = 4\n"
              "AttackChaseTimeRandom = [1, 2]\nAttackFromCoverCoverTime = 10\nAttackFromCoverUncoverTime = 1\n");
  return text;
}

}  // namespace drev::test
