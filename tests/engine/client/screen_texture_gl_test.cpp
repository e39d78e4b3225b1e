// The screen surface handed to the render thread and uploaded into its GL texture, read
// back; surface pixels keep their channel order on the way.
#include <gtest/gtest.h>

#include <thread>

#include "client_test_env.h"
#include "engine/client/client_render_binding.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/surface_texture.h"
#include "support/render_core/gl_test_context.h"

namespace drev::test {
namespace {

// GL_UNSIGNED_INT_8_8_8_8 packs red into the top byte and alpha into the lowest, so texels compare
// directly with 0xRRGGBBAA numbers on any byte order.
std::vector<uint32_t> ReadTexture(uint32_t texture, int w, int h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  render::GL().GetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, static_cast<GLsizei>(out.size() * 4),
                               out.data());
  return out;
}

class ScreenTextureTest : public GLTest, public ClientEnv {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip inside GLTest::SetUp only returns from that function, so it has to be asked for here
    // before the client starts.
    if (IsSkipped()) return;
    Start();
    // The test's own thread becomes the render thread, which lets it call the upload directly.
    render::SetRenderThreadId(render::CurrentThreadIdForGL());
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, when there is no client. The texture is released
    // while both the client and the GL context still exist.
    if (client) {
      compat::ReleaseScreenTexture(*client);
      Stop();
      render::ResetGLThreadGuardForTest();
    }
    GLTest::TearDown();
  }
};

TEST_F(ScreenTextureTest, TheScreenSurfaceIsUploadedAndUpdatedInPlace) {
  compat::EngineClient& engine = *client;
  compat::UploadScreenSurfaceToGL(engine);  // nothing published: no texture
  EXPECT_EQ(engine.ScreenTexture(), 0u);

  const KRRect corner{0, 0, 2, 1};
  // The top byte of a fill colour is not plain alpha: 0x00 reads back as alpha FF, and 0x80 below
  // as alpha 00. The rectangle's right edge is exclusive, so pixels 0 and 1 are filled and pixel 2
  // stays 0.
  engine.FillRect(0, &corner, 0x00102030);
  engine.PublishScreenSurface();
  compat::UploadScreenSurfaceToGL(engine);
  const uint32_t texture = engine.ScreenTexture();
  ASSERT_NE(texture, 0u);
  std::vector<uint32_t> pixels = ReadTexture(texture, 640, 480);
  EXPECT_EQ(pixels[0], 0x102030FFu);
  EXPECT_EQ(pixels[1], 0x102030FFu);
  EXPECT_EQ(pixels[2], 0u);

  const KRRect next{2, 0, 3, 1};
  engine.FillRect(0, &next, 0x80FFFFFF);  // transparent white
  engine.PublishScreenSurface();
  render::ResetGLCounts();
  compat::UploadScreenSurfaceToGL(engine);
  EXPECT_EQ(engine.ScreenTexture(), texture);  // the same texture, updated
  EXPECT_EQ(render::GLCounts().texture_uploads, 1u);
  pixels = ReadTexture(texture, 640, 480);
  EXPECT_EQ(pixels[2], 0xFFFFFF00u);

  // Nothing new published: nothing uploaded.
  render::ResetGLCounts();
  compat::UploadScreenSurfaceToGL(engine);
  EXPECT_EQ(render::GLCounts().texture_uploads, 0u);
}

TEST_F(ScreenTextureTest, SurfaceTexturesOfOtherImages) {
  const std::vector<uint32_t> pixels = {0xFF0000FF, 0x00FF0080, 0x0000FF00, 0x12345678};
  EXPECT_EQ(render::UploadSurfaceTexture(nullptr, 2, 2, 0), 0u);
  // With no width there is nothing to upload, and the texture passed in comes back unchanged.
  EXPECT_EQ(render::UploadSurfaceTexture(pixels.data(), 0, 2, 7), 7u);
  const uint32_t texture = render::UploadSurfaceTexture(pixels.data(), 2, 2, 0);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(ReadTexture(texture, 2, 2), pixels);
  GLint wrap = 0;
  gl().GetTextureParameteriv(texture, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  GLuint name = texture;
  gl().DeleteTextures(1, &name);
}

TEST_F(ScreenTextureTest, AnUploadOffTheRenderThreadIsReported) {
  // Old messages are cleared, so the match can only come from the upload on the other thread,
  // which has ended by the time of the check.
  LogRing::Instance().ResetForTest();
  compat::EngineClient& engine = *client;
  std::thread other([&] { compat::UploadScreenSurfaceToGL(engine); });
  other.join();
  EXPECT_TRUE(LogHas("UploadScreenSurfaceToGL"));
}

}  // namespace
}  // namespace drev::test
