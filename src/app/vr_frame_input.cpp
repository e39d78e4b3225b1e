/*
 * Turns controller and head samples into key presses and a movement vector, one step per frame.
 * Step's result reaches Route through the menu inputs, so the button has to be stepped first.
 * Track accumulates head motion that Take later consumes and clears. Edges and distances come from
 * the previous call's state, so the objects must outlive a frame.
 */
#include "app/vr_frame_input.h"

#include <cmath>

namespace drev::engine {

bool ControllerHasMenuButton(int kind) { return kind != 2; }

int VrMenuButton::Step(bool pressed, bool has_menu_button, float now) {
  int result = 0;
  if (has_menu_button) {
    held_ = fired_ = false;
    result = pressed && !last_pressed_ ? 1 : 0;
  } else if (pressed && !held_) {
    held_ = true;
    fired_ = false;
    press_start_ = now;
  } else if (pressed) {
    if (!fired_ && now - press_start_ > kLongPressMs) {
      fired_ = true;
      result = 2;
    }
  } else if (held_) {
    held_ = false;
    // A short press counts on release, since until then it may still become a long one: let go at
    // 300 ms gives 1, but after a 2 the release gives 0.
    result = !fired_ && now - press_start_ < kLongPressMs ? 1 : 0;
  }
  last_pressed_ = pressed;
  return result;
}

void VrMenuKeys::Route(const VrMenuInputs& in, VrMenuKeySink* sink) {
  const bool menu = in.menu[0] || in.menu[1];
  // last_menu_ is updated even while the choice window swallows the edge, so a button still held
  // when the window closes sends no late Escape.
  bool escape = menu && !last_menu_ && !in.choice_window;
  last_menu_ = menu;
  // A long press is one Escape, even with a menu edge in the same frame.
  if (in.menu_button_result == 2) escape = true;
  if (escape) sink->KeyDown(kScanEscape);

  const bool confirm = in.button_a[0] || in.button_a[1] || in.button_b[0] || in.button_b[1];
  const bool skip = in.button_b[0] || in.button_b[1];
  if (in.choice_window) {
    // The hand with the larger deflection; the right on a tie.
    const float y = std::fabs(in.stick_y[0]) > std::fabs(in.stick_y[1]) ? in.stick_y[0] : in.stick_y[1];
    // One key per deflection: the stick must return within 0.6 before it can send another.
    if (stick_armed_ && (y > 0.6f || y < -0.6f)) {
      sink->KeyDown(y > 0 ? kScanUp : kScanDown);
      stick_armed_ = false;
    } else if (y <= 0.6f && y >= -0.6f) {
      stick_armed_ = true;
    }
    if (confirm && !last_confirm_) sink->KeyDown(kScanReturn);
    last_confirm_ = confirm;
  } else {
    if ((in.cinematic_panel || in.video) && skip && !last_confirm_) {
      if (in.video) sink->KeyDown(0);
      else sink->SkipCinematic();
    }
    // A B press that confirmed a choice and is still held here counts as old, so it does not also
    // skip.
    last_confirm_ = skip;
  }
}

void RoomscaleTracker::Track(float x, float z) {
  if (has_prev_) {
    dx_ += x - prev_x_;
    dz_ += z - prev_z_;
  }
  prev_x_ = x;
  prev_z_ = z;
  has_prev_ = true;
}

bool RoomscaleTracker::Take(float yaw, float world_scale, float* out_x, float* out_z) {
  float a = dx_, b = -dz_;
  // Cleared before the length test, so moves too small to report and any excess over the cap are
  // discarded, not carried over.
  dx_ = dz_ = 0.0f;
  const float length = std::sqrt(a * a + b * b);
  if (length < 0.0001f) return false;
  if (length > 0.5f) {
    a *= 0.5f / length;
    b *= 0.5f / length;
  }
  const float s = std::sin(yaw), c = std::cos(yaw);
  // At yaw 0 and world scale 1, a 0.1 m step towards -z gives b = 0.1 and so out_z = 6.4.
  const float k = 64.0f / world_scale;
  *out_x = (s * b + c * a) * k;
  *out_z = (c * b - s * a) * k;
  return true;
}

}  // namespace drev::engine
