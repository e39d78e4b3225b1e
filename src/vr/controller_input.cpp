/*
 * Turns one frame of controller state into digital command bytes plus a turn angle, then pairs
 * those bytes with the caller's command codes. The translation runs first and the mapping reads
 * its result. What must outlast a frame, such as armed flags, crouch, fire and the tap toggle,
 * lives in the caller's latch, so the same latch has to be passed every frame.
 */
#include "vr/controller_input.h"

#include <cmath>
#include <initializer_list>

namespace drev::vr {

VrButtonSlots* TranslateVrControllerState(VrButtonSlots* r, const VrControllerState& s, const VrControlTuning& t,
                                          float dt, VrControlLatch* latch) {
  r->bytes[kSlotForward] = 0;
  r->turn = 0.0f;
  if (t.on_vehicle) {
    // The latch is left untouched here, so a latched crouch or tap toggle reappears on the first
    // walking frame afterwards.
    for (uint8_t& b : r->bytes) b = 0;
    r->bytes[kSlotLeft] = s.main_stick_x < -t.vehicle_dead_zone;
    r->bytes[kSlotRight] = s.main_stick_x > t.vehicle_dead_zone;
    r->bytes[kSlotMainGrip] = s.main_grip;
    return r;
  }

  // Walking with the off stick, turned into the head's frame.
  for (int i : {kSlotBack, kSlotLeft, kSlotRight, kSlotJump, kSlotUnused}) r->bytes[i] = 0;
  const float ox = s.off_stick_x, oy = s.off_stick_y;
  // The radius is tested first, then each axis on its own: with no head turn, (0.15, 0.15) passes
  // here (0.045 against 0.04) yet presses nothing, as neither axis exceeds 0.2.
  if (ox * ox + oy * oy >= t.stick_dead_zone * t.stick_dead_zone) {
    const float c = std::cos(s.head_turn), sn = std::sin(s.head_turn);
    const float along = oy * c - ox * sn;
    const float across = oy * sn + ox * c;
    r->bytes[kSlotForward] = along > t.stick_dead_zone;
    r->bytes[kSlotBack] = along < -t.stick_dead_zone;
    r->bytes[kSlotRight] = across > t.stick_dead_zone;
    r->bytes[kSlotLeft] = across < -t.stick_dead_zone;
  }

  // Turning with the main stick's x.
  const float ax = std::fabs(s.main_stick_x);
  const float sign = s.main_stick_x < 0 ? -1.0f : 1.0f;
  if (t.smooth_turn) {
    if (ax >= t.stick_dead_zone) r->turn = sign * t.smooth_turn_rate * dt;
    latch->snap_armed = true;
  } else if (ax < t.rearm_below) {
    // Between 0.3 and 0.8 the armed flag keeps its value, so one push gives one snap and the stick
    // must come back before the next.
    latch->snap_armed = true;
  } else if (ax >= t.snap_trigger && latch->snap_armed) {
    r->turn = sign * t.snap_angle;
    latch->snap_armed = false;
  }

  // The main stick's vertical: up jumps, down is the crouch signal.
  const float ay = std::fabs(s.main_stick_y);
  // The vertical must also outweigh the horizontal, so a hard turn with some drift neither jumps
  // nor crouches.
  const bool stick_press = ay >= t.jump_crouch_stick && ay > ax;
  r->bytes[kSlotJump] = stick_press && s.main_stick_y > 0;
  const bool stick_down = stick_press && s.main_stick_y < 0;

  bool crouching = false;
  if (s.posture_ratio >= 0.0f)
    crouching = s.posture_ratio < (latch->physically_crouched ? t.crouch_leave_ratio : t.crouch_enter_ratio);

  if (s.in_liquid) {
    latch->crouch_latched = false;
    latch->physically_crouched = crouching;
    r->bytes[kSlotCrouch] = stick_down || crouching;
    if (!stick_down && ay < t.rearm_below) latch->crouch_armed = true;
  } else {
    // Ducking for real clears the stick's crouch; otherwise standing up again would leave the
    // player crouched.
    if (crouching && !latch->physically_crouched) {
      latch->physically_crouched = true;
      latch->crouch_latched = false;
    } else if (!crouching && latch->physically_crouched) {
      latch->physically_crouched = false;
    }
    if (stick_down && latch->crouch_armed) {
      // While physically crouched a push only disarms.
      if (!latch->physically_crouched) latch->crouch_latched = !latch->crouch_latched;
      latch->crouch_armed = false;
    } else if (!stick_down && ay < t.rearm_below) {
      latch->crouch_armed = true;
    }
    r->bytes[kSlotCrouch] = latch->crouch_latched || latch->physically_crouched;
  }
  r->bytes[kSlotPhysicalCrouch] = latch->physically_crouched;

  // Between the release and press thresholds the previous state stands, so a trigger hovering near
  // 0.5 doesn't flutter.
  if (s.main_trigger >= t.fire_press) latch->fire_held = true;
  else if (s.main_trigger <= t.fire_release) latch->fire_held = false;
  r->bytes[kSlotFire] = latch->fire_held;

  r->bytes[kSlotMainGrip] = s.main_grip;
  r->bytes[kSlotMainA] = s.main_a;
  r->bytes[kSlotOffA] = s.off_a;

  // A short tap of the off stick's click, with no main click during it, flips the toggle.
  if (s.off_click && !latch->off_click_held) {
    latch->off_click_held = true;
    latch->hold_time = 0.0f;
    latch->chord_seen = s.main_click;
  } else if (s.off_click) {
    latch->hold_time += dt;
    latch->chord_seen = latch->chord_seen || s.main_click;
  } else if (latch->off_click_held) {
    latch->off_click_held = false;
    // Decided on release, since only then are the hold time and any main click during it known.
    if (latch->hold_time < t.tap_time && !latch->chord_seen) latch->tap_toggle = !latch->tap_toggle;
  }
  r->bytes[kSlotTapToggle] = latch->tap_toggle;
  return r;
}

void MapVrButtonSlots(const int32_t map[12], const VrButtonSlots& r, int32_t codes[12], bool pressed[12]) {
  for (int i = 0; i < 12; ++i) {
    codes[i] = map[i];
    const int byte = i < 11 ? i : kSlotOffA;
    pressed[i] = map[i] != -1 && r.bytes[byte] != 0;
  }
}

}  // namespace drev::vr
