/*
 * Checks the timing helpers: stopwatch, fixed-step clock, frame pacing, thread scheduling and the
 * keep-alive callback. The stopwatch tests mostly read a counter moved by hand, so they can expect
 * exact figures, while cases on real time use loose bounds. The timer count and the keep-alive
 * handler outlive a single test, so the tests that change them reset them before they end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/base/stopwatch.h"
#include "app/base/thread_schedule.h"

namespace drev::engine {
namespace {

// Nanoseconds. Each stopwatch test sets it before building its Stopwatch, so no start time depends
// on what an earlier test left here.
int64_t g_fake_now = 0;
int64_t FakeNow() { return g_fake_now; }

TEST(StopwatchTest, DeltaIsClampedElapsedIsNot) {
  g_fake_now = 1'000'000'000;
  Stopwatch sw(&FakeNow);
  EXPECT_EQ(sw.FrameDelta(), 0.0);
  g_fake_now += 16'000'000;
  sw.Tick();
  EXPECT_NEAR(sw.FrameDelta(), 0.016, 1e-12);
  g_fake_now += 2'000'000'000;  // a 2 s stall
  sw.Tick();
  // The stall is cut to 0.25 s for the frame, but the elapsed time keeps all of it: 0.016 + 2.0 =
  // 2.016.
  EXPECT_EQ(sw.FrameDelta(), 0.25);
  EXPECT_NEAR(sw.ElapsedSeconds(), 2.016, 1e-9);
  sw.Tick();
  EXPECT_EQ(sw.FrameDelta(), 0.0);

  Stopwatch real;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  real.Tick();
  EXPECT_GT(real.FrameDelta(), 0.0);
  EXPECT_GE(real.ElapsedSeconds(), real.FrameDelta());
}

TEST(StopwatchTest, LapsMeasureFromThePreviousLapWhateverTheTicks) {
  g_fake_now = 5'000'000'000;
  Stopwatch sw(&FakeNow);
  g_fake_now += 2'500'000;
  EXPECT_NEAR(sw.Lap(), 2.5, 1e-9);
  g_fake_now += 40'000'000;
  sw.Tick();  // frame ticks do not start a lap
  g_fake_now += 10'000'000;
  // 40 ms before the tick and 10 ms after it make one lap.
  EXPECT_NEAR(sw.Lap(), 50.0, 1e-9);
  EXPECT_EQ(sw.Lap(), 0.0);
}

TEST(FixedStepClockTest, Advance) {
  struct Case {
    double dt;
    int steps;
    double left;
  } cases[] = {
      {0.04, 2, 0.04 - 2.0 / 60.0}, {0.1, 5, 0.0}, {0.2, 5, 0.0},
      {1.0 / 60.0 * 0.5, 0, 1.0 / 120.0}, {0.0, 0, 0.0}, {-1.0, 0, 0.0},
  };
  // At 60 steps a second, 0.04 s holds two steps and leaves about 0.0067 s. 0.1 s is worth six,
  // but one call runs five and drops the rest, so the accumulator ends at 0 with no backlog.
  for (const Case& c : cases) {
    FixedStepClock clock(60.0);
    std::vector<double> seen;
    int n = clock.Advance(c.dt, [&](double step) { seen.push_back(step); });
    EXPECT_EQ(n, c.steps) << c.dt;
    EXPECT_EQ(static_cast<int>(seen.size()), c.steps);
    for (double s : seen) EXPECT_DOUBLE_EQ(s, 1.0 / 60.0);
    EXPECT_NEAR(clock.Accumulator(), c.left, 1e-12) << c.dt;
  }
  // Time accumulates across calls; zero or negative dt leaves it alone; an empty callback
  // still counts its steps.
  FixedStepClock clock(60.0);
  EXPECT_EQ(clock.Advance(0.01, nullptr), 0);
  EXPECT_EQ(clock.Advance(-1.0, nullptr), 0);
  EXPECT_NEAR(clock.Accumulator(), 0.01, 1e-12);
  EXPECT_EQ(clock.Advance(0.01, nullptr), 1);
  EXPECT_NEAR(clock.Accumulator(), 0.02 - 1.0 / 60.0, 1e-12);
}

TEST(FramePacingTest, DeadlinesAndRefresh) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The frame due at 10.016 is already past at 12.0, so the deadline becomes the current time and
  // missed frames are not made up.
  EXPECT_DOUBLE_EQ(NextFrameDeadline(10.0, 12.0, 0.016), 12.0);
  EXPECT_DOUBLE_EQ(NextFrameDeadline(10.0, 10.001, 0.016), 10.016);
  EXPECT_DOUBLE_EQ(NextFrameDeadline(10.0, 12.0, 0.0), 12.0);
  EXPECT_DOUBLE_EQ(NextFrameDeadline(10.0, 12.0, -1.0), 12.0);
  EXPECT_DOUBLE_EQ(NextFrameDeadline(nan, 12.0, 0.016), 12.0);
  EXPECT_DOUBLE_EQ(NextFrameDeadline(10.0, 12.0, inf), 12.0);

  struct Case {
    int hz;
    double rate;
  } cases[] = {{0, 60}, {29, 60}, {30, 30}, {144, 144}, {240, 240}, {241, 60}, {-5, 60}};
  // 30 and 240 both pass; a rate outside them becomes 60, not the nearer bound, so 241 gives 60.
  for (const Case& c : cases) EXPECT_EQ(ClampDisplayRefresh(c.hz), c.rate) << c.hz;
}

TEST(FramePacingTest, HighResTimerIsReferenceCounted) {
  DisableHighResTimer();  // without an enable: nothing
  EXPECT_EQ(HighResTimerRefCount(), 0);
  ASSERT_TRUE(EnableHighResSleep());
  ASSERT_TRUE(EnableHighResSleep());
  EXPECT_EQ(HighResTimerRefCount(), 2);
  DisableHighResTimer();
  DisableHighResTimer();
  // One disable more than the enables: the count must stop at 0, not go to -1.
  DisableHighResTimer();
  EXPECT_EQ(HighResTimerRefCount(), 0);
}

TEST(FramePacingTest, SleepSecondsReachesTarget) {
  SleepSeconds(0.0);
  SleepSeconds(-1.0);
  auto start = std::chrono::steady_clock::now();
  SleepSeconds(0.0035);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 0.0035);
  EXPECT_LT(took, 0.5);
}

TEST(ThreadScheduleTest, ScheduleLineAndNiceness) {
  testing::internal::CaptureStdout();
  LogThreadSchedule("server");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("F703 sched[server]: tid=", 0), 0u) << out;
  EXPECT_NE(out.find(" affinity=0x"), std::string::npos);

  // Lowering the priority of a fresh thread is always allowed.
  std::string line;
  // On Linux niceness belongs to the thread, so the lowered priority ends with this worker and the
  // later tests keep theirs.
  std::thread worker([&] {
    testing::internal::CaptureStdout();
    NudgeThreadPriority(0);
    NudgeThreadPriority(10);
    line = testing::internal::GetCapturedStdout();
  });
  worker.join();
  EXPECT_NE(line.find("F614: thread "), std::string::npos) << line;
  EXPECT_NE(line.find(" -> 10 (nice +10)\n"), std::string::npos) << line;
}

TEST(KeepAliveTest, CallsRegisteredHandler) {
  KeepAliveTick();  // nothing registered
  int calls = 0;
  SetKeepAliveHandler([](void* ctx) { ++*static_cast<int*>(ctx); }, &calls);
  KeepAliveTick();
  KeepAliveTick();
  EXPECT_EQ(calls, 2);
  // The handler writes to the local counter through ctx, so it must be removed before the test
  // returns.
  SetKeepAliveHandler(nullptr, nullptr);
  KeepAliveTick();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace drev::engine
