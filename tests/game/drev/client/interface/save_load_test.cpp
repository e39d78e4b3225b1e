// The save index and the load and save screens in a temporary working folder (UTC): parsing
// index values, which slots are listed, the free slot, the quick save and the full list.
#include <gtest/gtest.h>

#include <cstdio>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_saves.h"
#include "game/drev/client/interface/menu_fixture.h"

namespace drev::test {
namespace {

using drev::krgui::CKRGUIColumnTextCtrl;

// Index entries with their files (slot 0 the quick save).
void WriteSaves(const std::vector<uint32_t>& slots, const std::vector<uint32_t>& withoutFile = {}) {
  std::filesystem::create_directories("Save");
  std::ofstream ini("Save/Save1001.ini");
  ini << "[DREV]\n";
  const auto entry = [&](uint32_t n, bool file) {
    char key[32];
    std::snprintf(key, sizeof key, "SaveGame%02u", n);
    ini << key << "=Worlds\\W" << n << "|" << (n == 0 ? "-1,-1" : "") << "|86400\n";
    if (file) TempWorkDir::Touch(n == 0 ? "Save/Quick.sav" : "Save/" + std::string(key).replace(0, 8, "Slot") + ".sav");
  };
  for (uint32_t n : slots) entry(n, true);
  for (uint32_t n : withoutFile) entry(n, false);
}

std::string ColumnName(const drev::krgui::CKRGUICtrl* c) {
  auto* column = dynamic_cast<const CKRGUIColumnTextCtrl*>(c);
  return column && !column->columns.empty() ? column->columns[0].text : "";
}

TEST(SaveIndexTest, ValuesGiveWorldNameAndLocalDate) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* value;
    const char* world;
    const char* name;
    const char* date;
  };
  const std::string longWorld(200, 'w');
  const Case cases[] = {
      {"Worlds\\Dock||86400", "Worlds\\Dock", "Worlds\\Dock", "01/02/70 00:00:00"},
      {"Worlds\\Dock|-1,-1|1700000000", "Worlds\\Dock", "-1,-1", "11/14/23 22:13:20"},
      {"Worlds\\Dock", "Worlds\\Dock", "Worlds\\Dock", ""},
      {"Worlds\\Dock|Pier|", "Worlds\\Dock", "Pier", ""},
      {"", "", "", ""},
      {"|a|b|c", "", "a", "01/01/70 00:00:00"},
  };
  for (const Case& c : cases) {
    const SaveIndexEntry e = ParseSaveIndexEntry(c.value);
    EXPECT_EQ(e.world, c.world) << c.value;
    EXPECT_EQ(e.name, c.name) << c.value;
    EXPECT_EQ(e.date, c.date) << c.value;
  }
  const SaveIndexEntry cut = ParseSaveIndexEntry((longWorld + "||").c_str());
  EXPECT_EQ(cut.world.size(), 127u);
  EXPECT_EQ(cut.name.size(), 127u);
  EXPECT_EQ(ParseSaveIndexEntry(nullptr).world, "");
}

TEST_F(MenuTest, ListsStopAfterThirtyTwoEmptySlotsAndSkipSlotsWithoutFiles) {
  Start("");
  struct Case {
    const char* what;
    std::vector<uint32_t> saved, indexOnly;
    std::vector<uint32_t> loadCommands;  // rows of the load screen after its headers
    std::vector<uint32_t> saveCommands;  // rows of the save screen, the free row last
  };
  const Case cases[] = {
      {"1, 2 and 40", {1, 2, 40}, {}, {48, 49}, {47, 48, 49}},
      {"1 to 3", {1, 2, 3}, {}, {48, 49, 50}, {47, 48, 49, 50}},
      {"2 deleted", {1, 3}, {2}, {48, 50}, {47, 49, 48}},
      {"none", {}, {}, {}, {47}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all("Save", ec);
    WriteSaves(c.saved, c.indexOnly);
    CBaseFolder* load = Show(FOLDER_LOAD_GAME);
    std::vector<uint32_t> rows;
    for (uint32_t command : Commands(load))
      if (command >= 46 && command < 600) rows.push_back(command);
    EXPECT_EQ(rows, c.loadCommands);
    CBaseFolder* save = Show(FOLDER_SAVE_GAME);
    rows.clear();
    for (uint32_t command : Commands(save))
      if (command >= 47 && command < 600) rows.push_back(command);
    EXPECT_EQ(rows, c.saveCommands);
    EXPECT_EQ(ColumnName(WithCommand(save, c.saveCommands.back())[0]), "Empty");
  }
  // Loading a listed slot loads its world from its file; an unindexed slot loads nothing.
  CBaseFolder* load = Show(FOLDER_LOAD_GAME);
  WriteSaves({1});
  EXPECT_EQ(load->OnCommand(48, 0, 0), 1u);
  EXPECT_EQ(load->OnCommand(49, 0, 0), 0u);
  EXPECT_EQ(load->OnCommand(47, 0, 0), 0u);
  EXPECT_EQ(host.loads, (std::vector<std::string>{"Worlds\\W1|Save\\Slot01.sav"}));
}

TEST_F(MenuTest, AQuickSaveOutsideAMissionIsNamedMinusOneAndReturnsToPlay) {
  Start("");
  CBaseFolder* save = Show(FOLDER_SAVE_GAME);
  // Outside a world, or during a cinematic, nothing is saved.
  EXPECT_EQ(save->OnCommand(46, 0, 0), 0u);
  host.inWorld = host.cinematic = true;
  EXPECT_EQ(save->OnCommand(46, 0, 0), 0u);
  host.cinematic = false;
  // A failed save leaves the index alone.
  host.saveResult = 0;
  EXPECT_EQ(save->OnCommand(47, 0, 0), 0u);
  EXPECT_EQ(ReadSaveIndex(1), "");
  host.saveResult = 1;
  EXPECT_EQ(save->OnCommand(46, 0, 0), 1u);
  EXPECT_EQ(host.states, (std::vector<int32_t>{1}));
  const std::string quick = ReadSaveIndex(0);
  EXPECT_EQ(quick.rfind("Worlds\\Dock|-1,-1|", 0), 0u) << quick;
  host.mission = 2;
  host.level = 1;
  EXPECT_EQ(save->OnCommand(47, 0, 0), 1u);
  EXPECT_EQ(ReadSaveIndex(1).rfind("Worlds\\Dock||", 0), 0u);
  EXPECT_EQ(save->OnCommand(46, 0, 0), 1u);
  EXPECT_EQ(ReadSaveIndex(0).rfind("Worlds\\Dock|2,1|", 0), 0u);
  EXPECT_EQ(host.saves, (std::vector<std::string>{"Save\\Slot01.sav", "Save\\Quick.sav", "Save\\Slot01.sav",
                                                  "Save\\Quick.sav"}));
  // The load screen lists the quick save under its header and toggles to the autosaves.
  CBaseFolder* load = Show(FOLDER_LOAD_GAME);
  ASSERT_EQ(WithCommand(load, 46).size(), 1u);
  EXPECT_EQ(ColumnName(WithCommand(load, 46)[0]), "2,1");
  EXPECT_EQ(load->OnCommand(CFolderLoad::kToggle, 0, 0), 1u);
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_LOAD_GAME);
  EXPECT_TRUE(WithCommand(load, 46).empty());
  EXPECT_EQ(load->OnCommand(CFolderLoad::kAutosaveBase, 0, 0), 0u);
}

TEST_F(MenuTest, AFullSaveListLogsTheMissingFreeRowAndTheLastSlotSavesNothing) {
  Start("");
  std::vector<uint32_t> slots;
  for (uint32_t n = 1; n <= 130; ++n) slots.push_back(n);
  WriteSaves(slots);
  CBaseFolder* save = Show(FOLDER_SAVE_GAME);
  EXPECT_EQ(save->GetControlCount(), CBaseFolder::kMaxControls);
  EXPECT_EQ(LogLinesWith("[menu] the save screen has no room for the free slot 131"), 1);
  // Slot 513 (all 512 used) lies beyond the save commands.
  host.inWorld = true;
  EXPECT_EQ(save->OnCommand(559, 0, 0), 0u);
  EXPECT_TRUE(host.saves.empty());
}

}  // namespace
}  // namespace drev::test
