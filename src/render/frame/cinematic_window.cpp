/*
 * Creates and owns the GL objects for a stereo pair of screen images and shrinks each image into a
 * small blurred spill texture. The screen targets have to exist before BuildSpill is called for an
 * eye; BuildSpill then makes the blur chain itself when needed. Both eyes share the depth buffer
 * and the intermediate levels, so each eye's spill must be finished before the next overwrites
 * them. A target set that comes out incomplete releases all the objects and sets a flag that stops
 * further attempts at that set.
 */
#include "render/frame/cinematic_window.h"

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"

namespace drev::engine {
namespace {

// Storage is immutable with a single level, so a new size needs a new texture. The plain linear
// minification filter matters too: the default one expects mipmaps and would leave the texture
// incomplete.
uint32_t MakeTexture(int width, int height) {
  const auto& gl = drev::render::GL();
  uint32_t t = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t);
  gl.TextureStorage2D(t, 1, GL_RGBA8, width, height);
  gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// A framebuffer on the texture; true when complete.
bool MakeFramebuffer(uint32_t texture, uint32_t depth, uint32_t* framebuffer) {
  const auto& gl = drev::render::GL();
  gl.CreateFramebuffers(1, framebuffer);
  gl.NamedFramebufferTexture(*framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
  // A depth of 0 makes a colour-only framebuffer, which is what the blur and spill targets use.
  if (depth) gl.NamedFramebufferRenderbuffer(*framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  return gl.CheckNamedFramebufferStatus(*framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Names are zeroed after deletion, so a second call does nothing and the Ensure methods see the
// targets as absent.
template <int N>
void Delete(uint32_t (&framebuffers)[N], uint32_t (&textures)[N]) {
  const auto& gl = drev::render::GL();
  for (int i = 0; i < N; ++i) {
    if (framebuffers[i]) gl.DeleteFramebuffers(1, &framebuffers[i]);
    if (textures[i]) gl.DeleteTextures(1, &textures[i]);
    framebuffers[i] = textures[i] = 0;
  }
}

}  // namespace

// For example 1280 at level 3 gives 160 and 960 gives 120, while a source of 1 at level 2 shifts
// to 0 and is raised to 1, because texture storage cannot have a zero side.
int CineLevelSize(int source, int level) {
  const int size = source >> level;
  return size < 1 ? 1 : size;
}

bool VrCinematicTargets::EnsureScreenTargets() {
  if (screen_failed_) return false;
  // The first eye's framebuffer stands for the whole set: both eyes are made in one call, and a
  // failure zeroes them together.
  if (screen_fb_[0]) return true;
  drev::render::AssertRenderThread("EnsureCineScreenTargets");
  const auto& gl = drev::render::GL();
  gl.CreateRenderbuffers(1, &depth_);
  gl.NamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, kWidth, kHeight);
  bool complete = true;
  for (int eye = 0; eye < 2; ++eye) {
    screen_tex_[eye] = MakeTexture(kWidth, kHeight);
    // MakeFramebuffer stands left of the && so that it still runs for the second eye after the
    // first has failed.
    complete = MakeFramebuffer(screen_tex_[eye], depth_, &screen_fb_[eye]) && complete;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (complete) return true;
  LogMessage(1, "F1117: cine screen RTs incomplete (%dx%d) \xE2\x80\x94 falling back to the legacy panel", kWidth,
             kHeight);
  Release();
  screen_failed_ = true;
  return false;
}

bool VrCinematicTargets::EnsureBlurTargets(int width, int height) {
  if (width < 1 || height < 1 || spill_disabled_) return false;
  // Checking the first level is enough, since the others follow from it by further halving.
  // Sources 1280 and 1281 both give 640 and share one chain. The last spill framebuffer is tested
  // as well because it is created last.
  if (level_fb_[0] && spill_fb_[1] && level_w_[0] == CineLevelSize(width, 1) && level_h_[0] == CineLevelSize(height, 1))
    return true;
  drev::render::AssertRenderThread("EnsureCineBlurTargets");
  Delete(level_fb_, level_tex_);
  Delete(spill_fb_, spill_tex_);
  bool complete = true;
  for (int level = 0; level < 3; ++level) {
    level_w_[level] = CineLevelSize(width, level + 1);
    level_h_[level] = CineLevelSize(height, level + 1);
    level_tex_[level] = MakeTexture(level_w_[level], level_h_[level]);
    complete = MakeFramebuffer(level_tex_[level], 0, &level_fb_[level]) && complete;
  }
  for (int eye = 0; eye < 2; ++eye) {
    spill_tex_[eye] = MakeTexture(level_w_[2], level_h_[2]);
    complete = MakeFramebuffer(spill_tex_[eye], 0, &spill_fb_[eye]) && complete;
  }
  drev::render::GL().BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (complete) return true;
  LogMessage(1, "F1117: cine blur targets incomplete (%dx%d src) \xE2\x80\x94 spill disabled", width, height);
  // This frees the screen targets as well, but screen_failed_ stays clear, so EnsureScreenTargets
  // can build them again.
  Release();
  spill_disabled_ = true;
  return false;
}

bool VrCinematicTargets::BuildSpill(int eye) {
  if (!screen_fb_[eye] || !EnsureBlurTargets(kWidth, kHeight)) {
    if (spill_tex_[eye]) {
      drev::render::GL().DeleteTextures(1, &spill_tex_[eye]);
      spill_tex_[eye] = 0;
    }
    return false;
  }
  const auto& gl = drev::render::GL();
  // Three linear halvings: a cheap blur, an eighth of the size on each side.
  gl.BlitNamedFramebuffer(screen_fb_[eye], level_fb_[0], 0, 0, kWidth, kHeight, 0, 0, level_w_[0], level_h_[0],
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // At an exact halving each linear sample falls between four pixels and averages them: 1280 x 960
  // goes to 640 x 480, 320 x 240 and 160 x 120. The last step writes straight into the eye's own
  // spill target, so the shared levels can be reused for the other eye.
  gl.BlitNamedFramebuffer(level_fb_[0], level_fb_[1], 0, 0, level_w_[0], level_h_[0], 0, 0, level_w_[1], level_h_[1],
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
  gl.BlitNamedFramebuffer(level_fb_[1], spill_fb_[eye], 0, 0, level_w_[1], level_h_[1], 0, 0, level_w_[2],
                          level_h_[2], GL_COLOR_BUFFER_BIT, GL_LINEAR);
  gl.BindFramebuffer(GL_FRAMEBUFFER, spill_fb_[eye]);
  // Only alpha is writable during this clear, which makes the spill fully opaque and leaves its
  // blurred colour alone. The mask is context state, so it has to be restored or later draws would
  // write no colour.
  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// The failure flags are left as they are, so releasing does not re-enable a set that failed.
// Destroying the object frees no GL names; call this on the GL thread first.
void VrCinematicTargets::Release() {
  Delete(screen_fb_, screen_tex_);
  Delete(level_fb_, level_tex_);
  Delete(spill_fb_, spill_tex_);
  if (depth_) drev::render::GL().DeleteRenderbuffers(1, &depth_);
  depth_ = 0;
  for (int level = 0; level < 3; ++level) level_w_[level] = level_h_[level] = 0;
}

}  // namespace drev::engine
