/*
 * Lists saved games and autosaves, and turns a chosen row back into a load or save request to the
 * menu host. Build reads the index file once into a SaveIndex, keeps the slots whose file also
 * exists, and encodes each slot number in its row's command; OnCommand decodes it with the same
 * offset. The two screens use different offsets, so their command numbers are not interchangeable.
 * Autosave rows instead index a shared list that ScanAutosaves refills, so they hold good only
 * until the next scan. CFolderSave inherits the focus handling of CFolderLoad, which rebuilds a
 * screen when it is shown again.
 */
#include "drev/client/interface/folders/folder_saves.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/folders/menu_host.h"
#include "drev/shared/mission_mgr.h"

namespace {

constexpr const char* kSaveIndex = "Save\\Save1001.ini";
constexpr const char* kSaveSection = "DREV";
// Equals the 512 at which FindUsedSlots stops, and bounds the slot commands that both OnCommand
// methods accept.
constexpr uint32_t kMaxSlot = 512;
constexpr size_t kFieldMax = 127;

// One list for the whole program, created on first use, which ScanAutosaves fills and GetAutosaves
// hands out.
std::vector<AutosaveRecord>& Autosaves() {
  static std::vector<AutosaveRecord> list;
  return list;
}

std::string Cut(std::string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// Changes only the letters A to Z, so key comparison does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Pads to at least two digits: slot 7 gives "SaveGame07" and slot 512 gives "SaveGame512".
std::string SlotKey(uint32_t slot) {
  char key[32];
  std::snprintf(key, sizeof key, "SaveGame%02u", slot);
  return key;
}

CGameFont* Font(bool medium) {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  return res ? (medium ? res->GetMediumFont() : res->GetSmallFont()) : nullptr;
}

}  // namespace

// Splits at the first three bars: "m01|Base|0" gives world "m01", name "Base" and a date, while
// plain "m01" gives world and name "m01" with no date. Text after a third bar is dropped, and null
// is treated as empty.
SaveIndexEntry ParseSaveIndexEntry(const char* value) {
  SaveIndexEntry entry;
  const std::string text = value ? value : "";
  const size_t first = text.find('|');
  entry.world = Cut(text.substr(0, first), kFieldMax);
  std::string detail, time;
  if (first != std::string::npos) {
    const size_t second = text.find('|', first + 1);
    detail = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) {
      const size_t third = text.find('|', second + 1);
      time = text.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    }
  }
  entry.name = Cut(detail.empty() ? entry.world : detail, kFieldMax);
  if (!time.empty()) {
    const time_t seconds = static_cast<time_t>(std::strtoll(time.c_str(), nullptr, 10));
    struct tm local {};
    if (localtime_r(&seconds, &local)) {
      char date[128];
      // tm_mon counts from 0 and tm_year from 1900, so month 0 is printed as 01 and year 124 as
      // 24. If localtime_r fails, the date stays empty.
      std::snprintf(date, sizeof date, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                    local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
      entry.date = date;
    }
  }
  return entry;
}

void ScanAutosaves() {
  std::vector<AutosaveRecord>& list = Autosaves();
  list.clear();
  const CMissionMgr* missions = CMissionMgr::Instance();
  // The list has already been cleared, so without a mission manager it ends up empty rather than
  // stale.
  if (!missions) return;
  for (int32_t m = 0; m < missions->GetNumMissions(); ++m) {
    const MissionRecord* record = missions->GetMission(m);
    // Bounded by kMaxLevels as well as by the record's own count, so a count that is too large
    // cannot run past aLevels. A null record ends the loop at once.
    for (int32_t l = 0; record && l < record->nNumLevels && l < MissionRecord::kMaxLevels; ++l) {
      const char* world = record->aLevels[l];
      if (!world[0]) continue;
      const std::string path = CGameClientShell::AutosaveNameFor(world);
      if (!PathExists(path.c_str())) continue;
      list.push_back({Cut(path, kFieldMax), Cut(world, 33), Cut(world, 255)});
    }
  }
}

// Returns the shared list itself, so its contents change with the next ScanAutosaves.
const std::vector<AutosaveRecord>& GetAutosaves() { return Autosaves(); }

// Opens the index anew on each call, which suits a single lookup; for many slots SaveIndex::Read
// does the work in one pass.
std::string ReadSaveIndex(uint32_t slot) {
  char value[256] = {};
  drev::compat::ReadIniString(kSaveSection, SlotKey(slot).c_str(), "", value, sizeof value, kSaveIndex);
  return value;
}

SaveIndex SaveIndex::Read() {
  SaveIndex index;
  std::string path = kSaveIndex;
  // The path constant has backslashes, which are turned into forward slashes for the file stream.
  for (char& c : path)
    if (c == '\\') c = '/';
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inSection = false;
  const auto trim = [](std::string_view v) {
    const size_t b = v.find_first_not_of(" \t");
    if (b == std::string_view::npos) return std::string_view();
    return v.substr(b, v.find_last_not_of(" \t") - b + 1);
  };
  // A file that cannot be opened skips the loop and gives an empty index, in which no slot has a
  // save.
  while (in && std::getline(in, line)) {
    // The stream is binary, so the carriage return of a Windows line ending is still there and
    // would otherwise end up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view view(line);
    const size_t open = view.find_first_not_of(" \t");
    if (open != std::string_view::npos && view[open] == '[') {
      const size_t close = view.find(']', open + 1);
      if (close != std::string_view::npos) {
        // Each section heading sets this afresh, so keys count from "[DREV]", in any letter case,
        // up to the next heading of another name. A "[" without a "]" is not a heading and falls
        // through to the key test.
        inSection = Lower(view.substr(open + 1, close - open - 1)) == "drev";
        continue;
      }
    }
    const size_t eq = view.find('=');
    if (!inSection || eq == std::string_view::npos || eq == 0) continue;
    const std::string_view key = trim(view.substr(0, eq));
    if (key.empty()) continue;
    std::string lower = Lower(key);
    bool seen = false;
    // The first entry of a name wins; a later duplicate is ignored.
    for (const auto& entry : index.entries_) seen = seen || entry.first == lower;
    // Splits at the first "=", so the value may contain more of them, and blanks around the value
    // are kept.
    if (!seen) index.entries_.emplace_back(std::move(lower), Cut(std::string(view.substr(eq + 1)), 255));
  }
  return index;
}

// The slot key is lowered because Read stores its keys in lower case.
std::string SaveIndex::Value(uint32_t slot) const {
  const std::string key = Lower(SlotKey(slot));
  for (const auto& entry : entries_)
    if (entry.first == key) return entry.second;
  return {};
}

bool SaveIndex::HasSave(uint32_t slot) const {
  return !Value(slot).empty() && PathExists(SaveSlotFile(slot).c_str());
}

std::string SaveSlotFile(uint32_t slot) {
  if (slot == 0) return "Save\\Quick.sav";
  // The longest possible slot number has ten digits, which makes 23 characters and fits the
  // buffer.
  char file[40];
  std::snprintf(file, sizeof file, "Save\\Slot%02u.sav", slot);
  return file;
}

bool SlotHasSave(uint32_t slot) { return !ReadSaveIndex(slot).empty() && PathExists(SaveSlotFile(slot).c_str()); }


// ---- Load ----

int CFolderLoad::Build() {
  RemoveAllControls();
  SetTitleById(6);
  char toggle[64];
  // Names the view now on screen, not the one that the toggle would switch to.
  std::snprintf(toggle, sizeof toggle, "Showing: %s", showAutosaves_ ? "Autosaves" : "Saves");
  AddTextItemWithFont(toggle, kToggle, 0, false, Font(true));
  const auto row = [&](uint32_t command, uint32_t help, const std::string& name, const std::string& date) {
    if (auto* column = AddColumnText(command, help, false, Font(false))) {
      column->AddColumn(name.c_str(), 350, 0);
      column->AddColumn(date.c_str(), 230, 0);
    }
  };
  if (showAutosaves_) {
    AddTextItemWithFont("Autosaves", 0, 0, true, Font(true));
    ScanAutosaves();
    const std::vector<AutosaveRecord>& list = GetAutosaves();
    // The row's command holds its index in the list scanned just above, so the list must not be
    // refilled while these rows are shown.
    for (size_t i = 0; i < list.size(); ++i) row(kAutosaveBase + static_cast<uint32_t>(i), 204, list[i].displayName, "");
  } else {
    const SaveIndex index = SaveIndex::Read();
    const std::string quick = index.Value(0);
    if (!quick.empty() && PathExists(SaveSlotFile(0).c_str())) {
      AddTextItemWithFont(LoadString(360).c_str(), 0, 0, true, Font(true));
      const SaveIndexEntry entry = ParseSaveIndexEntry(quick.c_str());
      // The quick save has command 46, and slot n below has n + 47, so slot 1 starts at 48 and 47
      // stays unused.
      row(46, 203, entry.name, entry.date);
    }
    AddTextItemWithFont(LoadString(556).c_str(), 0, 0, true, Font(true));
    for (uint32_t n : FindUsedSlots([&](uint32_t slot) { return index.HasSave(slot); })) {
      const SaveIndexEntry entry = ParseSaveIndexEntry(index.Value(n).c_str());
      row(n + 47, 204, entry.name, entry.date);
    }
  }
  const int result = CBaseFolder::Build();
  freshBuild_ = true;
  // Selects the first enabled control, whatever the number of headings and rows.
  for (int32_t i = 0; i < controlCount_; ++i)
    if (controls_[i]->IsEnabled()) {
      SetSelection(i);
      break;
    }
  return result;
}

void CFolderLoad::OnFocus(bool focus) {
  // Rebuilds when the screen is shown again, so saves made or removed meanwhile are picked up.
  // Build is virtual, so the save screen rebuilds its own rows here.
  if (focus && !freshBuild_) Build();
  // Cleared on losing the focus too: the toggle also calls Build, and a flag left set by it would
  // suppress the rebuild at the next showing.
  freshBuild_ = false;
  CBaseFolder::OnFocus(focus);
}

uint32_t CFolderLoad::OnCommand(uint32_t command, uint32_t param1, uint32_t param2) {
  if (command == kToggle) {
    showAutosaves_ = !showAutosaves_;
    Build();
    return 1;
  }
  const std::vector<AutosaveRecord>& list = GetAutosaves();
  // The lower bound is tested first, since the unsigned subtraction would wrap for a smaller
  // command.
  if (command >= kAutosaveBase && command - kAutosaveBase < list.size()) {
    const AutosaveRecord& record = list[command - kAutosaveBase];
    return GetMenuHost().LoadGame(record.world.c_str(), record.path.c_str()) ? 1 : 0;
  }
  // With the n + 47 numbering, 47 would mean slot 0, but the quick save has its own command 46.
  if (command == 47) return 0;
  if (command == 46 || (command >= 48 && command <= 47 + kMaxSlot)) {
    // Commands 48 to 559 map to slots 1 to 512; 50, for example, is slot 3. The index is read
    // again, so an entry that has gone since the rows were built makes the command return 0.
    const uint32_t slot = command == 46 ? 0 : command - 47;
    const std::string value = ReadSaveIndex(slot);
    if (value.empty()) return 0;
    const std::string world = value.substr(0, value.find('|'));
    return GetMenuHost().LoadGame(world.c_str(), SaveSlotFile(slot).c_str()) ? 1 : 0;
  }
  return CBaseFolder::OnCommand(command, param1, param2);
}

// ---- Save ----

int CFolderSave::Build() {
  RemoveAllControls();
  SetTitleById(7);
  AddTextItemWithFont(LoadString(361).c_str(), 46, 201, false, Font(true));
  AddTextItemWithFont(LoadString(556).c_str(), 0, 0, true, Font(true));
  const SaveIndex index = SaveIndex::Read();
  const std::vector<uint32_t> used = FindUsedSlots([&](uint32_t slot) { return index.HasSave(slot); });
  for (uint32_t n : used) {
    const SaveIndexEntry entry = ParseSaveIndexEntry(index.Value(n).c_str());
    // The offset is 46 on this screen, with slot 0, the quick save, at 46 itself and slot 3 at 49.
    if (auto* column = AddColumnText(n + 46, 202, false, Font(false))) {
      column->AddColumn(entry.name.c_str(), 330, 0);
      column->AddColumn(" ", 20, 0);
      column->AddColumn(entry.date.c_str(), 230, 0);
    }
  }
  // The first free slot: the used list holds every used slot below its first gap.
  uint32_t free = 1;
  while (free - 1 < used.size() && used[free - 1] == free) ++free;
  // A missing or blank string falls back to fixed text, so the free row can still be seen.
  std::string empty = LoadString(661);
  if (empty.empty()) empty = "Empty";
  // The row for the first free slot: with 1, 2 and 4 in use, free stops at 3 and the row sends 49.
  auto* column = AddColumnText(free + 46, 202, false, Font(false));
  if (column) {
    column->AddColumn(empty.c_str(), 330, 0);
    column->AddColumn(" ", 20, 0);
    column->AddColumn("", 230, 0);
  } else {
    drev::compat::GameLog(1, "[menu] the save screen has no room for the free slot %u", free);
  }
  SetSelection(0);
  const int result = CBaseFolder::Build();
  freshBuild_ = true;
  return result;
}

uint32_t CFolderSave::OnCommand(uint32_t command, uint32_t param1, uint32_t param2) {
  if (command < 46 || command > 46 + kMaxSlot) return CBaseFolder::OnCommand(command, param1, param2);
  MenuHost& host = GetMenuHost();
  // Saving is refused outside a world and during a cinematic; the command then returns 0 and
  // nothing is written.
  if (!host.IsInWorld() || host.IsCinematicLive()) return 0;
  const uint32_t slot = command - 46;
  // Stays empty for numbered slots, so ParseSaveIndexEntry falls back to the world as their name.
  // The quick save stores "mission,level" instead, or "-1,-1" when the host cannot tell.
  char detail[32] = {};
  if (slot == 0) {
    int32_t mission = -1, level = -1;
    if (!host.GetMissionLevel(&mission, &level)) mission = level = -1;
    std::snprintf(detail, sizeof detail, "%d,%d", mission, level);
  }
  char value[256];
  std::snprintf(value, sizeof value, "%s|%s|%ld", host.GetWorldName(), detail,
                static_cast<long>(static_cast<uint32_t>(std::time(nullptr))));
  // The slot's index entry goes in once the save is whole on disk.
  if (!host.SaveGame(SaveSlotFile(slot).c_str(), SlotKey(slot).c_str(), value)) return 0;
  // Reached only when SaveGame reports success; after a failure the state is left as it is.
  host.ChangeState(1);
  return 1;
}
