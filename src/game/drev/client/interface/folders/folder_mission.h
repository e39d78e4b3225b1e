#pragma once
// The road into a mission: the mission list, difficulty, briefing (with its voice) and
// objectives screens, the awards page and the fixed placeholder pages.
#include <cstdint>

#include "base_folder.h"

enum MissionFolderId : int32_t {
  FOLDER_GALLERY = 3,
  FOLDER_DIFFICULTY = 13,
  FOLDER_STATS = 15,
  FOLDER_MISSION_LIST = 16,
  FOLDER_INVENTORY = 17,
  FOLDER_OBJECTIVES = 23,
  FOLDER_INTEL = 40,
  FOLDER_SUMMARY = 41,
  FOLDER_AWARDS = 42,
  FOLDER_BRIEFING_SCREEN = 43,
};

// The mission's objective rows (at most 10): each a disabled group of an unchecked box and
// the objective's text.
void AddObjectiveList(CBaseFolder* folder, int32_t mission);

// The first loadout screen with something to choose for the selected mission, 0 when none.
// The loadout screens are not in this build: always 0 (logged once).
int32_t NextLoadoutFolder();

class CFolderMission : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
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
