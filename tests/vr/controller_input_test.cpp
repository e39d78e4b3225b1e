// Controller state into game commands: dead zones, turning, crouch, fire, the tap toggle
// and the button-slot table; and the frame's mapping through to the game's commands.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/base/cvar.h"
#include "vr/controller_input.h"
#include "vr/stage_panels.h"
#include "render/frame/render_bridge.h"
#include "vr/vr_game_input.h"
#include "vr/vr_input.h"
#include "vr/vr_settings.h"
#include "vr/weapon_wheel.h"

namespace drev::vr {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

VrButtonSlots Step(const VrControllerState& s, VrControlLatch* latch, bool smooth = false, float dt = 1.0f / 60) {
  VrControlTuning t;
  t.smooth_turn = smooth;
  VrButtonSlots r;
  return *TranslateVrControllerState(&r, s, t, dt, latch);
}

TEST(ControllerInputTest, WalkingDeadZoneAndHeadFrame) {
  struct Case {
    float x, y, head;
    bool forward, back, left, right;
  } cases[] = {
      {0.15f, 0.1f, 0, false, false, false, false},  // inside the dead zone
      {0.0f, 0.5f, 0, true, false, false, false},
      {0.0f, 0.5f, kPi / 2, false, false, false, true},
      {-0.5f, -0.5f, 0, false, true, true, false},
  };
  for (const Case& c : cases) {
    VrControlLatch latch;
    VrControllerState s;
    s.off_stick_x = c.x;
    s.off_stick_y = c.y;
    s.head_turn = c.head;
    const VrButtonSlots r = Step(s, &latch);
    EXPECT_EQ(r.bytes[kSlotForward] != 0, c.forward) << c.x << "," << c.y;
    EXPECT_EQ(r.bytes[kSlotBack] != 0, c.back);
    EXPECT_EQ(r.bytes[kSlotLeft] != 0, c.left);
    EXPECT_EQ(r.bytes[kSlotRight] != 0, c.right);
  }
}

TEST(ControllerInputTest, SnapTurnOncePerFlickAndSmoothTurnPerFrame) {
  VrControlLatch latch;
  VrControllerState s;
  std::vector<float> turns;
  // Starts disarmed until the stick has once been below 0.3.
  for (float x : {0.9f, 0.0f, 0.9f, 0.9f, 0.5f, 0.9f, 0.2f, -0.85f}) {
    s.main_stick_x = x;
    turns.push_back(Step(s, &latch).turn);
  }
  const float q = 0.785398f;
  EXPECT_EQ(turns, (std::vector<float>{0, 0, q, 0, 0, 0, 0, -q}));

  VrControlLatch smooth;
  s.main_stick_x = -0.5f;
  EXPECT_FLOAT_EQ(Step(s, &smooth, true).turn, -kPi / 120);
  s.main_stick_x = 0.1f;
  EXPECT_FLOAT_EQ(Step(s, &smooth, true).turn, 0.0f);
}

TEST(ControllerInputTest, StickDownToggleAndHeadCrouch) {
  VrControlLatch latch;
  VrControllerState s;
  auto crouch = [&](float x, float y, float ratio = -1) {
    s.main_stick_x = x;
    s.main_stick_y = y;
    s.posture_ratio = ratio;
    return Step(s, &latch).bytes[kSlotCrouch] != 0;
  };
  EXPECT_FALSE(crouch(0.75f, -0.8f));  // first push: not armed yet
  EXPECT_FALSE(crouch(0, 0));          // released below 0.3: armed
  EXPECT_FALSE(crouch(0.8f, -0.75f));  // horizontal dominates: no push
  EXPECT_TRUE(crouch(0.75f, -0.8f));   // push: latched
  EXPECT_TRUE(crouch(0.0f, -0.8f));    // held: no second flip
  EXPECT_TRUE(crouch(0, 0));
  EXPECT_FALSE(crouch(0, -0.9f));      // second push: off
  // Head height: 0.71 crouches only once crouched, 0.69 always; standing up clears it.
  EXPECT_FALSE(crouch(0, 0, 0.71f));
  EXPECT_TRUE(crouch(0, 0, 0.69f));
  EXPECT_TRUE(crouch(0, 0, 0.71f));
  EXPECT_TRUE(Step(s, &latch).bytes[kSlotPhysicalCrouch]);
  EXPECT_FALSE(crouch(0, 0, 0.74f));
  EXPECT_FALSE(latch.physically_crouched);
  // Pushed up is a jump, not a crouch.
  s.main_stick_y = 0.9f;
  EXPECT_TRUE(Step(s, &latch).bytes[kSlotJump]);
  // In liquid the stick crouches only while held.
  VrControlLatch swim;
  s.in_liquid = true;
  s.main_stick_y = -0.9f;
  EXPECT_TRUE(Step(s, &swim).bytes[kSlotCrouch]);
  s.main_stick_y = 0;
  EXPECT_FALSE(Step(s, &swim).bytes[kSlotCrouch]);
}

TEST(ControllerInputTest, FireHysteresis) {
  VrControlLatch latch;
  VrControllerState s;
  std::vector<int> fire;
  for (float t : {0.59f, 0.6f, 0.4f, 0.36f, 0.35f, 0.5f}) {
    s.main_trigger = t;
    fire.push_back(Step(s, &latch).bytes[kSlotFire]);
  }
  EXPECT_EQ(fire, (std::vector<int>{0, 1, 1, 1, 0, 0}));
}

TEST(ControllerInputTest, TapToggleOnShortTapsWithoutChord) {
  struct Case {
    const char* name;
    int frames;
    bool chord;
    bool flips;
  } cases[] = {{"0.3 s tap", 18, false, true}, {"0.6 s hold", 36, false, false}, {"tap with main click", 18, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VrControlLatch latch;
    VrControllerState s;
    s.off_click = true;
    for (int i = 0; i < c.frames; ++i) {
      s.main_click = c.chord && i == 5;
      Step(s, &latch);
    }
    s.off_click = s.main_click = false;
    EXPECT_EQ(Step(s, &latch).bytes[kSlotTapToggle] != 0, c.flips);
  }
}

TEST(ControllerInputTest, VehicleSteersWithTheMainStickOnly) {
  VrControlLatch latch;
  VrControllerState s;
  s.main_stick_x = -0.3f;
  s.off_stick_y = 1.0f;
  s.main_trigger = 1.0f;
  s.main_grip = true;
  VrControlTuning t;
  t.on_vehicle = true;
  VrButtonSlots r;
  TranslateVrControllerState(&r, s, t, 0.016f, &latch);
  EXPECT_TRUE(r.bytes[kSlotLeft]);
  EXPECT_FALSE(r.bytes[kSlotForward]);
  EXPECT_FALSE(r.bytes[kSlotFire]);
  EXPECT_TRUE(r.bytes[kSlotMainGrip]);
}

TEST(ControllerInputTest, ButtonSlotTable) {
  const int32_t map[12] = {0, 1, 13, 14, 6, 5, 7, 8, 2, 67, 3, 63};
  VrButtonSlots r;
  for (uint8_t& b : r.bytes) b = 1;
  r.bytes[kSlotUnused] = 0;
  int32_t codes[12];
  bool pressed[12];
  MapVrButtonSlots(map, r, codes, pressed);
  EXPECT_FALSE(pressed[9]);  // byte 9 is always 0: command 67 never presses
  EXPECT_TRUE(pressed[11]);  // slot 11 carries byte 12 (off A)
  r.bytes[kSlotOffA] = 0;
  MapVrButtonSlots(map, r, codes, pressed);
  EXPECT_FALSE(pressed[11]);
  int32_t unmapped[12] = {-1, 1, 13, 14, 6, 5, 7, 8, 2, 67, 3, 63};
  MapVrButtonSlots(unmapped, r, codes, pressed);
  EXPECT_EQ(codes[0], -1);
  EXPECT_FALSE(pressed[0]);
}

// The game's side, recording what it is told.
struct RecordingGame : VrGameInput {
  std::vector<std::pair<int32_t, bool>> states;
  std::vector<std::string> calls;
  float mouse_x = 0;
  bool host = true;
  void SetCommandState(int32_t code, bool on) override { states.push_back({code, on}); }
  void AddMouseDelta(float dx, float) override { mouse_x += dx; }
  bool HasHost() override { return host; }
  void CommandOn(int32_t code) override { calls.push_back("on " + std::to_string(code)); }
  void CommandOff(int32_t code) override { calls.push_back("off " + std::to_string(code)); }
  void MouseMove(int x, int y) override { calls.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void LButtonDown(int x, int y) override { calls.push_back("down " + std::to_string(x) + "," + std::to_string(y)); }
  void LButtonUp(int x, int y) override { calls.push_back("up " + std::to_string(x) + "," + std::to_string(y)); }
  void MouseWheel(int d) override { calls.push_back("wheel " + std::to_string(d)); }
  void KeyDown(int k) override { calls.push_back("key " + std::to_string(k)); }
};

TEST(VrControllerMapperTest, CommandEdgesReachTheHostAndTurnsTheMouse) {
  const int32_t map[12] = {0, 1, 13, 14, 6, 5, 7, 8, 2, 67, 3, 63};
  engine::CVarRegistry registry;
  registry.RegisterInt("vr_main_hand", 1, 0);
  engine::RenderBridge::ResetForTest();
  VrInput input;
  RecordingGame game;
  VrControllerMapper mapper;
  VrFrameInputs in;
  in.input = &input;
  in.game = &game;
  in.registry = &registry;
  in.button_map = map;
  in.frame_seconds = 1.0f / 60;

  input.states[kActionTrigger][1].value = 0.9f;  // right hand: main
  mapper.Update(in);
  mapper.Update(in);
  input.states[kActionTrigger][1].value = 0.0f;
  mapper.Update(in);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"on 8", "off 8"}));  // fire is slot 7, code 8

  // Left-handed: the left trigger fires, the right stick walks.
  registry.SetString("vr_main_hand", "0");
  game.calls.clear();
  input.states[kActionTrigger][0].value = 0.9f;
  input.states[kActionThumbstick][1].y = 1.0f;
  mapper.Update(in);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"on 0", "on 8"}));

  // A snap turn: 45 degrees as mouse counts of 0.003 rad.
  input.states[kActionThumbstick][0].x = 0.0f;
  mapper.Update(in);
  input.states[kActionThumbstick][0].x = 0.9f;
  mapper.Update(in);
  EXPECT_NEAR(game.mouse_x, 0.785398f / 0.003f, 1e-2);

  // A calibration in progress silences the controllers.
  game.calls.clear();
  in.calibrating = true;
  mapper.Update(in);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"off 0", "off 8"}));

  // Releasing everything: held commands go off, then nothing is held.
  in.calibrating = false;
  mapper.Update(in);
  game.calls.clear();
  mapper.ReleaseAll(map, &game);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"off 0", "off 8"}));
  game.calls.clear();
  mapper.ReleaseAll(map, &game);
  EXPECT_TRUE(game.calls.empty());
}

TEST(VrControllerMapperTest, VehicleStickAndCameraYawGoThroughTheBridge) {
  const int32_t map[12] = {0, 1, 13, 14, 6, 5, 7, 8, 2, 67, 3, 63};
  namespace bridge = engine::RenderBridge;
  bridge::ResetForTest();
  VrInput input;
  RecordingGame game;
  VrControllerMapper mapper;
  VrFrameInputs in;
  in.input = &input;
  in.game = &game;
  in.button_map = map;
  bridge::SetPlayerOnVehicle(true);
  bridge::SetVehicleCameraYawDelta(0.3f);
  input.states[kActionTrigger][0].value = 0.25f;
  mapper.Update(in);
  int hand = -1;
  float left = 0, right = 0;
  ASSERT_TRUE(bridge::GetVrVehicleStick(&hand, &left, &right));
  EXPECT_EQ(hand, 1);
  EXPECT_FLOAT_EQ(left, 0.25f);
  EXPECT_NEAR(game.mouse_x, 0.3f / 0.003f, 1e-3);  // the vehicle's camera yaw replaces the turn
  bridge::SetPlayerOnVehicle(false);
  mapper.Update(in);
  EXPECT_FALSE(bridge::GetVrVehicleStick(&hand, &left, &right));
  bridge::ResetForTest();
}

// With game input the weapon wheel steps first and, while open, keeps the main hand from
// the game; a frame without game input (a menu or panel up) releases what is held, closes
// the wheel and zeroes the frame's results, so nothing held or open carries over, and a
// button still held when game input returns does not open the wheel again.
TEST(VrControllerMapperTest, AFrameWithoutGameInputClosesTheWheelAndZeroesTheFrame) {
  const int32_t map[12] = {0, 1, 13, 14, 6, 5, 7, 8, 2, 67, 3, 63};
  namespace bridge = engine::RenderBridge;
  bridge::ResetForTest();
  engine::ResetWeaponWheelBridgeForTest();
  engine::WeaponWheelItem items[3];
  for (int i = 0; i < 3; ++i) items[i].weaponId = i + 1;
  engine::PublishWeaponWheelItems(items, 3);
  engine::CVarRegistry registry;
  registry.RegisterInt("vr_main_hand", 1, 0);
  VrInput input;
  RecordingGame game;
  VrControllerMapper mapper;
  WeaponWheelInput wheel;
  VrHeightCalibration calibration;
  calibration.set = true;
  calibration.reference_height = 1.7f;
  VrFrameInputs in;
  in.input = &input;
  in.game = &game;
  in.registry = &registry;
  in.button_map = map;
  in.calibration = &calibration;
  in.left_eye_height = in.right_eye_height = 1.0f;  // crouched in the room
  in.frame_seconds = 1.0f / 60;
  in.wheel = &wheel;
  const engine::WeaponWheelShown& shown = engine::WeaponWheelDisplay();
  auto frame = [&](bool b, float stick_x, float stick_y, float grip) {
    input.states[kActionButtonB][1].pressed = b ? 1 : 0;
    input.states[kActionThumbstick][1].x = stick_x;
    input.states[kActionThumbstick][1].y = stick_y;
    input.states[kActionGrip][1].value = grip;
    mapper.Update(in);
  };

  input.states[kActionThumbstick][0].y = 1.0f;  // the off stick walks
  frame(true, 0, 0, 0);
  frame(false, 0.8f, -0.6f, 1.0f);  // the main stick points into the open wheel
  EXPECT_EQ(shown.open.load(), 1);
  EXPECT_EQ(shown.hovered.load(), 1);
  // Walking and the room crouch go on; the main grip does not reach the game while it is open.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"on 0", "on 5"}));
  EXPECT_TRUE(bridge::IsVrPhysicalCrouch());
  EXPECT_NE(mapper.LastSlots().bytes[kSlotForward], 0);

  // A menu comes up with the stick still deflected and B held again.
  game.calls.clear();
  input.states[kActionButtonB][1].pressed = 1;
  mapper.ReleaseAll(map, &game, &wheel);
  EXPECT_EQ(shown.open.load(), 0);
  EXPECT_EQ(shown.hovered.load(), -1);
  EXPECT_EQ(wheel.State().open, 0);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"off 0", "off 5"}));
  EXPECT_FALSE(bridge::IsVrPhysicalCrouch());
  for (uint8_t byte : mapper.LastSlots().bytes) EXPECT_EQ(byte, 0);
  EXPECT_EQ(mapper.LastSlots().turn, 0.0f);

  // Game input returns with B still held: the wheel stays shut until B is pressed anew.
  input.states[kActionThumbstick][0].y = 0.0f;
  in.left_eye_height = in.right_eye_height = 1.7f;
  frame(true, 0.8f, -0.6f, 0);
  EXPECT_EQ(shown.open.load(), 0);
  frame(false, 0, 0, 0);
  frame(true, 0, 0, 0);
  EXPECT_EQ(shown.open.load(), 1);
  bridge::ResetForTest();
  engine::ResetWeaponWheelBridgeForTest();
}

TEST(VrPanelPointerTest, ClicksScrollAndResumeGuard) {
  CurvedPanel panel;
  panel.Place({2.0f, 1.3089969f, 1.2f, 24, 1.3333334f}, {0, 1.6f, 0}, {0, 0, -1});
  VrInput input;
  VrHandPose& aim = input.aim_pose[1];
  aim.valid = 1;
  aim.position[1] = 1.6f;
  RecordingGame game;
  VrPanelPointer pointer;
  double t = 10.0;
  auto frame = [&](float trigger) {
    input.states[kActionTrigger][1].value = trigger;
    pointer.Update(t, input, 1, panel, &game);
    t += 1.0 / 60;
  };
  frame(0.0f);
  ASSERT_TRUE(pointer.OnPanel());
  EXPECT_EQ(game.calls.front(), "move 320,240");
  // A press within 0.5 s of pointing resuming produces no click.
  frame(0.9f);
  frame(0.0f);
  EXPECT_EQ(game.calls.size(), 1u);
  t += 0.6;
  frame(0.0f);  // a gap of more than 0.5 s: pointing resumes
  for (int i = 0; i < 35; ++i) frame(0.0f);
  frame(0.65f);
  frame(0.45f);  // still held (release below 0.4)
  frame(0.3f);
  EXPECT_EQ(game.calls.back(), "up 320,240");
  EXPECT_EQ(game.calls[game.calls.size() - 2], "down 320,240");
  // Stick steps: one per push.
  game.calls.clear();
  input.states[kActionThumbstick][1].y = 0.9f;
  frame(0);
  frame(0);
  input.states[kActionThumbstick][1] = {};
  frame(0);
  input.states[kActionThumbstick][1].x = -0.9f;
  frame(0);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"wheel 1", "key 80"}));
}

}  // namespace
}  // namespace drev::vr
