/*
 * Draws plain and textured rectangles in target pixels, with the origin at the top left. Begin
 * sets the projection and blend state, the draw calls follow, and End switches back to
 * depth-tested drawing. Each rectangle takes its uniforms from SetCommon and its vertices from
 * EmitQuad, which overwrites one small shared buffer. The GL objects are made on first use and
 * live until Release.
 */
#include "render/core/drawer_2d.h"

#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/shader_sources.h"

namespace drev::render {
namespace {

// Vertex: position 3, texture coordinate 2, normal 3 floats.
constexpr int kFloatsPerVertex = 8;
constexpr GLsizei kStride = kFloatsPerVertex * sizeof(float);
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void Drawer2D::EnsureInit() {
  if (initialised_) return;
  AssertRenderThread("Drawer2D::Init");
  // A failed build leaves no program: every rectangle then draws nothing.
  program_.Build(EmbeddedShaderSource("basic.vert"), EmbeddedShaderSource("basic.frag"));
  model_location_ = program_.UniformLocation("u_Model");
  view_projection_location_ = program_.UniformLocation("u_ViewProjection");
  color_location_ = program_.UniformLocation("u_Color");
  use_texture_location_ = program_.UniformLocation("u_UseTexture");
  texture_location_ = program_.UniformLocation("u_Texture");

  const GLFunctions& gl = GL();
  gl.CreateVertexArrays(1, &vertex_array_);
  gl.CreateBuffers(1, &vertex_buffer_);
  // Room for one rectangle: 6 vertices of 32 bytes, 192 in all, exactly what EmitQuad writes each
  // time.
  gl.NamedBufferData(vertex_buffer_, 6 * kStride, nullptr, GL_DYNAMIC_DRAW);
  gl.VertexArrayVertexBuffer(vertex_array_, 0, vertex_buffer_, 0, kStride);
  const GLuint sizes[3] = {3, 2, 3};
  GLuint offset = 0;
  // The attributes follow one another within the vertex, at byte offsets 0, 12 and 20.
  for (GLuint a = 0; a < 3; ++a) {
    gl.EnableVertexArrayAttrib(vertex_array_, a);
    gl.VertexArrayAttribFormat(vertex_array_, a, static_cast<GLint>(sizes[a]), GL_FLOAT, GL_FALSE,
                               offset * sizeof(float));
    gl.VertexArrayAttribBinding(vertex_array_, a, 0);
    offset += sizes[a];
  }
  initialised_ = true;
}

void Drawer2D::Begin(int target_width, int target_height) {
  EnsureInit();
  // A size of zero or less becomes 1 to keep the divisions below finite.
  const float w = target_width > 0 ? static_cast<float>(target_width) : 1.0f;
  const float h = target_height > 0 ? static_cast<float>(target_height) : 1.0f;
  for (float& e : projection_) e = 0.0f;
  // Maps pixels to clip space with y pointing down: on an 800 by 600 target, x = 400 gives 0, y =
  // 0 gives 1 and y = 600 gives -1.
  projection_[0] = 2.0f / w;
  projection_[5] = -2.0f / h;
  projection_[10] = -1.0f;
  projection_[12] = -1.0f;
  projection_[13] = 1.0f;
  projection_[15] = 1.0f;
  const GLFunctions& gl = GL();
  gl.Disable(GL_DEPTH_TEST);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Drawer2D::SetCommon(float r, float g, float b, float a, int use_texture) {
  program_.Use();
  program_.SetMat4(model_location_, kIdentity);
  program_.SetMat4(view_projection_location_, projection_);
  program_.SetVec4(color_location_, r, g, b, a);
  program_.SetInt(use_texture_location_, use_texture);
}

void Drawer2D::FillRect(float x, float y, float w, float h, float r, float g, float b, float a) {
  if (w <= 0 || h <= 0) return;
  EnsureInit();
  SetCommon(r, g, b, a, 0);
  EmitQuad(x, y, w, h, 0, 0, 1, 1);
}

void Drawer2D::FillRectAdditive(float x, float y, float w, float h, float r, float g, float b) {
  const GLFunctions& gl = GL();
  // Source and target colours are summed without regard to alpha, so a fainter glow needs smaller
  // r, g and b. The usual blending is put back afterwards because later rectangles rely on it.
  gl.BlendFunc(GL_ONE, GL_ONE);
  if (w > 0 && h > 0) FillRect(x, y, w, h, r, g, b, 1.0f);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Drawer2D::DrawTexture(uint32_t texture, float x, float y, float w, float h, float s0, float t0, float s1,
                           float t1, float r, float g, float b, float a) {
  // Without Begin there is no vertex array to draw with.
  if (w <= 0 || h <= 0 || !initialised_) return;
  SetCommon(r, g, b, a, 1);
  program_.SetInt(texture_location_, 0);
  const GLFunctions& gl = GL();
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  EmitQuad(x, y, w, h, s0, t0, s1, t1);
}

// Two triangles share the top-left and bottom-right corners. (s0, t0) belongs to the first and
// (s1, t1) to the second, so swapping s0 and s1 mirrors the picture.
void Drawer2D::EmitQuad(float x, float y, float w, float h, float s0, float t0, float s1, float t1) {
  const float v[6][kFloatsPerVertex] = {
      {x, y, 0, s0, t0, 0, 0, 1},         {x + w, y, 0, s1, t0, 0, 0, 1}, {x + w, y + h, 0, s1, t1, 0, 0, 1},
      {x, y, 0, s0, t0, 0, 0, 1},         {x + w, y + h, 0, s1, t1, 0, 0, 1},
      {x, y + h, 0, s0, t1, 0, 0, 1},
  };
  const GLFunctions& gl = GL();
  gl.BindVertexArray(vertex_array_);
  gl.NamedBufferSubData(vertex_buffer_, 0, sizeof v, v);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  gl.BindVertexArray(0);
}

// Sets fixed values and does not restore what was active before Begin; a caller that had blending
// on must enable it again.
void Drawer2D::End() {
  const GLFunctions& gl = GL();
  gl.Disable(GL_BLEND);
  gl.Enable(GL_DEPTH_TEST);
}

void Drawer2D::Release() {
  if (!initialised_) return;
  AssertRenderThread("Drawer2D::Release");
  const GLFunctions& gl = GL();
  gl.DeleteBuffers(1, &vertex_buffer_);
  gl.DeleteVertexArrays(1, &vertex_array_);
  vertex_buffer_ = vertex_array_ = 0;
  program_.Destroy();
  model_location_ = view_projection_location_ = color_location_ = use_texture_location_ = texture_location_ = -1;
  // Lets the next Begin or FillRect build everything anew; until then DrawTexture draws nothing.
  initialised_ = false;
}

}  // namespace drev::render
