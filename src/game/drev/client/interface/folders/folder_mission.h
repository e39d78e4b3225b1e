#pragma once
// The road into a mission: the mission list, difficulty, briefing (with its voice) and
// objectives screens, the awards page and the fixed placeholder pages.
#include <cstdint>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/selection_folder.h"

enum MissionFolderId : int32_t {
  FOLDER_GALLERY = 3,
  FOLDER_DIFFICULTY = 13,
  FOLDER_STATS = 15,
  FOLDER_MISSION_LIST = 16,
  FOLDER_OBJECTIVES = 23,
  FOLDER_INTEL = 40,
  FOLDER_SUMMARY = 41,
  FOLDER_AWARDS = 42,
  FOLDER_BRIEFING_SCREEN = 43,
};

// The mission's objective rows (at most 10): each a disabled group of an unchecked box and
// the objective's text.
void AddObjectiveList(CBaseFolder* folder, int32_t mission);

// "MissionsUnlocked" - 1 when it is 2 or more, else 0: the missions the player has finished.
int32_t CompletedMissionCount(IKRClient* client);

class CFolderMission : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};

// The new-game list: one row a mission with its completion mark, the mission's photo and its
// name and description; picking a mission gives it its default loadout and opens the briefing.
class CFolderNew : public CBaseSelectionFolder {
 public:
  int Build() override;
  void OnFocus(bool focus) override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  void AddItemControls(CGameFont* font) override;
  bool HasContinueControl() override { return false; }
  Ctrl* GetSelectionContinueControl() override { return nullptr; }
  void UpdateSelection() override;
  std::string GetItemName(int32_t id) override;
  std::string GetItemDescription(int32_t id) override;
  CBitmapCtrl* Photo() const { return photo_; }
  int32_t ShownMission() const { return shown_; }

 private:
  CBitmapCtrl* photo_ = nullptr;
  int32_t shown_ = -1;
};

class CFolderDifficulty : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};

class CFolderBriefing : public CBaseFolder {
 public:
  void OnFocus(bool focus) override;
  uintptr_t GetVoice() const { return voice_; }

 private:
  uintptr_t voice_ = 0;
};

class CFolderObjectives : public CBaseFolder {
 public:
  void OnFocus(bool focus) override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  int32_t GetNextFolder() const { return next_; }

 private:
  Ctrl* skip_ = nullptr;
  Ctrl* selectOrStart_ = nullptr;
  int32_t next_ = 0;
};

class CFolderAwards : public CBaseFolder {
 public:
  int Build() override;
};

// Intelligence, gallery, statistics and summary: fixed disabled texts and the back control.
class CFolderPlaceholder : public CBaseFolder {
 public:
  int Build() override;
};
