// The VR values that cross from the drawing thread to the main thread and back, built with
// ThreadSanitizer: the wrist panel's mark-ray hit behind its sequence lock, and the weapon
// wheel's open flag, hovered item and bridge. A race fails the run; a torn record shows in
// its contents.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/frame/calib_shared.h"
#include "render/frame/weapon_wheel_bridge.h"

namespace drev::engine {
namespace {

MarkRayHit Record(int k) {
  const float f = static_cast<float>(k);
  MarkRayHit h;
  h.hit = (k & 1) != 0;
  h.point = {f, f, f};
  h.weaponPosition = {f, f, f};
  h.weaponRotation = {f, f, f, f};
  h.epoch = k;
  return h;
}

bool Whole(const MarkRayHit& h) {
  const float f = static_cast<float>(h.epoch);
  return h.hit == ((h.epoch & 1) != 0) && h.point.x == f && h.point.y == f && h.point.z == f &&
         h.weaponPosition.x == f && h.weaponPosition.z == f && h.weaponRotation.x == f && h.weaponRotation.w == f;
}

TEST(VrHandoverTsanTest, MarkRayHitsAreReadWholeOrNotAtAll) {
  MarkRayChannel channel;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int k = 1; k <= 200000; ++k) channel.Publish(Record(k));
    done.store(true);
  });
  int accepted = 0, last = 0;
  bool torn = false, backwards = false;
  while (!done.load()) {
    MarkRayHit h;
    if (!channel.Read(&h)) continue;
    ++accepted;
    torn = torn || !Whole(h);
    backwards = backwards || h.epoch < last;
    last = h.epoch;
  }
  writer.join();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(backwards);
  EXPECT_GT(accepted, 0);
  MarkRayHit final;
  ASSERT_TRUE(channel.Read(&final));
  EXPECT_EQ(final.epoch, 200000);
}

TEST(VrHandoverTsanTest, TheWheelsShownStateAndBridgeCrossThreads) {
  ResetWeaponWheelBridgeForTest();
  std::atomic<bool> done{false};
  std::thread main_thread([&] {
    WeaponWheelItem items[3];
    for (int k = 0; k < 20000; ++k) {
      WeaponWheelDisplay().open.store(static_cast<uint8_t>(k & 1));
      WeaponWheelDisplay().hovered.store(k % 3);
      items[0].weaponId = k;
      PublishWeaponWheelItems(items, 3);
    }
    done.store(true);
  });
  int seen = 0;
  while (!done.load()) {
    WeaponWheelItem copy[24];
    if (WeaponWheelDisplay().open.load() && WeaponWheelDisplay().hovered.load() < 3)
      seen += CopyWeaponWheelItems(copy, 24, nullptr);
  }
  main_thread.join();
  EXPECT_GE(seen, 0);
}

}  // namespace
}  // namespace drev::engine
