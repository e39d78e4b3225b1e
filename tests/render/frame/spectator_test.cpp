// The desktop spectator during VR: the smoothed, fixed and chase cameras, and the world
// drawn into the window (or an own target scaled into it) as a spectator view.
#include "render/frame/spectator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/base/cvar.h"
#include "engine/world/rotation_ops.h"
#include "render/frame/render_snapshot.h"
#include "support/render_core/gl_test_context.h"

namespace drev::engine {
namespace {

constexpr float kPi = 3.14159265f;

// The angle is halved while converting to radians (pi/360, not pi/180) because a quaternion stores
// the sine and cosine of half the turn. A yaw of 90 gives (0, 0.707, 0, 0.707), which turns +z
// into +x.
SpectatorPose HeadAt(float x, float y, float z, float yaw_degrees) {
  const float h = yaw_degrees * kPi / 360.0f;
  return {{x, y, z}, {0, std::sin(h), 0, std::cos(h)}};
}

float Distance(const KRVector& a, const KRVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(SpectatorCameraTest, SmoothingLeashModesAndInterruptions) {
  struct Step {
    // 1 is the smoothed camera, 2 the fixed one and 3 the chase camera.
    int mode;
    SpectatorPose head;
    double dt;
    // False means the previous frame showed no world, so the camera must jump to the head instead
    // of easing from an old pose.
    bool world_before;
    KRVector expect;
    float tolerance;
  };
  struct Case {
    const char* name;
    SpectatorSettings settings;
    std::vector<Step> steps;
  };
  // With these defaults, easing alone would cover only about 10 of the 100 units in the teleport
  // case's 0.016 s step. The leash supplies the rest and leaves the camera 4 units short, at 96.
  SpectatorSettings smooth;  // 0.15 s, leash 4
  SpectatorSettings no_leash = smooth;
  no_leash.leash = 0;
  // The easing cases need the leash out of the way. After 0.1 s the camera trails a 10 unit move
  // by about 5.1, so a leash of 4 would pull it to 6 and hide the easing.
  SpectatorSettings loose = smooth;
  loose.leash = 1000;
  // Exponential easing covers 1 - exp(-dt / time) of the gap: here about 0.487, so a head 10 units
  // away draws the camera to about 4.87. A dt of 0 gives weight 0, hence no movement in the stall
  // case.
  const float w = 1.0f - std::exp(-0.1f / 0.15f);  // one 0.1 s step's weight
  const Case cases[] = {
      {"first frame snaps to the head", smooth, {{1, HeadAt(10, 20, 30, 0), 0.016, true, {10, 20, 30}, 1e-4f}}},
      {"a teleport of 100 units is pulled to the leash at once",
       smooth,
       {{1, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {1, HeadAt(100, 0, 0, 0), 0.016, true, {96, 0, 0}, 1e-3f}}},
      {"without a leash the camera is the head",
       no_leash,
       {{1, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {1, HeadAt(100, 0, 0, 0), 0.016, true, {100, 0, 0}, 1e-4f}}},
      {"eases towards the head",
       loose,
       {{1, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {1, HeadAt(10, 0, 0, 0), 0.1, true, {10 * w, 0, 0}, 1e-3f}}},
      {"a stall (dt 0) does not move it",
       loose,
       {{1, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {1, HeadAt(10, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}}},
      {"a frame without a world view before snaps",
       loose,
       {{1, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {1, HeadAt(10, 0, 0, 0), 0.1, false, {10, 0, 0}, 1e-4f}}},
      {"the fixed camera stays",
       smooth,
       {{2, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {2, HeadAt(50, 0, 0, 0), 0.1, true, {0, 0, 0}, 1e-4f}}},
      // Chase: 120 behind along the yaw and 60 up; switching modes snaps, no blend.
      {"switching to the chase camera snaps behind the head",
       smooth,
       {{1, HeadAt(0, 0, 0, 0), 0, true, {0, 0, 0}, 1e-4f}, {3, HeadAt(0, 0, 0, 90), 0.1, true, {-120, 60, 0}, 1e-3f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new camera, while the steps within it share one, since easing, the fixed
    // pose and mode switches depend on the step before.
    SpectatorCamera camera;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const SpectatorPose& p = camera.Step(s.mode, s.head, s.dt, s.world_before, c.settings);
      EXPECT_LE(Distance(p.position, s.expect), s.tolerance)
          << "step " << i << ": " << p.position.x << ", " << p.position.y << ", " << p.position.z;
    }
  }
}

TEST(SpectatorCameraTest, ChaseCameraLooksDownAtTheHead) {
  const SpectatorPose head = HeadAt(100, 50, -20, 30);
  // 120 back and 60 up puts the head about 134.2 away, so the expected forward.y is -60 / 134.2,
  // about -0.447: a downward look.
  const SpectatorPose chase = ChasePose(head, 120, 60);
  KRVector forward;
  drev::compat::QuatRotate(chase.rotation, KRVector{0, 0, 1}, forward);
  // The head is straight ahead of the chase camera.
  const KRVector to{head.position.x - chase.position.x, head.position.y - chase.position.y,
                    head.position.z - chase.position.z};
  const float d = Distance(head.position, chase.position);
  EXPECT_NEAR(forward.x, to.x / d, 1e-4f);
  EXPECT_NEAR(forward.y, to.y / d, 1e-4f);
  EXPECT_NEAR(forward.z, to.z / d, 1e-4f);
}

TEST(SpectatorCameraTest, HorizontalFieldOfViewWhateverTheWindowShape) {
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{800, 800}, std::pair{600, 900}}) {
    float m[16];
    SpectatorProjection(70, w, h, m);
    // The 70 degrees span the full width, so the horizontal scale uses the half angle, 35, and
    // stays near 1.428 for every window shape.
    EXPECT_NEAR(m[0], 1.0f / std::tan(35 * kPi / 180), 1e-4f) << w << "x" << h;
    // Only the vertical scale follows the aspect ratio: about 2.54 at 1920x1080, 1.43 for the
    // square and 0.95 at 600x900.
    EXPECT_NEAR(m[5], m[0] * w / h, 1e-3f) << w << "x" << h;
  }
}

// Clears its target to one colour and records the requests.
class ColourWorldView final : public WorldViewRenderer {
 public:
  const RenderSnapshot* Snapshot() const override { return &snapshot; }
  // The clear ignores the request's contents and hits whichever framebuffer is bound, so green
  // reaches the expected target only if the caller bound it before this call.
  void RenderWorld(const WorldViewRequest& r) override {
    requests.push_back(r);
    drev::render::GL().ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    drev::render::GL().Clear(GL_COLOR_BUFFER_BIT);
  }
  RenderSnapshot snapshot;
  std::vector<WorldViewRequest> requests;
};

class SpectatorViewTest : public drev::test::GLTest {};

TEST_F(SpectatorViewTest, WorldIntoTheWindowOrAnOwnTargetScaledIntoIt) {
  struct Case {
    const char* name;
    // Run through a fresh registry per case; empty text leaves the defaults in force.
    const char* settings;  // console text
    bool capture;          // a head pose this frame
    bool expect_world;
    // The height follows the window's aspect ratio: 32 wide in a 64x36 window gives 32 * 36 / 64 =
    // 18.
    int expect_width, expect_height;  // the world request's size
    bool expect_third_person;
    // The zero cases run after cases that left the window green, and the loop never clears it, so
    // they also require Render to overwrite the old image when it returns false.
    uint8_t centre_green;  // the window's centre
  };
  const Case cases[] = {
      {"the head view into the window", "", true, true, 64, 36, false, 255},
      {"an own target 32 wide, blitted at twice its size", "vr_spectator_width \"32\"\n", true, true, 32, 18, false, 255},
      {"the chase camera", "vr_spectator \"3\"\n", true, true, 64, 36, true, 255},
      {"off: the panel image (none here)", "vr_spectator \"0\"\n", true, false, 0, 0, false, 0},
      {"no head pose this frame", "", false, false, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVarRegistry registry;
    registry.ExecText(c.settings);
    ColourWorldView world;
    SpectatorView view;
    if (c.capture) view.CaptureHeadPose({1, 2, 3}, {0, 0, 0, 1});
    SpectatorView::Frame f;
    f.window_width = 64;
    f.window_height = 36;
    f.world = &world;
    f.registry = &registry;
    EXPECT_EQ(view.Render(f), c.expect_world);
    // An assert rather than an expect, because requests[0] is read below and must exist.
    ASSERT_EQ(world.requests.size(), c.expect_world ? 1u : 0u);
    if (c.expect_world) {
      const WorldViewRequest& r = world.requests[0];
      EXPECT_EQ(r.kind, kWorldViewSpectator);
      EXPECT_FALSE(r.overlays);
      EXPECT_EQ(r.thirdPerson, c.expect_third_person);
      EXPECT_EQ(r.width, c.expect_width);
      EXPECT_EQ(r.height, c.expect_height);
    }
    // Reads must come from the window, whichever framebuffer Render left bound.
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    uint8_t pixel[4] = {};
    // Pixel (32, 18) lies just outside a 32x18 image placed unscaled in the corner, so green here
    // proves that the small target was stretched over the window.
    gl().ReadPixels(32, 18, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], c.centre_green);
    // A second frame without a new head pose shows no world.
    world.requests.clear();
    // A captured head pose serves a single Render call, so it has to be captured again for each
    // frame.
    EXPECT_FALSE(view.Render(f));
    view.Release();
  }
}

}  // namespace
}  // namespace drev::engine
