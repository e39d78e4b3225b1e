/*
 * Drives the menu screens without a running game: a scripted host answers what the screens ask and
 * records what they request, while a recording client supplies fonts, strings and files. A test
 * sets the host's public fields, calls Start to bring up the layout, resources and folder manager
 * in that order, then uses Show to enter a folder and sends it commands. Results are read from the
 * host's vectors and counters or from the folder's controls. The registered host, the current
 * directory and the time zone are process-wide, so two of these fixtures must not be alive at
 * once.
 */
#pragma once
// The menu screens over the interface's recording client: a layout, the fonts, a folder
// manager with the menu factory, a scripted game host and a temporary working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_services.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_folders.h"
#include "drev/client/interface/folders/menu_host.h"
#include "drev/shared/mission_data.h"
#include "drev/client/interface/player_stats.h"

namespace drev::test {

// Requests are only recorded and do not feed back into the answers: ChangeState(1) appends to
// states but leaves playerState and inWorld alone, so a test moves the game along by setting those
// fields.
class FakeMenuHost : public MenuHost {
 public:
  bool IsInWorld() override { return inWorld; }
  int32_t GetPlayerState() override { return playerState; }
  bool IsCinematicLive() override { return cinematic; }
  bool ChangeState(int32_t state) override {
    states.push_back(state);
    return true;
  }
  // World and file are joined with a bar so that one string comparison checks both; neither
  // pointer may be null.
  int LoadGame(const char* world, const char* file) override {
    loads.push_back(std::string(world) + "|" + file);
    return loadResult;
  }
  // A save that goes out is at once whole on disk, and its slot entry is in the index.
  int SaveGame(const char* file, const char* slotKey, const char* slotValue) override {
    saves.push_back(file);
    // A zero saveResult leaves no file behind, and clearing writeSaveFiles gives a save that
    // reports success with nothing on disk.
    if (saveResult && writeSaveFiles) {
      std::string path = file;
      // On a POSIX system a backslash is an ordinary file name character, so Save\x.sav must
      // become Save/x.sav to land inside the folder. The stream does not create that folder; it
      // has to exist already.
      for (char& c : path)
        if (c == '\\') c = '/';
      std::ofstream(path) << "save";
      if (slotKey) drev::compat::WriteIniString("DREV", slotKey, slotValue, "Save\\Save1001.ini");
    }
    return saveResult;
  }
  // The comma expression counts the restart and then returns 1, whatever the count is.
  int RestartLevel() override { return ++restarts, 1; }
  const char* GetWorldName() override { return world.c_str(); }
  // A negative mission stands for no current mission, and the outputs are then left untouched.
  bool GetMissionLevel(int32_t* m, int32_t* l) override {
    if (mission < 0) return false;
    *m = mission;
    *l = level;
    return true;
  }
  uint32_t GetFailureMessage() override { return failureMessage; }
  void Shutdown() override { ++shutdowns; }
  int StartMission(int32_t mission) override {
    started.push_back(mission);
    return 1;
  }
  void SetDifficulty(int32_t d) override { difficulty = d; }
  // Handles count up from 1, so each voice gets its own and the entries in killed can be matched
  // to the voices played.
  uintptr_t PlayVoice(const char* file) override {
    voices.push_back(file);
    return ++lastVoice;
  }
  void KillSound(uintptr_t handle) override { killed.push_back(handle); }
  CMissionData* GetMissionData() override { return &missionData; }
  CPlayerStats* GetPlayerStats() override { return &stats; }
  bool GetShellSettings(int32_t* d, bool* fade) override {
    if (!hasShell) return false;
    *d = shellDifficulty;
    *fade = fadeBodies;
    return true;
  }
  void SetFadeBodies(bool on) override { fadeBodies = on; }
  bool IsVrModeActive() override { return vr; }
  void GetVrDisplayCaps(uint8_t caps[3]) override {
    for (int i = 0; i < 3; ++i) caps[i] = vrCaps[i];
  }
  std::vector<std::string> GetControllerNames() override { return controllers; }

  bool inWorld = false;
  int32_t playerState = 1;
  bool cinematic = false;
  int loadResult = 1, saveResult = 1;
  bool writeSaveFiles = true;
  std::string world = "Worlds\\Dock";
  int32_t mission = -1, level = -1;
  uint32_t failureMessage = 0;
  int restarts = 0, shutdowns = 0;
  std::vector<int32_t> states;
  std::vector<std::string> loads, saves;
  std::vector<int32_t> started;
  // Stays -1 until SetDifficulty is called, which tells an unset difficulty from a chosen 0.
  int32_t difficulty = -1;
  std::vector<std::string> voices;
  std::vector<uintptr_t> killed;
  uintptr_t lastVoice = 0;
  CMissionData missionData;
  CPlayerStats stats;
  bool hasShell = false;
  int32_t shellDifficulty = 1;
  bool fadeBodies = false;
  bool vr = false;
  uint8_t vrCaps[3] = {1, 1, 1};
  std::vector<std::string> controllers;
};

// A fresh working folder for the test's saves; the previous one is restored after.
class TempWorkDir {
 public:
  // The old directory has to be read before the switch. mkdtemp overwrites the X characters in
  // place, which is why the pattern is a writable array.
  TempWorkDir() {
    old_ = std::filesystem::current_path();
    char pattern[] = "/tmp/menutestXXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::current_path(dir_);
  }
  // Steps out of the folder before deleting it; the error_code overload keeps a failed delete from
  // throwing out of a destructor.
  ~TempWorkDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
  }

 private:
  std::filesystem::path old_, dir_;
};

class MenuTest : public ::testing::Test {
 protected:
  static constexpr const char* kLayoutFile = "Attributes\\Layout.txt";

  // The time zone is pinned so that local times do not depend on the machine, and tzset makes the
  // new TZ value take effect.
  MenuTest() {
    LogRing::Instance().ResetForTest();
    setenv("TZ", "UTC", 1);
    tzset();
    SetMenuHost(&host);
    InstallMenuFolders();
    client.fonts = {{"FONT_SMALL_0", 10}, {"FONT_MED_0", 12}, {"FONT_LARGE_0", 16}, {"FONT_TITLE", 20},
                    {"FONT_HELP", 8}};
    client.strings = {{2, "Menu"},    {16, "Single"}, {17, "Multi"},  {18, "Options"}, {20, "Quit"},
                      {21, "New"},    {22, "Load"},   {23, "Save"},   {102, "Resume"}, {128, "Main menu"},
                      {360, "Quick"}, {556, "Slots"}, {1013, "You died"}};
  }
  // Shuts down in the reverse order of Start. The host pointer is cleared because the host member
  // is destroyed right after this body.
  ~MenuTest() override {
    mgr.Term();
    res.Term();
    layout.Term();
    SetMenuHost(nullptr);
  }
  // Empty text leaves the layout uninitialised, which is how a test gets the screens at their
  // built-in positions.
  void Start(const std::string& layoutText) {
    if (!layoutText.empty()) {
      client.SetFile(kLayoutFile, layoutText);
      layout.Init(&client, kLayoutFile);
    }
    res.Init(&client);
    mgr.Init(&client);
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failed
  // switch the result is whichever folder is current.
  CBaseFolder* Show(int32_t id) {
    EXPECT_EQ(mgr.SetCurrentFolder(id), 1) << id;
    return mgr.GetCurrentFolder();
  }
  // The texts of a folder's listed controls that carry the command.
  static std::vector<const drev::krgui::CKRGUICtrl*> WithCommand(CBaseFolder* f, uint32_t command) {
    std::vector<const drev::krgui::CKRGUICtrl*> out;
    for (int32_t i = 0; i < f->GetControlCount(); ++i)
      if (f->GetControl(i)->command == command) out.push_back(f->GetControl(i));
    return out;
  }
  static std::vector<uint32_t> Commands(CBaseFolder* f) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < f->GetControlCount(); ++i) out.push_back(f->GetControl(i)->command);
    return out;
  }

  // Declared first so that the temporary directory is entered before the other members are built
  // and left only after they are destroyed.
  TempWorkDir work;
  FakeMenuHost host;
  InterfaceTestClient client;
  CLayoutMgr layout;
  CInterfaceResMgr res;
  CFolderMgr mgr;
};

}  // namespace drev::test
