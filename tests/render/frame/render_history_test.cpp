// The render history rings: push rules, cuts, sampling between and beyond the entries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/frame/render_history.h"

namespace drev::engine {
namespace {

KRRotation YawQuat(float radians) { return {0, std::sin(radians / 2), 0, std::cos(radians / 2)}; }

CameraSample Cam(double time, float x, float yaw = 0) {
  CameraSample s;
  s.time = time;
  s.position = {x, 0, 0};
  s.rotation = YawQuat(yaw);
  s.aux = {x / 100, 0, 0};
  s.auxScalar = x;
  s.auxFlag = static_cast<uint8_t>(time > 1.5);
  return s;
}

TEST(CameraHistoryTest, SamplesBetweenBeyondAndAcrossCuts) {
  struct Case {
    const char* name;
    std::vector<CameraSample> pushes;
    double time;
    bool found;
    float x;
    bool clamped;
    uint8_t flag;
  } cases[] = {
      {"empty ring", {}, 1.0, false, 0, false, 0},
      {"one entry", {Cam(1, 10)}, 0.0, true, 10, true, 0},
      {"exactly the newest", {Cam(1, 10), Cam(2, 20)}, 2.0, true, 20, true, 1},
      {"after the newest", {Cam(1, 10), Cam(2, 20)}, 5.0, true, 20, true, 1},
      {"before the oldest", {Cam(1, 10), Cam(2, 20)}, 0.5, true, 10, false, 0},
      {"between: lerp, flag from the later", {Cam(1, 10), Cam(2, 20)}, 1.25, true, 12.5f, false, 1},
      // A teleport of 200 units: the older entry until the newer one's time.
      {"across a move cut", {Cam(1, 10), Cam(2, 210)}, 1.9, true, 10, false, 0},
      // A turn of 60 degrees (|dot| 0.866 < 0.991) cuts as well.
      {"across a turn cut", {Cam(1, 10), Cam(2, 20, 1.0472f)}, 1.5, true, 10, false, 0},
      {"a push not later than the newest is dropped", {Cam(1, 10), Cam(2, 20), Cam(2, 99), Cam(1.5, 99)}, 9.0, true,
       20, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraHistory h;
    for (const CameraSample& s : c.pushes) h.Push(s);
    CameraSample out;
    ASSERT_EQ(h.Sample(c.time, &out), c.found);
    EXPECT_EQ(h.Clamped(), c.clamped);
    if (!c.found) continue;
    EXPECT_FLOAT_EQ(out.position.x, c.x);
    EXPECT_FLOAT_EQ(out.auxScalar, c.x);  // the extras travel with the pose
    EXPECT_NEAR(out.aux.x, c.x / 100, 1e-6);
    EXPECT_EQ(out.auxFlag, c.flag);
  }
}

TEST(CameraHistoryTest, KeepsTheLastEightAndTheSampleTime) {
  CameraHistory h;
  for (int i = 1; i <= 9; ++i) h.Push(Cam(i, static_cast<float>(i)));
  EXPECT_EQ(h.Count(), 8);
  CameraSample out;
  ASSERT_TRUE(h.Sample(0.0, &out));
  EXPECT_FLOAT_EQ(out.position.x, 2);  // the first push is gone
  ASSERT_TRUE(h.Sample(4.5, &out));
  EXPECT_FLOAT_EQ(out.position.x, 4.5f);
  EXPECT_DOUBLE_EQ(out.time, 4.5);
}

TEST(NlerpRotationTest, BlendsTheShortWay) {
  const KRRotation a = YawQuat(0.2f);
  const KRRotation b = YawQuat(0.6f);
  const KRRotation minus_b{-b.x, -b.y, -b.z, -b.w};
  KRRotation out;
  NlerpRotation(a, minus_b, 0.5f, &out);
  // Halfway between 0.2 and 0.6 radians, not the long way round.
  EXPECT_NEAR(2 * std::atan2(out.y, out.w), 0.4f, 1e-4);
  // Opposite quaternions with t = 0.5 cancel only if blended the long way: never here.
  NlerpRotation(a, a, 0.5f, &out);
  EXPECT_NEAR(out.w, a.w, 1e-6);
}

TEST(PoseHistoryTest, SequencesCutsAndHandles) {
  ObjectHistory h;
  auto push = [&](ObjectHandle handle, uint64_t seq, double time, float x) {
    PoseSample s;
    s.sequence = seq;
    s.time = time;
    s.position = {x, 0, 0};
    h.Push(handle, s);
  };
  push(7, 10, 1.0, 0);
  push(7, 11, 2.0, 100);
  push(7, 9, 3.0, 555);  // an older sequence is ignored
  push(8, 1, 1.0, 0);
  push(8, 2, 2.0, 200);  // more than 128 units: a cut
  KRVector p;
  KRRotation q;
  ASSERT_TRUE(h.Sample(7, 1.5, &p, &q));
  EXPECT_FLOAT_EQ(p.x, 50);
  ASSERT_TRUE(h.Sample(7, 9.0, &p, &q));
  EXPECT_FLOAT_EQ(p.x, 100);
  ASSERT_TRUE(h.Sample(8, 1.99, &p, &q));
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FALSE(h.Sample(9, 1.0, &p, &q));

  HandleSet seen{8};
  h.KeepOnly(seen);
  EXPECT_EQ(h.Size(), 1u);
  EXPECT_FALSE(h.Sample(7, 1.5, &p, &q));
}

TEST(NodePoseHistoryTest, BlendsAndRestartsWhenTheNodeCountChanges) {
  NodePoseHistory ring;
  std::vector<NodeTransform> two(2), three(3);
  two[0].position = {0, 0, 0};
  two[1].position = {10, 0, 0};
  ring.Push(1, 1.0, two.data(), two.size());
  two[0].position = {2, 0, 0};
  two[1].position = {20, 0, 0};
  ring.Push(2, 2.0, two.data(), two.size());
  ring.Push(3, 2.0, two.data(), two.size());  // not later in time: dropped
  EXPECT_EQ(ring.Count(), 2);
  std::vector<NodeTransform> out;
  ASSERT_TRUE(ring.Sample(1.5, &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].position.x, 1);
  EXPECT_FLOAT_EQ(out[1].position.x, 15);

  three[2].position = {7, 7, 7};
  ring.Push(4, 3.0, three.data(), three.size());  // another model under the same instance
  EXPECT_EQ(ring.Count(), 1);
  ASSERT_TRUE(ring.Sample(1.5, &out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[2].position.z, 7);
}

TEST(FacingPanelAxesTest, FacesTheHeadUpright) {
  KRVector h, v;
  EXPECT_FALSE(FacingPanelAxes({1, 2, 3}, {1, 2, 3.00001f}, &h, &v));
  // Head straight ahead along +z: horizontal is -x (right of the card seen from the head).
  ASSERT_TRUE(FacingPanelAxes({0, 0, 0}, {0, 0, 10}, &h, &v));
  EXPECT_NEAR(h.x, -1, 1e-6);
  EXPECT_NEAR(v.y, 1, 1e-6);
  // Head straight above: no horizontal direction, so (1, 0, 0).
  ASSERT_TRUE(FacingPanelAxes({0, 0, 0}, {0, 10, 0}, &h, &v));
  EXPECT_NEAR(h.x, 1, 1e-6);
}

}  // namespace
}  // namespace drev::engine
