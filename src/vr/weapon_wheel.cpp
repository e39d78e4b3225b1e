/*
 * Turns the item list and the main controller's stick, button and trigger into an open wheel with
 * a hovered slot, and posts the chosen weapon. Each update gathers the items, lays out their
 * angles and folds button and trigger into one toggle, which the wheel treats as a held button:
 * its rise opens, its fall selects or cancels. The open flag and hovered index are then published
 * through atomics, and the drawing side works out the angles again with the same layout function.
 */
#include "vr/weapon_wheel.h"

#include <algorithm>
#include <cmath>

#include "app/base/cvar.h"
#include "vr/vr_input.h"

namespace drev::vr {
namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;

float Positive(float a) {
  a = std::fmod(a, kTwoPi);
  return a < 0.0f ? a + kTwoPi : a;
}

}  // namespace

void SpreadAngles(float* angles, int count, float start, float span) {
  for (int i = 0; i < count; ++i) angles[i] = start + (static_cast<float>(i) + 0.5f) * span / static_cast<float>(count);
}

int WeaponWheel::GatherItems(WeaponWheelList* list) {
  engine::WeaponWheelItem items[engine::kWeaponWheelMaxItems];
  const int n = engine::CopyWeaponWheelItems(items, engine::kWeaponWheelMaxItems, nullptr);
  list->count = n;
  for (int i = 0; i < n; ++i) {
    list->ids[i] = items[i].weaponId;
    list->second[i] = items[i].secondGroup ? 1 : 0;
  }
  return n;
}

void WeaponWheel::LayoutAngles(WeaponWheelAngles* out, const WeaponWheelList& list) {
  *out = WeaponWheelAngles{};
  const int n = std::clamp(list.count, 0, engine::kWeaponWheelMaxItems);
  out->count = n;
  int first = 0;
  for (int i = 0; i < n; ++i) first += list.second[i] ? 0 : 1;
  // With both groups present each gets its own half. Two items of the first group and one of the
  // second land at 45, 135 and 270 degrees.
  if (first > 0 && first < n) {
    float a[engine::kWeaponWheelMaxItems], b[engine::kWeaponWheelMaxItems];
    SpreadAngles(a, first, 0.0f, kPi);
    SpreadAngles(b, n - first, kPi, kPi);
    int ia = 0, ib = 0;
    for (int i = 0; i < n; ++i) out->angles[i] = list.second[i] ? b[ib++] : a[ia++];
    return;
  }
  SpreadAngles(out->angles, n, 0.0f, kTwoPi);
  // A single group uses the whole circle, turned so that the first item is at the top: four items
  // move from 45, 135, 225 and 315 to 0, 90, 180 and 270 degrees.
  const float top = n > 0 ? out->angles[0] : 0.0f;
  for (int i = 0; i < n; ++i) out->angles[i] = Positive(out->angles[i] - top);
}

void WeaponWheel::Reset() {
  open = held = 0;
  hovered = selected = -1;
}

int WeaponWheel::UpdateInput(bool button, const WeaponWheelList& list, const WeaponWheelAngles& angles, float x,
                             float y) {
  int result = kWheelNothing;
  if (button && !held) {
    open = 1;
    hovered = selected = -1;
    result = kWheelOpened;
  } else if (!button && held && open) {
    open = 0;
    if (hovered >= 0 && hovered < list.count) {
      selected = list.ids[hovered];
      result = kWheelSelected;
    } else {
      selected = -1;
      result = kWheelCancelled;
    }
    hovered = -1;
    held = 0;
    return result;
  }
  // Below 0.4 the last hovered slot is kept, so the stick may spring back to the centre before the
  // choice is confirmed.
  if (open && list.count > 0 && std::sqrt(x * x + y * y) >= 0.4f) {
    // The arguments are x, y rather than the usual y, x, which puts 0 at stick up and 90 degrees
    // at stick right, as in the layout.
    const float a = Positive(std::atan2(x, y));
    float best = 1e9f;
    for (int i = 0; i < std::min(list.count, angles.count); ++i) {
      float d = std::fabs(Positive(angles.angles[i]) - a);
      // Takes the shorter way round: 350 against 10 degrees is 20 apart, not 340.
      if (d > kPi) d = kTwoPi - d;
      if (d < best) {
        best = d;
        hovered = i;
      }
    }
  }
  held = button ? 1 : 0;
  return result;
}

void WeaponWheelInput::Reset() {
  wheel_.Reset();
  toggle_ = false;
  button_last_ = trigger_latch_ = true;  // no edge from a button or trigger already held
  engine::WeaponWheelShown& shown = engine::WeaponWheelDisplay();
  shown.open.store(0, std::memory_order_relaxed);
  shown.hovered.store(-1, std::memory_order_relaxed);
}

void WeaponWheelInput::Update(const VrInput* input, int main_hand, bool calibrating,
                              const engine::CVarRegistry* registry) {
  engine::WeaponWheelShown& shown = engine::WeaponWheelDisplay();
  if (!input) return;
  if (calibrating) {
    wheel_.Reset();
    button_last_ = toggle_ = false;
    shown.open.store(0, std::memory_order_relaxed);
    shown.hovered.store(-1, std::memory_order_relaxed);
    return;
  }
  if (registry) {
    if (const engine::CVar* v = registry->Find("vr_weapon_wheel"); v && v->GetInt() == 0) return;
  }
  WeaponWheel::GatherItems(&list_);
  WeaponWheel::LayoutAngles(&angles_, list_);
  const int hand = main_hand == 0 ? 0 : 1;
  float x = 0, y = 0;
  input->GetStick(kActionThumbstick, hand, &x, &y);
  const bool button = input->GetButton(kActionButtonB, hand);
  if (button && !button_last_) toggle_ = !toggle_;
  button_last_ = button;
  const float trigger = input->GetAxis(kActionTrigger, hand);
  // Two thresholds stop a wavering trigger from firing twice: after 0.6 it must fall to 0.35
  // before another edge counts.
  const bool trigger_edge = trigger >= 0.6f && !trigger_latch_;
  if (trigger >= 0.6f) trigger_latch_ = true;
  if (trigger <= 0.35f) trigger_latch_ = false;
  if (toggle_ && trigger_edge) toggle_ = button_last_ = false;
  if (wheel_.UpdateInput(toggle_, list_, angles_, x, y) == kWheelSelected)
    engine::PostWeaponWheelSelection(wheel_.selected);
  shown.open.store(wheel_.open, std::memory_order_relaxed);
  shown.hovered.store(wheel_.hovered, std::memory_order_relaxed);
}

}  // namespace drev::vr
