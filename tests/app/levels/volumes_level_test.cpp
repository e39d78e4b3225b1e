// The volumes, played: the volume brushes of the demo's second mission in the running program,
// each one acting on the player who walks, stands or falls into it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

std::vector<std::pair<std::string, std::string>> VolumesTraces() {
  return {{"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}};
}

// The lines of the player's own cries that the sound front could not find.
std::vector<std::string> MissingCries(const std::string& log) {
  std::vector<std::string> missing;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find("Chars\\Snd\\Player\\") != std::string::npos && line.find("not in VFS") != std::string::npos)
      missing.push_back(line);
  return missing;
}

// The share of a dumped frame's pixels (every other one) that are clearly green: the poison
// gas's fog colour. -1 when the file cannot be read.
float GreenShare(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0, all = 0;
  for (int y = 0; y < image.height; y += 2) {
    for (int x = 0; x < image.width; x += 2, ++all) {
      const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
      if (p[1] > 80 && p[1] > 1.5f * p[0] && p[1] > 1.5f * p[2]) ++n;
    }
  }
  return all ? static_cast<float>(n) / all : 0;
}

// The player runs north through every volume: each damaging one hurts it by its own damage
// type, each in turn; the movement report names each volume the player is in with its
// container code, the ice's and the wind's friction (0) and the wind's current; the poison
// gas fogs the view green; the fall into the pit onto the safety net deals no fall damage.
TEST(VolumesLevelTest, EachVolumeActsOnThePlayerWhoRunsThroughIt) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "walk", kDemoVolumesWorldName,
                                  LevelScript("volumes_walk.script"), VolumesTraces());
  const std::string& log = r.out;
  const size_t play = FindInOrder(log, {"[autostart] DemoVolumes", "[gstate] 2 -> 1", "[input-script] mark in play"});
  ASSERT_NE(play, std::string::npos);
  // The filter the player starts in is reported (container code 13), with its friction 0.
  FindInOrder(log, {"[physupd] containers=1 {code=13 ", "friction=0.00"});
  struct Hurt {
    const char* volume;
    int type;
  };
  const Hurt hurts[] = {{kDemoVolumesChokeName, 4},  {kDemoVolumesColdName, 8},   {kDemoVolumesAcidName, 3},
                        {kDemoVolumesShockName, 6},  {kDemoVolumesFreezeName, 8}, {kDemoVolumesGasName, 9}};
  size_t at = play;
  for (const Hurt& h : hurts) {
    SCOPED_TRACE(h.volume);
    const size_t hit =
        FindInOrder(log, {"[damage] 'Player' type " + std::to_string(h.type) + " amount ",
                          std::string(" from '") + h.volume + "'"},
                    at);
    ASSERT_NE(hit, std::string::npos) << LinesOfKinds(log.substr(at), {"[damage]", "[physupd] containers"});
    at = hit;
  }
  const size_t gas = FindInOrder(log, {"[input-script] mark in the gas"}, at);
  ASSERT_NE(gas, std::string::npos);
  // Past the gas: the ice (code 3) and the wind (code 8) with their friction 0, the wind with its
  // current; then the net (code 14), onto which the player falls deeper than the fall damage's
  // least height without being hurt.
  const size_t ice = FindInOrder(log, {"[physupd] containers=1 {code=3 current=(0.0,0.0,0.0) ", "friction=0.00"}, gas);
  EXPECT_NE(ice, std::string::npos);
  const size_t wind =
      FindInOrder(log, {"[physupd] containers=1 {code=8 current=(300.0,0.0,0.0) ", "friction=0.00"}, gas);
  EXPECT_NE(wind, std::string::npos);
  const size_t landed = FindInOrder(log, {"[physupd] containers=1 {code=14", "[input-script] mark landed"}, gas);
  ASSERT_NE(landed, std::string::npos);
  float pos[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "got=(", landed, 3, pos));
  EXPECT_LT(pos[1], kDemoVolumesHallMin.y + 60) << "not at the pit's bottom";
  EXPECT_EQ(log.find("[damage] 'Player' type 5 ", gas), std::string::npos) << "the net let the fall hurt";
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  // The gas's fog: the dumps while the player stands in it show the view green.
  const std::vector<std::string> fogged = DumpsBetween(log, at, gas);
  ASSERT_FALSE(fogged.empty());
  EXPECT_GT(GreenShare(fogged.back()), 0.5f) << fogged.back();
  EXPECT_LT(GreenShare(DumpAfter(log, landed, 0)), 0.1f) << "green out of the gas";
  // The player cries out by the damage: choking, electrocuted, and in the corrosive pool with
  // its head under; each cry the volumes' damage asks for is in the demo data.
  FindInOrder(log, {"'Chars\\Snd\\Player\\choke0", "'Chars\\Snd\\Player\\underwaterpain.wav'",
                    "'Chars\\Snd\\Player\\Electrocute.wav'"},
              play);
  const std::vector<std::string> missing = MissingCries(log);
  EXPECT_TRUE(missing.empty()) << missing.size() << " line(s), the first: " << (missing.empty() ? "" : missing.front());
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The player backs off the raised floor into the pit behind the start: the endless fall kills
// it by its own damage type, with its own death cry, and the draught blowing through the fall
// carries the body east as it falls.
TEST(VolumesLevelTest, TheEndlessFallKillsThePlayer) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> traces = VolumesTraces();
  traces.push_back({"VORLEN_ANIM_PROBE", "Player_body"});
  const ChildResult r =
      PlayLevel(dir.path().string(), "fall", kDemoVolumesWorldName, LevelScript("volumes_fall.script"), traces);
  const std::string& log = r.out;
  // The client hears of the fall (container code 7) about when the server's first step in it
  // kills the player, before or after.
  EXPECT_NE(log.find("{code=7 "), std::string::npos);
  const size_t died = FindInOrder(log, {"[input-script] mark in play", std::string("[damage] 'Player' type 10 amount "),
                                        std::string(" from '") + kDemoVolumesFallName + "'",
                                        "(player state 3)", "[input-script] mark dead"});
  ASSERT_NE(died, std::string::npos) << LinesOfKinds(log, {"[damage]", "[physupd] containers", "player state"});
  // Its own death cry, and the body it leaves lies in the pit, below the raised floor.
  EXPECT_NE(log.find("'Chars\\Snd\\Player\\endless_fall.wav'"), std::string::npos);
  float body[3] = {};
  ASSERT_TRUE(NumbersAfter(log, "[body] 'Player_body' at (", 0, 3, body));
  EXPECT_LT(body[1], 0.0f);
  EXPECT_LT(body[2], kDemoVolumesFallPitEnd);
  // The body lands on the pit's floor well east of where it was made; no draught, and it
  // would fall straight down.
  const size_t lastProbe = log.rfind("[posprobe] 'Player_body' pos=(");
  float landed[3] = {};
  ASSERT_TRUE(lastProbe != std::string::npos && NumbersAfter(log, "pos=(", lastProbe, 3, landed));
  EXPECT_LT(landed[1], kDemoVolumesHallMin.y + 60) << "not on the pit's floor";
  EXPECT_GT(landed[0], body[0] + 20) << "the draught did not carry the body";
  EXPECT_NEAR(landed[2], body[2], 1.0f);
  const std::vector<std::string> missing = MissingCries(log);
  EXPECT_TRUE(missing.empty()) << missing.size() << " line(s), the first: " << (missing.empty() ? "" : missing.front());
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// With the console variable "RemoveFilters" on, every volume of the level removes itself as it
// starts and says so on the console: the player runs where they stood and nothing reports
// or hurts it.
TEST(VolumesLevelTest, RemoveFiltersTakesEveryVolumeAway) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> traces = VolumesTraces();
  traces.push_back({"VORLEN_GAME_CONVARS", "RemoveFilters=1"});
  const ChildResult r =
      PlayLevel(dir.path().string(), "removed", kDemoVolumesWorldName, LevelScript("volumes_removed.script"), traces);
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[gstate] 2 -> 1", "[input-script] mark ran"}), std::string::npos);
  for (const char* volume : {kDemoVolumesFilterName, kDemoVolumesChokeName, kDemoVolumesColdName, kDemoVolumesAcidName,
                             kDemoVolumesShockName, kDemoVolumesFreezeName, kDemoVolumesGasName, kDemoVolumesIceName,
                             kDemoVolumesWindName, kDemoVolumesNetName, kDemoVolumesFallName, kDemoVolumesDraughtName})
    EXPECT_NE(log.find(std::string("Removing Filter: ") + volume), std::string::npos) << volume;
  EXPECT_EQ(log.find("{code="), std::string::npos) << "a volume was reported";
  EXPECT_EQ(log.find("[damage] 'Player'"), std::string::npos);
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

}  // namespace
}  // namespace drev::test
