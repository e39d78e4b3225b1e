// The load hold: frozen for 3 s of counted time, hidden for 0.6 s, then released.
#include <gtest/gtest.h>

#include <vector>

#include "app/load_hold_timer.h"

namespace drev::engine {
namespace {

// Ticks every `dt` seconds with the loading screen up and the world up from `world_at`;
// returns the answers.
std::vector<int> RunHold(double dt, double world_at, double until) {
  LoadHoldTimer t;
  std::vector<int> answers;
  for (double now = 0.0; now <= until + 1e-9; now += dt) {
    t.Update(true, now);
    answers.push_back(t.Step(now >= world_at, now));
    if (answers.back() == LoadHoldTimer::kReleased) break;
  }
  return answers;
}

TEST(LoadHoldTimerTest, FrozenThenHiddenThenReleased) {
  const std::vector<int> a = RunHold(0.1, 1.0, 10.0);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back(), LoadHoldTimer::kReleased);
  // Counted time advances 0.1 s a tick: frozen up to 3 s, hidden for 0.6 s more.
  size_t first_hidden = 0;
  while (first_hidden < a.size() && a[first_hidden] == LoadHoldTimer::kFrozen) ++first_hidden;
  EXPECT_NEAR(first_hidden * 0.1, 3.0, 0.15);
  size_t hidden = 0;
  for (size_t i = first_hidden; i < a.size() && a[i] == LoadHoldTimer::kHidden; ++i) ++hidden;
  EXPECT_NEAR(hidden * 0.1, 0.6, 0.15);
  EXPECT_EQ(first_hidden + hidden + 1, a.size());
}

TEST(LoadHoldTimerTest, GapsBetweenTicksCountAtMostAQuarterSecond) {
  LoadHoldTimer gap;
  gap.Update(true, 0.0);
  gap.Step(true, 0.0);
  gap.Update(true, 5.0);  // 5 s between ticks
  EXPECT_EQ(gap.Step(true, 5.0), LoadHoldTimer::kFrozen);
  EXPECT_NEAR(gap.FreezeTime(), 0.25, 1e-9);

  LoadHoldTimer inside;
  inside.Update(true, 0.0);
  // A 5 s world load between the update and the step counts in full.
  EXPECT_EQ(inside.Step(true, 5.0), LoadHoldTimer::kHidden);
  EXPECT_NEAR(inside.FreezeTime(), 5.0, 1e-9);
}

TEST(LoadHoldTimerTest, InactiveAnswersZeroAndWorldView) {
  LoadHoldTimer t;
  t.Update(false, 1.0);
  EXPECT_EQ(t.Step(true, 1.0), LoadHoldTimer::kNotActive);
  EXPECT_EQ(t.Step(false, 2.0), LoadHoldTimer::kNotActive);

  EXPECT_TRUE(WorldViewWanted(true, false, false, false, false, 1));
  EXPECT_FALSE(WorldViewWanted(false, false, false, false, false, 1));
  EXPECT_FALSE(WorldViewWanted(true, false, false, false, true, 1));  // a movie plays
  EXPECT_FALSE(WorldViewWanted(true, true, false, false, false, 1));
  EXPECT_FALSE(WorldViewWanted(true, false, true, false, false, 1));
  EXPECT_FALSE(WorldViewWanted(true, false, false, true, false, 1));
  EXPECT_TRUE(WorldViewWanted(true, false, false, true, false, 0));  // cinematic not on the panel
}

}  // namespace
}  // namespace drev::engine
