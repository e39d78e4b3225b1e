/*
 * Takes the player from picking a mission to starting it. The two mission lists write the choice
 * to the SelectedMission console variable and later screens ask GetSelectedMission for it; the
 * plain list goes through difficulty to the briefing, while the new-game list applies the loadout
 * and goes straight there. List screens make their controls in Build, but the briefing and
 * objectives screens remake theirs on each gain of focus, because the mission may have changed
 * since the last showing. The objectives screen then starts the mission or leads into the loadout
 * screens.
 */
#include "drev/client/interface/folders/folder_mission.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "drev/client/interface/krgui/bitmap_ctrl.h"
#include "engine_services.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_host.h"
#include "drev/shared/mission_data.h"
#include "drev/shared/mission_mgr.h"

namespace {

enum : uint32_t {
  CMD_MISSION = 40,
  CMD_SKIP = 47,
  CMD_START = 48,
  // The four levels must stay contiguous: the handler takes the level as command minus 100, so 102
  // gives level 2.
  CMD_DIFFICULTY_FIRST = 100,
  CMD_DIFFICULTY_LAST = 103,
};

CGameFont* Font(bool medium) {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  return res ? (medium ? res->GetMediumFont() : res->GetSmallFont()) : nullptr;
}

// A console variable read as a float and truncated; the default when it does not exist.
int32_t ConsoleInt(IKRClient* client, const char* name, int32_t def) {
  if (!client) return def;
  HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar(name);
  if (!var) return def;
  const float v = client->GetVarValueFloat(var);
  // Converting a float outside the int32 range is undefined, so such values give the default; NaN
  // fails both comparisons and does too.
  return v > -2147483648.0f && v < 2147483648.0f ? static_cast<int32_t>(v) : def;
}

}  // namespace

// The newest unlocked mission counts as unfinished: 3 unlocked means 2 completed, while 1, 0 or a
// missing variable means none.
int32_t CompletedMissionCount(IKRClient* client) {
  const int32_t unlocked = ConsoleInt(client, "MissionsUnlocked", 0);
  return unlocked >= 2 ? unlocked - 1 : 0;
}

void AddObjectiveList(CBaseFolder* folder, int32_t mission) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  const MissionRecord* record = missions ? missions->GetMission(mission) : nullptr;
  if (!folder || !record) return;
  // Bounded by the array size as well as the stored count, so an oversized count cannot read past
  // aIds.
  for (int32_t i = 0; i < record->objectives.nCount && i < MissionRecord::kMaxObjectives; ++i) {
    CBaseFolder::TextItem* text = folder->NewTextItem(record->objectives.aIds[i], 0, 0, true, Font(false));
    if (!text) continue;
    // The 440 of text and its indent of 40 fill the 480-wide row.
    text->width = 440;
    text->fixedWidth = true;
    auto* box = new CBitmapCtrl();
    box->Create(nullptr, "interface\\check-off.pcx", nullptr, nullptr, nullptr, 0, 0, 0);
    // The row is 4 taller than its taller part and both parts are centred in it: text of 16 and a
    // box of 20 give a row of 24, with the text at 4 and the box at 2.
    const int32_t d = std::max(text->GetHeight(), box->GetHeight()) + 4;
    auto* group = new CGroupCtrl();
    group->Create(480, d, 0);
    group->AddControl(text, 40, (d - text->GetHeight()) / 2, false);
    group->AddControl(box, 0, (d - box->GetHeight()) / 2, false);
    group->Enable(false);
    folder->AddLaidOutControl(group);
  }
}

// ---- Mission list ----

int CFolderMission::Build() {
  RemoveAllControls();
  SetTitleById(21);
  const CMissionMgr* missions = CMissionMgr::Instance();
  const int32_t count = missions ? missions->GetNumMissions() : 0;
  // Raised to at least 1, so this count alone never locks the first mission.
  const int32_t unlocked = std::max(ConsoleInt(Client(), "MissionsUnlocked", 1), 1);
  for (int32_t i = 0; i < count; ++i) {
    const MissionRecord* record = missions->GetMission(i);
    if (!record) continue;
    const std::string name = record->nNameId > 0 ? LoadString(record->nNameId) : std::string();
    char text[128];
    // The number shown starts at 1 while param1 keeps the index from 0; a name too long for the
    // buffer is cut off.
    std::snprintf(text, sizeof text, "%d. %s", i + 1, name.c_str());
    TextItem* item = AddTextItem(text, CMD_MISSION);
    if (!item) continue;
    item->param1 = static_cast<uint32_t>(i);
    // A row needs both: its index below the unlocked count and the mission manager's consent.
    item->Enable(i < unlocked && missions->IsMissionAvailable(Client(), i));
  }
  if (count == 0) {
    if (TextItem* none = AddTextItem("No missions available", 0)) none->Enable(false);
  }
  SetSelection(0);
  return CBaseFolder::Build();
}

uint32_t CFolderMission::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command != CMD_MISSION || !folderMgr_) return 0;
  // All rows send the same command, so the mission is told apart by the selected row's param1.
  Ctrl* selected = GetSelectedControl();
  if (selected && Client()) {
    char line[48];
    std::snprintf(line, sizeof line, "+SelectedMission %u", selected->param1);
    Client()->RunConsoleString(line);
  }
  SwitchTo(FOLDER_DIFFICULTY);
  return 0;
}

// ---- New game ----

namespace {
// Row i sends 46 + i, so the third mission sends 48. That equals CMD_START, but only
// CFolderObjectives acts on CMD_START, so the two do not meet.
constexpr uint32_t kFirstMissionCommand = 46;
}

int CFolderNew::Build() {
  SetTitleById(5);
  const int result = CBaseSelectionFolder::Build();
  photo_ = new CBitmapCtrl();
  // A negative result means the folder did not take the control, so it is still ours to delete.
  // With photo_ null, UpdateSelection leaves the picture alone.
  if (AddStaticControl(photo_, sel_.photoPos.x, sel_.photoPos.y) < 0) {
    delete photo_;
    photo_ = nullptr;
  }
  return result;
}

void CFolderNew::AddItemControls(CGameFont* font) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  IKRClient* client = Client();
  if (!missions || !client) return;
  const int32_t completed = CompletedMissionCount(client);
  const int32_t unlocked = ConsoleInt(client, "MissionsUnlocked", 1);
  const int32_t listWidth = sel_.listRect.right - sel_.listRect.left;
  for (int32_t i = 0; i < missions->GetNumMissions(); ++i) {
    const MissionRecord* record = missions->GetMission(i);
    // The list ends at the first missing record, unlike CFolderMission, which skips it.
    if (!record) break;
    auto* check = new CBitmapCtrl();
    check->Create(client, "interface\\small_check-off.pcx", "interface\\small_check-on.pcx", nullptr, nullptr, 0, 0,
                  0);
    // The checked image marks finished missions: with 2 completed, rows 0 and 1 are ticked.
    check->Select(i < completed);
    TextItem* text = NewTextItem(record->nNameId, 0, 0, false, font);
    // The text gets what the check box leaves: a list 300 wide with a box of 20 leaves 280.
    text->width = listWidth - check->GetWidth();
    text->fixedWidth = true;
    const int32_t h = std::max(text->GetHeight(), check->GetHeight());
    auto* group = new CGroupCtrl();
    // The mission index travels twice: in the command, which OnCommand decodes, and in param1,
    // which UpdateSelection reads.
    group->Create(listWidth, h, kFirstMissionCommand + static_cast<uint32_t>(i));
    group->param1 = static_cast<uint32_t>(i);
    const int32_t checkW = check->GetWidth(), checkH = check->GetHeight(), textH = text->GetHeight();
    group->AddControl(check, 0, (h - checkH) / 2, false);
    group->AddControl(text, checkW, (h - textH) / 2, true);
    group->Enable(i < unlocked && missions->IsMissionAvailable(client, i));
    AddLaidOutControl(group);
  }
}

void CFolderNew::OnFocus(bool focus) {
  CBaseSelectionFolder::OnFocus(focus);
  if (!focus) return;
  // Aims at the first unfinished mission: with 2 completed, command 48, the third row. If that row
  // is absent or disabled, the selection stays where the base class left it.
  const uint32_t wanted = kFirstMissionCommand + static_cast<uint32_t>(CompletedMissionCount(Client()));
  for (int32_t i = 0; i < controlCount_; ++i)
    if (controls_[i]->command == wanted) {
      if (controls_[i]->IsEnabled()) SetSelection(i);
      break;
    }
  UpdateSelection();
}

void CFolderNew::UpdateSelection() {
  CBaseSelectionFolder::UpdateSelection();
  Ctrl* selected = GetSelectedControl();
  // A control with a command below 46 is no mission row and gives -1, which takes the picture
  // down.
  const int32_t mission =
      selected && selected->command >= kFirstMissionCommand ? static_cast<int32_t>(selected->param1) : -1;
  // The picture is reloaded only when the mission changes. While photo_ is null, shown_ is not
  // updated either, so the picture still loads on a later call.
  if (mission == shown_ || !photo_) return;
  shown_ = mission;
  const CMissionMgr* missions = CMissionMgr::Instance();
  const MissionRecord* record = missions && mission >= 0 ? missions->GetMission(mission) : nullptr;
  if (record && record->szPhoto[0]) {
    photo_->Create(Client(), record->szPhoto, nullptr, nullptr, nullptr, 0, 0, 0);
  } else if (photo_->ImageName(CBitmapCtrl::kNormal)[0]) {
    // Reached only when an image name is set, so moving between missions without a photo does
    // nothing here.
    photo_->Destroy();
  }
}

uint32_t CFolderNew::OnCommand(uint32_t command, uint32_t param1, uint32_t param2) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  const int32_t count = missions ? missions->GetNumMissions() : 0;
  // Without a mission manager the count is 0 and every command goes to the base class, so missions
  // is not null below this check.
  if (command < kFirstMissionCommand || command >= kFirstMissionCommand + static_cast<uint32_t>(count))
    return CBaseSelectionFolder::OnCommand(command, param1, param2);
  const int32_t mission = static_cast<int32_t>(command - kFirstMissionCommand);
  if (IKRClient* client = Client()) {
    char line[48];
    std::snprintf(line, sizeof line, "+SelectedMission %d", mission);
    client->RunConsoleString(line);
  }
  const MissionRecord* record = missions->GetMission(mission);
  // Done before the switch, so the loadout is in place when the briefing gains focus and compares
  // mission numbers.
  if (CMissionData* data = GetMenuHost().GetMissionData(); record && data) ApplyMissionLoadout(record, data);
  SwitchTo(FOLDER_BRIEFING_SCREEN);
  return 1;
}

std::string CFolderNew::GetItemName(int32_t id) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  const MissionRecord* record = missions ? missions->GetMission(id) : nullptr;
  // A string id of 0 or less means no text and gives an empty name.
  return record && record->nNameId > 0 ? LoadString(record->nNameId) : std::string();
}

std::string CFolderNew::GetItemDescription(int32_t id) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  const MissionRecord* record = missions ? missions->GetMission(id) : nullptr;
  return record && record->nDescriptionId > 0 ? LoadString(record->nDescriptionId) : std::string();
}

// ---- Difficulty ----

int CFolderDifficulty::Build() {
  RemoveAllControls();
  SetTitleById(3);
  // The literals 100 to 103 must match CMD_DIFFICULTY_FIRST to CMD_DIFFICULTY_LAST, or OnCommand
  // passes the row to the base class.
  AddTextItem(460, 100, 614);
  AddTextItem(461, 101, 615);
  AddTextItem(462, 102, 616);
  AddTextItem(463, 103, 617);
  if (CLayoutMgr* layout = CLayoutMgr::Get()) {
    LayoutPoint at = layout->GetFolderPoint(folderId_, "TextPos");
    // A point of 0, 0 is taken as not set, so the layout cannot place the text at that exact spot.
    if (at.x == 0 && at.y == 0) at = {350, 180};
    const int32_t width = layout->GetFolderInt(folderId_, "TextWidth", 220);
    if (auto* text = CreateStaticText(618, width, 0, nullptr)) {
      if (AddStaticControl(text, at.x, at.y) < 0) delete text;
    }
  }
  SetSelection(0);
  return CBaseFolder::Build();
}

uint32_t CFolderDifficulty::OnCommand(uint32_t command, uint32_t param1, uint32_t param2) {
  if (command < CMD_DIFFICULTY_FIRST || command > CMD_DIFFICULTY_LAST)
    return CBaseFolder::OnCommand(command, param1, param2);
  GetMenuHost().SetDifficulty(static_cast<int32_t>(command - CMD_DIFFICULTY_FIRST));
  SwitchTo(FOLDER_BRIEFING_SCREEN);
  return 1;
}

// ---- Briefing ----

void CFolderBriefing::OnFocus(bool focus) {
  MenuHost& host = GetMenuHost();
  if (!focus) {
    // Stops the voice so that it does not run on over the next screen; the zeroed handle keeps a
    // second loss of focus from stopping it again.
    if (voice_) host.KillSound(voice_);
    voice_ = 0;
    CBaseFolder::OnFocus(false);
    return;
  }
  RemoveAllControls();
  const int32_t mission = GetSelectedMission();
  const CMissionMgr* missions = CMissionMgr::Instance();
  const MissionRecord* record = missions ? missions->GetMission(mission) : nullptr;
  // Applied only when the data belongs to another mission, so coming back to the same briefing
  // keeps the loadout the player has chosen.
  if (CMissionData* data = host.GetMissionData(); data && data->GetMissionNum() != mission) {
    if (record) ApplyMissionLoadout(record, data);
    else data->Init(mission);
  }
  SetTitleById(76);
  if (record) {
    if (TextItem* name = AddTextItemWithFont(record->nNameId, 0, 0, true, Font(true))) {
      name->width = 480;
      name->fixedWidth = true;
    }
    AddBlankLine();
    AddTextItemWithFont(59, 0, 0, true, Font(true));
    if (auto* text = CreateStaticText(record->nBriefingId, 480, 0, Font(false))) AddLaidOutControl(text);
    char voice[48];
    // The voice file is named after the briefing's string id: id 1200 plays voice\1200.wav. A
    // voice that does not start is only logged, and the screen works without it.
    std::snprintf(voice, sizeof voice, "voice\\%d.wav", record->nBriefingId);
    voice_ = host.PlayVoice(voice);
    drev::compat::GameLog(0, "[menu] briefing voice '%s'%s", voice, voice_ ? "" : " did not start");
  }
  AddBackControl(true);
  SetContinue(FOLDER_OBJECTIVES, 218, 70);
  if (Ctrl* next = GetContinueControl()) SetSelection(GetControlIndex(next));
  CBaseFolder::OnFocus(true);
}

// ---- Objectives ----

void CFolderObjectives::OnFocus(bool focus) {
  if (!focus) {
    CBaseFolder::OnFocus(false);
    return;
  }
  RemoveAllControls();
  // These point at controls of the previous showing, and only one branch below sets skip_, so both
  // are cleared first.
  skip_ = selectOrStart_ = nullptr;
  SetTitleById(235);
  const int32_t mission = GetSelectedMission();
  const CMissionMgr* missions = CMissionMgr::Instance();
  if (const MissionRecord* record = missions ? missions->GetMission(mission) : nullptr) {
    if (TextItem* name = AddTextItemWithFont(record->nNameId, 0, 0, true, Font(true))) {
      name->width = 480;
      name->fixedWidth = true;
    }
    AddBlankLine();
    AddTextItemWithFont(61, 0, 0, true, Font(true));
    AddObjectiveList(this, mission);
    AddTextItemWithFont(" ", 0, 0, true, Font(true));
  }
  // Worked out afresh at each showing and kept, so the buttons made below and the switch in
  // OnCommand agree on the destination.
  next_ = ::NextLoadoutFolder(FOLDER_OBJECTIVES, folderMgr_);
  CLayoutMgr* layout = CLayoutMgr::Get();
  // The fallback serves only when there is no layout manager; otherwise the manager's point is
  // used as it comes.
  const auto point = [&](const char* key, LayoutPoint fallback) {
    return layout ? layout->GetFolderPoint(folderId_, key) : fallback;
  };
  // With a loadout screen ahead the player may skip it or go on to select. With 0 or the inventory
  // next there is nothing to choose, so a single start item is offered.
  if (next_ != 0 && next_ != FOLDER_INVENTORY) {
    const LayoutPoint skipAt = point("SkipPos", {452, 420}), selectAt = point("SelectPos", {452, 437});
    skip_ = CreateTextItemMedium(247, CMD_SKIP, 248, skipAt.x, skipAt.y);
    selectOrStart_ = CreateTextItemMedium(249, FCMD_CONTINUE, 250, selectAt.x, selectAt.y);
    if (skip_) SetSelection(GetControlIndex(skip_));
  } else {
    const LayoutPoint startAt = point("StartPos", {452, 427});
    selectOrStart_ = CreateTextItemMedium(71, CMD_START, 193, startAt.x, startAt.y);
    if (selectOrStart_) SetSelection(GetControlIndex(selectOrStart_));
  }
  AddBackControl(true);
  CBaseFolder::OnFocus(true);
}

uint32_t CFolderObjectives::OnCommand(uint32_t command, uint32_t param1, uint32_t param2) {
  // Skip and start do the same thing: the mission begins at once, without passing through the
  // inventory screen.
  if (command == CMD_SKIP || command == CMD_START) {
    GetMenuHost().StartMission(GetSelectedMission());
    return 1;
  }
  if (command == FCMD_CONTINUE) {
    if (next_ != 0) SwitchTo(next_);
    return 1;
  }
  return CBaseFolder::OnCommand(command, param1, param2);
}

// ---- Awards and placeholders ----

int CFolderAwards::Build() {
  RemoveAllControls();
  if (TextItem* a = CreateTextItem("Awards", 0, 220, 120)) a->Enable(false);
  if (TextItem* b = CreateTextItem("No awards yet", 0, 220, 152)) b->Enable(false);
  SetSelection(0);
  return CBaseFolder::Build();
}

// One class serves several folder ids and finds its texts by folderId_; an id not in the table
// gets no texts of its own.
int CFolderPlaceholder::Build() {
  RemoveAllControls();
  struct Page {
    int32_t id;
    const char* texts[3];
  };
  static const Page kPages[] = {
      {FOLDER_INTEL, {"Intelligence Items", nullptr, nullptr}},
      {FOLDER_GALLERY, {"Intelligence Gallery", nullptr, nullptr}},
      {FOLDER_STATS, {"Player Statistics", "Missions Completed: 0", "Intel Found: 0"}},
      {FOLDER_SUMMARY, {"Mission Summary", "Shots Fired: --", "Accuracy: --"}},
  };
  for (const Page& page : kPages) {
    if (page.id != folderId_) continue;
    // A page's texts end at the first null, so shorter pages leave the tail empty. Rows are 32
    // apart: 120, 152, 184.
    for (int i = 0; i < 3 && page.texts[i]; ++i)
      if (TextItem* t = CreateTextItem(page.texts[i], 0, 220, 120 + 32 * i)) t->Enable(false);
  }
  return CBaseFolder::Build();
}
