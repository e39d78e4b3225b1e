// The options hub and its settings screens: each variable's preset value as the screen
// shows it and the console lines the screen writes back; the key binding screen's capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_services.h"
#include "drev/client/interface/folders/folder_display.h"
#include "drev/client/interface/folders/folder_options.h"
#include "game/drev/client/interface/menu_fixture.h"
#include "drev/client/interface/interface_mgr.h"

namespace drev::test {
namespace {

using drev::krgui::CKRGUIColumnTextCtrl;
using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUICycleCtrl;
using drev::krgui::CKRGUISliderCtrl;
using drev::krgui::CKRGUITextItemCtrl;

// Checks the settings screens from both sides: what a console variable's value looks like on its
// control, and which console lines the screen writes back. Most cases are table rows run by
// RunTable, which restarts the menus with the row's variables, compares the shown item, performs
// one action and examines the recorded lines. Screens that open others, send commands or talk to
// the running game are driven by hand after their tables. The key binding tests add the shared
// binding table, which they reset around each test. The last test asks the folder factory for each
// screen id.
enum Action { kLeave, kLeft, kRight, kEnter };

// One table case. Each line in written must appear exactly, in any order, and further lines are
// allowed. If written is empty and the action is not kLeave, no line at all may be written.
struct Row {
  const char* what;
  std::vector<std::pair<std::string, std::string>> preset;
  int control;        // listed control index
  std::string shown;  // its shown item (a slider: its value)
  Action action;      // done on that control; kLeave only leaves the screen
  std::vector<std::string> written;
  std::vector<std::string> absent;  // no line starts with these
};

class OptionsMenuTest : public MenuTest {
 protected:
  OptionsMenuTest() {
    // Each id gets a short word of its own, so the text a control shows tells which string id the
    // screen picked.
    for (auto [id, text] : std::initializer_list<std::pair<int32_t, const char*>>{
             {33, "Yes"}, {34, "No"}, {35, "On"}, {36, "Off"}, {431, "Few"}, {432, "Some"}, {433, "Many"},
             {460, "Easy"}, {461, "Normal"}, {462, "Hard"}, {463, "Insane"}, {385, "Full"}, {386, "Small"},
             {387, "None"}, {566, "Lowest"}, {567, "Lower"}, {568, "Middle"}, {434, "Top"}, {25, "Display"},
             {26, "Sound"}, {468, "Controls"}, {245, "Game"}, {340, "Performance"}, {342, "Effects"},
             {239, "Movement"}, {240, "Weapons"}, {241, "Views"}, {242, "Extras"}})
      client.strings[id] = text;
    // Names carry the command number, so every binding line has a distinct text without repeating
    // the real names.
    for (const KeyBindingEntry& row : kKeyBindings) client.strings[row.nameId] = "Cmd" + std::to_string(row.command);
  }

  // A slider gives its number, a cycle its current item and a text item its first string. Any
  // other control, or null, gives "?", so a wrong control type shows up as a failed comparison and
  // not as a crash.
  static std::string Shown(CKRGUICtrl* c) {
    if (auto* s = dynamic_cast<CKRGUISliderCtrl*>(c)) return std::to_string(s->value);
    if (auto* y = dynamic_cast<CKRGUICycleCtrl*>(c)) return y->GetString(y->index);
    if (auto* t = dynamic_cast<CKRGUITextItemCtrl*>(c)) return t->GetString(0);
    return "?";
  }
  bool Wrote(const std::string& line) const {
    return std::find(client.commands.begin(), client.commands.end(), line) != client.commands.end();
  }
  // rfind with position 0 can match at the start of the line only, so "+ScreenWidth" finds
  // "+ScreenWidth 1280" but not the same text further in.
  bool WroteStarting(const std::string& prefix) const {
    return std::any_of(client.commands.begin(), client.commands.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Opens a folder as if the program had just started with these variables. The variables are set
  // before Init, and the records are cleared after it, so lines written by the restart do not
  // count while those written by showing the folder still do. Callers take the folder from the
  // return value, as one fetched before the restart may be gone.
  CBaseFolder* Fresh(int32_t folder, const std::vector<std::pair<std::string, std::string>>& preset) {
    client.vars.clear();
    client.textVars.clear();
    for (const auto& [name, value] : preset) client.SetTextVar(name, value);
    mgr.Term();
    mgr.Init(&client);
    client.commands.clear();
    client.configWrites.clear();
    return Show(folder);
  }
  // Every row gets its own restart, so no row sees a value that an earlier one changed and rows
  // can be added or reordered freely.
  void RunTable(int32_t folder, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      CBaseFolder* f = Fresh(folder, r.preset);
      // A fatal assertion leaves just this function: the remaining rows are skipped, but the
      // calling test goes on after the table.
      ASSERT_NE(f->GetControl(r.control), nullptr);
      EXPECT_EQ(Shown(f->GetControl(r.control)), r.shown);
      // Drops what showing the folder wrote, so the checks below see the action's lines alone.
      client.commands.clear();
      client.configWrites.clear();
      // Leaving is an action too, since the screens write their settings when another folder takes
      // over.
      if (r.action == kLeave) {
        mgr.SetCurrentFolder(FOLDER_MAIN);
      } else {
        f->SetSelection(r.control);
        if (r.action == kLeft) f->OnLeft();
        else if (r.action == kRight) f->OnRight();
        else f->OnEnter();
      }
      for (const std::string& line : r.written) EXPECT_TRUE(Wrote(line)) << line;
      for (const std::string& prefix : r.absent) EXPECT_FALSE(WroteStarting(prefix)) << prefix;
      // Expected lines must also have caused a configuration write. With none expected, a key
      // press must leave the commands empty, but leaving may still write the screen's other
      // settings, as in the "scale 100 unchanged" row.
      if (!r.written.empty()) EXPECT_FALSE(client.configWrites.empty());
      else EXPECT_TRUE(client.commands.empty() || r.action == kLeave);
    }
  }
};

TEST_F(OptionsMenuTest, TheHubOffersHeadsetOptionsOnlyInTheHeadsetAndOpensEachScreen) {
  Start("");
  CBaseFolder* f = Show(FOLDER_OPTIONS);
  EXPECT_EQ(Commands(f), (std::vector<uint32_t>{22, 23, 24, 25, 26, 51, FCMD_BACK}));
  EXPECT_EQ(Shown(f->GetControl(5)), "Debug");
  host.vr = true;
  // The headset flag changed, so the menus are restarted to have the hub built again with command
  // 47.
  mgr.Term();
  mgr.Init(&client);
  f = Show(FOLDER_OPTIONS);
  EXPECT_EQ(Commands(f), (std::vector<uint32_t>{22, 23, 24, 25, 26, 47, 51, FCMD_BACK}));
  const std::pair<uint32_t, int32_t> opens[] = {{22, 6}, {23, 8}, {24, 9}, {25, 11}, {26, 12}, {47, 51}, {51, 53}};
  for (auto [command, folder] : opens) {
    // The hub is shown again for each command, because the one before has moved to another folder.
    Show(FOLDER_OPTIONS);
    EXPECT_EQ(mgr.GetCurrentFolder()->OnCommand(command, 0, 0), 0u);
    EXPECT_EQ(mgr.GetCurrentFolderID(), folder) << command;
  }
}

// Stored values are matched to the offered ones. Scale 92 is 7 from 85 and 8 from 100, so it
// becomes 85, while 93 becomes 100; 140 lies 10 from both 130 and 150 and takes the first. An
// unoffered refresh rate of 60 shows as 90 but is not overwritten unless the player changes it,
// and an unoffered screen size is kept as an extra item.
TEST_F(OptionsMenuTest, DisplayScreen) {
  client.displayModes = {{640, 480}, {800, 600}, {1024, 768}};
  host.vr = true;
  Start("");
  // 0 renderer, 1 resolution, 2 fullscreen, 3 v-sync, 4 cursor, 5 refresh, 6 scale, 7 samples.
  RunTable(FOLDER_DISPLAY,
           {
               {"scale 92 is 85%", {{"vr_render_scale", "92"}}, 6, "85%", kLeave, {"+vr_render_scale 85"}, {}},
               {"scale 93 is 100%", {{"vr_render_scale", "93"}}, 6, "100%", kLeave, {"+vr_render_scale 100"}, {}},
               {"scale 140 takes the first", {{"vr_render_scale", "140"}}, 6, "130%", kLeave, {"+vr_render_scale 130"}, {}},
               {"scale 100 unchanged", {{"vr_render_scale", "100"}}, 6, "100%", kLeave, {}, {"+vr_render_scale"}},
               {"refresh 60 kept", {{"vr_refresh_rate", "60"}}, 5, "90", kLeave, {}, {"+vr_refresh_rate"}},
               {"refresh missing", {}, 5, "90", kLeave, {"+vr_refresh_rate 90"}, {}},
               {"refresh changed", {{"vr_refresh_rate", "90"}}, 5, "90", kRight, {"+vr_refresh_rate 120"}, {}},
               {"samples 8", {{"vr_msaa", "8"}}, 7, "Off", kLeave, {"+vr_msaa 0"}, {}},
               {"scale beyond the integers", {{"vr_render_scale", "1e30"}}, 6, "150%", kLeave, {"+vr_render_scale 150"},
                {}},
               {"scale below the integers", {{"vr_render_scale", "-1e30"}}, 6, "70%", kLeave, {"+vr_render_scale 70"},
                {}},
               {"samples missing count as 4", {}, 7, "4x", kLeave, {}, {"+vr_msaa"}},
               {"odd screen size", {{"ScreenWidth", "1280"}, {"ScreenHeight", "720"}}, 1, "1280 x 720", kLeave,
                {"+Fullscreen 0", "+VSync 1", "+HardwareCursor 1"}, {"+ScreenWidth"}},
               {"offered size", {{"ScreenWidth", "800"}, {"ScreenHeight", "600"}}, 1, "800 x 600", kRight,
                {"+ScreenWidth 1024", "+ScreenHeight 768"}, {}},
               {"fullscreen press", {}, 2, "Off", kRight, {"+Fullscreen 1", "+VSync 1", "+HardwareCursor 1"}, {}},
               {"renderer", {}, 0, "OpenGL", kLeave, {"+Fullscreen 0"}, {}},
           });
  // The odd size is the cycle's last item.
  CBaseFolder* f = Fresh(FOLDER_DISPLAY, {{"ScreenWidth", "1280"}, {"ScreenHeight", "720"}});
  EXPECT_EQ(static_cast<CFolderDisplay*>(f)->GetModes().back(), (std::pair<uint32_t, uint32_t>{1280, 720}));
  // The three offered modes hold indices 0 to 2, so the added size is at 3.
  EXPECT_EQ(dynamic_cast<CKRGUICycleCtrl*>(f->GetControl(1))->index, 3);
  // Without modes only the headset's cycles; without the headset nothing but the back control.
  client.displayModes.clear();
  f = Fresh(FOLDER_DISPLAY, {});
  // With the renderer and screen rows gone, the refresh rate moves from index 5 to index 0.
  // Control indices on this screen therefore depend on what is available.
  EXPECT_EQ(Shown(f->GetControl(0)), "90");
  host.vr = false;
  f = Fresh(FOLDER_DISPLAY, {});
  EXPECT_EQ(Commands(f), (std::vector<uint32_t>{FCMD_BACK}));
}

// Missing variables show their defaults, and leaving writes all six out. Impact level 5 is pulled
// down to the last item, 2, while stepping left from debris 0 wraps round to 2.
TEST_F(OptionsMenuTest, EffectsScreen) {
  Start("");
  // 0 tracers, 1 casings, 2 muzzle light, 3 weather, 4 impact, 5 debris.
  RunTable(FOLDER_EFFECTS,
           {
               {"defaults", {}, 0, "Yes", kLeave,
                {"+Tracers 1", "+ShellCasings 1", "+MuzzleLight 1", "+EnableWeatherFX 1", "+ImpactFXLevel 2",
                 "+DebrisFXLevel 2"}, {}},
               {"impact 5", {{"ImpactFXLevel", "5"}}, 4, "Many", kLeave, {"+ImpactFXLevel 2"}, {}},
               {"weather off", {{"EnableWeatherFX", "0"}}, 3, "No", kRight, {"+EnableWeatherFX 1"}, {}},
               {"debris left", {{"DebrisFXLevel", "0"}}, 5, "Few", kLeft, {"+DebrisFXLevel 2"}, {}},
           });
}

// Shadow lights are held to 1 to 4, so 0 becomes 1 and 9 becomes 4. Size 768 is 256 away from both
// 512 and 1024 and goes up to 1024, unlike the tied display scale, which goes down. Stepping right
// from level 3 wraps to 0 and also writes a setting that belongs to the level, SoundFilters.
TEST_F(OptionsMenuTest, PerformanceAndTextureScreens) {
  Start("");
  // 0 level, 1 display item, 2 effects item, 3 shadows, 4 lights, 5 quality, 6 sound filters.
  RunTable(FOLDER_PERFORMANCE,
           {
               {"lights 0", {{"r_shadow_lights", "0"}}, 4, "1", kLeave, {"+r_shadow_lights 1"}, {}},
               {"lights 9", {{"r_shadow_lights", "9"}}, 4, "4", kLeave, {"+r_shadow_lights 4"}, {}},
               {"size 768", {{"r_shadow_size", "768"}}, 5, "Medium", kLeave, {"+r_shadow_size 1024"}, {}},
               {"size missing", {}, 5, "High", kLeave, {"+r_shadow_size 2048"}, {}},
               {"size 512", {{"r_shadow_size", "512"}}, 5, "Low", kLeave, {"+r_shadow_size 512"}, {}},
               {"shadows -3", {{"r_shadows", "-3"}}, 3, "Off", kLeave, {"+r_shadows 0"}, {}},
               {"shadows missing", {}, 3, "High", kLeave, {"+r_shadows 2"}, {}},
               {"level", {{"PerformanceLevel", "3"}}, 0, "Top", kRight, {"+PerformanceLevel 0", "+SoundFilters 0"}, {}},
               {"filters", {}, 6, "No", kRight, {"+SoundFilters 1"}, {}},
           });
  CBaseFolder* f = Fresh(FOLDER_PERFORMANCE, {});
  f->SetSelection(1);
  EXPECT_TRUE(f->OnEnter());
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_ADV_DISPLAY);
  // Enter on the display item left this screen, so it has to be shown again before the effects
  // item can be tried.
  f = Show(FOLDER_PERFORMANCE);
  f->SetSelection(2);
  EXPECT_TRUE(f->OnEnter());
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_EFFECTS);

  // The texture screen's cycle has no items: it draws its label only and changes nothing.
  f = Show(FOLDER_TEXTURES);
  auto* cycle = dynamic_cast<CKRGUICycleCtrl*>(f->GetControl(0));
  ASSERT_NE(cycle, nullptr);
  EXPECT_EQ(cycle->x, 220);
  EXPECT_EQ(cycle->y, 120);
  // Forgets what showing the page drew, so the texts compared next come from this one Render call.
  client.ClearRecords();
  cycle->Render(InterfaceTestClient::kScreen);
  EXPECT_EQ(client.TextsDrawn(), (std::vector<std::string>{"Texture Resolution"}));
  client.commands.clear();
  // With no items there is no index to step to, so both directions report the key as not handled.
  EXPECT_FALSE(f->OnLeft());
  EXPECT_FALSE(f->OnRight());
  EXPECT_TRUE(client.commands.empty());
}

// Distance is limited to 300 but is not rounded to its step: 125 stays 125, and Enter adds 10 to
// give 135. Brightness 25 is the lower end, so stepping left writes nothing. The height is stored
// in metres and shown in whole centimetres, 1.724 as 172, and a value too large for an integer
// shows the largest one instead of overflowing.
TEST_F(OptionsMenuTest, HeadsetScreen) {
  host.vr = true;
  Start("");
  // 0 hand, 1 distance, 2 brightness, 3 cutscenes, 4 turning, 5 developer panel, 6 posture,
  // 7 recenter, 8 calibrate.
  RunTable(FOLDER_VR,
           {
               {"defaults", {}, 0, "Right", kLeave,
                {"+vr_main_hand 1", "+vr_panel_distance 200", "+r_brightness 85", "+vr_cine_panel 1",
                 "+vr_turn_style 0", "+vr_dev_panel 0", "+vr_posture 0"}, {}},
               {"distance 500", {{"vr_panel_distance", "500"}}, 1, "300", kLeave, {"+vr_panel_distance 300"}, {}},
               {"distance 125", {{"vr_panel_distance", "125"}}, 1, "125", kLeave, {"+vr_panel_distance 125"}, {}},
               {"distance enter steps up", {{"vr_panel_distance", "125"}}, 1, "125", kEnter,
                {"+vr_panel_distance 135"}, {}},
               {"cutscenes 0 immersive", {{"vr_cine_panel", "0"}}, 3, "Immersive", kLeft, {"+vr_cine_panel 1"}, {}},
               {"turning by enter", {}, 4, "Snap", kEnter, {"+vr_turn_style 1"}, {}},
               {"brightness at 25", {{"r_brightness", "25"}}, 2, "25", kLeft, {}, {}},
               {"seated", {{"vr_posture", "3"}}, 6, "Seated", kLeave, {"+vr_posture 1"}, {}},
               {"calibrated", {{"vr_stand_height", "1.724"}}, 8, "Calibrate Standing Height  (172 cm)", kLeave,
                {}, {}},
               {"height beyond the integers", {{"vr_stand_height", "1e30"}}, 8,
                "Calibrate Standing Height  (2147483647 cm)", kLeave, {}, {}},
               {"not calibrated", {{"vr_stand_height", "0"}}, 8, "Calibrate Standing Height  (not calibrated)",
                kLeave, {}, {}},
           });
  CBaseFolder* f = Fresh(FOLDER_VR, {});
  EXPECT_STREQ(f->GetTitle(), "VR OPTIONS");
  EXPECT_EQ(Shown(f->GetControl(8)), "Calibrate Standing Height  (not calibrated)");
  // Recenter and calibrate send their commands and write no setting.
  f->SetSelection(7);
  EXPECT_TRUE(f->OnEnter());
  f->SetSelection(8);
  EXPECT_TRUE(f->OnEnter());
  // Fresh clears the records before it shows the folder, so this exact list also proves that
  // showing the screen and moving the selection write nothing.
  EXPECT_EQ(client.commands, (std::vector<std::string>{"+vr_recenter 1", "+vr_calibrate_height 1"}));
  EXPECT_TRUE(client.configWrites.empty());
  // The label follows the height at the next drawing.
  client.SetTextVar("vr_stand_height", "1.8");
  f->Render(0);
  EXPECT_EQ(static_cast<CFolderVR*>(f)->GetCalibrateText(), "Calibrate Standing Height  (180 cm)");
}

// Numbers out of range go to the nearest end: HeadBob 25 becomes 10 and a WeaponSway of -1e30
// becomes 0. A value that is not a number becomes 0, so no such text can reach an integer
// conversion unchecked.
TEST_F(OptionsMenuTest, GameKeyboardAndMouseScreens) {
  Start("");
  // 1 subtitles, 2 gore, 3 fade bodies, 4 run lock, 5 difficulty, 6 HUD, 7 head bob, 8 sway,
  // 9 pickup, 10 objective messages.
  RunTable(FOLDER_GAME_SETTINGS,
           {
               {"defaults", {}, 1, "Yes", kLeave,
                {"+Subtitles 1", "+Gore 1", "+FadeBodies 0", "+RunLock 0", "+Difficulty 1", "+HUDLayout 0",
                 "+HeadBob 10", "+WeaponSway 10", "+PickupMessageDuration 10", "+ObjectiveMessages 1"}, {}},
               {"head bob 25", {{"HeadBob", "25"}}, 7, "10", kLeave, {"+HeadBob 10"}, {}},
               {"head bob beyond the integers", {{"HeadBob", "1e30"}, {"WeaponSway", "-1e30"}}, 7, "10", kLeave,
                {"+HeadBob 10", "+WeaponSway 0"}, {}},
               {"pickup time not a number", {{"PickupMessageDuration", "nan"}}, 9, "0", kLeave,
                {"+PickupMessageDuration 0"}, {}},
               {"difficulty left", {{"Difficulty", "2"}}, 5, "Hard", kLeft, {"+Difficulty 1"}, {}},
               {"hud 9", {{"HUDLayout", "9"}}, 6, "None", kLeave, {"+HUDLayout 2"}, {}},
               {"fade bodies", {{"FadeBodies", "1"}}, 3, "On", kRight, {"+FadeBodies 0"}, {}},
           });
  // Difficulty goes to the game at once; the running game's values win over the console's.
  CBaseFolder* f = Fresh(FOLDER_GAME_SETTINGS, {{"Difficulty", "2"}});
  f->SetSelection(5);
  // The value -1 is no difficulty, so finding 1 afterwards proves that the key press itself set
  // it, without leaving the screen.
  host.difficulty = -1;
  EXPECT_TRUE(f->OnLeft());
  EXPECT_EQ(host.difficulty, 1);
  // From here on a game counts as running, with difficulty 3 and fading on, while the console
  // variables below say 0 for both. The screen has to show the game's pair.
  host.hasShell = true;
  host.shellDifficulty = 3;
  host.fadeBodies = true;
  f = Fresh(FOLDER_GAME_SETTINGS, {{"Difficulty", "0"}, {"FadeBodies", "0"}});
  EXPECT_EQ(Shown(f->GetControl(5)), "Insane");
  EXPECT_EQ(Shown(f->GetControl(3)), "On");
  f->SetSelection(3);
  EXPECT_TRUE(f->OnRight());
  // The toggle reaches the running game at once, not just the console variable.
  EXPECT_FALSE(host.fadeBodies);
  EXPECT_TRUE(f->OnCommand(38, 0, 0) == 0 && mgr.GetCurrentFolderID() == FOLDER_CROSSHAIR);

  // Sliders step from the value they hold and do not snap to a grid: 7 plus 5 gives 12. Changing
  // one also writes the others, here FastTurn with its default of 30.
  RunTable(FOLDER_KEYBOARD,
           {
               {"turn 7 steps by 5", {{"NormalTurn", "7"}}, 0, "7", kRight, {"+NormalTurn 12", "+FastTurn 30"}, {}},
               {"defaults", {}, 2, "25", kLeave, {"+NormalTurn 15", "+LookUp 25", "+LookSpring 0"}, {}},
               {"fast turn 99", {{"FastTurn", "99"}}, 1, "58", kLeave, {"+FastTurn 58"}, {}},
           });
  // Any nonzero MouseInvertY should be expected to read as on: the stored -1 shows "On", and one
  // step turns it to 0.
  RunTable(FOLDER_MOUSE,
           {
               {"defaults", {}, 0, "On", kLeave,
                {"+MouseLook 1", "+MouseSensitivity 5", "+InputRate 20", "+MouseInvertY 0"}, {}},
               {"rate steps by 2", {{"InputRate", "40"}}, 2, "40", kLeft, {"+InputRate 38"}, {}},
               {"invert", {{"MouseInvertY", "-1"}}, 3, "On", kRight, {"+MouseInvertY 0"}, {}},
           });
}

// A UseJoystick of 2 counts as on and is written back as 1 when the screen is left. The joystick
// page is a read-only list, so its rows are disabled and just the back control can be used.
TEST_F(OptionsMenuTest, ControlsHubJoystickListAndWeaponControls) {
  Start("");
  // 4 the joystick switch; right is the same toggle as left.
  RunTable(FOLDER_CONTROLS, {
                                {"off", {}, 4, "Off", kRight, {"+UseJoystick 1"}, {}},
                                {"on", {{"UseJoystick", "1"}}, 4, "On", kLeft, {"+UseJoystick 0"}, {}},
                                {"leaving", {{"UseJoystick", "2"}}, 4, "On", kLeave, {"+UseJoystick 1"}, {}},
                            });
  const std::pair<uint32_t, int32_t> opens[] = {{31, 10}, {32, 34}, {33, 33}, {34, 35}};
  for (auto [command, folder] : opens) {
    Show(FOLDER_CONTROLS)->OnCommand(command, 0, 0);
    EXPECT_EQ(mgr.GetCurrentFolderID(), folder) << command;
  }

  struct Case {
    std::vector<std::string> devices;
    std::vector<std::string> shown;
  };
  // No device gives a single notice line, an empty name gets a substitute text, and a 200
  // character name is cut to 127.
  const Case cases[] = {{{}, {"No controller detected"}},
                        {{"Pad One", ""}, {"Pad One", "Unknown controller"}},
                        {{std::string(200, 'x')}, {std::string(127, 'x')}}};
  for (const Case& c : cases) {
    host.controllers = c.devices;
    CBaseFolder* f = Fresh(FOLDER_JOYSTICK, {});
    // The extra one is the back control. This has to be fatal, since the loop below indexes the
    // controls by the expected rows.
    ASSERT_EQ(f->GetControlCount(), static_cast<int32_t>(c.shown.size()) + 1);
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(Shown(f->GetControl(static_cast<int32_t>(i))), c.shown[i]);
      EXPECT_FALSE(f->GetControl(static_cast<int32_t>(i))->IsEnabled());
    }
    EXPECT_EQ(f->GetControl(f->GetControlCount() - 1), f->GetBackControl());
  }

  CBaseFolder* f = Show(FOLDER_WEAPON_CONTROLS);
  EXPECT_EQ(Shown(f->GetControl(0)), "Auto Switch");
  EXPECT_EQ(f->GetControl(1)->y, 152);
  client.commands.clear();
  // The command is accepted without opening a folder or writing a line, which the cleared command
  // list shows.
  EXPECT_EQ(f->OnCommand(46, 0, 0), 0u);
  EXPECT_TRUE(client.commands.empty());
}

// The bindings live in one instance shared by the whole process. They are reset before the
// defaults are applied, so nothing left by another test remains, and again afterwards, so captured
// keys do not leak into later tests.
class KeyBindingMenuTest : public OptionsMenuTest {
 protected:
  KeyBindingMenuTest() {
    drev::compat::InputBindings::Instance().ResetForTest();
    ApplyDefaultKeyBindings();
  }
  ~KeyBindingMenuTest() override { drev::compat::InputBindings::Instance().ResetForTest(); }
  // Records are cleared after the page is shown, so a test sees just the lines its own key presses
  // cause.
  CFolderCustomControls* Open() {
    Start("");
    auto* f = static_cast<CFolderCustomControls*>(Show(FOLDER_KEY_BINDINGS));
    client.commands.clear();
    client.configWrites.clear();
    return f;
  }
  // Enter on the line of a command of the shown group.
  void EnterOn(CFolderCustomControls* f, int32_t command) {
    // Binding lines all carry command 36 and keep the game command they bind in param1. Just the
    // shown group has controls, so a command of another group ends in the failure below; switch
    // groups first.
    for (int32_t i = 0; i < f->GetControlCount(); ++i)
      if (f->GetControl(i)->command == 36 && static_cast<int32_t>(f->GetControl(i)->param1) == command) {
        f->SetSelection(i);
        f->OnEnter();
        return;
      }
    ADD_FAILURE() << "no line for " << command;
  }
  // A result of 0 means that the command has no key, which the page shows as "[ unassigned ]".
  static int32_t Key(int32_t command) { return drev::compat::InputBindings::Instance().GetKeyForCommand(command); }
};

TEST_F(KeyBindingMenuTest, CapturingAKeyTakesItFromAnyCommandThatHadIt) {
  CFolderCustomControls* f = Open();
  // Group 0: header, its lines, reset, back; the first line is selected.
  EXPECT_FALSE(f->GetControl(0)->IsEnabled());
  EXPECT_EQ(f->GetSelectedIndex(), 1);
  EXPECT_EQ(f->GetLineKeyText(0), "W");
  // Command 0 (W) takes E from command 2, which sits in group 1.
  ASSERT_EQ(Key(2), 8);
  EnterOn(f, 0);
  EXPECT_TRUE(f->IsWaitingForKey());
  EXPECT_EQ(f->GetLineKeyText(0), "< press a key >");
  EXPECT_TRUE(f->OnLeft());  // swallowed while waiting
  // Left would otherwise have switched to another group, taking the waiting line off the page.
  EXPECT_EQ(f->GetGroup(), 0);
  EXPECT_TRUE(f->HandleKeyDown(8, 0));
  EXPECT_FALSE(f->IsWaitingForKey());
  EXPECT_EQ(Key(0), 8);
  EXPECT_EQ(Key(2), 0);
  EXPECT_EQ(f->GetLineKeyText(0), "E");
  // The old owner is cleared before the new one is set, so at no point do two commands hold key 8.
  EXPECT_EQ(client.commands, (std::vector<std::string>{"+KeyBind_2 0", "+KeyBind_0 8"}));
  // One configuration write for each of the two bindings that changed.
  EXPECT_EQ(client.configWrites.size(), 2u);
  EXPECT_TRUE(f->OnRight());
  EXPECT_EQ(f->GetGroup(), 1);
  EXPECT_EQ(f->GetLineKeyText(2), "[ unassigned ]");

  // Escape gives the old key back and changes nothing.
  EnterOn(f, 2);
  client.commands.clear();
  // Escape is consumed by the wait, so it neither becomes a binding nor closes the page, as the
  // folder check below confirms.
  EXPECT_TRUE(f->HandleKeyDown(41, 0));
  EXPECT_EQ(f->GetLineKeyText(2), "[ unassigned ]");
  EXPECT_TRUE(client.commands.empty());
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_KEY_BINDINGS);

  // Leaving while waiting shows the key again.
  EnterOn(f, 8);
  // Leaving has to end the wait as well, or the next key pressed elsewhere could still be taken as
  // a binding.
  mgr.SetCurrentFolder(FOLDER_MAIN);
  EXPECT_EQ(f->GetLineKeyText(8), "Left Mouse");
  EXPECT_FALSE(f->IsWaitingForKey());
}

// Four groups, 0 to 3, form a ring: left from 0 gives 3, and right from there gives 0 again.
TEST_F(KeyBindingMenuTest, GroupsWrapAndResetRestoresEveryBinding) {
  CFolderCustomControls* f = Open();
  EXPECT_TRUE(f->OnLeft());
  EXPECT_EQ(f->GetGroup(), 3);
  EXPECT_EQ(Shown(f->GetControl(0)), "Extras");
  EXPECT_TRUE(f->OnRight());
  EXPECT_EQ(f->GetGroup(), 0);
  EnterOn(f, 1);
  // Command 1 is moved off its default key, 22, so the reset has something to restore.
  f->HandleKeyDown(30, 0);
  EXPECT_EQ(Key(1), 30);
  client.commands.clear();
  client.configWrites.clear();
  const std::vector<const CKRGUICtrl*> reset = WithCommand(f, 37);
  ASSERT_EQ(reset.size(), 1u);
  // The reset line's position depends on how many lines the group has, so its index is looked up
  // from the control.
  f->SetSelection(f->GetControlIndex(reset[0]));
  EXPECT_TRUE(f->OnEnter());
  EXPECT_EQ(Key(1), 22);
  // Reset writes a line for every binding, changed or not, but saves the file once at the end,
  // unlike a capture, which saves for each binding it changes.
  EXPECT_EQ(client.commands.size(), static_cast<size_t>(kKeyBindingCount));
  EXPECT_EQ(client.configWrites, (std::vector<std::string>{"autoexec.cfg"}));
  EXPECT_EQ(f->GetLineKeyText(1), "S");
  EXPECT_EQ(f->GetSelectedIndex(), 1);
}

// Ids 1 to 53 are tried in turn. The 11 listed as plain must give null, which leaves 53 - 11 = 42
// with a class. A new screen class therefore means changing the list and the final count together.
TEST(MenuFactoryTest, EveryClassedScreenHasItsClass) {
  const int32_t plain[] = {26, 27, 28, 29, 30, 44, 45, 46, 47, 49, 50};
  int classed = 0;
  for (int32_t id = 1; id <= 53; ++id) {
    CBaseFolder* f = MakeMenuFolder(id);
    const bool isPlain = std::find(std::begin(plain), std::end(plain), id) != std::end(plain);
    EXPECT_EQ(f == nullptr, isPlain) << id;
    if (f) {
      EXPECT_EQ(f->GetFolderId(), id);
      ++classed;
    }
    // The caller owns the folder the factory returns; for the plain ids this deletes null, which
    // does nothing.
    delete f;
  }
  EXPECT_EQ(classed, 42);
}

}  // namespace
}  // namespace drev::test
