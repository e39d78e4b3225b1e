/*
 * Checks the pool of sky render targets and the picture that passes through it. Pool behaviour is
 * read from the rebuild count and from the log, where a line is written for each target made. The
 * drawing test renders a sky scene into a pooled target, then draws a portal that shows that
 * target in the test's own framebuffer. RenderSkyScene must come first, since DrawPortal shows
 * what it left behind.
 */
#include "render/core/sky_portal.h"

#include <gtest/gtest.h>

#include "app/base/log.h"
#include "render/core/mat4.h"
#include "render/core/program_library.h"
#include "render/core/sampler_units.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

// Counts log lines starting with the rebuild prefix, so the log has to be reset first or lines of
// earlier tests would be counted too.
int RebuildLines() {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.rfind("[sky-fbo] rebuild mode=2d ", 0) == 0) ++n;
  return n;
}

class SkyPortalTest : public drev::test::GLTest {
 protected:
  // The sky's GL objects go before the base fixture is torn down; left to the member's destructor,
  // they would outlive it.
  void TearDown() override {
    sky_.Destroy();
    drev::test::GLTest::TearDown();
  }
  SkyPortal sky_;
};

TEST_F(SkyPortalTest, TargetsArePooledBySizeAndTheLeastRecentlyUsedGivesWay) {
  LogRing::Instance().ResetForTest();
  for (int frame = 0; frame < 6; ++frame) {
    sky_.EnsureFbo(64, 32);
    sky_.EnsureFbo(40, 30);
  }
  EXPECT_EQ(RebuildLines(), 2);  // two targets, made once
  const uint32_t first = [&] {
    sky_.EnsureFbo(64, 32);
    return sky_.CurrentFramebuffer();
  }();
  sky_.EnsureFbo(20, 20);
  sky_.EnsureFbo(24, 24);
  // Without this touch 40x30, last used in the loop, would be the oldest and be evicted in place
  // of 64x32.
  sky_.EnsureFbo(40, 30);  // 64x32 is now the least recently used
  sky_.EnsureFbo(28, 28);  // a fifth size evicts it
  // Two from the loop plus 20x20, 24x24 and 28x28; the touch of 40x30 made nothing.
  EXPECT_EQ(RebuildLines(), 5);
  EXPECT_FALSE(gl().IsFramebuffer(first));
  sky_.EnsureFbo(64, 32);  // back to the evicted size: made again, the count goes on
  EXPECT_EQ(sky_.RebuildCount(), 6u);
  EXPECT_NE(LogRing::Instance().NewestLines().front().find("64x32 (#6)"), std::string::npos);
  EXPECT_EQ(sky_.Width(), 64);
  sky_.ReleaseTargets();
  EXPECT_EQ(sky_.CurrentFramebuffer(), 0u);
  EXPECT_EQ(sky_.RebuildCount(), 6u);
}

TEST_F(SkyPortalTest, SkySceneAndPortalsShowTheSkyAtTheirOwnPixels) {
  ASSERT_TRUE(sky_.BuildProgram());
  ShaderProgram world;
  world.Adopt(BuildNamedProgramVariant("world", false));
  ASSERT_TRUE(world.Valid());
  ApplySamplerUnits(world, WorldSamplerUnits());
  // One world-layout triangle covering the view, untextured.
  std::vector<float> v;
  for (const auto& xy : {std::array<float, 2>{-1, -1}, {3, -1}, {-1, 3}}) {
    const float vertex[13] = {xy[0], xy[1], 0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    v.insert(v.end(), vertex, vertex + 13);
  }
  // The attribute sizes add up to the 13 floats of a vertex: 3 + 2 + 3 + 2 + 3.
  drev::test::TestMesh mesh(v, {3, 2, 3, 2, 3});
  drev::test::TestFramebuffer fb(16, 16);
  // Cleared to black, so sky colour found here later can only come from the portal.
  fb.Clear(0, 0, 0, 1);
  gl().Viewport(0, 0, 16, 16);

  // No target for an empty viewport: framebuffer and viewport stay as they were.
  const SkyDrawItem item{0, 0, 3};
  const Mat4 identity = Mat4Identity();
  const float centre[3] = {0, 0, 0};
  sky_.RenderSkyScene(&item, 1, mesh.vertex_array(), &world, identity.data(), identity.data(), centre, 0, 0, 0, 0);
  GLint bound = 0, viewport[4] = {};
  gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  gl().GetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(static_cast<uint32_t>(bound), fb.framebuffer());
  EXPECT_EQ(viewport[2], 16);

  sky_.RenderSkyScene(&item, 1, mesh.vertex_array(), &world, identity.data(), identity.data(), centre, 0, 0, 16, 16);
  gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), fb.framebuffer());  // restored
  std::array<uint8_t, 4> sky{};
  gl().GetTextureSubImage(sky_.ColourTexture(), 0, 8, 8, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, sky.data());
  // 0.4 x 255 = 102, 0.6 x 255 = 153 and 0.9 x 255 = 229.5; the tolerance of 1 absorbs rounding.
  EXPECT_NEAR(sky[0], 102, 1);  // untextured items are drawn in (0.4, 0.6, 0.9)
  EXPECT_NEAR(sky[1], 153, 1);
  EXPECT_NEAR(sky[2], 230, 1);

  // DrawPortal is given a vertex range but no mesh, so the caller binds the vertex array first.
  gl().BindVertexArray(mesh.vertex_array());
  sky_.DrawPortal(0, 3, identity.data(), identity.data(), 16, 16);
  gl().BindVertexArray(0);
  const std::array<uint8_t, 4> portal = fb.Pixel(3, 12);
  EXPECT_NEAR(portal[0], 102, 1);
  EXPECT_NEAR(portal[2], 230, 1);
  world.Destroy();
}

}  // namespace
}  // namespace drev::render
