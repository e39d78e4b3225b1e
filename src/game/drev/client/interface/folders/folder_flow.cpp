/*
 * Builds the upper menu screens and turns the command number of a chosen item into a folder switch
 * or a menu-host call. Each Build empties the folder, creates its items, picks a selection and
 * ends in the base Build; where a folder has an OnCommand, it answers the numbers that Build
 * handed out. The main menu also keeps a pointer to its resume item, which Build sets and OnFocus
 * rewrites on each entry, because whether a game is running can change between visits.
 */
#include "drev/client/interface/folders/folder_flow.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "client_services.h"
#include "engine_services.h"
#include "drev/client/interface/game_font.h"
#include "drev/shared/game_helpers.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_host.h"

namespace {

constexpr const char* kSaveIndex = "Save\\Save1001.ini";
constexpr const char* kSaveSection = "DREV";

// An item is created with one of these numbers and OnCommand gets it back, so the number used in
// Build must have a matching branch in the same folder's OnCommand.
enum : uint32_t {
  CMD_SINGLE = 5,
  CMD_MULTI = 6,
  CMD_RESUME = 7,
  CMD_CONTINUE_SAVED = 8,
  CMD_OPTIONS = 9,
  CMD_QUIT = 10,
  CMD_QUIT2 = 11,
  CMD_NEW_GAME = 12,
  CMD_LOAD = 13,
  CMD_SAVE = 14,
  CMD_PLAYER = 17,
  CMD_MULTI18 = 18,
  CMD_MULTI19 = 19,
  CMD_MULTI20 = 20,
  CMD_RESTART = 46,
  CMD_FEEDBACK = 50,
};

}  // namespace

bool AnySaveFilesExist() {
  static const char* const kFolders[] = {"Save", "save", "drev/Save", "drev/save"};
  for (const char* name : kFolders) {
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; the search just
    // moves on to the next name.
    if (!std::filesystem::is_directory(name, ec) || ec) continue;
    std::filesystem::directory_iterator it(name, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // extension() starts at the last dot, so "a.sav.bak" gives ".bak" and does not count, nor
      // does a name that is only ".sav", which has no extension.
      const std::string ext = it->path().extension().string();
      if (ext == ".sav" || ext == ".SAV") return true;
    }
  }
  return false;
}

bool LoadContinueEntry() {
  char value[256] = {};
  // The entry has the form "world|file". A missing entry reads as an empty string, which has no
  // bar and so fails the test below.
  drev::compat::ReadIniString(kSaveSection, "Continue", "", value, sizeof value, kSaveIndex);
  char* bar = std::strchr(value, '|');
  // Both halves must hold text: "|file" fails because the bar comes first, "world|" because
  // nothing follows it.
  if (!bar || bar == value || !bar[1]) {
    drev::compat::GameLog(1, "[menu] there is no game to continue");
    return false;
  }
  *bar = 0;
  // The bar was overwritten with a terminator, so value is now the world alone and bar + 1 the
  // file. Only the first bar splits; later ones stay in the file name.
  return GetMenuHost().LoadGame(value, bar + 1) != 0;
}

// ---- Main menu ----

int CFolderMain::Build() {
  RemoveAllControls();
  hasBack_ = false;
  // The layout-less branch below makes no resume item, so without this reset OnFocus would go on
  // using a control from the previous build.
  resume_ = nullptr;
  if (CLayoutMgr* layout = CLayoutMgr::Get()) {
    const auto point = [&](const char* key) {
      const LayoutPoint p = layout->GetFolderPoint(folderId_, key);
      return Position{p.x, p.y};
    };
    const Position single = point("SinglePlayerPos"), resume = point("ResumePos"), multi = point("MultiPlayerPos"),
                   options = point("OptionsPos"), quit = point("QuitPos");
    // The row distance comes from two neighbouring layout points, with 32 when they coincide or
    // are reversed. Feedback takes the layout's quit position and Quit moves one step down: with
    // multi at 212, options at 244 and quit at 276, Quit lands at 308.
    const int32_t step = options.y - multi.y > 0 ? options.y - multi.y : 32;
    struct Item {
      int32_t stringId;
      const char* text;
      uint32_t command, help;
      Position at;
    };
    const Item items[] = {{16, nullptr, CMD_SINGLE, 130, single},      {102, nullptr, CMD_CONTINUE_SAVED, 208, resume},
                          {17, nullptr, CMD_MULTI, 131, multi},        {18, nullptr, CMD_OPTIONS, 132, options},
                          {0, "Feedback", CMD_FEEDBACK, 0, quit},      {20, nullptr, CMD_QUIT, 133, {quit.x, quit.y + step}}};
    for (const Item& item : items) {
      // A literal text wins over the string id, which is 0 for such an item.
      TextItem* made = item.text ? CreateTextItem(item.text, item.command, item.at.x, item.at.y)
                                 : CreateTextItem(item.stringId, item.command, item.at.x, item.at.y);
      if (!made) continue;
      made->helpId = item.help;
      if (item.command == CMD_CONTINUE_SAVED) resume_ = made;
    }
    versionPos_ = point("VersionPos");
  } else {
    // Without a layout the items stand in one fixed column, with no multiplayer or resume item.
    struct Item {
      int32_t stringId;
      uint32_t command;
      int32_t y;
    };
    for (const Item& item : {Item{16, CMD_SINGLE, 148}, Item{18, CMD_OPTIONS, 244}, Item{0, CMD_FEEDBACK, 276},
                             Item{20, CMD_QUIT, 308}}) {
      if (item.stringId) CreateTextItem(item.stringId, item.command, 54, item.y);
      else CreateTextItem("Feedback", item.command, 54, item.y);
    }
  }
  // Text longer than 31 characters is cut to fit. While version_ is empty, Render draws nothing
  // extra.
  if (GetLanguageRecord()) std::snprintf(version_, sizeof version_, "%s", GetVersionString());
  SetSelection(0);
  return CBaseFolder::Build();
}

void CFolderMain::OnFocus(bool focus) {
  if (focus) {
    SetSelection(-1);
    if (resume_) {
      // One item serves both uses: back to the running game, or on from a save when no game is
      // running.
      resume_->command = GetMenuHost().IsPlaying() ? CMD_RESUME : CMD_CONTINUE_SAVED;
      resume_->param1 = resume_->param2 = 0;
      // Resuming needs no file on disk, so the save folders are searched only when no game is
      // running.
      resume_->Enable(resume_->command == CMD_RESUME || AnySaveFilesExist());
    }
  }
  CBaseFolder::OnFocus(focus);
}

int CFolderMain::Render(SurfaceHandle surface) {
  const int result = CBaseFolder::Render(surface);
  if (!result) return result;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  IKRClient* client = Client();
  CGameFont* font = res ? res->GetHelpFont() : nullptr;
  if (!font || !client || !version_[0]) return result;
  // Drawn after the base so the version lies on top of the page; a zero surface handle stands for
  // the screen.
  font->DrawString(version_, surface ? surface : client->GetScreenSurface(), versionPos_.x, versionPos_.y, 1,
                   0x000000);
  return result;
}

void CFolderMain::Escape() {
  // With no game running there is nothing to go back to, so the key does nothing here.
  if (GetMenuHost().IsPlaying()) GetMenuHost().ChangeState(1);
}

uint32_t CFolderMain::OnCommand(uint32_t command, uint32_t, uint32_t) {
  switch (command) {
    case CMD_SINGLE: SwitchTo(FOLDER_SINGLE); break;
    case CMD_MULTI: SwitchTo(FOLDER_MULTI); break;
    case CMD_RESUME: GetMenuHost().ChangeState(1); break;
    // With no entry to continue from (a player who died before saving has only the level's
    // autosave), the load folder offers the saves there are rather than doing nothing.
    case CMD_CONTINUE_SAVED:
      if (!LoadContinueEntry()) SwitchTo(FOLDER_LOAD);
      break;
    case CMD_OPTIONS: SwitchTo(FOLDER_OPTIONS); break;
    case CMD_QUIT:
    case CMD_QUIT2: GetMenuHost().Shutdown(); break;
    case CMD_FEEDBACK: SwitchTo(FOLDER_FEEDBACK); break;
    default: break;
  }
  return 0;
}

// ---- Single player ----

int CFolderSingle::Build() {
  RemoveAllControls();
  SetTitleById(2);
  AddTextItem(21, CMD_NEW_GAME, 134);
  AddTextItem(22, CMD_LOAD, 135);
  AddTextItem(23, CMD_SAVE, 136);
  SetSelection(0);
  return CBaseFolder::Build();
}

uint32_t CFolderSingle::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == CMD_NEW_GAME) SwitchTo(FOLDER_MISSIONS);
  else if (command == CMD_LOAD) SwitchTo(FOLDER_LOAD);
  else if (command == CMD_SAVE) SwitchTo(FOLDER_SAVE);
  return 0;
}

// ---- Escape menu ----

int CFolderEscape::Build() {
  RemoveAllControls();
  SetTitleById(2);
  hasBack_ = false;
  AddTextItem(101, CMD_RESUME, 207);
  AddTextItem(22, CMD_LOAD, 135);
  AddTextItem(23, CMD_SAVE, 136);
  AddTextItem(18, CMD_OPTIONS, 132);
  AddTextItem(128, FCMD_MAIN, 215);
  AddTextItem(20, CMD_QUIT, 133);
  SetSelection(0);
  return CBaseFolder::Build();
}

uint32_t CFolderEscape::OnCommand(uint32_t command, uint32_t, uint32_t) {
  switch (command) {
    case CMD_RESUME: GetMenuHost().ChangeState(1); break;
    case CMD_LOAD: SwitchTo(FOLDER_LOAD); break;
    case CMD_SAVE: SwitchTo(FOLDER_SAVE); break;
    case CMD_OPTIONS: SwitchTo(FOLDER_OPTIONS); break;
    // Commands are not passed on to the base OnCommand, so this folder must answer the shared
    // main-menu command itself.
    case FCMD_MAIN: SwitchTo(FOLDER_MAIN); break;
    case CMD_QUIT: GetMenuHost().Shutdown(); break;
    default: break;
  }
  return 0;
}

// ---- Multiplayer and player ----

int CFolderMulti::Build() {
  RemoveAllControls();
  SetTitleById(220);
  AddTextItem(221, CMD_PLAYER, 224);
  AddTextItem(222, CMD_MULTI18, 225);
  AddTextItem(599, CMD_MULTI20, 606);
  AddTextItem(223, CMD_MULTI19, 226);
  SetSelection(0);
  return CBaseFolder::Build();
}

uint32_t CFolderMulti::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == CMD_PLAYER) SwitchTo(FOLDER_PLAYER);
  else if (command == CMD_MULTI18) SwitchTo(29);
  else if (command == CMD_MULTI19) SwitchTo(26);
  else if (command == CMD_MULTI20) SwitchTo(30);
  return 0;
}

int CFolderPlayer::Build() {
  RemoveAllControls();
  // This class has no OnCommand of its own, so 46 does not reach the restart branch of the
  // mission-failed screen although the number is the same.
  CreateTextItem("Name", 46, 220, 120);
  CreateTextItem("Team", 47, 220, 152);
  SetSelection(0);
  return CBaseFolder::Build();
}

// ---- Mission failed ----

int CFolderFailure::Build() {
  RemoveAllControls();
  // Disabled so that the selection loop below passes over it.
  if (TextItem* title = CreateTextItem("MISSION FAILED", 0, 220, 110)) title->Enable(false);
  int32_t y = 146;
  const uint32_t message = GetMenuHost().GetFailureMessage();
  if (message >= 1) {
    const std::string text = LoadString(static_cast<int32_t>(message));
    if (!text.empty()) {
      if (TextItem* line = CreateTextItem(text.c_str(), 0, 220, 146)) line->Enable(false);
      y = 182;
    }
  }
  // The choices follow the text above them: at 164, 200 and 236 without a message, at 200, 236 and
  // 272 with one.
  CreateTextItem(22, CMD_LOAD, 220, y + 18);
  CreateTextItem("Restart level", CMD_RESTART, 220, y + 54);
  CreateTextItem(128, FCMD_MAIN, 220, y + 90);
  // The first control that can be chosen: the headline and message are not.
  for (int32_t i = 0; i < controlCount_; ++i)
    if (controls_[i]->IsEnabled()) {
      SetSelection(i);
      break;
    }
  return CBaseFolder::Build();
}

void CFolderFailure::Escape() { SwitchTo(FOLDER_MAIN); }

uint32_t CFolderFailure::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == CMD_LOAD) SwitchTo(FOLDER_LOAD);
  else if (command == FCMD_MAIN) SwitchTo(FOLDER_MAIN);
  else if (command == CMD_RESTART) GetMenuHost().RestartLevel();
  return 0;
}
