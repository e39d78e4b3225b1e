// The main menu and the game-flow screens: the resume item, quitting and returning to play,
// the fixed and laid-out positions, the failure screen's rows and the save-file probe.
#include <gtest/gtest.h>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_flow.h"
#include "game/drev/client/interface/menu_fixture.h"

namespace drev::test {
namespace {

// Multiplayer and options share y 160 on purpose, which exercises the placing of the rows below
// them. The main menu lists its resume and multiplayer items only when this layout is loaded.
constexpr const char* kMenuLayout = R"([FolderMain]
SinglePlayerPos = (50, 100)
ResumePos = (50, 130)
MultiPlayerPos = (50, 160)
OptionsPos = (50, 160)
QuitPos = (50, 220)
VersionPos = (600, 460)
)";

TEST(SaveProbeTest, OnlyExactSaveExtensionsInTheFourFoldersCount) {
  struct Case {
    const char* file;
    bool expected;
  };
  // The extension counts in all lower or all upper case but not mixed, must end the name, and the
  // file must lie directly in the save folder. The null entry checks an empty directory.
  const Case cases[] = {
      {"Save/a.sav", true},       {"save/b.SAV", true},      {"drev/Save/c.sav", true}, {"drev/save/d.SAV", true},
      {"save/e.Sav", false},      {"Save/f.sav.bak", false}, {"Saves/g.sav", false},    {"Save/sub/h.sav", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps one case's file from satisfying the next.
    TempWorkDir work;
    if (c.file) TempWorkDir::Touch(c.file);
    EXPECT_EQ(AnySaveFilesExist(), c.expected) << (c.file ? c.file : "(none)");
  }
}

TEST_F(MenuTest, TheResumeItemFollowsThePlayAndTheSavesAndEscapeReturnsOnlyToLivePlay) {
  Start(kMenuLayout);
  struct Case {
    const char* what;
    bool inWorld;
    int32_t playerState;
    bool saves;
    uint32_t command;
    bool enabled;
    bool escapeReturns;
  };
  // The item carries command 7 only when the player is in the world with state 1; otherwise it
  // carries 8 and is enabled only if a save exists. For "dead, saves" that gives 8, enabled, and
  // Escape requests no state change.
  const Case cases[] = {
      {"in play", true, 1, false, 7, true, true},
      {"dead, saves", true, 2, true, 8, true, false},
      {"dying, no saves", true, 3, false, 8, false, false},
      {"outside, no saves", false, 1, false, 8, false, false},
      {"outside, saves", false, 1, true, 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // The cases share the fixture's one directory, so the previous case's save has to go first.
    std::filesystem::remove_all("save", ec);
    if (c.saves) TempWorkDir::Touch("save/x.sav");
    host.inWorld = c.inWorld;
    host.playerState = c.playerState;
    host.states.clear();
    // Moving to another folder first makes the following Show a real entry into the main menu,
    // after this case's host values are set.
    mgr.SetCurrentFolder(FOLDER_OPTIONS);
    auto* main = static_cast<CFolderMain*>(Show(FOLDER_MAIN));
    ASSERT_NE(main->GetResumeControl(), nullptr);
    EXPECT_EQ(main->GetResumeControl()->command, c.command);
    EXPECT_EQ(main->GetResumeControl()->IsEnabled(), c.enabled);
    main->Escape();
    EXPECT_EQ(host.states, c.escapeReturns ? std::vector<int32_t>{1} : std::vector<int32_t>{});
  }
}

TEST_F(MenuTest, TheMainMenuPlacesItsItemsFromTheLayoutOrAtItsFixedPlaces) {
  Start(kMenuLayout);
  CBaseFolder* main = Show(FOLDER_MAIN);
  EXPECT_EQ(Commands(main), (std::vector<uint32_t>{5, 8, 6, 9, 50, 10}));
  // Options and multiplayer on one line: quit 32 below "Feedback".
  EXPECT_EQ(WithCommand(main, 50)[0]->y, 220);
  // "Feedback" takes y 220, the place the layout gives to quit, and quit moves to 220 + 32 = 252.
  EXPECT_EQ(WithCommand(main, 10)[0]->y, 252);
  EXPECT_EQ(main->GetBackControl(), nullptr);
  // Ending both and restarting only the manager makes it build the main menu again with no layout
  // to read.
  mgr.Term();
  layout.Term();
  mgr.Init(&client);
  main = Show(FOLDER_MAIN);
  EXPECT_EQ(Commands(main), (std::vector<uint32_t>{5, 9, 50, 10}));
  std::vector<int32_t> ys;
  for (int32_t i = 0; i < main->GetControlCount(); ++i) ys.push_back(main->GetControl(i)->y);
  // The last three rows are 32 apart, while the first gap is 244 - 148 = 96, three such steps: the
  // space of the two items not listed here.
  EXPECT_EQ(ys, (std::vector<int32_t>{148, 244, 276, 308}));
  EXPECT_EQ(static_cast<CFolderMain*>(main)->GetResumeControl(), nullptr);
}

TEST_F(MenuTest, MenuCommandsSwitchQuitResumeAndContinueTheLastSave) {
  Start(kMenuLayout);
  CBaseFolder* main = Show(FOLDER_MAIN);
  main->OnCommand(5, 0, 0);
  EXPECT_EQ(mgr.GetCurrentFolderID(), 2);
  main->OnCommand(50, 0, 0);
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_FEEDBACK);
  main->OnCommand(10, 0, 0);
  main->OnCommand(11, 0, 0);
  // Commands 10 and 11 each ask the host to shut down, hence two.
  EXPECT_EQ(host.shutdowns, 2);
  // Continue: nothing saved yet (a player who died has only the level's autosave) opens the
  // load folder, then the index's entry loads.
  main = Show(FOLDER_MAIN);
  main->OnCommand(8, 0, 0);
  EXPECT_TRUE(host.loads.empty());
  EXPECT_EQ(LogLinesWith("[menu] there is no game to continue"), 1);
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_LOAD);
  std::filesystem::create_directories("Save");
  // The index value holds world and save file separated by a bar, the same form in which the host
  // records a load, so the expected string equals the entry.
  std::ofstream("Save/Save1001.ini") << "[DREV]\nContinue=Worlds\\Pier|Save\\Slot03.sav\n";
  main = Show(FOLDER_MAIN);
  main->OnCommand(8, 0, 0);
  EXPECT_EQ(host.loads, (std::vector<std::string>{"Worlds\\Pier|Save\\Slot03.sav"}));
  // The escape menu's first item returns to play.
  CBaseFolder* escape = Show(FOLDER_ESCAPE);
  EXPECT_EQ(escape->GetBackControl(), nullptr);
  EXPECT_EQ(Commands(escape), (std::vector<uint32_t>{7, 13, 14, 9, 43, 10}));
  escape->OnCommand(7, 0, 0);
  EXPECT_EQ(host.states, (std::vector<int32_t>{1}));
  escape->OnCommand(14, 0, 0);
  EXPECT_EQ(mgr.GetCurrentFolderID(), 25);
}

TEST_F(MenuTest, TheFailureScreenMovesItsRowsBelowAMessageAndRestartsTheLevel) {
  struct Case {
    uint32_t message;
    int32_t first;
  };
  // Message 0 and id 999, which has no string in the fixture, both leave the first row at 164. Id
  // 1013 has a text, so the rows move down by 36 to 200, 236 and 272.
  const Case cases[] = {{0, 164}, {999, 164}, {1013, 200}};
  Start("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    host.failureMessage = c.message;
    // Restarting the manager makes each case build the screen anew with its own message.
    mgr.Term();
    mgr.Init(&client);
    CBaseFolder* failure = Show(FOLDER_FAILURE);
    EXPECT_EQ(WithCommand(failure, 13)[0]->y, c.first);
    EXPECT_EQ(WithCommand(failure, 46)[0]->y, c.first + 36);
    EXPECT_EQ(WithCommand(failure, 43)[0]->y, c.first + 72);
    EXPECT_EQ(failure->GetSelectedControl()->command, 13u);
    EXPECT_NE(failure->GetBackControl(), nullptr);
  }
  CBaseFolder* failure = mgr.GetCurrentFolder();
  failure->OnCommand(46, 0, 0);
  EXPECT_EQ(host.restarts, 1);
  // The options folder is visited just before, yet Escape from the failure screen leads to the
  // main menu and not back to the options.
  mgr.SetCurrentFolder(FOLDER_OPTIONS);
  mgr.SetCurrentFolder(FOLDER_FAILURE);
  failure->Escape();
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_MAIN);
}

}  // namespace
}  // namespace drev::test
