// The automation switches of the client step, on a clock that counts steps: when each acts,
// its period and phase, what it sends and what it writes.
#include <filesystem>
#include <fstream>
#include <string>

#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

class AutomationTest : public ShellTest {
 protected:
  AutomationTest() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~AutomationTest() override { fs::current_path(previous_); }

  // Runs steps first..last (client step numbers, 60 a second) and returns what the switches
  // traced on standard error.
  std::string Steps(int first, int last) {
    testing::internal::CaptureStderr();
    for (int n = first; n <= last; ++n) Step(static_cast<float>(n) / 60.0f);
    return testing::internal::GetCapturedStderr();
  }
  // The steps (numbers) on which a message of the id went out.
  std::vector<int> StepsSending(uint8_t id, int first, int last) {
    std::vector<int> steps;
    testing::internal::CaptureStderr();
    for (int n = first; n <= last; ++n) {
      const size_t before = client.Sent(id).size();
      Step(static_cast<float>(n) / 60.0f);
      if (client.Sent(id).size() > before) steps.push_back(n);
    }
    testing::internal::GetCapturedStderr();
    return steps;
  }

  ScopedTunables tunables_;
  TempDir dir_;
  fs::path previous_;
};

// Mission 0 is tried on step 30 and then every 90 steps while the game is neither playing nor
// loading (here the local game cannot start, so each try returns to the menus); once the world
// was entered it never tries again.
TEST_F(AutomationTest, AutostartTriesOnItsPhaseUntilTheWorldWasEntered) {
  tunables_.Set("VORLEN_AUTOSTART", "1");
  ASSERT_TRUE(Start());
  client.startGameResult = KR_ERROR;
  std::string traced = Steps(1, 29);
  EXPECT_EQ(client.startGames, 0);
  traced = Steps(30, 30);
  EXPECT_EQ(client.startGames, 1);
  EXPECT_NE(traced.find("[autostart] StartMission(0) attempt 1 -> 0 (state=7)"), std::string::npos) << traced;
  EXPECT_NE(client.console.back().find("ERROR in StartMission: couldn't start mission 0"), std::string::npos);
  Steps(31, 119);
  EXPECT_EQ(client.startGames, 1);
  traced = Steps(120, 210);
  EXPECT_EQ(client.startGames, 3);
  EXPECT_NE(traced.find("attempt 3 -> 0"), std::string::npos) << traced;
  // It starts now: the load request goes out and the game is loading.
  client.startGameResult = KR_OK;
  traced = Steps(211, 300);
  EXPECT_NE(traced.find("[autostart] StartMission(0) attempt 4 -> 1 (state=2)"), std::string::npos) << traced;
  ASSERT_EQ(client.Sent(MID_LOAD_GAME).size(), 1u);
  shell->OnEnterWorld();
  Steps(301, 310);
  shell->OnExitWorld();
  shell->Interface().ChangeState(GS_FOLDER);
  Steps(311, 600);
  EXPECT_EQ(client.Sent(MID_LOAD_GAME).size(), 1u) << "never again once the world was entered";
}

// "0" is off; any other value than "1" names a level: the first level (mission by mission)
// whose world contains it, ignoring case.
TEST_F(AutomationTest, AutostartValues) {
  struct Case {
    const char* value;
    const char* world;  // of the load request; null: none
    const char* console;
  } cases[] = {
      {"0", nullptr, nullptr},
      {"00", nullptr, "AUTOSTART: level '00' not found in any mission"},
      {"M02S02", "worlds\\M02S02", nullptr},
      {"1", "Worlds\\m01s01", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    tunables_.Set("VORLEN_AUTOSTART", c.value);
    ASSERT_TRUE(Start());
    client.sent.clear();
    client.console.clear();
    const std::string traced = Steps(1, 30);
    const std::vector<SentMessage> loads = client.Sent(MID_LOAD_GAME);
    ASSERT_EQ(loads.size(), c.world ? 1u : 0u);
    if (c.world) {
      IKRMessage* msg = MakeMessage(
          [&](IKRMessage* m) { m->WriteData(loads[0].bytes.data(), static_cast<uint32_t>(loads[0].bytes.size())); });
      LoadGameBody body;
      ReadLoadGame(msg, &body);
      msg->Release();
      EXPECT_STREQ(body.world, c.world);
      EXPECT_EQ(body.loadType, LOAD_NEW_MISSION);
    }
    EXPECT_EQ(traced.find("[autostart]") != std::string::npos, std::string(c.value) != "0") << traced;
    if (c.console) {
      ASSERT_FALSE(client.console.empty());
      EXPECT_EQ(client.console.back(), c.console);
    }
    shell->OnEngineTerm();
    DeleteClientShell(shell);
    shell = nullptr;
    client.connected = false;
  }
}

// The switches that repeat while their conditions hold, with their period and phase: the
// cinematic skip (level 0, loading), the activation probe (in play) and the save-slot load
// (out of the world, neither playing nor loading).
TEST_F(AutomationTest, RepeatingSwitchesActOnTheirPeriodAndPhase) {
  tunables_.Set("VORLEN_SKIP_CINEMATIC", "1");
  tunables_.Set("VORLEN_ACT_PROBE", "100,200,-50,0,0,0");
  tunables_.Set("VORLEN_AUTOLOAD", "0");
  ASSERT_TRUE(Start());
  // Loading level 0.
  shell->OnEnterWorld();
  shell->Interface().ChangeState(GS_LOADING);
  shell->Interface().ShowLoadingScreen(nullptr);
  EXPECT_EQ(StepsSending(MID_SKIP_CINEMATIC, 1, 250), (std::vector<int>{60, 150, 240}));
  // Playing: the probe, with its zero direction as given.
  shell->Interface().HideLoadingScreen();
  shell->Interface().ChangeState(GS_PLAYING);
  EXPECT_EQ(StepsSending(MID_PLAYER_ACTIVATE, 1, 300), (std::vector<int>{100, 244}));
  IKRMessage* msg = MakeMessage([&](IKRMessage* m) {
    const SentMessage s = client.Sent(MID_PLAYER_ACTIVATE).back();
    m->WriteData(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
  });
  const ActivateBody probe = ReadActivate(msg);
  msg->Release();
  EXPECT_EQ(probe.position, (KRVector{100, 200, -50}));
  EXPECT_EQ(probe.direction, (KRVector{0, 0, 0}));
  EXPECT_EQ(probe.argument, 0);
  // In the menus out of the world: slot 0 is the quick save; without its key nothing loads.
  shell->OnExitWorld();
  shell->Interface().ChangeState(GS_FOLDER);
  std::string traced = Steps(1, 30);
  EXPECT_NE(traced.find("[autoload] slot 0 key=SaveGame00 world='(null)' file='Save\\Quick.sav'"),
            std::string::npos)
      << traced;
  EXPECT_TRUE(client.Sent(MID_LOAD_GAME).empty());
  ASSERT_TRUE(drev::compat::WriteIniString("DREV", "SaveGame00", "Worlds\\m02s01|Quick|3", "Save\\Save1001.ini"));
  traced = Steps(31, 120);
  EXPECT_NE(traced.find("[autoload] slot 0 key=SaveGame00 world='Worlds\\m02s01' file='Save\\Quick.sav'"),
            std::string::npos)
      << traced;
  const std::vector<SentMessage> loads = client.Sent(MID_LOAD_GAME);
  ASSERT_EQ(loads.size(), 1u);
  msg = MakeMessage([&](IKRMessage* m) { m->WriteData(loads[0].bytes.data(), static_cast<uint32_t>(loads[0].bytes.size())); });
  LoadGameBody body;
  ReadLoadGame(msg, &body);
  msg->Release();
  EXPECT_EQ(body.loadType, LOAD_RESTORE);
  EXPECT_STREQ(body.world, "Worlds\\m02s01");
  EXPECT_STREQ(body.saveFile, "Save\\Quick.sav");
}

// A save slot that is no number leaves the load switch off (it is not slot 0, the quick save).
TEST_F(AutomationTest, AutoloadOfNoSlotNumberIsOff) {
  ASSERT_TRUE(drev::compat::WriteIniString("DREV", "SaveGame00", "Worlds\\m02s01|Quick|3", "Save\\Save1001.ini"));
  for (const char* value : {"nine", "-1", "9x"}) {
    SCOPED_TRACE(value);
    tunables_.Set("VORLEN_AUTOLOAD", value);
    ASSERT_TRUE(Start());
    shell->Interface().ChangeState(GS_FOLDER);
    const std::string traced = Steps(1, 200);
    EXPECT_EQ(traced.find("[autoload]"), std::string::npos) << traced;
    EXPECT_TRUE(client.Sent(MID_LOAD_GAME).empty());
    shell->OnEngineTerm();
    DeleteClientShell(shell);
    shell = nullptr;
  }
}

// The switches that act once a run: the save to slot 9 five seconds into play (with its
// slot key once the server reports it written), the advance after its seconds on a mission's first level, and the restart after
// its (decimal) seconds in the world.
TEST_F(AutomationTest, OnceSwitchesActAfterTheirSeconds) {
  tunables_.Set("VORLEN_AUTOSAVE", "5");
  tunables_.Set("VORLEN_AUTOADVANCE", "7");
  tunables_.Set("VORLEN_AUTORESTART", "2.5");
  ASSERT_TRUE(Start());
  shell->LoadWorld("Worlds\\m02s01", nullptr, nullptr, LOAD_NEW_MISSION);
  EnterPlaying();
  client.sent.clear();
  // Play starts at step 60 (1 s): the save is due at 6 s, the restart at 3.5 s.
  std::string traced = Steps(60, 209);
  EXPECT_EQ(client.Sent(MID_LOAD_GAME).size(), 0u);
  traced = Steps(210, 210);
  EXPECT_EQ(client.console.back(), "[autorestart] firing RestartLevel");
  ASSERT_EQ(client.Sent(MID_LOAD_GAME).size(), 1u) << "the level starts afresh (no autosave)";
  EnterPlaying();
  traced = Steps(211, 359);
  EXPECT_TRUE(client.Sent(MID_SAVE_GAME).empty());
  traced = Steps(360, 360);
  EXPECT_NE(traced.find("[autosave] t=6.00 slot 9 'Save\\Slot09.sav' -> 1"), std::string::npos) << traced;
  ASSERT_EQ(client.Sent(MID_SAVE_GAME).size(), 1u);
  char entry[256];
  drev::compat::ReadIniString("DREV", "SaveGame09", "", entry, sizeof entry, "Save\\Save1001.ini");
  EXPECT_STREQ(entry, "") << "the slot is named once the server has written it";
  Deliver(MID_SAVE_WRITTEN, [](IKRMessage* m) { WriteSaveWritten(m, "Save\\Slot09.sav"); });
  drev::compat::ReadIniString("DREV", "SaveGame09", "", entry, sizeof entry, "Save\\Save1001.ini");
  EXPECT_STREQ(entry, "Worlds\\m02s01||0");
  drev::compat::ReadIniString("DREV", "Continue", "", entry, sizeof entry, "Save\\Save1001.ini");
  EXPECT_STREQ(entry, "Worlds\\m02s01|Save\\Slot09.sav");
  // The advance: armed on the first step of play on level 0, due 7 s later.
  traced = Steps(361, 479);
  EXPECT_EQ(traced.find("[autoadvance]"), std::string::npos);
  traced = Steps(480, 480);
  EXPECT_NE(traced.find("[autoadvance] t=8.00 -> AdvanceToNextMissionLevel()"), std::string::npos) << traced;
  EXPECT_EQ(shell->GetLevel(), 1);
  // None of them acts again.
  EnterPlaying();
  client.sent.clear();
  shell->SetMissionLevel(1, 0);
  traced = Steps(481, 2000);
  EXPECT_TRUE(client.Sent(MID_SAVE_GAME).empty());
  EXPECT_EQ(traced.find("[autoadvance]"), std::string::npos);
  EXPECT_EQ(traced.find("[autosave]"), std::string::npos);
}

// Command texts go to the server as message 237, each its seconds into play, in the order
// given (a later entry waits for the one before it); entries without a text are left out.
TEST_F(AutomationTest, CommandsGoOutTheirSecondsIntoPlay) {
  tunables_.Set("VORLEN_AUTOCOMMAND", "2:MSG Lamp ON|1:MSG Door OPEN|broken|3:|4:MSG Exit01 TRIGGER");
  ASSERT_TRUE(Start());
  shell->LoadWorld("Worlds\\m02s01", nullptr, nullptr, LOAD_NEW_MISSION);
  EnterPlaying();
  client.sent.clear();
  // Play starts at step 60 (1 s): the first two are due at 3 s, the last at 5 s.
  EXPECT_EQ(StepsSending(MID_DEBUG_COMMAND, 60, 179), std::vector<int>{});
  std::string traced = Steps(180, 180);
  EXPECT_NE(traced.find("[autocommand] t=3.00 -> 'MSG Lamp ON'"), std::string::npos) << traced;
  EXPECT_NE(traced.find("[autocommand] t=3.00 -> 'MSG Door OPEN'"), std::string::npos) << traced;
  EXPECT_EQ(StepsSending(MID_DEBUG_COMMAND, 181, 1000), std::vector<int>{300});
  const std::vector<SentMessage> sent = client.Sent(MID_DEBUG_COMMAND);
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::string> texts;
  for (const SentMessage& m : sent) {
    GameBodyView r(m.bytes.data(), m.bytes.size());
    char text[64];
    r.String(text, sizeof text);
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"MSG Lamp ON", "MSG Door OPEN", "MSG Exit01 TRIGGER"}));
}

// "#213" and "#113" send the suicide and the respawn request (empty) at their times; another
// id is refused with a line and sends nothing.
TEST_F(AutomationTest, SuicideAndRespawnRequestsGoOutAsEmptyMessages) {
  tunables_.Set("VORLEN_AUTOCOMMAND", "1:#213|2:#102|3:#113");
  ASSERT_TRUE(Start());
  shell->LoadWorld("Worlds\\m02s01", nullptr, nullptr, LOAD_NEW_MISSION);
  EnterPlaying();
  client.sent.clear();
  EXPECT_EQ(StepsSending(MID_SUICIDE, 60, 1000), std::vector<int>{120});
  EXPECT_EQ(client.Sent(MID_RESPAWN_REQUEST).size(), 1u);
  EXPECT_TRUE(client.Sent(MID_SUICIDE)[0].bytes.empty());
  EXPECT_TRUE(client.Sent(MID_EXIT_LEVEL).empty());
  EXPECT_TRUE(client.Sent(MID_DEBUG_COMMAND).empty());
}

// The feed's lines go out as they are appended, each once whole and only in play (lines
// written before play wait for it), in the forms of the timed commands; a line too long for a
// command is refused and skipped through its end, and the lines after it still go.
TEST_F(AutomationTest, FeedLinesGoOutOnceWholeInPlay) {
  const std::string feed = (dir_.path() / "feed.txt").string();
  const auto append = [&](const std::string& text) { std::ofstream(feed, std::ios::app | std::ios::binary) << text; };
  tunables_.Set("VORLEN_COMMAND_FEED", feed.c_str());
  ASSERT_TRUE(Start());
  Steps(1, 10);  // no file yet
  append("MSG Lamp ON\n");
  shell->LoadWorld("Worlds\\m02s01", nullptr, nullptr, LOAD_NEW_MISSION);
  Steps(11, 20);
  EXPECT_TRUE(client.Sent(MID_DEBUG_COMMAND).empty()) << "not before play";
  EnterPlaying();
  client.sent.clear();
  EXPECT_EQ(StepsSending(MID_DEBUG_COMMAND, 60, 70), std::vector<int>{60});
  client.sent.clear();
  append("#2");  // not whole yet
  EXPECT_EQ(StepsSending(MID_SUICIDE, 71, 80), std::vector<int>{});
  append("13\r\n#102\n" + std::string(5000, 'x') + "\n" + std::string(300, 'y') + "\n");
  std::string traced = Steps(81, 81);
  EXPECT_EQ(client.Sent(MID_SUICIDE).size(), 1u);
  EXPECT_NE(traced.find("'#102' is not a request it sends"), std::string::npos) << traced;
  traced += Steps(82, 90);
  EXPECT_NE(traced.find("longer than 240 characters is skipped"), std::string::npos) << traced;
  EXPECT_EQ(client.Sent(MID_DEBUG_COMMAND).size(), 0u) << "the long lines send nothing";
  append("#113\nMSG Door OPEN\n");
  Steps(91, 100);
  EXPECT_EQ(client.Sent(MID_RESPAWN_REQUEST).size(), 1u);
  const std::vector<SentMessage> sent = client.Sent(MID_DEBUG_COMMAND);
  ASSERT_EQ(sent.size(), 1u);
  GameBodyView r(sent[0].bytes.data(), sent[0].bytes.size());
  char text[64];
  r.String(text, sizeof text);
  EXPECT_STREQ(text, "MSG Door OPEN");
  EXPECT_EQ(client.Sent(MID_SUICIDE).size(), 1u) << "each line once";
}

}  // namespace
}  // namespace drev::test
