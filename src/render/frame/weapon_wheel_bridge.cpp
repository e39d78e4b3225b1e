/*
 * Keeps one process-wide record behind a mutex: publishers copy a list in and readers copy it out,
 * so neither side holds a pointer into the other's memory. The items travel one way with a counter
 * that shows when they were republished, and a single pending selection travels the other way
 * until it is taken. The open flag and hovered item are atomics outside that lock.
 */
#include "render/frame/weapon_wheel_bridge.h"

#include <algorithm>
#include <mutex>

namespace drev::engine {
namespace {

struct Bridge {
  std::mutex mutex;
  WeaponWheelItem items[kWeaponWheelMaxItems];
  int count = 0;
  int32_t change = 0;
  int32_t selection = -1;
};

Bridge& B() {
  static Bridge bridge;
  return bridge;
}

}  // namespace

void PublishWeaponWheelItems(const WeaponWheelItem* items, int count) {
  Bridge& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.count = items && count > 0 ? std::min(count, kWeaponWheelMaxItems) : 0;
  for (int i = 0; i < b.count; ++i) {
    b.items[i] = items[i];
    // The last byte is overwritten even when the source filled all 128, so icon can be read as a C
    // string.
    b.items[i].icon[sizeof b.items[i].icon - 1] = '\0';
  }
  ++b.change;
}

int CopyWeaponWheelItems(WeaponWheelItem* items, int max, int32_t* change) {
  if (!items || max <= 0) return 0;
  Bridge& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  const int n = std::min(b.count, max);
  std::copy(b.items, b.items + n, items);
  if (change) *change = b.change;
  return n;
}

void PostWeaponWheelSelection(int32_t weapon_id) {
  Bridge& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.selection = weapon_id;
}

bool TakeWeaponWheelSelection(int32_t* weapon_id) {
  Bridge& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  // -1 marks the empty slot, so posting -1 withdraws a pending selection.
  if (b.selection == -1) return false;
  if (weapon_id) *weapon_id = b.selection;
  b.selection = -1;
  return true;
}

WeaponWheelShown& WeaponWheelDisplay() {
  static WeaponWheelShown shown;
  return shown;
}

void ResetWeaponWheelBridgeForTest() {
  Bridge& b = B();
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    b.count = 0;
    b.change = 0;
    b.selection = -1;
  }
  WeaponWheelDisplay().open.store(0);
  WeaponWheelDisplay().hovered.store(-1);
}

}  // namespace drev::engine
