// Cinematic cameras and their count, the dialogue window, and cinematic triggers: lines in
// order, decisions, replies, SKIP, the created camera and the count across a restore.
#include "drev/server/objects/cinematic_trigger.h"

#include <gtest/gtest.h>

#include <functional>

#include "drev/server/objects/cinematic_camera.h"
#include "game/drev/server/objects/door_support.h"
#include "drev/shared/game_messages.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_player.h"
#include "drev/shared/sfx_messages.h"

namespace {

using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Recorder;

// Drives cinematic cameras, cinematic triggers and the dialogue window through small levels built
// in memory. Each test writes a world, loads it, sends text commands, advances the clock and
// compares what came out: the texts a Recorder received, the messages sent to clients, and the
// global counts of active cameras and running cinematics. The dialogue window is a single shared
// instance, so the fixture terminates it before and after each test. LoadScene builds the common
// two-speaker scene and returns null when the level fails to load, which callers check first.
class CinematicTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  CinematicTest() { CDialogueWindow::Instance().Term(); }
  ~CinematicTest() override { CDialogueWindow::Instance().Term(); }
  // A scene "scene" spoken by the AIs "Anna" and "Bert"; "lamp" records its messages.
  CinematicTrigger* LoadScene(const std::function<void(LevelObjectSpec&)>& fill) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    world.Add("Recorder", "lamp", {500, 0, 0});
    world.Add("CCharacter", "Anna", {0, 0, 0});
    world.Add("CCharacter", "Bert", {100, 0, 0});
    LevelObjectSpec& c = world.Add("CinematicTrigger", "scene", {0, 100, 0});
    fill(c);
    // Set after fill, because the first value given for a name counts: a case that sets its own
    // CreateCamera keeps it.
    c.Bool("CreateCamera", false);
    if (!Load(world)) return nullptr;
    // The result is ignored on purpose: Init returns false when the window is already initialised,
    // and that is no failure here.
    CDialogueWindow::Instance().Init();
    return Find<CinematicTrigger>("scene");
  }
  std::vector<std::string> Lamp() { return Find<Recorder>("lamp")->Texts(); }
};

TEST_F(CinematicTest, CamerasCountWhileOnAndTellTheClients) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  world.Add("Camera", "CamA").Bool("AllowPlayerMovement", true).Long("Type", 3).Bool("IsListener", true);
  world.Add("Camera", "CamB").Real("ActiveTime", 5);
  // CamA and CamB leave OneTime unset and are removed once they go off, so one-time is the
  // default. CamC opts out.
  world.Add("Camera", "CamC").Bool("StartActive", true).Bool("OneTime", false);
  ASSERT_TRUE(Load(world));
  auto* a = Find<Camera>("CamA");
  ASSERT_NE(a, nullptr);
  // After the message id comes one byte per setting: type 3 stands between the two flags, both on.
  EXPECT_EQ(Record(a)->effectMessage, (std::vector<uint8_t>{SFX_CAMERA, 1, 3, 1}));
  EXPECT_EQ(g_nActiveCinematicCameras, 1);  // CamC started on
  Send(a, "ON");
  Send(Find("CamB"), "ON");
  // CamC's 1 plus the two just switched on.
  EXPECT_EQ(g_nActiveCinematicCameras, 3);
  EXPECT_TRUE(engine.GetObjectUserFlags(a->GetHandle()) & 0x20u);
  Send(a, "OFF");
  // The count drops as soon as OFF is handled, while the object itself goes only at the end of the
  // tick.
  EXPECT_EQ(g_nActiveCinematicCameras, 2);
  EndTick();
  EXPECT_EQ(Count("CamA"), 0u);  // one-time: gone
  // Saved with two on; the count comes from the cameras after the restore.
  g_nActiveCinematicCameras = 7;
  ASSERT_TRUE(SaveAndRestore());
  // The planted 7 is replaced by the two cameras still on, CamB and CamC.
  EXPECT_EQ(g_nActiveCinematicCameras, 2);
  // Half a second more than CamB's ActiveTime of 5. CamC sets no ActiveTime and stays on.
  Advance(5.5f);
  EXPECT_EQ(g_nActiveCinematicCameras, 1);  // CamB's five seconds
  EndTick();
  EXPECT_EQ(Count("CamB"), 0u);
  EXPECT_EQ(Count("CamC"), 1u);
}

TEST_F(CinematicTest, DialogueWindowSendsItsContentsAndReportsTheChoice) {
  CDialogueWindow& window = CDialogueWindow::Instance();
  EXPECT_TRUE(window.Init());
  EXPECT_FALSE(window.Init());  // already initialised
  window.SendDisplay(1234, 1, "Anna", "11 12");
  EXPECT_TRUE(window.IsOpen());
  const auto sent = Sent(MID_DECISION);
  ASSERT_EQ(sent.size(), 1u);
  // The id 1234 is 0x04D2, written low byte first in four bytes. Then come the name with its
  // terminating zero, the second argument as one byte, and the decisions text with its zero.
  std::vector<uint8_t> expected{0xd2, 0x04, 0, 0, 'A', 'n', 'n', 'a', 0, 1, '1', '1', ' ', '1', '2', 0};
  EXPECT_EQ(sent[0]->bytes, expected);
  window.Finish(0, 0);
  EXPECT_FALSE(window.IsOpen());
}

TEST_F(CinematicTest, LinesInOrderThenTheDoneMessageAndOff) {
  CinematicTrigger* scene = LoadScene([](LevelObjectSpec& c) {
    // Twenty lines, with odd ones spoken by Anna and even ones by Bert, so the speaker changes at
    // every step. Each line reports its own number to the lamp, which makes a skipped or repeated
    // line visible.
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      c.Text("Dialogue" + n, std::to_string(100 + i)).Text("WhoPlaysDialogue" + n, i % 2 ? "Anna" : "Bert");
      c.Text("StartDialogueTriggerTarget" + n, "lamp").Text("StartDialogueTriggerMsg" + n, "LINE" + n);
    }
    c.Text("DialogueDoneTriggerTarget", "lamp").Text("DialogueDoneTriggerMsg", "DONE");
    c.Text("DialogueStartTriggerTarget", "lamp").Text("DialogueStartTriggerMsg", "START");
    c.Text("CleanUpTriggerTarget", "lamp").Text("CleanUpTriggerMsg", "CLEAN");
  });
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(ConsoleLines("[ki224] CinematicTrigger 'scene' init StartOn=0"), 1);
  Send(scene, "ON");
  EXPECT_EQ(g_nRunningCinematics, 1);
  Advance(3.0f);
  // Lines without sounds end at once: all twenty in order, then done, then off and gone.
  std::vector<std::string> expected{"LINE1", "START"};
  for (int i = 2; i <= 20; ++i) expected.push_back("LINE" + std::to_string(i));
  expected.push_back("DONE");
  expected.push_back("CLEAN");
  EXPECT_EQ(Lamp(), expected);
  EXPECT_EQ(g_nRunningCinematics, 0);
  EndTick();
  EXPECT_EQ(Count("scene"), 0u);
}

TEST_F(CinematicTest, AMissingSpeakerEndsTheDialogue) {
  CinematicTrigger* scene = LoadScene([](LevelObjectSpec& c) {
    c.Text("Dialogue1", "101").Text("WhoPlaysDialogue1", "Anna");
    c.Text("Dialogue2", "102").Text("WhoPlaysDialogue2", "Nobody");
    c.Text("Dialogue3", "103").Text("WhoPlaysDialogue3", "Bert").Text("StartDialogueTriggerTarget3", "lamp");
    c.Text("StartDialogueTriggerMsg3", "LINE3");
    c.Text("DialogueDoneTriggerTarget", "lamp").Text("DialogueDoneTriggerMsg", "DONE");
    c.Bool("OneTimeOnly", false);
  });
  ASSERT_NE(scene, nullptr);
  Send(scene, "ON");
  Advance(1.0f);
  EXPECT_EQ(Lamp(), (std::vector<std::string>{"DONE"}));
  EXPECT_FALSE(scene->On());
  EXPECT_EQ(Count("scene"), 1u);  // not one-time: stays
}

TEST_F(CinematicTest, DecisionsChooseTheReply) {
  struct Case {
    const char* what;
    uint8_t choice;  // 0: the window closed without a choice
    std::vector<std::string> lamp;
  };
  const Case cases[] = {
      {"the first decision: its reply, then the next line", 1, {"REPLY1", "LINE2", "DONE"}},
      {"the second: NONE sends its message and ends", 2, {"REPLY2", "DONE"}},
      {"closed without a choice", 0, {"LINE2", "DONE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CinematicTrigger* scene = LoadScene([](LevelObjectSpec& s) {
      s.Text("Dialogue1", "101").Text("WhoPlaysDialogue1", "Anna Miss Anna").Text("Decisions1", "201 202");
      // The lists run in parallel, split by semicolons: decision 201 goes with reply "Anna 301"
      // and REPLY1, decision 202 with NONE and REPLY2. The player's choice counts from 1.
      s.Text("WhoPlaysDecisions1", "Bert;Bert").Text("Replies1", "Anna 301;NONE");
      s.Text("RepliesTriggerTarget1", "lamp;lamp").Text("RepliesTriggerMsg1", "REPLY1;REPLY2");
      s.Text("Dialogue2", "102").Text("WhoPlaysDialogue2", "Anna").Text("StartDialogueTriggerTarget2", "lamp");
      s.Text("StartDialogueTriggerMsg2", "LINE2");
      s.Text("DialogueDoneTriggerTarget", "lamp").Text("DialogueDoneTriggerMsg", "DONE");
    });
    ASSERT_NE(scene, nullptr);
    // Taken while the scene exists, since the pointer must not be used once the scene has removed
    // itself.
    const ObjectHandle sceneHandle = scene->GetHandle();
    Send(scene, "ON");
    Advance(0.1f);
    // The window opened with the shown name and the decisions, owned by the scene.
    CDialogueWindow& window = CDialogueWindow::Instance();
    ASSERT_TRUE(window.IsOpen());
    EXPECT_EQ(window.OwnerCinematic(), sceneHandle);
    auto decision = Sent(MID_DECISION);
    ASSERT_FALSE(decision.empty());
    // The id goes out low byte first, so line id 101 fits whole in byte 0. The last message is the
    // one that belongs to this case.
    EXPECT_EQ(decision.back()->bytes[0], 101);
    Advance(0.5f);
    EXPECT_TRUE(scene->On());  // waits for the player
    EXPECT_TRUE(Lamp().empty());
    window.Finish(c.choice, 555);
    Advance(1.0f);
    EXPECT_EQ(Lamp(), c.lamp);
    // Ended: a one-time scene has removed itself, so it is looked up by its handle.
    EXPECT_EQ(engine.HandleToObject(sceneHandle), nullptr);
  }
}

TEST_F(CinematicTest, SkipOffAndTheCreatedCamera) {
  struct Case {
    const char* what;
    bool canSkip;
    const char* text;
    bool ends;
  };
  const Case cases[] = {
      {"SKIP allowed", true, "SKIP", true},
      {"SKIP not allowed", false, "SKIP", false},
      {"OFF always", false, "OFF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    // The scene has no lines, so only its camera's 30 seconds keep it running. StartOn makes an ON
    // message unnecessary.
    world.Add("CinematicTrigger", "scene", {0, 100, 0})
        .Bool("CanSkip", c.canSkip)
        .Bool("StartOn", true)
        .Bool("CreateCamera", true)
        .Real("ActiveTime", 30);
    ASSERT_TRUE(Load(world));
    auto* scene = Find<CinematicTrigger>("scene");
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(scene->OwnsCamera());
    EXPECT_EQ(g_nActiveCinematicCameras, 1);
    Advance(0.5f);
    EXPECT_TRUE(scene->On());  // waits for its camera
    shell->Music().LockMoodMusic();  // the level locked the mood for the scene
    Send(scene, c.text);
    EXPECT_EQ(!scene->On(), c.ends);
    // Checked without advancing the clock: the created camera goes off within the same message
    // that ends the scene.
    EXPECT_EQ(g_nActiveCinematicCameras, c.ends ? 0 : 1);
    // The scene's end frees the mood; a scene still running keeps it locked.
    EXPECT_EQ(shell->Music().IsSuspended(), !c.ends);
  }
}

}  // namespace
