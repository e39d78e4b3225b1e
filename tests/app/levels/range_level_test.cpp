// The range, played flat: the weapons with forearms and hands at the start point, taken and
// chosen in the running program.
#include <gtest/gtest.h>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/run_folder.h"

namespace drev::test {
namespace {

TEST(RangeLevelTest, TheRangeWeaponsAreTakenAndChosen) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "range", kDemoRangeWorldName, LevelScript("range.script"));
  dir.SaveLog("range.log", r.out);
  FindInOrder(r.out, {"[autostart] DemoRange", "[gstate] 2 -> 1", "[input-script] mark in play"});
  EXPECT_NE(r.out.find("[pickup] 'RackRangeCarbine' taken by 'Player'"), std::string::npos);
  EXPECT_NE(r.out.find("[pickup] 'RackRangeSidearm' taken by 'Player'"), std::string::npos);
  // The next-weapon key walks the order from the bare hands to the range's two, then round to
  // the pistol.
  const std::string carbine = std::to_string(DemoWeaponId("RangeCarbine"));
  const std::string sidearm = std::to_string(DemoWeaponId("RangeSidearm"));
  FindInOrder(r.out, {"[input-script] mark in play", "-> weapon " + carbine + " (RangeCarbine)",
                      "WeaponModel::Create weapon=" + carbine, "-> weapon " + sidearm + " (RangeSidearm)",
                      "WeaponModel::Create weapon=" + sidearm, "-> weapon 0 (DemoPistol)",
                      "WeaponModel::Create weapon=0"});
}

}  // namespace
}  // namespace drev::test
