#pragma once
// The frame clock and the fixed-step accumulator.
#include <atomic>
#include <cstdint>
#include <functional>

namespace drev::engine {

// Nanoseconds of a monotonic clock; tests may hand the stopwatch their own.
using MonotonicNowFn = int64_t (*)();
int64_t SteadyNowNs();

class Stopwatch {
 public:
  static constexpr double kMaxFrameDelta = 0.25;  // a stall never floods the fixed steps

  explicit Stopwatch(MonotonicNowFn now = &SteadyNowNs);
  // Main thread only: frame delta = time since the last tick, at most 0.25 s.
  void Tick();
  // Readable from any thread.
  double FrameDelta() const { return frame_delta_.load(std::memory_order_relaxed); }
  double ElapsedSeconds() const;
  // Milliseconds since the previous lap (the first: since construction); starts the next.
  // For timing the stages of one long job on one thread.
  double Lap();

 private:
  MonotonicNowFn now_;
  int64_t start_;
  int64_t last_tick_;
  int64_t last_lap_;
  std::atomic<double> frame_delta_{0.0};
};

class FixedStepClock {
 public:
  static constexpr int kMaxStepsPerAdvance = 5;
  using StepFn = std::function<void(double step)>;

  explicit FixedStepClock(double rate_hz);
  // Runs whole steps of the accumulated time, at most five; at the cap the rest of the
  // time is dropped. dt <= 0 runs nothing. Returns the number of steps run.
  int Advance(double dt, const StepFn& step);
  double Step() const { return step_; }
  double Rate() const { return rate_; }
  double Accumulator() const { return accumulator_; }

 private:
  double rate_;
  double step_;
  double accumulator_ = 0.0;
};

}  // namespace drev::engine
