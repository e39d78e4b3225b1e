#include "render/core/gpu_pass_timers.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  for (int f = 1; f < 10; ++f) {
    a.AddResult(kGpuPassOpaque, 4.0);
    if (f % 2 == 0) a.AddResult(kGpuPassModels, 6.0);
    EXPECT_FALSE(a.EndFrame(1.0 + 0.1 * f).has_value());
  }
  a.AddResult(kGpuPassOpaque, 4.0);
  a.AddResult(kGpuPassModels, 6.0);
  const std::optional<std::string> report = a.EndFrame(6.0);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report,
            "[perf-gpu] refl=0.00 sky=0.00 opaque=4.00 models=6.00 trans=0.00 fxhud=0.00 total=10.00 ms/frame (11)");
  // The next window starts empty at the report's time.
  EXPECT_EQ(a.Frames(), 0);
  EXPECT_FALSE(a.EndFrame(10.9).has_value());
  EXPECT_TRUE(a.EndFrame(11.0).has_value());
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

}  // namespace
}  // namespace drev::render
