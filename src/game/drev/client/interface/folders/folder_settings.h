#pragma once
// Settings screens that edit console variables: the advanced display, sound and debug
// screens. Each loads its fields from the variables when it gains the focus and writes them
// back as archived console lines, saving "autoexec.cfg", after every change and on leaving.
#include <cstdint>

#include "drev/client/interface/folders/base_folder.h"

enum SettingsFolderId : int32_t {
  FOLDER_ADV_DISPLAY = 7,
  FOLDER_AUDIO = 8,
  FOLDER_CROSSHAIR = 36,
  FOLDER_TEXTURES = 39,
  FOLDER_DEBUG = 53,
};

// A console value as an integer: truncated toward zero, saturating beyond the integers, 0
// for a value that is no number (a hand-edited config must not make an undefined conversion).
int32_t SettingInt(float value);

class CSettingsFolder : public CBaseFolder {
 public:
  void OnFocus(bool focus) override;
  bool OnLeft() override;
  bool OnRight() override;

 protected:
  // Fields from the variables, then the controls from the fields.
  virtual void Load() = 0;
  // The controls into the fields, then the variables and the config file.
  virtual void Save() = 0;
  // A variable read as a float; the default without it or the engine client.
  float ReadVar(const char* name, float def) const;
  // "+name value" ("%d" or "%g"), at most 64 characters; nothing without the engine client.
  void WriteVar(const char* name, int32_t value) const;
  void WriteVarFloat(const char* name, float value) const;
  void SaveConfig() const;
  void UpdateControls(bool save);
  // The folder's layout value; the default without one or without the layout manager.
  int32_t FolderInt(const char* key, int32_t def) const;
  // On/off controls labelled with the texts of two string ids.
  drev::krgui::CKRGUIOnOffCtrl* AddOnOffLabelled(int32_t stringId, uint32_t helpId, int32_t width, bool* flag,
                                                 int32_t onId, int32_t offId);
  drev::krgui::CKRGUISliderCtrl* AddRangedSlider(int32_t stringId, uint32_t helpId, int32_t width, int32_t barWidth,
                                                 int32_t* value, int32_t lo, int32_t hi, int32_t step);
};

class CFolderAdvDisplay : public CSettingsFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;

 protected:
  void Load() override;
  void Save() override;

 private:
  bool flags_[7] = {};   // LightMap, DrawPortals, DetailTextures, EnvMapWorld, EnvMapEnable, Trilinear, TripleBuffer
  int32_t shadows_ = 0;  // the cycle's index
};

class CFolderAudio : public CSettingsFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
  bool OnEnter() override;

 protected:
  void Load() override;
  void Save() override;

 private:
  int32_t soundVolume_ = 75;
  int32_t musicVolume_ = 5000;
  bool sound16_ = true;
};

// Built once; applies its variables after every change and saves "autoexec.cfg" on leaving.
class CFolderCrosshair : public CBaseFolder {
 public:
  int Build() override;
  void OnFocus(bool focus) override;
  bool OnLeft() override;
  bool OnRight() override;
  bool OnLButtonUp(int32_t x, int32_t y) override;
  int Render(SurfaceHandle surface) override;

 private:
  void Load();
  void Apply();
  float ReadVar(const char* name, float def) const;

  bool on_ = true;
  int32_t opacity_ = 10;
  int32_t red_ = 255, green_ = 255, blue_ = 255;
  bool dynamic_ = true;
  int32_t style_ = 0;
  drev::krgui::CKRGUICycleCtrl* styleCtrl_ = nullptr;
};

class CFolderDebug : public CSettingsFolder {
 public:
  int Build() override;
  bool OnEnter() override;

 protected:
  void Load() override;
  void Save() override;

 private:
  int32_t fallDamage_ = 1;
};
