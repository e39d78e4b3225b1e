/*
 * Turns successive hand positions into velocities, kept in small rings, and reads gestures from
 * them. The swing detector compares short-term mean and peak speed and holds one pending event
 * until it is taken, while the velocity history is queried at the moment of release. Both need one
 * position per step with the time since the last.
 */
#include "vr/hand_motion.h"

#include <algorithm>

namespace drev::vr {

void SwingDetector::Reset(double now) {
  last_valid_ = false;
  count_ = next_ = 0;
  swinging_ = false;
  pending_ = false;
  rest_valid_ = false;
  earliest_ = now + 0.5;
}

void SwingDetector::Update(const Vec3& p, float dt, double now) {
  if (dt <= 0.0f) return;
  const Vec3 v = last_valid_ ? Scale(Sub(p, last_), 1.0f / dt) : Vec3{};
  last_ = p;
  last_valid_ = true;
  ring_[next_] = v;
  next_ = (next_ + 1) % kRing;
  count_ = std::min(count_ + 1, kRing);
  float peak = 0.0f;
  Vec3 sum;
  for (int i = 0; i < count_; ++i) {
    peak = std::max(peak, Length(ring_[i]));
    sum = Add(sum, ring_[i]);
  }
  const float mean = Length(Scale(sum, 1.0f / static_cast<float>(count_)));
  // The rest point follows a slow hand; a swing must then carry it 0.22 m away, which rejects fast
  // jitter in place.
  if (!rest_valid_ || (mean < 0.5f && !swinging_)) {
    rest_ = p;
    rest_valid_ = true;
  }
  if (swinging_) {
    // The slow mean must come more than 0.1 s after the start, or the slower samples still in the
    // ring would end the swing at once.
    if (mean < 0.6f && now - start_time_ > 0.1) {
      swinging_ = false;
      last_end_ = now;
    }
  } else if (peak > speed_threshold && now - last_end_ > 0.3 && Length(Sub(p, rest_)) >= 0.22f && now >= earliest_) {
    swinging_ = true;
    start_time_ = now;
    pending_ = true;
    const float speed = Length(v);
    direction_ = speed > 0.001f ? Scale(v, 1.0f / speed) : Vec3{0, 0, 1};
    strength_ = std::max(mean, peak);
  }
}

bool SwingDetector::TakeEvent(Vec3* direction, float* strength) {
  if (!pending_) return false;
  pending_ = false;
  if (direction) *direction = direction_;
  if (strength) *strength = strength_;
  return true;
}

void VelocityHistory::Push(const Vec3& p, float dt, double now) {
  if (last_valid_ && dt > 1e-4f) {
    velocity_[next_] = Scale(Sub(p, last_), 1.0f / dt);
    stamp_[next_] = now;
    next_ = (next_ + 1) % kRing;
    count_ = std::min(count_ + 1, kRing);
  }
  last_ = p;
  last_valid_ = true;
}

bool VelocityHistory::EstimateThrow(double now, Vec3* direction, float* peak_speed) const {
  float peak = 0.0f;
  for (int i = 0; i < count_; ++i)
    if (now - stamp_[i] <= 0.15) peak = std::max(peak, Length(velocity_[i]));
  if (peak < 0.4f) return false;
  // Only samples near the peak set the direction: with a peak of 3 m/s, those from 2.1 m/s.
  // Opposite ones can cancel, which gives no throw.
  Vec3 sum;
  for (int i = 0; i < count_; ++i)
    if (now - stamp_[i] <= 0.15 && Length(velocity_[i]) >= 0.7f * peak) sum = Add(sum, velocity_[i]);
  if (Length(sum) < 1e-4f) return false;
  if (direction) *direction = Normalize(sum);
  if (peak_speed) *peak_speed = peak;
  return true;
}

}  // namespace drev::vr
