/*
 * Builds the options menu and its sub-screens, and moves settings between console variables and
 * the members that the on-screen controls are bound to. A settings screen's Build clears its
 * controls, adds new ones that point at member variables, and then loads, because the load pushes
 * values into controls that must already exist. Saving runs the other way: controls into members,
 * members into console variables, then the config file. The hub screens only map command numbers
 * to SwitchTo calls, so a number given in Build must match a case in OnCommand. The key binding
 * screen keeps its own waiting state and stores each new binding as soon as a key arrives.
 */
#include "drev/client/interface/folders/folder_options.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine_services.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_host.h"

using drev::krgui::CKRGUIColumnTextCtrl;
using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUICycleCtrl;
using drev::krgui::CKRGUITextItemCtrl;

namespace {

// Any non-zero value counts as on, so 0.5 and -1 both give true.
bool Flag(float value) { return value != 0.0f; }
// Goes through SettingInt, which drops the fraction and limits values that do not fit: 7.9 becomes
// 7.
int32_t Int(float value) { return SettingInt(value); }

}  // namespace

// ---- Options ----

int CFolderOptions::Build() {
  RemoveAllControls();
  SetTitleById(4);
  // The second argument is the command that OnCommand receives: this item sends 22, which opens
  // FOLDER_DISPLAY. Renumbering an item means changing its case as well.
  AddTextItem(25, 22, 141);
  AddTextItem(26, 23, 142);
  AddTextItem(468, 24, 143);
  AddTextItem(245, 25, 246);
  AddTextItem(340, 26, 341);
  // Tested while the screen is built, so a later change of VR mode shows up only after another
  // Build.
  if (GetMenuHost().IsVrModeActive()) AddTextItem("VR", 47, 0);
  AddTextItem("Debug", 51, 0);
  SetSelection(0);
  return CBaseFolder::Build();
}

// Returns 0 whether or not a screen was opened, and ignores unknown commands instead of passing
// them to the base class.
uint32_t CFolderOptions::OnCommand(uint32_t command, uint32_t, uint32_t) {
  switch (command) {
    case 22: SwitchTo(FOLDER_DISPLAY); break;
    case 23: SwitchTo(FOLDER_AUDIO); break;
    case 24: SwitchTo(FOLDER_CONTROLS); break;
    case 25: SwitchTo(FOLDER_GAME_SETTINGS); break;
    case 26: SwitchTo(FOLDER_PERFORMANCE); break;
    case 47: SwitchTo(FOLDER_VR); break;
    case 51: SwitchTo(FOLDER_DEBUG); break;
    default: break;
  }
  return 0;
}

// ---- Game settings ----

int CFolderGame::Build() {
  RemoveAllControls();
  SetTitleById(244);
  const int32_t width = FolderInt("ColumnWidth", 230), bar = FolderInt("SliderWidth", 175);
  AddTextItem(127, 38, 198);
  // The order of the strings fixes what the stored number means: index 0 shows string 34 and index
  // 1 shows string 33, the default.
  if (CKRGUICycleCtrl* c = AddCycle(254, 255, width, &subtitles_)) {
    c->AddString(LoadString(34).c_str());
    c->AddString(LoadString(33).c_str());
  }
  // The on text comes before the off text, the reverse of the order in the subtitles cycle above.
  AddOnOffLabelled(419, 152, width, &gore_, 33, 34);
  AddOnOffLabelled(335, 336, width, &fadeBodies_, 35, 36);
  AddOnOffLabelled(459, 150, width, &runLock_, 35, 36);
  // Four strings, 460 to 463, give the values 0 to 3, the same range that SaveSettings allows when
  // it hands the difficulty to the host.
  if (CKRGUICycleCtrl* c = AddCycle(467, 140, width, &difficulty_))
    for (int32_t id = 460; id <= 463; ++id) c->AddString(LoadString(id).c_str());
  if (CKRGUICycleCtrl* c = AddCycle(388, 389, width, &hudLayout_))
    for (int32_t id = 385; id <= 387; ++id) c->AddString(LoadString(id).c_str());
  AddRangedSlider(107, 109, width, bar, &headBob_, 0, 10, 1);
  AddRangedSlider(108, 110, width, bar, &weaponSway_, 0, 10, 1);
  AddRangedSlider(112, 111, width, bar, &pickupDuration_, 0, 10, 1);
  AddOnOffLabelled(621, 622, width, &objectiveMessages_, 35, 36);
  AddBackControl(true);
  // Must follow the Add calls: LoadSettings ends in UpdateControls(false), which reaches only
  // controls that have been added.
  LoadSettings();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderGame::LoadSettings() {
  subtitles_ = Int(ReadVar("Subtitles", 1));
  gore_ = Flag(ReadVar("Gore", 1));
  fadeBodies_ = Flag(ReadVar("FadeBodies", 0));
  runLock_ = Flag(ReadVar("RunLock", 0));
  difficulty_ = Int(ReadVar("Difficulty", 1));
  // The running game's own values win over the console's.
  int32_t difficulty = 0;
  // These locals are used only when GetShellSettings returns true; otherwise the console values
  // read above stay in place.
  bool fade = false;
  if (GetMenuHost().GetShellSettings(&difficulty, &fade)) {
    difficulty_ = difficulty;
    fadeBodies_ = fade;
  }
  hudLayout_ = Int(ReadVar("HUDLayout", 0));
  headBob_ = Int(ReadVar("HeadBob", 10));
  weaponSway_ = Int(ReadVar("WeaponSway", 10));
  pickupDuration_ = Int(ReadVar("PickupMessageDuration", 10));
  objectiveMessages_ = Flag(ReadVar("ObjectiveMessages", 1));
  UpdateControls(false);
}

// UpdateControls(true) has to come first, since the writes below take their values from the
// members and not from the controls. Fade bodies and difficulty go to the running game through the
// host as well as to the console, which matches LoadSettings preferring the host's values.
void CFolderGame::SaveSettings() {
  UpdateControls(true);
  WriteVar("Subtitles", subtitles_);
  WriteVar("Gore", gore_ ? 1 : 0);
  WriteVar("FadeBodies", fadeBodies_ ? 1 : 0);
  MenuHost& host = GetMenuHost();
  host.SetFadeBodies(fadeBodies_);
  WriteVar("RunLock", runLock_ ? 1 : 0);
  WriteVar("Difficulty", difficulty_);
  // The limit keeps the host within 0 to 3 whatever the member holds: a difficulty_ of 7 would be
  // passed on as 3.
  host.SetDifficulty(std::clamp(difficulty_, 0, 3));
  WriteVar("HUDLayout", hudLayout_);
  WriteVar("HeadBob", headBob_);
  WriteVar("WeaponSway", weaponSway_);
  WriteVar("PickupMessageDuration", pickupDuration_);
  WriteVar("ObjectiveMessages", objectiveMessages_ ? 1 : 0);
  // Comes after the WriteVar calls so that the config file is written once, with the new values
  // already sent to the console.
  SaveConfig();
}

uint32_t CFolderGame::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == 38) SwitchTo(FOLDER_CROSSHAIR);
  return 0;
}

// ---- Keyboard ----

int CFolderKeyboard::Build() {
  RemoveAllControls();
  SetTitleById(13);
  const int32_t width = FolderInt("ColumnWidth", 230), bar = FolderInt("SliderWidth", 175);
  // Both turn sliders have ten steps of 5, from 5 to 55 and from 8 to 58, while look up has nine,
  // from 5 to 50.
  AddRangedSlider(64, 189, width, bar, &normalTurn_, 5, 55, 5);
  AddRangedSlider(65, 190, width, bar, &fastTurn_, 8, 58, 5);
  AddRangedSlider(66, 191, width, bar, &lookUp_, 5, 50, 5);
  AddOnOffLabelled(436, 149, width, &lookSpring_, 35, 36);
  AddBackControl(true);
  LoadSettings();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderKeyboard::LoadSettings() {
  normalTurn_ = Int(ReadVar("NormalTurn", 15));
  fastTurn_ = Int(ReadVar("FastTurn", 30));
  lookUp_ = Int(ReadVar("LookUp", 25));
  lookSpring_ = Flag(ReadVar("LookSpring", 0));
  UpdateControls(false);
}

// Copies the controls into the members before writing them; with the two steps swapped, the
// console would receive the previous values.
void CFolderKeyboard::SaveSettings() {
  UpdateControls(true);
  WriteVar("NormalTurn", normalTurn_);
  WriteVar("FastTurn", fastTurn_);
  WriteVar("LookUp", lookUp_);
  WriteVar("LookSpring", lookSpring_ ? 1 : 0);
  SaveConfig();
}

// ---- Mouse ----

int CFolderMouse::Build() {
  RemoveAllControls();
  SetTitleById(14);
  const int32_t width = FolderInt("ColumnWidth", 230), bar = FolderInt("SliderWidth", 175);
  AddOnOffLabelled(435, 185, width, &mouseLook_, 35, 36);
  AddRangedSlider(438, 186, width, bar, &sensitivity_, 0, 10, 1);
  // Moves in steps of 2, so the range 0 to 40 has twenty steps and the default of 20 sits in the
  // middle.
  AddRangedSlider(439, 187, width, bar, &inputRate_, 0, 40, 2);
  AddOnOffLabelled(437, 184, width, &invertY_, 35, 36);
  AddBackControl(true);
  LoadSettings();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderMouse::LoadSettings() {
  mouseLook_ = Flag(ReadVar("MouseLook", 1));
  sensitivity_ = Int(ReadVar("MouseSensitivity", 5));
  inputRate_ = Int(ReadVar("InputRate", 20));
  invertY_ = Flag(ReadVar("MouseInvertY", 0));
  UpdateControls(false);
}

void CFolderMouse::SaveSettings() {
  UpdateControls(true);
  WriteVar("MouseLook", mouseLook_ ? 1 : 0);
  WriteVar("MouseSensitivity", sensitivity_);
  WriteVar("InputRate", inputRate_);
  WriteVar("MouseInvertY", invertY_ ? 1 : 0);
  SaveConfig();
}

// ---- Joystick ----

int CFolderJoystick::Build() {
  RemoveAllControls();
  SetTitleById(15);
  // The names are fetched once per Build, so a controller plugged in afterwards is not listed
  // until the screen is built again.
  const std::vector<std::string> names = GetMenuHost().GetControllerNames();
  for (const std::string& name : names) {
    char text[128];
    // Names longer than 127 characters are cut to fit the buffer, and an empty name gets a
    // placeholder so that its row is not blank.
    std::snprintf(text, sizeof text, "%s", name.empty() ? "Unknown controller" : name.c_str());
    // The rows are information only: they carry command 0 and are disabled. AddTextItem can return
    // null, hence the check.
    if (CKRGUITextItemCtrl* item = AddTextItem(text, 0)) item->Enable(false);
  }
  if (names.empty())
    if (CKRGUITextItemCtrl* item = AddTextItem("No controller detected", 0)) item->Enable(false);
  AddBackControl(true);
  SetSelection(0);
  return CBaseFolder::Build();
}

// ---- Weapon controls ----

int CFolderWeaponControls::Build() {
  RemoveAllControls();
  CreateTextItem("Auto Switch", 46, 220, 120);
  CreateTextItem("Auto Reload", 47, 220, 152);
  SetSelection(0);
  return CBaseFolder::Build();
}

// ---- Controls ----

int CFolderControls::Build() {
  RemoveAllControls();
  SetTitleById(53);
  const int32_t width = FolderInt("ColumnWidth", 230);
  AddTextItem(56, 31, 167);
  AddTextItem(28, 32, 168);
  AddTextItem(27, 33, 243);
  AddTextItem(29, 34, 169);
  AddOnOffLabelled(443, 178, width, &useJoystick_, 35, 36);
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderControls::Load() {
  // Converts to an integer before testing, unlike Flag, so a stored 0.5 is truncated to 0 and
  // reads as off.
  useJoystick_ = Int(ReadVar("UseJoystick", 0)) != 0;
  UpdateControls(false);
}

void CFolderControls::Save() {
  UpdateControls(true);
  WriteVar("UseJoystick", useJoystick_ ? 1 : 0);
  SaveConfig();
}

uint32_t CFolderControls::OnCommand(uint32_t command, uint32_t, uint32_t) {
  switch (command) {
    case 31: SwitchTo(FOLDER_KEY_BINDINGS); break;
    case 32: SwitchTo(FOLDER_MOUSE); break;
    case 33: SwitchTo(FOLDER_KEYBOARD); break;
    case 34: SwitchTo(FOLDER_JOYSTICK); break;
    default: break;
  }
  return 0;
}

// ---- Key bindings ----

namespace {

constexpr uint32_t kCmdBindLine = 36;
constexpr uint32_t kCmdResetBindings = 37;
constexpr int32_t kScanEscapeKey = 41;

drev::compat::InputBindings& Bindings() { return drev::compat::InputBindings::Instance(); }

}  // namespace

// The rows are made in Rebuild so that a change of group or a reset can replace them without
// running the base class Build again.
int CFolderCustomControls::Build() {
  Rebuild();
  return CBaseFolder::Build();
}

void CFolderCustomControls::Rebuild() {
  RemoveAllControls();
  // lines_ holds plain pointers to the controls just removed, so it has to be emptied together
  // with them. A pending key wait is dropped too, because its line no longer exists.
  lines_.clear();
  waiting_ = false;
  binding_ = -1;
  SetTitleById(55);
  // Groups 0 to 3 use the strings 239 to 242 as a heading. It is disabled, which is why the
  // selection set at the end of Rebuild is item 1 and not item 0.
  if (CKRGUITextItemCtrl* header = AddTextItem(239 + group_, 0)) header->Enable(false);
  CLayoutMgr* layout = CLayoutMgr::Get();
  const auto folderInt = [&](const char* key, int32_t def) {
    return layout ? layout->GetFolderInt(folderId_, key, def) : def;
  };
  // The name column covers action, buffer and equals widths together: 100 + 10 + 30 = 140 when the
  // layout gives no values.
  const int32_t nameWidth = folderInt("ActionWidth", 100) + folderInt("BufferWidth", 10) + folderInt("EqualsWidth", 30);
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  CGameFont* font = res ? res->GetSmallFont() : nullptr;
  for (const KeyBindingEntry& row : kKeyBindings) {
    if (row.group != group_) continue;
    auto* line = new CKRGUIColumnTextCtrl();
    line->command = kCmdBindLine;
    // The line carries its game command in param1; OnCommand reads it back from the selected
    // control to know what is being bound.
    line->param1 = static_cast<uint32_t>(row.command);
    line->created = true;
    line->font = font;
    if (font) {
      // A negative font height is raised to 0 before the cast, as it would otherwise become a huge
      // unsigned height.
      line->height = static_cast<uint32_t>(std::max(font->Height(), 0));
      line->fixedHeight = true;
    }
    line->AddColumn(LoadString(row.nameId).c_str(), nameWidth, 0);
    // The key text must stay column 1, because RefreshLine, GetLineKeyText and the key prompt all
    // address it by that index.
    line->AddColumn(GetBindingKeyName(Bindings().GetKeyForCommand(row.command)).c_str(), 100, 0);
    // Only a line that AddLaidOutControl accepts is recorded, so later refreshes never touch one
    // that was refused.
    if (AddLaidOutControl(line) >= 0) lines_.emplace_back(line, row.command);
  }
  AddTextItem("Reset to defaults", kCmdResetBindings);
  AddBackControl(true);
  SetSelection(1);
}

// Gives the text on display, not the stored binding: while a line waits for its key this is the
// prompt.
std::string CFolderCustomControls::GetLineKeyText(int32_t command) const {
  for (const auto& [line, cmd] : lines_)
    if (cmd == command && line->columns.size() > 1) return line->columns[1].text;
  return {};
}

// Replaces whatever the line shows, including the prompt, with the key bound now. Does nothing
// when the command has no line, as with commands of another group.
void CFolderCustomControls::RefreshLine(int32_t command) {
  for (const auto& [line, cmd] : lines_)
    if (cmd == command) {
      line->SetColumnText(1, GetBindingKeyName(Bindings().GetKeyForCommand(command)).c_str());
      return;
    }
}

// Starting a binding only records the command and shows the prompt; the binding itself is made by
// HandleKeyDown when the next key arrives. A reset stores the default keys first and then
// rebuilds, since Rebuild reads the key names from the bindings.
uint32_t CFolderCustomControls::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == kCmdBindLine) {
    CKRGUICtrl* selected = GetSelectedControl();
    if (!selected) return 0;
    binding_ = static_cast<int32_t>(selected->param1);
    waiting_ = true;
    for (const auto& [line, cmd] : lines_)
      if (line == selected) line->SetColumnText(1, "< press a key >");
  } else if (command == kCmdResetBindings) {
    Bindings().ResetToDefaults();
    SaveAllKeyBindings();
    Rebuild();
  }
  return 0;
}

// While a key is awaited, every key is consumed here and never reaches the base class. Escape ends
// the wait with the bindings unchanged, so it cannot be assigned on this screen.
bool CFolderCustomControls::HandleKeyDown(int32_t scancode, int32_t repeat) {
  if (!waiting_) return CBaseFolder::HandleKeyDown(scancode, repeat);
  const int32_t command = binding_;
  if (scancode == kScanEscapeKey || command < 0) {
    RefreshLine(command);
  } else {
    // Every listed command that had the key loses it, whichever group shows it.
    for (const KeyBindingEntry& row : kKeyBindings) {
      // The command being bound is skipped, so pressing the key it already has does not unbind it
      // first.
      if (row.command == command || Bindings().GetKeyForCommand(row.command) != scancode) continue;
      Bindings().UnbindCommand(row.command);
      SaveKeyBinding(row.command);
      RefreshLine(row.command);
    }
    Bindings().BindCommand(command, scancode);
    SaveKeyBinding(command);
    RefreshLine(command);
  }
  waiting_ = false;
  binding_ = -1;
  return true;
}

// Adding 3 modulo 4 steps back one group without going negative: 2 gives 1, and 0 gives 3. During
// a key wait the call is swallowed, so the group cannot change under the waiting line.
bool CFolderCustomControls::OnLeft() {
  if (waiting_) return true;
  group_ = (group_ + 3) % 4;
  Rebuild();
  return true;
}

bool CFolderCustomControls::OnRight() {
  if (waiting_) return true;
  group_ = (group_ + 1) % 4;
  Rebuild();
  return true;
}

void CFolderCustomControls::OnFocus(bool focus) {
  if (!focus && waiting_) {
    // Copied before binding_ is cleared, because RefreshLine needs the command to replace the
    // prompt with the real key.
    const int32_t command = binding_;
    waiting_ = false;
    binding_ = -1;
    RefreshLine(command);
  }
  CBaseFolder::OnFocus(focus);
}
