// The kennel, played: the poodle's lure and the shark's maul in the running program.
#include <gtest/gtest.h>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

TEST(KennelLevelTest, ThePoodleSetsTheDogInHeatAndTheSharkMaulsThenBitesThePlayerInThePool) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "kennel", kDemoKennelWorldName, LevelScript("kennel.script"),
                                  {{"VORLEN_ACT_TRACE", "1"}});
  const std::string& log = r.out;
  const size_t playing = FindInOrder(log, {"[autostart] DemoKennel", "[gstate] 2 -> 1", "[input-script] mark in play"});
  // The poodle runs to its lure node, lets its scent go and the dog there goes into heat.
  FindInOrder(log, {"[aistate] 'Poodle01' dispatch 'DISCHARGE'", "[ai] 'Poodle01' now in DISCHARGE state",
                    "[ai] 'Dog02' now in HEAT state"});
  // Into the water: the pool's trigger has the shark maul the crate, then chase and bite the player.
  FindInOrder(log, {"[input-script] mark lured", "target='Shark01' msg='MAUL TARGET=FloatingCrate01 TIME=1'",
                    "[ai] 'Shark01' now in MAUL state", "[ai] 'Shark01' now in CHASE state",
                    "[ai] 'Shark01' now in BITE state"},
              playing);
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark mauling"), 0).empty()) << "no frame dumped in the pool";
}

}  // namespace
}  // namespace drev::test
