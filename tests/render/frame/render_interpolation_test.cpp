// Interpolation between produced snapshots and the fixed-step smoothing of objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/frame/render_interpolation.h"

namespace drev::engine {
namespace {

// The factor is time past the newer snapshot divided by the gap between the two, so at t1 it is 0
// and the older pose still shows: drawing runs one interval behind. Where no usable interval
// exists, the expected result is 1, which means the newest pose.
TEST(InterpolationFactorTest, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double now, t0, t1;
    float factor;
  } cases[] = {
      {10.075, 10.0, 10.05, 0.5f},  // 0.025 s after the newer of two 0.05 s apart
      {10.05, 10.0, 10.05, 0.0f},
      {10.2, 10.0, 10.05, 1.0f},    // clamped
      {9.0, 10.0, 10.05, 0.0f},     // clamped
      {10.3, 10.0, 10.2, 1.0f},     // a gap of 0.2 s is not interpolated
      {10.1, 10.0, 10.1, 0.0f},     // 0.1 s still is
      {10.0, 10.0, 10.0, 1.0f},     // no interval
      {5.0, 0.0, 0.016, 1.0f},      // no earlier snapshot
      {inf, 10.0, 10.05, 1.0f},
      {10.0, -inf, 10.05, 1.0f},
  };
  for (const Case& c : cases) {
    // A NaN result would fail this comparison too, so the infinite rows also prove that the factor
    // stays finite.
    EXPECT_NEAR(InterpolationFactor(c.now, c.t0, c.t1), c.factor, 1e-4) << c.now << " " << c.t0 << " " << c.t1;
  }
}

TEST(InterpolatePoseTest, BlendsTheShortWayAndSnapsAcrossJumps) {
  KRVector p;
  KRRotation q;
  const KRRotation turn{0, std::sin(0.5f), 0, std::cos(0.5f)};  // 1 radian about y
  // A quaternion and its negation are the same rotation, but blending identity with this one
  // without flipping the sign gives w of about (1 - 0.878) / 2 = 0.06 before normalizing.
  const KRRotation same_turn_negated{-turn.x, -turn.y, -turn.z, -turn.w};
  InterpolatePose({0, 0, 0}, KRRotation{}, {100, 0, 0}, same_turn_negated, 0.5f, &p, &q);
  EXPECT_FLOAT_EQ(p.x, 50.0f);
  // Half of one radian, not the long way round: w stays near cos(0.25).
  EXPECT_NEAR(std::abs(q.w), std::cos(0.25f), 1e-3);
  // A plain halfway blend of these two has a squared length of about 0.94, so this holds only if
  // the result is normalized.
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5);

  // Position and rotation must snap together, hence the exact comparisons at a factor of 0.5.
  InterpolatePose({0, 0, 0}, KRRotation{}, {600, 0, 0}, turn, 0.5f, &p, &q);
  EXPECT_EQ(p.x, 600.0f) << "a 600-unit jump takes the new pose at once";
  EXPECT_EQ(q.y, turn.y);

  InterpolatePose({0, 0, 0}, KRRotation{}, {10, 0, 0}, turn, 7.0f, &p, &q);
  EXPECT_FLOAT_EQ(p.x, 10.0f) << "the factor is clamped";
}

TEST(SmoothObjectTransformTest, TeleportCuts) {
  struct Case {
    const char* name;
    KRVector moved;
    KRVector step;
    bool step_valid;
    bool takes_current;
    bool blended;
  } cases[] = {
      {"300 units explained by three steps of 100", {300, 0, 0}, {100, 0, 0}, true, false, true},
      {"300 units against a step of 10 snap", {300, 0, 0}, {10, 0, 0}, true, false, false},
      {"short moves always blend", {100, 0, 0}, {0, 0, 0}, true, false, true},
      {"no known step snaps", {5, 0, 0}, {5, 0, 0}, false, false, false},
      {"the player takes the current transform", {5, 0, 0}, {5, 0, 0}, true, true, false},
  };
  for (const Case& c : cases) {
    SmoothObject o;
    // Starting away from the origin separates the outcomes: the first row blends to 1000 + 0.25 *
    // 300 = 1075, while a snap would give 1300.
    o.tickStartPosition = {1000, 0, 0};
    o.position = {1000 + c.moved.x, c.moved.y, c.moved.z};
    o.rotation = {0, std::sin(0.5f), 0, std::cos(0.5f)};
    o.lastStep = c.step;
    o.lastStepValid = c.step_valid;
    o.takesCurrent = c.takes_current;
    SmoothContext ctx;
    ctx.factor = 0.25f;
    KRVector p;
    KRRotation q;
    // The return value says whether a blend took place; when it is false, the output position is
    // still filled in, with the current one.
    EXPECT_EQ(SmoothObjectTransform(o, ctx, &p, &q), c.blended) << c.name;
    const float expected_x = c.blended ? 1000 + 0.25f * c.moved.x : o.position.x;
    EXPECT_FLOAT_EQ(p.x, expected_x) << c.name;
  }
}

TEST(SmoothObjectTransformTest, CountsMovingObjectsDuringACinematicButNotCameras) {
  SmoothContext ctx;
  ctx.cinematicLive = true;
  ctx.factor = 1.0f;
  const std::string camera = "IntroCAM01", guard = "Guard";
  SmoothObject o;
  o.lastStepValid = true;
  o.position = {20, 0, 0};
  KRVector p;
  KRRotation q;
  o.name = &camera;
  SmoothObjectTransform(o, ctx, &p, &q);
  EXPECT_EQ(ctx.movedDuringCinematic, 0);
  o.name = &guard;
  // The count lives in the context and grows per call, not per distinct object, so one object
  // passed 15 times is enough to reach the limit.
  for (int i = 0; i < 15; ++i) SmoothObjectTransform(o, ctx, &p, &q);
  EXPECT_EQ(ctx.movedDuringCinematic, 10) << "counting stops at 10";
}

}  // namespace
}  // namespace drev::engine
