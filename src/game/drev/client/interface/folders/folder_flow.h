#pragma once
// The top of the menu tree and the screens that interrupt play: the main menu (with the
// version text and the resume item), single player, the escape menu, multiplayer and its
// player screen, and the mission-failed screen.
#include <cstdint>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_mgr.h"

// Menu folder ids of the flow screens and of the screens they open.
enum FlowFolderId : int32_t {
  FOLDER_SINGLE = 2,
  FOLDER_MISSIONS = 16,
  FOLDER_LOAD = 24,
  FOLDER_SAVE = 25,
  FOLDER_MULTI = 31,
  FOLDER_PLAYER = 32,
};

// Whether "Save", "save", "drev/Save" or "drev/save" (tried in that order) directly holds an
// entry whose extension is exactly ".sav" or ".SAV". An unreadable folder holds none.
bool AnySaveFilesExist();

// Loads the save index's "Continue" entry (world and file); false when there is none or the
// load did not go out.
bool LoadContinueEntry();

class CFolderMain : public CBaseFolder {
 public:
  int Build() override;
  void OnFocus(bool focus) override;
  int Render(SurfaceHandle surface) override;
  void Escape() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;

  const char* GetVersionText() const { return version_; }
  Position GetVersionPos() const { return versionPos_; }
  Ctrl* GetResumeControl() const { return resume_; }

 private:
  char version_[32] = {};
  Position versionPos_;
  Ctrl* resume_ = nullptr;
};

class CFolderSingle : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};

class CFolderEscape : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};

class CFolderMulti : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};

class CFolderPlayer : public CBaseFolder {
 public:
  int Build() override;
};

class CFolderFailure : public CBaseFolder {
 public:
  int Build() override;
  void Escape() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};
