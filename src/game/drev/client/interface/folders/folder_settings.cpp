/*
 * Provides the load, save and control helpers that settings screens share, and implements the
 * advanced display, sound, debug and crosshair screens. On gaining the focus a screen reads
 * console variables into members and pushes them into its controls; on a handled left or right,
 * and on losing the focus, the values travel back. The members sit between the two sides, so
 * UpdateControls(false) belongs after reading variables and UpdateControls(true) before writing
 * them. The crosshair screen follows the same cycle with its own Load and Apply, since it also
 * rescales its values, informs the player stats and draws a preview.
 */
#include "drev/client/interface/folders/folder_settings.h"

#include <cmath>
#include <cstdio>

#include "drev/client/interface/interface_mgr.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/player_stats.h"

using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUICycleCtrl;
using drev::krgui::CKRGUIOnOffCtrl;
using drev::krgui::CKRGUISliderCtrl;

namespace {

// One on/off variable with its label, help text and default. An entry's position in the table is
// also its index in flags_, so the table, flags_ and the loops over them have to change together.
struct DisplayVar {
  const char* name;
  int32_t stringId, helpId;
  bool def;
};
// The on/off variables in screen order (the shadow cycle sits after the second).
constexpr DisplayVar kDisplayVars[7] = {
    {"LightMap", 353, 354, false},       {"DrawPortals", 355, 356, true}, {"DetailTextures", 156, 157, true},
    {"EnvMapWorld", 158, 159, true},     {"EnvMapEnable", 160, 161, true}, {"Trilinear", 394, 395, false},
    {"TripleBuffer", 162, 163, false},
};

// Falls back to the caller's default when there is no layout manager.
int32_t ColumnWidth(int32_t folder, int32_t def) {
  CLayoutMgr* layout = CLayoutMgr::Get();
  return layout ? layout->GetFolderInt(folder, "ColumnWidth", def) : def;
}

int32_t SliderWidth(int32_t folder, int32_t def) {
  CLayoutMgr* layout = CLayoutMgr::Get();
  return layout ? layout->GetFolderInt(folder, "SliderWidth", def) : def;
}

}  // namespace

// ---- Shared ----

int32_t SettingInt(float value) {
  // Only NaN differs from itself, and it becomes 0.
  if (!(value == value)) return 0;
  // This is the largest float below 2 to the power 31. Limiting both ends first matters because
  // casting a float that does not fit an int32_t is undefined.
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  // Truncates towards zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int32_t>(value);
}

// Loads before the base class handles the gained focus, so the controls hold current values by
// then; losing the focus saves whatever they hold.
void CSettingsFolder::OnFocus(bool focus) {
  if (focus) Load();
  else Save();
  CBaseFolder::OnFocus(focus);
}

// Saves only when the base class reports that it handled the key, so a press that does nothing
// causes no config write.
bool CSettingsFolder::OnLeft() {
  if (!CBaseFolder::OnLeft()) return false;
  Save();
  return true;
}

bool CSettingsFolder::OnRight() {
  if (!CBaseFolder::OnRight()) return false;
  Save();
  return true;
}

// The default covers both a missing client and a variable that does not exist; a variable set to 0
// is returned as 0.
float CSettingsFolder::ReadVar(const char* name, float def) const {
  IKRClient* client = Client();
  if (!client) return def;
  HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar(name);
  return var ? client->GetVarValueFloat(var) : def;
}

// Sends a console line, for example "+HeadBob 7" for the value 7. The buffer holds 64 characters,
// and a longer line is cut. Without a client nothing is written.
void CSettingsFolder::WriteVar(const char* name, int32_t value) const {
  if (IKRClient* client = Client()) {
    char line[65];
    std::snprintf(line, sizeof line, "+%s %d", name, value);
    client->RunConsoleString(line);
  }
}

void CSettingsFolder::WriteVarFloat(const char* name, float value) const {
  if (IKRClient* client = Client()) {
    char line[65];
    // %g prints up to six significant digits without trailing zeros, so 0.5 is sent as "0.5".
    std::snprintf(line, sizeof line, "+%s %g", name, static_cast<double>(value));
    client->RunConsoleString(line);
  }
}

// Call it after the WriteVar calls it is meant to store, as it writes the config file straight
// away.
void CSettingsFolder::SaveConfig() const {
  if (IKRClient* client = Client()) client->WriteConfigFile("autoexec.cfg");
}

int32_t CSettingsFolder::FolderInt(const char* key, int32_t def) const {
  CLayoutMgr* layout = CLayoutMgr::Get();
  return layout ? layout->GetFolderInt(folderId_, key, def) : def;
}

// Takes the on text before the off text. When the control could not be added, the labels are
// skipped and null is returned.
CKRGUIOnOffCtrl* CSettingsFolder::AddOnOffLabelled(int32_t stringId, uint32_t helpId, int32_t width, bool* flag,
                                                   int32_t onId, int32_t offId) {
  CKRGUIOnOffCtrl* c = AddOnOff(stringId, helpId, width, flag);
  if (c) {
    c->SetOnText(LoadString(onId).c_str());
    c->SetOffText(LoadString(offId).c_str());
  }
  return c;
}

// Sets only the limits and the step; the slider takes its value when UpdateControls(false) runs
// after the load.
CKRGUISliderCtrl* CSettingsFolder::AddRangedSlider(int32_t stringId, uint32_t helpId, int32_t width, int32_t barWidth,
                                                   int32_t* value, int32_t lo, int32_t hi, int32_t step) {
  CKRGUISliderCtrl* s = AddSlider(stringId, helpId, width, barWidth, value);
  if (s) {
    s->SetRange(lo, hi);
    s->SetStep(step);
  }
  return s;
}

// With false the controls take over the values of their bound variables, and with true the
// variables receive what the controls hold. Controls that are neither sliders nor cycles are
// passed over.
void CSettingsFolder::UpdateControls(bool save) {
  for (int32_t i = 0; i < controlCount_; ++i) {
    CKRGUICtrl* c = controls_[i];
    if (auto* slider = dynamic_cast<CKRGUISliderCtrl*>(c)) slider->UpdateData(save);
    else if (auto* cycle = dynamic_cast<CKRGUICycleCtrl*>(c)) cycle->UpdateData(save);
  }
}

// ---- Advanced display ----

int CFolderAdvDisplay::Build() {
  RemoveAllControls();
  SetTitleById(350);
  const int32_t width = ColumnWidth(folderId_, 230);
  AddTextItem(351, 46, 352);
  const std::string on = LoadString(33), off = LoadString(34);
  // Binds table entry i to flags_[i], the same pairing that Load and Save use.
  const auto onOff = [&](int i) {
    if (CKRGUIOnOffCtrl* c = AddOnOff(kDisplayVars[i].stringId, kDisplayVars[i].helpId, width, &flags_[i])) {
      c->SetOnText(on.c_str());
      c->SetOffText(off.c_str());
    }
  };
  onOff(0);
  onOff(1);
  // Added between entries 1 and 2 to keep its place on the screen. Its two strings stand for the
  // values 0 and 1.
  if (CKRGUICycleCtrl* shadows = AddCycle(357, 153, width, &shadows_)) {
    shadows->AddString(LoadString(37).c_str());
    shadows->AddString(LoadString(154).c_str());
  }
  for (int i = 2; i < 7; ++i) onOff(i);
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderAdvDisplay::Load() {
  for (int i = 0; i < 7; ++i) flags_[i] = ReadVar(kDisplayVars[i].name, kDisplayVars[i].def ? 1.0f : 0.0f) != 0;
  // Reduces every non-zero value to 1, because the cycle has just two strings: a stored 3 selects
  // the second.
  shadows_ = ReadVar("DrawShadows", 0) != 0 ? 1 : 0;
  UpdateControls(false);
}

void CFolderAdvDisplay::Save() {
  UpdateControls(true);
  WriteVar(kDisplayVars[0].name, flags_[0]);
  WriteVar(kDisplayVars[1].name, flags_[1]);
  WriteVar("DrawShadows", shadows_ != 0 ? 1 : 0);
  // The flags are passed as integers, so on is written as 1 and off as 0.
  for (int i = 2; i < 7; ++i) WriteVar(kDisplayVars[i].name, flags_[i]);
  SaveConfig();
}

uint32_t CFolderAdvDisplay::OnCommand(uint32_t command, uint32_t, uint32_t) {
  // 46 is the command given to the text item at the top of Build.
  if (command == 46) SwitchTo(FOLDER_TEXTURES);
  return 0;
}

// ---- Sound ----

int CFolderAudio::Build() {
  RemoveAllControls();
  SetTitleById(12);
  const int32_t width = ColumnWidth(folderId_, 230), slider = SliderWidth(folderId_, 175);
  if (CKRGUISliderCtrl* s = AddSlider(427, 173, width, slider, &soundVolume_)) {
    s->SetRange(0, 100);
    s->SetStep(10);
  }
  if (CKRGUIOnOffCtrl* c = AddOnOff(428, 174, width, &sound16_)) {
    c->SetOnText(LoadString(358).c_str());
    c->SetOffText(LoadString(359).c_str());
  }
  if (CKRGUISliderCtrl* s = AddSlider(425, 176, width, slider, &musicVolume_)) {
    // Runs from -5000 to 5000 in twenty steps of 500, so the default of 5000 is the top end.
    s->SetRange(-5000, 5000);
    s->SetStep(500);
  }
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderAudio::Load() {
  soundVolume_ = SettingInt(ReadVar("SoundVolume", 75));
  musicVolume_ = SettingInt(ReadVar("MusicVolume", 5000));
  sound16_ = ReadVar("Sound16Bit", 1) != 0;
  UpdateControls(false);
}

void CFolderAudio::Save() {
  UpdateControls(true);
  WriteVar("SoundVolume", soundVolume_);
  WriteVar("MusicVolume", musicVolume_);
  WriteVar("Sound16Bit", sound16_ ? 1 : 0);
  SaveConfig();
}

// An enter press that the base class handles is saved at once, in the same way as left and right.
bool CFolderAudio::OnEnter() {
  if (!CBaseFolder::OnEnter()) return false;
  Save();
  return true;
}

// ---- Debug ----

int CFolderDebug::Build() {
  RemoveAllControls();
  SetTitle("DEBUG OPTIONS");
  if (CKRGUICycleCtrl* c = AddCycle("Fall Damage", 0, 230, &fallDamage_)) {
    // Off comes first so that the index matches the stored value, 0 for off and 1 for on.
    c->AddString("Off");
    c->AddString("On");
  }
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderDebug::Load() {
  // On unless the variable exists and is 0.
  fallDamage_ = ReadVar("FallDamage", 1) == 0 ? 0 : 1;
  UpdateControls(false);
}

void CFolderDebug::Save() {
  UpdateControls(true);
  WriteVar("FallDamage", fallDamage_);
  SaveConfig();
}

// Enter goes straight to the selected control when it is enabled and has no command, and is saved
// if the control accepts it. Anything else, such as a control with a command, is left to the base
// class.
bool CFolderDebug::OnEnter() {
  CKRGUICtrl* c = GetSelectedControl();
  if (c && c->IsEnabled() && c->command == 0 && c->OnEnter()) {
    Save();
    return true;
  }
  return CBaseFolder::OnEnter();
}

// ---- Crosshair ----

namespace {

// Null without an interface manager, so callers have to check the result.
CPlayerStats* Stats() {
  InterfaceMgr* mgr = InterfaceMgr::Get();
  return mgr ? &mgr->PlayerStats() : nullptr;
}

// Does the work of CSettingsFolder::UpdateControls through the folder's public accessors.
void UpdateAll(CBaseFolder* f, bool save) {
  for (int32_t i = 0; i < f->GetControlCount(); ++i) {
    CKRGUICtrl* c = f->GetControl(i);
    if (auto* slider = dynamic_cast<CKRGUISliderCtrl*>(c)) slider->UpdateData(save);
    else if (auto* cycle = dynamic_cast<CKRGUICycleCtrl*>(c)) cycle->UpdateData(save);
  }
}

}  // namespace

int CFolderCrosshair::Build() {
  // Does not load anything: the controls get their values from Load when the screen gains the
  // focus.
  SetTitleById(80);
  const int32_t width = ColumnWidth(folderId_, 250), slider = SliderWidth(folderId_, 200);
  if (CKRGUIOnOffCtrl* c = AddOnOff(383, 151, width, &on_)) {
    c->SetOnText(LoadString(35).c_str());
    c->SetOffText(LoadString(36).c_str());
  }
  struct Slider {
    int32_t name, help;
    int32_t* field;
    int32_t lo, hi, step;
  };
  // Opacity is held in tenths, so 2 to 10 means 0.2 to 1.0. The colours go from 15 to 255 in
  // fifteen steps of 16, which ends exactly on 255.
  const Slider sliders[] = {{81, 209, &opacity_, 2, 10, 1},
                            {82, 210, &red_, 15, 255, 16},
                            {105, 211, &green_, 15, 255, 16},
                            {106, 212, &blue_, 15, 255, 16}};
  for (const Slider& s : sliders)
    if (CKRGUISliderCtrl* c = AddSlider(s.name, s.help, width, slider, s.field)) {
      c->SetRange(s.lo, s.hi);
      c->SetStep(s.step);
    }
  AddOnOff(126, 214, width, &dynamic_);
  // Kept in a member because Render places the preview below this control. The six strings stand
  // for styles 0 to 5.
  styleCtrl_ = AddCycle(119, 213, width - 25, &style_);
  if (styleCtrl_)
    for (int32_t id = 120; id <= 125; ++id) styleCtrl_->AddString(LoadString(id).c_str());
  return CBaseFolder::Build();
}

float CFolderCrosshair::ReadVar(const char* name, float def) const {
  IKRClient* client = Client();
  if (!client) return def;
  HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar(name);
  return var ? client->GetVarValueFloat(var) : def;
}

void CFolderCrosshair::Load() {
  CPlayerStats* stats = Stats();
  // The on state comes from the player stats and not from a console variable, and counts as on
  // when there are none.
  on_ = stats ? stats->IsCrosshairOn() : true;
  // Scales the stored fraction to slider units and truncates: an alpha of 0.5 becomes 5, and a
  // colour of 0.5 becomes 127.
  opacity_ = SettingInt(ReadVar("CrosshairAlpha", 1.0f) * 10);
  red_ = SettingInt(ReadVar("CrosshairColorR", 1.0f) * 255);
  green_ = SettingInt(ReadVar("CrosshairColorG", 1.0f) * 255);
  blue_ = SettingInt(ReadVar("CrosshairColorB", 1.0f) * 255);
  style_ = SettingInt(ReadVar("CrosshairStyle", 0));
  // Needs at least 1 to count as on, so 0.5 reads as off here.
  dynamic_ = ReadVar("CrosshairDynamic", 1.0f) >= 1;
  UpdateAll(this, false);
  if (stats) stats->RefreshCrosshairPixel();
}

// Reverses the scaling of Load, so an opacity of 5 is sent as "+CrosshairAlpha 0.5". It neither
// stores the on state nor writes the config file; both wait until the screen loses the focus.
void CFolderCrosshair::Apply() {
  UpdateAll(this, true);
  if (IKRClient* client = Client()) {
    const auto write = [&](const char* name, float value) {
      char line[65];
      std::snprintf(line, sizeof line, "+%s %g", name, static_cast<double>(value));
      client->RunConsoleString(line);
    };
    write("CrosshairAlpha", static_cast<float>(opacity_) / 10.0f);
    write("CrosshairColorR", static_cast<float>(red_) / 255.0f);
    write("CrosshairColorG", static_cast<float>(green_) / 255.0f);
    write("CrosshairColorB", static_cast<float>(blue_) / 255.0f);
    write("CrosshairStyle", static_cast<float>(style_));
    write("CrosshairDynamic", dynamic_ ? 1.0f : 0.0f);
  }
  if (CPlayerStats* stats = Stats()) stats->RefreshCrosshairPixel();
}

void CFolderCrosshair::OnFocus(bool focus) {
  if (focus) {
    Load();
  } else {
    // Apply comes first so that the console variables are up to date before the config file is
    // written.
    Apply();
    if (CPlayerStats* stats = Stats()) stats->SetCrosshairOn(on_);
    if (IKRClient* client = Client()) client->WriteConfigFile("autoexec.cfg");
  }
  CBaseFolder::OnFocus(focus);
}

bool CFolderCrosshair::OnLeft() {
  if (!CBaseFolder::OnLeft()) return false;
  Apply();
  return true;
}

bool CFolderCrosshair::OnRight() {
  if (!CBaseFolder::OnRight()) return false;
  Apply();
  return true;
}

bool CFolderCrosshair::OnLButtonUp(int32_t x, int32_t y) {
  const bool handled = CBaseFolder::OnLButtonUp(x, y);
  // Applies whatever the base class returned, so a value changed with the mouse takes effect when
  // the button is released.
  Apply();
  return handled;
}

// Draws the folder first and then a crosshair preview on top, directly below the style control.
// The preview is left out when the base class returns 0 or when the control, the player stats or
// the client is missing.
int CFolderCrosshair::Render(SurfaceHandle surface) {
  const int result = CBaseFolder::Render(surface);
  CPlayerStats* stats = Stats();
  IKRClient* client = Client();
  if (!result || !styleCtrl_ || !stats || !client) return result;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  CLayoutMgr* layout = CLayoutMgr::Get();
  const int32_t ox = res ? res->GetXOffset() : 0, oy = res ? res->GetYOffset() : 0;
  const int32_t space = layout ? layout->GetFolderInt(folderId_, "ItemSpace", 0) : 0;
  const int32_t left = styleCtrl_->x + ox + space;
  const int32_t top = styleCtrl_->y + styleCtrl_->GetHeight() + oy + space;
  // The preview is a square whose side is the largest gap plus the largest bar, 8 + 8 = 16 by
  // default.
  const float sizeF = ReadVar("CrosshairGapMax", 8.0f) + ReadVar("CrosshairBarMax", 8.0f);
  // Sizes of 4096 and above, negative sizes and NaN all become 0, which skips the preview and
  // keeps the cast in range.
  const int32_t size = sizeF > 0 && sizeF < 4096 ? static_cast<int32_t>(sizeF) : 0;
  if (size <= 0) return result;
  // Without a surface from the caller, the preview goes to the client's screen surface.
  const SurfaceHandle target = surface ? surface : client->GetScreenSurface();
  const KRRect square{left, top, left + size, top + size};
  // The black square has to be filled before the crosshair is drawn, or it would cover it.
  client->FillRect(target, &square, 0x000000);
  // Centres the crosshair in the square: with left at 100 and a size of 16, x is (100 + 116) / 2 =
  // 108.
  stats->DrawStaticCrosshair(target, (square.left + square.right) / 2, (square.top + square.bottom) / 2);
  return result;
}
