// The training hall, played in the simulated headset: its tutorial signs are built with the
// controller's words and stand where the interface keeps them for this world.
#include <gtest/gtest.h>

#include <string>

#include "levels/level_run.h"
#include "mission/mission_headset_run.h"
#include "support/demo/demo_levels.h"
#include "support/run_folder.h"

namespace drev::test {
namespace {

TEST(TrainingHeadsetLevelTest, TheHallsTwoTutorialSignsStandInView) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  RunFolder dir;
  const ChildResult r = PlayMissionInTheHeadset(dir.str(), "training", LevelScript("training_headset.script"), 96,
                                                {{"VORLEN_AUTOSTART", kDemoTrainingWorldName}});
  dir.SaveLog("training.log", r.out);
  const std::string& log = r.out;
  // The calibration and panel pages share one sign (their places lie within 200 units), the
  // movement page makes the second; each sign's first line is its first page's title.
  // The signs are built as the world's name changes, while it loads.
  const size_t start = log.find("[autostart] T01S02");
  FindInOrder(log, {"[tutorial] sign 0 in T01S02: 'CALIBRATION', ", "at (800, 53, -1666)",
                    "[tutorial] sign 1 in T01S02: 'MOVEMENT', 4 lines, at (-112, 53, -333)"}, start);
  FindInOrder(log, {"[gstate] 2 -> 1", "[input-script] mark eyes signs", "[simxr] kept eye images"}, start);
  EXPECT_EQ(log.find("[tutorial] sign 2 "), std::string::npos) << "a third sign";
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

}  // namespace
}  // namespace drev::test
