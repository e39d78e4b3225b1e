// The sky pass: sky objects seen from a sky camera that moves with the eye inside the sky
// room, or the "SkyBox" model around the eye; drawn behind the stencil marks the world
// draw left on sky-portal surfaces, or into the sky-portal target without a stencil.
#include <algorithm>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/core/world_renderer.h"

namespace drev::render {
namespace {

using T = WorldUniformTable;

// The culling switch and mode from before a sky draw, kept so that what CullSky sets does not
// carry over into later draws.
struct CullState {
  bool on = false;
  GLint mode = GL_BACK;
};

CullState SaveCull() {
  CullState s;
  s.on = GL().IsEnabled(GL_CULL_FACE);
  GL().GetIntegerv(GL_CULL_FACE_MODE, &s.mode);
  return s;
}

void RestoreCull(const CullState& s) {
  const GLFunctions& gl = GL();
  // The mode is put back even when culling was off: GL keeps it apart from the switch, so a later
  // Enable would otherwise cull with the sky's mode.
  gl.CullFace(static_cast<GLenum>(s.mode));
  gl.Enable(GL_CULL_FACE);
  if (!s.on) gl.Disable(GL_CULL_FACE);
}

// Sky draws cull back faces, except in a reflection, mirror or shadow pass, which draws
// both sides.
void CullSky(bool both_sides) {
  const GLFunctions& gl = GL();
  if (both_sides) {
    gl.Disable(GL_CULL_FACE);
  } else {
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
  }
}

}  // namespace

// Sky objects count only with a sky definition, because their camera is placed from its boxes; the
// sky box surfaces need nothing else.
bool WorldRenderer::SkyHasSomethingToDraw() const {
  return (sky_.present && !sky_objects_.empty()) || !sky_box_surfaces_.empty();
}

// A program keeps its uniform values from one draw to the next, so whatever the last world draw
// switched on has to be switched off here. Both stencil and portal paths call this after Use and
// before drawing.
void WorldRenderer::DisableWorldExtras(ShaderProgram& p, const WorldUniformTable& t) {
  for (int k : {T::kNumDynLights, T::kShadowLightMask, T::kStaticShadowOn, T::kStaticShadow1On, T::kStaticShadow2On,
                T::kStaticShadow3On, T::kEnvSphere, T::kDetailOn, T::kReflOn})
    p.SetInt(t.at[k], 0);
  p.SetInt("u_SunCount", 0);
  // Nothing of the last world draw's clipping or caustics reaches the sky.
  p.SetInt(t.at[T::kClipBelowOn], 0);
  p.SetInt("u_CausticOn", 0);
}

// Expects the program in use, the vertex array bound, the alpha mode uniform at 0 and blending
// off. Objects are drawn in the order of sky_objects_, and since the callers turn the depth test
// off, that order decides what covers what. Blending is left as the last group needed it, so
// callers turn it off afterwards.
void WorldRenderer::DrawSkyObjects(ShaderProgram& p, const WorldUniformTable& t, bool count_draws) {
  const GLFunctions& gl = GL();
  // Mirrors the alpha mode now set in GL, across all objects, so state changes only when a group
  // differs from the one before. It starts at 0 to match what the callers set; any other start
  // would let a first group skip its change.
  int mode = 0;
  for (uint32_t index : sky_objects_) {
    // An index past the end of the model states has no matrix to draw with, so the object is
    // passed over.
    if (index >= model_states_.size()) continue;
    p.SetMat4(t.at[T::kModel], model_states_[index].model);
    if (panning_sky_on_ && panning_sky_texture_ == 0) panning_sky_texture_ = LoadPanningSkyTexture();
    for (const WorldDrawGroup& g : groups_) {
      if (g.model_state != static_cast<int32_t>(index)) continue;
      if (g.alpha_mode != mode) {
        mode = g.alpha_mode;
        p.SetInt(t.at[T::kAlphaMode], mode);
        if (mode == kAlphaBlend) {
          gl.Enable(GL_BLEND);
          gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else if (mode == kAlphaAdditive) {
          gl.Enable(GL_BLEND);
          // Additive groups add their colour at full strength; source alpha does not scale it,
          // unlike in the blend case.
          gl.BlendFunc(GL_ONE, GL_ONE);
        } else {
          gl.Disable(GL_BLEND);
        }
      }
      p.SetVec4("u_TexPan", 0, 0, TexturePanOffset(g.pan_u, inputs_.scene_time),
                TexturePanOffset(g.pan_v, inputs_.scene_time));
      const uint32_t texture = GroupTexture(g);
      // A group without a texture is neither drawn nor counted. The alpha mode it may have set is
      // already recorded in mode, so the next group still compares correctly.
      if (!texture) continue;
      p.SetInt(t.at[T::kUseTexture], 1);
      gl.ActiveTexture(GL_TEXTURE0);
      gl.BindTexture(GL_TEXTURE_2D, texture);
      gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(g.first_vertex), static_cast<GLsizei>(g.vertex_count));
      if (count_draws) ++stats_.groups_drawn;
    }
  }
}

// Fills the marked portal pixels of the current target, with the sky objects if there are any,
// else with the sky box. It has to follow the world draw, which leaves the marks and the count
// tested first: with no portal drawn there is nothing to fill. With multiview, one set of draws
// serves both eyes through a pair of matrices.
void WorldRenderer::DrawSkyThroughStencil(const float* v0, const float* p0, const float* v1, const float* p1,
                                          bool multiview) {
  if (stats_.portal_stencil_draws == 0) return;
  const bool objects = sky_.present && !sky_objects_.empty();
  if (!objects && sky_box_surfaces_.empty()) return;
  const GLFunctions& gl = GL();
  const int eyes = multiview ? 2 : 1;
  // A missing second view or projection falls back to the first, so both entries can be read.
  const float* views[2] = {v0, v1 ? v1 : v0};
  const float* projections[2] = {p0, p1 ? p1 : p0};
  Mat4 vps[2];
  std::array<float, 3> sky_cameras[2];
  for (int e = 0; e < eyes; ++e) {
    Mat4 view;
    if (objects) {
      const auto eye = ViewEyePosition(views[e]);
      // world_extents_ holds the minimum corner in its first three floats and the maximum in the
      // next three. Each eye gets its own sky camera, which gives near sky objects depth in
      // stereo.
      sky_cameras[e] = SkyCameraPosition(sky_, world_extents_, world_extents_ + 3, eye.data());
      view = ViewWithEyeAt(views[e], sky_cameras[e].data());
    } else {
      // The box is seen from its centre whatever the eye's position, so it turns with the head but
      // shows no parallax.
      view = ViewWithEyeAt(views[e], sky_box_centre_.data());
    }
    vps[e] = Mat4Multiply(projections[e], view.data());
  }

  gl.Enable(GL_STENCIL_TEST);
  // Passes only where the stencil is exactly 1. The zero mask and the KEEP operations leave the
  // marks as they are, so overlapping sky groups all see the same ones.
  gl.StencilFunc(GL_EQUAL, 1, 0xFF);
  gl.StencilMask(0);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // With depth neither tested nor written, the world's depth cannot hide the sky, and the sky
  // leaves that depth unchanged.
  gl.Disable(GL_DEPTH_TEST);
  gl.DepthMask(GL_FALSE);
  gl.Disable(GL_BLEND);
  // Has to come before CullSky, which overwrites the state being saved.
  const CullState cull = SaveCull();
  CullSky(reflection_pass_plane_ >= 0 || mirror_pass_ || inputs_.shadow_pass);

  // Sky draws have every shadow and light off: the program without shadows.
  const WorldUniformTable* table = nullptr;
  ShaderProgram* program = WorldProgram(0, multiview, &table);
  if (!program) return;
  ShaderProgram& p = *program;
  const WorldUniformTable& t = *table;
  p.Use();
  p.SetVec4(t.at[T::kColor], 1, 1, 1, 1);
  p.SetInt("u_Texture", 0);
  p.SetInt(t.at[T::kAlphaMode], 0);
  p.SetFloat(t.at[T::kAlphaRef], 0.01f);
  DisableWorldExtras(p, t);
  if (multiview) {
    // The shader's array takes both matrices back to back: the first eye in floats 0 to 15, the
    // second in 16 to 31.
    float both[32];
    std::copy(vps[0].begin(), vps[0].end(), both);
    std::copy(vps[1].begin(), vps[1].end(), both + 16);
    p.SetMat4Array("u_ViewProjection", 2, both);
  } else {
    p.SetMat4("u_ViewProjection", vps[0].data());
  }
  gl.BindVertexArray(vertex_array_);

  if (objects) {
    // Lightmapping stays on for sky objects, with a neutral map on unit 1 in place of whatever
    // lightmap was bound there.
    const uint32_t neutral = NeutralLightmap();
    p.SetInt("u_Lightmap", 1);
    p.SetInt(t.at[T::kUseLightmap], 1);
    gl.BindTextureUnit(1, neutral);
    gl.ActiveTexture(GL_TEXTURE0);
    // Fog is measured from the sky camera, not the real eye, because the objects drawn lie in the
    // sky room.
    ApplyFogUniforms(p, world_ready_ && fog_.sky_enable, sky_cameras[0].data(), fog_.colour, fog_.sky_near,
                     fog_.sky_far, SkyFogDistanceScale(sky_));
    DrawSkyObjects(p, t, true);
  } else {
    const Mat4 identity = Mat4Identity();
    p.SetInt(t.at[T::kUseLightmap], 0);
    // BindTexture in the loop below acts on the active unit, which has to be the one u_Texture
    // reads.
    gl.ActiveTexture(GL_TEXTURE0);
    p.SetMat4(t.at[T::kModel], identity.data());
    p.SetInt("u_FogEnable", 0);
    for (const WorldDrawGroup& g : sky_box_surfaces_) {
      p.SetVec4("u_TexPan", 0, 0, TexturePanOffset(g.pan_u, inputs_.scene_time),
                TexturePanOffset(g.pan_v, inputs_.scene_time));
      const uint32_t texture = GroupTexture(g);
      if (texture) {
        p.SetInt(t.at[T::kUseTexture], 1);
        // White is set again for each textured group, since an untextured one before it leaves its
        // flat blue in the uniform.
        p.SetVec4(t.at[T::kColor], 1, 1, 1, 1);
        gl.BindTexture(GL_TEXTURE_2D, texture);
      } else {
        p.SetInt(t.at[T::kUseTexture], 0);
        p.SetVec4(t.at[T::kColor], 0.4f, 0.6f, 0.9f, 1.0f);
      }
      gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(g.first_vertex), static_cast<GLsizei>(g.vertex_count));
      ++stats_.groups_drawn;
    }
  }

  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_BLEND);
  gl.Enable(GL_DEPTH_TEST);
  // Depth writes have to come back on, as a later depth clear also obeys this mask.
  gl.DepthMask(GL_TRUE);
  RestoreCull(cull);
  gl.BindVertexArray(0);
}

// The counterpart of DrawSkyThroughStencil for the sky-portal target. Sky objects win over the sky
// box here too; the box is handed to sky_portal_ as a plain list of textures and vertex ranges.
void WorldRenderer::DrawSkyPass(const float* v0, const float* p0, int x, int y, int width, int height,
                                const float* v1, const float* p1) {
  if (!sky_pass_logged_) {
    sky_pass_logged_ = true;
    LogMessage(0, "[sky-pass] hasDef=%d wmIdx=%zu groups=%zu mv=%d vp=%dx%d", sky_.present ? 1 : 0,
               sky_objects_.size(), sky_box_surfaces_.size(), 0, width, height);
  }
  if (sky_.present && !sky_objects_.empty()) {
    DrawSkyObjectsToPortal(v0, p0, x, y, width, height);
    return;
  }
  if (sky_box_surfaces_.empty()) return;
  // A member list, cleared and refilled on each call so that its memory is reused.
  std::vector<SkyDrawItem>& items = sky_items_;
  items.clear();
  for (const WorldDrawGroup& g : sky_box_surfaces_) items.push_back({GroupTexture(g), g.first_vertex, g.vertex_count});
  const WorldUniformTable* table = nullptr;
  ShaderProgram* program = WorldProgram(0, false, &table);
  if (!program) return;
  program->Use();
  DisableWorldExtras(*program, *table);
  program->SetInt("u_FogEnable", 0);
  program->SetVec4("u_TexPan", 0, 0, 0, 0);
  sky_portal_.RenderSkyScene(items.data(), static_cast<int>(items.size()), vertex_array_, program, v0, p0,
                             sky_box_centre_.data(), x, y, width, height);
}

// Sets up the same kind of state as the stencil path, but between BeginSkyPass and EndSkyPass and
// for a single view. Its draws are left out of stats_.groups_drawn.
void WorldRenderer::DrawSkyObjectsToPortal(const float* v0, const float* p0, int x, int y, int width, int height) {
  const uint32_t neutral = NeutralLightmap();
  const float fog_scale = SkyFogDistanceScale(sky_);
  // When the pass does not begin, returning is enough: no culling, depth or blend state has been
  // changed here yet.
  if (!sky_portal_.BeginSkyPass(x, y, width, height)) return;
  const GLFunctions& gl = GL();
  const CullState cull = SaveCull();
  CullSky(reflection_pass_plane_ >= 0 || mirror_pass_ || inputs_.shadow_pass);
  gl.Disable(GL_DEPTH_TEST);
  gl.DepthMask(GL_FALSE);
  gl.Disable(GL_BLEND);

  const WorldUniformTable* table = nullptr;
  ShaderProgram* program = WorldProgram(0, false, &table);
  if (!program) return;
  ShaderProgram& p = *program;
  const WorldUniformTable& t = *table;
  p.Use();
  p.SetVec4(t.at[T::kColor], 1, 1, 1, 1);
  p.SetInt("u_Texture", 0);
  p.SetInt("u_Lightmap", 1);
  p.SetInt(t.at[T::kUseLightmap], 1);
  p.SetInt(t.at[T::kAlphaMode], 0);
  p.SetVec4("u_TexPan", 0, 0, 0, 0);
  DisableWorldExtras(p, t);
  BindShadowTextures(p);
  gl.BindTextureUnit(1, neutral);
  gl.BindVertexArray(vertex_array_);

  sky_portal_.SelectLayer(0);
  const auto eye = ViewEyePosition(v0);
  const auto sky_camera = SkyCameraPosition(sky_, world_extents_, world_extents_ + 3, eye.data());
  const Mat4 view = ViewWithEyeAt(v0, sky_camera.data());
  const Mat4 vp = Mat4Multiply(p0, view.data());
  p.SetMat4("u_ViewProjection", vp.data());
  ApplyFogUniforms(p, world_ready_ && fog_.sky_enable, sky_camera.data(), fog_.colour, fog_.sky_near, fog_.sky_far,
                   fog_scale);
  p.SetInt(t.at[T::kAlphaMode], 0);
  gl.Disable(GL_BLEND);
  DrawSkyObjects(p, t, false);

  gl.DepthMask(GL_TRUE);
  gl.Enable(GL_DEPTH_TEST);
  gl.Disable(GL_BLEND);
  RestoreCull(cull);
  gl.BindVertexArray(0);
  sky_portal_.EndSkyPass();
}

}  // namespace drev::render
