// The render camera of VR frames: snapshot-interval estimate, replay from the camera
// history, the camera delay, and late-latched controller poses.
#include <gtest/gtest.h>

#include <cmath>

#include "render/frame/render_camera.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {
namespace {

// Produces snapshots as the producer would: each one carries the previous one's camera.
class SnapshotFeed {
 public:
  RenderSnapshot& Next(double time, float x) {
    s_.previousCamera.position = s_.cameraPosition;
    s_.previousCamera.rotation = s_.cameraRotation;
    s_.previousCamera.timeStamp = s_.timeStamp;
    s_.cameraPosition = {x, 0, 0};
    s_.timeStamp = time;
    ++s_.frameNumber;
    return s_;
  }

 private:
  RenderSnapshot s_;
};

class FakeLocator final : public RenderControllerLocator {
 public:
  void BeginFrame(const RenderCamera& camera) override { ++frames; }
  bool Locate(int hand, ControllerSpace space, float height_reference, KRVector* position,
              KRRotation* rotation) override {
    last_hand = hand;
    if (!tracked) return false;
    *position = {1, 2, 3};
    return true;
  }
  bool tracked = true;
  int frames = 0;
  int last_hand = -1;
};

TEST(RenderCameraTest, ReplayNeedsFiveGoodStepsAndStopsAtJumpsAndGaps) {
  struct Case {
    const char* name;
    int good_steps;
    bool jump_after;  // a 600-unit teleport after the good steps
    bool gap_after;   // a 0.2 s gap after them
    bool replay;
  } cases[] = {
      {"four good steps", 4, false, false, false},
      {"five good steps", 5, false, false, true},
      {"a teleport", 7, true, false, false},
      {"a long gap", 7, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderCameraInterpolator camera(-1, false);
    SnapshotFeed feed;
    CameraInterpolationInputs in;
    in.interpolate = true;
    in.hasClock = true;
    double t = 1.0;
    float x = 0;
    RenderSnapshot* newest = &feed.Next(t, x);
    camera.Update(*newest, in);  // the first snapshot has no previous capture
    for (int i = 0; i < c.good_steps; ++i) {
      t += 1.0 / 60;
      x += 1;
      in.now = t;
      camera.Update(*(newest = &feed.Next(t, x)), in);
    }
    if (c.jump_after) camera.Update(*(newest = &feed.Next(t += 1.0 / 60, x += 600)), in);
    if (c.gap_after) camera.Update(*(newest = &feed.Next(t += 0.2, x += 1)), in);
    in.now = t;
    camera.Update(*newest, in);  // the same serial again changes nothing
    EXPECT_EQ(camera.VrInterpolating(), c.replay);
    if (!c.replay) {
      EXPECT_FLOAT_EQ(camera.Camera().position.x, x);
      EXPECT_FLOAT_EQ(camera.VrFactor(), 1.0f);
    }
  }
}

TEST(RenderCameraTest, DelayFollowsTheSnapshotInterval) {
  struct Case {
    double tunable_ms;  // negative: unset (18 ms)
    double step;
    double delay;
  } cases[] = {
      {100, 1.0 / 60, 0.1},        // larger than 1.4 x interval: kept
      {-1, 1.0 / 30, 0.04},        // the 40 ms floor
      {-1, 1.0 / 60, 1.4 / 60},    // capped by 1.4 x interval
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    RenderCameraInterpolator camera(c.tunable_ms, false);
    SnapshotFeed feed;
    CameraInterpolationInputs in;
    double t = 1.0;
    for (int i = 0; i < 40; ++i) camera.Update(feed.Next(t += c.step, 0), in);
    camera.Update(feed.Next(t += c.step, 0), in);  // the delay is computed from the estimate so far
    EXPECT_NEAR(camera.SnapshotInterval(), c.step, 1e-9);
    EXPECT_NEAR(camera.CameraDelay(), c.delay, 1e-6);
  }
}

TEST(RenderCameraTest, ReplaysThePastAndLatchesThePointer) {
  RenderCameraInterpolator camera(40, false);  // 40 ms behind
  SnapshotFeed feed;
  FakeLocator locator;
  CameraInterpolationInputs in;
  in.interpolate = true;
  in.hasClock = true;
  in.locator = &locator;
  in.pointerHand = 0;
  RenderSnapshot* newest = nullptr;
  for (int i = 0; i <= 8; ++i) {  // every 20 ms, 60 units a second
    const double t = 1.0 + 0.02 * i;
    in.now = t;
    newest = &feed.Next(t, 60.0f * static_cast<float>(t));
    camera.Update(*newest, in);
  }
  RenderSnapshot& s = *newest;
  in.now = s.timeStamp + 0.01;  // 10 ms after the newest snapshot
  camera.Update(s, in);
  ASSERT_TRUE(camera.VrInterpolating());
  EXPECT_NEAR(camera.Camera().position.x, 60.0 * (in.now - 0.04), 1e-3);
  EXPECT_NEAR(camera.ViewModelSampleTime(), in.now - 0.04, 1e-9);
  EXPECT_EQ(locator.last_hand, 0);
  EXPECT_TRUE(camera.Latched().pointer.valid);

  locator.tracked = false;  // position not tracked: no late pose
  in.now += 0.001;
  camera.Update(s, in);
  EXPECT_FALSE(camera.Latched().pointer.valid);

  in.interpolate = false;  // the main thread's VR path: the newest snapshot camera
  camera.Update(s, in);
  EXPECT_FALSE(camera.VrInterpolating());
  EXPECT_FLOAT_EQ(camera.Camera().position.x, s.cameraPosition.x);
}

// The weapon's latch: a weapon pose when asked to latch, with each mod the snapshot has
// posed, nothing while the weapon is put away; and how often it was cleared.
class FakeWeaponLatch final : public WeaponLateLatch {
 public:
  void Latch(const RenderSnapshot& s, RenderControllerLocator& locator, LateLatchedPoses* poses) override {
    if (holstered) return;
    KRRotation rotation;
    poses->weapon.valid = locator.Locate(1, ControllerSpace::kAim, 0, &poses->weapon.position, &rotation);
    if (!poses->weapon.valid) return;
    for (int t = 0; t < 3; ++t) {
      if (s.gunMountB.mods[t].valid) poses->mods[t] = {true, poses->weapon.position, rotation};
    }
  }
  void Clear() override { ++clears; }
  bool holstered = false;
  int clears = 0;
};

// The body's hands follow the controllers located at display time in every frame the render
// worker draws, so the weapon in them must too: while the camera does not replay yet (the first
// snapshots, or those after a long gap between two) the weapon and the pointer are still
// latched, around the newest snapshot's camera, and the view models are sampled at the newest
// pose rather than at the last replay's time. The main thread's frames latch nothing.
TEST(RenderCameraTest, TheWorkersFramesLatchTheWeaponWhetherOrNotTheCameraReplays) {
  struct Case {
    const char* name;
    bool worker;
    int good_steps;
    bool gap_after;  // a 0.2 s gap between the last two snapshots
    bool replay;
    bool latched;
  } cases[] = {
      {"worker, replaying", true, 7, false, true, true},
      {"worker, before the fifth good step", true, 2, false, false, true},
      {"worker, after a long gap", true, 7, true, false, true},
      {"main thread", false, 7, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderCameraInterpolator camera(-1, false);
    SnapshotFeed feed;
    FakeLocator locator;
    FakeWeaponLatch weapon;
    CameraInterpolationInputs in;
    in.interpolate = c.worker;
    in.hasClock = true;
    in.locator = c.worker ? &locator : nullptr;
    in.weapon = &weapon;
    double t = 1.0;
    float x = 0;
    RenderSnapshot* newest = &feed.Next(t, x);
    in.now = t;
    camera.Update(*newest, in);
    for (int i = 0; i < c.good_steps; ++i) {
      in.now = t += 1.0 / 60;
      camera.Update(*(newest = &feed.Next(t, x += 1)), in);
    }
    if (c.gap_after) camera.Update(*(newest = &feed.Next(t += 0.2, x += 1)), in);
    in.now = t + 0.005;
    camera.Update(*newest, in);
    EXPECT_EQ(camera.VrInterpolating(), c.replay);
    EXPECT_EQ(camera.Latched().weapon.valid, c.latched);
    EXPECT_EQ(camera.Latched().pointer.valid, c.latched);
    EXPECT_EQ(weapon.clears > 0, !c.worker);
    if (!c.replay) {
      EXPECT_FLOAT_EQ(camera.Camera().position.x, x) << "the newest snapshot's camera";
      if (c.worker) EXPECT_DOUBLE_EQ(camera.ViewModelSampleTime(), in.now) << "the view models at their newest pose";
    }
  }
}

// A mod (the scope among them) shown in one of the worker's frames and gone from the next
// snapshot, or a weapon put away, is no longer latched: the entry replay would otherwise keep
// drawing it at the last frame's pose.
TEST(RenderCameraTest, TheWorkersFramesDropTheModsAndWeaponNoLongerShown) {
  struct Case {
    const char* name;
    bool posed_after[3];  // silencer, laser, scope in the second snapshot
    bool holstered_after;
    bool weapon;
    bool mods[3];
  } cases[] = {
      {"all mods kept", {true, true, true}, false, true, {true, true, true}},
      {"the scope taken off", {true, true, false}, false, true, {true, true, false}},
      {"the silencer and the laser taken off", {false, false, true}, false, true, {false, false, true}},
      {"the weapon put away", {true, true, true}, true, false, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderCameraInterpolator camera(-1, false);
    SnapshotFeed feed;
    FakeLocator locator;
    FakeWeaponLatch weapon;
    CameraInterpolationInputs in;
    in.interpolate = true;
    in.hasClock = true;
    in.locator = &locator;
    in.weapon = &weapon;
    double t = 1.0;
    RenderSnapshot* s = &feed.Next(t, 0);
    for (auto& mod : s->gunMountB.mods) mod.valid = 1;
    in.now = t + 0.005;
    camera.Update(*s, in);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(camera.Latched().mods[i].valid) << "mod " << i << " shown first";
    s = &feed.Next(t += 1.0 / 60, 1);
    for (int i = 0; i < 3; ++i) s->gunMountB.mods[i].valid = c.posed_after[i] ? 1 : 0;
    weapon.holstered = c.holstered_after;
    in.now = t + 0.005;
    camera.Update(*s, in);
    EXPECT_EQ(camera.Latched().weapon.valid, c.weapon);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(camera.Latched().mods[i].valid, c.mods[i]) << "mod " << i;
  }
}

TEST(TrackedToWorldTest, TurnsWithTheCameraYaw) {
  TrackedPoint p;
  p.x = 0.1f;  // 0.1 m right of the head midpoint
  p.y = 1.5f;
  p.z = -0.2f;  // 0.2 m ahead
  KRVector out;
  KRRotation rot;
  TrackedToWorld(p, 0, 0, 1.5f, 0, 64, {100, 50, 0}, &out, &rot);
  EXPECT_NEAR(out.x, 100 + 6.4f, 1e-4);  // yaw 0: forward is +z, right +x
  EXPECT_NEAR(out.y, 50, 1e-4);
  EXPECT_NEAR(out.z, 12.8f, 1e-4);
  TrackedToWorld(p, 0, 0, 1.5f, static_cast<float>(M_PI / 2), 64, {100, 50, 0}, &out, &rot);
  EXPECT_NEAR(out.x, 100 + 12.8f, 1e-3);  // facing +x: ahead is +x, right is -z
  EXPECT_NEAR(out.z, -6.4f, 1e-3);
  // An identity orientation turns into the camera's yaw.
  EXPECT_NEAR(rot.y, std::sin(M_PI / 4), 1e-6);
  EXPECT_NEAR(rot.w, std::cos(M_PI / 4), 1e-6);
}

}  // namespace
}  // namespace drev::engine
