// The worker thread objects: parked start, pause counting, stop hooks and parking.
#include <gtest/gtest.h>

#include <csignal>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/base/crash_handler.h"
#include "app/workers.h"

namespace drev::engine {
namespace {

// Runs RenderWorker and ServerWorker on real threads and checks their progress from the test
// thread. The hooks and bodies bump atomics, and WaitFor polls those for up to 2000 sleeps of 1
// ms, so a stuck worker fails an assertion instead of hanging the test. The captured counters are
// declared before the worker and so outlive it. The last test overflows a worker's stack inside a
// death-test child.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

struct Counts {
  std::atomic<int> start{0}, frame{0}, stop{0}, pause{0}, resume{0};
};

std::unique_ptr<RenderWorker> MakeWorker(Counts* c) {
  return std::make_unique<RenderWorker>([c] { ++c->start; },
                                        [c] {
                                          ++c->frame;
                                          std::this_thread::sleep_for(std::chrono::microseconds(200));
                                        },
                                        [c] { ++c->stop; }, [c] { ++c->pause; }, [c] { ++c->resume; });
}

TEST(RenderWorkerTest, PauseBeforeStartThenResumeAndStart) {
  Counts c;
  auto w = MakeWorker(&c);
  w->Pause();  // not started: returns at once
  w->Resume();
  w->Start();
  ASSERT_TRUE(WaitFor([&] { return c.frame > 2; }));
  w->Stop();
  EXPECT_EQ(c.start, 1);
  EXPECT_EQ(c.stop, 1);  // stopped while running: the stop hook runs once
}

TEST(RenderWorkerTest, TwoPausesNeedTwoResumesAndAParkedStopSkipsTheStopHook) {
  Counts c;
  auto w = MakeWorker(&c);
  w->Start();
  ASSERT_TRUE(WaitFor([&] { return c.frame > 0; }));
  w->Pause();
  w->Pause();
  EXPECT_EQ(c.pause, 1);
  // This count is stable only because Pause returns once the worker has parked; a frame still
  // running would break the equality check below.
  const int frames = c.frame;
  w->Resume();
  // Room for dozens of 200-microsecond frames, so a worker wrongly released by the first Resume
  // would show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(c.frame, frames);
  w->Resume();
  ASSERT_TRUE(WaitFor([&] { return c.frame > frames; }));
  EXPECT_EQ(c.resume, 1);
  w->Pause();
  const int parked_frames = c.frame;
  w->Stop();
  EXPECT_EQ(c.stop, 0);
  EXPECT_EQ(c.frame, parked_frames);
}

TEST(ServerWorkerTest, StartsParkedAndParksAtABodyBoundary) {
  std::atomic<int> bodies{0};
  std::atomic<bool> inside{false};
  ServerWorker w([&] {
    inside = true;
    ++bodies;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    inside = false;
  });
  // Parking a worker that is already parked from creation adds no level: the depth stays 1 and the
  // single Unpark below releases it.
  w.Park();
  w.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(bodies, 0);  // created parked
  EXPECT_EQ(w.ParkDepth(), 1);
  w.Unpark();
  ASSERT_TRUE(WaitFor([&] { return bodies > 3; }));
  for (int i = 0; i < 20; ++i) {
    w.Park();
    // The body holds this flag true while it runs, so false here means Park returned between two
    // bodies.
    EXPECT_FALSE(inside.load());
    const int n = bodies;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(bodies, n);
    w.Unpark();
  }
  w.Stop();
}

__attribute__((noinline)) int RecurseForever(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth == -1) return 0;  // never true: the stack runs out first
  // Reading the volatile pad after the call keeps each stack frame alive, so the recursion cannot
  // become a loop.
  return RecurseForever(depth + 1) + pad[0];
}

TEST(WorkerThreadDeathTest, StackOverflowOnAWorkerIsReported) {
  // This style runs the child as a fresh process, not a bare fork, which matters because the
  // statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        ServerWorker worker([] { RecurseForever(0); });
        worker.Start();
        std::this_thread::sleep_for(std::chrono::seconds(20));
      },
      testing::KilledBySignal(SIGSEGV), "DREV crash: SIGSEGV");
}

}  // namespace
}  // namespace drev::engine
