/*
 * Implements menu pages that let the player change display, effects, performance, texture and
 * headset settings. Where a page stores settings, its controls are bound to members: Load reads
 * console variables into the members and pushes them to the controls with UpdateData(false), and
 * Save pulls them back with UpdateData(true), writes the variables and saves the configuration. A
 * cycle's member holds the index of a choice, not the setting itself, so Load and Save must
 * translate in opposite directions and agree with the order in which Build adds the strings.
 * Controls and their choices therefore have to exist before Load runs.
 */
#include "drev/client/interface/folders/folder_display.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/folders/menu_host.h"

using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUICycleCtrl;
using drev::krgui::CKRGUIOnOffCtrl;
using drev::krgui::CKRGUISliderCtrl;
using drev::krgui::CKRGUITextItemCtrl;

namespace {

constexpr int32_t kRefreshRates[3] = {72, 90, 120};
// The cycle's strings are made from this table, so an index means the same in both. Its length, 6,
// is repeated in Load and Save and must change with it.
constexpr int32_t kRenderScales[6] = {70, 85, 100, 115, 130, 150};
// Must stay in the order of the "Off", "2x", "4x" strings added in Build.
constexpr int32_t kMsaaSamples[3] = {0, 2, 4};
constexpr int32_t kShadowSizes[3] = {512, 1024, 2048};

bool Flag(float value) { return value != 0.0f; }
int32_t Int(float value) { return SettingInt(value); }

// A null control, for a setting that was not offered, is skipped.
void LoadCycle(CKRGUICycleCtrl* c, int32_t* index) {
  if (!c) return;
  c->boundValue = index;
  c->UpdateData(false);
}

}  // namespace

// ---- Display ----

int CFolderDisplay::Build() {
  RemoveAllControls();
  SetTitleById(9);
  // Load and Save test these pointers to see which settings exist, so those from an earlier build
  // must be cleared before any control is added.
  renderer_ = resolution_ = nullptr;
  fullscreenCtrl_ = vsyncCtrl_ = cursorCtrl_ = nullptr;
  refresh_.control = scale_.control = msaa_.control = nullptr;
  modes_.clear();
  modesAvailable_ = false;
  IKRClient* client = Client();
  // The list is copied into modes_ and the strings, then given back to the client below. Without a
  // list modesAvailable_ stays false, and Load and Save leave the screen settings alone.
  if (DisplayMode* list = client ? client->GetDisplayModes() : nullptr) {
    modesAvailable_ = true;
    const int32_t width = FolderInt("ColumnWidth", 230);
    renderer_ = AddCycle(465, 144, width, &rendererIndex_);
    if (renderer_) renderer_->AddString(list->renderName[0] ? list->renderName : "OpenGL");
    resolution_ = AddCycle(466, 145, width, &resolutionIndex_);
    char item[64];
    for (DisplayMode* m = list; m; m = m->next) {
      // Each mode is stored together with its string, so a resolution index is valid for both
      // modes_ and the control.
      modes_.emplace_back(m->width, m->height);
      std::snprintf(item, sizeof item, "%u x %u", m->width, m->height);
      if (resolution_) resolution_->AddString(item);
    }
    const int32_t w = Int(ReadVar("ScreenWidth", 0)), h = Int(ReadVar("ScreenHeight", 0));
    // A current size that the list lacks is appended so it can be shown as selected: with two
    // modes listed, 1600 x 900 becomes index 2. The positive test comes first because the values
    // are then converted to unsigned.
    if (w > 0 && h > 0 &&
        std::find(modes_.begin(), modes_.end(), std::pair<uint32_t, uint32_t>(w, h)) == modes_.end()) {
      modes_.emplace_back(w, h);
      std::snprintf(item, sizeof item, "%d x %d", w, h);
      if (resolution_) resolution_->AddString(item);
    }
    fullscreenCtrl_ = AddOnOff("Fullscreen", 145, width, &fullscreen_);
    vsyncCtrl_ = AddOnOff("V-Sync", 145, width, &vsync_);
    cursorCtrl_ = AddOnOff(588, 589, width, &hardwareCursor_);
    client->FreeDisplayModes(list);
  }
  MenuHost& host = GetMenuHost();
  if (host.IsVrModeActive()) {
    const int32_t width = FolderInt("ColumnWidth", 230);
    // Starts at zero, so a capability the host does not report adds no control.
    uint8_t caps[3] = {0, 0, 0};
    host.GetVrDisplayCaps(caps);
    // The control is assigned inside the condition; it stays null when the capability is missing,
    // and Load and Save then skip the setting.
    if (caps[0] && (refresh_.control = AddCycle("Refresh Rate", 132, width, &refresh_.index)))
      for (int32_t hz : kRefreshRates) refresh_.control->AddString(std::to_string(hz).c_str());
    if (caps[1] && (scale_.control = AddCycle("Resolution", 132, width, &scale_.index)))
      for (int32_t pct : kRenderScales) scale_.control->AddString((std::to_string(pct) + "%").c_str());
    if (caps[2] && (msaa_.control = AddCycle("Anti-aliasing", 132, width, &msaa_.index)))
      for (const char* text : {"Off", "2x", "4x"}) msaa_.control->AddString(text);
  }
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderDisplay::Load() {
  if (refresh_.control) {
    const int32_t v = Int(ReadVar("vr_refresh_rate", 0));
    // 72 gives index 0 and 120 gives 2; anything else is shown as 90, index 1.
    refresh_.index = v == 72 ? 0 : v == 120 ? 2 : 1;
    // With the variable at 0 nothing counts as applied, so the next Save writes the shown rate
    // even if the player changed nothing.
    refresh_.applied = v != 0 ? refresh_.index : -1;
    LoadCycle(refresh_.control, &refresh_.index);
  }
  if (scale_.control) {
    const int32_t v = Int(ReadVar("vr_render_scale", 100));
    // Finds the nearest scale. For 107 the distances to 100 and 115 are 7 and 8, so index 2 wins;
    // on a tie such as 140 the strict comparison keeps the lower scale, 130. The 64-bit
    // subtraction can't overflow for extreme values.
    int32_t best = 0;
    for (int32_t i = 1; i < 6; ++i)
      if (std::llabs(int64_t{kRenderScales[i]} - v) < std::llabs(int64_t{kRenderScales[best]} - v)) best = i;
    scale_.index = best;
    // A rounded value counts as not applied: 107 is shown as 100%, and the next Save writes 100.
    scale_.applied = kRenderScales[best] == v ? best : -1;
    LoadCycle(scale_.control, &scale_.index);
  }
  if (msaa_.control) {
    // A missing variable counts as 4 samples.
    const int32_t v = Int(ReadVar("vr_msaa", 4));
    msaa_.index = v == 2 ? 1 : v == 4 ? 2 : 0;
    // A count outside the table, such as 8, is shown as "Off" and marked as not applied, so the
    // next Save writes 0.
    msaa_.applied = kMsaaSamples[msaa_.index] == v ? msaa_.index : -1;
    LoadCycle(msaa_.control, &msaa_.index);
  }
  if (modesAvailable_) {
    const int32_t w = Int(ReadVar("ScreenWidth", 0)), h = Int(ReadVar("ScreenHeight", 0));
    resolutionIndex_ = 0;
    for (size_t i = 0; i < modes_.size(); ++i)
      if (static_cast<int64_t>(modes_[i].first) == w && static_cast<int64_t>(modes_[i].second) == h) {
        resolutionIndex_ = static_cast<int32_t>(i);
        break;
      }
    // Remembered so that Save writes the size only after the player picks another one.
    appliedResolution_ = resolutionIndex_;
    rendererIndex_ = 0;
    fullscreen_ = Flag(ReadVar("Fullscreen", 0));
    vsync_ = Flag(ReadVar("VSync", 1));
    hardwareCursor_ = Flag(ReadVar("HardwareCursor", 1));
    // The casts give the list a single element type, which the braces need for deduction.
    for (CKRGUICycleCtrl* c : {renderer_, resolution_, static_cast<CKRGUICycleCtrl*>(fullscreenCtrl_),
                               static_cast<CKRGUICycleCtrl*>(vsyncCtrl_), static_cast<CKRGUICycleCtrl*>(cursorCtrl_)})
      if (c) c->UpdateData(false);
  }
}

// The headset settings are written only when their index differs from the applied one, while the
// three screen flags are written on every call once modes are available.
void CFolderDisplay::Save() {
  struct Vr {
    VrCycle* cycle;
    const char* name;
    const int32_t* table;
    int32_t size;
  };
  const Vr vr[3] = {{&refresh_, "vr_refresh_rate", kRefreshRates, 3},
                    {&scale_, "vr_render_scale", kRenderScales, 6},
                    {&msaa_, "vr_msaa", kMsaaSamples, 3}};
  for (const Vr& v : vr) {
    if (!v.cycle->control) continue;
    v.cycle->control->UpdateData(true);
    const int32_t i = v.cycle->index;
    // The range test guards the table lookup against an index the control may have left outside
    // it.
    if (i != v.cycle->applied && i >= 0 && i < v.size) {
      WriteVar(v.name, v.table[i]);
      v.cycle->applied = i;
      SaveConfig();
    }
  }
  // Without modes Load has not filled the members below, so writing them would replace the stored
  // settings with unread values.
  if (!modesAvailable_) return;
  for (CKRGUICycleCtrl* c : {resolution_, static_cast<CKRGUICycleCtrl*>(fullscreenCtrl_),
                             static_cast<CKRGUICycleCtrl*>(vsyncCtrl_), static_cast<CKRGUICycleCtrl*>(cursorCtrl_)})
    if (c) c->UpdateData(true);
  if (resolutionIndex_ != appliedResolution_ && resolutionIndex_ >= 0 &&
      resolutionIndex_ < static_cast<int32_t>(modes_.size())) {
    WriteVar("ScreenWidth", static_cast<int32_t>(modes_[resolutionIndex_].first));
    WriteVar("ScreenHeight", static_cast<int32_t>(modes_[resolutionIndex_].second));
    appliedResolution_ = resolutionIndex_;
  }
  WriteVar("Fullscreen", fullscreen_ ? 1 : 0);
  WriteVar("VSync", vsync_ ? 1 : 0);
  WriteVar("HardwareCursor", hardwareCursor_ ? 1 : 0);
  SaveConfig();
}

bool CFolderDisplay::OnEnter() {
  // A setting's enter went through OnRight, which applied already.
  CKRGUICtrl* c = GetSelectedControl();
  // Taken before the base handler runs, since that may switch folders. Setting rows are recognised
  // by their command of 0, as text items carry a nonzero one.
  const bool setting = c && c->IsEnabled() && c->command == 0;
  if (!CBaseFolder::OnEnter()) return false;
  // Saves only if the base handler left this folder current.
  if (!setting && GetFolderMgr() && GetFolderMgr()->GetCurrentFolder() == this) Save();
  return true;
}

// ---- Effects ----

int CFolderEffects::Build() {
  SetTitleById(411);
  const int32_t width = FolderInt("ColumnWidth", 325);
  AddOnOffLabelled(412, 413, width, &tracers_, 33, 34);
  AddOnOffLabelled(557, 559, width, &shellCasings_, 33, 34);
  AddOnOffLabelled(575, 576, width, &muzzleLight_, 33, 34);
  AddOnOffLabelled(420, 421, width, &weather_, 33, 34);
  // Both cycles share the three strings 431 to 433, and the index is stored in the variable as it
  // is, so the default of 2 is the last choice.
  for (auto [name, help, value] : {std::tuple{422, 553, &impactLevel_}, std::tuple{554, 555, &debrisLevel_}})
    if (CKRGUICycleCtrl* c = AddCycle(name, help, width - 25, value))
      for (int32_t id = 431; id <= 433; ++id) c->AddString(LoadString(id).c_str());
  return CBaseFolder::Build();
}

void CFolderEffects::Load() {
  tracers_ = Flag(ReadVar("Tracers", 1));
  shellCasings_ = Flag(ReadVar("ShellCasings", 1));
  muzzleLight_ = Flag(ReadVar("MuzzleLight", 1));
  weather_ = Flag(ReadVar("EnableWeatherFX", 1));
  impactLevel_ = Int(ReadVar("ImpactFXLevel", 2));
  debrisLevel_ = Int(ReadVar("DebrisFXLevel", 2));
  UpdateControls(false);
}

void CFolderEffects::Save() {
  UpdateControls(true);
  WriteVar("Tracers", tracers_ ? 1 : 0);
  WriteVar("ShellCasings", shellCasings_ ? 1 : 0);
  WriteVar("MuzzleLight", muzzleLight_ ? 1 : 0);
  WriteVar("EnableWeatherFX", weather_ ? 1 : 0);
  WriteVar("ImpactFXLevel", impactLevel_);
  WriteVar("DebrisFXLevel", debrisLevel_);
  SaveConfig();
}

// ---- Performance ----

int CFolderPerformance::Build() {
  RemoveAllControls();
  SetTitleById(11);
  const int32_t width = FolderInt("ColumnWidth", 230);
  // The order of the ids defines the stored level: 566 is 0 and 434 is 3.
  if (CKRGUICycleCtrl* c = AddCycle(564, 565, width, &level_))
    for (int32_t id : {566, 567, 568, 434}) c->AddString(LoadString(id).c_str());
  // The second arguments here, 22 and 47, are the commands that OnCommand turns into folder
  // switches.
  AddTextItem(25, 22, 148);
  AddTextItem(342, 47, 343);
  if (CKRGUICycleCtrl* c = AddCycle("Dynamic Shadows", 0, width, &shadows_))
    for (const char* text : {"Off", "Low", "High"}) c->AddString(text);
  if (CKRGUICycleCtrl* c = AddCycle("Shadow Lights", 0, width, &shadowLights_))
    for (const char* text : {"1", "2", "3", "4"}) c->AddString(text);
  if (CKRGUICycleCtrl* c = AddCycle("Shadow Quality", 0, width, &shadowQuality_))
    for (const char* text : {"Low", "Medium", "High"}) c->AddString(text);
  if (Client()) AddOnOffLabelled(344, 345, width, &soundFilters_, 33, 34);
  else AddOnOff(344, 345, width, &soundFilters_);
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderPerformance::Load() {
  level_ = Int(ReadVar("PerformanceLevel", 0));
  soundFilters_ = Flag(ReadVar("SoundFilters", 0));
  shadows_ = std::clamp(Int(ReadVar("r_shadows", 2)), 0, 2);
  // The variable counts lights from 1 and the cycle from 0, so Save adds the 1 back. A stored 9 is
  // clamped to 4 and becomes index 3; a stored 0 becomes index 0.
  shadowLights_ = std::clamp(Int(ReadVar("r_shadow_lights", 4)), 1, 4) - 1;
  const float size = ReadVar("r_shadow_size", -1.0f);
  IKRClient* client = Client();
  // Asked separately because the -1 default would otherwise fall under 512 and show "Low"; a
  // missing variable shows "High". A present 1500 gives index 1, which Save writes back as 1024.
  const bool missing = !client || !static_cast<IKRCSBase*>(client)->GetConsoleVar("r_shadow_size");
  shadowQuality_ = missing ? 2 : size <= 512 ? 0 : size < 2048 ? 1 : 2;
  UpdateControls(false);
}

void CFolderPerformance::Save() {
  UpdateControls(true);
  WriteVar("PerformanceLevel", level_);
  WriteVar("SoundFilters", soundFilters_ ? 1 : 0);
  WriteVar("r_shadows", std::clamp(shadows_, 0, 2));
  WriteVar("r_shadow_lights", shadowLights_ + 1);
  WriteVar("r_shadow_size", kShadowSizes[std::clamp(shadowQuality_, 0, 2)]);
  SaveConfig();
}

// Returns 1 only when the command is known and the switch succeeded.
uint32_t CFolderPerformance::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == 22) return SwitchTo(FOLDER_ADV_DISPLAY) ? 1 : 0;
  if (command == 47) return SwitchTo(FOLDER_EFFECTS) ? 1 : 0;
  return 0;
}

// ---- Texture ----

int CFolderTexture::Build() {
  RemoveAllControls();
  CreateCycleAt("Texture Resolution", 220, 120);
  SetSelection(0);
  return CBaseFolder::Build();
}

// ---- Headset ----

namespace {

// Serves as the row's first label and as the prefix of the text RefreshCalibrateLabel puts there.
constexpr const char* kCalibrate = "Calibrate Standing Height";
constexpr uint32_t kCmdRecenter = 48;
constexpr uint32_t kCmdCalibrate = 49;

}  // namespace

int CFolderVR::Build() {
  RemoveAllControls();
  calibrate_ = nullptr;
  SetTitle("VR OPTIONS");
  const int32_t width = FolderInt("ColumnWidth", 230), bar = FolderInt("SliderWidth", 175);
  // The first label stands for value 0 and the second for 1.
  const auto cycle = [&](const char* label, int32_t* value, const char* a, const char* b) {
    if (CKRGUICycleCtrl* c = AddCycle(label, 132, width, value)) {
      c->AddString(a);
      c->AddString(b);
    }
  };
  // AddSlider starts with a range of 0 to 100, so the real range is set here, before Load pushes
  // the stored value; a panel distance of 200 would not fit the default range.
  const auto slider = [&](const char* label, int32_t* value, int32_t lo, int32_t hi, int32_t step) {
    if (CKRGUISliderCtrl* s = AddSlider(label, 132, width, bar, value)) {
      s->SetRange(lo, hi);
      s->SetStep(step);
    }
  };
  cycle("Main Hand", &mainHand_, "Left", "Right");
  slider("Panel Distance", &panelDistance_, 120, 300, 10);
  slider("Brightness", &brightness_, 25, 150, 5);
  cycle("Cutscenes", &cutscenes_, "Cinematic", "Immersive");
  cycle("Turning", &turning_, "Snap", "Smooth");
  cycle("Developer Panel", &devPanel_, "Objectives Only", "Full Console");
  cycle("Play Posture", &posture_, "Standing", "Seated");
  AddTextItem("Recenter View", kCmdRecenter);
  calibrate_ = AddTextItem(kCalibrate, kCmdCalibrate);
  AddBackControl(true);
  Load();
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderVR::Load() {
  // Any nonzero value becomes 1, which keeps the index within the two choices.
  mainHand_ = Flag(ReadVar("vr_main_hand", 1)) ? 1 : 0;
  panelDistance_ = Int(ReadVar("vr_panel_distance", 200));
  brightness_ = Int(ReadVar("r_brightness", 85));
  // Inverted: a nonzero variable means "Cinematic", which is index 0. Save turns it back the same
  // way.
  cutscenes_ = ReadVar("vr_cine_panel", 1) == 0 ? 1 : 0;
  turning_ = Flag(ReadVar("vr_turn_style", 0)) ? 1 : 0;
  devPanel_ = Flag(ReadVar("vr_dev_panel", 0)) ? 1 : 0;
  posture_ = Flag(ReadVar("vr_posture", 0)) ? 1 : 0;
  RefreshCalibrateLabel();
  UpdateControls(false);
}

void CFolderVR::Save() {
  UpdateControls(true);
  WriteVar("vr_main_hand", mainHand_);
  WriteVar("vr_panel_distance", panelDistance_);
  WriteVar("r_brightness", brightness_);
  WriteVar("vr_cine_panel", cutscenes_ == 0 ? 1 : 0);
  WriteVar("vr_turn_style", turning_);
  WriteVar("vr_dev_panel", devPanel_);
  WriteVar("vr_posture", posture_);
  SaveConfig();
}

void CFolderVR::RefreshCalibrateLabel() {
  if (!calibrate_) return;
  const float h = ReadVar("vr_stand_height", 0.0f);
  char text[96];
  // The variable holds metres.
  if (h > 0)
    std::snprintf(text, sizeof text, "%s  (%d cm)", kCalibrate,
                  static_cast<int32_t>(std::min(static_cast<double>(h) * 100 + 0.5, 2147483647.0)));
  else std::snprintf(text, sizeof text, "%s  (not calibrated)", kCalibrate);
  // The old string is removed first, because a second one would be added behind it and
  // GetString(0) would still return the old text.
  calibrate_->RemoveAllStrings();
  calibrate_->AddString(text);
}

std::string CFolderVR::GetCalibrateText() const { return calibrate_ ? calibrate_->GetString(0) : ""; }

// The label is refreshed on each draw, so a height that changes while the page is open shows up
// without a rebuild.
int CFolderVR::Render(SurfaceHandle surface) {
  RefreshCalibrateLabel();
  return CSettingsFolder::Render(surface);
}

// Both actions are requested by setting a console variable to 1; nothing is carried out here.
// Other commands return 0.
uint32_t CFolderVR::OnCommand(uint32_t command, uint32_t, uint32_t) {
  const char* name = command == kCmdRecenter ? "vr_recenter" : command == kCmdCalibrate ? "vr_calibrate_height" : nullptr;
  if (!name) return 0;
  WriteVar(name, 1);
  return 1;
}

// On an enabled setting row the control handles the key itself and the result is saved at once.
// Text items, and settings that decline the key, go to the base handler.
bool CFolderVR::OnEnter() {
  CKRGUICtrl* c = GetSelectedControl();
  if (c && c->IsEnabled() && c->command == 0 && c->OnEnter()) {
    Save();
    return true;
  }
  return CSettingsFolder::OnEnter();
}
