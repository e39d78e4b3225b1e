// The road into a mission: the mission list and "MissionsUnlocked", difficulty, the briefing
// with its voice and mission data, the objectives and the mission start, awards and the
// fixed pages.
#include <gtest/gtest.h>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_mission.h"
#include "game/drev/client/interface/menu_fixture.h"
#include "drev/shared/mission_mgr.h"
#include "support/assets/bute_builder.h"

namespace drev::test {
namespace {

// Walks the menu from the mission list to the mission start against a small made-up mission table,
// then checks the pages whose text is fixed. The constructor fills the client with the table,
// strings and world files and starts the mission manager, which has to happen before a test opens
// any folder. Tests open folders through the menu manager, send them commands by number, and read
// the results from the client's command list and the host's records. SelectedMission links the
// screens: the list writes it, and the briefing and objectives are shown for the mission it names.
class MissionMenuTest : public MenuTest {
 protected:
  MissionMenuTest() {
    ButeBuilder b;
    b.Tag("Mission0").Num("NameId", 900).Num("BriefingId", 910).Str("ObjectiveIds", "920,921").Str("Level0", "Worlds\\Quay");
    b.Tag("Mission1").Num("NameId", 901).Num("BriefingId", 911).Str("Level0", "Worlds\\Mill");
    b.Tag("Mission2").Num("NameId", 902).Str("Level0", "Worlds\\Gone");
    client.SetFile("Attributes\\Missions.txt", b.Text());
    // Missions 0 and 1 get a world file and mission 2 gets none, so its row has to stay disabled
    // however many missions are unlocked.
    client.SetFile("Worlds\\Quay.dat", "w");
    client.SetFile("Worlds\\Mill.dat", "w");
    client.strings[900] = "Quay";
    client.strings[901] = "Mill";
    client.strings[910] = "Brief the quay";
    client.strings[920] = "Find the boat";
    client.strings[921] = "Leave";
    missions.Init(&client, "Attributes\\Missions.txt");
  }
  // NoMissionsShowsOneDisabledLine has already called Term by the time this runs, so Term has to
  // bear a second call.
  ~MissionMenuTest() override { missions.Term(); }
  // Results are in control order and skip controls with other commands, so an index here is a
  // position among the matches and not a control index.
  static std::vector<bool> Enabled(CBaseFolder* f, uint32_t command) {
    std::vector<bool> out;
    for (int32_t i = 0; i < f->GetControlCount(); ++i)
      if (f->GetControl(i)->command == command) out.push_back(f->GetControl(i)->IsEnabled());
    return out;
  }

  CMissionMgr missions;
};

TEST_F(MissionMenuTest, TheMissionListEnablesUnlockedInstalledMissionsAndPicksOne) {
  Start("");
  struct Case {
    const char* unlocked;  // null: no variable
    std::vector<bool> enabled;
  };
  // A missing variable and "0" both still leave the first mission open. "3" unlocks all three, but
  // the third stays disabled for want of its world file.
  const Case cases[] = {{nullptr, {true, false, false}}, {"3", {true, true, false}}, {"0", {true, false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unlocked ? c.unlocked : "missing");
    client.vars.erase("MissionsUnlocked");
    if (c.unlocked) client.SetTextVar("MissionsUnlocked", c.unlocked);
    // Restarting the menus after the variable is set makes each case's list come up under its own
    // value.
    mgr.Term();
    mgr.Init(&client);
    CBaseFolder* list = Show(FOLDER_MISSION_LIST);
    EXPECT_EQ(Enabled(list, 40), c.enabled);
    EXPECT_EQ(static_cast<const drev::krgui::CKRGUITextItemCtrl*>(WithCommand(list, 40)[1])->GetString(0),
              std::string("2. Mill"));
  }
  CBaseFolder* list = mgr.GetCurrentFolder();
  list->SetSelection(1);
  list->OnCommand(40, 0, 0);
  // Both command parameters were 0, so the number comes from the selection. It counts from 0,
  // while the row's text counts from 1 ("2. Mill").
  EXPECT_EQ(client.commands.back(), "+SelectedMission 1");
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_DIFFICULTY);
  // The third difficulty sets 2 and opens the briefing.
  EXPECT_EQ(mgr.GetCurrentFolder()->OnCommand(102, 0, 0), 1u);
  EXPECT_EQ(host.difficulty, 2);
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_BRIEFING_SCREEN);
}

TEST_F(MissionMenuTest, NoMissionsShowsOneDisabledLine) {
  // The manager is emptied before the menus start, so the list finds no mission to offer.
  missions.Term();
  Start("");
  CBaseFolder* list = Show(FOLDER_MISSION_LIST);
  ASSERT_EQ(Enabled(list, 0).size(), 1u);
  EXPECT_FALSE(Enabled(list, 0)[0]);
}

TEST_F(MissionMenuTest, TheBriefingSpeaksWhileShownAndRebuildsMissionDataOnlyForAnotherMission) {
  Start("");
  client.SetTextVar("SelectedMission", "0");
  // Data left from a mission 5 must not survive: showing the briefing for mission 0 has to replace
  // it.
  host.missionData.Init(5);
  CBaseFolder* briefing = Show(FOLDER_BRIEFING_SCREEN);
  EXPECT_EQ(host.missionData.GetMissionNum(), 0);
  // The file name is built from the mission's BriefingId, 910.
  EXPECT_EQ(host.voices, (std::vector<std::string>{"voice\\910.wav"}));
  ASSERT_NE(briefing->GetContinueControl(), nullptr);
  EXPECT_EQ(briefing->GetSelectedControl(), briefing->GetContinueControl());
  // Leaving stops the voice; coming back for the same mission keeps the mission data.
  mgr.SetCurrentFolder(FOLDER_MAIN);
  EXPECT_EQ(host.killed, (std::vector<uintptr_t>{1}));
  // Weapon 3 serves as a marker. AddWeapon gives 0 if the weapon is already held and 1 if it was
  // added, so a second call tells whether the data was rebuilt.
  host.missionData.AddWeapon(3);
  Show(FOLDER_BRIEFING_SCREEN);
  EXPECT_EQ(host.missionData.AddWeapon(3), 0);  // still there: not rebuilt
  client.SetTextVar("SelectedMission", "1");
  mgr.SetCurrentFolder(FOLDER_MAIN);
  Show(FOLDER_BRIEFING_SCREEN);
  EXPECT_EQ(host.missionData.GetMissionNum(), 1);
  EXPECT_EQ(host.missionData.AddWeapon(3), 1);  // rebuilt for mission 1
  // Continue opens the objectives, which offer the start (no loadout screens) and start it.
  briefing->OnCommand(FCMD_CONTINUE, 0, 0);
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_OBJECTIVES);
  CBaseFolder* objectives = mgr.GetCurrentFolder();
  EXPECT_EQ(objectives->GetSelectedControl()->command, 48u);
  EXPECT_EQ(objectives->GetSelectedControl()->x, 452);
  EXPECT_EQ(objectives->GetSelectedControl()->y, 427);
  EXPECT_EQ(objectives->OnCommand(48, 0, 0), 1u);
  // The recorded number is the mission selected above, 1, not a count of starts.
  EXPECT_EQ(host.started, (std::vector<int32_t>{1}));
}

TEST_F(MissionMenuTest, TheObjectivesListEveryObjectiveAsADisabledRow) {
  Start("");
  client.SetTextVar("SelectedMission", "0");
  CBaseFolder* objectives = Show(FOLDER_OBJECTIVES);
  // Mission 0 names the objectives "920,921", so two groups are expected, one for each id.
  int groups = 0;
  for (int32_t i = 0; i < objectives->GetControlCount(); ++i)
    if (auto* g = dynamic_cast<CGroupCtrl*>(objectives->GetControl(i))) {
      ++groups;
      EXPECT_FALSE(g->IsEnabled());
      EXPECT_EQ(g->GetWidth(), 480);
    }
  EXPECT_EQ(groups, 2);
}

TEST_F(MissionMenuTest, FixedPagesShowTheirTexts) {
  Start("");
  struct Case {
    int32_t id;
    std::vector<std::string> texts;
  };
  const Case cases[] = {{FOLDER_AWARDS, {"Awards", "No awards yet"}},
                        {FOLDER_STATS, {"Player Statistics", "Missions Completed: 0", "Intel Found: 0"}},
                        {FOLDER_INTEL, {"Intelligence Items"}}};
  for (const Case& c : cases) {
    CBaseFolder* f = Show(c.id);
    std::vector<std::string> texts;
    // Text items with a command, such as the back control, are left out, so the comparison covers
    // just the page's own lines and their order.
    for (int32_t i = 0; i < f->GetControlCount(); ++i)
      if (auto* t = dynamic_cast<const drev::krgui::CKRGUITextItemCtrl*>(f->GetControl(i)); t && t->command == 0)
        texts.push_back(t->GetString(0));
    EXPECT_EQ(texts, c.texts) << c.id;
    EXPECT_NE(f->GetBackControl(), nullptr);
  }
  // The loop ended on the intelligence page, so the awards folder is fetched by id rather than as
  // the current one.
  EXPECT_EQ(mgr.GetFolderFromID(FOLDER_AWARDS)->GetSelectedIndex(), 0);
}

}  // namespace
}  // namespace drev::test
