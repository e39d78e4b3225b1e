/*
 * Turns one frame of controller state into game commands, mouse deltas and menu pointer events.
 * The mapper gathers sticks, triggers and buttons into one state, blanks whatever a calibration or
 * the open wheel claims, has TranslateVrControllerState update the slots and the latch, and sends
 * the slots out under twelve command codes. last_pressed_ carries the previous frame, so the host
 * hears only changes and ReleaseAll knows what is still held. The panel pointer shares no state
 * with the mapper and keeps its own trigger and stick memory between calls.
 */
#include "vr/vr_game_input.h"

#include <cmath>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "render/frame/render_bridge.h"
#include "vr/stage_panels.h"
#include "vr/vr_input.h"
#include "vr/vr_settings.h"

namespace drev::vr {

void VrControllerMapper::Reset() {
  latch_ = VrControlLatch{};
  slots_ = VrButtonSlots{};
  for (bool& b : last_pressed_) b = false;
}

void VrControllerMapper::Update(const VrFrameInputs& in) {
  if (!in.input || !in.game || !in.button_map) return;
  VrInput& input = *in.input;
  const int main = main_hand_var_.GetInt(in.registry, 1) != 0 ? 1 : 0;
  const int off = 1 - main;
  bool wheel_open = in.wheel_open;
  if (in.wheel) {
    in.wheel->Update(in.input, main, in.calibrating, in.registry);
    wheel_open = in.wheel->State().open != 0;
  }

  VrControllerState s;
  input.GetStick(kActionThumbstick, off, &s.off_stick_x, &s.off_stick_y);
  input.GetStick(kActionThumbstick, main, &s.main_stick_x, &s.main_stick_y);
  s.main_trigger = input.GetAxis(kActionTrigger, main);
  s.main_a = input.GetButton(kActionButtonA, main);
  s.main_grip = input.GetAxis(kActionGrip, main) > 0.5f;
  s.off_a = input.GetButton(kActionButtonA, off);
  s.main_click = input.GetButton(kActionThumbstickClick, main);
  s.off_click = input.GetButton(kActionThumbstickClick, off);
  if (in.calibrating || wheel_open) {
    if (in.calibrating) s.off_stick_x = s.off_stick_y = 0;  // the wheel leaves walking alone
    s.main_stick_x = s.main_stick_y = s.main_trigger = 0;
    s.main_a = s.main_grip = s.off_a = s.main_click = s.off_click = false;
  }
  // Head height over the reference height, unless seated or not calibrated.
  const bool seated = in.registry && in.registry->Find("vr_posture") && posture_var_.GetInt(in.registry, 0) != 0;
  // -1 means no ratio could be measured. With both eyes at 1.2 and a reference height of 1.6 the
  // ratio becomes 0.75; the 0.5 floor also keeps a zero reference out of the division.
  s.posture_ratio = -1.0f;
  if (!seated && in.calibration && in.calibration->set && in.calibration->reference_height > 0.5f)
    s.posture_ratio = 0.5f * (in.left_eye_height + in.right_eye_height) / in.calibration->reference_height;
  s.head_turn = HeadTurnAngle(in.left_eye_orientation);
  s.in_liquid = engine::RenderBridge::IsPlayerInLiquid();

  VrControlTuning tuning;
  tuning.smooth_turn = turn_style_var_.GetInt(in.registry, 0) != 0;
  tuning.on_vehicle = engine::RenderBridge::IsPlayerOnVehicle();

  // Requests are taken before the session is tested, so they are fetched even in a frame that has
  // no session to play them.
  for (int hand = 0; hand < 2; ++hand) {
    float amplitude = 0, seconds = 0;
    if (engine::RenderBridge::TakeVrHapticRequest(hand, &amplitude, &seconds) && in.session)
      input.ApplyHaptic(in.session, hand, amplitude, seconds);
  }
  if (tuning.on_vehicle) {
    const float triggers[2] = {input.GetAxis(kActionTrigger, 0), input.GetAxis(kActionTrigger, 1)};
    engine::RenderBridge::SetVrVehicleStick(main, triggers);
  } else {
    engine::RenderBridge::SetVrVehicleStick(-1, nullptr);
  }

  TranslateVrControllerState(&slots_, s, tuning, in.frame_seconds, &latch_);
  // Must follow the translation, which fills the slots: on a vehicle its camera yaw replaces the
  // turn from the controls.
  if (tuning.on_vehicle) slots_.turn = engine::RenderBridge::TakeVehicleCameraYawDelta();
  engine::RenderBridge::SetVrPhysicalCrouch(slots_.bytes[kSlotPhysicalCrouch] != 0);

  int32_t codes[12];
  bool pressed[12];
  MapVrButtonSlots(in.button_map, slots_, codes, pressed);
  const bool host = in.game->HasHost();
  for (int i = 0; i < 12; ++i) {
    if (codes[i] == -1) continue;
    in.game->SetCommandState(codes[i], pressed[i]);
    // The command state is set on every frame, while the host is called only when a button
    // changes.
    if (host && pressed[i] != last_pressed_[i]) {
      if (pressed[i]) in.game->CommandOn(codes[i]);
      else in.game->CommandOff(codes[i]);
    }
    last_pressed_[i] = pressed[i];
  }
  // 0.003 radians per mouse count.
  if (slots_.turn != 0.0f) in.game->AddMouseDelta(slots_.turn / 0.003f, 0.0f);
}

// The host gets CommandOff only for commands last seen pressed, which last_pressed_ tells. Unlike
// Reset, this leaves latch_ as it is.
void VrControllerMapper::ReleaseAll(const int32_t map[12], VrGameInput* game, WeaponWheelInput* wheel) {
  if (map && game) {
    const bool host = game->HasHost();
    for (int i = 0; i < 12; ++i) {
      if (map[i] == -1) continue;
      game->SetCommandState(map[i], false);
      if (last_pressed_[i] && host) game->CommandOff(map[i]);
      last_pressed_[i] = false;
    }
  }
  engine::RenderBridge::SetVrPhysicalCrouch(false);
  engine::RenderBridge::SetVrVehicleStick(-1, nullptr);
  slots_ = VrButtonSlots{};
  if (wheel) wheel->Reset();
}

void VrPanelPointer::TrackSetupTrigger(const VrInput& input, int main_hand) {
  const float trigger = input.GetAxis(kActionTrigger, main_hand);
  // Pressing takes more than 0.6 and holding more than 0.4, so a trigger resting at 0.5 keeps its
  // previous state instead of flickering.
  trigger_held_ = trigger > (trigger_held_ ? 0.4f : 0.6f);
}

void VrPanelPointer::Update(double now, const VrInput& input, int main, const CurvedPanel& panel, VrGameInput* game) {
  const float trigger = input.GetAxis(kActionTrigger, main);
  // The first call (previous_ is negative) or a gap of over half a second between calls counts as
  // resuming.
  if (previous_ < 0.0 || now - previous_ > 0.5) {
    // Pointing resumes: a trigger already held now never clicks.
    resumed_ = now;
    if (trigger > 0.4f) {
      trigger_held_ = true;
      click_pending_ = false;
    }
  }
  previous_ = now;

  const VrHandPose& aim = input.AimPose(main);
  float u = 0, v = 0;
  if (aim.valid && panel.HitTest({aim.position[0], aim.position[1], aim.position[2]},
                                 {aim.forward[0], aim.forward[1], aim.forward[2]}, &u, &v)) {
    // While on the panel each call moves 35% of the way to the hit, so from 0.40 towards 0.60
    // gives 0.47. A ray that has just arrived takes the hit whole, or the pointer would slide in
    // from where it left.
    if (on_panel_) {
      u_ += (u - u_) * 0.35f;
      v_ += (v - v_) * 0.35f;
    } else {
      u_ = u;
      v_ = v;
    }
    on_panel_ = true;
    const int x = static_cast<int>(u_ * 640.0f), y = static_cast<int>(v_ * 480.0f);
    if (x != last_x_ || y != last_y_) {
      last_x_ = x;
      last_y_ = y;
      game->MouseMove(x, y);
    }
  } else {
    on_panel_ = false;
  }

  const bool pressed = trigger > (trigger_held_ ? 0.4f : 0.6f);
  // The release goes out at the pixel of the press, even if the ray has since moved or left the
  // panel, so drift cannot turn a click into a drag.
  if (!pressed && trigger_held_) {
    trigger_held_ = false;
    if (click_pending_) {
      click_pending_ = false;
      LogMessage(0, "[ptr-gate] click delivered at (%d,%d)", click_x_, click_y_);
      game->LButtonUp(click_x_, click_y_);
    }
  } else if (pressed && !trigger_held_) {
    trigger_held_ = true;
    // A press off the panel or within half a second of resuming still sets trigger_held_, so it is
    // used up and its release sends nothing.
    if (on_panel_ && now - resumed_ > 0.5) {
      click_x_ = last_x_;
      click_y_ = last_y_;
      click_pending_ = true;
      game->LButtonDown(click_x_, click_y_);
    }
  }

  float sx = 0, sy = 0;
  input.GetStick(kActionThumbstick, main, &sx, &sy);
  const float ax = std::fabs(sx), ay = std::fabs(sy);
  // One push gives one step on the stronger axis; the stick must return below 0.3 on both axes
  // before the next.
  if (stick_armed_) {
    if (ay > ax) {
      if (sy > 0.6f || sy < -0.6f) {
        game->MouseWheel(sy > 0 ? 1 : -1);
        stick_armed_ = false;
      }
    } else if (sx > 0.6f || sx < -0.6f) {
      game->KeyDown(sx > 0 ? 79 : 80);
      stick_armed_ = false;
    }
  }
  if (ax < 0.3f && ay < 0.3f) stick_armed_ = true;
}

}  // namespace drev::vr
