#pragma once
// The range's view weapons: made-up player-view models that carry the player's forearms and
// hands ("armL" -> "wristL", "forearmR" -> "wristR", an arm tube meeting each hand at a seam
// ring) beside the weapon itself, so the headset joins them to the tracked body. The carbine
// has a "clip" node (where the off hand steadies it); the sidearm has none.
#include <string>
#include <utility>
#include <vector>

#include "support/world/model_writer.h"

namespace drev::test {

inline constexpr const char* kRangeCarbineViewModel = "Guns/RangeCarbine_pv.abc";
inline constexpr const char* kRangeSidearmViewModel = "Guns/RangeSidearm_pv.abc";

// A view weapon with both forearms and hands; `clip` adds the "clip" node and its box.
ModelFileSpec RangeViewWeaponModel(const KRVector& gunHalf, bool clip);
// The range's view models by file name.
std::vector<std::pair<std::string, std::string>> RangeViewWeaponFiles();

}  // namespace drev::test
