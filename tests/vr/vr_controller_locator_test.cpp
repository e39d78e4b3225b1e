// The render worker's late locate against the simulated headset: a controller moved after
// the frame began is found where it is now, placed in the world around the render camera
// (the head midpoint, the height reference, the camera's yaw and the world scale), turned by
// the stage recentre, and refused without both valid bits.
#include <chrono>
#include <cmath>
#include <thread>

#include "render/frame/render_camera.h"
#include "vr/body_geometry.h"
#include "vr/vr_controller_locator.h"
#include "vr/vr_input.h"
#include "vr/vr_test_session.h"

namespace drev::test {
namespace {

constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
constexpr XrSpaceLocationFlags kAllValid =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

class ControllerLocatorTest : public SimHeadsetTest {
 protected:
  void SetUp() override {
    SimHeadsetTest::SetUp();
    if (IsSkipped()) return;
    sim().SetInteractionProfile(kTouch);
    sim().SetHeadPose({0, 0, 0, 1, 0, 1.7f, 0});
    ASSERT_NO_FATAL_FAILURE(StartVisible());
    ASSERT_TRUE(input_.Init(session().instance, session().session));
  }
  void TearDown() override {
    input_.Shutdown();
    SimHeadsetTest::TearDown();
  }

  vr::VrInput input_;
};

TEST_F(ControllerLocatorTest, ControllersLocatedAtTheFrameInTheWorld) {
  const float s = 64.0f / 1.5f;  // units per metre at world scale 1.5
  struct Case {
    const char* name;
    float recentre_yaw;          // radians, about the stage origin
    XrSpaceLocationFlags flags;  // of the right grip
    bool camera_turned;          // the camera faces +x (yaw 90 degrees) instead of +z
    bool found;
    KRVector expect;  // the right grip in the world
  };
  // The grip 0.3 m right of the head, 0.2 m below the height reference, 0.4 m ahead (-z).
  const Case cases[] = {
      {"straight", 0.0f, kAllValid, false, true, {100 + 0.3f * s, 72 - 0.2f * s, 200 + 0.4f * s}},
      {"the stage turned half round", 3.14159265f, kAllValid, false, true,
       {100 - 0.3f * s, 72 - 0.2f * s, 200 - 0.4f * s}},
      {"the camera turned to +x", 0.0f, kAllValid, true, true, {100 + 0.4f * s, 72 - 0.2f * s, 200 - 0.3f * s}},
      {"orientation not valid", 0.0f, XR_SPACE_LOCATION_POSITION_VALID_BIT, false, false, {}},
      {"position not valid", 0.0f, XR_SPACE_LOCATION_ORIENTATION_VALID_BIT, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float yaw = 0, x = 0, z = 0;
    session().GetRecenter(&yaw, &x, &z);
    session().SetRecenter(c.recentre_yaw - yaw, 0.0f, 0.0f);
    sim().SetHandPose(1, 0, {0, 0, 0, 1, 5.0f, 5.0f, 5.0f}, kAllValid);
    ASSERT_TRUE(session().BeginFrame());
    session().PublishLocatedViews();
    // Moved after the frame began: the locate sees where it is now.
    sim().SetHandPose(1, 0, {0, 0, 0, 1, 0.3f, 1.5f, -0.4f}, c.flags);

    engine::RenderCamera camera;
    camera.position = {100, 72, 200};
    if (c.camera_turned) camera.rotation = {0, std::sin(0.7853982f), 0, std::cos(0.7853982f)};
    camera.worldScale = 1.5f;
    vr::SessionControllerLocator locator;
    locator.Bind(&session(), &input_, session().located);
    locator.BeginFrame(camera);
    KRVector position;
    KRRotation rotation;
    EXPECT_EQ(locator.Locate(1, engine::ControllerSpace::kGrip, 1.7f, &position, &rotation), c.found);
    if (c.found) {
      EXPECT_NEAR(position.x, c.expect.x, 0.05f);
      EXPECT_NEAR(position.y, c.expect.y, 0.05f);
      EXPECT_NEAR(position.z, c.expect.z, 0.05f);
    }
    session().EndFrame();
  }
}

// What the wheel and the pointer take as the aim's world direction, +z of the located
// rotation, is the controller's pointing direction (its -z in the stage) turned into the
// world as the main thread turns it.
TEST_F(ControllerLocatorTest, TheLocatedAimPointsWhereTheControllerPoints) {
  struct Case {
    const char* name;
    vr::Quat stage;   // the aim's orientation in the stage
    float yaw;        // the camera's yaw (radians)
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {"ahead, camera ahead", {0, 0, 0, 1}, 0.0f},
      {"turned left, camera ahead", {0, h, 0, h}, 0.0f},
      {"pitched up, camera turned", {h, 0, 0, h}, 1.0f},
      {"turned and pitched, camera turned back", {0.2f, 0.4f, 0.1f, std::sqrt(1.0f - 0.21f)}, -2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(session().BeginFrame());
    session().PublishLocatedViews();
    sim().SetHandPose(0, 1, {c.stage.x, c.stage.y, c.stage.z, c.stage.w, -0.2f, 1.4f, -0.3f}, kAllValid);
    engine::RenderCamera camera;
    camera.position = {0, 50, 0};
    camera.rotation = {0, std::sin(c.yaw / 2), 0, std::cos(c.yaw / 2)};
    vr::SessionControllerLocator locator;
    locator.Bind(&session(), &input_, session().located);
    locator.BeginFrame(camera);
    KRVector position;
    KRRotation rotation;
    ASSERT_TRUE(locator.Locate(0, engine::ControllerSpace::kAim, 1.7f, &position, &rotation));
    const vr::Vec3 forward = vr::Rotate(rotation, {0, 0, 1});
    const vr::Vec3 expect = vr::RotateByYaw(vr::Rotate(c.stage, {0, 0, -1}), c.yaw);
    EXPECT_NEAR(forward.x, expect.x, 1e-3f);
    EXPECT_NEAR(forward.y, expect.y, 1e-3f);
    EXPECT_NEAR(forward.z, expect.z, 1e-3f);
    session().EndFrame();
  }
}

// The frame's latch time is the last locate made by the thread that began the frame: a
// simulation thread reading the controllers later (while a render thread owns the frame)
// must not stand in for the render thread's late locate.
TEST_F(ControllerLocatorTest, TheFramesLatchIsTheFrameThreadsLastLocate) {
  struct Case {
    const char* name;
    bool frame_thread_locates;
    bool other_thread_locates_later;
    bool latched;
  };
  const Case cases[] = {
      {"the frame's thread alone", true, false, true},
      {"another thread alone", false, true, false},
      {"the frame's thread, then another thread", true, true, true},
  };
  constexpr XrDuration kGap = 30000000;  // 30 ms between the two locates
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(session().BeginFrame());
    session().PublishLocatedViews();
    engine::RenderCamera camera;
    vr::SessionControllerLocator locator;
    locator.Bind(&session(), &input_, session().located);
    locator.BeginFrame(camera);
    KRVector position;
    KRRotation rotation;
    if (c.frame_thread_locates) {
      ASSERT_TRUE(locator.Locate(1, engine::ControllerSpace::kGrip, 1.7f, &position, &rotation));
      std::this_thread::sleep_for(std::chrono::nanoseconds(kGap));
    }
    if (c.other_thread_locates_later) {
      bool found = false;
      std::thread other([&] { found = locator.Locate(1, engine::ControllerSpace::kGrip, 1.7f, &position, &rotation); });
      other.join();
      ASSERT_TRUE(found);
    }
    session().EndFrame();
    const std::vector<simxr::FrameTiming> timings = sim().FrameTimings();
    ASSERT_FALSE(timings.empty());
    const simxr::FrameTiming& t = timings.back();
    EXPECT_EQ(t.latch_called != 0, c.latched);
    // The later locate on the other thread is not the latch: the frame's own is older by the gap.
    if (c.latched && c.other_thread_locates_later) { EXPECT_GE(t.end_called - t.latch_called, kGap); }
  }
}

}  // namespace
}  // namespace drev::test
