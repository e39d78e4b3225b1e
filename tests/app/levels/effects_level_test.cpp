// The effects hall, played: the client effects the level's objects send, and those of the
// player's shots at its far wall, are made in the running program and the hall is drawn with them.
#include <gtest/gtest.h>

#include <string>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/run_folder.h"

namespace drev::test {
namespace {

// Count of the "[sfx] made id=<id> " lines in the log.
int MadeCount(const std::string& log, int id) {
  const std::string line = "[sfx] made id=" + std::to_string(id) + " ";
  int n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

TEST(EffectsLevelTest, TheHallsEffectsShotsBlastAndScoreRunInPlay) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "effects", kDemoEffectsWorldName, LevelScript("effects.script"),
                                  {{"VORLEN_MSG_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}});
  dir.SaveLog("effects.log", r.out);
  FindInOrder(r.out, {"[autostart] DemoEffects", "[gstate] 2 -> 1", "[input-script] mark in play"});
  // The placed objects' effects, once each; the shots' (three presses, each of which may make
  // more than one shot under load), at least one a shot.
  struct Case {
    const char* what;
    int id;
    int count;
    bool exact;
  } const cases[] = {
      {"a light effect per waveform light", 21, kDemoEffectsLightCount, true},
      {"the pool's poly grid", 1, 1, true},
      {"the spinning and the bobbing pickup", 23, 2, true},
      {"the fire (its smoke, flames and light)", 30, 1, true},
      {"the snowing volume's weather", 27, 1, true},
      {"a tracer a shot", 5, 3, false},
      {"a shell casing a shot", 12, 3, false},
      {"the impact's debris", 16, 3, false},
      {"the impact's grit shower", 4, 3, false},
      {"the impact's light", 7, 3, false},
      {"the bullet hole", 20, 3, false},
      {"the thrown grenade", 19, 1, false},
      {"the grenade's smoke trail", 8, 1, false},
  };
  for (const Case& c : cases) {
    if (c.exact) EXPECT_EQ(MadeCount(r.out, c.id), c.count) << c.what;
    else EXPECT_GE(MadeCount(r.out, c.id), c.count) << c.what;
  }
  // The blast set off from the start: its record's own sound, the screen flash (it is in view)
  // and its polygon shards.
  FindInOrder(r.out, {"[trig-act", "FxBlastTrigger", "[expl] nImpactFX=", "name='FxBlastLook'",
                      "[impactfx] sound 'Snd\\DemoBlast.wav' -> hSnd=0x", "[flash] color=", "[sfx] made id=34 "});
  EXPECT_EQ(r.out.find("[impactfx] sound 'SURFACE'"), std::string::npos) << "a surface word played as a file";
  // The grenade ticks on its way and comes to rest down the hall; the player who threw it lives.
  FindInOrder(r.out, {"[F178] client ChangeWeapon: cmd 22 -> weapon 2 (DemoGrenade)", "[sfx] made id=19 ",
                      "'Snd\\DemoChime.wav'", "[grenade] at rest at ("});
  EXPECT_EQ(r.out.find("(player state 3)"), std::string::npos) << "the player died";
  // The impact's spark is its record's sprite.
  EXPECT_NE(r.out.find("[impactfx] scalefx[0] 'DemoSpark' file='Sprites\\Spark.spr' -> 0x"), std::string::npos);
  EXPECT_GT(MadeCount(r.out, 22), 0) << "the fire's sparks";
  // The hall's score loads and the calm mood starts it at one of its two intensities.
  const size_t score = FindInOrder(r.out, {"Level music loaded: Music/DemoFxScore (3 audible intensities, initial 1)",
                                           "Choosing Mood \"None\"", "Music play: intensity "});
  ASSERT_NE(score, std::string::npos);
  const char first = r.out[score];  // just after the text
  EXPECT_TRUE(first == '2' || first == '3') << first;
  // Every texture, sprite and map the effects and the level name is in the archive.
  for (const char* refusal : {"[sfx] fire: no", "EnvMap texture not found",
                              "SpriteCache: sprite", "SpriteCache: DTX frame"})
    EXPECT_EQ(r.out.find(refusal), std::string::npos) << refusal;
}

}  // namespace
}  // namespace drev::test
