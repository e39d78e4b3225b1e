#pragma once
// The options hub and the game, keyboard, mouse, joystick, weapon-controls, controls and key
// binding screens. The settings screens show console variables, load them when they gain
// the focus and write them back as archived console lines, saving "autoexec.cfg", after
// every change and on leaving.
#include <cstdint>
#include <utility>
#include <vector>

#include "drev/client/interface/folders/folder_settings.h"

enum OptionsFolderId : int32_t {
  FOLDER_DISPLAY = 6,
  FOLDER_CONTROLS = 9,
  FOLDER_KEY_BINDINGS = 10,
  FOLDER_GAME_SETTINGS = 11,
  FOLDER_PERFORMANCE = 12,
  FOLDER_KEYBOARD = 33,
  FOLDER_MOUSE = 34,
  FOLDER_JOYSTICK = 35,
  FOLDER_WEAPON_CONTROLS = 37,
  FOLDER_EFFECTS = 38,
  FOLDER_VR = 51,
};

class CFolderOptions : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};

class CFolderGame : public CSettingsFolder {
 public:
  CFolderGame() { fadeBodies_ = true; }
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  void LoadSettings();
  void SaveSettings();

 protected:
  void Load() override { LoadSettings(); }
  void Save() override { SaveSettings(); }

 private:
  int32_t subtitles_ = 1;
  bool gore_ = true;
  bool fadeBodies_ = false;
  bool runLock_ = false;
  int32_t difficulty_ = 1;
  int32_t hudLayout_ = 0;
  int32_t headBob_ = 10;
  int32_t weaponSway_ = 10;
  int32_t pickupDuration_ = 10;
  bool objectiveMessages_ = true;
};

class CFolderKeyboard : public CSettingsFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
  void LoadSettings();
  void SaveSettings();

 protected:
  void Load() override { LoadSettings(); }
  void Save() override { SaveSettings(); }

 private:
  int32_t normalTurn_ = 15;
  int32_t fastTurn_ = 30;
  int32_t lookUp_ = 25;
  bool lookSpring_ = false;
};

class CFolderMouse : public CSettingsFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
  void LoadSettings();
  void SaveSettings();

 protected:
  void Load() override { LoadSettings(); }
  void Save() override { SaveSettings(); }

 private:
  bool mouseLook_ = true;
  int32_t sensitivity_ = 5;
  int32_t inputRate_ = 20;
  bool invertY_ = false;
};

// The controllers attached when it is first shown, or "No controller detected".
class CFolderJoystick : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
};

class CFolderWeaponControls : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
};

// The input hub: key bindings, mouse, keyboard, joystick, and the joystick switch.
class CFolderControls : public CSettingsFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  bool OnRight() override { return OnLeft(); }

 protected:
  void Load() override;
  void Save() override;

 private:
  bool useJoystick_ = false;
};

// The bindable commands of one group with their keys; enter waits for a key
// ("< press a key >"), which is taken from every other command that had it.
class CFolderCustomControls : public CBaseFolder {
 public:
  int Build() override;
  void OnFocus(bool focus) override;
  bool HandleKeyDown(int32_t scancode, int32_t repeat) override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  bool OnLeft() override;
  bool OnRight() override;

  int32_t GetGroup() const { return group_; }
  bool IsWaitingForKey() const { return waiting_; }
  // The shown key text of a command's line; empty when the command has no line.
  std::string GetLineKeyText(int32_t command) const;

 private:
  void Rebuild();
  void RefreshLine(int32_t command);

  int32_t group_ = 0;
  bool waiting_ = false;
  int32_t binding_ = -1;
  std::vector<std::pair<drev::krgui::CKRGUIColumnTextCtrl*, int32_t>> lines_;
};
