// Small draws through the embedded programs, checked by pixel: fog, alpha test, the
// multiply blend of white, and skinning of one vertex by two bones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/core/mat4.h"
#include "render/core/model_vertex.h"
#include "render/core/program_library.h"
#include "render/core/sampler_units.h"
#include "render/core/shader_program.h"
#include "render/core/texture_manager.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

using drev::test::TestFramebuffer;
using drev::test::TestMesh;

// The fixture keeps one program in program_. A test takes it by name, sets its uniforms, draws
// into a small offscreen target and compares the pixels read back. Since geometry, matrices and
// colours are fixed by the test, each expected pixel can be worked out by hand from the uniforms.
class ProgramDrawTest : public drev::test::GLTest {
 protected:
  // Builds the single-view variant and leaves it current, which the later draws rely on. The
  // returned reference is to program_ itself, so it is good until TearDown. A failed build is
  // reported with EXPECT, because the ASSERT macros can only be used in functions that return
  // void.
  ShaderProgram& Take(const char* name, std::span<const SamplerUnit> units = {}) {
    program_.Adopt(BuildNamedProgramVariant(name, false));
    EXPECT_TRUE(program_.Valid()) << name;
    ApplySamplerUnits(program_, units);
    program_.Use();
    return program_;
  }
  void TearDown() override {
    // The program has to go while the GL fixture is still up, so this comes before the base
    // TearDown.
    program_.Destroy();
    drev::test::GLTest::TearDown();
  }
  ShaderProgram program_;
};

// A quad over the whole target at z = 0, in the world vertex layout (position,
// texture coordinates, normal, lightmap coordinates, vertex colour 0.5).
TestMesh WorldQuad() {
  // Two triangles of three vertices each, 13 floats per vertex. Apart from position, the
  // attributes are the same at every corner, so interpolation cannot make one pixel of the quad
  // differ from another.
  std::vector<float> v;
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    const float vertex[13] = {c[0], c[1], 0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    v.insert(v.end(), vertex, vertex + 13);
  }
  // The component counts must add up to the 13 floats written per vertex (3 + 2 + 3 + 2 + 3), or
  // the attributes would be read from the wrong places.
  return TestMesh(v, {3, 2, 3, 2, 3});
}

// With both matrices the identity, a vertex position is at once its world position and its clip
// position. The fog test depends on this when it measures distance from the camera to the quad.
void SetWorldBasics(ShaderProgram& p, float r, float g, float b, float a, int alpha_mode) {
  const Mat4 identity = Mat4Identity();
  p.SetMat4("u_Model", identity.data());
  p.SetMat4("u_ViewProjection", identity.data());
  p.SetVec4("u_Color", r, g, b, a);
  p.SetInt("u_AlphaMode", alpha_mode);
}

// The fog runs from 10 to 20, so distance 15 gives (15 - 10) / (20 - 10) = 0.5, an even mix of red
// and blue at about 128 each. Distances 5 and 30 lie outside the range and show that the factor is
// clamped at both ends.
TEST_F(ProgramDrawTest, WorldFogFollowsDistanceAndSparesAdditiveSurfaces) {
  TestFramebuffer fb(8, 8);
  ShaderProgram& p = Take("world", WorldSamplerUnits());
  const TestMesh quad = WorldQuad();
  struct Case {
    float distance;
    int alpha_mode;
    std::array<uint8_t, 4> pixel;
  } cases[] = {
      {5, 0, {255, 0, 0, 255}},    // before the fog starts
      {30, 0, {0, 0, 255, 255}},   // beyond its end: fog colour
      {15, 0, {128, 0, 128, 255}}, // half way
      {30, 3, {255, 0, 0, 255}},   // additive: never fogged
  };
  for (const Case& c : cases) {
    // Cleared to alpha 0, so a quad that was not drawn at all fails on the alpha channel, where
    // 255 is expected.
    fb.Clear(0, 0, 0, 0);
    SetWorldBasics(p, 1, 0, 0, 1, c.alpha_mode);
    p.SetInt("u_FogEnable", 1);
    p.SetVec3("u_FogColor", 0, 0, 1);
    p.SetFloat("u_FogNear", 10);
    p.SetFloat("u_FogFar", 20);
    p.SetFloat("u_FogDistScale", 1);
    // Pixel (4, 4) has its centre at clip 4.5 / 4 - 1 = 0.125 on both axes, slightly off the
    // origin. At distance 15 that lengthens the path by only about 0.001, well inside the
    // tolerance of 2.
    p.SetVec3("u_FogCamPos", 0, 0, c.distance);  // the quad's centre is at the origin
    quad.Draw(GL_TRIANGLES);
    const std::array<uint8_t, 4> got = fb.Pixel(4, 4);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[static_cast<size_t>(k)], c.pixel[static_cast<size_t>(k)], 2)
          << "distance " << c.distance << " mode " << c.alpha_mode << " channel " << k;
  }
}

// The reference is 0.5 in each case. In mode 1 an alpha of 0.4 is discarded, while 0.6 passes and
// is written as 0.6 * 255 = 153. Mode 0 draws with 0.4 as well, so the reference does not apply
// there.
TEST_F(ProgramDrawTest, WorldAlphaTestDiscardsBelowTheReference) {
  TestFramebuffer fb(8, 8);
  ShaderProgram& p = Take("world", WorldSamplerUnits());
  const TestMesh quad = WorldQuad();
  struct Case {
    int mode;
    float alpha;
    bool drawn;
    uint8_t out_alpha;
  } cases[] = {
      {1, 0.4f, false, 0}, {1, 0.6f, true, 153}, {0, 0.4f, true, 255},  // opaque forces alpha 1
  };
  for (const Case& c : cases) {
    fb.Clear(0, 0, 0, 0);
    SetWorldBasics(p, 0, 1, 0, c.alpha, c.mode);
    p.SetFloat("u_AlphaRef", 0.5f);
    quad.Draw(GL_TRIANGLES);
    const std::array<uint8_t, 4> got = fb.Pixel(3, 5);
    // A discarded fragment leaves the cleared 0 in green.
    EXPECT_EQ(got[1], c.drawn ? 255 : 0) << "mode " << c.mode << " alpha " << c.alpha;
    EXPECT_NEAR(got[3], c.out_alpha, 1) << "mode " << c.mode << " alpha " << c.alpha;
  }
}

// The blend function multiplies the source by the 200 already in the target. The source runs from
// white at alpha 0 to the grey 0.5 at alpha 1. Alpha 0.5 therefore gives 0.75, and 200 * 0.75 =
// 150.
TEST_F(ProgramDrawTest, MultiplyBlendedParticlesFadeTowardWhite) {
  TestFramebuffer fb(8, 8);
  ShaderProgram& p = Take("particle");
  const Mat4 identity = Mat4Identity();
  p.SetMat4("u_ViewProjection", identity.data());
  p.SetInt("u_Texture", 0);
  p.SetInt("u_MultiplyBlend", 1);
  p.SetFloat("u_BrightnessBias", 3.0f);  // skipped by the multiply output
  // A white texel leaves the vertex colour as it is, so the expected values depend on alpha alone.
  gl().BindTextureUnit(0, DefaultWhiteTexture());
  gl().Enable(GL_BLEND);
  gl().BlendFunc(GL_DST_COLOR, GL_ZERO);
  struct Case {
    float alpha;
    uint8_t red;
  } cases[] = {{0.0f, 200}, {1.0f, 100}, {0.5f, 150}};
  for (const Case& c : cases) {
    fb.Clear(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
    // One triangle over the target: position, texture coordinates, colour (grey 0.5).
    std::vector<float> v;
    // The triangle reaches out to 3 on each axis, so its long edge passes through the corner (1,
    // 1) and the whole clip square is covered.
    for (const auto& xy : {std::array<float, 2>{-1, -1}, {3, -1}, {-1, 3}}) {
      const float vertex[9] = {xy[0], xy[1], 0, 0, 0, 0.5f, 0.5f, 0.5f, c.alpha};
      v.insert(v.end(), vertex, vertex + 9);
    }
    TestMesh(v, {3, 2, 4}).Draw(GL_TRIANGLES);
    EXPECT_NEAR(fb.Pixel(2, 2)[0], c.red, 2) << "alpha " << c.alpha;
  }
  // Blending is context state, not part of the program, so destroying the program would not turn
  // it off.
  gl().Disable(GL_BLEND);
}

TEST_F(ProgramDrawTest, ModelVertexIsSkinnedByTwoWeightedBones) {
  constexpr int kSize = 32;
  TestFramebuffer fb(kSize, kSize);
  fb.Clear(0, 0, 0, 0);
  ShaderProgram& p = Take("model", ModelSamplerUnits());
  // Pixel 20 of 32 has its centre at clip 20.5 / 16 - 1 = 0.28125: half of each bone's
  // 0.5625 offset.
  const float bones[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5625f, 0, 0, 1},
                              {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5625f, 0, 1}};
  // The matrices are column-major, with the translation in elements 12 to 14: bone 0 moves along
  // x, bone 1 along y. At weights of 0.5 the point ends at (0.28125, 0.28125); if one bone were
  // ignored, it would move along one axis only.
  p.SetMat4Array("u_Bones", 2, &bones[0][0]);
  const Mat4 identity = Mat4Identity();
  p.SetMat4("u_MVP", identity.data());
  p.SetMat4("u_Model", identity.data());
  p.SetVec4("u_Color", 1, 0, 0, 1);
  p.SetVec4("u_ObjColor", 1, 1, 1, 1);

  // Zeroed first, so the position is the origin and weights not set below add nothing.
  ModelVertex v{};
  v.normal[2] = 1;
  v.bone_slot0[0] = 0;
  v.bone_slot0[1] = 1;
  v.weight0[0] = 0.5f;
  v.weight0[1] = 0.5f;
  v.bone_slot1[0] = 47;  // a slot without weight adds nothing
  GLuint buffer = 0;
  gl().CreateBuffers(1, &buffer);
  gl().NamedBufferData(buffer, sizeof v, &v, GL_STATIC_DRAW);
  const GLuint vao = CreateModelVertexArray(buffer);
  gl().BindVertexArray(vao);
  // One vertex drawn as a point of the default size 1 lights a single pixel, so its place shows
  // the skinned position directly.
  gl().DrawArrays(GL_POINTS, 0, 1);
  gl().BindVertexArray(0);

  const std::vector<uint8_t> pixels = fb.ReadRgba();
  // The whole target is checked, so a point that lands elsewhere fails at both the pixel it missed
  // and the one it hit.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const uint8_t red = pixels[static_cast<size_t>((y * kSize + x) * 4)];
      EXPECT_EQ(red, (x == 20 && y == 20) ? 255 : 0) << x << "," << y;
    }
  gl().DeleteVertexArrays(1, &vao);
  gl().DeleteBuffers(1, &buffer);
}

}  // namespace
}  // namespace drev::render
