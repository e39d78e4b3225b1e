// Display timer (242), display meter (243), screen shake (217) and the sound object, with
// their save records.
#include <gtest/gtest.h>

#include "app/base/log.h"
#include "fx_fixture.h"
#include "drev/shared/game_messages.h"
#include "drev/server/objects/controllers.h"
#include "drev/server/objects/sound_display.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

DisplayTimerBody TimerBody(const KeptMessage* m) {
  GameBodyView v(m->bytes.data(), m->bytes.size());
  DisplayTimerBody b;
  ReadDisplayTimer(v, &b);
  return b;
}

// The newest log line (info lines go to stdout and the ring of recent lines) that starts
// with the text; "" for none.
std::string NewestLogLine(const std::string& start) {
  for (const std::string& line : LogRing::Instance().NewestLines()) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "";
}

class DisplayTest : public testing::Test, public FxFramework {};

TEST_F(DisplayTest, TimerStartPauseResumeAndEnd) {
  auto* bell = Plain<TestLamp>(TestLamp_ClassRecord, "Bell");
  auto* timer = FromWorld<DisplayTimer>(DisplayTimer_ClassRecord, "Clock",
                                        {Text("StartCommand", "MSG Bell GO"), Text("EndCommand", "MSG Bell DONE")});
  const ObjectHandle handle = timer->GetHandle();
  Trigger(timer, "START 10");
  ASSERT_EQ(engine.Sent(MID_DISPLAY_TIMER).size(), 1u);
  EXPECT_EQ(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()), (DisplayTimerBody{10, 0, true}));
  EXPECT_EQ(bell->received, (std::vector<std::string>{"GO"}));
  Advance(4);
  Trigger(timer, "PAUSE");
  EXPECT_EQ(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()), (DisplayTimerBody{6, 1, true}));
  Advance(5);  // paused: nothing runs out
  EXPECT_TRUE(Alive(handle));
  Trigger(timer, "RESUME");
  EXPECT_NEAR(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).secondsLeft, 6.0f, 1e-3f);
  Advance(5.9f);
  EXPECT_TRUE(Alive(handle));
  Advance(0.2f);
  // Run out: the end command, then the hiding message (the float alone) and removal.
  EXPECT_EQ(bell->received, (std::vector<std::string>{"GO", "DONE"}));
  EXPECT_EQ(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()), (DisplayTimerBody{0, 0, false}));
  EXPECT_FALSE(Alive(handle));
}

// Out-of-turn words leave the countdown as it was: RESUME without a pause used to add the
// current game time to it, and a second PAUSE made the time between the two pauses count.
TEST_F(DisplayTest, TimerResumeWithoutPauseAndPauseTwice) {
  auto* timer = FromWorld<DisplayTimer>(DisplayTimer_ClassRecord, "Clock", {});
  const ObjectHandle handle = timer->GetHandle();  // the timer is freed once it has run out
  Advance(100);  // well into the level: the game time is far above the countdown
  Trigger(timer, "START 10");
  Advance(2);
  Trigger(timer, "RESUME");  // never paused
  EXPECT_NEAR(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).secondsLeft, 8.0f, 1e-3f);
  Trigger(timer, "PAUSE");
  Advance(3);
  Trigger(timer, "PAUSE");  // still paused: the first pause holds
  EXPECT_EQ(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()), (DisplayTimerBody{8, 1, true}));
  Advance(3);
  Trigger(timer, "RESUME");
  EXPECT_NEAR(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).secondsLeft, 8.0f, 1e-3f);
  Advance(7.9f);
  EXPECT_TRUE(Alive(handle));
  Advance(0.2f);
  EXPECT_FALSE(Alive(handle));
}

TEST_F(DisplayTest, TimerAddAndKill) {
  auto* timer = FromWorld<DisplayTimer>(DisplayTimer_ClassRecord, "Clock", {Bool("RemoveWhenDone", false)});
  Trigger(timer, "ADD 10");  // stopped: starts a 10 s countdown
  EXPECT_EQ(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).secondsLeft, 10.0f);
  Trigger(timer, "ADD -100");  // running: nothing left, the next update ends it
  EXPECT_EQ(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).secondsLeft, 0.0f);
  Advance(0.1f);
  EXPECT_FALSE(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).withPaused);
  EXPECT_TRUE(Alive(timer->GetHandle()));  // RemoveWhenDone off
  Trigger(timer, "START 0");  // not above 0: nothing
  Trigger(timer, "START 3; KILL");
  EXPECT_FALSE(TimerBody(engine.Sent(MID_DISPLAY_TIMER).back()).withPaused);
  // A running timer restored shows itself again.
  Trigger(timer, "START 8");
  const size_t before = engine.sent.size();
  auto* back = SaveAndRestore(timer, DisplayTimer_ClassRecord);
  ASSERT_EQ(engine.sent.size(), before + 1);
  EXPECT_EQ(TimerBody(&engine.sent.back()).secondsLeft, 8.0f);
  EXPECT_EQ(back->Countdown().duration, 8.0f);
}

TEST_F(DisplayTest, MeterThresholdsCommandsAndLog) {
  auto* bell = Plain<TestLamp>(TestLamp_ClassRecord, "Bell");
  auto* meter = FromWorld<DisplayMeter>(DisplayMeter_ClassRecord, "Boss",
                                        {Long("Phase1Value", 70), Text("Phase1Cmd", "MSG Bell P70"),
                                         Long("Phase2Value", 40), Text("Phase2Cmd", "MSG Bell P40"),
                                         Long("Phase3Value", 10), Text("Phase3Cmd", "not a command")});
  struct Case {
    const char* text;
    uint8_t shown;  // last 243 value
    std::vector<std::string> heard;
  } cases[] = {
      {"show 80", 80, {}},
      {"minus 50", 30, {"P40"}},  // 70 and 40 passed: only the lower runs
      {"plus 30", 60, {}},
      {"plus 90", 100, {}},       // capped
      {"set 250", 100, {}},       // low 8 bits, capped at 100
      {"minus 95", 5, {}},        // past 10, whose command is not a valid one: nothing runs
      {"show 256", 5, {}},        // low 8 bits 0: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t before = bell->received.size();
    Trigger(meter, c.text);
    ASSERT_FALSE(engine.Sent(MID_DISPLAY_METER).empty());
    EXPECT_EQ(engine.Sent(MID_DISPLAY_METER).back()->bytes, std::vector<uint8_t>{c.shown});
    EXPECT_EQ(NewestLogLine("[F1271]"), "[F1271] DisplayMeter -> " + std::to_string(c.shown));
    std::vector<std::string> heard(bell->received.begin() + before, bell->received.end());
    EXPECT_EQ(heard, c.heard);
  }
  const ObjectHandle handle = meter->GetHandle();
  Trigger(meter, "hide");
  EXPECT_EQ(engine.Sent(MID_DISPLAY_METER).back()->bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(NewestLogLine("[F1271]"), "[F1271] DisplayMeter -> 0");
  EndTick();
  EXPECT_FALSE(Alive(handle));  // RemoveWhenEmpty
}

TEST_F(DisplayTest, MeterSaveRecordShowsAgain) {
  auto* meter = FromWorld<DisplayMeter>(DisplayMeter_ClassRecord, "Boss", {Long("Phase1Value", 50)});
  Trigger(meter, "show 64");
  auto* back = SaveAndRestore(meter, DisplayMeter_ClassRecord);
  EXPECT_EQ(back->Value(), 64);
  EXPECT_EQ(engine.Sent(MID_DISPLAY_METER).back()->bytes, std::vector<uint8_t>{64});
}

TEST_F(DisplayTest, ShakeReachesPlayersInRange) {
  auto* nearPlayer = Plain<TestPlayer>(CPlayerObj_ClassRecord, "Player", {100, 0, 0});
  auto* farPlayer = Plain<TestPlayer>(CPlayerObj_ClassRecord, "Player", {900, 0, 0});
  Plain<TestLamp>(TestLamp_ClassRecord, "Player", {10, 0, 0});  // named so, but no player
  ClientRecord* clients[2] = {reinterpret_cast<ClientRecord*>(0x1), reinterpret_cast<ClientRecord*>(0x2)};
  nearPlayer->client = clients[0];
  farPlayer->client = clients[1];
  struct Case {
    float area;
    std::vector<ClientRecord*> reached;
  } cases[] = {{500, {clients[0]}}, {-1, {clients[0], clients[1]}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    engine.sent.clear();
    auto* shake = FromWorld(ScreenShake_ClassRecord, "Quake",
                            {Vec("Amount", {2, 3, 4}), Long("NumShakes", 3), Real("Frequency", 1),
                             Real("AreaOfEffect", c.area)});
    Trigger(shake, "ON");
    Advance(5);
    const auto shakes = engine.Sent(MID_SCREEN_SHAKE);
    ASSERT_EQ(shakes.size(), 3 * c.reached.size());  // three shakes each
    std::set<ClientRecord*> reached;
    for (const KeptMessage* m : shakes) {
      reached.insert(m->client);
      GameBodyView v(m->bytes.data(), m->bytes.size());
      EXPECT_EQ(v.Vector(), (KRVector{2, 3, 4}));
    }
    EXPECT_EQ(reached, std::set<ClientRecord*>(c.reached.begin(), c.reached.end()));
  }
}

TEST_F(DisplayTest, SoundWordsAndRestore) {
  auto* sound = FromWorld<SoundFX>(SoundFX_ClassRecord, "Hum",
                                   {Text("Sound", "Snd\\hum.wav"), Long("Volume", 50), Real("PitchShift", 2)});
  ASSERT_EQ(engine.played.size(), 1u);  // StartOn by default
  EXPECT_EQ(engine.played[0].flags, 0x30u | 0x4u | 0x40u | 0x80u | 0x1u);
  EXPECT_EQ(engine.played[0].volume, 50);
  Trigger(sound, "TOGGLE");  // a looping sound stops through the loop call
  EXPECT_EQ(engine.killedLoops.size(), 1u);
  EXPECT_EQ(sound->PlayingSound(), 0u);
  Trigger(sound, "toggle");
  EXPECT_EQ(engine.played.size(), 2u);
  auto* back = SaveAndRestore(sound, SoundFX_ClassRecord);  // playing: plays again
  EXPECT_EQ(engine.played.size(), 3u);
  EXPECT_NE(back->PlayingSound(), 0u);
  auto* silent = FromWorld<SoundFX>(SoundFX_ClassRecord, "Mute", {});
  Trigger(silent, "ON");
  EXPECT_EQ(engine.played.size(), 3u);  // no sound text: nothing
}

// The demo room's effect and display objects load with it and answer their words.
TEST_F(DisplayTest, DemoRoomObjectsAnswerTheirWords) {
  engine.SetFile("WORLDS/demo_room.dat", DemoWorldBytes());
  engine.SetSpawnAll(true);
  ASSERT_EQ(engine.LoadWorld(kDemoWorldName, 1), KR_OK);
  auto named = [&](const char* name) {
    ObjectHandle found[2];
    ObjectHandleArray list{found, 2, 0};
    engine.FindNamedObjects(name, list, nullptr, 2);
    return list.count == 1 ? engine.HandleToObject(found[0]) : nullptr;
  };
  for (const char* name : {kDemoGlowName, kDemoFaderName, kDemoFireName, kDemoObjectiveName, kDemoClockName,
                           kDemoQuakeName, kDemoChimeName, kDemoDustName, kDemoVentName}) {
    EXPECT_NE(named(name), nullptr) << name;
  }
  std::set<uint8_t> effects;
  for (const KeptMessage& m : engine.effects) effects.insert(m.bytes.empty() ? 0 : m.bytes[0]);
  // Dust, the opening's camera, light, fire, steam, objective marker.
  EXPECT_EQ(effects, (std::set<uint8_t>{3, 13, 21, 30, 35, 44}));
  EXPECT_TRUE(engine.played.empty());                   // the chime waits for its word
  BaseClass* glow = named(kDemoGlowName);
  engine.SetObjectColor(glow->GetHandle(), 1, 1, 1, 1);
  Advance(0.1f);
  const size_t shakes = engine.Sent(MID_SCREEN_SHAKE).size();
  Trigger(named(kDemoChimeName), "TRIGGER");
  Trigger(named(kDemoClockName), "START 30");
  Trigger(named(kDemoFaderName), "FADE ALPHA 0.25 0");
  Trigger(named(kDemoQuakeName), "ON");
  Advance(0.1f);
  ASSERT_EQ(engine.played.size(), 1u);
  EXPECT_STREQ(engine.played[0].fileName, kDemoChimeSound);
  ASSERT_FALSE(engine.Sent(MID_DISPLAY_TIMER).empty());
  EXPECT_FLOAT_EQ(Alpha(glow), 0.25f);
  // Shaking: the first shake ran (no player here to hear it), the next one is due.
  EXPECT_EQ(engine.Sent(MID_SCREEN_SHAKE).size(), shakes);
  EXPECT_GT(Record(named(kDemoQuakeName)->GetHandle())->nextUpdate, drev::compat::GetGameTime());
}

}  // namespace
}  // namespace drev::test
