// The arenas, played: the boxer boss and the singer boss in the running program.
#include <gtest/gtest.h>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/run_folder.h"

namespace drev::test {
namespace {

TEST(ArenaLevelTest, TheBoxerShowsItsStrengthOnTheBossMeterPunchesAndFallsToTheBlows) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "ring", kDemoArenaWorldName, LevelScript("ring.script"),
                                  {{"VORLEN_ACT_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}});
  dir.SaveLog("ring.log", r.out);
  const std::string& log = r.out;
  FindInOrder(log, {"[autostart] DemoArena", "[ai] 'Boxer01' state ScotBox", "[gstate] 2 -> 1",
                    "[F1271] DisplayMeter -> 100", "[input-script] mark meter"});
  // Its own meter on the player's screen (the boss bar) besides the meter object's.
  EXPECT_NE(log.find("[F1271] boss bar: characterQ=254"), std::string::npos);
  EXPECT_EQ(log.find("SCOT-BOX state needs proper weapons"), std::string::npos);
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark meter"), 2).empty()) << "no frame dumped in the ring";
  // Its punches land: the animation's key fires its fist at the player, who stands within reach.
  FindInOrder(log, {"[ai] 'Boxer01' state ScotBox", "[ai] 'Boxer01' plays BossPunch", "[damage] 'Player' type 13 amount ",
                    " from 'Boxer01'", "[input-script] mark punched"});
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark punched"), 0).empty()) << "no frame dumped of a punch";
  // Every blow lowers the meter by the same step, whatever its weight, down to the defeat: the
  // meter empties and hides, the defeat's command turns the lamp off and the boss bar goes.
  const size_t struck = FindInOrder(log, {"[input-script] mark meter", "[damage] 'Boxer01' type 13 amount ", " from 'RingBell'"});
  const std::vector<float> shown = NumberAfterEach(log, "[F1271] DisplayMeter -> ", struck);
  ASSERT_FALSE(shown.empty());
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i], shown[i - 1]) << "the meter rose at " << i;
  EXPECT_LT(shown.front(), 100.0f);
  // (The command runs on the server and the bar goes on the client: either may come first.)
  FindInOrder(log, {"[F1271] DisplayMeter -> 0", "[trigmsg] target='HallLamp0' msg='OFF'", "[input-script] mark defeated"},
              struck);
  FindInOrder(log,
              {"[F1271] DisplayMeter -> 0", "[F1271] boss bar: characterQ=254 meterQ=0 -> 255", "[input-script] mark defeated"},
              struck);
  EXPECT_EQ(PlacesOf(log, "[trigmsg] target='HallLamp0' msg='OFF'").size(), 1u) << "the defeat's command ran again";
}

TEST(ArenaLevelTest, TheSingerSingsSetsOffItsBlastsSendsItsHenchmenThroughThePadsAndStrikes) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "stage", kDemoArenaStageWorldName, LevelScript("stage.script"),
                                  // (Dumps farther apart: a run has at most 80 and this one is long.)
                                  {{"VORLEN_ACT_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"},
                                   {"VORLEN_DUMP_INTERVAL", std::to_string(0.6 * kTimeScale)}});
  dir.SaveLog("stage.log", r.out);
  const std::string& log = r.out;
  const size_t playing =
      FindInOrder(log, {"[autostart] DemoArenaStage", "[ai] 'Singer01' state IngeSing", "[gstate] 2 -> 1"});
  // It sings: its blasts go off after a line, and each henchman is sent in through a pad and
  // turns to watch it sing.
  FindInOrder(log, {"[expl] nImpactFX=1 name='DemoBlastFX' pos=(40,60,560)", "[input-script] mark sung"}, playing);
  for (const char* hand : {"StageHand00", "StageHand01"}) {
    SCOPED_TRACE(hand);
    FindInOrder(log, {std::string("[trigmsg] target='") + hand + "' msg='TELEPORT StagePad0",
                      std::string("[aistate] '") + hand + "' dispatch 'TARGETPLAYER;ANIMATE ANIM=StPn LOOP=TRUE",
                      "[input-script] mark sung"},
                playing);
  }
  // More than one line: the blasts go off again.
  EXPECT_GE(PlacesOf(log, "[expl] nImpactFX=1 name='DemoBlastFX' pos=(600,60,560)", playing).size(), 2u);
  // The power cut sends it to its switch, whose push turns the power back on.
  FindInOrder(log, {"[trigmsg] target='Singer01' msg='POWEROFF'", "[input-script] mark power cut",
                    "[trigmsg] target='Singer01' msg='POWERON'"},
              playing);
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark sung"), 0).empty()) << "no frame dumped on the stage";
  // With the power back the player walks into its half: it comes up and its sword stroke (the
  // animation's key) cuts the player.
  FindInOrder(log, {"[input-script] mark power back", "[input-script] mark on the stage", "[ai] 'Singer01' plays BossSword",
                    "[damage] 'Player' type 13 amount ", " from 'Singer01'", "[input-script] mark struck"},
              playing);
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark struck"), 0).empty()) << "no frame dumped of the stroke";
}

}  // namespace
}  // namespace drev::test
