// The water noise field: the CPU twin's own properties, and the GPU text computing the
// same numbers.
#include "render/core/water_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/core/shader_program.h"
#include "render/core/shader_sources.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

// Checks the water noise on the CPU first: hash, value, derivatives, Laplacian and caustic mask.
// Then a shader built from the embedded GLSL piece evaluates the same functions for a grid of
// points, and the results are read back and compared with the CPU functions. Both sides must use
// the same points, time and layer constants, so a change to the formula on one side has to be made
// on the other.
TEST(WaterNoiseTest, HashIsIntegerExactEvenFarFromTheOrigin) {
  for (int32_t c : {0, 1, -1, 1 << 20, -(1 << 24), 2147483647}) {
    const auto g = WaterHash2(c, c / 3);
    EXPECT_EQ(g, WaterHash2(c, c / 3));
    EXPECT_GE(g[0], -1.0f);
    EXPECT_LE(g[0], 1.0f);
    EXPECT_GE(g[1], -1.0f);
    EXPECT_LE(g[1], 1.0f);
  }
  // Neighbours far out still differ: the hash works on integers, not on floats that
  // lose their fraction.
  EXPECT_NE(WaterHash2(1 << 24, 5), WaterHash2((1 << 24) + 1, 5));
}

TEST(WaterNoiseTest, ValueIsContinuousAndDerivativesMatchDifferences) {
  // A compromise for float. Near 100.5 neighbouring floats lie about 7.6e-6 apart, so a much
  // smaller step would be lost in rounding, while a larger one would blur the slope.
  const float h = 1e-3f;
  for (float x : {0.25f, 3.7f, -12.4f, 100.5f}) {
    for (float y : {0.6f, -2.2f, 41.9f}) {
      const WaterNoiseSample s = WaterNoised(x, y);
      const float dx = (WaterNoised(x + h, y).value - WaterNoised(x - h, y).value) / (2 * h);
      const float dy = (WaterNoised(x, y + h).value - WaterNoised(x, y - h).value) / (2 * h);
      EXPECT_NEAR(s.dx, dx, 2e-2f) << x << "," << y;
      EXPECT_NEAR(s.dy, dy, 2e-2f) << x << "," << y;
      // Differences the analytic slopes rather than the value twice. A second difference of the
      // value divides by h * h = 1e-6, which would blow float rounding up to about the size of the
      // tolerance.
      const float lap = (WaterNoised(x + h, y).dx - WaterNoised(x - h, y).dx) / (2 * h) +
                        (WaterNoised(x, y + h).dy - WaterNoised(x, y - h).dy) / (2 * h);
      EXPECT_NEAR(WaterNoiseLaplacian(x, y), lap, 5e-2f) << x << "," << y;
    }
  }
  // Across a lattice line the value does not jump, and at a corner it is 0.
  EXPECT_NEAR(WaterNoised(2.0f - 1e-5f, 0.3f).value, WaterNoised(2.0f, 0.3f).value, 1e-4f);
  // Against 0 this comparison allows a few of the smallest representable floats, so the corner
  // must come out as practically exact zero.
  EXPECT_FLOAT_EQ(WaterNoised(5.0f, -3.0f).value, 0.0f);
}

TEST(WaterNoiseTest, CausticMaskStaysInItsRange) {
  // Seventeen points from -300 to about 296.8 on a slanted line, so both coordinates take negative
  // and positive values.
  for (float x = -300; x < 300; x += 37.3f)
    for (float t : {0.0f, 1.5f, 60.0f}) {
      const float m = WaterCausticMask(kWaterNoiseLayers, x, x * 0.7f, t);
      EXPECT_GE(m, 0.0f);
      EXPECT_LE(m, 1.0f);
    }
}

// Renders WaterNoised, WaterNoiseLaplacian, the field and the caustic mask for a grid of
// points into a float target and compares with the CPU twin.
class WaterNoiseGpuTest : public drev::test::GLTest {};

TEST_F(WaterNoiseGpuTest, GpuFieldMatchesTheCpuTwin) {
  // Vertices 0, 1 and 2 land on (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole
  // clip square without any vertex buffer.
  const std::string vs =
      "#version 410 core\n"
      "void main() {\n"
      "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n"
      "}\n";
  const std::string fs_head =
      "#version 410 core\n"
      "layout(location = 0) out vec4 o_Noise;\n"
      "layout(location = 1) out vec4 o_Field;\n"
      "uniform vec2 u_Origin;\n"
      "uniform float u_Step;\n"
      "uniform float u_Time;\n";
  // The head goes first because #version must precede other code. u_WaterNoise is not declared in
  // the head, so the embedded piece has to supply it. A pixel centre such as 3.5 is floored to 3,
  // which gives the same point as origin + x * step in the CPU loop.
  const std::string fs = fs_head + EmbeddedShaderPiece("water_noise.glsl") +
                         "void main() {\n"
                         "  vec2 p = u_Origin + floor(gl_FragCoord.xy) * u_Step;\n"
                         "  o_Noise = vec4(WaterNoised(p), WaterNoiseLaplacian(p));\n"
                         "  o_Field = vec4(WaterNoiseField(p, u_Time), WaterCausticMask(p, u_Time), 0.0, 1.0);\n"
                         "}\n";
  ShaderProgram program;
  ASSERT_TRUE(program.Build(vs.c_str(), fs.c_str())) << program.LastError();

  constexpr int kSize = 16;
  // Float targets keep negative slopes and values above 1, which a normalized format would clamp.
  drev::test::TestFramebuffer noise(kSize, kSize, GL_RGBA32F);
  GLuint field = 0;
  gl().CreateTextures(GL_TEXTURE_2D, 1, &field);
  gl().TextureStorage2D(field, 1, GL_RGBA32F, kSize, kSize);
  gl().NamedFramebufferTexture(noise.framebuffer(), GL_COLOR_ATTACHMENT1, field, 0);
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  // A framebuffer object draws only to attachment 0 by default, so without this o_Field would be
  // dropped.
  gl().NamedFramebufferDrawBuffers(noise.framebuffer(), 2, buffers);
  GLuint vao = 0;
  // The core profile refuses to draw without a bound vertex array, even when it has no attributes.
  gl().CreateVertexArrays(1, &vao);

  const float origin[2] = {-37.25f, 1000.5f};  // far enough out that float hashing would fail
  const float step = 0.37f, time = 12.5f;
  program.Use();
  program.SetVec2("u_Origin", origin[0], origin[1]);
  program.SetFloat("u_Step", step);
  program.SetFloat("u_Time", time);
  for (int i = 0; i < 3; ++i) {
    const WaterNoiseLayer& l = kWaterNoiseLayers[static_cast<size_t>(i)];
    // The order of the four components is the layout the GLSL side unpacks, so it must change in
    // both places together.
    program.SetVec4("u_WaterNoise[" + std::to_string(i) + "]", l.inv_cell, l.drift_x, l.drift_y, l.slope);
  }
  gl().BindVertexArray(vao);
  gl().DrawArrays(GL_TRIANGLES, 0, 3);
  gl().BindVertexArray(0);

  std::vector<float> a(kSize * kSize * 4), b(kSize * kSize * 4);
  gl().GetTextureImage(noise.colour(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(a.size() * 4), a.data());
  gl().GetTextureImage(field, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(b.size() * 4), b.data());
  // Part absolute, part relative: with scale 1 and a CPU value of 0.5 the allowance is 3e-4. Scale
  // keeps a margin for values near 0, and a NaN from the GPU fails because the comparison is then
  // false.
  auto near = [](float gpu, float cpu, float scale) { return std::fabs(gpu - cpu) <= 2e-4f * (scale + std::fabs(cpu)); };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float px = origin[0] + x * step, py = origin[1] + y * step;
      // No row flip is needed, as both gl_FragCoord and the read-back start at the bottom row.
      const float* n = &a[static_cast<size_t>((y * kSize + x) * 4)];
      const float* f = &b[static_cast<size_t>((y * kSize + x) * 4)];
      const WaterNoiseSample s = WaterNoised(px, py);
      EXPECT_TRUE(near(n[0], s.value, 1)) << x << "," << y << ": " << n[0] << " vs " << s.value;
      EXPECT_TRUE(near(n[1], s.dx, 1)) << x << "," << y << ": " << n[1] << " vs " << s.dx;
      EXPECT_TRUE(near(n[2], s.dy, 1)) << x << "," << y << ": " << n[2] << " vs " << s.dy;
      EXPECT_TRUE(near(n[3], WaterNoiseLaplacian(px, py), 10)) << x << "," << y;
      EXPECT_TRUE(near(f[0], WaterNoiseField(kWaterNoiseLayers, px, py, time), 0.1f)) << x << "," << y;
      EXPECT_NEAR(f[1], WaterCausticMask(kWaterNoiseLayers, px, py, time), 2e-3f) << x << "," << y;
    }
  }
  gl().DeleteVertexArrays(1, &vao);
  gl().DeleteTextures(1, &field);
  program.Destroy();
}

}  // namespace
}  // namespace drev::render
