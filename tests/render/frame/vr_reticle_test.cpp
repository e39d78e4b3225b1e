// The VR reticle: its constant angular size, the crosshair styles, the billboard axes of a
// mirrored world-to-eye view, and the line crosshair and icons drawn into a small target.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/frame/vr_reticle.h"
#include "support/render_core/gl_test_context.h"

namespace drev::engine {
namespace {

TEST(VrReticleTest, SizeKeepsItsAngleBetweenTheClamps) {
  const KRVector eye{10, 20, 30};
  struct Case {
    float distance, size;
  } cases[] = {{0.5f, 0}, {50, 1.5f}, {200, 2.4f}, {1000, 12.0f}, {3000, 24.0f}};
  for (const Case& c : cases) {
    const ReticleMeasure m = MeasureReticle({eye.x, eye.y, eye.z + c.distance}, eye);
    EXPECT_EQ(m.visible, c.distance >= 1.0f) << c.distance;
    if (!m.visible) continue;
    EXPECT_NEAR(m.size, c.size, 1e-4f) << c.distance;
    EXPECT_NEAR(m.centre.z - eye.z, 0.98f * c.distance, 1e-3f) << "2 % toward the eye";
  }
}

TEST(VrReticleTest, CrosshairGeometryFollowsStyleAndSpread) {
  struct Case {
    int style;
    int bars;  // per pass
  } cases[] = {{1, 8}, {4, 1}, {5, 2}, {0, 4}, {9, 4}};
  const ReticleMeasure m = MeasureReticle({0, 0, 500}, {0, 0, 0});
  const float white[3] = {1, 1, 1};
  for (const Case& c : cases) {
    std::vector<ReticleVertex> v;
    BuildLineCrosshair(m, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0f, CrosshairStyleFlags(c.style), white, v);
    EXPECT_EQ(v.size(), static_cast<size_t>(c.bars * 6 * 2)) << c.style;
  }
  // Perturb 0 and 1: the inner gap 0.42 d and 1.4 d, the arm's end 1.15 d and 2.13 d.
  for (float p : {0.0f, 1.0f}) {
    std::vector<ReticleVertex> v;
    BuildLineCrosshair(m, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, p, 2, white, v);  // right arm only
    const size_t colour = v.size() / 2;  // the coloured pass
    float lo = 1e9f, hi = -1e9f;
    for (size_t i = colour; i < v.size(); ++i) {
      lo = std::min(lo, v[i].x - m.centre.x);
      hi = std::max(hi, v[i].x - m.centre.x);
    }
    EXPECT_NEAR(lo / m.size, p == 0 ? 0.42f : 1.4f, 1e-3f);
    EXPECT_NEAR(hi / m.size, p == 0 ? 1.15f : 2.13f, 1e-3f);
  }
}

TEST(VrReticleTest, BillboardAxesOfAMirroredScaledView) {
  // A world-to-eye view that scales by 1/64 and mirrors z (stage from world), looking down +z.
  float view[16] = {1.0f / 64, 0, 0, 0, 0, 1.0f / 64, 0, 0, 0, 0, -1.0f / 64, 0, 0, 0, 0, 1};
  KRVector right, up;
  BillboardAxesFromView(view, &right, &up);
  EXPECT_NEAR(up.y, 1.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(right.x), 1.0f, 1e-6f);
  EXPECT_NEAR(VectorMagnitude(right), 1.0f, 1e-6f);
}

class VrReticleGLTest : public test::GLTest {};

// The eye at the origin looking down -z: view identity; a narrow projection (focal length
// in half-widths) so that the reticle's 0.7 degrees cover pixels of a small target.
drev::render::Mat4 Projection(float focal) {
  const float n = 0.5f, f = 10000.0f;
  drev::render::Mat4 p{};
  p[0] = focal;
  p[5] = focal;
  p[10] = -(f + n) / (f - n);
  p[11] = -1;
  p[14] = -2 * f * n / (f - n);
  return p;
}

int CountColoured(const test::TestFramebuffer& fb, uint8_t red) {
  int n = 0;
  const std::vector<uint8_t> rgba = fb.ReadRgba();
  for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] == red && rgba[i + 1] == 0 ? 1 : 0;
  return n;
}

TEST_F(VrReticleGLTest, TheDotCoversTheSameAngleNearAndFar) {
  test::TestFramebuffer fb(64, 64);
  VrReticleRenderer renderer;
  RenderSnapshot s;
  s.reticleKind = 1;
  s.crosshairStyle = 4;  // the dot alone
  s.crosshairColour[0] = 1;
  s.crosshairAlpha = 1;
  const drev::render::Mat4 view = drev::render::Mat4Identity();
  const drev::render::Mat4 projection = Projection(200);
  int counts[2];
  const float distances[2] = {200, 1600};
  for (int i = 0; i < 2; ++i) {
    gl().ClearColor(0, 0, 0, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.reticlePoint = {0, 0, -distances[i]};
    renderer.DrawVrReticle(s, view.data(), projection.data(), {0, 0, 0}, nullptr);
    counts[i] = CountColoured(fb, 255);
    EXPECT_EQ(fb.Pixel(32, 32)[0], 255) << "the dot at the aim point";
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_NEAR(counts[0], counts[1], counts[0] * 0.15 + 2);
  renderer.Release();
}

TEST_F(VrReticleGLTest, AMissingIconFallsBackToATintedCrossOnce) {
  LogRing::Instance().ResetForTest();
  SetHudIconLoader(nullptr);
  test::TestFramebuffer fb(64, 64);
  VrReticleRenderer renderer;
  RenderSnapshot s;
  s.reticleKind = 4;  // innocent: a red cross
  s.reticlePoint = {0, 0, -300};
  const drev::render::Mat4 view = drev::render::Mat4Identity();
  const drev::render::Mat4 projection = Projection(60);
  for (int i = 0; i < 2; ++i) renderer.DrawVrReticle(s, view.data(), projection.data(), {0, 0, 0}, nullptr);
  int warnings = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("F595: StatBar\\Art\\Innocent.pcx load failed") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
  // The cross's right arm, not its centre (the gap).
  const auto arm = fb.Pixel(32 + 18, 32);
  EXPECT_EQ(arm[0], 255);
  EXPECT_LT(arm[1], 40);
  // An icon that loads is drawn instead, tinted for the gadget kind.
  SetHudIconLoader([](const char*, std::vector<uint8_t>* rgba, int32_t* w, int32_t* h) {
    *w = *h = 2;
    rgba->assign(16, 255);
    return true;
  });
  VrReticleRenderer with_icons;
  s.reticleKind = 3;
  gl().ClearColor(0, 0, 0, 1);
  gl().Clear(GL_COLOR_BUFFER_BIT);
  with_icons.DrawVrReticle(s, view.data(), projection.data(), {0, 0, 0}, nullptr);
  const auto centre = fb.Pixel(32, 32);
  EXPECT_NEAR(centre[0], 89, 2);  // 0.35 of white
  EXPECT_EQ(centre[1], 255);
  SetHudIconLoader(nullptr);
  renderer.Release();
  with_icons.Release();
}

}  // namespace
}  // namespace drev::engine
