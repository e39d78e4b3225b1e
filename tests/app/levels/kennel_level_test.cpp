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
  FindInOrder(log, {"[aistate] 'Poodle01' dispatch 'DISCHARGE'", "[ai] 'Poodle01' state DISCHARGE",
                    "[ai] 'Dog02' state HEAT"});
  // Into the water: the pool's trigger has the shark maul the crate, then chase and bite the player.
  FindInOrder(log, {"[input-script] mark lured", "target='Shark01' msg='MAUL TARGET=FloatingCrate01 TIME=1'",
                    "[ai] 'Shark01' state MAUL", "[ai] 'Shark01' state CHASE",
                    "[ai] 'Shark01' state BITE"},
              playing);
  EXPECT_FALSE(DumpAfter(log, log.find("[ai] 'Shark01' state MAUL"), 0).empty()) << "no frame dumped in the pool";
}

TEST(KennelLevelTest, TheGunnerOpensTheDoorTheSearchLightSpotsThePlayerAndBlastsBringTheHelicopterDown) {
  TempDir dir;
  // The walk under the helicopter is long: a dump a second keeps some of the run's 80 for its end.
  const ChildResult r = PlayLevel(dir.path().string(), "yard", kDemoKennelYardWorldName, LevelScript("yard.script"),
                                  {{"VORLEN_ACT_TRACE", "1"},
                                   {"VORLEN_CINE_TRACE", "1"},
                                   {"VORLEN_DUMP_INTERVAL", std::to_string(1.0 * kTimeScale)}});
  const std::string& log = r.out;
  // The helicopter makes its gunner and its search light at their sockets; the gunner takes
  // the helicopter's gun post.
  const size_t made = FindInOrder(log, {"[autostart] DemoKennelYard", "[att-create] pos=FrontBelly name='YardLight'",
                                        "[att-create] pos=RightGunner name='YardGunner'",
                                        "[ai] 'YardGunner' state HeliAttack"});
  const size_t playing = FindInOrder(log, {"[gstate] 2 -> 1", "[input-script] mark in play"}, made);
  // The alarm by the start: the gunner opens the door (it fires only through an open door) and
  // hits the player.
  FindInOrder(log, {"[trigmsg] target='YardGunner' msg='OPEN'", "[ai] 'Heli01' state ATTACK"}, made);
  FindInOrder(log, {"[damage] 'Player' type 2 amount ", "from 'YardGunner': hit points", "[input-script] mark hit"},
              playing);
  // The search light spots the player once and has the helicopter attack (its spot message, the
  // same as the alarm's): as its beam sweeps, at the start or on the way in. Walking in, the
  // blasts bring the helicopter down in stages: each third of its strength lost runs its
  // message, then its death's.
  FindInOrder(log, {"] YardAlarm", "[trigmsg] target='Heli01' msg='ATTACK TARGET=Player'",
                    "[trigmsg] target='Heli01' msg='ATTACK TARGET=Player'", "] YardStep00"},
              made);
  FindInOrder(log, {"[input-script] mark walking", "[trig-act", "] YardStep00", "[damage] 'Heli01' type 7",
                    "[trigmsg] target='HallLamp0' msg='DIM'", "[trigmsg] target='HallLamp0' msg='SMOKE'",
                    "[trigmsg] target='HallLamp0' msg='FIRE'", "[trigmsg] target='HallLamp0' msg='CRASH'"},
              playing);
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark walking"), 0).empty()) << "no frame dumped in the yard";
}

}  // namespace
}  // namespace drev::test
