// The allocation accounting around GL calls, on a real context: what the driver allocates
// inside our GL calls (llvmpipe compiles shaders with LLVM in our process) counts as the
// driver's, not as the calling thread's own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/base/alloc_stats.h"
#include "render/core/gl_functions.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

using drev::engine::AllocCounts;
using drev::engine::kAllocRender;
using drev::engine::kAllocTagCount;

class GLDriverAllocTest : public drev::test::GLTest {};

GLuint Compile(const GLFunctions& gl, GLenum kind, const std::string& text) {
  const GLuint shader = gl.CreateShader(kind);
  const char* source = text.c_str();
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  return shader;
}

TEST_F(GLDriverAllocTest, ShaderWorkInsideGLCallsIsTheDriversAllocation) {
  MarkDriverCalls();
  drev::test::TestFramebuffer fb(8, 8);
  drev::test::TestMesh mesh({-1, -1, 3, -1, -1, 3}, {2});
  // A constant of this run: no shader cache of the driver knows the program.
  const std::string unique =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000003) + ".0";
  const std::string vs =
      "#version 450 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
  const std::string fs = "#version 450 core\nout vec4 c;\nvoid main() { c = vec4(fract(gl_FragCoord.x / " + unique +
                         "), 0.25, 0.5, 1.0); }\n";
  drev::engine::AllocTagScope tag(kAllocRender);
  AllocCounts mine[kAllocTagCount], driver[kAllocTagCount];
  drev::engine::TakeAllocCounts(mine, driver);
  drev::engine::SetAllocStatsEnabledForTest(true);
  const GLFunctions& g = gl();
  const GLuint v = Compile(g, GL_VERTEX_SHADER, vs);
  const GLuint f = Compile(g, GL_FRAGMENT_SHADER, fs);
  const GLuint program = g.CreateProgram();
  g.AttachShader(program, v);
  g.AttachShader(program, f);
  g.LinkProgram(program);
  GLint linked = 0;
  g.GetProgramiv(program, GL_LINK_STATUS, &linked);
  g.UseProgram(program);
  mesh.Draw(GL_TRIANGLES);
  g.Finish();
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(mine, driver);
  EXPECT_EQ(linked, 1);
  EXPECT_GT(driver[kAllocRender].allocations, 0u) << "llvmpipe's compile did not allocate through operator new";
  EXPECT_EQ(mine[kAllocRender].allocations, 0u) << "our side of these calls allocates nothing";
  EXPECT_NE(fb.Pixel(4, 4)[3], 0);
  g.UseProgram(0);
  g.DeleteProgram(program);
  g.DeleteShader(v);
  g.DeleteShader(f);
}

}  // namespace
}  // namespace drev::render
