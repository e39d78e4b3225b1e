#include "render/core/gpu_pass_timers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

// A pass whose ring is full goes untimed for that frame: its average must count only
// the frames that delivered a result, or a busy pass would read as cheap.
TEST(GpuPassAveragesTest, EachPassIsAveragedOverItsTimedFrames) {
  GpuPassAverages a;
  EXPECT_FALSE(a.EndFrame(1.0).has_value());  // starts the window
  // Ten frames: opaque (2) timed every frame at 4 ms, models (3) every other frame at 6 ms.
  for (uint64_t f = 1; f < 10; ++f) {
    a.AddResult(kGpuPassOpaque, f, 4.0);
    if (f % 2 == 0) a.AddResult(kGpuPassModels, f, 6.0);
    EXPECT_FALSE(a.EndFrame(1.0 + 0.1 * f).has_value());
  }
  a.AddResult(kGpuPassOpaque, 10, 4.0);
  a.AddResult(kGpuPassModels, 10, 6.0);
  const std::optional<std::string> report = a.EndFrame(6.0);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report,
            "[perf-gpu] refl=0.00 sky=0.00 opaque=4.00 models=6.00 trans=0.00 fxhud=0.00 total=10.00 ms/frame (11)");
  // The next window starts empty at the report's time.
  EXPECT_EQ(a.Frames(), 0);
  EXPECT_FALSE(a.EndFrame(10.9).has_value());
  EXPECT_TRUE(a.EndFrame(11.0).has_value());
}

// One frame draws the world several times (shadow and sun depth maps, the reflection, each
// eye): a pass's results of one frame add up to that frame's time, and the total is the
// time of a frame, however many draws it took.
TEST(GpuPassAveragesTest, ThePassesOfOneFrameAddUp) {
  struct Draw {
    int pass;
    double ms;
  };
  // Per frame: two shadow maps and the view in "opaque", the sky and the translucent world
  // once per eye, results arriving a frame late (as the query ring delivers them).
  const std::vector<Draw> frame = {{kGpuPassOpaque, 0.5}, {kGpuPassOpaque, 0.5}, {kGpuPassSky, 0.25},
                                   {kGpuPassOpaque, 2.0}, {kGpuPassTrans, 1.0},  {kGpuPassSky, 0.25},
                                   {kGpuPassOpaque, 2.0}, {kGpuPassTrans, 1.0}};
  GpuPassAverages a;
  EXPECT_FALSE(a.EndFrame(1.0).has_value());
  for (uint64_t f = 1; f < 8; ++f) {
    for (const Draw& d : frame) a.AddResult(d.pass, f - 1, d.ms);
    EXPECT_FALSE(a.EndFrame(1.0 + 0.5 * f).has_value());
  }
  for (const Draw& d : frame) a.AddResult(d.pass, 7, d.ms);
  const std::optional<std::string> report = a.EndFrame(6.0);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report,
            "[perf-gpu] refl=0.00 sky=0.50 opaque=5.00 models=0.00 trans=2.00 fxhud=0.00 total=7.50 ms/frame (9)");
}

class GpuPassTimersTest : public drev::test::GLTest {
 protected:
  void TearDown() override {
    GetGpuPassTimers().ResetForTest();
    ::unsetenv("VORLEN_GPU_TIMERS");
    drev::test::GLTest::TearDown();
  }
};

TEST_F(GpuPassTimersTest, WithoutTheTunableNothingIsCreatedOrLogged) {
  ::unsetenv("VORLEN_GPU_TIMERS");
  LogRing::Instance().ResetForTest();
  GpuPassTimers& t = GetGpuPassTimers();
  t.ResetForTest();
  t.Init();
  EXPECT_FALSE(t.Enabled());
  t.Begin(kGpuPassOpaque);
  EXPECT_EQ(t.ActivePass(), -1);
  t.End();
  t.Collect(100.0);
  EXPECT_EQ(LogRing::Instance().Count(), 0u);
}

TEST_F(GpuPassTimersTest, QueriesAnswerAndPassesDoNotNest) {
  ::setenv("VORLEN_GPU_TIMERS", "1", 1);
  GpuPassTimers& t = GetGpuPassTimers();
  t.ResetForTest();
  t.Init();
  ASSERT_TRUE(t.Enabled());
  drev::test::TestFramebuffer fb(8, 8);
  t.Begin(kGpuPassSky);
  t.Begin(kGpuPassOpaque);  // ignored: sky is running
  EXPECT_EQ(t.ActivePass(), kGpuPassSky);
  fb.Clear(0, 0, 1, 1);
  t.End();
  EXPECT_EQ(t.ActivePass(), -1);
  gl().Finish();
  LogRing::Instance().ResetForTest();
  t.Collect(1.0);
  t.Collect(7.0);
  const std::vector<std::string> lines = LogRing::Instance().NewestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("[perf-gpu] refl=0.00 sky="), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("(2)"), std::string::npos) << lines.front();
}

TEST_F(GpuPassTimersTest, AFullRingSkipsThePassUntilItsResultIsRead) {
  ::setenv("VORLEN_GPU_TIMERS", "1", 1);
  GpuPassTimers& t = GetGpuPassTimers();
  t.ResetForTest();
  t.Init();
  ASSERT_TRUE(t.Enabled());
  for (int i = 0; i < GpuPassTimers::kRing; ++i) {
    t.Begin(kGpuPassTrans);
    t.End();
  }
  t.Begin(kGpuPassTrans);  // every slot waits for its result
  EXPECT_EQ(t.ActivePass(), -1);
  gl().Finish();
  t.Collect(1.0);
  t.Begin(kGpuPassTrans);
  EXPECT_EQ(t.ActivePass(), kGpuPassTrans);
  t.End();
}

// A frame in which a pass went partly untimed (its ring full) delivers nothing for that
// pass: a part of a frame's draws would read as a cheap frame.
TEST_F(GpuPassTimersTest, AFramePartlyUntimedCountsForNothing) {
  ::setenv("VORLEN_GPU_TIMERS", "1", 1);
  GpuPassTimers& t = GetGpuPassTimers();
  t.ResetForTest();
  t.Init();
  ASSERT_TRUE(t.Enabled());
  drev::test::TestFramebuffer fb(64, 64);
  for (int i = 0; i <= GpuPassTimers::kRing; ++i) {
    t.Begin(kGpuPassOpaque);
    fb.Clear(0, 0, 1, 1);
    t.End();
  }
  t.Begin(kGpuPassOpaque);  // the rest of the frame stays untimed
  EXPECT_EQ(t.ActivePass(), -1);
  gl().Finish();
  LogRing::Instance().ResetForTest();
  t.Collect(1.0);
  t.Collect(7.0);
  const std::vector<std::string> lines = LogRing::Instance().NewestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find(" opaque=0.00 "), std::string::npos) << lines.front();
  // The next frame times the pass again.
  t.Begin(kGpuPassOpaque);
  EXPECT_EQ(t.ActivePass(), kGpuPassOpaque);
  t.End();
}

}  // namespace
}  // namespace drev::render
