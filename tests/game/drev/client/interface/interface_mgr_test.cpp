// The interface manager: game states and the splash, logo movies and keys; the server's
// messages 103, 127, 170 and 242; the decision window's keys and answers; the HUD panels.
#include "drev/client/interface/interface_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/drev/client/interface/interface_test_client.h"
#include "game/drev/client/shell_fixture.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_server_interface.h"
#include "ikr_server.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_bridge_images.h"

namespace drev::test {
namespace {

namespace RB = drev::engine::RenderBridge;

// Video slot 0 of the render bridge, played by a fake.
struct FakeVideo {
  // Static members, because the hooks are plain function pointers with no object behind them. They
  // outlive a test, so the fixture clears them.
  static inline std::vector<std::string> played;
  static inline bool playing = false;
  static inline bool refuse = false;
  // The path is recorded before the refusal is considered, so a movie that fails to start still
  // counts in played. A refusal returns -1 and leaves playing false.
  static int Play(const char* path, int) {
    played.push_back(path);
    playing = !refuse;
    return refuse ? -1 : 0;
  }
  // Stopping changes only the playing flag; the list of paths stays for the test to count.
  static void Stop() { playing = false; }
  static bool IsPlaying() { return playing; }
};

// Init is left to each test, because several put pictures, files or variables in place first. The
// constructor resets what is shared by the whole process: the log ring, the render bridge, the
// video hooks and two environment variables.
class InterfaceTest : public ::testing::Test {
 protected:
  InterfaceTest() {
    // Several tests count log lines, so lines left by an earlier test would spoil the counts.
    LogRing::Instance().ResetForTest();
    RB::ResetForTest();
    RB::ResetImagesForTest();
    FakeVideo::played.clear();
    FakeVideo::playing = FakeVideo::refuse = false;
    drev::engine::VideoHooks hooks;
    hooks.play = &FakeVideo::Play;
    hooks.stop = &FakeVideo::Stop;
    hooks.isPlaying = &FakeVideo::IsPlaying;
    RB::SetVideoHooks(&hooks);
    // Both variables steer the way from the splash to the menus; a value inherited from the
    // developer's shell would change the states seen.
    unsetenv("VORLEN_SKIP_INTRO");
    unsetenv("VORLEN_DBG_FOLDER");
    // Each entry is a name, a height and the width of one character, so expected sizes can be
    // computed: ten characters in the 8-pixel font are 80 pixels wide.
    client.fonts = {{"FONT_SMALL_0", 10, 6}, {"FONT_MED_0", 14, 8}, {"MSG", 16, 8}};
    client.SetFile("Attributes\\Layout.txt", "[Miscellaneous]\nMsgForeFont = \"Fonts\\msg.pcx\"\n");
  }
  ~InterfaceTest() override {
    // Term also runs after tests that never called Init, and a second time after one that called
    // it itself, so it has to cope with both. It comes before the hooks are taken away.
    mgr.Term();
    RB::SetVideoHooks(nullptr);
    unsetenv("VORLEN_SKIP_INTRO");
    unsetenv("VORLEN_DBG_FOLDER");
  }
  // Goes through OnMessage as a server message would, then drops the reference MakeMessage gave.
  // The manager has handled the message by the time this returns, so a test can check at once.
  void Send(uint8_t id, const std::function<void(IKRMessage*)>& write) {
    IKRMessage* msg = MakeMessage(write);
    mgr.OnMessage(id, msg);
    msg->Release();
  }
  // What a and b mean depends on the kind: for a weapon a is the weapon and b its ammunition type,
  // while ammunition and mods use b alone.
  void Info(uint8_t kind, uint8_t a, uint8_t b, float value) {
    Send(MID_PLAYER_INFO, [&](IKRMessage* m) { WritePlayerInfo(m, {kind, a, b, value}); });
  }
  // An empty list gives an empty string, which avoids asking the list for entry -1.
  std::string LastNotice() {
    const HUDMessageList& list = mgr.Messages();
    return list.Count() ? list.Get(list.Count() - 1).text : "";
  }

  // Declared before the manager: members are destroyed in reverse order, so the client is still
  // there while the manager goes.
  InterfaceTestClient client;
  InterfaceMgr mgr{nullptr};
};

// Each case follows a manager from Init through two updates. With a splash picture the first
// Update still shows the splash and the second leaves it, unless a key has ended it earlier.
TEST_F(InterfaceTest, TheSplashLeadsToTheMoviesOrStraightToTheMenus) {
  struct Case {
    const char* what;
    bool splash;
    const char* skipIntro;
    const char* debugFolder;
    bool key;  // a key during the splash
    // The state right after Init, then after each Update. A single entry means the case ends with
    // Init and runs no Update.
    std::vector<int32_t> states;
    int32_t folder;
    size_t movies;
  };
  // The debug folder takes effect only when the movies are skipped: the same "5" gives folder 0
  // while a movie plays and folder 5 without movies. With no variable set the menus open on folder
  // 1.
  const Case cases[] = {
      {"no splash picture", false, nullptr, nullptr, false, {GS_FOLDER}, 1, 0},
      {"the logo movies", true, nullptr, "5", false, {GS_SPLASH, GS_SPLASH, GS_MOVIES}, 0, 1},
      {"movies skipped, debug folder", true, "1", "5", false, {GS_SPLASH, GS_SPLASH, GS_FOLDER}, 5, 0},
      {"a key in the splash", true, nullptr, nullptr, true, {GS_SPLASH, GS_FOLDER, GS_FOLDER}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeVideo::played.clear();
    client.pictures.clear();
    if (c.splash) client.pictures["Menu\\Art\\splash.pcx"] = {640, 480};
    if (c.skipIntro) setenv("VORLEN_SKIP_INTRO", c.skipIntro, 1);
    else unsetenv("VORLEN_SKIP_INTRO");
    if (c.debugFolder) setenv("VORLEN_DBG_FOLDER", c.debugFolder, 1);
    else unsetenv("VORLEN_DBG_FOLDER");
    // A fresh manager for each case, since the fixture's own would carry its state from one case
    // to the next.
    InterfaceMgr m{nullptr};
    m.Init(&client);
    // Taken before the key is pressed, so the key case still begins with GS_SPLASH and shows the
    // change only after the first Update.
    std::vector<int32_t> seen{m.GetGameState()};
    if (c.key) m.OnKeyDown(4);
    for (int i = 0; i < 2 && c.states.size() > 1; ++i) {
      m.Update();
      seen.push_back(m.GetGameState());
    }
    seen.resize(c.states.size());
    EXPECT_EQ(seen, c.states);
    EXPECT_EQ(m.GetCurrentFolder(), c.folder);
    EXPECT_EQ(FakeVideo::played.size(), c.movies);
    m.Term();
  }
}

TEST_F(InterfaceTest, TheMoviesPlayInTurnAndAKeySkipsToTheNext) {
  client.pictures["Menu\\Art\\splash.pcx"] = {640, 480};
  // Set to 5 so that the check for folder 1 at the end means something: movies that run to their
  // end ignore this value.
  setenv("VORLEN_DBG_FOLDER", "5", 1);
  mgr.Init(&client);
  // Two updates are needed: the first keeps the splash up and the second starts the first movie.
  mgr.Update();
  mgr.Update();
  ASSERT_EQ(mgr.GetGameState(), GS_MOVIES);
  mgr.Update();  // still playing
  EXPECT_EQ(FakeVideo::played.size(), 1u);
  // Plays the natural end of a movie. The manager learns of it by asking the hook in its next
  // Update, which then starts the second one.
  FakeVideo::playing = false;
  mgr.Update();
  EXPECT_EQ(FakeVideo::played.size(), 2u);
  EXPECT_NE(FakeVideo::played[1].find("/Movies/"), std::string::npos);
  // The key starts the next movie within the call itself, so the count rises to 3 without another
  // Update.
  EXPECT_TRUE(mgr.OnKeyDown(44));  // skips movie 2: movie 3 starts
  EXPECT_EQ(FakeVideo::played.size(), 3u);
  FakeVideo::refuse = true;  // the last does not start: the menus, folder 1 whatever the tunable
  // A movie that cannot start must not leave the manager waiting in GS_MOVIES for an end that will
  // not come; it goes on to the menus in the same call.
  mgr.OnKeyDown(44);
  EXPECT_EQ(mgr.GetGameState(), GS_FOLDER);
  EXPECT_EQ(mgr.GetCurrentFolder(), 1);
  // The count is taken after the change to the menus, so what follows measures the repeated
  // ChangeState alone.
  const int before = LogLinesWith("[gstate]");
  mgr.ChangeState(GS_FOLDER);
  EXPECT_EQ(LogLinesWith("[gstate]"), before) << "no change, no line";
  // The log line gives the states as numbers, so renumbering the game states breaks this check.
  EXPECT_EQ(LogLinesWith("[gstate] 11 -> 7"), 1);
}

// One manager lives through the whole table, and many steps rely on what earlier ones left behind.
// Inserting or moving a step can change the expected counts and notices of those after it.
TEST_F(InterfaceTest, PlayerInfoKindsKeepTheStatisticsAndAddNotices) {
  mgr.Init(&client);
  // The second text has 59 characters, more than the 48 a notice line may hold, so it has to be
  // split in two.
  client.strings = {{500, "First objective"}, {600, "A long intelligence text about the demo room and its crates"}};
  CPlayerStats& stats = mgr.PlayerStats();
  struct Step {
    const char* what;
    PlayerInfoBody body;
    std::function<void()> check;
  };
  // Ammunition type 2 runs through 5, 12, 3 and 20. The rise to 12 is announced as 7, the fall to
  // 3 is stored silently, and the rise to 20 is announced as 17. Vitals are rounded to the nearest
  // whole number, so armour 24.6 reads 25.
  const Step steps[] = {
      {"the first count of an ammunition is no pick-up", {IC_AMMO, 0, 2, 5},
       [&] { EXPECT_EQ(mgr.Messages().Count(), 0); }},
      {"a rise is one", {IC_AMMO, 0, 2, 12}, [&] { EXPECT_EQ(LastNotice(), "Picked up 7 ammo"); }},
      {"a fall is none", {IC_AMMO, 0, 2, 3}, [&] { EXPECT_EQ(mgr.Messages().Count(), 1); }},
      {"a weapon", {IC_WEAPON, 4, 3, 10},
       [&] {
         EXPECT_TRUE(stats.OwnsWeapon(4));
         // The value is the new total for the weapon's ammunition type, here type 3, and is stored
         // as it comes.
         EXPECT_EQ(stats.GetAmmoCount(3), 10);
         EXPECT_EQ(LastNotice(), "Picked up a weapon");
       }},
      // Weapon 255 is ammunition alone: an ammunition box names what it gave.
      {"ammunition alone names its rise", {IC_WEAPON, kAmmoAloneWeapon, 2, 20},
       [&] {
         EXPECT_EQ(stats.GetAmmoCount(2), 20);
         // 20 less the 3 stored by the silent fall gives 17; had the fall been ignored, the notice
         // would say 8.
         EXPECT_EQ(LastNotice(), "Picked up 17 ammo");
       }},
      {"ammunition alone not counted before rises from 0", {IC_WEAPON, kAmmoAloneWeapon, 6, 8},
       [&] { EXPECT_EQ(LastNotice(), "Picked up 8 ammo"); }},
      {"ammunition alone that did not rise still names it", {IC_WEAPON, kAmmoAloneWeapon, 6, 8},
       [&] { EXPECT_EQ(LastNotice(), "Picked up ammo"); }},
      {"health", {IC_HEALTH, 0, 0, 80}, [&] { EXPECT_STREQ(mgr.VitalText(0), "80"); }},
      {"a health beyond the text's 7 characters saturates", {IC_HEALTH, 0, 0, 1e30f},
       [&] { EXPECT_STREQ(mgr.VitalText(0), "9999999"); }},
      {"so does a negative one", {IC_HEALTH, 0, 0, -1e30f}, [&] { EXPECT_STREQ(mgr.VitalText(0), "-999999"); }},
      {"health that is no number counts 0", {IC_HEALTH, 0, 0, std::nanf("")},
       [&] { EXPECT_STREQ(mgr.VitalText(0), "0"); }},
      {"armour", {IC_ARMOR, 0, 0, 24.6f}, [&] { EXPECT_STREQ(mgr.VitalText(1), "25"); }},
      {"air", {IC_AIR, 0, 0, 0.5f},
       [&] {
         // Air is kept as a fraction of 1 but shown as a percentage, so 0.5 reads 50.
         EXPECT_FLOAT_EQ(stats.GetAir(), 0.5f);
         EXPECT_STREQ(mgr.VitalText(2), "50");
       }},
      {"air above 1 is held and hides its image", {IC_AIR, 0, 0, 7},
       [&] {
         EXPECT_FLOAT_EQ(stats.GetAir(), 1.0f);
         // An empty text stands for a hidden image: full air needs no display.
         EXPECT_STREQ(mgr.VitalText(2), "");
       }},
      {"objective added", {IC_OBJECTIVE, 0, 0, 500},
       [&] {
         // The objective's string id travels as the float value. Item 0 adds it, and item 3 in the
         // next step empties the list.
         EXPECT_EQ(stats.Objectives().count, 1u);
         EXPECT_EQ(LastNotice(), "Objective added");
       }},
      {"objectives cleared without a notice", {IC_OBJECTIVE, 3, 0, 0},
       [&] {
         EXPECT_EQ(stats.Objectives().count, 0u);
         // Still the notice of the step before, which shows that clearing added none of its own.
         EXPECT_EQ(LastNotice(), "Objective added");
       }},
      {"a mod", {IC_MOD, 0, 9, 0},
       [&] {
         EXPECT_TRUE(stats.OwnsMod(9));
         EXPECT_EQ(LastNotice(), "Picked up a weapon mod");
       }},
      {"mission text", {IC_MISSION_TEXT, 0, 0, 500},
       [&] {
         EXPECT_TRUE(mgr.IsMissionTextActive());
         // The value 500 is a string id, looked up among the client's strings; the value 0 two
         // lines of the table later means no text and ends it.
         EXPECT_STREQ(mgr.MissionText(), "First objective");
       }},
      {"mission text cleared", {IC_MISSION_TEXT, 0, 0, 0}, [&] { EXPECT_FALSE(mgr.IsMissionTextActive()); }},
      {"intelligence", {IC_INTEL, 0, 0, 600},
       [&] {
         const int n = mgr.Messages().Count();
         // Guards the index n - 3 below: the heading and the two halves of the text must be in the
         // list.
         ASSERT_GE(n, 3);
         EXPECT_STREQ(mgr.Messages().Get(n - 3).text, "Intelligence item acquired:");
         EXPECT_EQ(std::string(mgr.Messages().Get(n - 2).text).size() <= 48, true);
       }},
      {"the inventory reset", {IC_RESET_INVENTORY, 1, 0, 0},
       [&] {
         // Weapon 4 and mod 9 were given by earlier steps, so their absence here is the work of
         // the reset.
         EXPECT_FALSE(stats.OwnsWeapon(4));
         EXPECT_FALSE(stats.OwnsMod(9));
         EXPECT_EQ(stats.GetAmmoCount(40), 0);
       }},
      {"mission failed", {IC_MISSION_FAILED, 0, 0, 1020},
       [&] {
         EXPECT_EQ(mgr.GetGameState(), GS_FOLDER);
         EXPECT_EQ(mgr.GetCurrentFolder(), FOLDER_FAILURE);
         // The value is the failure's message id. It is kept while the failure folder is up, so
         // the player reads the reason that came first.
         EXPECT_EQ(mgr.GetFailureMessage(), 1020u);
       }},
      {"a second failure keeps the first message", {IC_MISSION_FAILED, 0, 0, 1013},
       [&] { EXPECT_EQ(mgr.GetFailureMessage(), 1020u); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Info(s.body.kind, s.body.item, s.body.subItem, s.body.value);
    s.check();
  }
}

TEST_F(InterfaceTest, TheDecisionWindowTakesItsKeysAndAnswers) {
  mgr.Init(&client);
  client.strings = {{10, "Which way?"}, {11, "Left"}, {12, "Right"}, {13, "Back"}};
  // The first argument is the question's string id, the second a text holding the ids of the
  // choices.
  EXPECT_FALSE(mgr.InitDecision(10, "11")) << "one choice is no decision";
  // One id without a text refuses the whole window; the remaining choice is not offered alone.
  EXPECT_FALSE(mgr.InitDecision(10, "11 99")) << "a choice without text";
  // The parser skips the stray letter, takes a tab as well as a blank between ids and drops the 0.
  // That leaves 11, 12 and 13.
  ASSERT_TRUE(mgr.InitDecision(10, "x11\t12 0 13"));
  EXPECT_TRUE(RB::IsChoiceWindowOpen());
  EXPECT_EQ(mgr.Decision().Count(), 3);
  EXPECT_TRUE(mgr.OnKeyDown(82));  // up from the first: the last
  EXPECT_EQ(mgr.Decision().Selected(), 2);
  EXPECT_TRUE(mgr.OnKeyDown(81));  // down from the last: the first
  // The selection wrapped from 2 to 0 on the key before, and this one moves it to 1, the choice
  // with string id 12.
  EXPECT_TRUE(mgr.OnKeyDown(81));
  // Cleared so that only the answer is counted below.
  client.sent.clear();
  EXPECT_TRUE(mgr.OnKeyDown(40));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0].id, MID_DECISION_CHOSEN);
  // One byte, then the chosen string id 12 as four bytes with the low byte first.
  EXPECT_EQ(client.sent[0].bytes, (std::vector<uint8_t>{2, 12, 0, 0, 0}));
  EXPECT_FALSE(mgr.Decision().IsOpen());
  EXPECT_FALSE(RB::IsChoiceWindowOpen());
  ASSERT_TRUE(mgr.InitDecision(10, "11 12"));
  client.sent.clear();
  // Key 41 closes the window without an answer. The server still hears of it, through another
  // message with an empty body.
  EXPECT_TRUE(mgr.OnKeyDown(41));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0].id, MID_DECISION_CLOSED);
  EXPECT_TRUE(client.sent[0].bytes.empty());
}

// Message 127 starts and stops the credits' two scripts; ESC stops only the intro.
TEST_F(InterfaceTest, CreditCommandsAndEscape) {
  mgr.Init(&client);
  mgr.ChangeState(GS_PLAYING);
  client.namedTexts = {{"CREDITS", "Made by\nthe crew##"}, {"INTRO", "Long ago##"}};
  // The message body is the command byte alone.
  auto command = [&](uint8_t c) { Send(MID_CREDITS, [&](IKRMessage* m) { client.WriteMsgU8(m, c); }); };
  struct Case {
    uint8_t command;
    bool running;
    int32_t mode;
    bool escapeStops;
  } cases[] = {{1, true, CCredits::kCredits, false}, {2, true, CCredits::kIntro, true}, {0, false, 0, false}};
  for (const Case& c : cases) {
    command(c.command);
    EXPECT_EQ(mgr.Credits().IsRunning(), c.running) << int(c.command);
    // Command 0 comes here after ESC has already ended the intro, so it also covers a stop with
    // nothing running. Stopping a running script is checked after the loop.
    if (!c.running) continue;
    EXPECT_EQ(mgr.Credits().Mode(), c.mode);
    // The return value says whether the key was used; the credits leave it unused and keep
    // running.
    EXPECT_EQ(mgr.OnKeyDown(41, 0), c.escapeStops) << "no one else takes ESC here";
    EXPECT_EQ(mgr.Credits().IsRunning(), !c.escapeStops);
  }
  command(1);
  command(9);
  EXPECT_TRUE(mgr.Credits().IsRunning()) << "other commands are ignored";
  command(0);
  EXPECT_FALSE(mgr.Credits().IsRunning());
}

// Health turns red at a quarter of the maximum or less: 25 of 100 and 2 of 10 are red, 26 of 100
// is not. A maximum of 0 gives no share to compare, and the normal colour is used.
TEST_F(InterfaceTest, VitalsColourHealthByItsShareOfTheMaximum) {
  mgr.Init(&client);
  struct Case {
    float health, maximum;
    uint32_t colour;
  } cases[] = {{25, 100, 0xff3030}, {26, 100, 0xe8e8e8}, {0, 0, 0xe8e8e8}, {5, 10, 0xe8e8e8}, {2, 10, 0xff3030}};
  for (const Case& c : cases) {
    // The maximum goes first, because the colour is worked out against it when the health arrives.
    // Clearing the records in between leaves only what the health message drew.
    Info(IC_MAX_HEALTH, 0, 0, c.maximum);
    client.ClearRecords();
    // Each row's health differs from the one before. An equal value would draw nothing and leave
    // the colour found at 0.
    Info(IC_HEALTH, 0, 0, c.health);
    uint32_t drawn = 0;
    // A pixel value holds the colour above its low 8 bits. Shifting those away turns the black
    // shadow into 0, which tells it from the text itself.
    for (const auto& t : client.texts)
      if (t.surface == mgr.VitalSurface(0) && (t.pixel >> 8) != 0) drawn = t.pixel >> 8;
    EXPECT_EQ(drawn, c.colour) << c.health << " of " << c.maximum;
  }
  // An unchanged value keeps its image and version.
  const int32_t version = mgr.VitalVersion(0);
  // The last row left health at 2, so these hundred messages bring nothing new.
  for (int i = 0; i < 100; ++i) Info(IC_HEALTH, 0, 0, 2);
  EXPECT_EQ(mgr.VitalVersion(0), version);
}

TEST_F(InterfaceTest, TheMissionTimerCountsWholeSecondsAndPauses) {
  mgr.Init(&client);
  client.time = 10;
  // 61.5 seconds from time 10, with the second field 0 for a running timer and 1 for a paused one.
  // It therefore ends at 71.5.
  Send(MID_DISPLAY_TIMER, [](IKRMessage* m) { WriteDisplayTimer(m, {61.5f, 0}); });
  mgr.UpdateMissionTimer();
  // What remains is rounded up to whole seconds, so 61.5 shows as 62, or 01:02.
  EXPECT_EQ(mgr.TimerShown(), 62);
  EXPECT_EQ(client.TextsDrawn().back(), "01:02");
  const int32_t version = mgr.TimerVersion();
  for (int i = 0; i < 100; ++i) mgr.UpdateMissionTimer();
  EXPECT_EQ(mgr.TimerVersion(), version) << "the same second draws nothing";
  client.time = 12;
  mgr.UpdateMissionTimer();
  // At time 12 there are 59.5 seconds left, rounded up to 60 and written as one minute.
  EXPECT_EQ(client.TextsDrawn().back(), "01:00");
  client.time = 80;
  mgr.UpdateMissionTimer();
  EXPECT_FALSE(mgr.IsTimerActive());
  // -1 marks that no second is shown. A plain 0 could be mistaken for a timer that has just
  // reached its end.
  EXPECT_EQ(mgr.TimerShown(), -1);

  Send(MID_DISPLAY_TIMER, [](IKRMessage* m) { WriteDisplayTimer(m, {30, 1}); });
  // Far beyond 30 seconds, so a timer that still counted would have ended by now.
  client.time = 500;
  mgr.UpdateMissionTimer();
  EXPECT_EQ(mgr.TimerShown(), 30) << "a paused timer keeps its value";
  // A duration that is no number turns the timer off, even though the paused one was active until
  // this message.
  Send(MID_DISPLAY_TIMER, [](IKRMessage* m) { WriteDisplayTimer(m, {std::nanf(""), 0}); });
  EXPECT_FALSE(mgr.IsTimerActive());
  // Close to the largest float: it has to survive the conversion to minutes and seconds without
  // overrunning the text.
  Send(MID_DISPLAY_TIMER, [](IKRMessage* m) { WriteDisplayTimer(m, {3e38f, 0}); });
  mgr.UpdateMissionTimer();
  EXPECT_TRUE(mgr.IsTimerActive());
  EXPECT_LE(client.TextsDrawn().back().size(), 15u) << "a huge duration stays within its text";
}

// A vitals or timer text that changes but keeps its size is drawn again on the surface it
// had, under a new version; only a text of another size makes a new one.
TEST_F(InterfaceTest, ImagesOfTheSameSizeKeepTheirSurface) {
  mgr.Init(&client);
  client.time = 10;
  // Sent first so that the healths below are coloured as shares of 100; 25 is then exactly at the
  // limit for red.
  Info(IC_MAX_HEALTH, 0, 0, 100);
  Info(IC_HEALTH, 0, 0, 50);
  Send(MID_DISPLAY_TIMER, [](IKRMessage* m) { WriteDisplayTimer(m, {61.5f, 0}); });
  mgr.UpdateMissionTimer();
  const SurfaceHandle health = mgr.VitalSurface(0), timer = mgr.TimerSurface();
  // Handle 0 means no surface. Without these two checks, a pair of missing images would pass as
  // the same surface kept.
  ASSERT_NE(health, 0u);
  ASSERT_NE(timer, 0u);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool healthKept, timerKept;
  } cases[] = {
      {"health 49: two digits again", [&] { Info(IC_HEALTH, 0, 0, 49); }, true, true},
      {"the timer's next second", [&] { client.time = 11; mgr.UpdateMissionTimer(); }, true, true},
      {"health low: the same digits in red", [&] { Info(IC_HEALTH, 0, 0, 25); }, true, true},
      {"health 100: three digits", [&] { Info(IC_HEALTH, 0, 0, 100); }, false, true},
  };
  // The rows build on each other: health goes 50, 49, 25, 100, and the timer from 01:02 to 01:01.
  // Only the step to three digits changes the width of a text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t healthVersion = mgr.VitalVersion(0), timerVersion = mgr.TimerVersion();
    const SurfaceHandle healthBefore = mgr.VitalSurface(0);
    const int made = client.surfacesMade;
    c.change();
    EXPECT_EQ(mgr.VitalSurface(0) == healthBefore, c.healthKept);
    // Compared with the handle from before the loop, so the timer has to keep one surface through
    // all the rows.
    EXPECT_EQ(mgr.TimerSurface(), timer);
    // Counts surfaces made, which also catches one that was made and thrown away while the old
    // handle stayed in use.
    EXPECT_EQ(client.surfacesMade - made, c.healthKept ? 0 : 1);
    // Each row changes one of the two images, so the sum rises whichever it is. Without a new
    // version, a reader that copies by version would go on showing the old picture.
    EXPECT_GT(mgr.VitalVersion(0) + mgr.TimerVersion(), healthVersion + timerVersion) << "a new version to copy";
  }
}

// A mission text still typing when ESC opens the menus is drawn over the menu page, which
// stays on the surface.
TEST_F(InterfaceTest, TextsStillShowingDoNotWipeTheMenuPage) {
  mgr.Init(&client);
  ASSERT_EQ(mgr.GetGameState(), GS_FOLDER) << "no splash picture";
  client.strings = {{77, "Find the way out"}};
  // The text starts at 100 and is drawn at 101, so that by then there are letters to show.
  client.time = 100;
  mgr.StartMissionText(77);
  client.time = 101;
  client.ClearRecords();
  mgr.Draw();
  const KRRect all{0, 0, 640, 480};
  // Counts the fills of one colour that cover exactly the whole 640 by 480 screen; smaller fills
  // belong to other pieces and are left out.
  auto whole = [&](uint32_t colour) {
    return std::count_if(client.fills.begin(), client.fills.end(), [&](const auto& f) {
      return f.surface == InterfaceTestClient::kScreen && f.rect.left == all.left && f.rect.top == all.top &&
             f.rect.right == all.right && f.rect.bottom == all.bottom && f.colour == colour;
    });
  };
  EXPECT_EQ(whole(0x0D0D33), 1) << "the menu's background";
  // Clearing the surface for the text would wipe the page that was drawn before it in the same
  // frame.
  EXPECT_EQ(whole(0x80000000u), 0) << "no transparent fill over the menu page";
  const std::vector<std::string> drawn = client.TextsDrawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Find the way out"), drawn.end());
  mgr.ChangeState(GS_PLAYING);
  client.ClearRecords();
  mgr.Draw();
  // In play there is no menu page beneath, and without the clearing old letters would stay on the
  // surface.
  EXPECT_EQ(whole(0x80000000u), 1) << "in play the surface is cleared first";
}

TEST_F(InterfaceTest, MissionTextTypesThenFades) {
  // Takes the place of the fixture's layout and is set before Init, so the timings below are
  // known.
  client.SetFile("Attributes\\Layout.txt",
                 "[MissionText]\nLetterDelay = 0.1\nFadeDelay = 1\nFadeTime = 2\nWidth = 100\nPos = (10, 20)\n");
  mgr.Init(&client);
  client.strings = {{77, "abcd efgh ijklmnopqrst"}};
  client.time = 100;
  // The wrapped text has 22 characters, counting the line break, and takes 2.2 seconds at 0.1
  // each. Typing ends at 102.2, the fade begins a second later at 103.2 and is over at 105.2.
  mgr.StartMissionText(77);
  EXPECT_STREQ(mgr.MissionText(), "abcd efgh\nijklmnopqrst") << "wrapped at the last blank within 100 pixels";
  // At 101.25 twelve characters are out: nine of the first line, the line break and "ij". At 104.2
  // the fade is half done, and white 0xFF has dropped to 0x7F.
  struct Frame {
    float time;
    std::vector<std::string> lines;
    uint32_t grey;
  } frames[] = {
      {100.05f, {}, 0},
      {100.35f, {"abc"}, 0xFFFFFF},
      {101.25f, {"abcd efgh", "ij"}, 0xFFFFFF},
      {102.7f, {"abcd efgh", "ijklmnopqrst"}, 0xFFFFFF},
      {102.2f + 2.0f, {"abcd efgh", "ijklmnopqrst"}, 0x7F7F7F},
  };
  for (const Frame& f : frames) {
    client.ClearRecords();
    client.time = f.time;
    mgr.DrawMissionText(5);
    std::vector<std::string> lines;
    uint32_t grey = 0;
    // Black entries are the shadow copies; leaving them out gives each line once.
    for (const auto& t : client.texts)
      if ((t.pixel >> 8) != 0) {
        lines.push_back(t.text);
        grey = t.pixel >> 8;
        EXPECT_EQ(t.x, 10);
      }
    EXPECT_EQ(lines, f.lines) << f.time;
    if (!f.lines.empty()) EXPECT_EQ(grey, f.grey) << f.time;
  }
  // 3.01 seconds after the last letter, just past the delay of 1 and the fade of 2. Drawing is
  // what ends the text, so the check follows a draw.
  client.time = 102.2f + 3.01f;
  mgr.DrawMissionText(5);
  EXPECT_FALSE(mgr.IsMissionTextActive());
}

TEST_F(InterfaceTest, WrapTextByWidthJoinsWordsWithOneBlank) {
  // Ten pixels a character make the widths easy to follow: 50 pixels hold five characters.
  const auto measure = [](const char* t) { return static_cast<int32_t>(std::strlen(t)) * 10; };
  // Runs of blanks, tabs and line breaks count as one blank, and those at either end vanish.
  EXPECT_EQ(WrapTextByWidth("  one \t\r\n two  ", 200, measure), (std::vector<std::string>{"one two"}));
  // "aa bb" measures exactly 50 and still fits, so the limit itself is allowed.
  EXPECT_EQ(WrapTextByWidth("aa bb cc", 50, measure), (std::vector<std::string>{"aa bb", "cc"}));
  // A word wider than the line is not cut; it gets a line to itself and runs over the width.
  EXPECT_EQ(WrapTextByWidth("a verylongword b", 50, measure),
            (std::vector<std::string>{"a", "verylongword", "b"}));
  EXPECT_TRUE(WrapTextByWidth("", 50, measure).empty());
  // With no width there is nothing to fit into, and the result is empty instead of one word a
  // line.
  EXPECT_TRUE(WrapTextByWidth("a", 0, measure).empty());
}

TEST_F(InterfaceTest, NoticeImagesAreRebuiltOnlyWhenTheListChanges) {
  mgr.Init(&client);
  mgr.ChangeState(GS_PLAYING);
  Info(IC_MOD, 0, 1, 0);
  const SurfaceHandle image = mgr.MessageImage();
  ASSERT_NE(image, 0u);
  // 22 characters of 6 pixels and 3 more make 135.
  EXPECT_EQ(client.live[image].first, 22u * 6 + 3);  // "Picked up a weapon mod" in the 6-pixel font
  EXPECT_EQ(client.live[image].second, 12u + 3);
  // The client's next free handle serves as a counter: if it has not moved after a hundred frames,
  // no surface was made.
  const SurfaceHandle next = client.nextHandle;
  for (int i = 0; i < 100; ++i) mgr.Draw();
  EXPECT_EQ(mgr.MessageImage(), image);
  EXPECT_EQ(client.nextHandle, next) << "no surface made in the steady state";
  // The notice reads the same as the first, yet the list has grown, so the image has to be made
  // anew.
  Info(IC_MOD, 0, 2, 0);
  EXPECT_NE(mgr.MessageImage(), image);
}

TEST_F(InterfaceTest, AttachmentsAndTheSunglassMode) {
  mgr.Init(&client);
  // One more than the list can hold, so that the last effect finds no room.
  CBaseScaleFX effects[InterfaceMgr::kMaxAttachments + 1];
  for (CBaseScaleFX& e : effects) mgr.AddInterfaceAttachment(&e, 0);
  mgr.AddInterfaceAttachment(nullptr, 0);
  EXPECT_EQ(mgr.AttachmentCount(), InterfaceMgr::kMaxAttachments) << "a full list takes no more";
  // Removing returns how many are left, which lets the next two calls show that an unlisted effect
  // changes nothing.
  EXPECT_EQ(mgr.RemoveInterfaceAttachment(&effects[3]), InterfaceMgr::kMaxAttachments - 1);
  EXPECT_EQ(mgr.RemoveInterfaceAttachment(&effects[3]), InterfaceMgr::kMaxAttachments - 1) << "not listed: unchanged";
  // This is the effect that found the list full, so it was not taken in and there is nothing to
  // remove.
  EXPECT_EQ(mgr.RemoveInterfaceAttachment(&effects[InterfaceMgr::kMaxAttachments]), InterfaceMgr::kMaxAttachments - 1);

  // An object whose model does not know the animation yet keeps its name for the model to
  // take once loaded.
  struct ObjectFX : CBaseScaleFX {
    // The handle is a member a derived class can reach, so this small class gives the effect an
    // object without the usual set-up.
    void Give(ObjectHandle h) { clientObject_ = h; }
  } dressed;
  drev::compat::ObjectTable table;
  // Object handles are looked up in the current table. The scope makes the local one current for
  // the rest of the test.
  drev::compat::CurrentTableScope scope(&table);
  dressed.Give(table.Allocate(1, "Guide", nullptr, nullptr));
  // Brings the list to two below its limit. Adding the dressed effect raises it by one, and
  // removing it at the end returns to the same count.
  mgr.RemoveInterfaceAttachment(&effects[0]);
  mgr.AddInterfaceAttachment(&dressed, 1);
  ASSERT_NE(drev::compat::LookupObject(dressed.GetObject()), nullptr);
  // The object was allocated without a model, so the animation asked for by name can only wait
  // here.
  EXPECT_EQ(drev::compat::LookupObject(dressed.GetObject())->pendingAnimationName, "World");
  EXPECT_EQ(mgr.RemoveInterfaceAttachment(&dressed), InterfaceMgr::kMaxAttachments - 2);

  // The mode starts at -1, so the first call is a change even before any mode was chosen. The
  // repeated call must leave no second line.
  mgr.SetSunglassMode(2);
  mgr.SetSunglassMode(2);
  mgr.SetSunglassMode(0);
  EXPECT_EQ(LogLinesWith("[F1276] sunglass mode -1 -> 2 (IR now 1)"), 1);
  EXPECT_EQ(LogLinesWith("[F1276] sunglass mode 2 -> 0 (IR now 0)"), 1);
  EXPECT_EQ(LogLinesWith("[F1276]"), 2) << "no change, no line";
}

// The render bridge reads the test client's live surfaces as blank pixels of their size.
InterfaceTestClient* g_bridgeSurfaces = nullptr;
// The bridge takes a plain function, so the client comes from the global pointer. False is
// returned for no client or a surface that is no longer live.
bool BridgeSurface(uintptr_t surface, drev::engine::BridgeSurfacePixels* out) {
  // Static, so the pointer handed out is still good after the return. It holds until the next
  // lookup fills the same buffer again.
  static std::vector<uint32_t> pixels;
  // Without a client an empty iterator stands in. It is not compared, because the test below looks
  // at the pointer first.
  auto it = g_bridgeSurfaces ? g_bridgeSurfaces->live.find(static_cast<SurfaceHandle>(surface))
                             : decltype(g_bridgeSurfaces->live.end()){};
  if (!g_bridgeSurfaces || it == g_bridgeSurfaces->live.end()) return false;
  // One factor is widened before the multiplication, so the product is computed as a size_t.
  pixels.assign(static_cast<size_t>(it->second.first) * it->second.second, 0);
  *out = {pixels.data(), static_cast<int32_t>(it->second.first), static_cast<int32_t>(it->second.second)};
  return true;
}

// Subtitles on the monitor (centred above the bottom, black shadow first) and in the
// headset's overlay panel 0 (rebuilt only when its lines change; flags by where it is heard).
TEST_F(InterfaceTest, SubtitlesDrawOnTheScreenAndIntoTheHeadsetPanel) {
  mgr.Init(&client);
  CSubtitles& subtitles = mgr.Subtitles();
  CGameFont* font = mgr.Resources().GetMessageFont();  // 16 high, 8 pixels a character
  ASSERT_NE(font, nullptr);
  // 70 characters of 8 pixels are 560, and two such words would pass the 640-pixel screen, so each
  // word takes a line of its own.
  const std::string word(70, 'w');
  client.strings = {{10, "Over here."}, {11, "Not there."}, {12, word + " " + word + " " + word + " " + word + " " +
                                                                   word + " " + word}};
  // The colour sits above a low byte of 0xff, which makes the black shadow 0xff and not 0.
  const uint32_t yellow = (0xffffc8u << 8) | 0xff, black = 0xff;
  struct Flat {
    const char* what;
    int32_t id;
    bool cinematic;
    float at;  // seconds after the start
    std::vector<std::string> lines;
    // The block stands on a fixed lower edge, 452 normally and 366 in a cinematic, and grows
    // upward by 16 a line: four lines begin at 388.
    int32_t top;
  } flats[] = {
      {"one line", 10, false, 0, {"Over here."}, 452 - 16},
      {"a cinematic lifts it", 10, true, 0, {"Over here."}, 366 - 16},
      {"six lines show four", 12, false, 0, {word, word, word, word}, 452 - 64},
  };
  for (const Flat& f : flats) {
    SCOPED_TRACE(f.what);
    client.time = 50;
    subtitles.Show(f.id, nullptr, KRVector{}, 0, 10);
    client.time = 50 + f.at;
    client.ClearRecords();
    subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, f.cinematic);
    // Each line is drawn twice, shadow first; the text would otherwise lie beneath its own shadow.
    ASSERT_EQ(client.texts.size(), 2 * f.lines.size());
    for (size_t i = 0; i < f.lines.size(); ++i) {
      const auto& shadow = client.texts[2 * i];
      const auto& text = client.texts[2 * i + 1];
      // Half of 8 pixels for each character, taken from the middle at 320: ten characters begin at
      // 280.
      const int32_t left = 320 - static_cast<int32_t>(f.lines[i].size()) * 4;
      EXPECT_EQ(text.text, f.lines[i]);
      EXPECT_EQ(shadow.pixel, black);
      EXPECT_EQ(text.pixel, yellow);
      EXPECT_EQ(text.x, left);
      EXPECT_EQ(text.y, f.top + static_cast<int32_t>(i) * 16);
      EXPECT_EQ(shadow.x, left + 1);
      EXPECT_EQ(shadow.y, text.y + 1);
    }
  }

  // Through the manager's frame: the subtitle alone is a live piece and is drawn.
  mgr.ChangeState(GS_PLAYING);
  client.time = 50;
  subtitles.Show(10, nullptr, KRVector{}, 0, 10);
  client.ClearRecords();
  mgr.Draw();
  const std::vector<std::string> drawn = client.TextsDrawn();
  // Once as the shadow and once as the text.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "Over here."), 2);

  // Switched off, or heard from beyond its range: nothing.
  client.vars["Subtitles"] = 0;
  client.ClearRecords();
  subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, false);
  EXPECT_TRUE(client.texts.empty());
  // Taken out again because a missing variable leaves subtitles on, as in the cases above.
  client.vars.erase("Subtitles");
  client.listenerPos = KRVector{0, 0, 0};
  // 600 units from the listener with a range of 500, so it cannot be heard.
  subtitles.Show(10, nullptr, KRVector{600, 0, 0}, 500, 10);
  client.ClearRecords();
  subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, false);
  EXPECT_TRUE(client.texts.empty()) << "out of range";
  subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, true);
  EXPECT_EQ(client.texts.size(), 2u) << "a cinematic shows it wherever it is";

  // The headset.
  g_bridgeSurfaces = &client;
  RB::SetSurfaceLookup(&BridgeSurface);
  RB::SetVrModeActive(true);
  struct Vr {
    const char* what;
    KRVector position;
    bool occluded, cinematic;
    // The flags tell how the voice is heard: 4 without a position, 8 close by, 2 when something is
    // in the way, 1 in a cinematic. At 400 units in clear sight none is set.
    uint32_t flags;
  } vrs[] = {
      {"no position", {}, false, false, 4},
      {"close by", {100, 0, 0}, false, false, 8},
      {"further, in sight", {400, 0, 0}, false, false, 0},
      {"further, behind something", {400, 0, 0}, true, false, 2},
      {"in a cinematic", {400, 0, 0}, false, true, 1},
  };
  for (const Vr& v : vrs) {
    SCOPED_TRACE(v.what);
    client.occluded = v.occluded;
    subtitles.Show(10, nullptr, v.position, 1000, 10);
    // The rows show the same line, so a new look may cost one surface at most.
    const int32_t made = client.surfacesMade;
    subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, v.cinematic);
    int32_t w = 0, h = 0, version = 0, version2 = 0;
    float placement[3] = {};
    // A value no row expects, so flags left unwritten would fail the check.
    uint32_t flags = 99;
    ASSERT_TRUE(RB::GetOverlayPanelInfo(0, &w, &h, &version, placement, &flags));
    // Ten characters of 8 pixels, with 3 more pixels each way.
    EXPECT_EQ(w, 80 + 3);
    EXPECT_EQ(h, 16 + 3);
    EXPECT_EQ(flags, v.flags);
    EXPECT_EQ(placement[0], v.position.x);
    EXPECT_LE(client.surfacesMade, made + 1);
    // Cleared after the first draw, so that a text drawn during the ten repeats would show up.
    client.ClearRecords();
    for (int i = 0; i < 10; ++i) subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, v.cinematic);
    ASSERT_TRUE(RB::GetOverlayPanelInfo(0, &w, &h, &version2, nullptr, nullptr));
    EXPECT_EQ(version2, version) << "unchanged lines are not drawn again";
    EXPECT_TRUE(client.texts.empty());
  }
  // Another text on the same line numbers is drawn afresh.
  subtitles.Show(11, nullptr, KRVector{}, 0, 10);
  client.ClearRecords();
  subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, false);
  EXPECT_EQ(client.TextsDrawn(), (std::vector<std::string>{"Not there.", "Not there."}));
  const SurfaceHandle panel = subtitles.VrPanel().surface;
  ASSERT_NE(panel, 0u);
  EXPECT_EQ(client.texts[0].surface, panel);
  // The panel is 83 wide, its middle 41 in whole numbers. Less half the text's 80 pixels, the text
  // begins at 1 and its shadow at 2.
  EXPECT_EQ(client.texts[0].x, 83 / 2 + 1 - 40);
  EXPECT_EQ(client.texts[1].x, 83 / 2 - 40);
  client.vars["Subtitles"] = 0;
  subtitles.Draw(InterfaceTestClient::kScreen, font, 1, 1, false);
  EXPECT_FALSE(RB::GetOverlayPanelInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr)) << "switched off: hidden";
  RB::SetVrModeActive(false);
  RB::SetSurfaceLookup(nullptr);
  // The bridge and this pointer outlive the test while the client does not, so both are cleared
  // before it ends.
  g_bridgeSurfaces = nullptr;
  mgr.Term();
  // The panel's surface belongs to the subtitles, and Term has to give it back to the client.
  EXPECT_NE(std::find(client.deleted.begin(), client.deleted.end(), panel), client.deleted.end());
}

// ESC in the world, with and without a cinematic, and during loading.
class InterfaceShellTest : public ShellTest {};

// The skip works once for each cinematic: a second ESC opens the menus even if the cinematic is
// still running, so the player is not locked out of them.
TEST_F(InterfaceShellTest, EscapeSkipsACinematicOnceThenOpensTheMenus) {
  ASSERT_TRUE(Start());
  EnterPlaying();
  InterfaceMgr& ui = shell->Interface();
  shell->OnCinematicCamera(1);
  client.sent.clear();
  EXPECT_TRUE(ui.OnKeyDown(41));
  EXPECT_EQ(ui.GetGameState(), GS_PLAYING) << "the first ESC skips the cinematic";
  // The skip is a request to the server, message 138, and is sent once.
  EXPECT_EQ(client.Sent(138).size(), 1u);
  EXPECT_TRUE(ui.OnKeyDown(41));
  EXPECT_EQ(ui.GetGameState(), GS_FOLDER);
  EXPECT_EQ(ui.GetCurrentFolder(), 1);
  ui.ChangeState(GS_PLAYING);
  EXPECT_EQ(ui.GetCurrentFolder(), 0) << "leaving the menus exits the folders";
  // Off and on again is what counts as a new cinematic.
  shell->OnCinematicCamera(0);
  shell->OnCinematicCamera(1);  // a new cinematic re-arms the skip
  EXPECT_TRUE(ui.OnKeyDown(41));
  EXPECT_EQ(ui.GetGameState(), GS_PLAYING);
  shell->OnCinematicCamera(0);
  // With no cinematic running there is nothing to skip, and the first ESC opens the menus.
  EXPECT_TRUE(ui.OnKeyDown(41));
  EXPECT_EQ(ui.GetGameState(), GS_FOLDER);
}

// The 2D layer is up while anything it draws is open: a decision, the mission text or a HUD
// notice keeps it up after the subtitle went (during a cinematic, or in play with the
// crosshair off); the crosshair flag alone decides only the crosshair.
TEST_F(InterfaceShellTest, WhatIsOpenKeepsThe2DLayerUp) {
  ASSERT_TRUE(Start());
  EnterPlaying();
  InterfaceMgr& ui = shell->Interface();
  client.strings = {{10, "Which way?"}, {11, "Left"}, {12, "Right"}, {20, "Find the door."}};
  // The visible column is for the whole 2D layer, the hud column for the HUD alone. They differ in
  // the rows where an open piece holds the layer up without the HUD.
  struct Case {
    const char* name;
    int32_t state;
    bool cinematic, crosshair;
    const char* open;  // "decision", "mission text", "notice" or nothing
    bool visible, hud;
  } cases[] = {
      {"a decision in a cinematic", GS_LOADING, true, true, "decision", true, false},
      {"the mission text in a cinematic", GS_LOADING, true, true, "mission text", true, false},
      {"nothing open in a cinematic", GS_LOADING, true, true, nullptr, false, false},
      {"a notice in play, crosshair off", GS_PLAYING, false, false, "notice", true, false},
      {"a decision in play, crosshair off", GS_PLAYING, false, false, "decision", true, false},
      {"nothing open in play, crosshair off", GS_PLAYING, false, false, nullptr, false, false},
      {"in play with the crosshair", GS_PLAYING, false, true, nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One shell serves all the rows, so whatever the last one opened is closed first; a leftover
    // would keep the layer up in the rows that expect nothing.
    ui.Decision().Close();
    ui.ClearMissionText();
    ui.Messages().Clear();
    shell->OnCinematicCamera(c.cinematic ? 1 : 0);
    ui.ChangeState(c.state);
    ui.PlayerStats().SetCrosshairOn(c.crosshair);
    // A null name becomes an empty string, since a std::string must not be built from a null
    // pointer.
    const std::string open = c.open ? c.open : "";
    if (open == "decision") ASSERT_TRUE(ui.InitDecision(10, "11 12"));
    if (open == "mission text") ui.StartMissionText(20);
    if (open == "notice") ui.Messages().AddMessage("Picked up a weapon mod", client.time);
    // Rules out a subtitle as the reason the layer is up.
    EXPECT_FALSE(ui.Subtitles().IsActive());
    EXPECT_EQ(ui.IsVisible(), c.visible);
    // The shell's answer and the manager's have to agree in each row.
    EXPECT_EQ(shell->IsInterfaceVisible() != 0, c.visible);
    EXPECT_EQ(ui.IsHUDVisible(), c.hud);
  }
}

// Server message 170 in the shell: exclusive gear of the mission being played becomes
// allowed for later missions and is saved; other gear is only carried.
TEST_F(InterfaceShellTest, GearPermissionsFollowTheMissionBeingPlayed) {
  ASSERT_TRUE(Start());
  EnterPlaying();
  InterfaceMgr& ui = shell->Interface();
  auto gear = [&](uint8_t id) { Deliver(170, [this, id](IKRMessage* m) { client.WriteMsgU8(m, id); }); };
  // Permissions reach the engine as console commands, so they are picked from the client's record
  // by their prefix.
  auto allowed = [&] {
    std::vector<std::string> lines;
    for (const std::string& c : client.commands)
      if (c.rfind("+CanUseGear ", 0) == 0) lines.push_back(c);
    return lines;
  };
  ui.MissionData().Init(99);  // no such mission
  gear(0);
  EXPECT_TRUE(allowed().empty());
  // Without a mission there is no permission to give, but the player still carries the gear.
  EXPECT_TRUE(ui.PlayerStats().OwnsGear(0));
  ui.MissionData().Init(0);
  // Writes made before this point do not belong to the gear messages below.
  client.configWrites.clear();
  gear(1);  // not exclusive
  gear(200);
  EXPECT_TRUE(allowed().empty());
  EXPECT_TRUE(client.configWrites.empty());
  // The player has carried gear 0 since the first message, yet the permission is still granted: it
  // depends on the mission, not on the gear being new.
  gear(0);
  gear(0);  // allowed already
  // The second message finds the permission in place, so there is one command and, below, one
  // write of the configuration.
  ASSERT_EQ(allowed().size(), 1u);
  // The first 13 characters reach just to the digit, so what follows the 1 does not matter.
  EXPECT_EQ(allowed()[0].substr(0, 13), "+CanUseGear 1");
  EXPECT_EQ(client.configWrites, (std::vector<std::string>{"autoexec.cfg"}));
}

// The headset's aim ray through see-through surfaces: glass (a surface record with
// CanSeeThrough) lets the ray on from 2 units past each hit, anything else stops it there, and
// after 8 casts the reticle rests at the ray's end, 1280 units out.
class GlassClient : public ShellTestClient {
 public:
  // Answers the nth cast with the nth prepared hit and reports a miss once they run out. The list
  // of starting points is also the counter, so it has to be cleared before each new set of hits.
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    froms.push_back(q->from);
    if (froms.size() > hits.size()) return 0;
    *info = hits[froms.size() - 1];
    return 1;
  }
  std::vector<IntersectInfo> hits;
  std::vector<KRVector> froms;
};

// Polygon surfaces: polygon 1 is glass (surface 20), polygon 2 stone (5).
class PolyServer : public IKRServer {
 public:
  // Ids 20 and 5 must match the surface records the test loads; 20 is the one marked
  // CanSeeThrough.
  KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) override {
    *surface = poly == 1 ? 20u : 5u;
    return KR_OK;
  }
};

// Uses no fixture, because the shell needs a client that answers its casts; the set-up and the
// closing down are therefore done by hand.
TEST(VrAim, TheRayPassesGlassUpToEightCasts) {
  LogRing::Instance().ResetForTest();
  RB::ResetForTest();
  GlassClient client;
  for (const auto& [path, text] : StartUpGameData()) client.SetFile(path, text);
  // The glass record is added to the minimal surfaces and carries id 20, the one PolyServer
  // returns for polygon 1.
  client.SetFile("Attributes\\Surface.txt",
                 MinimalSurfaceText() + "[Surface3]\nName = \"Glass\"\nId = 20\nCanSeeThrough = 1\n");
  auto* shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
  ASSERT_EQ(shell->OnEngineInitialized(nullptr, nullptr), KR_OK);
  shell->OnEnterWorld();
  InterfaceMgr& ui = shell->Interface();
  ui.ChangeState(GS_PLAYING);
  RB::SetVrModeActive(true);
  // The ray starts at the origin and runs along z, so the z of the aim point is also its distance.
  const KRVector muzzle{0, 0, 0}, ahead{0, 0, 1};
  RB::SetVrGunAim(&muzzle, &ahead, true);
  PolyServer server;
  // The surface type of a polygon is asked through this global. The old value is kept because the
  // server here is local and must not stay behind in it.
  IKRServer* const before = g_pKRServer;
  g_pKRServer = &server;
  auto hitAt = [](float z, HPOLY poly) {
    IntersectInfo h;
    h.point = {0, 0, z};
    h.poly = poly;
    return h;
  };
  // Nine panes are prepared for the last row, one more than the limit, so it is the limit that
  // stops the casts and not the end of the list.
  struct Case {
    const char* what;
    std::vector<IntersectInfo> hits;
    size_t casts;
    float aimZ;
  } cases[] = {
      {"stone stops", {hitAt(300, 2)}, 1, 300},
      {"through glass to stone", {hitAt(100, 1), hitAt(300, 2)}, 2, 300},
      {"nothing hit", {}, 1, 1280},
      {"eight panes", std::vector<IntersectInfo>(9, hitAt(50, 1)), 8, 1280},
  };
  for (const Case& c : cases) {
    client.hits = c.hits;
    // Starts the prepared hits from the first again.
    client.froms.clear();
    ui.UpdateVrAim();
    EXPECT_EQ(client.froms.size(), c.casts) << c.what;
    KRVector aim;
    EXPECT_EQ(RB::GetVrAimPoint(&aim), 1) << c.what;
    // Where no solid surface was found, the reticle rests at the ray's full length of 1280. A
    // pane's distance is not used, as the fourth row shows.
    EXPECT_FLOAT_EQ(aim.z, c.aimZ) << c.what;
  }
  // Each cast after a pane starts 2 units beyond it.
  client.hits = {hitAt(100, 1), hitAt(300, 1), hitAt(500, 2)};
  client.froms.clear();
  ui.UpdateVrAim();
  ASSERT_EQ(client.froms.size(), 3u);
  // 100 and 2 more. Starting on the pane itself could hit the same pane again and use up the
  // casts.
  EXPECT_FLOAT_EQ(client.froms[1].z, 102);
  EXPECT_FLOAT_EQ(client.froms[2].z, 302);
  // Put back before the local server goes out of scope.
  g_pKRServer = before;
  RB::SetVrModeActive(false);
  RB::SetVrGunAim(nullptr, nullptr, false);
  // The engine's end is announced to the shell before it is deleted, while the client it uses
  // still exists.
  shell->OnEngineTerm();
  DeleteClientShell(shell);
}

}  // namespace
}  // namespace drev::test
