/*
 * Draws the sky scene into an offscreen target, then draws portal surfaces with that target's
 * colour texture bound. RenderSkyScene gets a target from EnsureFbo, draws between BeginSkyPass
 * and EndSkyPass, and gives the caller's framebuffer and viewport back; DrawPortal uses the
 * current target, so it comes afterwards and also needs BuildProgram to have succeeded. Targets
 * are kept in a pool by width and height, so a change of size need not rebuild them.
 */
#include "render/core/sky_portal.h"

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/shader_sources.h"

namespace drev::render {

bool SkyPortal::BuildProgram() {
  return program_.Build(EmbeddedShaderSource("skyportal.vert"), EmbeddedShaderSource("skyportal.frag"));
}

// Copies the names only; the pool entry stays the owner, which is why other methods delete through
// pool_ and merely zero these fields.
void SkyPortal::MakeCurrent(const SkyTarget& t) {
  framebuffer_ = t.framebuffer;
  colour_texture_ = t.colour_texture;
  depth_buffer_ = t.depth_buffer;
  width_ = t.width;
  height_ = t.height;
}

// The reset at the end marks the slot as free and makes a second call delete nothing.
void SkyPortal::DeleteTarget(SkyTarget* t) {
  const GLFunctions& gl = GL();
  if (t->framebuffer) gl.DeleteFramebuffers(1, &t->framebuffer);
  if (t->colour_texture) gl.DeleteTextures(1, &t->colour_texture);
  if (t->depth_buffer) gl.DeleteRenderbuffers(1, &t->depth_buffer);
  *t = {};
}

void SkyPortal::EnsureFbo(int width, int height) {
  // No new stamp is needed here: a target gets the highest stamp when it becomes current, and
  // later stamps go to targets that replace it.
  if (framebuffer_ && width_ == width && height_ == height) return;
  // Views that alternate between two sizes, say 1280x720 and 640x360, find both here and rebuild
  // neither.
  for (SkyTarget& t : pool_) {
    if (t.framebuffer && t.width == width && t.height == height) {
      t.last_use = ++use_clock_;
      MakeCurrent(t);
      return;
    }
  }
  if (width <= 0 || height <= 0) {
    // No target for an empty viewport: the sky pass then draws nothing.
    framebuffer_ = colour_texture_ = depth_buffer_ = 0;
    width_ = height_ = 0;
    return;
  }
  AssertRenderThread("SkyPortal::EnsureFbo");
  SkyTarget* slot = nullptr;
  for (SkyTarget& t : pool_) {
    if (!t.framebuffer) {
      slot = &t;
      break;
    }
  }
  if (!slot) {
    // Reached only when every slot is taken. The smallest stamp loses: with stamps 5, 3 and 8 the
    // second target is evicted.
    slot = &pool_[0];
    for (SkyTarget& t : pool_)
      if (t.last_use < slot->last_use) slot = &t;
  }
  // The evicted target may be the current one.
  if (slot->framebuffer && slot->framebuffer == framebuffer_) framebuffer_ = colour_texture_ = depth_buffer_ = 0;
  // For a free slot there is nothing to delete; an evicted one must give up its GL objects before
  // the slot is overwritten.
  DeleteTarget(slot);

  ++rebuild_count_;
  const GLFunctions& gl = GL();
  SkyTarget t;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t.colour_texture);
  gl.TextureStorage2D(t.colour_texture, 1, GL_RGBA8, width, height);
  gl.TextureParameteri(t.colour_texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(t.colour_texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Depth is only tested during the sky pass and not sampled afterwards, so a renderbuffer is
  // enough.
  gl.CreateRenderbuffers(1, &t.depth_buffer);
  gl.NamedRenderbufferStorage(t.depth_buffer, GL_DEPTH_COMPONENT24, width, height);
  gl.CreateFramebuffers(1, &t.framebuffer);
  gl.NamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.colour_texture, 0);
  gl.NamedFramebufferRenderbuffer(t.framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth_buffer);
  LogMessage(0, "[sky-fbo] rebuild mode=2d %dx%d (#%u)", width, height, rebuild_count_);
  t.width = width;
  t.height = height;
  t.last_use = ++use_clock_;
  *slot = t;
  MakeCurrent(t);
}

bool SkyPortal::BeginSkyPass(int x, int y, int width, int height) {
  const GLFunctions& gl = GL();
  GLint bound = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EnsureFbo(width, height);
  // On false nothing has been bound or saved, so the caller must not go on to EndSkyPass.
  if (!framebuffer_) return false;
  saved_framebuffer_ = static_cast<uint32_t>(bound);
  // The viewport to restore comes from the arguments, not from GL, so the caller must pass the one
  // it wants back. The pass itself draws at origin 0, 0 because the target is exactly width by
  // height.
  saved_viewport_[0] = x;
  saved_viewport_[1] = y;
  saved_viewport_[2] = width;
  saved_viewport_[3] = height;
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.Viewport(0, 0, width_, height_);
  gl.ClearColor(0, 0, 0, 0);
  gl.DepthMask(GL_TRUE);  // a depth clear with writes off would clear nothing
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

// Puts back framebuffer and viewport only; the clear colour and the enabled depth writes stay as
// BeginSkyPass set them.
void SkyPortal::EndSkyPass() {
  const GLFunctions& gl = GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, saved_framebuffer_);
  gl.Viewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3]);
}

void SkyPortal::RenderSkyScene(const SkyDrawItem* items, int count, uint32_t vertex_array,
                               ShaderProgram* world_program, const float* view, const float* projection,
                               const float centre[3], int x, int y, int width, int height) {
  if (!world_program || !view || !projection || !centre) return;
  if (!BeginSkyPass(x, y, width, height)) return;
  const GLFunctions& gl = GL();
  // Culling stays off and depth testing on after the return, and the world program and vertex
  // array stay bound; a caller that needs other state sets it again.
  gl.Disable(GL_CULL_FACE);
  gl.Enable(GL_DEPTH_TEST);
  world_program->Use();
  world_program->SetVec4("u_Color", 1, 1, 1, 1);
  world_program->SetInt("u_Texture", 0);
  world_program->SetInt("u_UseLightmap", 0);
  world_program->SetInt("u_AlphaMode", 0);
  gl.BindVertexArray(vertex_array);
  const Mat4 view_projection = Mat4Multiply(projection, view);
  world_program->SetMat4("u_ViewProjection", view_projection.data());
  const std::array<float, 3> eye = ViewEyePosition(view);
  // Moves the sky's centre onto the eye, so the sky travels with the viewer and shows no parallax.
  // With eye (100, 20, 0) and centre (10, 0, 0) the shift is (90, 20, 0), which takes the centre
  // to (100, 20, 0).
  const Mat4 model = Mat4Translation(eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]);
  world_program->SetMat4("u_Model", model.data());
  // Null items skip the draws, but the target has been cleared by then, so no earlier sky remains
  // in it.
  for (int i = 0; i < count && items; ++i) {
    const SkyDrawItem& item = items[i];
    if (item.texture) {
      world_program->SetInt("u_UseTexture", 1);
      // Set again for each textured item, since an untextured one before it leaves its blue in
      // u_Color.
      world_program->SetVec4("u_Color", 1, 1, 1, 1);
      gl.BindTextureUnit(0, item.texture);
    } else {
      world_program->SetInt("u_UseTexture", 0);
      world_program->SetVec4("u_Color", 0.4f, 0.6f, 0.9f, 1.0f);
    }
    gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(item.first_vertex), static_cast<GLsizei>(item.vertex_count));
  }
  EndSkyPass();
}

// Draws from the vertex array and into the framebuffer the caller has bound. After an empty
// viewport colour_texture_ is 0, so no sky texture is bound.
void SkyPortal::DrawPortal(uint32_t first_vertex, uint32_t vertex_count, const float* view_projection,
                           const float* model, int screen_width, int screen_height) {
  program_.Use();
  program_.SetMat4("u_Model", model);
  program_.SetMat4("u_ViewProjection", view_projection);
  program_.SetInt("u_SkyBuffer", 0);
  program_.SetFloat("u_ScreenSizeX", static_cast<float>(screen_width));
  program_.SetFloat("u_ScreenSizeY", static_cast<float>(screen_height));
  const GLFunctions& gl = GL();
  // BindTexture acts on the active unit, so unit 0 is selected first, to match the 0 given to
  // u_SkyBuffer.
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, colour_texture_);
  gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(first_vertex), static_cast<GLsizei>(vertex_count));
}

void SkyPortal::ReleaseTargets() {
  bool any = false;
  // The thread check applies only if some target exists, so releasing an empty pool does not run
  // it.
  for (const SkyTarget& t : pool_) any = any || t.framebuffer;
  if (any) AssertRenderThread("SkyPortal::ReleaseTargets");
  for (SkyTarget& t : pool_) DeleteTarget(&t);
  framebuffer_ = colour_texture_ = depth_buffer_ = 0;
  width_ = height_ = 0;
}

// Targets come back on demand in EnsureFbo, but the program does not: BuildProgram must run again
// before the next DrawPortal.
void SkyPortal::Destroy() {
  ReleaseTargets();
  program_.Destroy();
}

}  // namespace drev::render
