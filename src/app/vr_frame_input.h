#pragma once
// The controller handling of the VR frame that belongs to the application: the menu
// button (a held B doubles as menu on controllers without one), the menu and panel keys
// sent to the client shell, and the room-scale head movement turned into game movement.
#include <cstdint>

namespace drev::engine {

// Oculus Touch (1) and the Khronos simple controller (3) have a menu button, Valve Index
// (2) has not; an unknown kind is taken to have one.
bool ControllerHasMenuButton(int controller_kind);

// The menu-button state machine: 0 nothing, 1 a short press (or a press, with a menu
// button), 2 a long press (once, while still held).
class VrMenuButton {
 public:
  static constexpr float kLongPressMs = 500.0f;
  int Step(bool pressed, bool has_menu_button, float now_ms);

 private:
  bool held_ = false;
  bool fired_ = false;
  float press_start_ = 0.0f;
  bool last_pressed_ = false;
};

// What the menu keys read this frame.
struct VrMenuInputs {
  bool menu[2] = {false, false};      // the "menu" action per hand
  bool button_a[2] = {false, false};
  bool button_b[2] = {false, false};
  float stick_y[2] = {0, 0};
  int menu_button_result = 0;         // from VrMenuButton
  bool choice_window = false;
  bool cinematic_panel = false;
  bool video = false;
};

// The keys and skips to deliver to the client shell.
class VrMenuKeySink {
 public:
  virtual ~VrMenuKeySink() = default;
  virtual void KeyDown(int scan_code) = 0;
  virtual void SkipCinematic() = 0;
};

// SDL scan codes.
inline constexpr int kScanEscape = 41;
inline constexpr int kScanReturn = 40;
inline constexpr int kScanUp = 82;
inline constexpr int kScanDown = 81;

class VrMenuKeys {
 public:
  void Route(const VrMenuInputs& in, VrMenuKeySink* sink);

 private:
  bool last_menu_ = false;
  bool last_confirm_ = false;  // shared by the choice-window confirm and the skip
  bool stick_armed_ = true;
};

// Head movement in the play space, accumulated between frames and handed to the game as
// a move in the camera's frame.
class RoomscaleTracker {
 public:
  void Track(float head_x, float head_z);
  // Takes the accumulated move: capped at 0.5 m, turned by the camera yaw and scaled to
  // world units (64 per metre over the world scale). False when below 0.1 mm.
  bool Take(float camera_yaw, float world_scale, float* out_x, float* out_z);
  void Drop() { dx_ = dz_ = 0.0f; }

 private:
  float prev_x_ = 0, prev_z_ = 0;
  bool has_prev_ = false;
  float dx_ = 0, dz_ = 0;
};

}  // namespace drev::engine
