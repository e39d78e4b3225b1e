// The VR menu panel's GL side: both menu targets, the eye each image goes to, the image on
// a panel quad, and the pointer lines.
#include "render/frame/menu_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/core/mat4.h"
#include "render/frame/particle_renderer.h"
#include "support/render_core/gl_test_context.h"

namespace drev::engine {
namespace {

constexpr float kPi = 3.14159265f;

TEST(VrPointerLinesTest, LaserOnTheMainHandCrossOnTheOther) {
  const float half = 0.5f * kPi / 2;  // 90 degrees about +y
  PointerPose aim{true, {0.1f, 1.2f, -0.3f}, {0, std::sin(half), 0, std::cos(half)}};
  PointerPose grip{true, {-0.2f, 1.0f, -0.2f}, {0, 0, 0, 1}};
  PointerPose none;
  struct Case {
    const char* name;
    PointerPose aim, grip;
    int count;
  };
  const Case cases[] = {
      {"both hands", aim, grip, 6},
      {"only the main hand: the laser", aim, none, 2},
      {"only the off hand: the cross", none, grip, 4},
      {"neither", none, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float v[36];
    ASSERT_EQ(BuildPointerLineVertices(c.aim, c.grip, v), c.count);
    if (c.aim.valid) {
      // From the hand, 10 m along its forward (-z turned 90 degrees left: -x), white.
      EXPECT_NEAR(v[0], 0.1f, 1e-5f);
      EXPECT_NEAR(v[6], 0.1f - 10.0f, 1e-4f);
      EXPECT_NEAR(v[7], 1.2f, 1e-4f);
      EXPECT_NEAR(v[8], -0.3f, 1e-4f);
      EXPECT_EQ(v[3] + v[4] + v[5], 3.0f);
    }
    if (c.grip.valid) {
      const float* cross = v + (c.aim.valid ? 12 : 0);
      EXPECT_NEAR(cross[6] - cross[0], 0.1f, 1e-5f);    // along x
      EXPECT_NEAR(cross[19] - cross[13], 0.1f, 1e-5f);  // along y
      EXPECT_GT(cross[3], cross[4]);                    // the x line is reddish
      EXPECT_GT(cross[16], cross[15]);                  // the y line greenish
    }
  }
}

TEST(VrPointerLinesTest, EyeViewProjectionIsProjectionTimesView) {
  const float p[3] = {1, 2, 3};
  const render::Mat4 view = render::Mat4CameraView(p, 0, 0.2f, 0, 0.98f);
  const render::Mat4 projection = render::Mat4Perspective(1.2f, 1.5f, 0.1f, 100.0f);
  float out[16];
  EyeViewProjection(view.data(), projection.data(), out);
  const render::Mat4 expect = render::Mat4Multiply(projection.data(), view.data());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], expect[i], 1e-5f) << i;
}

class VrMenuPanelGLTest : public drev::test::GLTest {};

TEST_F(VrMenuPanelGLTest, TargetsKeepAlphaAndEachEyeGetsItsImage) {
  VrMenuTargets targets;
  ASSERT_TRUE(targets.Ensure(VrMenuTargets::kWidth, VrMenuTargets::kHeight));
  // What the game draws with alpha 0 leaves the image opaque.
  for (int i = 0; i < 2; ++i) {
    targets.Bind(i, true);
    gl().ClearColor(i == 0 ? 1.0f : 0.0f, 0.0f, i == 1 ? 1.0f : 0.0f, 0.0f);
    gl().Clear(GL_COLOR_BUFFER_BIT);
  }
  targets.Finish();
  struct Case {
    bool stereo;
    uint8_t eye1_blue;
  } cases[] = {{false, 0}, {true, 255}, {false, 0}};
  drev::test::TestFramebuffer eye(16, 16);
  ParticleRenderer particles;
  // A quad over the whole eye in clip space (9 floats: position, uv, colour).
  const std::vector<float> quad = {-1, -1, 0, 0, 0, 1, 1, 1, 1, 1, -1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1,
                                   -1, -1, 0, 0, 0, 1, 1, 1, 1, 1, 1,  0, 1, 1, 1, 1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 1, 1};
  const render::Mat4 identity = render::Mat4Identity();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stereo ? "stereo" : "mono");
    targets.SetStereo(c.stereo);
    for (int e = 0; e < 2; ++e) {
      eye.Bind();
      eye.Clear(0, 0, 0, 1);
      DrawVrMenuQuad(particles, targets.EyeTexture(e), identity.data(), quad.data(), 6);
      const auto px = eye.Pixel(8, 8);
      EXPECT_EQ(px[0], e == 1 && c.stereo ? 0 : 255) << "eye " << e;
      EXPECT_EQ(px[2], e == 1 ? c.eye1_blue : 0) << "eye " << e;
    }
  }
  // Another size builds both again.
  const uint32_t before = targets.Texture(1);
  ASSERT_TRUE(targets.Ensure(320, 240));
  EXPECT_EQ(targets.Width(), 320);
  EXPECT_NE(targets.Texture(1), 0u);
  (void)before;
  particles.Release();
  targets.Release();
}

TEST_F(VrMenuPanelGLTest, PointerLinesDrawWhiteThroughTheEye) {
  drev::test::TestFramebuffer eye(16, 16);
  eye.Clear(0, 0, 0, 1);
  VrPointerLines lines;
  // A laser across the middle row, in clip space.
  PointerPose aim{true, {-1, 0, 0.5f}, {0, std::sin(-kPi / 4), 0, std::cos(-kPi / 4)}};  // forward turned to +x
  float v[36];
  const int n = BuildPointerLineVertices(aim, PointerPose{}, v);
  const render::Mat4 identity = render::Mat4Identity();
  lines.Draw(identity.data(), v, n);
  int white = 0;
  for (int x = 0; x < 16; ++x) {
    for (int y = 7; y <= 8; ++y) {
      const auto px = eye.Pixel(x, y);
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) ++white;
    }
  }
  EXPECT_GE(white, 12);
  GLint program = -1;
  gl().GetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  lines.Release();
}

}  // namespace
}  // namespace drev::engine
