#pragma once
// Controller motion turned into melee swings and throw releases: a swing detector over a
// ring of 8 velocities and a velocity history of 16 stamped samples. Positions are metres
// in tracking space, times seconds of the caller's clock. Main thread.
#include <cstdint>

#include "vr/vr_math.h"

namespace drev::vr {

class SwingDetector {
 public:
  static constexpr int kRing = 8;
  // Forgets the motion and blocks new swings for half a second.
  void Reset(double now);
  void Update(const Vec3& position, float dt, double now);
  // The pending swing, once.
  bool TakeEvent(Vec3* direction, float* strength);

  float speed_threshold = 1.8f;  // metres per second

 private:
  Vec3 last_;
  bool last_valid_ = false;
  Vec3 ring_[kRing];
  int count_ = 0, next_ = 0;
  bool swinging_ = false;
  double start_time_ = 0, last_end_ = -1000;
  bool pending_ = false;
  Vec3 direction_;
  float strength_ = 0;
  Vec3 rest_;
  bool rest_valid_ = false;
  double earliest_ = -1000;
};

class VelocityHistory {
 public:
  static constexpr int kRing = 16;
  void Push(const Vec3& position, float dt, double now);
  // Over the samples of the last 0.15 s: the direction of the fast ones and the peak speed;
  // false when the peak is below 0.4 m/s.
  bool EstimateThrow(double now, Vec3* direction, float* peak_speed) const;

 private:
  Vec3 last_;
  bool last_valid_ = false;
  Vec3 velocity_[kRing];
  double stamp_[kRing] = {};
  int count_ = 0, next_ = 0;
};

}  // namespace drev::vr
