// The works, played: the level objects of the demo's second mission in the running program.
#include <gtest/gtest.h>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

TEST(WorksLevelTest, TheLevelLoadsIntoPlay) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "works", kDemoWorksWorldName, LevelScript("works.script"));
  FindInOrder(r.out, {"[autostart] DemoWorks", "[gstate] 2 -> 1", "[input-script] mark in play"});
  EXPECT_EQ(r.out.find("demo_room"), std::string::npos) << "the room was loaded, not the works";
}

}  // namespace
}  // namespace drev::test
