/*
 * Measures time from a replaceable nanosecond clock and turns uneven frame times into fixed steps.
 * Stopwatch keeps separate marks for total, tick and lap, so these measurements do not disturb
 * each other.
 */
#include "app/base/stopwatch.h"

#include <chrono>

namespace drev::engine {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Stopwatch::Stopwatch(MonotonicNowFn now) : now_(now ? now : &SteadyNowNs) {
  start_ = now_();
  last_tick_ = start_;
  last_lap_ = start_;
}

void Stopwatch::Tick() {
  int64_t now = now_();
  double delta = static_cast<double>(now - last_tick_) * 1e-9;
  frame_delta_.store(delta > kMaxFrameDelta ? kMaxFrameDelta : delta, std::memory_order_relaxed);
  // The mark takes the true time, so what the clamp cut off is lost rather than added to the next
  // tick.
  last_tick_ = now;
}

double Stopwatch::ElapsedSeconds() const { return static_cast<double>(now_() - start_) * 1e-9; }

double Stopwatch::Lap() {
  const int64_t now = now_();
  const double ms = static_cast<double>(now - last_lap_) * 1e-6;
  last_lap_ = now;
  return ms;
}

FixedStepClock::FixedStepClock(double rate_hz) : rate_(rate_hz), step_(1.0 / rate_hz) {}

int FixedStepClock::Advance(double dt, const StepFn& step) {
  if (!(dt > 0.0)) return 0;
  accumulator_ += dt;
  int steps = 0;
  // At 100 Hz a dt of 0.025 runs two steps and carries about 0.005 into the next call.
  while (accumulator_ >= step_ && steps < kMaxStepsPerAdvance) {
    if (step) step(step_);
    accumulator_ -= step_;
    ++steps;
  }
  // Dropping the backlog at the cap keeps a long stall from demanding extra steps in later calls.
  if (steps == kMaxStepsPerAdvance) accumulator_ = 0.0;
  return steps;
}

}  // namespace drev::engine
