/*
 * Exercises shadow maps on a live GL context: when targets are reused or rebuilt, what a depth
 * pass stores, what the dummy textures answer, and which texture units the static maps occupy.
 * Stored depth is judged by sampling it: LookupThrough draws with a comparison sampler into a
 * float target and returns one pixel, 1 for lit and 0 for shadowed. The tests hold plain GL names
 * across calls, so they see both a kept texture and a deleted one. Each map is released by hand
 * before its test ends.
 */
#include "render/core/shadow_map.h"

#include <gtest/gtest.h>

#include <string>

#include "render/core/shader_program.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

class ShadowMapTest : public drev::test::GLTest {};

// Draws one pixel-covering triangle that outputs the result of a shadow lookup at the
// reference depth through the given sampler declaration and lookup expression.
float LookupThrough(const std::string& sampler, const std::string& lookup, uint32_t texture, float reference) {
  // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), so one triangle covers the whole
  // clip square and no vertex buffer is needed.
  const char* vs =
      "#version 410 core\n"
      "void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }\n";
  const std::string fs = "#version 410 core\nuniform " + sampler + " u_Map;\nuniform float u_Ref;\nout vec4 o;\n"
                         "void main() { o = vec4(" + lookup + "); }\n";
  ShaderProgram p;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // float can't do.
  EXPECT_TRUE(p.Build(vs, fs.c_str())) << p.LastError();
  drev::test::TestFramebuffer fb(2, 2, GL_RGBA32F);
  p.Use();
  p.SetInt("u_Map", 0);
  p.SetFloat("u_Ref", reference);
  const GLFunctions& gl = GL();
  gl.BindTextureUnit(0, texture);
  // The core profile refuses to draw without a bound vertex array, even though this shader reads
  // no attributes.
  GLuint vao = 0;
  gl.CreateVertexArrays(1, &vao);
  gl.BindVertexArray(vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.DeleteVertexArrays(1, &vao);
  const float value = fb.PixelFloat(0, 0)[0];
  p.Destroy();
  return value;
}

TEST_F(ShadowMapTest, MapsAreKeptAtTheirSizeAndRebuiltForAnother) {
  ShadowMap map;
  ASSERT_TRUE(map.Init(256));
  const uint32_t fbo = map.Framebuffer(), tex = map.DepthTexture();
  EXPECT_EQ(gl().CheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // A second Init at the same size must be a no-op for the GL objects: both names stay as they
  // were.
  ASSERT_TRUE(map.Init(256));
  EXPECT_EQ(map.Framebuffer(), fbo);
  EXPECT_EQ(map.DepthTexture(), tex);
  ASSERT_TRUE(map.Init(512));
  EXPECT_EQ(map.Size(), 512u);
  // Holds only when the old texture is really deleted and its name isn't handed to the 512 one.
  EXPECT_FALSE(gl().IsTexture(tex));
  map.Release();

  ShadowMap sun;
  ASSERT_TRUE(sun.InitSunArray(128, 3));
  const uint32_t array = sun.DepthTexture();
  ASSERT_TRUE(sun.InitSunArray(128, 3));
  EXPECT_EQ(sun.DepthTexture(), array);
  // The size stays 128 and only the layer count drops from 3 to 2, which alone must force a
  // rebuild.
  ASSERT_TRUE(sun.InitSunArray(128, 2));
  EXPECT_EQ(sun.Layers(), 2u);
  EXPECT_FALSE(gl().IsTexture(array));
  // Completeness is asked between BeginLayer and EndPass for both layers, so whatever is attached
  // for that layer is what gets checked.
  for (uint32_t layer = 0; layer < 2; ++layer) {
    sun.BeginLayer(layer);
    EXPECT_EQ(gl().CheckNamedFramebufferStatus(sun.Framebuffer(), GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    sun.EndPass();
  }
  sun.Release();
}

TEST_F(ShadowMapTest, DepthDrawnInAPassComparesAgainstTheReference) {
  ShadowMap map;
  ASSERT_TRUE(map.Init(64));
  // Passing true turns polygon offset on for the pass; EndPass has to turn it off again, or later
  // drawing would inherit the bias.
  map.BeginPass(true);
  EXPECT_TRUE(gl().IsEnabled(GL_POLYGON_OFFSET_FILL));
  // A depth-only triangle over the map at clip z 0: stored depth 0.5 (the offset adds a
  // little).
  ShaderProgram depth;
  ASSERT_TRUE(depth.Build(
      "#version 410 core\nvoid main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : "
      "-1.0, 0.0, 1.0); }\n",
      "#version 410 core\nvoid main() {}\n"));
  depth.Use();
  GLuint vao = 0;
  gl().CreateVertexArrays(1, &vao);
  gl().BindVertexArray(vao);
  gl().DrawArrays(GL_TRIANGLES, 0, 3);
  gl().BindVertexArray(0);
  gl().DeleteVertexArrays(1, &vao);
  map.EndPass();
  EXPECT_FALSE(gl().IsEnabled(GL_POLYGON_OFFSET_FILL));
  depth.Destroy();
  gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
  // The third coordinate is the reference depth. References of 0.4 and 0.6 stand 0.1 to either
  // side of the stored 0.5, which leaves room for the small offset.
  const std::string lookup = "texture(u_Map, vec3(0.5, 0.5, u_Ref))";
  EXPECT_EQ(LookupThrough("sampler2DShadow", lookup, map.DepthTexture(), 0.4f), 1.0f);  // in front: lit
  EXPECT_EQ(LookupThrough("sampler2DShadow", lookup, map.DepthTexture(), 0.6f), 0.0f);  // behind: shadowed
  map.Release();
}

TEST_F(ShadowMapTest, DummiesAlwaysCompareAsLit) {
  // 0.999 is the hard case: a dummy storing any depth clearly short of the far plane would shadow
  // it.
  for (float reference : {0.0f, 0.5f, 0.999f}) {
    EXPECT_EQ(LookupThrough("sampler2DShadow", "texture(u_Map, vec3(0.3, 0.7, u_Ref))", DummyShadowTexture(),
                            reference),
              1.0f);
    // An array lookup takes the layer third (here 0) and moves the reference to the fourth
    // coordinate.
    EXPECT_EQ(LookupThrough("sampler2DArrayShadow", "texture(u_Map, vec4(0.3, 0.7, 0.0, u_Ref))",
                            DummyShadowArrayTexture(), reference),
              1.0f);
  }
}

TEST_F(ShadowMapTest, StaticWorldMapsGoToUnitsElevenToFourteenWithDummiesForGaps) {
  ShadowMap maps[3];
  for (ShadowMap& m : maps) ASSERT_TRUE(m.Init(32));
  // The gap sits before the last map, so a binder that packed the maps together would put maps[2]
  // on unit 13 and fail.
  const uint32_t given[4] = {maps[0].DepthTexture(), maps[1].DepthTexture(), 0, maps[2].DepthTexture()};
  ShaderProgram p;
  std::string fs = "#version 410 core\nout vec4 o;\n";
  for (const char* n : {"u_StaticShadowWorldMap", "u_StaticShadow1WorldMap", "u_StaticShadow2WorldMap",
                        "u_StaticShadow3WorldMap"})
    fs += std::string("uniform sampler2DShadow ") + n + ";\n";
  // All four samplers feed the output; an unused one could be dropped by the linker and would have
  // no location to query below.
  fs += "void main() { o = vec4(texture(u_StaticShadowWorldMap, vec3(0.5)) + texture(u_StaticShadow1WorldMap, "
        "vec3(0.5)) + texture(u_StaticShadow2WorldMap, vec3(0.5)) + texture(u_StaticShadow3WorldMap, vec3(0.5))); }\n";
  ASSERT_TRUE(p.Build("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n", fs.c_str())) << p.LastError();
  p.Use();
  BindStaticShadowMaps(&p, given);
  GLint active = 0;
  // Read before the loop below changes the active unit: the binder must leave unit 0 selected.
  gl().GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  const uint32_t expected[4] = {given[0], given[1], DummyShadowTexture(), given[3]};
  const char* names[4] = {"u_StaticShadowWorldMap", "u_StaticShadow1WorldMap", "u_StaticShadow2WorldMap",
                          "u_StaticShadow3WorldMap"};
  for (int i = 0; i < 4; ++i) {
    // GL_TEXTURE_BINDING_2D reports on the active unit only, so each unit is selected before its
    // query. For i = 2 that is unit 13, where the dummy is expected.
    gl().ActiveTexture(static_cast<GLenum>(GL_TEXTURE11 + i));
    GLint bound = 0;
    gl().GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), expected[i]) << "unit " << 11 + i;
    GLint unit = -1;
    gl().GetUniformiv(p.Program(), p.UniformLocation(names[i]), &unit);
    EXPECT_EQ(unit, 11 + i);
  }
  gl().ActiveTexture(GL_TEXTURE0);
  // Both the program and the map list may be null. Unit 12 held maps[1] until now, so finding the
  // dummy there shows that the call replaced it.
  BindStaticShadowMaps(nullptr, nullptr);  // no maps: the dummy everywhere
  gl().ActiveTexture(GL_TEXTURE12);
  GLint bound = 0;
  gl().GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), DummyShadowTexture());
  gl().ActiveTexture(GL_TEXTURE0);
  for (int i = 11; i <= 14; ++i) gl().BindTextureUnit(static_cast<GLuint>(i), 0);
  p.Destroy();
  for (ShadowMap& m : maps) m.Release();
}

}  // namespace
}  // namespace drev::render
