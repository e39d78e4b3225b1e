// Where the interface surface lands in a window, and the per-eye GL check after a world pass.
#include "render/frame/flat_frame.h"

#include <gtest/gtest.h>

#include "app/base/log.h"
#include "support/render_core/gl_test_context.h"

namespace drev::engine {
namespace {

TEST(InterfaceLetterboxTest, ScaleAndCentring) {
  struct Case {
    int w, h;
    float scale, x, y;
  } cases[] = {
      {800, 600, 1.25f, 0, 0},          // 4:3 fills the window
      {1920, 1080, 2.25f, 240, 0},      // wide: height decides, pillars at the sides
      {1000, 1000, 1.5625f, 0, 125},    // narrow: width decides, bars above and below
      {320, 240, 1.0f, -160, -120},     // never below 1
      {4000, 2000, 2.5f, 1200, 400},    // never above 2.5
  };
  for (const Case& c : cases) {
    const LetterboxRect r = InterfaceLetterbox(c.w, c.h);
    EXPECT_FLOAT_EQ(r.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(r.width, 640 * c.scale);
    EXPECT_FLOAT_EQ(r.height, 480 * c.scale);
    EXPECT_FLOAT_EQ(r.x, c.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(r.y, c.y) << c.w << "x" << c.h;
  }
}

int CountLines(const std::string& text) {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines(50))
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

class EyeWorldPassCheckTest : public drev::test::GLTest {};

TEST_F(EyeWorldPassCheckTest, EachErrorCodeAndAnIncompleteTargetOncePerEye) {
  drev::test::ScopedAllowGLDebugSource allow(GL_DEBUG_SOURCE_API);
  LogRing::Instance().ResetForTest();
  EyeWorldPassCheck check;
  for (int frame = 0; frame < 3; ++frame) {
    for (int eye = 0; eye < 3; ++eye) {
      gl().Enable(0xFFFF);  // GL_INVALID_ENUM
      check.Check(eye);
      gl().GetError();  // eye 2 is not checked and leaves the error behind
    }
  }
  EXPECT_EQ(CountLines("[gl] eye 0: error 0x0500 after the world pass"), 1);
  EXPECT_EQ(CountLines("[gl] eye 1: error 0x0500 after the world pass"), 1);
  EXPECT_EQ(CountLines("eye 2"), 0);

  uint32_t fbo = 0;
  gl().CreateFramebuffers(1, &fbo);
  gl().BindFramebuffer(GL_FRAMEBUFFER, fbo);  // no attachment: incomplete
  check.Check(1);
  check.Check(1);
  gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl().DeleteFramebuffers(1, &fbo);
  EXPECT_EQ(CountLines("[gl] eye 1: framebuffer INCOMPLETE"), 1);
  EXPECT_EQ(CountLines("[gl] eye 0: framebuffer INCOMPLETE"), 0);
}

}  // namespace
}  // namespace drev::engine
