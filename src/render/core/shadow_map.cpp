#include "render/core/shadow_map.h"

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/shader_program.h"

namespace drev::render {
namespace {

// 0 means not made yet. The names mean something only in the context that made them or one sharing
// its objects.
uint32_t g_dummy = 0;
uint32_t g_dummy_array = 0;

void SetDepthCompare(GLuint t, GLint filter) {
  const GLFunctions& gl = GL();
  gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, filter);
  gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, filter);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(t, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  gl.TextureParameteri(t, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

GLuint DepthOnlyFramebuffer() {
  const GLFunctions& gl = GL();
  GLuint fbo = 0;
  gl.CreateFramebuffers(1, &fbo);
  // There is no colour attachment; a draw or read buffer that still named one could make the
  // framebuffer incomplete.
  gl.NamedFramebufferDrawBuffer(fbo, GL_NONE);
  gl.NamedFramebufferReadBuffer(fbo, GL_NONE);
  return fbo;
}

}  // namespace

bool ShadowMap::Init(uint32_t size) {
  // layers_ == 0 tells a 2D map from an array of the same size, so calling Init on an array
  // rebuilds it.
  if (framebuffer_ && size_ == size && layers_ == 0) return true;
  AssertRenderThread("ShadowMap::Init");
  Release();
  const GLFunctions& gl = GL();
  size_ = size;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &depth_texture_);
  gl.TextureStorage2D(depth_texture_, 1, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(size),
                      static_cast<GLsizei>(size));
  SetDepthCompare(depth_texture_, GL_LINEAR);
  framebuffer_ = DepthOnlyFramebuffer();
  gl.NamedFramebufferTexture(framebuffer_, GL_DEPTH_ATTACHMENT, depth_texture_, 0);
  const GLenum status = gl.CheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  LogMessage(1, "ShadowMap::Init(%d) INCOMPLETE status=0x%x glErr=0x%x", static_cast<int>(size), status,
             gl.GetError());
  // Zeroes framebuffer_ and size_ as well, so the next Init tries again instead of taking the
  // early return.
  Release();
  return false;
}

bool ShadowMap::InitSunArray(uint32_t size, uint32_t layers) {
  if (framebuffer_ && size_ == size && layers_ == layers) return true;
  AssertRenderThread("ShadowMap::InitSunArray");
  Release();
  const GLFunctions& gl = GL();
  gl.CreateTextures(GL_TEXTURE_2D_ARRAY, 1, &depth_texture_);
  gl.TextureStorage3D(depth_texture_, 1, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(size),
                      static_cast<GLsizei>(size), static_cast<GLsizei>(layers));
  SetDepthCompare(depth_texture_, GL_LINEAR);
  framebuffer_ = DepthOnlyFramebuffer();
  // Layer 0 is attached so that completeness can be checked; BeginLayer later swaps in the layer
  // to draw, and one framebuffer serves them all.
  gl.NamedFramebufferTextureLayer(framebuffer_, GL_DEPTH_ATTACHMENT, depth_texture_, 0, 0);
  const GLenum status = gl.CheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    LogMessage(1, "[shadow] sun array FBO incomplete: 0x%x", status);
    Release();
    return false;
  }
  // Recorded only once the framebuffer is complete; BeginLayer takes its viewport from size_.
  size_ = size;
  layers_ = layers;
  return true;
}

void ShadowMap::BeginPass(bool light_bias, bool clear) {
  const GLFunctions& gl = GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.Viewport(0, 0, static_cast<GLsizei>(size_), static_cast<GLsizei>(size_));
  gl.DepthMask(GL_TRUE);
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_POLYGON_OFFSET_FILL);
  // The offset pushes stored depths away from the light so that lit surfaces do not shadow
  // themselves. The first number scales with the polygon's slope, the second with the smallest
  // depth step.
  if (light_bias)
    gl.PolygonOffset(1.0f, 1.0f);
  else
    gl.PolygonOffset(2.0f, 4.0f);
  // Without the clear, new draws merge with the old depths under the depth test. The clear obeys
  // the scissor test, which is left as found, so an enabled scissor box limits it.
  if (!clear) return;
  gl.ClearDepth(1.0);
  gl.Clear(GL_DEPTH_BUFFER_BIT);
}

void ShadowMap::BeginLayer(uint32_t layer, bool clear) {
  const GLFunctions& gl = GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  // Replaces the attachment of the shared framebuffer, so layers are drawn one after another;
  // layer must be below layers_. Unlike BeginPass, this method leaves the depth test as found, and
  // GL writes no depth while it is off.
  gl.NamedFramebufferTextureLayer(framebuffer_, GL_DEPTH_ATTACHMENT, depth_texture_, 0, static_cast<GLint>(layer));
  gl.Viewport(0, 0, static_cast<GLsizei>(size_), static_cast<GLsizei>(size_));
  gl.DepthMask(GL_TRUE);  // a clear with depth writes off would clear nothing
  if (clear) {
    gl.ClearDepth(1.0);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
  }
  gl.Enable(GL_POLYGON_OFFSET_FILL);
  gl.PolygonOffset(2.0f, 4.0f);
}

void ShadowMap::EndPass() {
  const GLFunctions& gl = GL();
  gl.Disable(GL_POLYGON_OFFSET_FILL);
  gl.PolygonOffset(0.0f, 0.0f);
}

void ShadowMap::Release() {
  // Releasing an empty map skips the thread check, and the zeroing below makes a second call
  // delete nothing.
  if (framebuffer_ || depth_texture_) AssertRenderThread("ShadowMap::Release");
  const GLFunctions& gl = GL();
  if (framebuffer_) gl.DeleteFramebuffers(1, &framebuffer_);
  if (depth_texture_) gl.DeleteTextures(1, &depth_texture_);
  framebuffer_ = depth_texture_ = 0;
  size_ = layers_ = 0;
}

void BindStaticShadowMaps(ShaderProgram* program, const uint32_t* maps) {
  static const char* const kNames[4] = {"u_StaticShadowWorldMap", "u_StaticShadow1WorldMap",
                                        "u_StaticShadow2WorldMap", "u_StaticShadow3WorldMap"};
  const uint32_t dummy = DummyShadowTexture();
  const GLFunctions& gl = GL();
  for (int i = 0; i < 4; ++i) {
    if (program) program->SetInt(kNames[i], 11 + i);
    // For i = 2, u_StaticShadow2WorldMap reads unit 13, which gets maps[2] or the dummy. A null
    // maps gives all four units the dummy, so no depth-compare sampler is left with an unsuitable
    // texture.
    gl.BindTextureUnit(static_cast<GLuint>(11 + i), maps && maps[i] ? maps[i] : dummy);
  }
  gl.ActiveTexture(GL_TEXTURE0);
}

uint32_t DummyShadowTexture() {
  if (g_dummy == 0) {
    const GLFunctions& gl = GL();
    gl.CreateTextures(GL_TEXTURE_2D, 1, &g_dummy);
    gl.TextureStorage2D(g_dummy, 1, GL_DEPTH_COMPONENT24, 1, 1);
    // 1.0 is the farthest depth, so with LEQUAL every reference from 0 to 1 passes: 0.7 <= 1.0 is
    // lit.
    const float one = 1.0f;
    gl.TextureSubImage2D(g_dummy, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    SetDepthCompare(g_dummy, GL_LINEAR);
  }
  return g_dummy;
}

uint32_t DummyShadowArrayTexture() {
  if (g_dummy_array == 0) {
    const GLFunctions& gl = GL();
    gl.CreateTextures(GL_TEXTURE_2D_ARRAY, 1, &g_dummy_array);
    gl.TextureStorage3D(g_dummy_array, 1, GL_DEPTH_COMPONENT24, 1, 1, 1);
    // As a normalised unsigned integer, all bits set means exactly 1.0, the same far depth as in
    // the 2D dummy.
    const uint32_t far_depth = 0xFFFFFFFFu;
    gl.TextureSubImage3D(g_dummy_array, 0, 0, 0, 0, 1, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &far_depth);
    SetDepthCompare(g_dummy_array, GL_NEAREST);
  }
  return g_dummy_array;
}

void ResetDummyShadowTexturesForTest() { g_dummy = g_dummy_array = 0; }

}  // namespace drev::render
