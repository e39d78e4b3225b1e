/*
 * Passes one mark-ray record from a writing thread to a reading one without a lock. Publish makes
 * the sequence odd, stores the payload and makes it even again; Read copies the payload and keeps
 * it only if the sequence was even and did not change meanwhile.
 */
#include "render/frame/calib_shared.h"

namespace drev::engine {

// Needs a single writer: two overlapping calls could make the sequence even in mid-write.
void MarkRayChannel::Publish(const MarkRayHit& h) {
  // Odd while writing; the fence keeps the payload stores after the first increment.
  sequence_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  hit_.store(h.hit ? 1 : 0, std::memory_order_relaxed);
  const float values[10] = {h.point.x,          h.point.y,          h.point.z,          h.weaponPosition.x,
                            h.weaponPosition.y, h.weaponPosition.z, h.weaponRotation.x, h.weaponRotation.y,
                            h.weaponRotation.z, h.weaponRotation.w};
  for (int i = 0; i < 10; ++i) fields_[i].store(values[i], std::memory_order_relaxed);
  epoch_.store(h.epoch, std::memory_order_relaxed);
  sequence_.fetch_add(1, std::memory_order_release);
}

bool MarkRayChannel::Read(MarkRayHit* out) const {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    // 0 is the count before the first Publish, which leaves it at 2.
    if (before == 0) return false;
    if (before & 1u) continue;
    MarkRayHit h;
    h.hit = hit_.load(std::memory_order_relaxed) != 0;
    float v[10];
    for (int i = 0; i < 10; ++i) v[i] = fields_[i].load(std::memory_order_relaxed);
    h.epoch = epoch_.load(std::memory_order_relaxed);
    // Keeps the payload loads before the second look at the sequence; without it a changed record
    // could pass the check.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before) continue;
    h.point = {v[0], v[1], v[2]};
    h.weaponPosition = {v[3], v[4], v[5]};
    h.weaponRotation = {v[6], v[7], v[8], v[9]};
    *out = h;
    return true;
  }
  return false;
}

}  // namespace drev::engine
