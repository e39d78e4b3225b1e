// Controller fades and flickers, the event counter's words and commands, the group's relay,
// and each class's save record read back into a restored object.
#include <gtest/gtest.h>

#include "drev/server/objects/controllers.h"
#include "fx_fixture.h"

namespace drev::test {
namespace {

class ControllerTest : public testing::Test, public FxFramework {
 protected:
  // A lamp at full colour and alpha, and a controller aimed at it, past its first update.
  Controller* Aimed(TestLamp** lamp) {
    *lamp = Plain<TestLamp>(TestLamp_ClassRecord, "Lamp1");
    engine.SetObjectColor((*lamp)->GetHandle(), 1, 1, 1, 1);
    auto* c = FromWorld<Controller>(Controller_ClassRecord, "Ctl", {Text("Target0", "Lamp1"), Text("Target3", "Nobody")});
    Advance(0.01f);
    return c;
  }
};

TEST_F(ControllerTest, FadesLandOnTheirDestination) {
  struct Case {
    const char* text;
    float midway;           // seconds into the fade to look
    KRVector rgbMid;        // expected colour there (alpha cases leave it white)
    float alphaMid;
    KRVector rgbEnd;
    float alphaEnd;
  } cases[] = {
      // Sine waveform by default: half way through, half way there.
      {"FADE ALPHA 0 2", 1.0f, {1, 1, 1}, 0.5f, {1, 1, 1}, 0.0f},
      // A duration of 0 still writes the destination (it used to change nothing).
      {"FADE ALPHA 0.25 0", 0.0f, {1, 1, 1}, 1.0f, {1, 1, 1}, 0.25f},
      // "X" leaves a component alone; only green moves.
      {"FADE COLOR (X 51 X) 1 LINEAR", 0.5f, {1, 0.6f, 1}, 1.0f, {1, 0.2f, 1}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestLamp* lamp = nullptr;
    Controller* ctl = Aimed(&lamp);
    Trigger(ctl, c.text);
    if (c.midway > 0) {
      Advance(c.midway, 0.001f);
      EXPECT_NEAR(Alpha(lamp), c.alphaMid, 0.01f);
      EXPECT_NEAR(Rgb(lamp).y, c.rgbMid.y, 0.01f);
    }
    // Well past the end: the exact destination, and the controller idle.
    Advance(c.midway + 1.5f);
    EXPECT_FLOAT_EQ(Alpha(lamp), c.alphaEnd);
    EXPECT_NEAR(Rgb(lamp).x, c.rgbEnd.x, 1e-6f);
    EXPECT_NEAR(Rgb(lamp).y, c.rgbEnd.y, 1e-6f);
    EXPECT_NEAR(Rgb(lamp).z, c.rgbEnd.z, 1e-6f);
    EXPECT_EQ(ctl->GetState(), Controller::kIdle);
    engine.RemoveObject(ctl->GetHandle());
    engine.RemoveObject(lamp->GetHandle());
    EndTick();
  }
}

TEST_F(ControllerTest, AFadeBeforeTheFirstUpdateStartsFromZero) {
  auto* lamp = Plain<TestLamp>(TestLamp_ClassRecord, "Lamp1");
  engine.SetObjectColor(lamp->GetHandle(), 1, 1, 1, 1);
  auto* ctl = FromWorld<Controller>(Controller_ClassRecord, "Ctl", {Text("Target0", "Lamp1")});
  Trigger(ctl, "FADE ALPHA 1 2 LINEAR");  // no handles yet: start values stay 0
  Advance(1.0f, 0.001f);
  EXPECT_NEAR(Alpha(lamp), 0.5f, 0.01f);
}

TEST_F(ControllerTest, FlickerSendsItsCountThenGoesIdle) {
  auto* lamp = Plain<TestLamp>(TestLamp_ClassRecord, "Lamp1");
  auto* ctl = FromWorld<Controller>(Controller_ClassRecord, "Ctl", {Text("Target0", "Lamp1")});
  Advance(0.01f);
  Trigger(ctl, "FLICKER 1 2 ON 3");
  Advance(0.9f);
  EXPECT_TRUE(lamp->received.empty());
  Advance(10.0f);
  EXPECT_EQ(lamp->received, (std::vector<std::string>{"ON", "ON", "ON"}));
  EXPECT_EQ(ctl->GetState(), Controller::kIdle);
  Trigger(ctl, "FLICKER 0 0 PING");  // endless until OFF
  Advance(0.5f);
  const size_t pings = lamp->received.size() - 3;
  EXPECT_GT(pings, 3u);
  Trigger(ctl, "OFF");
  Advance(0.5f);
  EXPECT_EQ(lamp->received.size() - 3, pings);
}

TEST_F(ControllerTest, BadCommandsAndLongMessages) {
  auto* ctl = FromWorld<Controller>(Controller_ClassRecord, "Ctl", {});
  for (const char* text : {"FADE ALPHA 1", "FADE HUE 1 2", "FLICKER 1 2", "WOBBLE", "OFF; WOBBLE"}) {
    Trigger(ctl, text);
  }
  // The first command alone counts: "OFF; WOBBLE" is a good text.
  EXPECT_EQ(Lines("Controller: Invalid msg:"), 4);
  EXPECT_EQ(Lines("Controller: Invalid msg: FADE HUE 1 2"), 1);
  const std::string longText = "FLICKER 1 2 " + std::string(70, 'M');
  Trigger(ctl, longText.c_str());
  EXPECT_EQ(Lines("Controller: Warning, msg '" + std::string(70, 'M') + "' greater than 64"), 1);
}

TEST_F(ControllerTest, SaveRecordRestoresTheFade) {
  TestLamp* lamp = nullptr;
  Controller* ctl = Aimed(&lamp);
  Trigger(ctl, "FADE ALPHA 0 4 LINEAR");
  Advance(1.0f, 0.01f);
  auto* back = SaveAndRestore(ctl, Controller_ClassRecord);
  EXPECT_EQ(back->GetState(), Controller::kFading);
  EXPECT_EQ(back->GetTarget(0).handle, lamp->GetHandle());
  EXPECT_FLOAT_EQ(back->GetTarget(0).start[0], 1.0f);
  EXPECT_EQ(back->GetTarget(3).handle, 0u);
}

class EventCounterTest : public testing::Test, public FxFramework {
 protected:
  void SetUp() override {
    bell = Plain<TestLamp>(TestLamp_ClassRecord, "Bell");
    counter = FromWorld<EventCounter>(EventCounter_ClassRecord, "Count",
                                      {Long("Event1Value", 2), Text("Event1IncToValCmd", "MSG Bell UP2"),
                                       Text("Event1DecToValCmd", "MSG Bell DOWN2"), Long("Event2Value", 0),
                                       Text("Event2DecToValCmd", "MSG Bell EMPTY"), Long("Event3Value", 3),
                                       Text("Event3IncToValCmd", "not a command")});
  }
  TestLamp* bell = nullptr;
  EventCounter* counter = nullptr;
};

TEST_F(EventCounterTest, WordsAndTheirEffects) {
  struct Case {
    const char* text;
    int32_t value;
    std::vector<std::string> heard;  // new texts the bell got
    bool locked;
  } cases[] = {
      {"INC 3", 3, {"UP2"}, false},               // event 1 once, at the second step
      {"DEC 5", 0, {"DOWN2", "EMPTY"}, false},   // stops at 0
      {"DECREMENT", 0, {}, false},                // nothing below 0
      {"INCREMENT x", 1, {}, false},              // not a number: one step
      {"LOCK; INC 4; DEC", 1, {}, true},
      {"unlock; inc 0", 2, {"UP2"}, false},       // below 1: one step
      {"INC 4000000000", 0x7FFFFFFF, {}, false},  // far past every event at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t before = bell->received.size();
    Trigger(counter, c.text);
    EXPECT_EQ(counter->GetValue(), c.value);
    EXPECT_EQ(counter->IsLocked(), c.locked);
    EXPECT_EQ(std::vector<std::string>(bell->received.begin() + before, bell->received.end()), c.heard);
  }
}

TEST_F(EventCounterTest, SaveRecordKeepsValueLockAndCommands) {
  Trigger(counter, "INC; LOCK");
  auto* back = SaveAndRestore(counter, EventCounter_ClassRecord);
  EXPECT_EQ(back->GetValue(), 1);
  EXPECT_TRUE(back->IsLocked());
  Trigger(back, "UNLOCK; INC");
  EXPECT_EQ(bell->received, (std::vector<std::string>{"UP2"}));
}

TEST(GroupTest, RelaysEveryTextToEveryMemberAndSavesTheNames) {
  FxFramework f;
  auto* a1 = f.Plain<TestLamp>(TestLamp_ClassRecord, "A");
  auto* a2 = f.Plain<TestLamp>(TestLamp_ClassRecord, "A");
  auto* b = f.Plain<TestLamp>(TestLamp_ClassRecord, "B");
  auto* group = f.FromWorld(Group_ClassRecord, "G", {Text("Object1", "A"), Text("Object50", "B")});
  f.Trigger(group, "OPEN; SHUT");
  for (TestLamp* l : {a1, a2, b}) EXPECT_EQ(l->received, (std::vector<std::string>{"OPEN; SHUT"}));
  auto* back = f.SaveAndRestore(group, Group_ClassRecord);
  f.Trigger(back, "PING");
  EXPECT_EQ(b->received.back(), "PING");
  EXPECT_EQ(a2->received.back(), "PING");
}

}  // namespace
}  // namespace drev::test
