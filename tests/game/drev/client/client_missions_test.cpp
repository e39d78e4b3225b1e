// Missions, saves and continue: level and mission advances, the missions unlocked, the level
// autosave's name and header, the save request with its continue entry, loads the server
// refuses, and the client data the server hands back.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string>

#include "app/base/file_replace.h"
#include "drev/client/client_utilities.h"
#include "engine/server/object_save.h"
#include "shell_fixture.h"
#include "support/assets/bute_builder.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

// Seven missions: the first of three levels, the third not installed (its world is missing).
std::string CampaignText() {
  ButeBuilder b;
  b.Tag("Mission0")
      .Str("Photo", "Interface\\Photos\\A.pcx")
      .Str("Level0", "Worlds\\A1")
      .Str("Level1", "Worlds\\A2")
      .Str("Level2", "Worlds\\A3");
  b.Tag("Mission1").Str("Level0", "Worlds\\B1");
  b.Tag("Mission2").Str("Level0", "Worlds\\C1");
  for (int m = 3; m < 7; ++m) b.Tag("Mission" + std::to_string(m)).Str("Level0", "Worlds\\D" + std::to_string(m));
  return b.Text();
}

class MissionTest : public ShellTest {
 protected:
  MissionTest() : previous_(fs::current_path()) {
    fs::current_path(dir_.path());
    client.SetFile("Attributes\\Missions.txt", CampaignText());
    for (const char* world : {"A1", "A2", "A3", "B1", "D3", "D4", "D5", "D6"})
      client.SetFile(std::string("Worlds\\") + world + ".dat", "world");
  }
  ~MissionTest() override { fs::current_path(previous_); }

  LoadGameBody LastLoad() {
    LoadGameBody body;
    const std::vector<SentMessage> loads = client.Sent(MID_LOAD_GAME);
    if (loads.empty()) return body;
    IKRMessage* msg = MakeMessage([&](IKRMessage* m) {
      m->WriteData(loads.back().bytes.data(), static_cast<uint32_t>(loads.back().bytes.size()));
    });
    ReadLoadGame(msg, &body);
    msg->Release();
    return body;
  }

  TempDir dir_;
  fs::path previous_;
};

// What a level exit does in each situation: the result, and what the next step then runs.
TEST_F(MissionTest, AdvanceToNextMissionLevel) {
  struct Case {
    const char* name;
    const char* world;  // loaded first
    int calls;          // level exits before the step
    int result;         // of the last exit
    const char* next;   // world the next step loads; null: none
    uint8_t loadType;
    int32_t stateAfter;
    const char* log;
  } cases[] = {
      {"next level", "Worlds\\A1", 1, 0, "Worlds\\A2", LOAD_NEXT_LEVEL, GS_LOADING,
       "[f449-advance] mission=0 level=0 numLevels=3 pending=0 custom=0 -> action=1 next=1"},
      {"a second exit before the world is entered", "Worlds\\A1", 2, 2, "Worlds\\A2", LOAD_NEXT_LEVEL, GS_LOADING,
       "[f449-advance] mission=0 level=1 numLevels=3 pending=1 custom=0 -> action=0 next=1"},
      {"the mission's last level: the next mission's briefing", "Worlds\\A3", 1, 0, nullptr, 0, GS_FOLDER,
       "[f449-advance] mission=0 level=2 numLevels=3 pending=0 custom=0 -> action=2 next=3"},
      {"the next mission is not installed: the campaign ends", "Worlds\\B1", 1, 1, nullptr, 0, GS_FOLDER,
       "[missions] mission 2 is not installed \xE2\x80\x94 ending the campaign at 1"},
      {"the last mission", "Worlds\\D6", 1, 1, nullptr, 0, GS_FOLDER,
       "[f449-advance] mission=6 level=0 numLevels=1 pending=0 custom=0 -> action=2 next=1"},
      {"a custom level", "Worlds\\Elsewhere", 1, 1, nullptr, 0, GS_FOLDER, nullptr},
      {"a custom level, twice", "Worlds\\Elsewhere", 2, 2, nullptr, 0, GS_FOLDER, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    ASSERT_EQ(shell->LoadWorld(c.world, nullptr, nullptr, LOAD_NEW_MISSION), 1);
    EnterPlaying();
    client.sent.clear();
    client.commands.clear();
    LogRing::Instance().ResetForTest();
    int result = -1;
    for (int i = 0; i < c.calls; ++i) result = shell->AdvanceToNextMissionLevel();
    EXPECT_EQ(result, c.result);
    if (c.log) {
      EXPECT_TRUE(Logged(c.log)) << c.log;
    }
    EXPECT_TRUE(client.Sent(MID_LOAD_GAME).empty()) << "nothing loads inside the exit";
    Step(5);
    EXPECT_EQ(client.Sent(MID_LOAD_GAME).size(), c.next ? 1u : 0u);
    if (c.next) {
      EXPECT_STREQ(LastLoad().world, c.next);
      EXPECT_EQ(LastLoad().loadType, c.loadType);
    }
    EXPECT_EQ(shell->Interface().GetGameState(), c.stateAfter);
    if (std::string(c.name).find("briefing") != std::string::npos) {
      // The finished mission's unlocks are written first (nothing owned: nothing usable).
      EXPECT_EQ(client.commands, (std::vector<std::string>{"+CanUseWeapons 0000", "+CanUseMods 00",
                                                           "+CanUseGear 00", "+SelectedMission 1"}));
      EXPECT_EQ(shell->Interface().GetCurrentFolder(), FOLDER_BRIEFING);
      EXPECT_FALSE(shell->IsInWorld());
    }
    shell->OnEngineTerm();
    DeleteClientShell(shell);
    shell = nullptr;
    client.connected = false;
  }
  // A mission index without a record, and no mission manager at all.
  ASSERT_TRUE(Start());
  shell->SetMissionLevel(9, 0);
  EXPECT_EQ(shell->AdvanceToNextMissionLevel(), 3);
  shell->OnEngineTerm();
  DeleteClientShell(shell);
  shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
  EXPECT_EQ(shell->AdvanceToNextMissionLevel(), 3);
  EXPECT_EQ(shell->StartMission(0), 0);
  EXPECT_EQ(shell->LoadCurrentLevel(), 0);
}

// A world of mission m unlocks m + 1 missions: nothing is written while enough are.
TEST_F(MissionTest, MissionsUnlocked) {
  ASSERT_TRUE(Start());
  client.vars["MissionsUnlocked"] = 5;
  shell->LoadWorld("Worlds\\C1", nullptr, nullptr, LOAD_NEW_MISSION);
  EXPECT_TRUE(client.commands.empty());
  EXPECT_TRUE(client.configWrites.empty());
  shell->LoadWorld("Worlds\\D6", nullptr, nullptr, LOAD_NEW_MISSION);
  EXPECT_EQ(client.commands, std::vector<std::string>{"+MissionsUnlocked 7"});
  EXPECT_EQ(client.configWrites, std::vector<std::string>{"autoexec.cfg"});
  // Missing: one is unlocked.
  client.vars.clear();
  client.commands.clear();
  shell->LoadWorld("Worlds\\A2", nullptr, nullptr, LOAD_NEXT_LEVEL);
  EXPECT_TRUE(client.commands.empty());
  shell->LoadWorld("Worlds\\B1", nullptr, nullptr, LOAD_NEW_MISSION);
  EXPECT_EQ(client.commands, std::vector<std::string>{"+MissionsUnlocked 2"});
}

TEST(AutosaveNameTest, BaseNameInLowerCaseCut) {
  EXPECT_EQ(CGameClientShell::AutosaveNameFor("Worlds\\DemoAnnex"), "Save\\Autosave_demoannex.sav");
  EXPECT_EQ(CGameClientShell::AutosaveNameFor("Worlds\\M02S01"), "Save\\Autosave_m02s01.sav");
  EXPECT_EQ(CGameClientShell::AutosaveNameFor("Worlds/Dock/Pier_B"), "Save\\Autosave_pier_b.sav");
  EXPECT_EQ(CGameClientShell::AutosaveNameFor("\xC3\x84RZ"), "Save\\Autosave_\xC3\x84rz.sav") << "A to Z only";
  const std::string name = CGameClientShell::AutosaveNameFor(("Worlds\\" + std::string(200, 'Q')).c_str());
  EXPECT_EQ(name.size(), 127u);
  EXPECT_EQ(name.substr(name.size() - 6), "qq.sav");
}

// The level's autosave loads (load type 3) only when its header names this world, within the
// bytes read; otherwise the level starts afresh (load type 1).
TEST_F(MissionTest, RestartLevelReadsTheAutosaveHeader) {
  ASSERT_TRUE(Start());
  // A world of no mission whose base name fills the 71 header bytes after byte 8.
  const std::string longWorld = "Worlds\\" + std::string(71, 'l');
  struct Case {
    const char* name;
    std::string world;
    std::string header;
    bool restore;
  } cases[] = {
      {"no autosave", "Worlds\\A2", "", false},
      {"short", "Worlds\\A2", std::string("NSV1\x0e\0\0\0A2\0", 11), false},
      {"wrong magic", "Worlds\\A2", std::string("NSV2\x0e\0\0\0A2\0", 12), false},
      {"another world", "Worlds\\A2", std::string("NSV1\x0e\0\0\0B1\0\0", 12), false},
      {"this world in other letters", "Worlds\\A2", std::string("NSV1\x0e\0\0\0a2\0\0", 12), true},
      // The engine writes the world's folders below the worlds folder into the header.
      {"this world below a folder", "Worlds\\Dock\\Pier", std::string("NSV1\x0e\0\0\0Dock/Pier\0", 18), true},
      {"another folder's world of the same base name", "Worlds\\Dock\\Pier",
       std::string("NSV1\x0e\0\0\0Yard/Pier\0", 18), false},
      {"the name runs past the bytes read", longWorld,
       std::string("NSV1\x0e\0\0\0", 8) + std::string(71, 'l') + std::string("\0\0\0\0", 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("Save");
    const std::string autosave = CGameClientShell::AutosaveNameFor(c.world.c_str());
    if (!c.header.empty()) {
      fs::create_directories("Save");
      std::ofstream("Save/" + autosave.substr(5), std::ios::binary) << c.header;
    }
    shell->LoadWorld(c.world.c_str(), nullptr, nullptr, LOAD_NEW_MISSION);
    client.sent.clear();
    EXPECT_EQ(shell->RestartLevel(), 1);
    const LoadGameBody load = LastLoad();
    EXPECT_EQ(load.loadType, c.restore ? LOAD_RESTORE : LOAD_NEW_MISSION);
    // Restored: this world from its autosave; afresh: the current mission's level (mission 0
    // level 1 all along; the long world belongs to no mission).
    EXPECT_EQ(std::string(load.world), c.restore ? c.world : std::string("Worlds\\A2"));
    EXPECT_EQ(std::string(load.saveFile), c.restore ? autosave : " ");
  }
  // A world of no mission without its autosave has nothing to restart.
  shell->LoadWorld("Worlds\\Elsewhere", nullptr, nullptr, LOAD_NEW_MISSION);
  shell->SetMissionLevel(9, 0);
  client.sent.clear();
  EXPECT_EQ(shell->RestartLevel(), 0);
  EXPECT_TRUE(client.Sent(MID_LOAD_GAME).empty());
}

// The save request carries the file and the client data; the continue entry, the world and the
// file, follows once the server reports the save written.
TEST_F(MissionTest, SaveGameWritesTheContinueEntry) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(shell->SaveGame(nullptr), 0);
  shell->SetWorldName("m01s01");
  shell->SetDifficulty(3);
  ASSERT_EQ(client.Sent(MID_DIFFICULTY).size(), 1u);
  EXPECT_EQ(client.Sent(MID_DIFFICULTY)[0].bytes, std::vector<uint8_t>{3});
  EXPECT_EQ(GetGameVarInt("Difficulty", 1), 3);
  shell->SetViewAngles(0.25f, -1.5f);
  shell->Interface().PlayerStats().AddObjective(41);
  shell->GetWeaponModel().Create(&client, 0, 1);
  client.sent.clear();
  EXPECT_EQ(shell->SaveGame("Save\\Quick.sav"), 1);
  Deliver(MID_SAVE_WRITTEN, [](IKRMessage* m) { WriteSaveWritten(m, "Save\\Quick.sav"); });
  char entry[256];
  drev::compat::ReadIniString("DREV", "Continue", "", entry, sizeof entry, "Save\\Save1001.ini");
  EXPECT_STREQ(entry, "m01s01|Save\\Quick.sav");
  const std::vector<SentMessage> saves = client.Sent(MID_SAVE_GAME);
  ASSERT_EQ(saves.size(), 1u);
  IKRMessage* msg = MakeMessage(
      [&](IKRMessage* m) { m->WriteData(saves[0].bytes.data(), static_cast<uint32_t>(saves[0].bytes.size())); });
  SaveGameBody body;
  ReadSaveGame(msg, &body);
  msg->Release();
  EXPECT_STREQ(body.saveFile, "Save\\Quick.sav");
  EXPECT_EQ(body.clientData.currentAmmo, 1.0f);
  EXPECT_EQ(body.clientData.data.kind, 2);
  EXPECT_EQ(body.clientData.data.difficulty, 3);
  EXPECT_EQ(body.clientData.data.pitch, 0.25f);
  EXPECT_EQ(body.clientData.data.yaw, -1.5f);
  ASSERT_EQ(body.clientData.data.objectiveCount, 1);
  EXPECT_EQ(body.clientData.data.objectives[0], 41u);
  ClearGameVars();
}

// The save index names a save only once the server has written it whole: a failed save leaves
// the index as it was, answers come in the order of the requests, a save kept out of the
// index touches nothing, and a save the server made of its own accord (the level's autosave,
// newer than any before it) is what Continue leads to.
TEST_F(MissionTest, TheIndexNamesASaveOnceTheServerWroteIt) {
  enum Kind { kSave, kSaveKeepingIndex, kWritten, kFailed, kWorld };
  struct Step {
    Kind kind;
    const char* text;  // the file, or the world entered
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* continueEntry;  // "" when none
    const char* slotEntry;      // SaveGame05, "" when none
  };
  const Case cases[] = {
      {"asked, not answered yet", {{kSave, "Save\\Slot05.sav"}}, "", ""},
      {"written", {{kSave, "Save\\Slot05.sav"}, {kWritten, "Save\\Slot05.sav"}},
       "Worlds\\Room|Save\\Slot05.sav", "Worlds\\Room||7"},
      {"answered in another letter case", {{kSave, "Save\\Slot05.sav"}, {kWritten, "SAVE\\slot05.SAV"}},
       "Worlds\\Room|Save\\Slot05.sav", "Worlds\\Room||7"},
      {"failed", {{kSave, "Save\\Slot05.sav"}, {kFailed, ""}}, "", ""},
      {"the first failed, the second written",
       {{kSave, "Save\\Slot05.sav"}, {kSave, "Save\\Quick.sav"}, {kFailed, ""}, {kWritten, "Save\\Quick.sav"}},
       "Worlds\\Room|Save\\Quick.sav", ""},
      {"the first never answered, the second written",
       {{kSave, "Save\\Slot05.sav"}, {kSave, "Save\\Quick.sav"}, {kWritten, "Save\\Quick.sav"}},
       "Worlds\\Room|Save\\Quick.sav", ""},
      {"kept out of the index", {{kSaveKeepingIndex, "Save\\Aside.sav"}, {kWritten, "Save\\Aside.sav"}}, "", ""},
      {"the next level's autosave after the room's save",
       {{kSave, "Save\\Slot05.sav"},
        {kWritten, "Save\\Slot05.sav"},
        {kWorld, "Worlds\\Annex"},
        {kWritten, "Save\\Autosave_annex.sav"}},
       "Worlds\\Annex|Save\\Autosave_annex.sav", "Worlds\\Room||7"},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("Save");
    shell->SetWorldName("Worlds\\Room");
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case kSave: {
          const bool slot = std::string(step.text) == "Save\\Slot05.sav";
          EXPECT_EQ(shell->SaveGame(step.text, true, slot ? "SaveGame05" : nullptr, "Worlds\\Room||7"), 1);
          break;
        }
        case kSaveKeepingIndex:
          EXPECT_EQ(shell->SaveGame(step.text, false), 1);
          break;
        case kWritten:
          Deliver(MID_SAVE_WRITTEN, [&](IKRMessage* m) { WriteSaveWritten(m, step.text); });
          break;
        case kFailed:
          Deliver(MID_SERVER_FAILURE, [](IKRMessage* m) { WriteByteBody(m, SERVER_FAILURE_SAVE); });
          break;
        case kWorld:
          shell->SetWorldName(step.text);
          break;
      }
    }
    char entry[256];
    drev::compat::ReadIniString("DREV", "Continue", "", entry, sizeof entry, "Save\\Save1001.ini");
    EXPECT_STREQ(entry, c.continueEntry);
    drev::compat::ReadIniString("DREV", "SaveGame05", "", entry, sizeof entry, "Save\\Save1001.ini");
    EXPECT_STREQ(entry, c.slotEntry);
    // What is left unanswered is dropped with the next case's failures.
    for (int i = 0; i < 4; ++i)
      Deliver(MID_SERVER_FAILURE, [](IKRMessage* m) { WriteByteBody(m, SERVER_FAILURE_SAVE); });
  }
}

// A slot save stopped anywhere, by a kill or as on a full disk, at any byte of the save file
// or of the index writes that follow it (the server writes the save, then tells the client,
// which names it in the index): after the next start's clean-up the index parses, Continue
// and the slot's entry each lead to a whole save, the old one or the new one, and no
// temporary file is left.
TEST_F(MissionTest, ASlotSaveStoppedAnywhereLeavesTheIndexOnWholeSaves) {
  ASSERT_TRUE(Start());
  const std::vector<uint8_t> room(40, 'r'), oldSlot(48, 'o'), fresh(56, 'n');
  const auto bytesOf = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto put = [](const char* path, const void* bytes, size_t n) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(bytes), n);
  };
  const std::string index =
      "[DREV]\nSaveGame02=Worlds\\Room||1\nSaveGame09=Worlds\\Room||2\nContinue=Worlds\\Room|Save\\Slot02.sav\n";
  const std::regex line(R"(\[[A-Za-z0-9]+\]|[A-Za-z0-9]+=.*)");
  shell->SetWorldName("Worlds\\Annex");
  for (const bool kill : {true, false}) {
    bool finished = false;
    for (size_t budget = 0; !finished && budget < 4096; ++budget) {
      SCOPED_TRACE(std::string(kill ? "killed" : "failing") + " after " + std::to_string(budget));
      fs::remove_all("Save");
      fs::create_directories("Save");
      put("Save/Slot02.sav", room.data(), room.size());
      put("Save/Slot09.sav", oldSlot.data(), oldSlot.size());
      put("Save/Save1001.ini", index.data(), index.size());
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        drev::engine::SetReplaceFaultForTest(budget, kill);
        shell->SaveGame("Save\\Slot09.sav", true, "SaveGame09", "Worlds\\Annex||3");
        if (drev::compat::WriteFileReplacing("Save/Slot09.sav", fresh, "SaveObjects"))
          Deliver(MID_SAVE_WRITTEN, [](IKRMessage* m) { WriteSaveWritten(m, "Save\\Slot09.sav"); });
        else
          Deliver(MID_SERVER_FAILURE, [](IKRMessage* m) { WriteByteBody(m, SERVER_FAILURE_SAVE); });
        _exit(drev::engine::ReplaceFaultBudgetForTest() > 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (kill) {
        ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
        if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), SIGKILL);
      }
      finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;

      drev::compat::RemoveStaleSaveTemps();  // what the next start does
      for (const fs::directory_entry& e : fs::directory_iterator("Save"))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
      std::ifstream in("Save/Save1001.ini");
      for (std::string text; std::getline(in, text);) EXPECT_TRUE(std::regex_match(text, line)) << text;
      char entry[256];
      drev::compat::ReadIniString("DREV", "Continue", "", entry, sizeof entry, "Save\\Save1001.ini");
      if (std::string(entry) == "Worlds\\Room|Save\\Slot02.sav") {
        EXPECT_EQ(bytesOf("Save/Slot02.sav"), room);
      } else {
        EXPECT_STREQ(entry, "Worlds\\Annex|Save\\Slot09.sav");
        EXPECT_EQ(bytesOf("Save/Slot09.sav"), fresh);
      }
      drev::compat::ReadIniString("DREV", "SaveGame09", "", entry, sizeof entry, "Save\\Save1001.ini");
      const std::vector<uint8_t> slot = bytesOf("Save/Slot09.sav");
      if (std::string(entry) == "Worlds\\Room||2") {
        EXPECT_TRUE(slot == oldSlot || slot == fresh);
      } else {
        EXPECT_STREQ(entry, "Worlds\\Annex||3");
        EXPECT_EQ(slot, fresh);
      }
      if (finished) {
        drev::compat::ReadIniString("DREV", "Continue", "", entry, sizeof entry, "Save\\Save1001.ini");
        EXPECT_STREQ(entry, "Worlds\\Annex|Save\\Slot09.sav");
      }
    }
    EXPECT_TRUE(finished);
  }
}

// A load the server refuses, or a local game that cannot start, no longer leaves the loading
// screen up: back to the menus, with the error logged; a refused save is told on the HUD.
TEST_F(MissionTest, RefusedLoadsAndSavesAreNotWaitedFor) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(shell->StartMission(0), 1);
  EXPECT_EQ(shell->Interface().GetGameState(), GS_LOADING);
  EXPECT_TRUE(shell->IsLoadingScreenVisible());
  EXPECT_STREQ(shell->Interface().GetLoadingScreenImage(), "Interface\\Photos\\A.pcx");
  Deliver(MID_SERVER_FAILURE, [](IKRMessage* m) { WriteByteBody(m, SERVER_FAILURE_LOAD); });
  EXPECT_FALSE(shell->IsLoadingScreenVisible());
  EXPECT_EQ(shell->Interface().GetGameState(), GS_FOLDER);
  EXPECT_TRUE(Logged("ERROR: [f449-load] the server could not load the world"));
  // The main menu, not an empty page, and the player is told.
  EXPECT_EQ(shell->Interface().GetCurrentFolder(), FOLDER_MAIN);
  EXPECT_STREQ(shell->Interface().GetFolderNotice(), "The level could not be loaded.");
  shell->Interface().ChangeState(GS_LOADING);
  EXPECT_STREQ(shell->Interface().GetFolderNotice(), "") << "gone with the menus";

  client.connected = false;
  client.startGameResult = KR_ERROR;
  LogRing::Instance().ResetForTest();
  client.sent.clear();
  EXPECT_EQ(shell->LoadGame("Worlds\\A1", "Save\\Slot01.sav"), 0);
  EXPECT_TRUE(client.Sent(MID_LOAD_GAME).empty());
  EXPECT_FALSE(shell->IsLoadingScreenVisible());
  EXPECT_EQ(shell->Interface().GetGameState(), GS_FOLDER);
  EXPECT_TRUE(Logged("ERROR: [f449-load] the local game could not start"));
  EXPECT_EQ(shell->StartMission(1), 0);
  EXPECT_EQ(shell->Interface().GetGameState(), GS_FOLDER) << "a mission that cannot start leaves no loading state";
  EXPECT_EQ(client.console.back(), "ERROR in StartMission: couldn't start mission 1");

  const int32_t before = shell->Interface().Messages().Count();
  Deliver(MID_SERVER_FAILURE, [](IKRMessage* m) { WriteByteBody(m, SERVER_FAILURE_SAVE); });
  EXPECT_EQ(shell->Interface().Messages().Count(), before + 1);
  EXPECT_TRUE(Logged("ERROR: [save] the server could not save the game"));
}

// Message 116 sets the difficulty, the level, the mission and the view; with kind 2 the
// objectives too, of which the lists keep 20 (the rest is read and dropped).
TEST_F(MissionTest, ClientDataFromTheServer) {
  ASSERT_TRUE(Start());
  CPlayerStats& stats = shell->Interface().PlayerStats();
  stats.AddObjective(7);
  const auto send = [&](uint8_t kind, uint8_t difficulty, int objectives, float pitch = 0.5f, float yaw = 2.0f) {
    Deliver(MID_CLIENT_DATA, [&](IKRMessage* m) {
      GameMessageWriter w;
      const size_t mark = w.BeginEmbedded();
      w.U8(kind);
      w.U8(difficulty);
      w.U8(2);  // level
      w.U8(1);  // mission
      w.U8(1);  // flashlight
      w.Float(pitch);
      w.Float(yaw);
      w.U8(static_cast<uint8_t>(objectives));
      for (int i = 0; i < objectives; ++i) w.U32(100 + i);
      w.U8(2);
      w.U32(900);
      w.U32(901);
      w.EndEmbedded(mark);
      w.WriteTo(m);
    });
  };
  send(1, 9, 3);
  EXPECT_EQ(shell->GetDifficulty(), 3) << "limited to 3";
  EXPECT_EQ(shell->GetLevel(), 2);
  EXPECT_EQ(shell->GetMission(), 1);
  EXPECT_EQ(shell->GetPitch(), 0.5f);
  EXPECT_EQ(shell->GetYaw(), 2.0f);
  EXPECT_TRUE(shell->Flashlight().IsOn());
  ASSERT_EQ(stats.Objectives().count, 1u) << "kind 1 keeps the objectives";
  ASSERT_EQ(client.Sent(MID_DIFFICULTY).size(), 1u);
  EXPECT_EQ(client.Sent(MID_DIFFICULTY)[0].bytes, std::vector<uint8_t>{3});

  send(2, 1, 25);
  ASSERT_EQ(stats.Objectives().count, 20u);
  EXPECT_EQ(stats.Objectives().ids[19], 119u);
  ASSERT_EQ(stats.CompletedObjectives().count, 2u);
  EXPECT_EQ(stats.CompletedObjectives().ids[1], 901u) << "the completed list is read after the dropped ids";

  // The view of a damaged save: a pitch past straight up or down is limited, a view of no
  // direction is not taken (and said).
  send(1, 1, 0, 4.0f, -1.0f);
  EXPECT_FLOAT_EQ(shell->GetPitch(), 1.4707963f);
  EXPECT_EQ(shell->GetYaw(), -1.0f);
  send(1, 1, 0, std::nanf(""), 3.0f);
  send(1, 1, 0, 0.25f, std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(shell->GetPitch(), 1.4707963f);
  EXPECT_EQ(shell->GetYaw(), -1.0f);
  EXPECT_TRUE(Logged("ERROR: [msg] client data with a view of no direction"));
}

}  // namespace
}  // namespace drev::test
