// The effects hall, played: the client effects the level's objects send are made in the running
// program and the hall is drawn with them.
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

TEST(EffectsLevelTest, TheHallsLightsPoolPickupsAndFireAreMadeOnTheClient) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "effects", kDemoEffectsWorldName, LevelScript("effects.script"),
                                  {{"VORLEN_MSG_TRACE", "1"}});
  dir.SaveLog("effects.log", r.out);
  FindInOrder(r.out, {"[autostart] DemoEffects", "[gstate] 2 -> 1", "[input-script] mark in play"});
  struct Case {
    const char* what;
    int id;
    int count;
  } const cases[] = {
      {"a light effect per waveform light", 21, kDemoEffectsLightCount},
      {"the pool's poly grid", 1, 1},
      {"the spinning and the bobbing pickup", 23, 2},
      {"the fire (its smoke, flames and light)", 30, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MadeCount(r.out, c.id), c.count) << c.what;
  EXPECT_GT(MadeCount(r.out, 22), 0) << "the fire's sparks";
  // Every texture, sprite and map the effects and the level name is in the archive.
  for (const char* refusal : {"not routed by HandleSFXMsg", "[sfx] fire: no", "EnvMap texture not found",
                              "SpriteCache: sprite", "SpriteCache: DTX frame"})
    EXPECT_EQ(r.out.find(refusal), std::string::npos) << refusal;
}

}  // namespace
}  // namespace drev::test
