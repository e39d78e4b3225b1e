// The splash hall, played: the blood of the shot player on the wall and the floor, the player's
// shots into water and into the wall with their beam and blast light, the lightning and the
// laser beam bright through the infrared goggles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/run_folder.h"

namespace drev::test {
namespace {

TEST(SplashLevelTest, BloodWaterHitsBeamsBlastLightsLightningAndTheLaserRunInPlay) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "splash", kDemoSplashWorldName, LevelScript("splash.script"),
                                  {{"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"}});
  dir.SaveLog("splash.log", r.out);
  const std::string& log = r.out;
  const size_t playing = FindInOrder(log, {"[autostart] DemoSplash", "[gstate] 2 -> 1", "[input-script] mark in play"});
  ASSERT_NE(playing, std::string::npos);
  // The bolt strikes from the start of play, again and again, from its place to its end.
  const size_t bolt = FindInOrder(log, {"[sfx] made id=28 ", "[lightning] strike from (440,240,600) to (440,0,600)"});
  EXPECT_GE(PlacesOf(log, "[lightning] strike from (440,240,600)", bolt).size(), 2u);
  // Each of the player's shots draws its beam; into the column it makes a water hit and no
  // blast light (water takes no marks), into the wall a blast light in the blast's colour.
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    const char* shown;
    const char* never;
  } const cases[] = {
      {"into the water", "[input-script] mark in play", "[input-script] mark watered", "[weaponfx] liquid hit at (",
       "[impactfx] blast light"},
      {"into the wall", "[input-script] mark watered", "[input-script] mark walled",
       "[impactfx] blast light (0.47,1.00,0.63) radius 60 -> 0x", "[weaponfx] liquid hit at (256,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = log.find(c.from), to = log.find(c.to);
    ASSERT_LT(from, to);
    const std::string span = log.substr(from, to - from);
    FindInOrder(span, {"[weaponfx] weapon='SplashPistol'", "[sfx] made id=41 ", c.shown});
    EXPECT_EQ(span.find(c.never), std::string::npos);
  }
  // The guards' hits on the player leave its blood on the floor (the upper guard's shots go
  // down) and on the wall behind it.
  FindInOrder(log, {"[damage] 'Player' type 2 amount ", "[weaponfx] blood splat 'Sfx\\Test\\Spr\\BloodL",
                    " facing (0.0,1.0,0.0) -> 0x", "[weaponfx] blood splat", " facing (0.0,0.0,1.0) -> 0x", "[input-script] mark bled on the wall"},
              playing);
  // The laser beam is drawn faint from the start and bright once the goggles put the view in
  // infrared.
  FindInOrder(log, {"[laserfx] beam (456,70,300)-(56,70,300) drawn faint", "[input-script] mark bled on the wall",
                    "[F1276] sunglass mode ", " -> 2 (IR now 1)", "[laserfx] beam (456,70,300)-(56,70,300) drawn bright",
                    "[input-script] mark infrared"});
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  for (const char* refusal : {"SpriteCache: sprite", "SpriteCache: DTX frame", "[sfx] fire: no"})
    EXPECT_EQ(log.find(refusal), std::string::npos) << refusal;
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark walled"), 0).empty()) << "no frame dumped in the hall";
}

// Each guard of the morgue leaves the body its death gives: by where it died (stairs, ledge,
// under water), by what killed it (live wire, a press) or by how it sat (a chair); a plain body
// that live wire reaches later decays, fades and is gone.
TEST(SplashLevelTest, TheMorguesDeathsLeaveTheirBodies) {
  RunFolder dir;
  const ChildResult r = PlayLevel(dir.str(), "morgue", kDemoSplashMorgueWorldName, LevelScript("morgue.script"),
                                  {{"VORLEN_CINE_TRACE", "1"}});
  dir.SaveLog("morgue.log", r.out);
  const std::string& log = r.out;
  FindInOrder(log, {"[autostart] DemoSplashMorgue", "[gstate] 2 -> 1", "[input-script] mark seated",
                    "[input-script] mark bodies"});
  struct Death {
    const char* where;
    int bodyState;
  } const deaths[] = {{"stairs", 7},   {"ledge", 2}, {"under water", 6}, {"live wire", 3},
                      {"press", 10},   {"plain", 0}, {"seated", 1}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(deaths[i].where);
    const std::string victim = std::string(kDemoSplashVictimPrefix) + "0" + std::to_string(i);
    const size_t body = log.find("[body] '" + victim);
    ASSERT_NE(body, std::string::npos);
    const std::string line = log.substr(body, log.find('\n', body) - body);
    EXPECT_NE(line.find(") state " + std::to_string(deaths[i].bodyState)), std::string::npos) << line;
  }
  // The seated guard's body takes its seated death and is then a plain body; the plain body
  // decays under the live wire, fades and is removed.
  struct Change {
    const char* what;
    std::vector<std::string> lines;
  } const changes[] = {
      {"chair", {"[body-state] 'Morgue06_body' 0 -> 1", "[body-state] 'Morgue06_body' 1 -> 0", "[body] 'Morgue06_body' at ("}},
      {"decay", {"[input-script] mark in play", "[body-state] 'Morgue05_body' 0 -> 9",
                 "[body-state] 'Morgue05_body' 9 -> 14", "[body-state] 'Morgue05_body' removed"}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    FindInOrder(log, c.lines);
  }
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark seated"), 0).empty()) << "no frame dumped";
}

}  // namespace
}  // namespace drev::test
