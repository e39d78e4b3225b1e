/*
 * Draws into small framebuffers on a real GL context and reads the pixels back, checking the 2D
 * drawer's coverage, blending, GL state and texture orientation. Drawing counts only between Begin
 * and End, and coordinates run from the top left, while the pixels read back start at the bottom
 * row, so the checks flip y. The fixture owns the drawer and releases it before the base fixture
 * is torn down.
 */
#include "render/core/drawer_2d.h"

#include <gtest/gtest.h>

#include "render/core/texture_manager.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

using drev::test::TestFramebuffer;

class Drawer2DTest : public drev::test::GLTest {
 protected:
  void TearDown() override {
    drawer_.Release();
    drev::test::GLTest::TearDown();
  }
  // The red channel of pixel (x, y) counted from the top row, as the drawer counts.
  static uint8_t RedFromTop(const std::vector<uint8_t>& pixels, int w, int h, int x, int y) {
    // With a 16 x 12 target, pixel (2, 3) from the top lies in read-back row 8, at byte (8 * 16 +
    // 2) * 4 = 520.
    return pixels[static_cast<size_t>(((h - 1 - y) * w + x) * 4)];
  }
  Drawer2D drawer_;
};

TEST_F(Drawer2DTest, RectanglesCoverExactPixelsFromTheTopLeft) {
  constexpr int W = 16, H = 12;
  TestFramebuffer fb(W, H);
  // The whole target, an inner rectangle, a one-pixel top row and the single bottom right pixel:
  // an offset of one or a flipped y fails at least one of them.
  struct Case {
    float x, y, w, h;
  } cases[] = {{0, 0, W, H}, {2, 3, 4, 5}, {0, 0, W, 1}, {15, 11, 1, 1}};
  for (const Case& c : cases) {
    fb.Clear(0, 0, 0, 1);
    drawer_.Begin(W, H);
    drawer_.FillRect(c.x, c.y, c.w, c.h, 1, 0, 0, 1);
    drawer_.End();
    const std::vector<uint8_t> pixels = fb.ReadRgba();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        EXPECT_EQ(RedFromTop(pixels, W, H, x, y), inside ? 255 : 0)
            << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
}

TEST_F(Drawer2DTest, BlendingAdditiveTintAndTheStateLeftBehind) {
  TestFramebuffer fb(8, 8);
  fb.Clear(0.25f, 0, 0, 1);
  // Depth testing goes off before Begin, so finding it on after End shows that End enables it
  // rather than restoring the caller's setting.
  gl().Disable(GL_DEPTH_TEST);
  drawer_.Begin(8, 8);
  EXPECT_FALSE(gl().IsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(gl().IsEnabled(GL_BLEND));
  drawer_.FillRect(0, 0, 4, 8, 0, 0, 1, 0.5f);        // half blue over the left half
  drawer_.FillRectAdditive(4, 0, 4, 8, 0.5f, 0, 0);   // adds red on the right half
  drawer_.FillRectAdditive(0, 0, 8, 0, 1, 1, 1);      // zero height: nothing drawn
  // Read before End: the additive fills must already have put the ordinary blend function back, or
  // a later FillRect in the same batch would add instead of blend.
  GLint src = 0, dst = 0;
  gl().GetIntegerv(GL_BLEND_SRC_RGB, &src);
  gl().GetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  drawer_.End();
  EXPECT_TRUE(gl().IsEnabled(GL_DEPTH_TEST));  // whatever it was before Begin
  EXPECT_FALSE(gl().IsEnabled(GL_BLEND));
  const auto left = fb.Pixel(1, 1), right = fb.Pixel(6, 1);
  // Left red is 0.25 * 0.5 * 255, about 32, and blue 0.5 * 255, about 128; right red is (0.25 +
  // 0.5) * 255, about 191. The tolerance of 1 absorbs rounding.
  EXPECT_NEAR(left[0], 32, 1);
  EXPECT_NEAR(left[2], 128, 1);
  EXPECT_NEAR(right[0], 191, 1);
  EXPECT_EQ(right[2], 0);
}

TEST_F(Drawer2DTest, TexturesLandUprightWithTheirFirstRowAtTheTop) {
  TextureManager textures;
  // 2x2: the first row red, green; the second blue, white.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const uint32_t t = textures.CreateRgba({2, 2}, texels);
  // Nearest filtering turns each texel into a flat 4 x 4 block of the 8 x 8 target, so the sampled
  // points hold unmixed colours.
  gl().TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl().TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  constexpr int W = 8, H = 8;
  TestFramebuffer fb(W, H);
  fb.Clear(0, 0, 0, 1);
  drawer_.DrawTexture(t, 0, 0, W, H, 0, 0, 1, 1, 1, 1, 1, 1);  // before Begin: nothing
  EXPECT_FALSE(drawer_.Initialised());
  drawer_.Begin(W, H);
  drawer_.DrawTexture(t, 0, 0, W, H, 0, 0, 1, 1, 1, 1, 1, 1);
  drawer_.End();
  const std::vector<uint8_t> pixels = fb.ReadRgba();
  auto at = [&](int x, int y) {
    const size_t i = static_cast<size_t>(((H - 1 - y) * W + x) * 4);
    return std::array<uint8_t, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  EXPECT_EQ(at(1, 1), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(at(6, 1), (std::array<uint8_t, 3>{0, 255, 0}));
  EXPECT_EQ(at(1, 6), (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(at(6, 6), (std::array<uint8_t, 3>{255, 255, 255}));
  textures.DeleteAll();
}

}  // namespace
}  // namespace drev::render
