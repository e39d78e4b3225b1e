// The GL table, its call counting and the GL thread guard.
#include "render/core/gl_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "app/base/log.h"
#include "render/core/gl_thread_guard.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

TEST(GLFunctionsTest, ALoaderMissingAnEntryPointNamesItAndFillsNothing) {
  GLFunctions table;
  const char* missing = nullptr;
  // Resolves every name but one to a non-null dummy address, which is enough because the test
  // never calls through the table.
  auto none_for_draws = [](const char* name) -> void* {
    static int dummy;
    return std::strcmp(name, "glDrawArrays") == 0 ? nullptr : &dummy;
  };
  EXPECT_FALSE(LoadGLFunctions(none_for_draws, &table, &missing));
  EXPECT_STREQ(missing, "glDrawArrays");
  // The loader had an address for this entry, yet it stays null: one missing name leaves the whole
  // table unfilled, not just its own slot.
  EXPECT_EQ(table.GetString, nullptr);
  EXPECT_FALSE(LoadGLFunctions(nullptr, &table));
}

class GLCountsTest : public drev::test::GLTest {};

TEST_F(GLCountsTest, DrawsBindsUniformsAndUploadsAreCounted) {
  drev::test::TestFramebuffer fb(4, 4);
  GLuint texture = 0;
  gl().CreateTextures(GL_TEXTURE_2D, 1, &texture);
  gl().TextureStorage2D(texture, 1, GL_RGBA8, 2, 2);
  const uint8_t texels[16] = {};
  GLuint vao = 0;
  gl().CreateVertexArrays(1, &vao);

  // Resetting here keeps the framebuffer, texture and vertex array setup out of the counts.
  ResetGLCounts();
  gl().TextureSubImage2D(texture, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  gl().BindTextureUnit(0, texture);
  gl().BindVertexArray(vao);
  gl().BindVertexArray(0);
  const GLCallCounts c = GLCounts();
  EXPECT_EQ(c.texture_uploads, 1u);
  // One texture unit bind plus two vertex array binds; binding 0 counts like any other.
  EXPECT_EQ(c.binds, 3u);
  EXPECT_EQ(c.draws, 0u);
  EXPECT_EQ(c.uniforms, 0u);
  ResetGLCounts();
  EXPECT_EQ(GLCounts().binds, 0u);
  gl().DeleteVertexArrays(1, &vao);
  gl().DeleteTextures(1, &texture);
}

TEST(GLThreadGuardTest, OffThreadCallsAreReportedOncePerRunOfOneName) {
  // The guard and the log ring are shared by the whole process, so both start clean here, and the
  // guard is reset again at the end so that no render thread stays registered for later tests.
  ResetGLThreadGuardForTest();
  LogRing::Instance().ResetForTest();
  // Nothing registered: every thread counts as the render thread.
  std::thread([] { AssertRenderThread("RenderWorld"); }).join();
  EXPECT_EQ(LogRing::Instance().Count(), 0u);

  SetRenderThreadId(CurrentThreadIdForGL());
  AssertRenderThread("RenderWorld");
  EXPECT_TRUE(IsOnRenderThread());
  EXPECT_EQ(LogRing::Instance().Count(), 0u);
  std::thread([] {
    EXPECT_FALSE(IsOnRenderThread());
    // Only a repeat of the name just reported is dropped: the second "RenderWorld" is silent, but
    // the last one logs again because "SwapBuffers" came between. With the null name, five calls
    // give four lines.
    for (const char* name : {"RenderWorld", "RenderWorld", "SwapBuffers", "RenderWorld"}) AssertRenderThread(name);
    AssertRenderThread(nullptr);
  }).join();
  // The join above ensures all lines are written before they are read. They come newest first, so
  // index 3 is the first report and index 0 the null name, shown as '?'.
  const std::vector<std::string> lines = LogRing::Instance().NewestLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3],
            "ERROR: [gl-thread] GL call 'RenderWorld' off the render thread \xE2\x80\x94 thread-affinity violation (F579)");
  EXPECT_NE(lines[2].find("'SwapBuffers'"), std::string::npos);
  EXPECT_NE(lines[1].find("'RenderWorld'"), std::string::npos);
  EXPECT_NE(lines[0].find("GL call '?'"), std::string::npos);
  ResetGLThreadGuardForTest();
}

}  // namespace
}  // namespace drev::render
