// The planar reflection of water: the opaque world mirrored about one water plane into a
// small target (256 wide, the window's aspect) that the water groups on that plane sample.
// Three target sizes stay cached so that alternating window shapes do not rebuild them.
#include <algorithm>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/world_renderer.h"

namespace drev::render {

// Makes reflection_ a target of exactly this size, from the cache if possible. reflection_ is only
// a copy of a cache entry's GL names; the cache slot is what gets deleted.
void WorldRenderer::EnsureReflectionTarget(int w, int h) {
  if (reflection_.framebuffer && reflection_.width == w && reflection_.height == h) return;
  for (ReflectionTarget& t : reflection_cache_) {
    if (t.framebuffer && t.width == w && t.height == h) {
      // The clock ticks only when the current target changes, so the current one holds the newest
      // stamp even though the early return above does not touch it.
      t.last_use = ++reflection_clock_;
      reflection_ = t;
      return;
    }
  }
  AssertRenderThread("WorldRenderer::EnsureReflectionTarget");
  const GLFunctions& gl = GL();
  GLint bound_fb = 0, bound_tex = 0;
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound_fb);
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound_tex);
  const uint32_t rebuild = reflection_rebuilds_ + 1;
  // Logs rebuilds 1 to 4, then every 256th.
  if (reflection_rebuilds_ < 4 || rebuild % 256 == 0)
    LogMessage(0, "[refl-fbo] rebuild %dx%d (was %dx%d, #%u)", w, h, reflection_.width, reflection_.height, rebuild);
  ReflectionTarget* slot = nullptr;
  for (ReflectionTarget& t : reflection_cache_)
    if (!t.framebuffer) {
      slot = &t;
      break;
    }
  if (!slot) {
    // With no empty slot the least recently selected target goes: stamps 4, 2 and 3 give up the
    // second slot.
    slot = &reflection_cache_[0];
    for (ReflectionTarget& t : reflection_cache_)
      if (t.last_use < slot->last_use) slot = &t;
  }
  if (slot->framebuffer) gl.DeleteFramebuffers(1, &slot->framebuffer);
  if (slot->colour) gl.DeleteTextures(1, &slot->colour);
  if (slot->depth) gl.DeleteRenderbuffers(1, &slot->depth);
  *slot = {};
  reflection_rebuilds_ = rebuild;

  ReflectionTarget t;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t.colour);
  gl.TextureStorage2D(t.colour, 1, GL_RGBA8, w, h);
  gl.TextureParameteri(t.colour, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(t.colour, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(t.colour, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(t.colour, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.CreateRenderbuffers(1, &t.depth);
  gl.NamedRenderbufferStorage(t.depth, GL_DEPTH_COMPONENT24, w, h);
  gl.CreateFramebuffers(1, &t.framebuffer);
  gl.NamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.colour, 0);
  gl.NamedFramebufferRenderbuffer(t.framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(bound_fb));
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_tex));
  t.width = w;
  t.height = h;
  t.last_use = ++reflection_clock_;
  *slot = t;
  reflection_ = t;
}

// Needs MergeReflectionPlanes first, since the plane indexes the merged list. Every failure
// returns before any binding, viewport or plane_ready is changed.
bool WorldRenderer::RenderPlanarReflection(const float* view, const float* projection, int plane, int vw, int vh) {
  if (!loaded_ || !view || !projection || plane < 0 || static_cast<size_t>(plane) >= merged_planes_.size())
    return false;
  const GLFunctions& gl = GL();
  // Both bindings come back: the sky pass inside may bind its target for reading too.
  GLint bound = 0, bound_read = 0;
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound_read);
  int height = 256;
  // Keeps the window's aspect: 1920x1080 gives 1080 * 256 / 1920 = 144. Windows wider than 4:1
  // stop at 64 rows, and an empty viewport keeps 256.
  if (vw >= 1 && vh >= 1) height = std::max(vh * 256 / vw, 64);
  EnsureReflectionTarget(256, height);
  if (!reflection_.framebuffer) return false;

  const float h = merged_planes_[static_cast<size_t>(plane)].height;
  // Column-major matrix for y' = 2h - y: with the water at 100, a point at 130 goes to 70. It is
  // applied to world points before the view.
  const Mat4 mirror = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2 * h, 0, 1};
  const Mat4 reflected = Mat4Multiply(view, mirror.data());
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, reflection_.framebuffer);
  gl.Viewport(0, 0, 256, height);
  gl.ClearColor(0, 0, 0, 1);
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Marks the nested draw as this plane's reflection; it must return to -1 so that later draws are
  // ordinary ones.
  reflection_pass_plane_ = plane;
  Draw(reflected.data(), projection, true, 1);
  reflection_pass_plane_ = -1;
  // Mirroring reverses triangle winding, so the counter-clockwise convention is set again for the
  // passes that follow.
  gl.FrontFace(GL_CCW);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(bound));
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound_read));
  // The viewport is set from the arguments, at origin 0, and not from a saved value.
  gl.Viewport(0, 0, vw, vh);
  // Published last, once the target holds a finished image.
  inputs_.plane_ready = plane;
  return true;
}

}  // namespace drev::render
