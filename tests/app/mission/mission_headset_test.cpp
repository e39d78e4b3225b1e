// The demo mission in the simulated headset (validation layer on): the menus by keyboard,
// play by the controllers of the runtime's control script (headset_game.script beside this
// file). The state and folder order of the flat run, the pickups at the pillar, a shot, the save
// into slot 1 and its load; the eyes see the main menu on the menu panel, then in play the
// vitals and message cards above the off hand, the ammunition card beside the weapon and the
// reticle; after the walk back the view has changed, after the load it is the one after the
// save again. The walk through the door to the annex, the guard on patrol shot dead, and a new
// game from the menus through the guard's death, a save and Continue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "mission_headset_run.h"
#include "support/demo/demo_data.h"
#include "support/demo/parka_pixels.h"
#include "support/run_folder.h"
#include "support/vr/eye_image.h"

namespace drev::test {
namespace {

constexpr const char* kHealthLine = "[msg] 103 decoded: kind 2 a=0 b=0 value=";

// The cards' light grey text.
bool CardText(const uint8_t* p) {
  return p[0] >= 200 && p[1] >= 200 && p[2] >= 200 && std::abs(p[0] - p[1]) <= 12 && std::abs(p[0] - p[2]) <= 12;
}

// Pixel counts of an eye image: the menu page's slate (the demo layout's shade 150, 162, 184,
// which the panel shows as about 127, 137, 155), the cards' light grey text, the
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
    if (std::abs(p[0] - 127) <= 12 && std::abs(p[1] - 137) <= 12 && std::abs(p[2] - 155) <= 12) ++c.menuBlue;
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
  RunFolder dir;
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "autoexec.cfg")
      << "CrosshairColorR \"1.000000\"\nCrosshairColorG \"0.000000\"\nCrosshairColorB \"1.000000\"\n";
  const ChildResult r = PlayMissionInTheHeadset(folder, "play", MissionScript("headset_game.script"), 256,
                                                {{"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}});
  dir.SaveLog("program.log", r.out);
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
    // The smooth glyphs' light cores: about 300 pixels of the cards' lines in these eyes.
    EXPECT_GE(cards.light, 150) << "the cards' text";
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


// The calibration's snap mark in the headset (headset_calibrate.script): with the gun group
// open, the left ray straight down through the pistol the right hand holds meets the drawn
// pistol (the pull waits for the program's word that it does, as the drawing thread probes the
// ray some frames after the pose), and the mount is taken from that point and saved. The group
// opens on a press of the left A shorter than half a second: held to the next headset frame,
// which on a loaded machine came more than a second later, it was a long press that opens
// nothing, so the A is let go at the controllers' next read after the log shows the press ran.
TEST(MissionHeadsetTest, TheLeftRayMarksThePistolInTheRightHand) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "autoexec.cfg") << "vr_dev_panel \"1\"\n";
  int groupPress = 0;
  bool groupReleased = false;
  const HeadsetDriver drive = [&](const std::string& log, HeadsetMarks& marks) {
    if (groupPress == 0 && log.find("[input-script] mark gun group\n") != std::string::npos) {
      marks.Append("input left x/click 1\n");
      groupPress = marks.Lines();
    }
    if (groupPress != 0 && !groupReleased && WhereLineRan(log, groupPress) != std::string::npos) {
      marks.Append("input left x/click 0\n");
      groupReleased = true;
    }
  };
  const ChildResult r = PlayMissionInTheHeadset(folder, "calibrate", MissionScript("headset_calibrate.script"), 128,
                                                {{"VORLEN_AUTOSTART", "1"}}, drive);
  dir.SaveLog("program.log", r.out);
  const std::string& log = r.out;
  EXPECT_EQ(log.find("[simxr] script line"), std::string::npos) << "a control line refused";
  const size_t pulled =
      FindInOrder(log, {"[gstate] 2 -> 1", "[input-script] mark calibrate", "[F1088-wk] gunPos",
                        "[input-script] mark point down", "[vr] mark ray meets the weapon model",
                        "[input-script] mark pull"});
  ASSERT_NE(pulled, std::string::npos);
  EXPECT_EQ(log.find("[F1088] mark ray missed the weapon model", pulled), std::string::npos)
      << log.substr(pulled, 3000);
  FindInOrder(log, {"[F1088] calibration saved (autoexec.cfg)", "[F1088] snap-mark: mount m=(", "[input-script] mark let go"},
              pulled);
  // The mount point lies on the pistol, straight below the left hand: the saved variables.
  const std::string saved = ReadText(dir.path() / "autoexec.cfg");
  EXPECT_NE(saved.find("vr_gun_mount_y@"), std::string::npos) << saved;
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
  RunFolder dir;
  const ChildResult r = PlayMissionInTheHeadset(dir.path().string(), "door", MissionScript("headset_door.script"), 256,
                                                {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"},
                                                 {"VORLEN_CINE_TRACE", "1"}});
  dir.SaveLog("program.log", r.out);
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
  EXPECT_TRUE(TraceBeyondX(log, open, exit, kDemoPassageMin.x)) << "the player's trace beyond x " << kDemoPassageMin.x;
  FindInOrder(log, {"[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1", "[input-script] mark annex"}, exit);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The health number on the vitals card: the cards' light text in the rows of the health icon
// (the demo's plain 0xdc3c3c, drawn unlit) from the icon to twice its width right of it, pixel
// by pixel (empty without the icon in view).
std::vector<bool> HealthNumber(const EyeImage& image) {
  const auto at = [&image](int x, int y) {
    return reinterpret_cast<const uint8_t*>(image.rgb.data()) + (static_cast<size_t>(y) * image.width + x) * 3;
  };
  int x0 = image.width, x1 = -1, y0 = image.height, y1 = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = at(x, y);
      if (std::abs(p[0] - 0xdc) <= 8 && std::abs(p[1] - 0x3c) <= 8 && std::abs(p[2] - 0x3c) <= 8) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  if (x1 < 0) return {};
  std::vector<bool> text(static_cast<size_t>(image.width) * image.height, false);
  const int right = std::min(image.width, x1 + 1 + 2 * (x1 - x0 + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x < right; ++x) text[static_cast<size_t>(y) * image.width + x] = CardText(at(x, y));
  return text;
}

// The right hand's aim turned by `yaw` (to the player's right) and `pitch` (up) from straight
// ahead, the hand where the run's poses hold it.
std::string GunAimed(float yaw, float pitch) {
  // About the stage's vertical by -yaw (its -z ahead, +x to the right), after the pitch about
  // its +x.
  const float sy = std::sin(-yaw / 2), cy = std::cos(-yaw / 2), sx = std::sin(pitch / 2), cx = std::cos(pitch / 2);
  char line[160];
  std::snprintf(line, sizeof line, "hand right 0.25 1.2 -0.35 %.5f %.5f %.5f %.5f\n", cy * sx, sy * cx, -sy * sx, cy * cx);
  return line;
}

// The turn (radians; yaw toward +x, pitch up) from the direction of the first shot logged at
// or after `from` to the guard's last probed place, seen from where the shot started. False
// until both are logged.
bool TurnToTheGuard(const std::string& log, size_t from, float* yaw, float* pitch) {
  float start[3], dir[3], guard[3];
  size_t shot = 0;
  const size_t probe = log.rfind("[posprobe] 'Guard01' pos=(");
  if (probe == std::string::npos || !NumbersAfter(log, "[dovector] from=(", from, 3, start, &shot) ||
      !NumbersAfter(log, "dir=(", shot, 3, dir) || !NumbersAfter(log, "[posprobe] 'Guard01' pos=(", probe, 3, guard))
    return false;
  const float to[3] = {guard[0] - start[0], guard[1] - start[1], guard[2] - start[2]};
  *yaw = std::atan2(to[0], to[2]) - std::atan2(dir[0], dir[2]);
  *pitch = std::atan2(to[1], std::hypot(to[0], to[2])) - std::atan2(dir[1], std::hypot(dir[0], dir[2]));
  return true;
}

// Where the client first hears of a health below full (npos before it does): the vitals card
// shows the health heard before it in every frame kept before it. The server's hit comes
// earlier, but on a loaded machine the client may hear of it only after the first frames of
// play were kept.
size_t FirstHitOnThePlayer(const std::string& log) {
  for (size_t at : PlacesOf(log, kHealthLine)) {
    float value = 0;
    if (NumbersAfter(log, kHealthLine, at, 1, &value) && value < 100.0f) return at;
  }
  return std::string::npos;
}

// Whether the next volley at the guard is due: once play shows (the mark "fight"), the guard's
// shots have hit (when `afterHit`) and it lives; after the first volley, once the last press and
// release ran, turned to where the guard stands by what the last press saw.
bool NextVolley(const std::string& log, int press, int release, float* yaw, float* pitch, bool afterHit = true) {
  if (log.find("[input-script] mark fight\n") == std::string::npos ||
      (afterHit && FirstHitOnThePlayer(log) == std::string::npos) || log.find("Kill: Guard01 silent=") != std::string::npos)
    return false;
  if (press == 0) return true;
  const size_t pressed = WhereLineRan(log, press);
  float turnYaw = 0, turnPitch = 0;
  if (pressed == std::string::npos || WhereLineRan(log, release) == std::string::npos ||
      !TurnToTheGuard(log, pressed, &turnYaw, &turnPitch))
    return false;
  *yaw += turnYaw;
  *pitch += turnPitch;
  return true;
}

// The eye images the runtime kept, as the log names them: where each line is, and the files'
// prefix.
std::vector<std::pair<size_t, std::string>> KeptEyes(const std::string& log) {
  static const std::string kKept = "[simxr] kept eye images ";
  std::vector<std::pair<size_t, std::string>> kept;
  for (size_t at : PlacesOf(log, kKept)) {
    const size_t start = at + kKept.size();
    kept.emplace_back(at, log.substr(start, log.find('\n', start) - start));
  }
  return kept;
}

// "Guard01" on patrol in the headset (headset_guard.script, the opening's cinematic skipped, so
// that play begins while the guard is on its way or at the cover node): it sees the player
// standing at the start and fires from the pillar's cover node, and its shots hit (the health
// the client hears of falls). Then the player's right hand fires volleys at it, each turned by what the first
// shot of the one before missed by, until it dies ("Kill: Guard01 ..." under "HitDebug"). Both
// eyes then see its body, and the vitals card above the raised off hand shows a health number
// other than the one it showed before the first hit. On a loaded machine the guard may hit
// before play shows (the first frames of play take seconds while the server goes on), so the
// eyes of every frame from the loading on are kept until two frames after the client heard of
// the hit; the frame compared is the last one with the cards in view that the log names between
// the client's first health (full) and that line (health lines are logged before the card takes
// the value; the card shows 0 until the first).
TEST(MissionHeadsetTest, TheGuardsShotsLowerTheVitalsCardsHealthAndThePlayerShootsItDead) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "patrol"}, ChildOptions{}, folder).exit_code, 0);
  // The cards two and a half times their size, so the health number's digits are told apart
  // (the demo font's glyphs are blocks of one width: full health's three digits from the two
  // of any number the hits leave).
  std::ofstream(dir.path() / "autoexec.cfg") << "vr_hud_scale \"2.500000\"\n";
  // The volleys: the hand aimed, the trigger held for a frame of the runtime's. The guard's
  // node is some 14 degrees left of the gun hand's forward and below it.
  constexpr float kFirstYaw = -0.24f, kFirstPitch = -0.1f;
  int press = 0, release = 0;
  float yaw = kFirstYaw, pitch = kFirstPitch;
  const auto fire = [&](HeadsetMarks& marks) {
    marks.Append(GunAimed(yaw, pitch) + "@+1 input right trigger/value 1\n");
    press = marks.Lines();
    marks.Append("@+1 input right trigger/value 0\n");
    release = marks.Lines();
  };
  bool posed = false;
  int keeping = 0;  // 1 every frame's eyes kept, 2 no longer
  const HeadsetDriver drive = [&](const std::string& log, HeadsetMarks& marks) {
    // The off hand raised right of the view: its cards, made large, leave the guard in sight.
    if (!posed) marks.Append("hand left 0.15 1.3 -0.45\n");
    posed = true;
    if (keeping == 0 && log.find("[gstate] 7 -> 2") != std::string::npos) {
      marks.Append("keep 100000\n");
      keeping = 1;
    }
    if (keeping == 1) {
      const size_t hit = FirstHitOnThePlayer(log);
      if (hit != std::string::npos && PlacesOf(log, "[simxr] kept eye images ", hit).size() >= 2) {
        marks.Append("keep 0\n");
        keeping = 2;
      }
    }
    // The volleys once play shows and the guard's shots have hit.
    if (NextVolley(log, press, release, &yaw, &pitch)) fire(marks);
  };
  const ChildResult r = PlayMissionInTheHeadset(folder, "fight", MissionScript("headset_guard.script"), 256,
                                                {{"VORLEN_AUTOSTART", "1"},
                                                 {"VORLEN_SKIP_CINEMATIC", "1"},
                                                 {"VORLEN_MSG_TRACE", "1"},
                                                 {"VORLEN_ANIM_PROBE", "Guard01"},
                                                 {"VORLEN_CINE_TRACE", "1"},
                                                 // The AI's commands in the log of a kept run (with the
                                                 // trace's activity checks).
                                                 {"VORLEN_ACT_TRACE", "1"},
                                                 {"VORLEN_GAME_CONVARS", "HitDebug=1"}},
                                                drive);
  dir.SaveLog("program.log", r.out);
  const std::string& log = r.out;
  EXPECT_EQ(log.find("[simxr] script line"), std::string::npos) << "a control line refused";
  // What the eyes were chosen by: the frames kept, the hits and the health heard of.
  SCOPED_TRACE("the eyes kept and the hits:\n" +
               LinesOfKinds(log, {"[gstate] ", "[simxr] kept eye images ", "[simxr] frame ", "[input-script] mark ",
                                  "Vector hit: CPlayerObj 'Player'", kHealthLine, "Kill: Guard01"}));
  // The eyes of the last frame kept with the cards in view before the client heard of the
  // guard's first hit (the frames of the loading's end show no cards); its reaction and the
  // cover node; after the hit, the fight.
  const size_t firstHit = FirstHitOnThePlayer(log);
  ASSERT_NE(firstHit, std::string::npos) << "the guard's shots hit the player";
  const size_t full = log.find(std::string(kHealthLine) + "100.0\n");
  ASSERT_LT(full, firstHit) << "the client heard of full health before the hit";
  std::string unhurtEyes;
  const auto kept = KeptEyes(log);
  // The first frame kept after the full health's line may still have been drawn before it.
  const auto drawnAfter = std::find_if(kept.begin(), kept.end(), [full](const auto& k) { return k.first > full; });
  for (auto it = kept.rbegin(); it != kept.rend() && unhurtEyes.empty(); ++it)
    if (drawnAfter != kept.end() && it->first > drawnAfter->first && it->first < firstHit &&
        !HealthNumber(ReadEye(it->second + ".eye0.ppm")).empty() && !HealthNumber(ReadEye(it->second + ".eye1.ppm")).empty())
      unhurtEyes = it->second;
  ASSERT_FALSE(unhurtEyes.empty()) << "no frame with the cards in view was kept before the guard's first hit";
  FindInOrder(log, {"Guard01 doing reaction \"Attack from cover (stay)\" to SeeEnemy",
                    "[posprobe] 'Guard01' pos=(330.0,38.0,384.0)"});
  const size_t killed = FindInOrder(log, {"Vector hit: AI_BAD_WinterGuard 'Guard01'", "Kill: Guard01 silent=",
                                          "[input-script] mark eyes body", "[simxr] kept eye images"},
                                    firstHit);
  ASSERT_NE(killed, std::string::npos) << ReadText(folder + "/fight/headset.txt");
  const std::vector<float> health = NumberAfterEach(log, kHealthLine);
  ASSERT_FALSE(health.empty());
  EXPECT_LT(health.back(), 100.0f) << "the guard's shots hit the player";
  EXPECT_GT(health.back(), 0.0f);
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  for (int eye : {0, 1}) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const std::string ppm = ".eye" + std::to_string(eye) + ".ppm";
    const EyeImage body = ReadEye(KeptEyesAfter(log, "body") + ppm);
    ASSERT_FALSE(body.rgb.empty());
    EXPECT_GT(ParkaPixels(body), 20) << "the guard's body";
    // The vitals card's health number, full before the hits, lower after them.
    const std::vector<bool> unhurt = HealthNumber(ReadEye(unhurtEyes + ppm)), hurt = HealthNumber(body);
    ASSERT_EQ(unhurt.size(), hurt.size());
    int lit = 0, changed = 0;
    for (size_t i = 0; i < unhurt.size(); ++i) {
      lit += unhurt[i];
      changed += unhurt[i] != hurt[i];
    }
    EXPECT_GE(lit, 20) << "the health number beside its icon";
    EXPECT_GE(changed, 10) << "the health number changed: " << unhurtEyes << " against " << KeptEyesAfter(log, "body");
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// A new player's first game in the headset, as the flat play-through: the menus on the menu
// panel to a new game with the loadout, the guard on patrol roused by the right hand's shot at
// the ceiling and, once in the pillar's cover, shot dead by volleys of the right hand's trigger
// (each aimed by the shots of the one before), a save into slot 1 from the in-game menus;
// started again, the main menu's "Continue" loads the save and play resumes with the guard
// dead. The guard fights only once roused: on a loaded machine the loading and the first frames
// of play take long enough for a guard that sees the player at the start to kill it before the
// script can fire.
TEST(MissionHeadsetTest, ANewGameFromTheMenuPanelThroughTheGuardsDeathASaveAndContinue) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  RunFolder dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "roused"}, ChildOptions{}, folder).exit_code, 0);
  constexpr float kFirstYaw = -0.24f, kFirstPitch = -0.1f;
  int press = 0, release = 0;
  float yaw = kFirstYaw, pitch = kFirstPitch;
  const auto fire = [&](HeadsetMarks& marks) {
    marks.Append(GunAimed(yaw, pitch) + "@+1 input right trigger/value 1\n");
    press = marks.Lines();
    marks.Append("@+1 input right trigger/value 0\n");
    release = marks.Lines();
  };
  bool posed = false, roused = false;
  const HeadsetDriver drive = [&](const std::string& log, HeadsetMarks& marks) {
    // The off hand raised right of the view: its cards leave the guard in sight.
    if (!posed) marks.Append("hand left 0.15 1.3 -0.45\n");
    posed = true;
    // The rousing shot, at the ceiling well above the guard's round.
    if (!roused && log.find("[input-script] mark wake\n") != std::string::npos) {
      marks.Append(GunAimed(0, 0.9f) + "@+1 input right trigger/value 1\n@+1 input right trigger/value 0\n");
      roused = true;
    }
    if (NextVolley(log, press, release, &yaw, &pitch, false)) fire(marks);
  };
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Guard01"}, {"VORLEN_CINE_TRACE", "1"},
      {"VORLEN_GAME_CONVARS", "HitDebug=1"}};
  const ChildResult first =
      PlayMissionInTheHeadset(folder, "through", MissionScript("headset_play_through.script"), 256, settings, drive);
  dir.SaveLog("through.log", first.out);
  const std::string& log = first.out;
  EXPECT_EQ(log.find("[simxr] script line"), std::string::npos) << "a control line refused";
  const size_t playing = MenuPathIntoPlay(log);
  ASSERT_NE(playing, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const size_t killed = FindInOrder(log, {"[input-script] mark fight", "Vector hit: AI_BAD_WinterGuard 'Guard01'",
                                          "Kill: Guard01 silent=", "[input-script] mark eyes body"},
                                    playing);
  ASSERT_NE(killed, std::string::npos) << ReadText(folder + "/through/headset.txt");
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  FindInOrder(log, {"[menu] folder 2 -> 25", "[gstate] 7 -> 1", "Save/Slot01.sav", "[input-script] mark eyes saved"},
              killed);
  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_NE(index.find("Continue=Worlds\\demo_room|Save\\Slot01.sav"), std::string::npos) << index;
  EXPECT_EQ(first.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);

  const ChildResult second =
      PlayMissionInTheHeadset(folder, "again", MissionScript("headset_continue.script"), 256, settings);
  dir.SaveLog("again.log", second.out);
  const std::string& again = second.out;
  FindInOrder(again, {"[gstate] 7 -> 2", "RestoreObjects: restored ", " objects from Save", "Slot01.sav",
                      "[gstate] 2 -> 1", "[input-script] mark eyes loaded"});
  EXPECT_EQ(again.find("Guard01 doing reaction"), std::string::npos) << "the dead guard fights again";
  // The eyes after the load show play: the vitals card with its icons, no menu page.
  for (int eye : {0, 1}) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const EyeCounts loaded = CountEye(ReadEye(KeptEyesAfter(again, "loaded") + ".eye" + std::to_string(eye) + ".ppm"));
    ASSERT_GT(loaded.pixels, 0);
    EXPECT_LT(loaded.menuBlue, loaded.pixels / 100) << "no menu page in play";
    EXPECT_GE(loaded.icons, 80) << "the health and armour icons beside their numbers";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  EXPECT_EQ(second.exit_code, 0) << again.substr(again.size() > 8000 ? again.size() - 8000 : 0);
}

}  // namespace
}  // namespace drev::test
