#pragma once
// CFolderMgr: owns one folder for each FolderId 1..53, knows the current one, keeps the
// back-history (at most 20 ids) and forwards drawing, keys and the per-update effect step
// to the current folder.
#include <cstdint>
#include <functional>

#include "ikr_client.h"

class CBaseFolder;

// Folder ids the interface itself opens.
enum FolderId : int32_t {
  FOLDER_NONE = 0,
  FOLDER_MAIN = 1,
  FOLDER_ESCAPE = 4,
  FOLDER_OPTIONS = 5,
  FOLDER_BRIEFING = 43,
  FOLDER_FAILURE = 48,
  FOLDER_FEEDBACK = 52,
  FOLDER_LAST = 53,
};

// Whether an id is served by a screen class of its own (42 ids); the others are plain
// folders that show the back control only.
bool IsClassedFolder(int32_t id);

// Makes the screen of a classed folder id, initialised with its id; null when this build has
// no screen for it (the folder stays plain). The menu screens install theirs.
using FolderFactory = CBaseFolder* (*)(int32_t id);
void SetFolderFactory(FolderFactory factory);

class CFolderMgr {
 public:
  static constexpr int kHistorySize = 20;
  static constexpr int kSlots = 54;

  CFolderMgr() = default;
  ~CFolderMgr();
  CFolderMgr(const CFolderMgr&) = delete;
  CFolderMgr& operator=(const CFolderMgr&) = delete;

  // Makes every folder (none built, none current). Always 1.
  int Init(IKRClient* client);
  void Term();
  // 1 when it switched; 0 for an id outside 1..53 or an empty slot.
  int SetCurrentFolder(int32_t id);
  // 0 when the history is empty.
  int PreviousFolder();
  void ExitFolders();
  CBaseFolder* GetFolderFromID(int32_t id) const;

  bool HandleKeyDown(int32_t key, int32_t repeat);
  bool OnKeyUp(int32_t key);
  bool OnChar(uint32_t character);
  int Render(SurfaceHandle surface);
  void UpdateFolderFX();

  CBaseFolder* GetCurrentFolder() const { return current_; }
  int32_t GetCurrentFolderID() const { return currentId_; }
  int32_t GetPreviousFolderID() const { return previousId_; }
  int32_t HistoryCount() const { return historyCount_; }
  int32_t History(int32_t i) const { return i >= 0 && i < historyCount_ ? history_[i] : 0; }
  IKRClient* Client() const { return client_; }

  // The interface manager plays the interface sounds (1 move, 2 change, 3 back or page).
  void SetSoundPlayer(std::function<void(int32_t)> player) { playSound_ = std::move(player); }
  void PlayInterfaceSound(int32_t kind) {
    if (playSound_) playSound_(kind);
  }

 private:
  void Focus(int32_t id, bool pushHistory);

  IKRClient* client_ = nullptr;
  CBaseFolder* current_ = nullptr;
  int32_t currentId_ = 0;
  int32_t previousId_ = 0;
  int32_t history_[kHistorySize] = {};
  int32_t historyCount_ = 0;
  CBaseFolder* folders_[kSlots] = {};
  std::function<void(int32_t)> playSound_;
};
