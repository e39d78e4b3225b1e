#pragma once
// The weapon wheel in the headset: the main hand's B button opens it, the main stick points
// at a weapon, and the same button or the trigger takes it (closing with nothing hovered
// cancels). Weapons sit on the right half of the wheel and gadgets on the left when both
// kinds are present. Main thread; the drawing thread reads what WeaponWheelDisplay holds.
#include <cstdint>

#include "render/frame/weapon_wheel_bridge.h"

namespace drev::engine {
class CVarRegistry;
}

namespace drev::vr {

class VrInput;

struct WeaponWheelList {
  int32_t count = 0;
  int32_t ids[engine::kWeaponWheelMaxItems] = {};
  uint8_t second[engine::kWeaponWheelMaxItems] = {};
};

// Radians, 0 at the top of the wheel, growing clockwise as the player sees it.
struct WeaponWheelAngles {
  int32_t count = 0;
  float angles[engine::kWeaponWheelMaxItems] = {};
};

// angle i = start + (i + 0.5) span / count.
void SpreadAngles(float* angles, int count, float start, float span);

enum WheelResult : int { kWheelNothing = 0, kWheelOpened = 1, kWheelSelected = 2, kWheelCancelled = 3 };

struct WeaponWheel {
  uint8_t open = 0;
  uint8_t held = 0;
  int32_t hovered = -1;
  int32_t selected = -1;

  static int GatherItems(WeaponWheelList* list);
  static void LayoutAngles(WeaponWheelAngles* angles, const WeaponWheelList& list);
  void Reset();
  int UpdateInput(bool button, const WeaponWheelList& list, const WeaponWheelAngles& angles, float x, float y);
};

// The wheel's frame step with the controllers.
class WeaponWheelInput {
 public:
  // main_hand 0 left, 1 right.
  void Update(const VrInput* input, int main_hand, bool calibrating, const engine::CVarRegistry* registry);
  // Closes the wheel and its display and drops its toggle: a frame without game input (a
  // menu or panel up) leaves nothing open, and a button still held when game input comes
  // back must be let go and pressed again to open it.
  void Reset();
  const WeaponWheel& State() const { return wheel_; }

 private:
  WeaponWheel wheel_;
  WeaponWheelList list_;
  WeaponWheelAngles angles_;
  bool button_last_ = false;
  bool toggle_ = false;
  bool trigger_latch_ = false;
};

}  // namespace drev::vr
