#pragma once
// The display, effects, performance, texture and headset settings screens. They follow the
// settings cycle: read the console variables on gaining the focus, apply after every change
// and on leaving, each write "+name value" followed by saving "autoexec.cfg".
#include <cstdint>
#include <utility>
#include <vector>

#include "drev/client/interface/folders/folder_options.h"

class CFolderDisplay : public CSettingsFolder {
 public:
  int Build() override;
  bool OnEnter() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }

  // What the screen offers (for the tests): the resolutions in cycle order.
  const std::vector<std::pair<uint32_t, uint32_t>>& GetModes() const { return modes_; }

 protected:
  void Load() override;
  void Save() override;

 private:
  struct VrCycle {
    drev::krgui::CKRGUICycleCtrl* control = nullptr;
    int32_t index = 0;
    int32_t applied = -1;
  };
  drev::krgui::CKRGUICycleCtrl* renderer_ = nullptr;
  drev::krgui::CKRGUICycleCtrl* resolution_ = nullptr;
  drev::krgui::CKRGUIOnOffCtrl* fullscreenCtrl_ = nullptr;
  drev::krgui::CKRGUIOnOffCtrl* vsyncCtrl_ = nullptr;
  drev::krgui::CKRGUIOnOffCtrl* cursorCtrl_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> modes_;
  int32_t rendererIndex_ = 0;
  int32_t resolutionIndex_ = 0;
  int32_t appliedResolution_ = -1;
  bool fullscreen_ = false;
  bool vsync_ = true;
  bool hardwareCursor_ = true;
  bool modesAvailable_ = false;
  VrCycle refresh_{nullptr, 1, -1};
  VrCycle scale_{nullptr, 2, -1};
  VrCycle msaa_{nullptr, 0, -1};
};

class CFolderEffects : public CSettingsFolder {
 public:
  int Build() override;

 protected:
  void Load() override;
  void Save() override;

 private:
  bool tracers_ = true;
  bool shellCasings_ = true;
  bool muzzleLight_ = true;
  bool weather_ = true;
  int32_t impactLevel_ = 2;
  int32_t debrisLevel_ = 2;
};

class CFolderPerformance : public CSettingsFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;

 protected:
  void Load() override;
  void Save() override;

 private:
  int32_t level_ = 0;
  bool soundFilters_ = false;
  int32_t shadows_ = 2;
  int32_t shadowLights_ = 3;
  int32_t shadowQuality_ = 1;
};

// One "Texture Resolution" cycle without items: nothing to change.
class CFolderTexture : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
};

class CFolderVR : public CSettingsFolder {
 public:
  int Build() override;
  int Render(SurfaceHandle surface) override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  bool OnEnter() override;

  // The calibrate item's shown text.
  std::string GetCalibrateText() const;

 protected:
  void Load() override;
  void Save() override;

 private:
  void RefreshCalibrateLabel();

  drev::krgui::CKRGUITextItemCtrl* calibrate_ = nullptr;
  int32_t mainHand_ = 1;
  int32_t panelDistance_ = 200;
  int32_t brightness_ = 85;
  int32_t cutscenes_ = 1;
  int32_t turning_ = 0;
  int32_t devPanel_ = 0;
  int32_t posture_ = 0;
};
