// Mirrors of the world pass: at most four visible mirror surfaces a frame, each rendered
// from its reflected camera into a layer per eye of one small array target, then drawn
// with the "mirror" program sampling that layer at the fragment's screen position.
#include <algorithm>

#include "app/base/log.h"
#include "render/core/frustum.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/program_library.h"
#include "render/core/sampler_units.h"
#include "render/core/shader_preamble.h"
#include "render/core/texture_manager.h"
#include "render/core/world_renderer.h"

namespace drev::render {
namespace {

// Width and height in texels of the square colour layers and of the depth buffer. The viewport
// used while filling them must match, so all three read this constant.
constexpr int kMirrorTargetSize = 512;

}  // namespace

// Lists the draw groups that are mirrors and gets the programs that draw them. A world with no
// mirrors succeeds without asking for a program; false means that a needed program could not be
// had. Programs that are already valid are kept, so a second call only rebuilds the list.
bool WorldRenderer::InitMirrors() {
  mirror_surfaces_.clear();
  for (size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i].mirror != kNotMirror) mirror_surfaces_.push_back(static_cast<uint32_t>(i));
  if (mirror_surfaces_.empty()) return true;
  // Room for every mirror at once: collecting the visible ones each frame allocates nothing.
  visible_mirrors_.reserve(mirror_surfaces_.size());
  mirror_coverage_.reserve(mirror_surfaces_.size());
  mirror_order_.reserve(mirror_surfaces_.size());
  if (!mirror_program_.Valid()) mirror_program_.Adopt(TakeProgram("mirror", false));
  if (!mirror_program_.Valid()) return false;
  ApplySamplerUnits(mirror_program_, MirrorSamplerUnits());
  // With multiview both variants are needed: RenderMirrors falls back to the single-view one
  // whenever it is given no second eye.
  if (HasMultiview2()) {
    if (!mirror_multiview_program_.Valid()) mirror_multiview_program_.Adopt(TakeProgram("mirror", true));
    if (!mirror_multiview_program_.Valid()) return false;
    ApplySamplerUnits(mirror_multiview_program_, MirrorSamplerUnits());
  }
  return true;
}

// Deletes the target and empties the lists. Zeroing the names matters, as RenderMirrors builds a
// new target only when mirror_framebuffer_ is 0.
void WorldRenderer::ReleaseMirrors() {
  const GLFunctions& gl = GL();
  if (mirror_framebuffer_) gl.DeleteFramebuffers(1, &mirror_framebuffer_);
  if (mirror_colour_) gl.DeleteTextures(1, &mirror_colour_);
  if (mirror_depth_) gl.DeleteRenderbuffers(1, &mirror_depth_);
  mirror_framebuffer_ = mirror_colour_ = mirror_depth_ = 0;
  mirror_surfaces_.clear();
  visible_mirrors_.clear();
  mirror_pass_ = false;
  mirror_program_.Reset();
  mirror_multiview_program_.Reset();
}

// Finds the mirrors either eye can see and works out their reflected cameras. The result is a
// member that the next call overwrites and that RenderMirrors reads, so this must run first in a
// frame, with the same matrices. Without a loaded world, with portals switched off or with no
// first eye the list comes back empty.
const std::vector<MirrorView>& WorldRenderer::CollectVisibleMirrors(const float* v0, const float* p0,
                                                                    const float* v1, const float* p1) {
  visible_mirrors_.clear();
  mirror_coverage_.clear();
  if (!loaded_ || !inputs_.draw_portals || !v0 || !p0) return visible_mirrors_;
  const int eyes = v1 && p1 ? 2 : 1;
  const float* views[2] = {v0, v1};
  const float* projections[2] = {p0, p1};
  Mat4 vps[2];
  Frustum frusta[2];
  for (int e = 0; e < eyes; ++e) {
    vps[e] = Mat4Multiply(projections[e], views[e]);
    frusta[e] = FrustumFromMatrix(vps[e].data());
  }
  // The visible set is not consulted while a reflected view is being drawn.
  const bool pvs = visibility_.HasPvs() && visibility_.Valid() && !mirror_pass_;

  for (uint32_t index : mirror_surfaces_) {
    const WorldDrawGroup& g = groups_[index];
    if (pvs && !IsGroupVisible(g)) continue;
    MirrorView view;
    view.surface = index;
    if (g.model_state >= 0) {
      // A state index past the end of the list skips the mirror instead of reading out of range.
      if (static_cast<size_t>(g.model_state) >= model_states_.size()) continue;
      const WorldModelState& s = model_states_[static_cast<size_t>(g.model_state)];
      if (!s.visible || s.sky) continue;
      // A moving model counts only if its state was stamped in this frame; otherwise its matrix is
      // left from an earlier one. A frame counter of 0 turns the test off.
      if (!s.is_static && inputs_.frame_counter != 0 && s.frame_stamp != inputs_.frame_counter) continue;
      std::copy(s.model, s.model + 16, view.model);
    }
    // Plane and bounds are stored in model space, while the frustum and the reflection need them
    // in world space.
    const PlaneEquation plane = TransformPlane({g.plane[0], g.plane[1], g.plane[2], g.plane[3]}, view.model);
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    // The bits of c choose minimum or maximum for each axis: c = 5 takes bounds 3, 1 and 5, that
    // is maximum x, minimum y, maximum z. All eight corners are transformed because a rotation can
    // make any of them the new extreme.
    for (int c = 0; c < 8; ++c) {
      const float corner[3] = {g.bounds[(c & 1) ? 3 : 0], g.bounds[(c & 2) ? 4 : 1], g.bounds[(c & 4) ? 5 : 2]};
      const auto p = Mat4TransformPoint(view.model, corner);
      for (int k = 0; k < 3; ++k) {
        mn[k] = std::min(mn[k], p[k]);
        mx[k] = std::max(mx[k], p[k]);
      }
    }
    float coverage = 0;
    bool any = false;
    for (int e = 0; e < eyes; ++e) {
      if (!AabbInFrustum(frusta[e], mn, mx)) continue;
      // Fails for an eye on or behind the mirror plane, so a mirror seen from its back is dropped
      // for that eye.
      if (!ReflectViewAboutPlane(plane, views[e], projections[e], view.reflected_view[e],
                                 view.reflected_projection[e]))
        continue;
      view.eye_visible[e] = 1;
      // The rectangle comes from the real camera yet also fits the reflected one: points on the
      // mirror plane are their own reflections and land on the same screen position in both.
      // Cropping to it spends the whole target on the part of the screen the mirror covers.
      view.sample[e] = ProjectedBoxRect(vps[e].data(), mn, mx);
      float cropped[16];
      MirrorCropProjection(view.reflected_projection[e], view.sample[e], cropped);
      std::copy(cropped, cropped + 16, view.reflected_projection[e]);
      // The larger of the two eyes' values ranks the mirror, so one that is big in a single eye is
      // not pushed out.
      coverage = std::max(coverage, ProjectedBoxCoverage(vps[e].data(), mn, mx));
      any = true;
    }
    if (!any) continue;
    // Both lists grow together, so an index from SelectTopMirrors fits either of them.
    mirror_coverage_.push_back(coverage);
    visible_mirrors_.push_back(view);
  }

  SelectTopMirrors(mirror_coverage_, &mirror_order_);
  if (mirror_order_.size() != visible_mirrors_.size()) {
    // The chosen views moved down in place, in index order (each to a place at or before its
    // own): a new vector here would allocate every frame and leave the kept room too small.
    std::sort(mirror_order_.begin(), mirror_order_.end());
    size_t kept = 0;
    // With mirrors 4 and 1 chosen out of six, the sorted order is 1, 4: entry 1 moves to place 0,
    // then entry 4 to place 1. Unsorted, entry 4 would go to place 0 and entry 1 to place 1, and
    // in other cases a view could be overwritten before it was moved.
    for (uint32_t i : mirror_order_) visible_mirrors_[kept++] = visible_mirrors_[i];
    visible_mirrors_.resize(kept);
  }
  return visible_mirrors_;
}

// Draws the views left by the last CollectVisibleMirrors call. The mirror_pass_ test stops a
// mirror seen inside a mirror from starting this again and overwriting the target in use.
void WorldRenderer::RenderMirrors(const float* v0, const float* p0, const ObjectPass& objects, const float* v1,
                                  const float* p1) {
  if (!loaded_ || mirror_pass_ || !inputs_.draw_portals || visible_mirrors_.empty() || !v0 || !p0) return;
  AssertRenderThread("WorldRenderer::RenderMirrors");
  const GLFunctions& gl = GL();
  // Two eyes need the multiview program; without it only the first eye is handled.
  const int eyes = v1 && p1 && mirror_multiview_program_.Valid() ? 2 : 1;
  // Captured before the first state change, so each later way out can hand the caller's state
  // back.
  GlStateSnapshot saved;
  saved.Capture();

  // The target is made when a mirror is first visible, so a world whose mirrors are never seen
  // pays nothing for it.
  if (!mirror_framebuffer_) {
    gl.ActiveTexture(GL_TEXTURE2);
    gl.CreateTextures(GL_TEXTURE_2D_ARRAY, 1, &mirror_colour_);
    // Two layers, one for each eye. A single depth buffer is enough because it is cleared before
    // each eye is drawn.
    gl.TextureStorage3D(mirror_colour_, 1, GL_RGBA8, kMirrorTargetSize, kMirrorTargetSize, 2);
    gl.TextureParameteri(mirror_colour_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TextureParameteri(mirror_colour_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TextureParameteri(mirror_colour_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TextureParameteri(mirror_colour_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.CreateRenderbuffers(1, &mirror_depth_);
    gl.NamedRenderbufferStorage(mirror_depth_, GL_DEPTH_COMPONENT24, kMirrorTargetSize, kMirrorTargetSize);
    gl.CreateFramebuffers(1, &mirror_framebuffer_);
    gl.NamedFramebufferTextureLayer(mirror_framebuffer_, GL_COLOR_ATTACHMENT0, mirror_colour_, 0, 0);
    gl.NamedFramebufferRenderbuffer(mirror_framebuffer_, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mirror_depth_);
    if (gl.CheckNamedFramebufferStatus(mirror_framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      LogMessage(2, "Mirror render target is incomplete");
      gl.DeleteFramebuffers(1, &mirror_framebuffer_);
      gl.DeleteTextures(1, &mirror_colour_);
      gl.DeleteRenderbuffers(1, &mirror_depth_);
      // Zeroed names make the next call try again; this frame draws no mirror surfaces.
      mirror_framebuffer_ = mirror_colour_ = mirror_depth_ = 0;
      saved.Restore();
      return;
    }
    ++mirror_target_creations_;
  }

  Mat4 vps[2] = {Mat4Multiply(p0, v0), Mat4Multiply(p0, v0)};
  if (eyes == 2) vps[1] = Mat4Multiply(p1, v1);

  // Each mirror is rendered and then drawn at once, since the next one reuses the same two layers.
  for (const MirrorView& mirror : visible_mirrors_) {
    for (int e = 0; e < eyes; ++e) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, mirror_framebuffer_);
      gl.NamedFramebufferTextureLayer(mirror_framebuffer_, GL_COLOR_ATTACHMENT0, mirror_colour_, 0, e);
      gl.Viewport(0, 0, kMirrorTargetSize, kMirrorTargetSize);
      // A clear obeys the scissor test and the write masks, so these are set before it. They are
      // set again for each eye because the surface draw below leaves another viewport and depth
      // range.
      gl.Disable(GL_SCISSOR_TEST);
      gl.Disable(GL_STENCIL_TEST);
      gl.Enable(GL_DEPTH_TEST);
      gl.DepthMask(GL_TRUE);
      gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl.DepthRange(0.0, 1.0);
      gl.ClearColor(0, 0, 0, 1);
      gl.ClearDepth(1.0);
      gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      // Skipped only after the clear: the layer of an eye that cannot see the mirror is then black
      // and does not show the previous mirror's picture.
      if (!mirror.eye_visible[e]) continue;
      // Set around the nested draws only, so that code they reach can tell it is inside a
      // reflection.
      mirror_pass_ = true;
      // The caller's objects are drawn between the two world calls. Depth testing is switched on
      // again after them, as the callback may have left it off.
      Draw(mirror.reflected_view[e], mirror.reflected_projection[e], true, 1);
      if (objects) objects(mirror.reflected_view[e], mirror.reflected_projection[e]);
      gl.Enable(GL_DEPTH_TEST);
      Draw(mirror.reflected_view[e], mirror.reflected_projection[e], true, 2);
      mirror_pass_ = false;
    }

    // Back to the caller's framebuffers and viewport, where the surface itself is drawn with the
    // unreflected matrices.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved.draw_framebuffer));
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved.read_framebuffer));
    gl.Viewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
    gl.DepthRange(saved.depth_range[0], saved.depth_range[1]);
    gl.Enable(GL_DEPTH_TEST);
    // Less-or-equal lets the surface pass where the same depth has already been written.
    gl.DepthFunc(GL_LEQUAL);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_STENCIL_TEST);
    ShaderProgram& p = eyes == 2 ? mirror_multiview_program_ : mirror_program_;
    p.Use();
    if (eyes == 2) {
      // The two matrices lie back to back, first eye first, as one uniform array.
      float both[32];
      std::copy(vps[0].begin(), vps[0].end(), both);
      std::copy(vps[1].begin(), vps[1].end(), both + 16);
      p.SetMat4Array("u_ViewProjection", 2, both);
    } else {
      p.SetMat4("u_ViewProjection", vps[0].data());
    }
    const WorldDrawGroup& g = groups_[mirror.surface];
    p.SetMat4("u_Model", mirror.model);
    p.SetVec4("u_SampleTransform[0]", mirror.sample[0][0], mirror.sample[0][1], mirror.sample[0][2],
              mirror.sample[0][3]);
    p.SetVec4("u_SampleTransform[1]", mirror.sample[1][0], mirror.sample[1][1], mirror.sample[1][2],
              mirror.sample[1][3]);
    // These unit numbers must agree with the BindTextureUnit calls below.
    p.SetInt("u_Reflection", 2);
    p.SetInt("u_Texture", 0);
    p.SetInt("u_Lightmap", 1);
    p.SetInt("u_Overlay", (g.mirror & 0x8000) ? 1 : 0);
    const bool lightmapped = g.lightmap_page >= 0 && static_cast<size_t>(g.lightmap_page) < lightmap_pages_.size();
    p.SetInt("u_UseLightmap", lightmapped ? 1 : 0);
    const float* colour = nullptr;
    // A group without a usable model state is drawn with plain white.
    if (g.model_state >= 0 && static_cast<size_t>(g.model_state) < model_states_.size())
      colour = model_states_[static_cast<size_t>(g.model_state)].colour;
    if (colour) p.SetVec4("u_Color", colour[0], colour[1], colour[2], colour[3]);
    else p.SetVec4("u_Color", 1, 1, 1, 1);
    const uint32_t texture = GroupTexture(g) ? GroupTexture(g) : DefaultWhiteTexture();
    gl.BindTextureUnit(0, texture);
    // Without a lightmap the base texture fills unit 1 too, so the sampler has a texture bound
    // although u_UseLightmap is 0.
    gl.BindTextureUnit(1, lightmapped ? lightmap_pages_[static_cast<size_t>(g.lightmap_page)] : texture);
    gl.BindTextureUnit(2, mirror_colour_);
    gl.BindVertexArray(vertex_array_);
    gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(g.first_vertex), static_cast<GLsizei>(g.vertex_count));
  }
  saved.Restore();
}

}  // namespace drev::render
