// The application's part of the VR frame: the menu button, the menu keys and room-scale moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/vr_frame_input.h"

namespace drev::engine {
namespace {

TEST(VrMenuButtonTest, IndexHoldsBForMenuTouchPressesAtOnce) {
  struct Case {
    const char* name;
    int kind;
    float hold_ms;
    std::vector<int> expect;  // non-zero results in order
  } cases[] = {
      {"index short press", 2, 400, {1}},
      {"index long press", 2, 600, {2}},
      {"touch press", 1, 600, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VrMenuButton button;
    std::vector<int> results;
    const bool menu = ControllerHasMenuButton(c.kind);
    for (float t = 0; t <= c.hold_ms; t += 10) {
      if (int r = button.Step(true, menu, 1000 + t)) results.push_back(r);
    }
    if (int r = button.Step(false, menu, 1000 + c.hold_ms + 10)) results.push_back(r);
    EXPECT_EQ(results, c.expect);
  }
}

struct KeyLog : VrMenuKeySink {
  std::vector<std::string> events;
  void KeyDown(int code) override { events.push_back("key " + std::to_string(code)); }
  void SkipCinematic() override { events.push_back("skip"); }
};

TEST(VrMenuKeysTest, EscapeConfirmStickStepsAndSkips) {
  VrMenuKeys keys;
  KeyLog log;
  VrMenuInputs in;
  // Menu edge and a long press in the same frame: one Escape.
  in.menu[0] = true;
  in.menu_button_result = 2;
  keys.Route(in, &log);
  in.menu_button_result = 0;
  keys.Route(in, &log);  // held: no second Escape
  in.menu[0] = false;
  // A choice window: one step per deflection, Return on a button edge.
  in.choice_window = true;
  for (float y : {0.9f, 0.9f, 0.3f, 0.9f, -0.2f, -0.7f}) {
    in.stick_y[1] = y;
    keys.Route(in, &log);
  }
  in.stick_y[1] = 0;
  in.button_a[1] = true;
  keys.Route(in, &log);
  keys.Route(in, &log);
  in.button_a[1] = false;
  in.choice_window = false;
  keys.Route(in, &log);
  // A cinematic on the panel: B skips it; a movie gets key 0.
  in.cinematic_panel = true;
  in.button_b[0] = true;
  keys.Route(in, &log);
  in.button_b[0] = false;
  keys.Route(in, &log);
  in.video = true;
  in.button_b[1] = true;
  keys.Route(in, &log);
  EXPECT_EQ(log.events, (std::vector<std::string>{"key 41", "key 82", "key 82", "key 81", "key 40", "skip", "key 0"}));
}

TEST(RoomscaleTrackerTest, CappedTurnedAndScaled) {
  RoomscaleTracker t;
  float x = 0, z = 0;
  t.Track(0, 0);
  EXPECT_FALSE(t.Take(0, 1, &x, &z));
  t.Track(0, -2.0f);  // two metres forward in one frame
  ASSERT_TRUE(t.Take(0, 2.0f, &x, &z));
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(z, 0.5f * 32.0f);  // at most 0.5 m; 64 units a metre over the world scale
  t.Track(0.1f, -2.0f);
  ASSERT_TRUE(t.Take(1.5707964f, 1.0f, &x, &z));
  EXPECT_NEAR(x, 0.0f, 1e-5);  // a step right with the camera turned a quarter
  EXPECT_NEAR(z, -6.4f, 1e-5);
  t.Track(0.2f, -2.0f);
  t.Drop();
  EXPECT_FALSE(t.Take(0, 1, &x, &z));
}

}  // namespace
}  // namespace drev::engine
