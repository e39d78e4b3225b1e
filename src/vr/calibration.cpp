/*
 * Lets the player tune weapon and hand offsets in the headset with the controllers. Update runs at
 * the end of the walking body step and passes to Buttons, which picks a group and row, steps plain
 * values, and hands over to Mark for trigger pulls and Grabs for held rotations. All of them store
 * through SaveValue, which writes console variables, mostly per weapon. FeedPoseToSnapshot sends
 * the pointing ray to the drawing thread and takes back its hits, which Mark uses; an epoch
 * counter discards hits from an earlier weapon or session.
 */
#include "vr/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "render/frame/calib_rows.h"
#include "render/frame/render_bridge.h"
#include "render/frame/weapon_cvars.h"
#include "vr/arm_solver.h"
#include "vr/pose_ops.h"
#include "vr/vr_body_system.h"
#include "vr/vr_input.h"

namespace drev::vr {

namespace RenderBridge = drev::engine::RenderBridge;
using drev::engine::CalibBindingKind;
using drev::engine::CalibRow;
using drev::engine::CVar;
using drev::engine::CVarRegistry;
using drev::engine::GetWeaponCVarFloat;

namespace {

constexpr float kRadians = 3.14159265f / 180.0f;
constexpr float kDegreesPerRadian = 180.0f / 3.14159265f;

Vec3 HandPosition(const VrHandPose& p) { return {p.position[0], p.position[1], p.position[2]}; }
Quat HandRotation(const VrHandPose& p) { return {p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]}; }

// A tracked rotation in the world with the body's yaw: Qy(yaw) x (-x, -y, z, w).
Quat WorldRotation(const Quat& q, float yaw) { return Mul(YawQuat(yaw), Quat{-q.x, -q.y, q.z, q.w}); }

// Rows are recognised by variable name and not by number, so the tests keep working when the row
// table is reordered.
bool RowIs(int row, const char* name) { return std::strcmp(drev::engine::CalibRowAt(row).cvar, name) == 0; }

// An empty key means there is no weapon to store values for; most per-weapon actions test for that
// before writing.
std::string CurrentKey() { return RenderBridge::GetWeaponNameKey(); }

}  // namespace

// Splits the turn from captured to current into angles about a1 and a2, dropping any roll about
// the axis perpendicular to both. A turn of 10 degrees about a1 gives 0.1745 and 0. Both results
// are limited to 0.2617994, or 15 degrees, so a turn of 20 degrees gives that limit. The axes
// should be unit length and at right angles.
void SwingAngles(const Quat& captured, const Quat& current, const Vec3& a1, const Vec3& a2, float* angle1,
                 float* angle2) {
  Quat d = Mul(current, Conjugate(captured));
  // A quaternion and its negative are the same rotation; the one with positive w describes the
  // short way round, which keeps the angle below at no more than half a turn.
  if (d.w < 0.0f) d = {-d.x, -d.y, -d.z, -d.w};
  const Vec3 t = Normalize(Cross(a1, a2), 1e-6f, {0, 0, 1});
  const float along = d.x * t.x + d.y * t.y + d.z * t.z;
  // The part of the vector along t, together with w, is the pure twist about t. Multiplying by its
  // inverse leaves the swing.
  const Quat twist = NormalizeQuat({t.x * along, t.y * along, t.z * along, d.w});
  Quat swing = Mul(d, Conjugate(twist));
  if (swing.w < 0.0f) swing = {-swing.x, -swing.y, -swing.z, -swing.w};
  const Vec3 axis{swing.x, swing.y, swing.z};
  const float s = Length(axis);
  float a = 0.0f, b = 0.0f;
  // With no swing there is no axis to normalise, so both angles stay 0 and the division is
  // skipped.
  if (s > 1e-7f) {
    const float angle = 2.0f * std::atan2(s, swing.w);
    const Vec3 n = Scale(axis, 1.0f / s);
    a = angle * Dot(n, a1);
    b = angle * Dot(n, a2);
  }
  *angle1 = std::clamp(a, -0.2617994f, 0.2617994f);
  *angle2 = std::clamp(b, -0.2617994f, 0.2617994f);
}

bool Calibration::SaveNow(VrWorld& world) {
  if (!world.SaveConfigNow()) return false;
  LogMessage(0, "[F1088] calibration saved (%s)", "autoexec.cfg");
  return true;
}

// Stores one value, under its own name when global and otherwise under the name built for the
// current weapon. The text keeps four decimals, so 0.123456 is read back as 0.1235. The config
// file is merely scheduled here: a grab calls this each frame, and callers that want the file
// written at once follow with SaveNow.
void Calibration::SaveValue(VrBodySystem& body, VrWorld& world, const char* name, float value, bool global) {
  CVarRegistry* registry = body.Frame().registry;
  if (!registry) return;
  const std::string stored = global ? std::string(name) : drev::engine::WeaponCVarName(name);
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
  // A per-weapon variable may not exist yet. It is registered with the archive flag before the
  // text is set.
  if (!registry->Find(stored.c_str())) registry->RegisterFloat(stored.c_str(), value, drev::engine::kCVarArchive, 0, 0);
  registry->SetString(stored.c_str(), text);
  world.ScheduleConfigSave(true);
}

// Drops grabs without saving the file, unlike the end helper in Grabs. Values already set stay in
// the variables, and their scheduled save still stands.
void Calibration::ClearGrabs() {
  weapon_grab_.on = hand_grab_.on = off_hand_grab_.on = two_hand_grab_.on = false;
  mark_a_set_ = false;
  shared_.marking_second_point.store(0, std::memory_order_relaxed);
}

// The per-frame entry, which runs its upkeep even while calibration is off. Hiding the panel drops
// the group first, so Buttons finds no group and clears the grabs. A toggle request is consumed
// here once, and switching off writes the file at once.
void Calibration::Update(VrBodySystem& body, VrWorld& world, const Vec3& head, float body_yaw) {
  const VrFrame& f = body.Frame();
  if (!f.input || !f.registry) return;
  const CVar* panel = f.registry->Find("vr_dev_panel");
  const bool panel_shown = panel && panel->GetInt() != 0;
  if (!panel_shown) shared_.group.store(drev::engine::kCalibNoGroup, std::memory_order_relaxed);
  const float now_ms = static_cast<float>(f.clock * 1000.0);
  // Placed before the test for calibration being on, so a save scheduled shortly before switching
  // off still gets its turn.
  world.SaveConfigIfDue(now_ms);
  if (toggle_request_) {
    toggle_request_ = false;
    const bool on = !On();
    shared_.on.store(on ? 1 : 0, std::memory_order_relaxed);
    if (!on) SaveNow(world);
    // A trigger already held when calibration is toggled must be let go before it can mark
    // anything.
    trigger_released_ = false;
    ClearGrabs();
    // Hits computed for the previous session carry the old number and are ignored in
    // FeedPoseToSnapshot.
    if (on) ++epoch_;
  }
  if (!On() || RenderBridge::IsChoiceWindowOpen()) return;
  Buttons(body, world, head, body_yaw);
}

// Order matters here: the group decides which rows can be chosen, the row decides what the value
// buttons, trigger and grip do, and a weapon change must clear the marks before the trigger is
// read. Without a group the method stops early, after dropping any grab.
void Calibration::Buttons(VrBodySystem& body, VrWorld& world, const Vec3& head, float body_yaw) {
  const VrFrame& f = body.Frame();
  const VrInput& in = *f.input;
  CVarRegistry* registry = f.registry;
  const float now_ms = static_cast<float>(f.clock * 1000.0);
  const CVar* panel = registry->Find("vr_dev_panel");
  const bool panel_shown = panel && panel->GetInt() != 0;

  const CVar* step_var = registry->Find("vr_calib_step");
  // Rounds to the nearest of three step sizes, so 1.6 selects step 2; without the variable the
  // middle one, 1, is used.
  const int step = step_var ? std::clamp(static_cast<int>(step_var->GetFloat() + 0.5f), 0, 2) : 1;
  shared_.step.store(step, std::memory_order_relaxed);

  // Group button: a short press of the left A walks the groups.
  int group = Group();
  const bool a = in.GetButton(kActionButtonA, 0);
  if (a && !group_held_) {
    group_held_ = true;
    group_long_ = false;
    group_press_ = now_ms;
  } else if (a) {
    if (now_ms - group_press_ > 500.0f) group_long_ = true;
  } else if (group_held_) {
    group_held_ = false;
    if (!group_long_ && now_ms - group_press_ < 500.0f) {
      // Acts on release, and only if the press lasted less than half a second. With the panel
      // shown the groups go round in a ring of six, so 5 is followed by 0; with it hidden the
      // group stays at none.
      group = panel_shown ? (group + 1) % 6 : drev::engine::kCalibNoGroup;
      shared_.group.store(group, std::memory_order_relaxed);
      shared_.row.store(drev::engine::CalibGroupStart(group), std::memory_order_relaxed);
    }
  }
  if (group == drev::engine::kCalibNoGroup) {
    ClearGrabs();
    return;
  }

  // Row button: a short press of the left stick resets the row, a held one every override
  // of the weapon.
  const bool click = in.GetButton(kActionThumbstickClick, 0);
  if (click && !row_held_) {
    row_held_ = true;
    row_long_ = false;
    row_press_ = now_ms;
    shared_.hold_progress.store(0.0f, std::memory_order_relaxed);
  } else if (click) {
    if (!row_long_) shared_.hold_progress.store((now_ms - row_press_) / 1000.0f, std::memory_order_relaxed);
    // Fires once, when the hold passes one second, and row_long_ then keeps the release from
    // resetting the row as well. Until then the progress value climbs from 0 to 1.
    if (!row_long_ && now_ms - row_press_ > 1000.0f) {
      row_long_ = true;
      shared_.hold_progress.store(0.0f, std::memory_order_relaxed);
      const std::string key = CurrentKey();
      if (!key.empty()) {
        // Weapon overrides are named as the variable, an @ and the weapon key, so removing by this
        // suffix clears the current weapon's overrides and leaves the shared values and other
        // weapons alone.
        const int cleared = registry->UnsetBySuffix(("@" + key).c_str());
        mark_a_set_ = false;
        world.ScheduleConfigSave(false);
        SaveNow(world);
        LogMessage(0, "[F1088] reset-per-weapon: cleared %d @%s overrides (eff x=%.2f y=%.2f z=%.2f pitch=%.1f)",
                   cleared, key.c_str(), GetWeaponCVarFloat(registry, "vr_gun_x", 0.0f),
                   GetWeaponCVarFloat(registry, "vr_gun_y", 0.0f), GetWeaponCVarFloat(registry, "vr_gun_z", 0.0f),
                   GetWeaponCVarFloat(registry, "vr_gun_pitch", 0.0f));
      } else {
        LogMessage(0, "[F1088] reset-per-weapon: no weapon key \xE2\x80\x94 nothing cleared");
      }
    }
  } else if (row_held_) {
    row_held_ = false;
    shared_.hold_progress.store(0.0f, std::memory_order_relaxed);
    if (!row_long_) RowReset(body, world, now_ms);
  }

  // Row selection with the right stick, one step per push.
  const int start = drev::engine::CalibGroupStart(group), size = drev::engine::CalibGroupSize(group);
  float sx, sy;
  in.GetStick(kActionThumbstick, 1, &sx, &sy);
  // The stick must come back below 0.35 before another push counts. The gap up to 0.6 stops a
  // stick resting near the threshold from stepping repeatedly.
  if (std::fabs(sy) < 0.35f) stick_latch_ = 0;
  const int push = sy > 0.6f ? 1 : (sy < -0.6f ? -1 : 0);
  if (push != 0 && stick_latch_ == 0 && size > 0) {
    stick_latch_ = push;
    int row = Row();
    if (row < start) {
      row = start;
    } else if (row >= start + size) {
      row = start + size - 1;
    } else {
      // Adding size - 1 steps back without a negative remainder. In a group of four, pushing up on
      // the first row gives (0 + 3) % 4 = 3, the last row; pushing down there gives 1.
      row = start + ((row - start) + (push > 0 ? size - 1 : 1)) % size;
    }
    shared_.row.store(row, std::memory_order_relaxed);
  }

  // Value buttons on plain rows: right A down, right B up.
  const bool dec = in.GetButton(kActionButtonA, 1), inc = in.GetButton(kActionButtonB, 1);
  const bool dec_edge = dec && !last_dec_, inc_edge = inc && !last_inc_;
  last_dec_ = dec;
  last_inc_ = inc;
  const int row = Row();
  if ((dec_edge || inc_edge) && row >= 0 && row < drev::engine::kCalibRowCount) {
    const CalibRow& r = drev::engine::CalibRowAt(row);
    // Rotation and point rows are skipped because several variables lie behind them; they are set
    // through grabs and marks instead.
    if (drev::engine::CalibRowBinding(r, !CurrentKey().empty()).kind == CalibBindingKind::kPlain) {
      float value;
      if (r.global) {
        const CVar* v = registry->Find(r.cvar);
        value = v ? v->GetFloat() : r.defaultValue;
      } else {
        value = GetWeaponCVarFloat(registry, r.cvar, r.defaultValue);
      }
      value += inc_edge ? r.steps[step] : -r.steps[step];
      if (r.wrap) {
        // Passing one end jumps to the other: with a range of -180 to 180 and a step of 5, 180
        // goes to -180. The small tolerance keeps rounding from wrapping a value that merely sits
        // on the limit.
        if (value > r.maximum + 0.001f) value = r.minimum;
        if (value < r.minimum - 0.001f) value = r.maximum;
      } else {
        if (r.clampMin && value < r.minimum) value = r.minimum;
        if (r.clampMax && value > r.maximum) value = r.maximum;
      }
      SaveValue(body, world, r.cvar, value, r.global != 0);
      SaveNow(world);
    }
  }

  // A new weapon starts the marks afresh.
  const ObjectHandle weapon = RenderBridge::GetWeaponModelObject();
  // Point A is held in the old weapon's own space and means nothing on the new one. The raised
  // epoch likewise rejects ray hits still under way for the old weapon.
  if (weapon != last_weapon_) {
    last_weapon_ = weapon;
    ++epoch_;
    mark_a_set_ = false;
  }
  const float trigger = in.GetAxis(kActionTrigger, 0);
  if (trigger < 0.5f) trigger_released_ = true;
  // Leaving the aim row abandons a half-finished pair, so a later pull there starts with point A
  // again.
  if (!RowIs(Row(), "vr_gun_2h_aim")) mark_a_set_ = false;
  const bool pressed = trigger >= 0.5f;
  // Needs a fresh pull, a release since the last mark or toggle, and a weapon in hand. One pull
  // therefore makes one mark, however long it is held.
  if (pressed && !trigger_last_ && trigger_released_ && weapon) {
    trigger_released_ = false;
    Mark(body, world);
  }
  trigger_last_ = pressed;
  shared_.marking_second_point.store(mark_a_set_ ? 1 : 0, std::memory_order_relaxed);

  Grabs(body, world, head, body_yaw);
}

// Undoes the selected row according to how it is bound. A plain value is written back to its
// default and a rotation to zeros, so both still exist as stored values, while a point's weapon
// overrides are removed altogether so that automatic resolution takes over.
void Calibration::RowReset(VrBodySystem& body, VrWorld& world, float) {
  const int row = Row();
  if (row < 0 || row >= drev::engine::kCalibRowCount) return;
  CVarRegistry* registry = body.Frame().registry;
  const CalibRow& r = drev::engine::CalibRowAt(row);
  const std::string key = CurrentKey();
  const drev::engine::CalibBinding binding = drev::engine::CalibRowBinding(r, !key.empty());
  switch (binding.kind) {
    case CalibBindingKind::kPlain:
      SaveValue(body, world, r.cvar, r.defaultValue, r.global != 0);
      SaveNow(world);
      break;
    case CalibBindingKind::kRotation:
      for (int i = 0; i < binding.count; ++i) SaveValue(body, world, binding.vars[i], 0.0f, false);
      SaveNow(world);
      break;
    case CalibBindingKind::kPoint:
      for (int i = 0; i < binding.count; ++i) registry->Unset((std::string(binding.vars[i]) + "@" + key).c_str(), true);
      mark_a_set_ = false;
      world.ScheduleConfigSave(false);
      SaveNow(world);
      LogMessage(0, "[F1088] %s reset (%s) \xE2\x80\x94 automatic resolution restored", r.label, key.c_str());
      break;
    case CalibBindingKind::kNone:
      break;
  }
}

// Turns the latest ray hit into stored values. On the two-handed aim row, two pulls set the
// barrel's direction; elsewhere in that group one pull sets the support grip point; in other
// groups it sets the mount point. These branches require a valid hit, and a pull that marks
// nothing is logged a few times at most.
void Calibration::Mark(VrBodySystem& body, VrWorld& world) {
  const VrFrame& f = body.Frame();
  CVarRegistry* registry = f.registry;
  const std::string key = CurrentKey();
  const int group = Group();
  const bool grip = body.aim_.grip_valid;
  // Held in the weapon's own space, so the weapon may move between the pulls for A and B without
  // spoiling the direction.
  const Vec3 local = Rotate(Conjugate(hit_.weaponRotation), Sub(hit_.point, hit_.weaponPosition));
  if (group == drev::engine::kCalibTwoHand && RowIs(Row(), "vr_gun_2h_aim") && hit_valid_ && !key.empty()) {
    if (!mark_a_set_) {
      mark_a_ = local;
      mark_a_set_ = true;
      LogMessage(0, "[F1088] 2H aim: point A (rear) marked \xE2\x80\x94 pull again at the muzzle");
      return;
    }
    // Two points at nearly the same spot give no direction, so nothing is stored. The pair is over
    // either way, and the next pull sets A.
    if (Length(Sub(local, mark_a_)) > 1e-4f) {
      const Quat turn = EulerToQuat(GetWeaponCVarFloat(registry, "vr_gun_pitch", 0.0f) * kRadians,
                                    GetWeaponCVarFloat(registry, "vr_gun_yaw", 0.0f) * kRadians,
                                    GetWeaponCVarFloat(registry, "vr_gun_roll", 0.0f) * kRadians);
      // Applies the weapon's stored pitch, yaw and roll, taking the direction from the weapon
      // model's space into that of the aim.
      const Vec3 d = Rotate(turn, Normalize(Sub(local, mark_a_)));
      SaveValue(body, world, "vr_gun_2h_aim_x", d.x, false);
      SaveValue(body, world, "vr_gun_2h_aim_y", d.y, false);
      SaveValue(body, world, "vr_gun_2h_aim_z", d.z, false);
      SaveNow(world);
      LogMessage(0, "[F1088] 2H aim: B marked \xE2\x80\x94 barrel aim-local (%.2f,%.2f,%.2f)", d.x, d.y, d.z);
    }
    mark_a_set_ = false;
    return;
  }
  if (group == drev::engine::kCalibTwoHand && hit_valid_ && grip && !key.empty()) {
    // Projecting the offset from the main grip onto the aim's axes makes the point follow the aim,
    // and dividing by the units makes it independent of world scale. With 40 units, a hit 12 ahead
    // stores 0.3 as the forward part.
    const Vec3 d = Sub(hit_.point, body.aim_.grip_position);
    const Quat q = body.aim_.aim_rotation;
    const float u = f.Units();
    SaveValue(body, world, "vr_gun_2h_fwd", Dot(d, Rotate(q, {0, 0, 1})) / u, false);
    SaveValue(body, world, "vr_gun_2h_x", Dot(d, Rotate(q, {1, 0, 0})) / u, false);
    SaveValue(body, world, "vr_gun_2h_y", Dot(d, Rotate(q, {0, 1, 0})) / u, false);
    SaveNow(world);
    LogMessage(0, "[F1088] 2H grip point marked from the left-ray hit (fwd/x/y projected)");
    return;
  }
  if (group != drev::engine::kCalibTwoHand && hit_valid_) {
    SaveValue(body, world, "vr_gun_mount_x", local.x, false);
    SaveValue(body, world, "vr_gun_mount_y", local.y, false);
    SaveValue(body, world, "vr_gun_mount_z", local.z, false);
    SaveNow(world);
    body.ResetGunAnchor();
    const Vec3 off = grip ? Rotate(Conjugate(body.aim_.aim_rotation), Sub(hit_.point, body.aim_.grip_position)) : Vec3{};
    LogMessage(0, "[F1088] snap-mark: mount m=(%.2f,%.2f,%.2f) off=(%.2f,%.2f,%.2f) grip=%d", local.x, local.y,
               local.z, off.x, off.y, off.z, grip ? 1 : 0);
    return;
  }
  if (group == drev::engine::kCalibTwoHand && hit_valid_ && !grip) {
    if (no_grip_logs_ < 4) {
      ++no_grip_logs_;
      LogMessage(0, "[F1088] 2H mark: main grip unavailable \xE2\x80\x94 no mark");
    }
  } else if (missed_logs_ < 4) {
    ++missed_logs_;
    LogMessage(0, "[F1088] mark ray missed the weapon model \xE2\x80\x94 no mark");
  }
}

// Turns rotations while the main hand's grip is held. A grab records its start, then stores a new
// result each frame; losing the grip, the row or tracking ends it. Whichever group is active, the
// grabs belonging to the other are ended too, so switching groups in mid-grab still saves the
// file.
void Calibration::Grabs(VrBodySystem& body, VrWorld& world, const Vec3& head, float body_yaw) {
  const VrFrame& f = body.Frame();
  const VrInput& in = *f.input;
  CVarRegistry* registry = f.registry;
  const int main = f.main_hand == 0 ? 0 : 1, off = 1 - main;
  const bool gripping = in.GetAxis(kActionGrip, main) > 0.5f;
  const std::string key = CurrentKey();
  const int group = Group();
  // Writes the file once, on the frame a grab stops; calling it for a grab that is not running
  // does nothing.
  auto end = [&](Grab& g) {
    if (!g.on) return;
    g.on = false;
    SaveNow(world);
  };
  auto store_degrees = [&](const char* const names[3], const Euler& e) {
    SaveValue(body, world, names[0], e.pitch * kDegreesPerRadian, false);
    SaveValue(body, world, names[1], e.yaw * kDegreesPerRadian, false);
    SaveValue(body, world, names[2], e.roll * kDegreesPerRadian, false);
  };
  // A hand's offset rotation: held grip turns the hand's Euler offset with the controller.
  auto hand_grab = [&](Grab& g, int hand, const char* const names[3], bool active) {
    const VrHandPose& pose = in.GripPose(hand);
    if (!active || !gripping || !pose.valid || key.empty()) {
      end(g);
      return;
    }
    const Quat current = WorldRotation(HandRotation(pose), body_yaw);
    // The start rotation and offset are read once. Re-reading the offset each frame would add the
    // same turn again and again, since the result is written to the same variables.
    if (!g.on) {
      g.on = true;
      g.captured = current;
      g.offset = EulerToQuat(drev::engine::GetWeaponOverrideFloat(registry, names[0], 0.0f) * kRadians,
                             drev::engine::GetWeaponOverrideFloat(registry, names[1], 0.0f) * kRadians,
                             drev::engine::GetWeaponOverrideFloat(registry, names[2], 0.0f) * kRadians);
    }
    // On the first frame current equals captured, so the product is the old offset and the hand
    // does not jump. Later frames apply the whole turn since the start, so rounding in the stored
    // text does not build up.
    store_degrees(names, QuatToEuler(Mul(Mul(Conjugate(current), g.captured), g.offset)));
  };
  static const char* const kHand[3] = {"vr_hand_pitch", "vr_hand_yaw", "vr_hand_roll"};
  static const char* const kHand2[3] = {"vr_hand2_pitch", "vr_hand2_yaw", "vr_hand2_roll"};
  static const char* const kGun[3] = {"vr_gun_pitch", "vr_gun_yaw", "vr_gun_roll"};

  if (group == drev::engine::kCalibTwoHand) {
    // The two-handed aim turned by the off hand while both hands hold the weapon.
    const VrHandPose& off_pose = in.GripPose(off);
    const bool two = RowIs(Row(), "vr_gun_2h_rot") && gripping && off_pose.valid && body.GripBlend().held;
    if (two) {
      const Quat current = WorldRotation(HandRotation(off_pose), body_yaw);
      if (!two_hand_grab_.on) {
        two_hand_grab_.on = true;
        two_hand_grab_.captured = current;
        two_hand_grab_.pitch = GetWeaponCVarFloat(registry, "vr_gun_2h_pitch", 0.0f) * kRadians;
        two_hand_grab_.yaw = GetWeaponCVarFloat(registry, "vr_gun_2h_yaw", 0.0f) * kRadians;
      }
      float first, second;
      const Quat aim = body.aim_.aim_rotation;
      // The swing is measured about the aim's own x and y axes, which become pitch and yaw. One
      // grab can change either by 15 degrees at most: from a stored 5 degrees it reaches 20, and
      // going further takes a second grab.
      SwingAngles(two_hand_grab_.captured, current, Rotate(aim, {1, 0, 0}), Rotate(aim, {0, 1, 0}), &first, &second);
      SaveValue(body, world, "vr_gun_2h_pitch", (first + two_hand_grab_.pitch) * kDegreesPerRadian, false);
      SaveValue(body, world, "vr_gun_2h_yaw", (second + two_hand_grab_.yaw) * kDegreesPerRadian, false);
    } else {
      end(two_hand_grab_);
    }
    hand_grab(off_hand_grab_, off, kHand2, RowIs(Row(), "vr_hand2_rot"));
    end(hand_grab_);
    end(weapon_grab_);
    return;
  }
  end(two_hand_grab_);
  end(off_hand_grab_);
  hand_grab(hand_grab_, main, kHand, RowIs(Row(), "vr_hand_rot"));
  VrObject weapon;
  const ObjectHandle handle = RenderBridge::GetWeaponModelObject();
  if (RowIs(Row(), "vr_gun_rot") && gripping && handle && world.Object(handle, &weapon)) {
    // The world rotation at the start is kept for the whole grab, and the offset angles are worked
    // out anew each frame against the weapon's present rotation and stored angles.
    if (!weapon_grab_.on) {
      weapon_grab_.on = true;
      weapon_grab_.captured = weapon.rotation;
    }
    const Euler e = EulerOffsetBetween(weapon.rotation, GetWeaponCVarFloat(registry, kGun[0], 0.0f) * kRadians,
                                       GetWeaponCVarFloat(registry, kGun[1], 0.0f) * kRadians,
                                       GetWeaponCVarFloat(registry, kGun[2], 0.0f) * kRadians, weapon_grab_.captured);
    store_degrees(kGun, e);
  } else {
    end(weapon_grab_);
  }
  (void)head;
}

// Fills the snapshot's calibration block. The valid flags are cleared first and raised only for
// what this frame supplies, so readers must test a flag before using its position. The hit
// accepted here is the one Mark will use.
void Calibration::FeedPoseToSnapshot(VrBodySystem& body, VrWorld& world, drev::engine::RenderSnapshot& slot) {
  const VrFrame& f = body.Frame();
  drev::engine::VrPoseBlock& p = slot.vrPose;
  hit_valid_ = false;
  left_ray_valid_ = false;
  p.leftRayValid = p.markHitValid = p.muzzleValid = p.socketAnchorValid = p.hitPointValid = p.markAValid = 0;
  p.calibrating = On() ? 1 : 0;
  Vec3 origin, direction;
  if (On() && f.input && f.views_valid) {
    const VrHandPose& aim = f.input->AimPose(0);
    if (aim.valid) {
      StagePoseInput sp;
      sp.position = HandPosition(aim);
      sp.rotation = HandRotation(aim);
      sp.head = f.Head();
      sp.reference_height = f.reference_height;
      sp.world_scale = f.world_scale;
      sp.camera = f.camera_position;
      sp.yaw = f.CameraYaw();
      Quat rotation;
      StageToWorldPose(sp, &origin, &rotation);
      direction = Rotate(rotation, {0, 0, 1});
      left_ray_valid_ = true;
    }
  }
  drev::engine::MarkRayHit h;
  // The epoch must match because the answer arrives late: a hit probed before the weapon changed
  // or calibration was switched on would put the mark in the wrong place.
  if (shared_.mark.Read(&h) && h.epoch == epoch_ && h.hit) {
    hit_ = h;
    hit_valid_ = true;
  }
  // The drawing thread probes a ray a frame or more after this thread sent it; the line says
  // when a pull can mark (the first few times the ray comes onto the weapon).
  if (hit_valid_ && !hit_last_ && met_logs_ < 4) {
    ++met_logs_;
    LogMessage(0, "[vr] mark ray meets the weapon model");
  }
  hit_last_ = hit_valid_;
  p.leftRayValid = left_ray_valid_ ? 1 : 0;
  p.markHitValid = hit_valid_ ? 1 : 0;
  p.markEpoch = epoch_;
  p.rayOrigin = origin;
  p.rayDirection = direction;
  // A world scale near zero is replaced by 1 so that the drawn ray keeps its length of 128 units.
  const float scale = f.world_scale > 0.001f ? f.world_scale : 1.0f;
  p.rayEnd = Add(origin, Scale(direction, 128.0f * scale));
  if (body.grip_.muzzle_valid) {
    p.muzzleValid = 1;
    p.muzzle = body.grip_.muzzle;
  }
  p.socketAnchorValid = body.gun_.socket_valid ? 1 : 0;
  p.socketAnchor = body.gun_.socket_position;
  if (hit_valid_) {
    p.hitPointValid = 1;
    p.hitPoint = hit_.point;
  }
  if (mark_a_set_) {
    p.markAValid = 1;
    // Point A goes back into the world with the weapon pose of the last accepted hit, which hit_
    // keeps after the ray has left the weapon.
    p.markA = Add(Rotate(hit_.weaponRotation, mark_a_), hit_.weaponPosition);
  }
  (void)world;
}

}  // namespace drev::vr
