// The cinematic window's targets: the two screen targets, the downsample chain and each
// eye's spill, blurred from its own screen and opaque.
#include "render/frame/cinematic_window.h"

#include <gtest/gtest.h>

#include "render/core/gl_functions.h"
#include "support/render_core/gl_test_context.h"

namespace drev::engine {
namespace {

TEST(VrCinematicTargetsTest, LevelSizesNeverDropBelowOne) {
  struct Case {
    int source, half, quarter, eighth;
  } cases[] = {{1280, 640, 320, 160}, {960, 480, 240, 120}, {7, 3, 1, 1}, {3, 1, 1, 1}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(CineLevelSize(c.source, 1), c.half) << c.source;
    EXPECT_EQ(CineLevelSize(c.source, 2), c.quarter) << c.source;
    EXPECT_EQ(CineLevelSize(c.source, 3), c.eighth) << c.source;
  }
}

class VrCinematicTargetsGLTest : public drev::test::GLTest {};

TEST_F(VrCinematicTargetsGLTest, EachEyesSpillComesFromItsOwnScreen) {
  VrCinematicTargets targets;
  ASSERT_TRUE(targets.EnsureScreenTargets());
  const float colours[2][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}};  // alpha 0: the spill is opaque all the same
  for (int eye = 0; eye < 2; ++eye) {
    gl().ClearNamedFramebufferfv(targets.ScreenFramebuffer(eye), GL_COLOR, 0, colours[eye]);
    ASSERT_TRUE(targets.BuildSpill(eye));
  }
  EXPECT_EQ(targets.LevelWidth(0), 640);
  EXPECT_EQ(targets.LevelHeight(2), 120);
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE(eye);
    ASSERT_NE(targets.SpillTexture(eye), 0u);
    uint8_t px[4] = {};
    gl().GetTextureSubImage(targets.SpillTexture(eye), 0, 80, 60, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, px);
    EXPECT_EQ(px[0], eye == 0 ? 255 : 0);
    EXPECT_EQ(px[2], eye == 1 ? 255 : 0);
    EXPECT_EQ(px[3], 255);
  }
  GLint bound = -1;
  gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  targets.Release();
  EXPECT_EQ(targets.ScreenFramebuffer(0), 0u);
  EXPECT_EQ(targets.SpillTexture(1), 0u);
  EXPECT_FALSE(targets.ScreenTargetsFailed());
  // Made again on the next use.
  EXPECT_TRUE(targets.EnsureScreenTargets());
  targets.Release();
}

}  // namespace
}  // namespace drev::engine
