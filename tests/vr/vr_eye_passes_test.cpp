// The eye and panel world passes: where each eye sits in the world (height, side offset,
// yaw, lean-follow clamp), what its view sees, and the panel pass's target and convergence.
#include "vr/vr_eye_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/base/cvar.h"
#include "render/core/mat4.h"
#include "render/frame/render_snapshot.h"
#include "support/render_core/gl_test_context.h"
#include "vr/vr_hud_panels.h"
#include "vr/vr_math.h"
#include "vr/vr_overlay_panels.h"

namespace drev::vr {
namespace {

constexpr float kPi = 3.14159265f;

engine::RenderCamera CameraAt(float x, float y, float z, float yaw_degrees) {
  engine::RenderCamera c;
  c.position = {x, y, z};
  const float h = yaw_degrees * kPi / 360.0f;
  c.rotation = {0, std::sin(h), 0, std::cos(h)};
  c.worldScale = 1.0f;  // 64 units a metre
  c.standingHeights[0] = c.standingHeights[1] = 1.6f;
  c.heightFlag = true;
  return c;
}

LocatedEyes EyesAt(float mid_x, float y, float mid_z, float half_ipd) {
  LocatedEyes e;
  e.position[0] = {mid_x - half_ipd, y, mid_z};
  e.position[1] = {mid_x + half_ipd, y, mid_z};
  for (int i = 0; i < 2; ++i) e.fov[i] = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
  return e;
}

TEST(VrEyePassesTest, EyePositionsAroundTheRenderCamera) {
  struct Case {
    const char* name;
    float yaw_degrees;
    float eye_y;
    float lean_x;       // head midpoint's x (metres) from the body origin, with lean-follow
    bool lean;
    Vec3 expect[2];  // the eyes' world positions
  };
  // Camera at (100, 50, 200); eyes 0.064 m apart (2.048 units either side at scale 1).
  const Case cases[] = {
      {"standing at the reference height", 0, 1.6f, 0, false, {{97.952f, 50, 200}, {102.048f, 50, 200}}},
      {"0.1 m above the reference", 0, 1.7f, 0, false, {{97.952f, 56.4f, 200}, {102.048f, 56.4f, 200}}},
      // Yaw 90: the game's right (+x) turns to -z.
      {"turned by 90 degrees", 90, 1.6f, 0, false, {{100, 50, 202.048f}, {100, 50, 197.952f}}},
      // 0.8 m away from the body origin moves the eyes by 0.5 m (32 units) only.
      {"leaning past the clamp", 0, 1.6f, 0.8f, true, {{129.952f, 50, 200}, {134.048f, 50, 200}}},
      {"leaning within the clamp", 0, 1.6f, 0.25f, true, {{113.952f, 50, 200}, {118.048f, 50, 200}}},
      {"lean ignored without lean-follow", 0, 1.6f, 0.8f, false, {{97.952f, 50, 200}, {102.048f, 50, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::RenderCamera camera = CameraAt(100, 50, 200, c.yaw_degrees);
    camera.leanFollow = c.lean;
    camera.bodyOrigin = {0.3f, 0, -1.0f};
    const LocatedEyes eyes = EyesAt(0.3f + c.lean_x, c.eye_y, -1.0f, 0.032f);
    for (int e = 0; e < 2; ++e) {
      Vec3 p;
      Quat q;
      EyePoseFromView(camera, eyes, e, &p, &q);
      EXPECT_NEAR(p.x, c.expect[e].x, 1e-3f) << "eye " << e;
      EXPECT_NEAR(p.y, c.expect[e].y, 1e-3f) << "eye " << e;
      EXPECT_NEAR(p.z, c.expect[e].z, 1e-3f) << "eye " << e;
    }
  }
}

TEST(VrEyePassesTest, TheEyeLooksWhereTheHeadAndCameraPoint) {
  struct Case {
    const char* name;
    float camera_yaw_degrees;
    float head_yaw_degrees;  // the runtime's turn about +y (to the left)
    Vec3 target_offset;      // a point from the camera, world units
  };
  // The runtime's -z ahead is the game's +z; a head turned left looks at the game's -x.
  const Case cases[] = {
      {"straight ahead", 0, 0, {0, 0, 300}},
      {"camera turned right", 90, 0, {300, 0, 0}},
      {"head turned left", 0, 90, {-300, 0, 0}},
      {"both turned", 90, 90, {0, 0, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const engine::RenderCamera camera = CameraAt(10, 20, 30, c.camera_yaw_degrees);
    LocatedEyes eyes = EyesAt(0, 1.6f, 0, 0.032f);
    const float h = c.head_yaw_degrees * kPi / 360.0f;
    eyes.orientation[0] = eyes.orientation[1] = {0, std::sin(h), 0, std::cos(h)};
    EyeWorldView view;
    ComputeEyeWorldView(camera, eyes, 0, &view);
    const render::Mat4 vp = render::Mat4Multiply(view.projection, view.view);
    const float target[3] = {10 + c.target_offset.x, 20 + c.target_offset.y, 30 + c.target_offset.z};
    const float* m = vp.data();
    const float cx = m[0] * target[0] + m[4] * target[1] + m[8] * target[2] + m[12];
    const float cw = m[3] * target[0] + m[7] * target[1] + m[11] * target[2] + m[15];
    ASSERT_GT(cw, 0) << "behind the eye";
    EXPECT_NEAR(cx / cw, 0, 0.05f);  // within a few pixels of the centre
  }
}

// Cards face one head for both eyes: a card placed and turned from either eye's view stands
// and faces alike, where each eye's own position would turn it differently.
TEST(VrEyePassesTest, BothEyesPlaceAndFaceACardAlike) {
  struct Case {
    const char* name;
    float camera_yaw_degrees;
    float head_yaw_degrees;
    float mid_x;  // metres from the body origin
    bool lean;
  };
  const Case cases[] = {
      {"ahead", 0, 0, 0, false},
      {"camera and head turned", 90, 30, 0, false},
      {"leaning aside", 0, -20, 0.3f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::RenderCamera camera = CameraAt(100, 50, 200, c.camera_yaw_degrees);
    camera.leanFollow = c.lean;
    LocatedEyes eyes = EyesAt(c.mid_x, 1.6f, 0, 0.032f);
    const float h = c.head_yaw_degrees * kPi / 360.0f;
    eyes.orientation[0] = eyes.orientation[1] = {0, std::sin(h), 0, std::cos(h)};
    const Vec3 head = HeadWorldPosition(camera, eyes);

    Vec3 placed[2], across[2], upright[2], own_across[2];
    for (int e = 0; e < 2; ++e) {
      EyeWorldView view;
      ComputeEyeWorldView(camera, eyes, e, &view);
      const Vec3 right{view.view[0], view.view[4], view.view[8]};
      const Vec3 up{view.view[1], view.view[5], view.view[9]};
      const float unused[3] = {0, 0, 0};
      placed[e] = PlaceWorldPanel(0, 0, unused, head, Cross(right, up), VrHudPanels::Pose{}, 0, 0, 0, 1).position;
      ASSERT_TRUE(FacingPanelAxes(placed[e], head, &across[e], &upright[e]));
      Vec3 own_up;
      ASSERT_TRUE(FacingPanelAxes(placed[e], view.position, &own_across[e], &own_up));
      // The head lies midway between the eyes.
      EXPECT_GT(std::fabs(view.position.x - head.x) + std::fabs(view.position.z - head.z), 1.0f);
    }
    EyeWorldView left, right_eye;
    ComputeEyeWorldView(camera, eyes, 0, &left);
    ComputeEyeWorldView(camera, eyes, 1, &right_eye);
    EXPECT_NEAR(head.x, 0.5f * (left.position.x + right_eye.position.x), 1e-3f);
    EXPECT_NEAR(head.y, 0.5f * (left.position.y + right_eye.position.y), 1e-3f);
    EXPECT_NEAR(head.z, 0.5f * (left.position.z + right_eye.position.z), 1e-3f);
    const auto expect_same = [](const Vec3& a, const Vec3& b) {
      EXPECT_NEAR(a.x, b.x, 1e-3f);
      EXPECT_NEAR(a.y, b.y, 1e-3f);
      EXPECT_NEAR(a.z, b.z, 1e-3f);
    };
    expect_same(placed[0], placed[1]);
    expect_same(across[0], across[1]);
    expect_same(upright[0], upright[1]);
    // Facing each eye instead would part the two cards by a visible angle (a quarter of a degree and more).
    const float dot = own_across[0].x * own_across[1].x + own_across[0].y * own_across[1].y +
                      own_across[0].z * own_across[1].z;
    EXPECT_LT(dot, std::cos(0.25f * kPi / 180.0f));
  }
}

// Records the requests and fills the bound target with alpha 0 the way a world pass clears.
class RecordingWorldView final : public engine::WorldViewRenderer {
 public:
  const engine::RenderSnapshot* Snapshot() const override { return &snapshot; }
  void RenderWorld(const engine::WorldViewRequest& r) override {
    requests.push_back(r);
    for (int i = 0; i < 16; ++i) {
      view[i] = r.view[i];
      projection[i] = r.projection[i];
    }
    render::GL().ClearColor(0.25f, 0.5f, 0.75f, 0.0f);
    render::GL().Clear(GL_COLOR_BUFFER_BIT);
  }
  engine::RenderSnapshot snapshot;
  std::vector<engine::WorldViewRequest> requests;
  float view[16] = {}, projection[16] = {};
};

class VrPanelPassTest : public drev::test::GLTest {};

TEST_F(VrPanelPassTest, PanelTargetKeepsAlphaAndConvergenceFollowsTheVariable) {
  struct Case {
    const char* name;
    int converge;  // "vr_cine_converge", negative: unregistered
    float expect_distance;
  };
  const Case cases[] = {
      {"unregistered", -1, 300},
      {"zero keeps the caller's", 0, 300},
      {"positive replaces it", 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::CVarRegistry registry;
    if (c.converge >= 0) registry.RegisterInt("vr_cine_converge", c.converge, 0);
    drev::test::TestFramebuffer target(32, 24);
    drev::test::TestFramebuffer other(8, 8);
    other.Bind();
    RecordingWorldView world;
    world.snapshot.cameraPosition = {5, 6, 7};
    VrWorldPasses passes(&world, nullptr);
    VrWorldPasses::PanelRequest p;
    p.framebuffer = target.framebuffer();
    p.width = 32;
    p.height = 24;
    p.eye_offset = -2.0f;
    p.fov_y_degrees = 90;
    p.convergence = 300;
    ASSERT_TRUE(passes.RenderWorldToPanelRT(p, &registry));
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.requests[0].kind, engine::kWorldViewPanel);
    EXPECT_EQ(world.requests[0].width, 32);
    EXPECT_EQ(world.requests[0].cameraPosition, nullptr);  // the snapshot camera
    // The left eye sits 2 units left of the snapshot camera.
    const auto eye = render::ViewEyePosition(world.view);
    EXPECT_NEAR(eye[0], 3, 1e-3f);
    EXPECT_NEAR(eye[2], 7, 1e-3f);
    // Shifted by offset / distance x m(0,0).
    const render::Mat4 plain = render::Mat4Perspective(kPi / 2, 32.0f / 24.0f, kEyeNear, kEyeFar);
    EXPECT_NEAR(world.projection[8] - plain[8], 2.0f / c.expect_distance * plain[0], 1e-5f);
    // The target stays bound at full size with alpha 1.
    GLint bound = 0, viewport[4] = {};
    gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    gl().GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(static_cast<uint32_t>(bound), target.framebuffer());
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 24);
    const auto pixel = target.Pixel(16, 12);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_NEAR(pixel[0], 64, 2);
  }
}

TEST(VrEyePassesTest, NothingIsDrawnWithoutAWorldView) {
  VrWorldPasses passes(nullptr, nullptr);
  const engine::RenderCamera camera = CameraAt(0, 0, 0, 0);
  EyeWorldView out;
  EXPECT_FALSE(passes.RenderWorldVrEye(0, camera, EyesAt(0, 1.6f, 0, 0.032f), 16, 16, &out));
  // The eye's view is computed all the same (the overlays and the spectator read it).
  EXPECT_NEAR(out.position.x, -2.048f, 1e-3f);
  VrWorldPasses::PanelRequest p;
  EXPECT_FALSE(passes.RenderWorldToPanelRT(p, nullptr));
}

}  // namespace
}  // namespace drev::vr
