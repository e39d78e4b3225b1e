/*
 * Owns the menu screens in a table indexed by folder id and moves between them. Init fills the
 * table with plain folders, then swaps in the factory's screens for classed ids. SetCurrentFolder
 * pushes the id being left onto the history and PreviousFolder pops it; both end in Focus, which
 * builds a screen the first time it is shown. Keys, drawing and effects go to the current folder,
 * and do nothing when there is none.
 */
#include "drev/client/interface/folders/folder_mgr.h"

#include <atomic>

#include "drev/client/interface/folders/base_folder.h"
#include "engine_services.h"

namespace {

// Shared by every manager and read only while Init runs, so a factory set later has no effect
// until the next Init.
std::atomic<FolderFactory> g_factory{nullptr};

// The ids with a screen class of their own; 26-30, 44-47, 49 and 50 are plain.
constexpr bool kClassed[54] = {
    false, true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,
    true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  false, false,
    false, false, false, true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,
    true,  true,  false, false, false, false, true,  false, false, true,  true,  true,
};

// Without a factory (a manager the interface did not set up) classed ids get plain folders.
CBaseFolder* MakeClassedFolder(int32_t id) {
  FolderFactory factory = g_factory.load(std::memory_order_acquire);
  return factory ? factory(id) : nullptr;
}

}  // namespace

bool IsClassedFolder(int32_t id) { return id >= 0 && id < 54 && kClassed[id]; }

void SetFolderFactory(FolderFactory factory) { g_factory.store(factory, std::memory_order_release); }

CFolderMgr::~CFolderMgr() { Term(); }

int CFolderMgr::Init(IKRClient* client) {
  Term();
  client_ = client;
  current_ = nullptr;
  currentId_ = 0;
  historyCount_ = 0;
  for (int32_t id = 1; id <= FOLDER_LAST; ++id) {
    auto* plain = new CBaseFolder();
    plain->Init(id);
    plain->SetFolderMgr(this);
    folders_[id] = plain;
  }
  // The plain folder is freed only once its replacement exists; where the factory returns null it
  // stays, so no slot from 1 to 53 is left empty.
  for (int32_t id = 1; id <= FOLDER_LAST; ++id) {
    if (!IsClassedFolder(id)) continue;
    CBaseFolder* screen = MakeClassedFolder(id);
    if (!screen) continue;
    folders_[id]->Term();
    delete folders_[id];
    folders_[id] = screen;
    screen->SetFolderMgr(this);
  }
  return 1;
}

// Each slot is nulled after its delete, so calling this again, as the destructor does, is
// harmless.
void CFolderMgr::Term() {
  for (CBaseFolder*& folder : folders_) {
    if (!folder) continue;
    folder->Term();
    delete folder;
    folder = nullptr;
  }
  current_ = nullptr;
  currentId_ = 0;
  historyCount_ = 0;
}

CBaseFolder* CFolderMgr::GetFolderFromID(int32_t id) const {
  return id >= 1 && id <= FOLDER_LAST ? folders_[id] : nullptr;
}

// The flag is ignored: the callers have already dealt with the history.
void CFolderMgr::Focus(int32_t id, bool) {
  previousId_ = currentId_;
  currentId_ = id;
  current_ = GetFolderFromID(id);
  if (!current_) return;
  if (!current_->IsBuilt()) current_->Build();
  current_->OnFocus(true);
}

int CFolderMgr::SetCurrentFolder(int32_t id) {
  // Checked before anything changes, so a bad id leaves the current folder focused and the history
  // untouched.
  if (!GetFolderFromID(id)) return 0;
  if (current_) current_->OnFocus(false);
  // A full history keeps its oldest entries: the newest id is dropped.
  if (currentId_ != 0 && historyCount_ < kHistorySize) history_[historyCount_++] = currentId_;
  drev::compat::GameLog(0, "[menu] folder %d -> %d", currentId_, id);
  Focus(id, true);
  return 1;
}

// The id being left is not pushed, so repeated calls walk back: after opening 1, 5 and 13 the
// history holds 1, 5, and two calls show 5, then 1.
int CFolderMgr::PreviousFolder() {
  if (historyCount_ <= 0) return 0;
  const int32_t id = history_[--historyCount_];
  if (current_) current_->OnFocus(false);
  drev::compat::GameLog(0, "[menu] folder %d -> %d", currentId_, id);
  Focus(id, false);
  return 1;
}

// The folders stay built; with the current id at 0, the next SetCurrentFolder pushes nothing.
void CFolderMgr::ExitFolders() {
  if (current_) current_->OnFocus(false);
  current_ = nullptr;
  currentId_ = 0;
  historyCount_ = 0;
}

bool CFolderMgr::HandleKeyDown(int32_t key, int32_t repeat) { return current_ && current_->HandleKeyDown(key, repeat); }
bool CFolderMgr::OnChar(uint32_t character) { return current_ && current_->OnChar(character); }

bool CFolderMgr::OnKeyUp(int32_t key) { return current_ && current_->OnKeyUp(key); }

int CFolderMgr::Render(SurfaceHandle surface) { return current_ ? current_->Render(surface) : 0; }

void CFolderMgr::UpdateFolderFX() {
  if (current_) current_->CreateAttachFX();
}
