// The selection screens: slot order, choosing and returning items, navigation, the loadout
// plan, the loadout chain with its commits, the inventory rows and the new-game list.
#include <gtest/gtest.h>

#include "drev/client/interface/folders/folder_loadout.h"
#include "drev/client/interface/folders/folder_mission.h"
#include "game/drev/client/interface/menu_fixture.h"
#include "drev/shared/mission_mgr.h"
#include "drev/client/interface/folders/selection_folder.h"
#include "support/assets/bute_builder.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {
namespace {

using Slot = CBaseSelectionFolder::Slot;

// A selection screen filled from the test's lists; it counts its commits.
class ListSelection : public CBaseSelectionFolder {
 public:
  // Hands the lists over in the order the test gave them, so any sorting seen later is the base
  // class's work.
  void FillLists() override {
    for (const Slot& s : slotsIn) AddSlot(s.id, s.locked);
    for (int32_t id : availableIn) AddAvailableItem(id);
  }
  // Only counts, which lets a test tell a committed visit from an abandoned one without looking at
  // mission data.
  void CommitSelection() override { ++commits; }
  std::string GetItemName(int32_t id) override { return "item" + std::to_string(id); }

  std::vector<Slot> slotsIn;
  std::vector<int32_t> availableIn;
  int commits = 0;
};

class SelectionTest : public MenuTest {
 protected:
  // Drives the folder by hand instead of showing it through the manager. The lists must be in
  // place before OnFocus(true), and the build is done once, so a test can call Open again on the
  // same folder with other lists.
  ListSelection* Open(std::vector<Slot> slots, std::vector<int32_t> available) {
    folder.Init(30);
    folder.SetFolderMgr(&mgr);
    folder.slotsIn = std::move(slots);
    folder.availableIn = std::move(available);
    if (!folder.IsBuilt()) folder.Build();
    folder.OnFocus(true);
    return &folder;
  }
  // (id, locked) of the slot rows in display order.
  std::vector<std::pair<int32_t, bool>> Rows() {
    // Reads the controls and not Slots(), because the two orders differ: a row's param1 is the
    // item id, or kEmptySlot, and a nonzero param2 marks it locked.
    std::vector<std::pair<int32_t, bool>> out;
    for (int32_t i = 0; i < folder.SlotRowCount(); ++i) {
      const auto* c = folder.GetControl(folder.FirstSlotRow() + i);
      out.push_back({static_cast<int32_t>(c->param1), c->param2 != 0});
    }
    return out;
  }
  // The ids of the available items as displayed, taken from the controls, to be compared with the
  // order in which they were added.
  std::vector<int32_t> Items() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < folder.ItemControlCount(); ++i)
      out.push_back(static_cast<int32_t>(folder.GetControl(folder.FirstItemControl() + i)->param1));
    return out;
  }

  ListSelection folder;
};

TEST_F(SelectionTest, SlotsShowLockedThenFilledThenEmptyAndChoicesMoveBetweenTheLists) {
  Start("");
  // The ids go in as 5, empty, 3, 1, empty. The rows come out as the locked 1 and 5 by id, then 3,
  // then the two empties, while the slot list underneath keeps the order given here.
  Open({{5, true}, {kEmptySlot, false}, {3, false}, {1, true}, {kEmptySlot, false}}, {9, 7});
  EXPECT_EQ(Rows(), (std::vector<std::pair<int32_t, bool>>{{1, true}, {5, true}, {3, false}, {kEmptySlot, false},
                                                           {kEmptySlot, false}}));
  EXPECT_EQ(Items(), (std::vector<int32_t>{7, 9}));
  // The empty rows say so and are never choosable.
  EXPECT_FALSE(folder.GetControl(folder.FirstSlotRow() + 3)->IsEnabled());

  struct Step {
    uint32_t command, param1, param2;
    std::vector<int32_t> slotIds;  // the slot list in its own order
    std::vector<int32_t> available;
  };
  // Each step starts from the result of the one before. Choosing 7 fills index 1, the first empty
  // entry; returning 3 empties index 2 without shifting its neighbours; 9 then takes index 2 and 3
  // ends up in the last slot.
  const Step steps[] = {
      {SCMD_ITEM, 7, 0, {5, 7, 3, 1, kEmptySlot}, {9}},           // the first empty entry in list order
      {SCMD_SLOT, 3, 0, {5, 7, kEmptySlot, 1, kEmptySlot}, {3, 9}},  // back in sorted place
      {SCMD_SLOT, 5, 1, {5, 7, kEmptySlot, 1, kEmptySlot}, {3, 9}},  // locked: nothing
      {SCMD_SLOT, kEmptySlot, 0, {5, 7, kEmptySlot, 1, kEmptySlot}, {3, 9}},
      {SCMD_ITEM, 9, 0, {5, 7, 9, 1, kEmptySlot}, {3}},
      {SCMD_ITEM, 3, 0, {5, 7, 9, 1, 3}, {}},
      {SCMD_ITEM, 3, 0, {5, 7, 9, 1, 3}, {}},  // every free slot full: nothing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.command << " " << s.param1);
    // The command counts as handled even when nothing moves, as with a locked slot, an empty row
    // or an item that finds no free slot.
    EXPECT_EQ(folder.OnCommand(s.command, s.param1, s.param2), 1u);
    std::vector<int32_t> ids;
    for (const Slot& slot : folder.Slots()) ids.push_back(slot.id);
    EXPECT_EQ(ids, s.slotIds);
    EXPECT_EQ(folder.Available(), s.available);
  }
}

TEST_F(SelectionTest, NavigationWrapsOverEnabledRowsItemsAndContinue) {
  Start("");
  Open({{4, false}, {kEmptySlot, false}}, {8});
  // Moving the selection does not change the lists, so these indices hold for the whole table. The
  // screen has slot 4, one disabled empty row, item 8 and the continue control.
  const int32_t slot = folder.FirstSlotRow(), item = folder.FirstItemControl(), cont = folder.ContinueIndex();
  ASSERT_GE(cont, 0);
  EXPECT_EQ(folder.GetSelectedIndex(), item);  // the first available item
  EXPECT_EQ(folder.NameControl()->GetString(0), std::string("item8"));
  const struct {
    // A pointer to member lets one table cover all four directions; the flag is the value the move
    // returns, false when the selection stays where it was.
    bool (CBaseSelectionFolder::*move)();
    int32_t from, to;
    bool moved;
  } cases[] = {
      {&CBaseSelectionFolder::OnUp, slot, cont, true},    // the first wraps to continue
      {&CBaseSelectionFolder::OnDown, cont, slot, true},  // continue wraps to the first enabled row
      {&CBaseSelectionFolder::OnDown, slot, item, true},  // the empty row is skipped
      {&CBaseSelectionFolder::OnLeft, item, slot, true},
      {&CBaseSelectionFolder::OnLeft, slot, slot, false},
      {&CBaseSelectionFolder::OnRight, slot, item, true},
      {&CBaseSelectionFolder::OnRight, item, item, false},
  };
  for (const auto& c : cases) {
    // Setting the start explicitly makes each row independent of where the previous move ended.
    folder.SetSelection(c.from);
    EXPECT_EQ((folder.*c.move)(), c.moved) << c.from;
    EXPECT_EQ(folder.GetSelectedIndex(), c.to) << c.from;
  }
  folder.SetSelection(slot);
  // SetSelection is followed by UpdateSelection here so that the name control catches up with the
  // new highlight, from item8 to item4.
  folder.UpdateSelection();
  EXPECT_EQ(folder.NameControl()->GetString(0), std::string("item4"));
  // Nothing to choose at all: the continue control is selected.
  Open({}, {});
  EXPECT_EQ(folder.GetSelectedIndex(), folder.ContinueIndex());
}

TEST_F(SelectionTest, EscapeLeavesWithoutCommittingAndAnyOtherLeavingCommits) {
  Start("");
  // Escape comes first and the loss of focus second, the order in which the folder has to remember
  // that the visit was abandoned. The second Open shows that this memory does not outlast the
  // visit: losing focus without Escape commits once.
  Open({{kEmptySlot, false}}, {2});
  folder.Escape();
  folder.OnFocus(false);
  EXPECT_EQ(folder.commits, 0);
  Open({{kEmptySlot, false}}, {2});
  folder.OnFocus(false);
  EXPECT_EQ(folder.commits, 1);
}

TEST(LoadoutPlanTest, PlansFollowTheMissionRules) {
  // The rules are, in order, the limit, the required ids, a further group that also yields entries
  // that are not free, the defaults, the ids on offer and the denied ids. An entry's flag is false
  // when the player cannot take it out.
  struct Case {
    const char* name;
    LoadoutRules rules;
    std::vector<int32_t> current, usable;
    std::vector<std::pair<int32_t, bool>> entries;  // (id, free)
    std::vector<int32_t> available;
    int32_t empty;
  };
  // With limit 2 and 4, 5, 6 required, the 6 is dropped; with 5 required but denied, only 4 stays
  // and 3 - 1 = 2 slots are empty. A single item on offer is placed at once and no empty slot is
  // left, whereas two stay on offer. Carried items replace the defaults. Usable 3, 7, 2 merge with
  // the offered 7 into 2, 3, 7 without a duplicate, and a limit of 0 discards even required items.
  const Case cases[] = {
      {"limit 8 gives five slots", {8, {}, {}, {}, {1, 2, 3, 4, 5, 6, 7}, {}}, {}, {}, {}, {1, 2, 3, 4, 5, 6, 7}, 5},
      {"required over the limit", {2, {4, 5, 6}, {}, {}, {}, {}}, {}, {}, {{4, false}, {5, false}}, {}, 0},
      {"required and denied", {3, {4, 5}, {}, {}, {6, 7}, {5}}, {}, {}, {{4, false}}, {6, 7}, 2},
      {"one available fills in", {3, {4}, {}, {}, {6}, {}}, {}, {}, {{4, false}, {6, true}}, {}, 0},
      {"two available stay", {3, {4}, {}, {}, {6, 7}, {}}, {}, {}, {{4, false}}, {6, 7}, 2},
      {"defaults without current", {3, {4}, {}, {8}, {6, 7}, {}}, {}, {}, {{4, false}, {8, true}}, {6, 7}, 1},
      {"current over defaults", {3, {4}, {}, {8}, {6, 7}, {}}, {9}, {}, {{4, false}, {9, true}}, {6, 7}, 1},
      {"usable merged sorted", {4, {}, {1}, {}, {7}, {}}, {}, {3, 7, 2}, {{1, false}}, {2, 3, 7}, 3},
      {"no slots", {0, {4}, {}, {}, {6}, {}}, {}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kMaxLoadoutSlots caps the mission's own limit, which is why the first case asks for 8 and
    // ends with 5 empty slots.
    const LoadoutPlan plan = BuildLoadoutPlan(c.rules, c.current, c.usable, kMaxLoadoutSlots);
    std::vector<std::pair<int32_t, bool>> entries;
    for (const auto& e : plan.entries) entries.push_back({e.id, e.free});
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(plan.available, c.available);
    EXPECT_EQ(plan.emptySlots, c.empty);
  }
}

// A mission with two weapons (one required, one default), a gadget already carried, one
// exclusive gear item to choose and one required gear item that is not exclusive.
class LoadoutMenuTest : public MenuTest {
 protected:
  LoadoutMenuTest() {
    // Records refer to each other by Name, while the screens show the string behind NameId. The
    // number in a tag is the id used throughout the tests: Weapon0, the Rifle, is 0 and the Camera
    // is 2.
    ButeBuilder w;
    w.Tag("Ammo0").Str("Name", "Slugs").Num("NameId", 700).Num("SelectionAmount", 30);
    w.Tag("Ammo1").Str("Name", "Film").Num("NameId", 701).Num("SelectionAmount", 5).Num("Type", 3);
    w.Tag("Ammo2").Str("Name", "Darts").Num("NameId", 702).Num("SelectionAmount", 12);
    w.Tag("Mod0").Str("Name", "Hush").Num("NameId", 710).Num("DescriptionId", 711);
    w.Tag("Gear0").Str("Name", "Mask").Num("NameId", 720).Num("Exclusive", 1);
    w.Tag("Gear1").Str("Name", "Badge").Num("NameId", 721).Num("Exclusive", 0);
    w.Tag("Weapon0").Str("Name", "Rifle").Num("NameId", 730).Numbered("AmmoName", {"Slugs"}).Numbered("ModName", {"Hush"});
    w.Tag("Weapon1").Str("Name", "Pistol").Num("NameId", 731).Numbered("AmmoName", {"Darts"}).Num("InfiniteAmmo", 1);
    w.Tag("Weapon2").Str("Name", "Camera").Num("NameId", 732).Num("Gadget", 1).Numbered("AmmoName", {"Film"});
    // Shares the Darts with the Pistol but lacks InfiniteAmmo, so the same ammunition is shown
    // with its amount here and without one there.
    w.Tag("Weapon3").Str("Name", "Shotgun").Num("NameId", 733).Numbered("AmmoName", {"Darts"});
    client.SetFile("Attributes\\Weapons.txt", w.Text());
    weapons.Init(&client, "Attributes\\Weapons.txt");
    ButeBuilder m;
    // Of the two weapon slots the required Rifle locks one and the default Pistol fills the other,
    // which leaves the Shotgun on offer. No gadgets or mods are set up, so those screens have
    // nothing to show.
    m.Tag("Mission0")
        .Num("NameId", 900)
        .Num("DescriptionId", 901)
        .Str("Photo", "interface\\photo0.pcx")
        .Str("Level0", "Worlds\\Quay")
        .Num("NumWeapons", 2)
        .Str("RequiredWeapons", "Rifle")
        .Str("DefaultWeapons", "Pistol")
        .Str("AllowedWeapons", "Shotgun")
        .Num("NumGear", 1)
        .Str("AllowedGear", "Mask")
        .Str("RequiredGear", "Badge");
    // This mission sets no loadout at all, so its only screen after the objectives is the
    // inventory.
    m.Tag("Mission1").Num("NameId", 902).Str("Level0", "Worlds\\Mill");
    m.Tag("Mission2").Num("NameId", 903).Str("Level0", "Worlds\\Quay");
    client.SetFile("Attributes\\Missions.txt", m.Text());
    client.SetFile("Worlds\\Quay.dat", "w");
    client.SetFile("Worlds\\Mill.dat", "w");
    // Each text is "s" followed by its id, so an expected string such as s730 shows directly which
    // string was looked up.
    for (int32_t id : {700, 701, 702, 710, 711, 720, 721, 730, 731, 732, 733, 900, 901, 902, 903})
      client.strings[id] = "s" + std::to_string(id);
    client.pictures["interface\\small_check-off.pcx"] = {10, 10};
    client.pictures["interface\\small_check-on.pcx"] = {10, 10};
    client.pictures["interface\\photo0.pcx"] = {64, 48};
    missions.Init(&client, "Attributes\\Missions.txt");
    host.missionData.Init(0);
  }
  // Runs before the base destructor, so the missions and then the weapons end while the folder
  // manager is still up; the two go in the reverse of their Init order.
  ~LoadoutMenuTest() override {
    missions.Term();
    weapons.Term();
  }
  // Lists the ids in carried order, not sorted, because the tests also check the order in which a
  // commit adds them.
  std::vector<int32_t> CarriedWeapons() {
    CWeaponData* list[64];
    std::vector<int32_t> out;
    for (int32_t i = 0, n = host.missionData.GetWeapons(list, 64); i < n; ++i) out.push_back(list[i]->m_nID);
    return out;
  }
  std::vector<int32_t> CarriedGear() {
    CGearData* list[64];
    std::vector<int32_t> out;
    for (int32_t i = 0, n = host.missionData.GetGear(list, 64); i < n; ++i) out.push_back(list[i]->m_nID);
    return out;
  }

  CWeaponMgr weapons;
  CMissionMgr missions;
};

TEST_F(LoadoutMenuTest, TheChainWalksAvailableScreensCommitsEachKindAndStarts) {
  Start("");
  // The selected mission travels as a text variable in the client, separate from the mission
  // number held in the host's mission data.
  client.SetTextVar("SelectedMission", "0");
  host.missionData.AddWeapon(2);  // a gadget carried already
  CBaseFolder* objectives = Show(FOLDER_OBJECTIVES);
  EXPECT_EQ(static_cast<CFolderObjectives*>(objectives)->GetNextFolder(), FOLDER_WEAPONS);
  EXPECT_EQ(objectives->GetSelectedControl()->command, 47u);  // skip

  objectives->OnCommand(FCMD_CONTINUE, 0, 0);
  ASSERT_EQ(mgr.GetCurrentFolderID(), FOLDER_WEAPONS);
  auto* weaponsFolder = static_cast<CBaseSelectionFolder*>(mgr.GetCurrentFolder());
  // Rifle locked, the pistol by default, the shotgun offered.
  ASSERT_EQ(weaponsFolder->Slots().size(), 2u);
  EXPECT_TRUE(weaponsFolder->Slots()[0].locked);
  EXPECT_EQ(weaponsFolder->Slots()[1].id, 1);
  EXPECT_EQ(weaponsFolder->Available(), (std::vector<int32_t>{3}));
  // Swap the pistol for the shotgun; Escape keeps the mission data.
  weaponsFolder->OnCommand(SCMD_SLOT, 1, 0);
  weaponsFolder->OnCommand(SCMD_ITEM, 3, 0);
  weaponsFolder->Escape();
  // Neither the default pistol nor the required rifle was added: entering the screen only proposes
  // a loadout, and the mission data changes on commit.
  EXPECT_EQ(CarriedWeapons(), (std::vector<int32_t>{2}));
  // Again, forwards this time: gadgets (none) and mods (none) are skipped.
  objectives->OnCommand(FCMD_CONTINUE, 0, 0);
  weaponsFolder->OnCommand(SCMD_SLOT, 1, 0);
  weaponsFolder->OnCommand(SCMD_ITEM, 3, 0);
  ASSERT_NE(weaponsFolder->GetContinueControl(), nullptr);
  weaponsFolder->OnCommand(FCMD_CONTINUE, 0, 0);
  ASSERT_EQ(mgr.GetCurrentFolderID(), FOLDER_GEAR);
  // Committing the weapons replaces only that kind. The Camera, id 2, keeps its place in front,
  // followed by the slots in order: the locked Rifle 0, then the chosen Shotgun 3.
  EXPECT_EQ(CarriedWeapons(), (std::vector<int32_t>{2, 0, 3}));  // the gadget kept

  // One gear slot and one exclusive item to choose for it.
  auto* gear = static_cast<CBaseSelectionFolder*>(mgr.GetCurrentFolder());
  ASSERT_EQ(gear->Slots().size(), 1u);
  EXPECT_EQ(gear->Slots()[0].id, kEmptySlot);
  // Only the exclusive Mask is offered. The Badge is required but not exclusive, so it takes up no
  // slot and appears in neither list.
  EXPECT_EQ(gear->Available(), (std::vector<int32_t>{0}));
  gear->OnCommand(SCMD_ITEM, 0, 0);
  gear->OnCommand(FCMD_CONTINUE, 0, 0);
  ASSERT_EQ(mgr.GetCurrentFolderID(), FOLDER_INVENTORY);
  EXPECT_EQ(CarriedGear(), (std::vector<int32_t>{0, 1}));  // the badge carried unseen

  // The inventory: weapon rows, "-" rows for mods and ammunition (no amount for infinite
  // ammunition), the gear; the start selected.
  auto* inventory = static_cast<CFolderInventory*>(mgr.GetCurrentFolder());
  EXPECT_EQ(inventory->GetSelectedControl(), inventory->StartControl());
  std::vector<std::string> rows;
  for (int32_t i = 0; i < inventory->ItemControlCount(); ++i) {
    const auto* c = inventory->GetControl(inventory->FirstItemControl() + i);
    std::string row;
    // Ammunition rows are groups of several text controls and the others are single texts. The
    // cast tells them apart, and each child's text is followed by a space, hence the trailing
    // space in "- 30 s700 ".
    if (const auto* g = dynamic_cast<const CGroupCtrl*>(c)) {
      for (const auto& child : g->Children())
        row += std::string(static_cast<const drev::krgui::CKRGUITextItemCtrl*>(child.control)->GetString(0)) + " ";
    } else {
      row = static_cast<const drev::krgui::CKRGUITextItemCtrl*>(c)->GetString(0);
    }
    rows.push_back(row);
  }
  // The Rifle brings 30 Slugs, the Shotgun 12 Darts and the Camera 5 Film, the amounts given as
  // SelectionAmount. The Camera comes after the weapons here although it is first in the carried
  // list, and the Rifle's mod has no row because none was picked up.
  EXPECT_EQ(rows, (std::vector<std::string>{"s730", "- 30 s700 ", "s733", "- 12 s702 ", "s732", "- 5 s701 ", "s720",
                                       "s721"}));
  EXPECT_EQ(inventory->RowCount(), 8);
  EXPECT_EQ(inventory->GetItemName(3000), "s700");
  inventory->OnCommand(FCMD_CONTINUE, 0, 0);
  // The mission started is number 0, the one named by the SelectedMission variable above.
  EXPECT_EQ(host.started, (std::vector<int32_t>{0}));
}

TEST_F(LoadoutMenuTest, InfiniteAmmunitionShowsNoAmountAndAnEmptyInventorySaysSo) {
  Start("");
  host.missionData.AddWeapon(1);
  CBaseFolder* inv = Show(FOLDER_INVENTORY);
  auto* inventory = static_cast<CFolderInventory*>(inv);
  ASSERT_EQ(inventory->ItemControlCount(), 2);
  const auto* ammoRow = dynamic_cast<const CGroupCtrl*>(inventory->GetControl(inventory->FirstItemControl() + 1));
  ASSERT_NE(ammoRow, nullptr);
  // A row with an amount has three children, such as "-", "30" and "s700"; for the Pistol's
  // infinite Darts the middle one is left out.
  ASSERT_EQ(ammoRow->Children().size(), 2u);  // bullet and name only
  // Init empties what is carried. The inventory must then be left and entered again to fill its
  // list anew, and the pointer stays good because the manager is not restarted in between.
  host.missionData.Init(1);
  mgr.SetCurrentFolder(FOLDER_MAIN);
  Show(FOLDER_INVENTORY);
  ASSERT_EQ(inventory->ItemControlCount(), 1);
  EXPECT_FALSE(inventory->GetControl(inventory->FirstItemControl())->IsEnabled());
  // The single disabled control is only a notice: it counts as an item control but not as a row.
  EXPECT_EQ(inventory->RowCount(), 0);
}

TEST_F(LoadoutMenuTest, TheNewGameListMarksCompletedMissionsAndPicksTheFirstOpenOne) {
  struct Case {
    const char* unlocked;  // null: no variable
    std::vector<bool> checked, enabled;
    int32_t selectedMission;  // -1: none of the rows
  };
  // With a value of n the first n missions are enabled and the first n - 1 are checked as
  // completed, so 3 checks missions 0 and 1 and selects 2. A missing variable behaves like 1, and
  // 0 leaves no mission to pick.
  const Case cases[] = {{nullptr, {false, false, false}, {true, false, false}, 0},
                        {"3", {true, true, false}, {true, true, true}, 2},
                        {"0", {false, false, false}, {false, false, false}, -1}};
  Start("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unlocked ? c.unlocked : "missing");
    // The client lives through all the cases, so the variable has to be erased for the missing
    // case to be truly missing.
    client.vars.erase("MissionsUnlocked");
    if (c.unlocked) client.SetTextVar("MissionsUnlocked", c.unlocked);
    // Rebuilds the folder so that its rows come from this case's variable and not from the
    // previous one.
    mgr.Term();
    mgr.Init(&client);
    auto* folder = static_cast<CFolderNew*>(Show(FOLDER_NEW_GAME));
    std::vector<bool> checked, enabled;
    for (int32_t i = 0; i < folder->ItemControlCount(); ++i) {
      auto* g = static_cast<CGroupCtrl*>(folder->GetControl(folder->FirstItemControl() + i));
      // The first child of a mission row is its check mark, and its selected state means
      // completed; whether the mission can be chosen is the state of the group itself.
      checked.push_back(g->Children()[0].control->IsSelected());
      enabled.push_back(g->IsEnabled());
    }
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(enabled, c.enabled);
    const auto* sel = folder->GetSelectedControl();
    // Mission rows carry commands from 46 upwards with the mission number in param1. No selection,
    // or a control with a lower command, counts as -1.
    EXPECT_EQ(sel && sel->command >= 46 ? static_cast<int32_t>(sel->param1) : -1, c.selectedMission);
  }
}

TEST_F(LoadoutMenuTest, ANewGamePicksItsMissionWithItsLoadoutAndThePhotoFollowsTheHighlight) {
  // Unlocks all three missions before the folder is first built, so OnDown can move from mission 0
  // to mission 1.
  client.SetTextVar("MissionsUnlocked", "3");
  Start("");
  auto* folder = static_cast<CFolderNew*>(Show(FOLDER_NEW_GAME));
  ASSERT_NE(folder->Photo(), nullptr);
  folder->SetSelection(folder->FirstItemControl());
  folder->UpdateSelection();
  // The highlighted mission drives the photo, the name and the description together. After
  // SetSelection that takes the explicit UpdateSelection, while OnDown below needs no such call.
  EXPECT_EQ(folder->ShownMission(), 0);
  EXPECT_STREQ(folder->Photo()->ImageName(CBitmapCtrl::kNormal), "interface\\photo0.pcx");
  EXPECT_EQ(folder->NameControl()->GetString(0), std::string("s900"));
  EXPECT_EQ(folder->DescriptionControl()->text, "s901");
  folder->OnDown();  // mission 1 has no photo
  EXPECT_EQ(folder->ShownMission(), 1);
  EXPECT_STREQ(folder->Photo()->ImageName(CBitmapCtrl::kNormal), "");

  // Starting from mission number 7 makes sure that the 0 found afterwards was set by the command.
  host.missionData.Init(7);
  EXPECT_EQ(folder->OnCommand(46, 0, 0), 1u);
  // The choice is passed on as a client command that sets the variable the objectives screen goes
  // by.
  EXPECT_EQ(client.commands.back(), "+SelectedMission 0");
  EXPECT_EQ(host.missionData.GetMissionNum(), 0);
  EXPECT_EQ(CarriedWeapons(), (std::vector<int32_t>{1, 0}));  // default, then required
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_BRIEFING_SCREEN);
}

TEST_F(LoadoutMenuTest, AMissionWithOnlyTheInventoryOffersTheStart) {
  Start("");
  client.SetTextVar("SelectedMission", "1");
  host.missionData.Init(1);
  CBaseFolder* objectives = Show(FOLDER_OBJECTIVES);
  // With no weapons, gadgets, mods or gear to choose, the chain goes straight to the inventory,
  // and command 48 is selected where the mission with a loadout selects 47.
  EXPECT_EQ(static_cast<CFolderObjectives*>(objectives)->GetNextFolder(), FOLDER_INVENTORY);
  EXPECT_EQ(objectives->GetSelectedControl()->command, 48u);
  // Skip in the other mission starts with the mission data as it stands.
  client.SetTextVar("SelectedMission", "0");
  host.missionData.Init(0);
  // Leaving and re-entering makes the objectives screen take up the newly selected mission.
  mgr.SetCurrentFolder(FOLDER_MAIN);
  objectives = Show(FOLDER_OBJECTIVES);
  EXPECT_EQ(objectives->OnCommand(47, 0, 0), 1u);
  EXPECT_EQ(host.started, (std::vector<int32_t>{0}));
  // Skipping commits no screen, so even the required Rifle is not carried.
  EXPECT_TRUE(CarriedWeapons().empty());
}

}  // namespace
}  // namespace drev::test
