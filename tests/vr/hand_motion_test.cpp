// Controller motion as melee swings and throw releases: a swing needs travel from the rest
// point, a peak speed above the threshold, a pause after the last swing and the half second
// after a reset; a throw is read from the fast samples of the last 0.15 s.
#include "vr/hand_motion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace drev::vr {
namespace {

constexpr float kDt = 1.0f / 90.0f;

struct Motion {
  const char* name;
  double from, to;  // seconds
  Vec3 velocity;    // metres per second
  int swings;       // swings reported in the window
};

TEST(HandMotionTest, SwingsNeedTravelSpeedAndAPause) {
  SwingDetector d;
  d.Reset(0.0);
  const Motion timeline[] = {
      {"still", 0.0, 0.6, {0, 0, 0}, 0},
      {"a fast swing to the right", 0.6, 0.8, {3, 0, 0}, 1},
      {"still: the swing ends", 0.8, 1.0, {0, 0, 0}, 0},
      {"too soon after the last swing", 1.0, 1.1, {-3, 0, 0}, 0},
      {"still", 1.1, 1.6, {0, 0, 0}, 0},
      {"a fast swing forward", 1.6, 1.8, {0, 0, 3}, 1},
      {"still", 1.8, 2.5, {0, 0, 0}, 0},
      {"slow and long: below the threshold", 2.5, 3.0, {0, 1.5f, 0}, 0},
      {"still", 3.0, 3.5, {0, 0, 0}, 0},
      {"short: fast but not far", 3.5, 3.56, {0, -3, 0}, 0},
  };
  Vec3 p{0.2f, 1.3f, -0.3f};
  double now = 0.0;
  for (const Motion& m : timeline) {
    SCOPED_TRACE(m.name);
    int swings = 0;
    const Vec3 start = p;
    while (now + 1e-9 < m.to) {
      now += kDt;
      p = Add(p, Scale(m.velocity, kDt));
      d.Update(p, kDt, now);
      Vec3 direction;
      float strength = 0;
      if (!d.TakeEvent(&direction, &strength)) continue;
      ++swings;
      EXPECT_GE(Length(Sub(p, start)), 0.22f);
      EXPECT_GT(strength, 1.8f);
      EXPECT_NEAR(Length(Sub(direction, Scale(m.velocity, 1.0f / Length(m.velocity)))), 0.0f, 1e-4f);
      EXPECT_FALSE(d.TakeEvent(&direction, &strength));  // once
    }
    EXPECT_EQ(swings, m.swings);
  }
  // A reset blocks swings for half a second.
  d.Reset(now);
  int swings = 0;
  for (const double end = now + 0.45; now < end;) {
    now += kDt;
    p = Add(p, Scale(Vec3{3, 0, 0}, kDt));
    d.Update(p, kDt, now);
    swings += d.TakeEvent(nullptr, nullptr) ? 1 : 0;
  }
  EXPECT_EQ(swings, 0);
}

TEST(HandMotionTest, ThrowsFromTheFastSamplesOfTheLastMoment) {
  struct Case {
    const char* name;
    Motion moves[3];
    double wait;     // still seconds after the moves
    bool release;
    Vec3 direction;
    float peak;
  } cases[] = {
      {"a throw forward", {{"", 0, 0.3, {0, 0, 0}, 0}, {"", 0.3, 0.4, {0, 0, 2}, 0}, {"", 0.4, 0.4, {}, 0}},
       0, true, {0, 0, 1}, 2},
      {"slower samples before the peak are left out",
       {{"", 0, 0.3, {0, 0, 0}, 0}, {"", 0.3, 0.36, {1, 0, 0}, 0}, {"", 0.36, 0.42, {0, 0, 2}, 0}},
       0, true, {0, 0, 1}, 2},
      {"too slow", {{"", 0, 0.3, {0, 0, 0}, 0}, {"", 0.3, 0.4, {0, 0.3f, 0}, 0}, {"", 0.4, 0.4, {}, 0}},
       0, false, {}, 0},
      {"too long ago", {{"", 0, 0.3, {0, 0, 0}, 0}, {"", 0.3, 0.4, {0, 0, 2}, 0}, {"", 0.4, 0.4, {}, 0}},
       0.2, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelocityHistory h;
    Vec3 p{0, 1, 0};
    double now = 0;
    h.Push(p, kDt, now);
    for (const Motion& m : c.moves) {
      while (now + 1e-9 < m.to) {
        now += kDt;
        p = Add(p, Scale(m.velocity, kDt));
        h.Push(p, kDt, now);
      }
    }
    for (const double end = now + c.wait; now + 1e-9 < end;) {
      now += kDt;
      h.Push(p, kDt, now);
    }
    Vec3 direction;
    float peak = 0;
    ASSERT_EQ(h.EstimateThrow(now, &direction, &peak), c.release);
    if (!c.release) continue;
    EXPECT_NEAR(Length(Sub(direction, c.direction)), 0.0f, 1e-4f);
    EXPECT_NEAR(peak, c.peak, 1e-3f);
  }
}

}  // namespace
}  // namespace drev::vr
