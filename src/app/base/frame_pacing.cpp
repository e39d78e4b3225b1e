/*
 * Provides timing helpers for a frame loop: finer kernel sleeps under a reference count, a sleep
 * toward a steady-clock target, and the arithmetic for deadlines and refresh rates. One mutex
 * covers the count and the saved timer slack. On Linux the first enable saves and lowers the slack
 * and the last disable puts it back; elsewhere only the count changes.
 */
#include "app/base/frame_pacing.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace drev::engine {
namespace {

std::mutex g_timer_mutex;
int g_timer_refs = 0;
#ifdef __linux__
long g_saved_slack_ns = 0;
constexpr unsigned long kFineSlackNs = 1000;  // 1 us instead of the default 50 us
#endif

}  // namespace

bool EnableHighResSleep() {
  std::lock_guard<std::mutex> lock(g_timer_mutex);
#ifdef __linux__
  if (g_timer_refs == 0) {
    int current = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (current < 0) return false;
    // Returning before the count rises means a failed enable must not be paired with a disable.
    if (prctl(PR_SET_TIMERSLACK, kFineSlackNs, 0, 0, 0) != 0) return false;
    g_saved_slack_ns = current;
  }
#endif
  ++g_timer_refs;
  return true;
}

void DisableHighResTimer() {
  std::lock_guard<std::mutex> lock(g_timer_mutex);
  if (g_timer_refs <= 0) return;
  --g_timer_refs;
#ifdef __linux__
  if (g_timer_refs == 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(g_saved_slack_ns), 0, 0, 0);
#endif
}

int HighResTimerRefCount() {
  std::lock_guard<std::mutex> lock(g_timer_mutex);
  return g_timer_refs;
}

void SleepSeconds(double seconds) {
  // Written as a negation so that NaN returns here too.
  if (!(seconds > 0.0)) return;
  using Clock = std::chrono::steady_clock;
  constexpr double kMaxSleep = 86400.0;
  if (seconds > 1e9) seconds = 1e9;  // keeps the target representable in nanoseconds
  const Clock::time_point target =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= target) return;
    double remaining = std::chrono::duration<double>(target - now).count();
    // Rounding up, 2.5 ms to 3, avoids zero-length sleeps that would spin near the target, at the
    // cost of waking up to about 1 ms late.
    double ms = std::ceil(remaining * 1000.0);
    if (ms > kMaxSleep * 1000.0) ms = kMaxSleep * 1000.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(ms)));
  }
}

double NextFrameDeadline(double previous, double now, double period) {
  if (!std::isfinite(previous) || !std::isfinite(now) || !std::isfinite(period) || period <= 0.0) {
    return now;
  }
  double next = previous + period;
  // With previous 1.000 and period 0.016, a now of 1.010 gives 1.016 but 1.050 gives 1.050: missed
  // frames are dropped, not caught up.
  return next > now ? next : now;
}

double ClampDisplayRefresh(int refresh_hz) {
  if (refresh_hz >= 30 && refresh_hz <= 240) return static_cast<double>(refresh_hz);
  return 60.0;
}

}  // namespace drev::engine
