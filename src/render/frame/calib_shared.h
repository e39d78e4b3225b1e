#pragma once
// What the hand and weapon calibration (main thread) and the wrist panel (drawing thread)
// share: the calibration mode's state, written on the main thread and read with atomic
// loads, and the mark-ray hit the panel measures on the weapon's mesh, handed back through
// a sequence lock whose payload fields are atomics themselves, so a reader racing the
// writer sees either a whole record or retries, never a torn one.
#include <atomic>
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct MarkRayHit {
  bool hit = false;
  KRVector point;            // world
  KRVector weaponPosition;   // the weapon's transform when the hit was measured
  KRRotation weaponRotation;
  int32_t epoch = 0;         // the mark epoch (ray identifier) of the snapshot probed
};

class MarkRayChannel {
 public:
  // Drawing thread (one writer).
  void Publish(const MarkRayHit& hit);
  // Main thread: a consistent copy; false (out untouched) after four tries that raced a
  // write or when nothing was ever published.
  bool Read(MarkRayHit* out) const;
  uint32_t Sequence() const { return sequence_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint8_t> hit_{0};
  std::atomic<float> fields_[10] = {};  // point, weapon position, weapon rotation (x, y, z, w)
  std::atomic<int32_t> epoch_{0};
};

struct CalibrationShared {
  std::atomic<uint8_t> on{0};
  std::atomic<int32_t> group{5};  // the open group (5: none); the panel's page
  std::atomic<int32_t> step{1};
  std::atomic<int32_t> row{0};
  std::atomic<float> hold_progress{0.0f};  // seconds the row button is held (the clear-all hold)
  std::atomic<uint8_t> marking_second_point{0};  // "2H AIM": point A marked, B next
  MarkRayChannel mark;
};

}  // namespace drev::engine
