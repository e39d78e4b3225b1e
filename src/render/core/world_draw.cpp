// The world draw: both passes of one view (or two views at once with multiview), the
// stencil marks of the sky portals, and the lighting, shadow and fog uniforms.
#include <algorithm>
#include <cstdio>

#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/gpu_pass_timers.h"
#include "render/core/mat4.h"
#include "render/core/shadow_map.h"
#include "render/core/texture_manager.h"
#include "render/core/world_renderer.h"

namespace drev::render {
namespace {

using T = WorldUniformTable;

// The last value sent of each per-group uniform and binding, for one draw call.
struct DrawCache {
  // The starting values match no real setting, so the first group sends its own. 64 bits let -1
  // differ from the whole range of 32-bit texture names.
  int64_t texture = -1, page = -1;
  int use_texture = -1, use_lightmap = -1, alpha_mode = -1, cull = -1;
  float alpha_ref = -1;
  // -2 and not -1, because a negative model_state is a real case, a group without a model, and its
  // identity matrix must still be sent.
  int64_t state = -2;
  float colour[4] = {-1, -1, -1, -1};
  int env = -1, detail = -1, refl = -1;
  int64_t detail_texture = -1;
  float detail_scale[2] = {-1, -1};
};

// Asks the framebuffer bound for drawing at this moment, so the answer holds only until another
// one is bound.
bool FramebufferHasStencil() {
  const GLFunctions& gl = GL();
  GLint bound = 0;
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  // The default framebuffer names its stencil buffer differently from a framebuffer object.
  const GLenum attachment = bound == 0 ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
  GLint type = GL_NONE;
  gl.GetNamedFramebufferAttachmentParameteriv(static_cast<GLuint>(bound), attachment,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  GLint bits = 0;
  // The size may be asked only of an attachment that exists; otherwise GL raises an error.
  if (type != GL_NONE)
    gl.GetNamedFramebufferAttachmentParameteriv(static_cast<GLuint>(bound), attachment,
                                                GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &bits);
  // Clears errors left by the queries, so that a later check does not blame them on other code.
  // Earlier unread errors go with them.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  return type != GL_NONE && bits > 0;
}

}  // namespace

void WorldRenderer::BindShadowTextures(ShaderProgram& program) {
  const GLFunctions& gl = GL();
  const bool shadow = inputs_.shadow_pass != 0;
  BindStaticShadowMaps(&program, shadow ? nullptr : static_world_map_);
  const uint32_t dummy = DummyShadowTexture(), dummy_array = DummyShadowArrayTexture();
  gl.ActiveTexture(GL_TEXTURE2);
  gl.BindTexture(GL_TEXTURE_2D, !shadow && spot_mask_ && spot_texture_ ? spot_texture_ : dummy);
  for (int s = 0; s < 4; ++s) {
    gl.ActiveTexture(GL_TEXTURE3 + s);
    gl.BindTexture(GL_TEXTURE_2D, !shadow && static_enabled_[s] ? static_texture_[s] : dummy);
  }
  // This sampler reads an array texture, so its dummy must be an array as well.
  gl.ActiveTexture(GL_TEXTURE7);
  gl.BindTexture(GL_TEXTURE_2D_ARRAY, !shadow && sun_count_ > 0 && sun_texture_ ? sun_texture_ : dummy_array);
  program.SetInt("u_SpotShadowMap", 2);
  program.SetInt("u_StaticShadowMap", 3);
  program.SetInt("u_StaticShadow1Map", 4);
  program.SetInt("u_StaticShadow2Map", 5);
  program.SetInt("u_StaticShadow3Map", 6);
  program.SetInt("u_SunShadowArr", 7);
  gl.ActiveTexture(GL_TEXTURE0);
}

// Sends the light and shadow values to the program in use. A shadow pass stops after the switches
// are set to 0, since the matrices, light positions and colours have no use in a depth map.
void WorldRenderer::SetLightingUniforms(ShaderProgram& p, const WorldUniformTable& t) {
  p.SetInt(t.at[T::kNumDynLights], light_count_);
  BindShadowTextures(p);
  if (inputs_.shadow_pass) {
    p.SetInt(t.at[T::kShadowLightMask], 0);
    for (int s = 0; s < 4; ++s) p.SetInt(t.at[T::kStaticShadowOn + s], 0);
    p.SetInt("u_SunCount", 0);
    return;
  }
  p.SetInt("u_StaticShadowDebug", inputs_.static_shadow_debug);
  for (int s = 0; s < 4; ++s) {
    p.SetInt(t.at[T::kStaticShadowOn + s], static_enabled_[s]);
    // A slot that is off gets its switch only; its matrix and position keep whatever the program
    // held before.
    if (!static_enabled_[s]) continue;
    p.SetMat4(t.at[T::kStaticShadowVP + s], static_matrix_[s]);
    const float* pr = static_pos_rad_[s];
    p.SetVec4(t.at[T::kStaticShadowPosRad + s], pr[0], pr[1], pr[2], pr[3]);
  }
  p.SetInt("u_SunCount", sun_count_);
  if (sun_count_ > 0) {
    // Three names, so sun_count_ must not exceed 3.
    static const char* const kSunVP[3] = {"u_SunVP[0]", "u_SunVP[1]", "u_SunVP[2]"};
    for (int i = 0; i < sun_count_; ++i) p.SetMat4(kSunVP[i], sun_matrices_[i]);
    p.SetVec4("u_SunSplit", sun_split_[0], sun_split_[1], sun_split_[2], 0);
    p.SetVec3("u_SunCamPos", sun_camera_[0], sun_camera_[1], sun_camera_[2]);
    p.SetVec3("u_SunFwd", sun_forward_[0], sun_forward_[1], sun_forward_[2]);
  }
  p.SetInt(t.at[T::kShadowLightMask], static_cast<int32_t>(spot_mask_));
  if (spot_mask_) p.SetMat4(t.at[T::kSpotShadowVP], spot_matrix_);
  // Light i uses the table entry i places after the first, so the entries must be consecutive and
  // light_count_ must stay within them.
  for (int i = 0; i < light_count_; ++i) {
    const DynamicLight& l = lights_[i];
    p.SetVec4(t.at[T::kDynLightPosRad + i], l.x, l.y, l.z, l.radius);
    p.SetVec3(t.at[T::kDynLightColor + i], l.r, l.g, l.b);
  }
}

// Picks one fog for the whole view: the first volume in the list that contains the eye wins over
// the level's own fog. With two views the first eye alone decides, so both eyes see the same fog,
// while the camera positions are sent separately.
void WorldRenderer::ApplyViewFog(ShaderProgram& p, const float* view, const float* view2) {
  const auto eye = ViewEyePosition(view);
  if (view2) {
    const auto eye2 = ViewEyePosition(view2);
    p.SetVec3("u_EnvCamPos[0]", eye[0], eye[1], eye[2]);
    p.SetVec3("u_EnvCamPos[1]", eye2[0], eye2[1], eye2[2]);
  } else {
    p.SetVec3("u_EnvCamPos", eye[0], eye[1], eye[2]);
  }
  // The eye position has been sent by now, so it is current even when the fog is off.
  if (!world_ready_) {
    p.SetInt("u_FogEnable", 0);
    return;
  }
  for (const FogVolume& v : fog_volumes_) {
    // The bounds are inclusive: an eye exactly on a face is inside.
    if (eye[0] >= v.min[0] && eye[0] <= v.max[0] && eye[1] >= v.min[1] && eye[1] <= v.max[1] &&
        eye[2] >= v.min[2] && eye[2] <= v.max[2]) {
      ApplyFogUniforms(p, true, eye.data(), v.colour, v.near_z, v.far_z, 1.0f);
      return;
    }
  }
  ApplyFogUniforms(p, fog_.enable, eye.data(), fog_.colour, fog_.near_z, fog_.far_z, 1.0f);
}

// Entry point for one pass: advances the sprites, uploads changed lightmaps, then picks the
// program features and calls DrawGroups once or twice. Pass 2 draws the translucent groups, any
// other value the rest. Does nothing until a world is loaded.
void WorldRenderer::Draw(const float* view, const float* projection, bool lightmaps, int pass, const float* view2,
                         const float* projection2) {
  if (!loaded_ || !vertex_array_ || !view || !projection) return;
  AssertRenderThread("WorldRenderer::Draw");
  for (AnimatedWorldSprite& s : sprites_) {
    // An empty list would make the remainder below divide by zero.
    if (s.frames.empty()) continue;
    // At 10 frames a second and a clock of 2.35 this is 23, and with 8 frames the sprite shows
    // frame 7.
    const uint64_t frame = static_cast<uint64_t>(s.frames_per_second * inputs_.sprite_clock);
    s.current = s.frames[frame % s.frames.size()];
  }
  // Must come before the groups are drawn, as they sample these pages.
  animator_.UploadChanged(lightmap_pages_, kLightmapUploadBudget);

  // The program of the shadows and caustics this draw has inputs for: llvmpipe runs every
  // shadow lookup and the caustics' noise of a program for every fragment, whatever its
  // uniforms say.
  const uint32_t features = DrawFeatures();
  if (features & kProgramDepthOnly) {
    // A depth map holds the nearest fragment whatever the order of the draws: the groups
    // that never discard go first with the form that has no fragment work, the
    // alpha-tested ones after with the form that tests (a reflection's clipping keeps the
    // testing form for all).
    if (reflection_pass_plane_ >= 0) {
      DrawGroups(view, projection, lightmaps, pass, view2, projection2, kProgramDepthOnly, GroupSet::kAll);
    } else {
      // The two calls split the groups by alpha mode without overlap, so a group is not drawn
      // twice.
      DrawGroups(view, projection, lightmaps, pass, view2, projection2, kProgramDepthOpaque, GroupSet::kNotAlphaTested);
      DrawGroups(view, projection, lightmaps, pass, view2, projection2, kProgramDepthOnly, GroupSet::kAlphaTested);
    }
    return;
  }
  DrawGroups(view, projection, lightmaps, pass, view2, projection2, features, GroupSet::kAll);
}

// Runs one set of groups through one program: sets up the sky, brings GL to a known state, filters
// and draws the groups, restores the state, and last fills the marked portals with sky. Returns
// without drawing if the program is not available.
void WorldRenderer::DrawGroups(const float* view, const float* projection, bool lightmaps, int pass,
                               const float* view2, const float* projection2, uint32_t features, GroupSet set) {
  const GLFunctions& gl = GL();
  GpuPassTimers& timers = GetGpuPassTimers();
  // In a split draw the second part must add to the first part's counters, not reset them.
  const bool first_part = set != GroupSet::kAlphaTested;
  const WorldUniformTable* table = nullptr;
  // Without a multiview program the draw falls back to the single-view one and shows the first
  // view only. The table comes from whichever call supplied the program.
  ShaderProgram* multiview_program = view2 && projection2 ? WorldProgram(features, true, &table) : nullptr;
  const bool multiview = multiview_program != nullptr;
  ShaderProgram* chosen = multiview ? multiview_program : WorldProgram(features, false, &table);
  if (!chosen) return;
  ShaderProgram& prog = *chosen;
  const WorldUniformTable& t = *table;
  const bool reflection_pass = reflection_pass_plane_ >= 0;
  const bool shadow_pass = inputs_.shadow_pass != 0;
  // A brightness of 1.2 gives a bias of 0.2. A reflection gets none, since the water surface that
  // later shows it is drawn with the bias itself.
  const float bias = reflection_pass ? 0.0f : inputs_.brightness - 1.0f;
  prog.Use();
  BindShadowTextures(prog);
  prog.SetFloat("u_BrightnessBias", bias);
  // The sky pass draws with the single-view program without shadows.
  if (ShaderProgram* sky = WorldProgram(0, false); sky && sky != &prog) {
    // The sky program has to be in use while its uniform is set; afterwards the group program is
    // put back.
    sky->Use();
    sky->SetFloat("u_BrightnessBias", bias);
    prog.Use();
  }

  const Mat4 vp = Mat4Multiply(projection, view);
  Mat4 vps[2] = {vp, vp};
  if (multiview) vps[1] = Mat4Multiply(projection2, view2);
  sky_portal_.SetMultiview(multiview, vps[0].data());
  GLint viewport[4] = {0, 0, 0, 0};
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  // Pass 2 neither marks portals nor draws the sky: the figures of pass 1 stay readable.
  if (pass != 2 && first_part) {
    stats_.stencil_available = false;
    stats_.portal_stencil_draws = 0;
  }
  sky_drawn_ = false;

  // There are two ways to draw the sky. With a stencil buffer the portals are marked during the
  // group loop and the sky is filled in at the end; without one the sky is drawn first and the
  // world goes over it.
  if (pass != 2 && !shadow_pass) {
    if (FramebufferHasStencil()) {
      stats_.stencil_available = true;
      // The mask also limits Clear, so it is opened first. Closing it afterwards keeps ordinary
      // groups from touching the marks.
      gl.StencilMask(0xFF);
      gl.ClearStencil(0);
      gl.Clear(GL_STENCIL_BUFFER_BIT);
      gl.StencilMask(0);
    } else {
      timers.Begin(kGpuPassSky);
      DrawSkyPass(view, projection, viewport[0], viewport[1], viewport[2], viewport[3], view2, projection2);
      timers.End();
      // Puts back the viewport read above, in case the sky pass set its own.
      gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
      sky_drawn_ = true;
    }
  }

  timers.Begin(pass == 2 ? kGpuPassTrans : kGpuPassOpaque);
  const Mat4 identity = Mat4Identity();
  // Sets the state every group relies on; also after a sky-portal draw used its own program.
  auto begin_groups = [&]() {
    prog.Use();
    BindShadowTextures(prog);
    prog.SetMat4(t.at[T::kModel], identity.data());
    if (multiview) {
      // Two matrices of 16 floats one after the other, the first view's first.
      float both[32];
      std::copy(vps[0].begin(), vps[0].end(), both);
      std::copy(vps[1].begin(), vps[1].end(), both + 16);
      prog.SetMat4Array("u_ViewProjection", 2, both);
    } else {
      prog.SetMat4("u_ViewProjection", vp.data());
    }
    prog.SetVec4(t.at[T::kColor], 1, 1, 1, 1);
    prog.SetInt("u_Texture", 0);
    prog.SetInt("u_Lightmap", 1);
  };
  begin_groups();
  // Uniform values stay with their program, so these calls are made once. Texture bindings belong
  // to the context, which is why begin_groups binds the shadow textures again.
  SetLightingUniforms(prog, t);
  ApplyViewFog(prog, view, multiview ? view2 : nullptr);
  caustics_.Apply(prog);
  prog.SetInt("u_IRActive", inputs_.ir_active);
  prog.SetVec3("u_LightScale", inputs_.light_scale[0], inputs_.light_scale[1], inputs_.light_scale[2]);

  gl.BindVertexArray(vertex_array_);
  gl.Enable(GL_CULL_FACE);
  // Drawing back faces into a shadow map moves the stored depth away from the lit side, which
  // reduces surfaces shadowing themselves.
  gl.CullFace(shadow_pass ? GL_FRONT : GL_BACK);
  // A mirrored view (mirror or planar reflection) turns the winding of every polygon.
  gl.FrontFace(mirror_pass_ || reflection_pass ? GL_CCW : GL_CW);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  if (pass != 2 && first_part) stats_.groups_drawn = 0;
  // A mirror or a light sees surfaces that the visible set may leave out, so those passes do not
  // use it.
  const bool pvs = visibility_.HasPvs() && visibility_.Valid() && !mirror_pass_ && !shadow_pass;

  gl.Disable(GL_BLEND);
  gl.DepthMask(GL_TRUE);
  prog.SetInt(t.at[T::kClipBelowOn], reflection_pass ? 1 : 0);
  if (reflection_pass && static_cast<size_t>(reflection_pass_plane_) < merged_planes_.size())
    prog.SetFloat(t.at[T::kClipBelowY], merged_planes_[static_cast<size_t>(reflection_pass_plane_)].height);
  prog.SetInt(t.at[T::kAlphaMode], 0);
  prog.SetFloat(t.at[T::kAlphaRef], 0.01f);

  // Seeded with the alpha mode, alpha reference and culling just set above. The blend and
  // depth-write state belongs to alpha_mode, so these must agree or a needed change would be
  // skipped.
  DrawCache cache;
  cache.alpha_mode = 0;
  cache.alpha_ref = 0.01f;
  cache.cull = 1;
  // Drops a group that does not belong in this pass, then sends what differs from the cache and
  // draws. Whatever changes GL state or a cached uniform elsewhere has to correct the cache too.
  auto draw_group = [&](size_t index) {
    const WorldDrawGroup& g = groups_[index];
    if (inputs_.draw_portals && g.mirror != kNotMirror) return;
    // Only groups of the fixed world with a known surface are tested; those tied to a model state
    // are governed by its flags below.
    if (pvs && g.model_state < 0 && g.surface >= 0 && !visibility_.SurfaceVisible(g.surface)) return;
    const WorldModelState* state = nullptr;
    if (g.model_state >= 0) {
      if (static_cast<size_t>(g.model_state) >= model_states_.size()) return;
      state = &model_states_[static_cast<size_t>(g.model_state)];
      const bool visible = mirror_pass_ ? state->visible_in_mirrors : state->visible;
      if (!visible || state->sky || state->sky_object) return;
      // A model that is not static must carry this frame's stamp, or it is left over from an
      // earlier frame. A counter of 0 turns the test off.
      if (!state->is_static && inputs_.frame_counter != 0 && state->frame_stamp != inputs_.frame_counter) return;
    }
    if (g.sky_portal) {
      if (pass == 2 || shadow_pass) return;
      if (stats_.stencil_available && SkyHasSomethingToDraw()) {
        prog.SetMat4(t.at[T::kModel], identity.data());
        // The matrix was just replaced by identity behind the cache's back, so the next group must
        // send its own.
        cache.state = -2;
        prog.SetInt(t.at[T::kAlphaMode], 0);
        prog.SetInt(t.at[T::kFarClamp], 1);
        // The portal leaves no colour, only depth and a stencil mark for the sky to fill in later.
        gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl.Enable(GL_STENCIL_TEST);
        gl.StencilMask(0xFF);
        gl.StencilFunc(GL_ALWAYS, 1, 0xFF);
        // Writes 1 only where the depth test passes, so a portal behind geometry already drawn
        // leaves no mark there.
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(g.first_vertex), static_cast<GLsizei>(g.vertex_count));
        prog.SetInt(t.at[T::kFarClamp], 0);
        gl.Disable(GL_STENCIL_TEST);
        gl.StencilMask(0);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Restores the mode the cache still records; the portal drew with mode 0.
        prog.SetInt(t.at[T::kAlphaMode], cache.alpha_mode);
        ++stats_.portal_stencil_draws;
        ++stats_.groups_drawn;
      } else if (sky_portal_.CurrentFramebuffer()) {
        sky_portal_.DrawPortal(g.first_vertex, g.vertex_count, vp.data(), identity.data(), viewport[2], viewport[3]);
        // The portal draw used its own program and bindings, so the common state is set again and
        // the cache is emptied. Alpha mode and reference are sent again from the saved values and
        // carried over; the rest is sent anew by the next group.
        begin_groups();
        prog.SetInt(t.at[T::kAlphaMode], cache.alpha_mode);
        prog.SetFloat(t.at[T::kAlphaRef], cache.alpha_ref);
        const int mode = cache.alpha_mode;
        const float ref = cache.alpha_ref;
        cache = DrawCache();
        cache.alpha_mode = mode;
        cache.alpha_ref = ref;
        cache.cull = -1;
        ++stats_.groups_drawn;
      }
      return;
    }
    const bool translucent = g.alpha_mode == kAlphaBlend || g.alpha_mode == kAlphaAdditive;
    // With pass 2 the opaque and alpha-tested groups drop out, otherwise the translucent ones.
    if ((pass == 2) != translucent) return;
    // For kNotAlphaTested an alpha-tested group gives true != false and is skipped; for
    // kAlphaTested it gives true != true and stays.
    if (set != GroupSet::kAll && (g.alpha_mode == kAlphaTest) != (set == GroupSet::kAlphaTested)) return;
    // The water surface is left out of its own reflection.
    if (reflection_pass && g.water_plane == reflection_pass_plane_) return;

    const int cull = g.two_sided ? 0 : 1;
    if (cull != cache.cull) {
      cull ? gl.Enable(GL_CULL_FACE) : gl.Disable(GL_CULL_FACE);
      cache.cull = cull;
    }
    if (g.alpha_ref != cache.alpha_ref) {
      prog.SetFloat(t.at[T::kAlphaRef], g.alpha_ref);
      cache.alpha_ref = g.alpha_ref;
    }
    if (g.alpha_mode != cache.alpha_mode) {
      prog.SetInt(t.at[T::kAlphaMode], g.alpha_mode);
      if (translucent) {
        gl.Enable(GL_BLEND);
        g.alpha_mode == kAlphaBlend ? gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) : gl.BlendFunc(GL_ONE, GL_ONE);
        // Translucent groups still test depth but do not write it, so they cannot hide one
        // another.
        gl.DepthMask(GL_FALSE);
      } else {
        gl.Disable(GL_BLEND);
        gl.DepthMask(GL_TRUE);
      }
      cache.alpha_mode = g.alpha_mode;
    }
    if (g.model_state != cache.state) {
      prog.SetMat4(t.at[T::kModel], state ? state->model : identity.data());
      cache.state = g.model_state;
    }
    // Sent for every drawn group without a cache, as the offset also depends on the scene time.
    prog.SetVec4("u_TexPan", 0, 0, TexturePanOffset(g.pan_u, inputs_.scene_time),
                 TexturePanOffset(g.pan_v, inputs_.scene_time));
    const uint32_t texture = GroupTexture(g);
    if (texture) {
      if (cache.use_texture != 1) prog.SetInt(t.at[T::kUseTexture], 1);
      cache.use_texture = 1;
      if (cache.texture != texture) gl.BindTextureUnit(0, texture);
      cache.texture = texture;
    } else if (cache.use_texture != 0) {
      prog.SetInt(t.at[T::kUseTexture], 0);
      cache.use_texture = 0;
    }
    float colour[4] = {1, 1, 1, 1};
    if (state) std::copy(state->colour, state->colour + 4, colour);
    else if (!texture) colour[0] = colour[1] = colour[2] = 0.5f;
    if (!std::equal(colour, colour + 4, cache.colour)) {
      prog.SetVec4(t.at[T::kColor], colour[0], colour[1], colour[2], colour[3]);
      std::copy(colour, colour + 4, cache.colour);
    }
    // A page number past the loaded pages counts as having no lightmap.
    const bool page_ok = lightmaps && g.lightmap_page >= 0 && static_cast<size_t>(g.lightmap_page) < lightmap_pages_.size();
    if (page_ok) {
      if (cache.use_lightmap != 1) prog.SetInt(t.at[T::kUseLightmap], 1);
      cache.use_lightmap = 1;
      if (cache.page != g.lightmap_page) gl.BindTextureUnit(1, lightmap_pages_[static_cast<size_t>(g.lightmap_page)]);
      cache.page = g.lightmap_page;
    } else if (cache.use_lightmap != 0) {
      prog.SetInt(t.at[T::kUseLightmap], 0);
      cache.use_lightmap = 0;
    }
    // Off while the reflection itself is drawn, so that its texture is not read as it is written.
    // A location below 0 means this program lacks the uniform.
    const bool refl = !reflection_pass && inputs_.plane_ready >= 0 && g.water_plane == inputs_.plane_ready &&
                      reflection_.colour && t.at[T::kReflOn] >= 0;
    if (refl) gl.BindTextureUnit(9, reflection_.colour);
    if (cache.refl != refl) {
      prog.SetInt(t.at[T::kReflOn], refl);
      cache.refl = refl;
    }
    // The planar reflection takes precedence over the environment map.
    const bool env = !refl && inputs_.env_map_world && g.env_map && t.at[T::kEnvSphere] >= 0;
    if (env) gl.BindTextureUnit(8, g.env_map);
    if (cache.env != env) {
      prog.SetInt(t.at[T::kEnvSphere], env);
      cache.env = env;
    }
    const bool detail = inputs_.detail_textures && g.detail_texture && t.at[T::kDetailOn] >= 0;
    // 0 is off, 1 adds the detail texture, 2 is the other mode.
    const int detail_on = detail ? (inputs_.detail_texture_add ? 1 : 2) : 0;
    if (cache.detail != detail_on) {
      prog.SetInt(t.at[T::kDetailOn], detail_on);
      cache.detail = detail_on;
    }
    // Without detail the grey filler is bound, so that unit 10 does not keep the last group's
    // texture.
    const uint32_t detail_texture = detail ? g.detail_texture : DefaultGreyTexture();
    if (cache.detail_texture != detail_texture) {
      gl.BindTextureUnit(10, detail_texture);
      cache.detail_texture = detail_texture;
    }
    if (detail) {
      const float sx = inputs_.detail_texture_scale * g.detail_scale[0];
      const float sy = inputs_.detail_texture_scale * g.detail_scale[1];
      if (sx != cache.detail_scale[0] || sy != cache.detail_scale[1]) {
        prog.SetVec2(t.at[T::kDetailScale], sx, sy);
        cache.detail_scale[0] = sx;
        cache.detail_scale[1] = sy;
      }
    }
    gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(g.first_vertex), static_cast<GLsizei>(g.vertex_count));
    ++stats_.groups_drawn;
  };

  // Blending depends on order, and depth writes are off, so translucent groups are drawn from far
  // to near. The order comes from group centres, measured from the first view's eye even with two
  // views.
  if (pass == 2) {
    const auto cam = ViewEyePosition(view);
    translucent_.clear();
    for (size_t i = 0; i < groups_.size(); ++i) {
      const WorldDrawGroup& g = groups_[i];
      if (g.sky_portal || (g.alpha_mode != kAlphaBlend && g.alpha_mode != kAlphaAdditive)) continue;
      TranslucentEntry e;
      e.group = static_cast<int32_t>(i);
      const float* m = identity.data();
      // The centroid is in model space, so a moved model's groups need its matrix before distances
      // are compared.
      if (g.model_state >= 0 && static_cast<size_t>(g.model_state) < model_states_.size())
        m = model_states_[static_cast<size_t>(g.model_state)].model;
      const auto c = Mat4TransformPoint(m, g.centroid);
      std::copy(c.begin(), c.end(), e.centroid);
      translucent_.push_back(e);
    }
    SortBackToFront(&translucent_, cam.data());
    for (const TranslucentEntry& e : translucent_) draw_group(static_cast<size_t>(e.group));
  } else {
    for (size_t i = 0; i < groups_.size(); ++i) draw_group(i);
  }

  // Leaves depth writes on, since a later depth clear would have no effect without them.
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.Enable(GL_CULL_FACE);
  gl.DepthFunc(GL_LESS);
  gl.BindVertexArray(0);
  timers.End();

  // The sky goes in last, through the marks the portals left. A shadow pass never gets here,
  // because it leaves stencil_available false.
  if (pass != 2 && stats_.stencil_available && !sky_drawn_) {
    timers.Begin(kGpuPassSky);
    DrawSkyThroughStencil(view, projection, view2, projection2, multiview);
    timers.End();
    prog.Use();
  }
}

}  // namespace drev::render
