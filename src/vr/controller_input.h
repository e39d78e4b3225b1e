#pragma once
// The two controllers as the keyboard-and-mouse game expects them: twelve digital game
// commands with dead zones, hysteresis, toggles and snap or smooth turning, head crouching
// turned into a crouch, and the main hand's aim ray driving the menus on the curved panel.
#include <cstdint>

namespace drev::vr {

struct VrControllerState {
  float off_stick_x = 0, off_stick_y = 0;
  float main_stick_x = 0, main_stick_y = 0;
  float main_trigger = 0;
  bool main_a = false;
  bool main_grip = false;  // grip above 0.5
  bool off_a = false;
  bool main_click = false, off_click = false;
  float head_turn = 0;      // radians
  float posture_ratio = -1; // head height / reference height; negative: not used
  bool in_liquid = false;
};

struct VrControlTuning {
  bool smooth_turn = false;
  float stick_dead_zone = 0.2f;
  float snap_trigger = 0.8f;
  float rearm_below = 0.3f;
  float snap_angle = 0.785398f;
  float smooth_turn_rate = 1.5707964f;
  float fire_press = 0.6f;
  float fire_release = 0.35f;
  float jump_crouch_stick = 0.7f;
  float tap_time = 0.5f;
  float crouch_enter_ratio = 0.7f;
  float crouch_leave_ratio = 0.73f;
  bool on_vehicle = false;
  float vehicle_dead_zone = 0.2f;
};

struct VrControlLatch {
  bool snap_armed = false;
  bool fire_held = false;
  bool crouch_latched = false;
  bool crouch_armed = false;
  bool physically_crouched = false;
  bool tap_toggle = false;
  bool off_click_held = false;
  float hold_time = 0;
  bool chord_seen = false;
};

enum VrSlotByte : int {
  kSlotForward = 0,
  kSlotBack = 1,
  kSlotLeft = 2,
  kSlotRight = 3,
  kSlotJump = 4,
  kSlotCrouch = 5,
  kSlotTapToggle = 6,
  kSlotFire = 7,
  kSlotMainGrip = 8,
  kSlotUnused = 9,
  kSlotMainA = 10,
  kSlotPhysicalCrouch = 11,
  kSlotOffA = 12,
  kSlotBytes = 13,
};

struct VrButtonSlots {
  uint8_t bytes[kSlotBytes] = {};
  float turn = 0;  // radians, positive to the right
};

VrButtonSlots* TranslateVrControllerState(VrButtonSlots* result, const VrControllerState& state,
                                          const VrControlTuning& tuning, float frame_seconds, VrControlLatch* latch);
// Slot i (0..10) takes byte i, slot 11 byte 12; pressed only with a code other than -1.
void MapVrButtonSlots(const int32_t map[12], const VrButtonSlots& result, int32_t codes[12], bool pressed[12]);

}  // namespace drev::vr
