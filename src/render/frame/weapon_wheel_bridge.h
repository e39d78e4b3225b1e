#pragma once
// The weapon wheel's hand-over between the game's client shell, the VR input on the main
// thread and the wheel drawn on the drawing thread: the player's weapons published as a
// list, the chosen weapon posted back (taken once), and the wheel's open flag and hovered
// item that the drawing thread reads each frame. Every call is safe from any thread.
#include <atomic>
#include <cstdint>

namespace drev::engine {

struct WeaponWheelItem {
  int32_t weaponId = 0;
  uint8_t secondGroup = 0;  // gadgets
  uint8_t dimmed = 0;       // out of ammunition
  char icon[128] = {};      // always terminated
  uint8_t spare[2] = {0, 0};
};

inline constexpr int kWeaponWheelMaxItems = 24;

// Stores min(count, 24) records (count 0 or no items empties the wheel); bumps the change
// counter either way.
void PublishWeaponWheelItems(const WeaponWheelItem* items, int count);
// Copies min(count, max) records; 0 without items or room. The change counter goes to
// change when given.
int CopyWeaponWheelItems(WeaponWheelItem* items, int max, int32_t* change);
// A later post replaces an earlier one.
void PostWeaponWheelSelection(int32_t weapon_id);
// The posted weapon, once; false when none is pending.
bool TakeWeaponWheelSelection(int32_t* weapon_id);

// What the main thread publishes for the drawing thread.
struct WeaponWheelShown {
  std::atomic<uint8_t> open{0};
  std::atomic<int32_t> hovered{-1};
};
WeaponWheelShown& WeaponWheelDisplay();

// Tests only.
void ResetWeaponWheelBridgeForTest();

}  // namespace drev::engine
