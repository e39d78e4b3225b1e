// The gear hall, played: gear and mod pickups, a door's knob, a cinematic camera and a movie
// screen in the running program; and the second mission's loadout pages in the menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/interface_dumps.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

// The colours of a page in the second of the two dumps after the script's mark.
bool PageAfterMark(const std::string& log, const std::string& mark, RgbaImage* image) {
  const size_t at = log.find("[input-script] mark " + mark + "\n");
  const std::string file = at == std::string::npos ? std::string() : DumpAfter(log, at, 1);
  return !file.empty() && ReadPngFile(file, image);
}

// New game on the second mission ("Proving Grounds"), its objectives, then every loadout page
// in the chain: weapons, gadgets, mods, gear and the inventory. Each page shows its title and
// its items' names (the gadget and mod pages once came up blank: the records had no names to
// show and the gadget page no title).
TEST(GearLevelTest, TheSecondMissionsLoadoutShowsItsGadgetAndModPages) {
  TempDir dir;
  // The demo mission counts as finished, so the new-game list offers the second mission.
  std::ofstream(dir.path() / "autoexec.cfg") << "MissionsUnlocked \"2\"\n";
  const ChildResult r = PlayMission(dir.path().string(), "loadout", LevelScript("gear_loadout.script"));
  const std::string& log = r.out;
  ASSERT_NE(FindInOrder(log, {"[menu] folder 23 -> 14", "[menu] folder 14 -> 21", "[menu] folder 21 -> 19",
                              "[menu] folder 19 -> 20", "[menu] folder 20 -> 17"}),
            std::string::npos);
  struct Page {
    const char* mark;
    int names;  // dark (unselected) name pixels at least in the slot and item rows
  };
  const Page pages[] = {{"weapons", 30}, {"gadgets", 30}, {"mods", 30}, {"gear", 0}, {"inventory", 60}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.mark);
    RgbaImage image;
    ASSERT_TRUE(PageAfterMark(log, page.mark, &image));
    EXPECT_GT(CountMenuColours(image, 200, 34, 440, 62).white, 30) << "the title";
    const MenuColours rows = CountMenuColours(image, 90, 96, 330, 200);
    EXPECT_GE(rows.black, page.names) << "the items' names";
    // The pistol's rounds row names its ammunition after the count ("-  24  Rounds").
    if (std::string(page.mark) == "inventory")
      EXPECT_GT(CountMenuColours(image, 150, 116, 330, 134).black, 10) << "the rounds' name";
  }
}

// The traces of a walk up the hall.
std::vector<std::pair<std::string, std::string>> GearTraces() {
  return {{"VORLEN_ACT_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Gear"}};
}

// The place in the last "[posprobe]" line of `name` at or after `from`.
bool LastPlace(const std::string& log, const std::string& name, float pos[3]) {
  const std::string prefix = "[posprobe] '" + name + "' pos=(";
  const size_t at = log.rfind(prefix);
  return at != std::string::npos && NumbersAfter(log, prefix, at, 3, pos);
}

// The player walks up the aisle: the silencer goes on the pistol (103 kind 10, mod 0), the vest
// is taken (gear given to the client, message 170),
// the plating raises the armour (message 103 kind 3, to its 25), the scope goes on the pistol
// (103 kind 10 with the scope's mod id); the camera's line makes the cinematic camera live for
// its second and the view returns to the player; the gate's line slides the gate up with its
// knob, which plays its "Open" animation. The screen's effect reaches the client.
TEST(GearLevelTest, TheGearAndModAreTakenTheCameraTakesTheViewAndTheGateLiftsItsKnob) {
  TempDir dir;
  const ChildResult r =
      PlayLevel(dir.path().string(), "walk", kDemoGearWorldName, LevelScript("gear_walk.script"), GearTraces());
  const std::string& log = r.out;
  EXPECT_NE(log.find("[msg] server->client effect id=45 "), std::string::npos) << "the screen's effect";
  const size_t taken =
      FindInOrder(log, {"[input-script] mark in play", "[pickup] 'GearSilencer01' taken by 'Player'",
                        "[msg] 103 decoded: kind 10 a=0 b=0 ", "[pickup] 'GearVest01' taken by 'Player'",
                        "[msg] server->client id=170 ", "[pickup] 'GearPlating01' taken by 'Player'",
                        "[msg] 103 decoded: kind 3 a=0 b=0 value=25.0", "[pickup] 'GearScope01' taken by 'Player'"});
  ASSERT_NE(taken, std::string::npos) << LinesOfKinds(log, {"[pickup]", "[msg] 103", "[msg] server->client id=170"});
  // The scope's mod id is its record's number: the demo's third mod.
  FindInOrder(log, {"[msg] 103 decoded: kind 10 a=0 b=2 "}, taken);
  const size_t camera = FindInOrder(log, {"[trigmsg] target='GearCam01' msg='ON'", "[cine] cinematic camera live",
                                          "view at (480 160 1000)", "[cine] cinematic camera ended"},
                                    taken);
  const size_t gate = FindInOrder(log, {"[trigmsg] target='GearGate' msg='TRIGGER'", "[animprobe] 'GearKnob' anim=1 "},
                                  camera);
  ASSERT_NE(gate, std::string::npos);
  // Knob and gate rose together: the knob keeps its 40 below the gate's middle.
  float knob[3], door[3];
  ASSERT_TRUE(LastPlace(log, kDemoGearKnobName, knob) && LastPlace(log, kDemoGearGateName, door));
  EXPECT_GT(door[1], 200.0f);
  EXPECT_NEAR(door[1] - knob[1], 40.0f, 2.0f);
  // The hall in the dump after the walk: the wood of the gate across its far end.
  RgbaImage image;
  const std::string file = DumpAfter(log, log.find("[input-script] mark at the gate"), 0);
  ASSERT_TRUE(!file.empty() && ReadPngFile(file, &image)) << file;
}

}  // namespace
}  // namespace drev::test
