/*
 * Manages two offscreen targets for a menu, draws textured triangles through the particle
 * renderer, and builds and draws coloured lines for pointer poses. VrMenuTargets needs a
 * successful Ensure before Bind, and Finish after the drawing to put back the colour mask and the
 * default framebuffer. BuildPointerLineVertices produces the six-float vertices that
 * VrPointerLines::Draw uploads, so the layout set in EnsurePrograms must match it. GL objects are
 * created on first need, and Release zeroes their names so that they can be created again.
 */
#include "render/frame/menu_panel.h"

#include "app/base/log.h"
#include "engine/world/rotation_ops.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/program_library.h"
#include "render/frame/particle_renderer.h"

namespace drev::engine {

// Multiplies view by projection as row-major matrices, which in GL's column-major reading is
// projection * view. The out array must not overlap either input, since elements are written while
// the inputs are still being read.
void EyeViewProjection(const float view[16], const float projection[16], float out[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += view[4 * i + k] * projection[4 * k + j];
      out[4 * i + j] = s;
    }
}

// The first framebuffer name marks whether targets exist. Texture storage from TextureStorage2D
// cannot be resized, so another size releases everything and starts anew.
bool VrMenuTargets::Ensure(int width, int height) {
  if (framebuffers_[0]) {
    if (width == width_ && height == height_) return true;
    Release();
  }
  drev::render::AssertRenderThread("EnsureMenuRenderTarget");
  const auto& gl = drev::render::GL();
  bool complete = true;
  for (int i = 0; i < 2; ++i) {
    gl.CreateTextures(GL_TEXTURE_2D, 1, &textures_[i]);
    gl.TextureStorage2D(textures_[i], 1, GL_RGBA8, width, height);
    gl.TextureParameteri(textures_[i], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TextureParameteri(textures_[i], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TextureParameteri(textures_[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TextureParameteri(textures_[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.CreateRenderbuffers(1, &depths_[i]);
    gl.NamedRenderbufferStorage(depths_[i], GL_DEPTH24_STENCIL8, width, height);
    gl.CreateFramebuffers(1, &framebuffers_[i]);
    gl.NamedFramebufferTexture(framebuffers_[i], GL_COLOR_ATTACHMENT0, textures_[i], 0);
    gl.NamedFramebufferRenderbuffer(framebuffers_[i], GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depths_[i]);
    // Each target's own status: a second target that works says nothing of the first.
    complete = complete && gl.CheckNamedFramebufferStatus(framebuffers_[i], GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) {
    LogMessage(2, "F299 menu render target incomplete (%dx%d)", width, height);
    // Frees both targets, even a complete one, so the next Ensure starts from nothing and tries
    // again.
    Release();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

// Skips names that are 0, so a second call deletes nothing. It also runs on a resize, which
// therefore clears stereo_ as well.
void VrMenuTargets::Release() {
  const auto& gl = drev::render::GL();
  for (int i = 0; i < 2; ++i) {
    if (framebuffers_[i]) gl.DeleteFramebuffers(1, &framebuffers_[i]);
    if (depths_[i]) gl.DeleteRenderbuffers(1, &depths_[i]);
    if (textures_[i]) gl.DeleteTextures(1, &textures_[i]);
    framebuffers_[i] = depths_[i] = textures_[i] = 0;
  }
  width_ = height_ = 0;
  stereo_ = false;
}

void VrMenuTargets::Bind(int i, bool clear) {
  const auto& gl = drev::render::GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
  gl.Viewport(0, 0, width_, height_);
  // Scissor and the write masks also apply to Clear, so they are set before it; a leftover scissor
  // box would leave part of the target uncleared.
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_FRAMEBUFFER_SRGB);
  gl.DepthMask(GL_TRUE);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (clear) {
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Alpha writes stop after the clear has set alpha to 1, so blended drawing cannot make the menu
  // texture transparent.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void VrMenuTargets::Finish() {
  const auto& gl = drev::render::GL();
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DrawVrMenuQuad(ParticleRenderer& particles, uint32_t texture, const float view_projection[16],
                    const float* vertices, int vertex_count) {
  if (!texture || vertex_count < 3) return;
  drev::render::GL().Disable(GL_DEPTH_TEST);
  particles.DrawTriangles(texture, view_projection, vertices, vertex_count, 0, false);
}

namespace {

// Writes one vertex of position and colour, 6 floats or 24 bytes, and returns where the next one
// goes.
float* Vertex(float* out, const KRVector& p, float r, float g, float b) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
  out[3] = r;
  out[4] = g;
  out[5] = b;
  return out + 6;
}

// Turns the axis by the pose's orientation and steps that far from its position; a negative length
// goes the opposite way.
KRVector Along(const PointerPose& pose, const KRVector& axis, float length) {
  KRVector d;
  drev::compat::QuatRotate(pose.orientation, axis, d);
  return {pose.position.x + d.x * length, pose.position.y + d.y * length, pose.position.z + d.z * length};
}

}  // namespace

// Returns the vertex count: 2 for the aim line, 4 for the grip cross, 6 for both, which fills all
// 36 floats, and 0 when neither pose is valid. The aim line runs 10 units along the pose's own -Z
// axis, and each grip arm spans 0.1 units around the grip position.
int BuildPointerLineVertices(const PointerPose& aim, const PointerPose& grip, float out[36]) {
  float* v = out;
  if (aim.valid) {
    v = Vertex(v, aim.position, 1, 1, 1);
    v = Vertex(v, Along(aim, {0, 0, -1}, 10.0f), 1, 1, 1);
  }
  if (grip.valid) {
    v = Vertex(v, Along(grip, {1, 0, 0}, -0.05f), 1, 0.3f, 0.3f);
    v = Vertex(v, Along(grip, {1, 0, 0}, 0.05f), 1, 0.3f, 0.3f);
    v = Vertex(v, Along(grip, {0, 1, 0}, -0.05f), 0.3f, 1, 0.3f);
    v = Vertex(v, Along(grip, {0, 1, 0}, 0.05f), 0.3f, 1, 0.3f);
  }
  return static_cast<int>((v - out) / 6);
}

// program_ marks the setup as done. If the build fails it stays 0, so the next Draw tries again.
bool VrPointerLines::EnsurePrograms() {
  if (program_) return true;
  drev::render::AssertRenderThread("EnsureVrLinePrograms");
  program_ = drev::render::BuildNamedProgramVariant("vrline", false);
  if (!program_) return false;
  const auto& gl = drev::render::GL();
  mvp_ = gl.GetUniformLocation(program_, "u_mvp");
  alpha_ = gl.GetUniformLocation(program_, "u_alpha");
  gl.CreateVertexArrays(1, &vao_);
  gl.CreateBuffers(1, &vbo_);
  gl.NamedBufferData(vbo_, 36 * sizeof(float), nullptr, GL_STREAM_DRAW);
  // The stride of 24 bytes is one vertex: position at offset 0, colour at offset 12.
  gl.VertexArrayVertexBuffer(vao_, 0, vbo_, 0, 24);
  gl.EnableVertexArrayAttrib(vao_, 0);
  gl.VertexArrayAttribFormat(vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
  gl.VertexArrayAttribBinding(vao_, 0, 0);
  gl.EnableVertexArrayAttrib(vao_, 1);
  gl.VertexArrayAttribFormat(vao_, 1, 3, GL_FLOAT, GL_FALSE, 12);
  gl.VertexArrayAttribBinding(vao_, 1, 0);
  return true;
}

void VrPointerLines::Draw(const float view_projection[16], const float* vertices, int count) {
  // The buffer holds 36 floats, so 6 vertices are the most it can take, and fewer than 2 make no
  // line. EnsurePrograms comes last so that a rejected count creates nothing.
  if (count < 2 || count > 6 || !EnsurePrograms()) return;
  const auto& gl = drev::render::GL();
  gl.UseProgram(program_);
  gl.Uniform1f(alpha_, 1.0f);
  gl.UniformMatrix4fv(mvp_, 1, GL_FALSE, view_projection);
  gl.NamedBufferSubData(vbo_, 0, static_cast<GLsizeiptr>(count) * 24, vertices);
  gl.BindVertexArray(vao_);
  gl.DrawArrays(GL_LINES, 0, count);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
}

void VrPointerLines::Release() {
  const auto& gl = drev::render::GL();
  if (vao_) gl.DeleteVertexArrays(1, &vao_);
  if (vbo_) gl.DeleteBuffers(1, &vbo_);
  if (program_) gl.DeleteProgram(program_);
  vao_ = vbo_ = program_ = 0;
}

}  // namespace drev::engine
