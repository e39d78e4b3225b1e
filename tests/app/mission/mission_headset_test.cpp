// The demo mission in the simulated headset (validation layer on): the menus by keyboard,
// play by the controllers of the runtime's control script (headset_game.script beside this
// file). The state and folder order of the flat run, the pickups at the pillar, a shot, the save
// into slot 1 and its load; the eyes see the main menu on the menu panel, then in play the
// vitals and message cards above the off hand, the ammunition card beside the weapon and the
// reticle; after the walk back the view has changed, after the load it is the one after the
// save again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "mission_headset_run.h"
#include "support/demo/demo_data.h"
#include "support/temp_dir.h"
#include "support/vr/eye_image.h"

namespace drev::test {
namespace {

// The cards' light grey text.
bool CardText(const uint8_t* p) {
  return p[0] >= 200 && p[1] >= 200 && p[2] >= 200 && std::abs(p[0] - p[1]) <= 12 && std::abs(p[0] - p[2]) <= 12;
}

// Pixel counts of an eye image: the menu page's dark blue, the cards' light grey text, the
// vitals card's icons (the demo's health icon plain 0xdc3c3c, the armour icon 0x466ec8; the
// cards are drawn unlit).
// The reticle is drawn in the crosshair's colour, which the run's settings make magenta (its thin
// lines blend to a darker magenta).
struct EyeCounts {
  int pixels = 0, menuBlue = 0, light = 0, icons = 0, reticle = 0;
};
EyeCounts CountEye(const EyeImage& image) {
  EyeCounts c;
  c.pixels = image.width * image.height;
  for (int i = 0; i < c.pixels; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(image.rgb.data()) + static_cast<size_t>(i) * 3;
    if (p[0] < 40 && p[1] < 40 && p[2] > p[0] + 20) ++c.menuBlue;
    if (CardText(p)) ++c.light;
    const auto near = [p](int r, int g, int b) {
      return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
    };
    if (near(0xdc, 0x3c, 0x3c) || near(0x46, 0x6e, 0xc8)) ++c.icons;
    if (p[0] >= 60 && p[2] >= 60 && p[1] * 3 < p[0] && p[1] * 3 < p[2] && std::abs(p[0] - p[2]) < 24) ++c.reticle;
  }
  return c;
}

// The share of pixels that differ by more than 48 in a channel, leaving out the cards' light
// text in either image (the notices on them change with the game clock).
double EyeDifference(const EyeImage& a, const EyeImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
  int differ = 0;
  const int n = a.width * a.height;
  for (int i = 0; i < n; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(a.rgb.data()) + static_cast<size_t>(i) * 3;
    const auto* q = reinterpret_cast<const uint8_t*>(b.rgb.data()) + static_cast<size_t>(i) * 3;
    if (CardText(p) || CardText(q)) continue;
    for (int c = 0; c < 3; ++c)
      if (std::abs(p[c] - q[c]) > 48) {
        ++differ;
        break;
      }
  }
  return static_cast<double>(differ) / n;
}

TEST(MissionHeadsetTest, FromTheMenuPanelThroughPlayASaveAndItsLoad) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "autoexec.cfg")
      << "CrosshairColorR \"1.000000\"\nCrosshairColorG \"0.000000\"\nCrosshairColorB \"1.000000\"\n";
  const ChildResult r = PlayMissionInTheHeadset(folder, "play", MissionScript("headset_game.script"), 256,
                                                {{"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}});
  const std::string& log = r.out;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  EXPECT_EQ(log.find("[simxr] script line"), std::string::npos) << "a control line refused";

  // The state and folder path of the menus, into play, as flat.
  const size_t playing = MenuPathIntoPlay(log);
  ASSERT_NE(playing, std::string::npos);
  // Every seam the headset frame needs is filled: the eyes' world passes draw the overlays.
  for (const char* waits : {"not available in this build", "unavailable"})
    EXPECT_EQ(log.find(waits), std::string::npos) << log.substr(log.find(waits), 300);

  // The stick walks the player onto the pickups at the pillar; the trigger fires.
  const size_t walked = FindInOrder(log, {"[input-script] mark walk", "[pickup] 'Pickup02' taken by 'Player'"}, playing);
  FindInOrder(log, {"[input-script] mark walk", "[pickup] 'AmmoBox02' taken by 'Player'"}, playing);
  FindInOrder(log, {"[input-script] mark fire", "[dovector] from="}, walked);

  // The save: slot 1 in the index with the room, its file; the load restores it.
  const size_t saved = FindInOrder(log, {"[gstate] 1 -> 7", "[menu] folder 2 -> 25", "[gstate] 7 -> 1",
                                         "Save/Slot01.sav", "[input-script] mark eyes saved"},
                                   walked);
  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_TRUE(std::regex_search(index, std::regex(R"(SaveGame01=Worlds\\demo_room\|\|[0-9]{9,})"))) << index;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Save" / "Slot01.sav"));
  FindInOrder(log, {"[menu] folder 2 -> 24", "[gstate] 7 -> 2", "RestoreObjects: restored ",
                    " objects from Save/Slot01.sav", "[gstate] 2 -> 1", "[input-script] mark eyes loaded"},
              saved);

  // The eyes: the main menu on the menu panel, the cards in play, after the load the view
  // after the save.
  for (int eye : {0, 1}) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const std::string ppm = ".eye" + std::to_string(eye) + ".ppm";
    const EyeImage main = ReadEye(KeptEyesAfter(log, "main menu") + ppm);
    const EyeImage play = ReadEye(KeptEyesAfter(log, "play") + ppm);
    const EyeImage atSave = ReadEye(KeptEyesAfter(log, "saved") + ppm);
    const EyeImage walked = ReadEye(KeptEyesAfter(log, "walked") + ppm);
    const EyeImage atLoad = ReadEye(KeptEyesAfter(log, "loaded") + ppm);
    ASSERT_EQ(main.width, 256);
    ASSERT_EQ(play.width, 256);
    const EyeCounts menuPanel = CountEye(main), cards = CountEye(play);
    EXPECT_GE(menuPanel.menuBlue, menuPanel.pixels / 10) << "the menu page fills the panel in view";
    EXPECT_GT(menuPanel.light, 40) << "the selected item";
    EXPECT_LT(cards.menuBlue, cards.pixels / 100) << "no menu page in play";
    EXPECT_GE(cards.light, 400) << "the cards' text";
    EXPECT_GE(cards.icons, 80) << "the health and armour icons beside their numbers";
    EXPECT_GE(cards.reticle, 4) << "the reticle where the gun points";
    EXPECT_EQ(menuPanel.reticle, 0) << "no reticle over the menus";
    EXPECT_GT(EyeDifference(atSave, walked), 0.05) << "the walk back moved the view";
    EXPECT_LT(EyeDifference(atSave, atLoad), 0.02) << KeptEyesAfter(log, "saved") << " against "
                                                    << KeptEyesAfter(log, "loaded");
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}


// The share of dark pixels (the channels' mean below 60) in the eye image's area, given in
// fractions of its size.
double DarkShare(const EyeImage& image, const float area[4]) {
  int dark = 0, total = 0;
  for (int y = static_cast<int>(area[2] * image.height); y < static_cast<int>(area[3] * image.height); ++y)
    for (int x = static_cast<int>(area[0] * image.width); x < static_cast<int>(area[1] * image.width); ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(image.rgb.data()) + (static_cast<size_t>(y) * image.width + x) * 3;
      ++total;
      if (p[0] + p[1] + p[2] < 180) ++dark;
    }
  return total ? static_cast<double>(dark) / total : 0.0;
}

// "Trigger01" opens "Door01" and the player walks through it to the annex, in the headset
// (headset_door.script). From the room's north-west corner, the head turned to the door, both
// eyes see the door's place as its lit slab before the walk through the trigger and as the dark
// passage under the raised slab after it. The player's own movement takes it beyond the +x wall
// before the passage's trigger sets the exit off, and play begins again in the annex.
TEST(MissionHeadsetTest, TheTriggerOpensTheDoorAndThePlayerWalksThroughToTheAnnex) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  TempDir dir;
  const ChildResult r = PlayMissionInTheHeadset(dir.path().string(), "door", MissionScript("headset_door.script"), 256,
                                                {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"},
                                                 {"VORLEN_CINE_TRACE", "1"}});
  const std::string& log = r.out;
  EXPECT_EQ(log.find("[simxr] script line"), std::string::npos) << "a control line refused";
  const size_t text = FindInOrder(log, {"[input-script] mark eyes door shut", "[simxr] kept eye images", "] Trigger01\n",
                                        "[msg] 103 decoded: kind 13 a=0 b=0 value=4002.0"});
  const size_t open = FindInOrder(log, {"[input-script] mark eyes door open", "[simxr] kept eye images"}, text);
  const size_t exit = FindInOrder(log, {"] PassageTrigger01\n", "[f449-exit] 'Exit01' Activate -> ExitLevel"}, open);
  ASSERT_NE(exit, std::string::npos) << log.substr(log.size() > 12000 ? log.size() - 12000 : 0);
  for (int eye : {0, 1}) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const std::string ppm = ".eye" + std::to_string(eye) + ".ppm";
    const EyeImage closed = ReadEye(KeptEyesAfter(log, "door shut") + ppm);
    const EyeImage opened = ReadEye(KeptEyesAfter(log, "door open") + ppm);
    ASSERT_EQ(closed.width, 256);
    ASSERT_EQ(opened.width, 256);
    // The middle of the slab, some 7 by 12 pixels a little left of and below the eye's centre.
    const float door[4] = {0.476f, 0.504f, 0.488f, 0.535f};
    EXPECT_LT(DarkShare(closed, door), 0.1) << KeptEyesAfter(log, "door shut");
    EXPECT_GT(DarkShare(opened, door), 0.5) << KeptEyesAfter(log, "door open");
  }
  bool through = false;
  for (size_t at = log.find("[follow] pre=(", open); at < exit; at = log.find("[follow] pre=(", at + 1)) {
    float p[3] = {};
    through = through || (NumbersAfter(log, "[follow] pre=(", at, 3, p) && p[0] > kDemoPassageMin.x);
  }
  EXPECT_TRUE(through) << "the player's trace beyond x " << kDemoPassageMin.x;
  FindInOrder(log, {"[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1", "[input-script] mark annex"}, exit);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

}  // namespace
}  // namespace drev::test
