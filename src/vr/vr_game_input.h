#pragma once
// The per-frame controller mapping of the VR frame: controller state into game commands
// and mouse turning, and the main hand's aim ray into menu pointer, clicks and scrolling on
// the curved menu panel. The game side (input bindings, the client shell host) is reached
// through VrGameInput.
#include <openxr/openxr.h>

#include <cstdint>

#include "app/base/cvar.h"
#include "vr/controller_input.h"
#include "vr/vr_math.h"
#include "vr/weapon_wheel.h"

namespace drev::vr {

class VrInput;
struct CurvedPanel;
struct VrHeightCalibration;

class VrGameInput {
 public:
  virtual ~VrGameInput() = default;
  virtual void SetCommandState(int32_t code, bool on) = 0;
  virtual void AddMouseDelta(float dx, float dy) = 0;
  // The client shell host's calls; HasHost false means there is none.
  virtual bool HasHost() = 0;
  virtual void CommandOn(int32_t code) = 0;
  virtual void CommandOff(int32_t code) = 0;
  virtual void MouseMove(int x, int y) = 0;
  virtual void LButtonDown(int x, int y) = 0;
  virtual void LButtonUp(int x, int y) = 0;
  virtual void MouseWheel(int delta) = 0;
  virtual void KeyDown(int key) = 0;
};

struct VrFrameInputs {
  VrInput* input = nullptr;
  XrSession session = XR_NULL_HANDLE;  // for haptic pulses
  VrGameInput* game = nullptr;
  const engine::CVarRegistry* registry = nullptr;
  const VrHeightCalibration* calibration = nullptr;
  Quat left_eye_orientation;
  float left_eye_height = 0, right_eye_height = 0;
  float frame_seconds = 0;
  const int32_t* button_map = nullptr;  // the game module's twelve command codes
  bool calibrating = false;             // a hand or weapon calibration runs
  bool wheel_open = false;              // the weapon wheel is open
  // The weapon wheel, stepped first with the main hand; while it is open it keeps the
  // main hand's controls from the game (wheel_open then follows it). Null: no wheel.
  WeaponWheelInput* wheel = nullptr;
};

class VrControllerMapper {
 public:
  // The frame's mapping; `input` and the game must exist.
  void Update(const VrFrameInputs& in);
  // A frame without game input (a menu, panel, video or cinematic owns the view): every
  // held command released, the physical crouch dropped, the frame's controller results
  // (slots, turn, vehicle stick) zeroed and the weapon wheel, when given, closed.
  void ReleaseAll(const int32_t map[12], VrGameInput* game, WeaponWheelInput* wheel = nullptr);
  const VrControlLatch& Latch() const { return latch_; }
  const VrButtonSlots& LastSlots() const { return slots_; }
  void Reset();

 private:
  VrControlLatch latch_;
  VrButtonSlots slots_;
  bool last_pressed_[12] = {};
  engine::CVarHandle main_hand_var_{"vr_main_hand"};
  engine::CVarHandle posture_var_{"vr_posture"};
  engine::CVarHandle turn_style_var_{"vr_turn_style"};
};

// The menu pointer on the curved panel: the aim ray's hit smoothed into the 640x480 menu
// space, trigger clicks with hysteresis, stick steps as wheel and arrow keys.
class VrPanelPointer {
 public:
  void Update(double now, const VrInput& input, int main_hand, const CurvedPanel& panel, VrGameInput* game);
  // Trigger tracking while the first-run setup screen shows.
  void TrackSetupTrigger(const VrInput& input, int main_hand);
  bool OnPanel() const { return on_panel_; }
  bool TriggerHeld() const { return trigger_held_; }
  int PixelX() const { return last_x_; }
  int PixelY() const { return last_y_; }

 private:
  float u_ = 0, v_ = 0;
  bool on_panel_ = false;
  int last_x_ = -1, last_y_ = -1;
  bool trigger_held_ = false;
  bool click_pending_ = false;
  int click_x_ = 0, click_y_ = 0;
  bool stick_armed_ = true;
  double previous_ = -1.0;
  double resumed_ = 0.0;
};

}  // namespace drev::vr
