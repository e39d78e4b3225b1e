#pragma once
// The AI attribute file ("Attributes\AIButes.txt") for tests and the demo mission: the
// shared sense settings, the no-target time, made-up attribute templates and brains.
#include <string>
#include <vector>

#include "support/assets/bute_builder.h"

namespace drev::test {

// One attribute template: name, alignment text and the values the tests read; every sense
// on with the given range unless listed in `off`.
struct AITemplateSpec {
  std::string name;
  std::string alignment = "BAD";
  double hitPoints = 100, armor = 10, accuracy = 0.8, lag = 2.0;
  double accuracyIncreaseRate = 0.5, accuracyDecreaseRate = 0.25, lagIncreaseRate = 1.0, lagDecreaseRate = 0.5;
  double awareness = 1.0, soundRadius = 700, walkSpeed = 90, runSpeed = 200;
  double senseDistance = 1500;
  // The animal distances, written only when above 0.
  double barkDistance = 0, attackDistance = 0, swimSpeed = 0, flySpeed = 0;
  std::vector<std::string> off;
};

// The "Senses" section the tests use (named values below).
namespace aidata {
inline constexpr double kNoFovDistance = 100;       // stored squared: 10000
inline constexpr double kInstantSeeDistance = 150;  // stored squared: 22500
inline constexpr double kThresholdMin = 0.2, kThresholdMax = 1.0;
inline constexpr double kIncreaseUnalert = 1.0, kIncreaseAlert = 2.0;
inline constexpr double kDecreaseUnalert = 0.5, kDecreaseAlert = 0.25;
inline constexpr double kFalseLimit = 2.9;  // stored truncated: 2
inline constexpr double kReactionDelay = 0.3;
inline constexpr double kEnemyMovementNoise = 400;
inline constexpr double kCoinNoise = 300;
inline constexpr double kAllyDeathNoise = 500, kAllyPainNoise = 350;
}  // namespace aidata

// One "[AttributeTemplate<number>]" record, and one "[Brain<number>]" record with the shared brain
// values, for a writer that adds records after a file's own.
void AddAITemplate(ButeBuilder& b, int number, const AITemplateSpec& t);
void AddAIBrain(ButeBuilder& b, int number, const std::string& name);

std::string AIButesText(const std::vector<AITemplateSpec>& templates, const std::vector<std::string>& brains);
// The templates "TestGuard" (BAD), "TestFriend" (GOOD), "TestBystander" (NEUTRAL) and the
// brains "Default" and "Cautious".
std::string TestAIButesText();

// The demo mission's AI data: its sense settings, the templates "DemoSentry",
// "AI_BAD_WinterGuard" and "AI_BAD_Dog" (BAD) and "AI_NEUTRAL_MaleBystander" (NEUTRAL), and the
// brains "Default" and "DemoBrain".
std::string DemoAIButesText();

}  // namespace drev::test
