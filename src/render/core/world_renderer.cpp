/*
 * Holds the world renderer's state between draws and tears it down. The setters copy each frame's
 * lights, shadow matrices, sky and model poses into members, so callers keep ownership of what
 * they pass. World models are addressed by name: model_names_ gives an index into model_states_,
 * and the two are cleared together. Updates are stamped with the frame counter, which therefore
 * has to advance before them. ReleaseWorld drops what belongs to one level, while Destroy also
 * drops what survives a level change.
 */
#include "render/core/world_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/base/log.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/texture_manager.h"

namespace drev::render {
namespace {

// Thins out repeated log messages to occurrences 1, 2, 4, 8 and so on: 8 & 7 is 0, but 6 & 5 is 4.
// Zero is excluded explicitly because it would pass the bit test.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// The transpose undoes the file rotation, as it is the inverse of a pure rotation; the new
// rotation is then applied.
void WorldModelMatrix(const float position[3], const float rotation[4], const float file_position[3],
                      const float file_rotation[4], float out[16]) {
  const Mat4 n = Mat4FromQuaternion(rotation[0], rotation[1], rotation[2], rotation[3]);
  const Mat4 b = Mat4FromQuaternion(file_rotation[0], file_rotation[1], file_rotation[2], file_rotation[3]);
  const Mat4 bt = Mat4Transpose(b.data());
  Mat4 m = Mat4Multiply(n.data(), bt.data());
  const auto moved = Mat4TransformPoint(m.data(), file_position);  // translation still 0
  // Makes the file position land exactly on the new position. Without rotation, a model stored at
  // x = 10 and moved to 15 gets a translation of 5, so its vertex at 12 is drawn at 17.
  m[12] = position[0] - moved[0];
  m[13] = position[1] - moved[1];
  m[14] = position[2] - moved[2];
  m[3] = m[7] = m[11] = 0;
  m[15] = 1;
  std::copy(m.begin(), m.end(), out);
}

// Fills the table by position, so both name lists must follow the order of the enum: 7 names for
// slots 0 to 6, two runs of 8 array elements, then 22 names for slots 23 to 44. A name added in
// one place only shifts every later location.
void WorldUniformTable::Read(ShaderProgram& p) {
  static const char* const kNames[] = {"u_Model", "u_Color", "u_AlphaMode", "u_AlphaRef", "u_UseTexture",
                                       "u_UseLightmap", "u_NumDynLights"};
  int i = 0;
  for (const char* name : kNames) at[i++] = p.UniformLocation(name);
  char buf[48];
  // Each array element is looked up by its own name, since locations are stored per light.
  for (int k = 0; k < 8; ++k) {
    std::snprintf(buf, sizeof buf, "u_DynLightPosRad[%d]", k);
    at[kDynLightPosRad + k] = p.UniformLocation(buf);
    std::snprintf(buf, sizeof buf, "u_DynLightColor[%d]", k);
    at[kDynLightColor + k] = p.UniformLocation(buf);
  }
  static const char* const kRest[] = {
      "u_ShadowLightMask",     "u_SpotShadowVP",        "u_EnvSphere",           "u_EnvCamPos",
      "u_DetailOn",            "u_DetailScale",         "u_ReflOn",              "u_ClipBelowOn",
      "u_ClipBelowY",          "u_FarClamp",            "u_StaticShadowOn",      "u_StaticShadow1On",
      "u_StaticShadow2On",     "u_StaticShadow3On",     "u_StaticShadowVP",      "u_StaticShadow1VP",
      "u_StaticShadow2VP",     "u_StaticShadow3VP",     "u_StaticShadowPosRad",  "u_StaticShadow1PosRad",
      "u_StaticShadow2PosRad", "u_StaticShadow3PosRad"};
  i = kShadowLightMask;
  for (const char* name : kRest) at[i++] = p.UniformLocation(name);
}

WorldRenderer::WorldRenderer() {
  model_names_.max_load_factor(1.0f);
  model_names_.rehash(8);
}

// Does not call Destroy. The GL objects kept here as plain names must be freed by that call
// beforehand, while the context still exists.
WorldRenderer::~WorldRenderer() = default;

void WorldRenderer::ReleaseWorld() {
  const GLFunctions& gl = GL();
  const bool any_gl = vertex_buffer_ || vertex_array_ || !lightmap_pages_.empty() || !world_textures_.empty() ||
                      panning_sky_texture_ || mirror_framebuffer_;
  // The thread is checked only when there is something to free, so releasing a renderer without a
  // world does not trip the check.
  if (any_gl) AssertRenderThread("WorldRenderer::ReleaseWorld");
  if (vertex_buffer_) gl.DeleteBuffers(1, &vertex_buffer_);
  if (vertex_array_) gl.DeleteVertexArrays(1, &vertex_array_);
  vertex_buffer_ = vertex_array_ = 0;
  if (!lightmap_pages_.empty())
    gl.DeleteTextures(static_cast<GLsizei>(lightmap_pages_.size()), lightmap_pages_.data());
  lightmap_pages_.clear();
  // The panning sky texture is one of the world textures.
  for (uint32_t t : world_textures_)
    if (textures_) textures_->Delete(t);
  // Without a texture manager nothing was deleted above, so the names are kept.
  if (textures_) world_textures_.clear();
  // Only the name is dropped here; the loop above has already deleted the texture.
  // panning_sky_name_ stays, so the next enabled SetPanningSky loads it again for the new world.
  panning_sky_texture_ = 0;
  sky_portal_.ReleaseTargets();
  animator_.Clear();
  ReleaseMirrors();
  groups_.clear();
  vertices_.clear();
  sky_box_surfaces_.clear();
  sky_objects_.clear();
  sky_.present = false;
  model_states_.clear();
  model_names_.clear();
  model_state_of_world_model_.clear();
  for (AnimatedWorldSprite& s : sprites_) s.frames.clear();
  sprites_.clear();
  // A world without leaves must not be culled with the previous world's tables and marks.
  visibility_.Reset();
  world_planes_.clear();
  merged_planes_.clear();
  stats_.polygons = stats_.vertices = stats_.groups_drawn = stats_.world_model_states = 0;
  loaded_ = false;
  world_ready_ = false;
}

void WorldRenderer::Destroy() {
  ReleaseWorld();
  const GLFunctions& gl = GL();
  for (ReflectionTarget* t : {&reflection_cache_[0], &reflection_cache_[1], &reflection_cache_[2]}) {
    if (t->framebuffer) gl.DeleteFramebuffers(1, &t->framebuffer);
    if (t->colour) gl.DeleteTextures(1, &t->colour);
    if (t->depth) gl.DeleteRenderbuffers(1, &t->depth);
    *t = {};
  }
  // A copy of one of the cache entries just deleted, so it is reset without deleting its names a
  // second time.
  reflection_ = {};
  if (neutral_lightmap_) gl.DeleteTextures(1, &neutral_lightmap_);
  neutral_lightmap_ = 0;
  // Clearing the failed flag along with the program and the locations returns each form to its
  // unbuilt state.
  for (auto& forms : forms_)
    for (ProgramForm& f : forms) {
      f.program.Destroy();
      f.table = WorldUniformTable();
      f.failed = false;
    }
  sky_portal_.Destroy();
  mirror_program_.Destroy();
  mirror_multiview_program_.Destroy();
  translucent_ = {};
}

int32_t WorldRenderer::ModelStateIndex(const std::string& name) const {
  auto it = model_names_.find(name);
  return it == model_names_.end() ? -1 : it->second;
}

// Returns the number kept: 12 lights become 8, and a negative count or a null list becomes 0.
// Entries past the count keep old values.
int WorldRenderer::SetDynamicLights(const DynamicLight* lights, int count) {
  light_count_ = lights ? std::clamp(count, 0, kMaxWorldDynamicLights) : 0;
  for (int i = 0; i < light_count_; ++i) lights_[i] = lights[i];
  return light_count_;
}

// Switching off clears the texture and mask but leaves the old matrix, so the matrix alone does
// not tell whether a shadow is active.
void WorldRenderer::SetSpotShadow(const float* matrix, uint32_t depth_texture, uint32_t light_mask) {
  if (matrix && light_mask != 0) {
    std::copy(matrix, matrix + 16, spot_matrix_);
    spot_texture_ = depth_texture;
    spot_mask_ = light_mask;
  } else {
    spot_texture_ = 0;
    spot_mask_ = 0;
  }
}

// The slot's enabled flag decides whether the rest is valid: disabling leaves the old matrix,
// position and depth texture in place.
void WorldRenderer::SetStaticShadow(int slot, const float* matrix, uint32_t depth_texture,
                                    const float* position_radius, uint32_t world_map_texture) {
  if (slot < 0 || slot > 3) return;
  const bool enabled = matrix && depth_texture && position_radius;
  static_enabled_[slot] = enabled;
  static_world_map_[slot] = enabled ? world_map_texture : 0;
  // The pointers may be null from here on when the slot is disabled.
  if (!enabled) return;
  std::copy(matrix, matrix + 16, static_matrix_[slot]);
  std::copy(position_radius, position_radius + 4, static_pos_rad_[slot]);
  static_texture_[slot] = depth_texture;
}

void WorldRenderer::SetSunCascades(int count, const float* matrices, const float* split, const float* camera,
                                   const float* forward, uint32_t array_texture) {
  // A count outside 0..3 turns the cascades off and is not clamped, so 4 gives 0. Zero cascades
  // with a texture are valid and need no matrices.
  if (count >= 0 && count <= 3 && array_texture && (count == 0 || matrices)) {
    sun_count_ = count;
    for (int i = 0; i < count; ++i) std::copy(matrices + 16 * i, matrices + 16 * (i + 1), sun_matrices_[i]);
  } else {
    sun_count_ = 0;
  }
  for (int k = 0; k < 3; ++k) {
    sun_split_[k] = split ? split[k] : 0.0f;
    sun_camera_[k] = camera ? camera[k] : 0.0f;
  }
  sun_forward_[0] = forward ? forward[0] : 0.0f;
  sun_forward_[1] = forward ? forward[1] : 0.0f;
  sun_forward_[2] = forward ? forward[2] : 1.0f;
  sun_texture_ = array_texture;
}

void WorldRenderer::MarkStaticWorldModel(const char* name) {
  if (!name) return;
  auto it = model_names_.find(name);
  if (it != model_names_.end()) model_states_[static_cast<size_t>(it->second)].is_static = 1;
}

// Keeps a model current for this frame without touching its pose, colour or main visibility.
void WorldRenderer::SetWorldModelState(const char* name, uint32_t value) {
  if (!name) return;
  auto it = model_names_.find(name);
  if (it == model_names_.end()) return;
  WorldModelState& s = model_states_[static_cast<size_t>(it->second)];
  s.frame_stamp = inputs_.frame_counter;
  // From 256 up, the low byte overrides visibility in mirrors: 256 gives 0 and 257 gives 1.
  // Smaller values follow the main flag.
  s.visible_in_mirrors = value >= 256 ? static_cast<uint8_t>(value & 0xFF) : s.visible;
}

// A null colour keeps the previous one, and the pose changes only when both position and rotation
// are given. Unknown names are counted and logged, never added.
void WorldRenderer::SetWorldModelTransform(const char* name, const float position[3], const float rotation[4],
                                           const float* colour, uint8_t visible, uint32_t value) {
  // Function statics: the count and the first missed name run on across worlds.
  static uint32_t misses = 0;
  static char first_miss[48] = {};
  auto it = name ? model_names_.find(name) : model_names_.end();
  if (it == model_names_.end()) {
    ++misses;
    if (first_miss[0] == 0) std::snprintf(first_miss, sizeof first_miss, "%s", name ? name : "");
    if (PowerOfTwo(misses))
      LogMessage(1, "[world] wm transform name-miss #%u '%s' (first='%s')", misses, name ? name : "", first_miss);
    return;
  }
  WorldModelState& s = model_states_[static_cast<size_t>(it->second)];
  s.visible = visible;
  s.visible_in_mirrors = value < 256 ? visible : static_cast<uint8_t>(value & 0xFF);
  s.frame_stamp = inputs_.frame_counter;
  if (colour) std::copy(colour, colour + 4, s.colour);
  // Computed from the file pose each time, so repeated updates do not accumulate error.
  if (position && rotation) WorldModelMatrix(position, rotation, s.file_position, s.file_rotation, s.model);
}

void WorldRenderer::SetSkyDefinition(const float omin[3], const float omax[3], const float imin[3],
                                     const float imax[3]) {
  for (int k = 0; k < 3; ++k) {
    sky_.outer_min[k] = omin[k];
    sky_.outer_max[k] = omax[k];
    sky_.inner_min[k] = imin[k];
    sky_.inner_max[k] = imax[k];
  }
  sky_.present = true;
}

// Replaces the whole set; a null list or a count of zero leaves no sky objects.
void WorldRenderer::SetSkyObjects(const char* const* names, int count) {
  static uint32_t misses = 0;
  // Old flags go first, so a model dropped from the list stops counting as a sky object.
  for (WorldModelState& s : model_states_) s.sky_object = 0;
  sky_objects_.clear();
  for (int i = 0; i < count && names; ++i) {
    if (!names[i]) continue;
    auto it = model_names_.find(names[i]);
    if (it == model_names_.end()) {
      ++misses;
      if (PowerOfTwo(misses))
        LogMessage(1, "[world] SKY object name-miss #%u '%s' \xE2\x80\x94 will draw in the world pass!", misses,
                   names[i]);
      continue;
    }
    model_states_[static_cast<size_t>(it->second)].sky_object = 1;
    // Stores the index into model_states_, in the caller's order; a name given twice is entered
    // twice.
    sky_objects_.push_back(static_cast<uint32_t>(it->second));
  }
}

// The texture is loaded on the first enabled call after a name change or a world release. Null
// scale or offset keeps the previous values.
void WorldRenderer::SetPanningSky(uint8_t enabled, const char* texture_name, const float* scale,
                                  const float* offset) {
  static uint32_t calls = 0;
  const std::string name = texture_name ? texture_name : "";
  if (name != panning_sky_name_) {
    panning_sky_name_ = name;
    panning_sky_texture_ = 0;  // the old one stays among the textures until the world goes
  }
  const bool on = enabled && !name.empty();
  // A failed load leaves 0, so each later enabled call tries again.
  if (on && panning_sky_texture_ == 0) panning_sky_texture_ = LoadPanningSkyTexture();
  // Every 300th enabled call logs the scale and offset of the previous call, since the new ones
  // are copied further down.
  if (on && ++calls % 300 == 0) {
    size_t sky_pan_groups = 0;
    for (const WorldDrawGroup& g : groups_) sky_pan_groups += g.sky_pan ? 1 : 0;
    LogMessage(0, "[F1779] pan offset (%.3f, %.3f) scale (%.1f, %.1f) tex=%u skyPanGroups=%zu",
               panning_sky_offset_[0], panning_sky_offset_[1], panning_sky_scale_[0], panning_sky_scale_[1],
               panning_sky_texture_, sky_pan_groups);
  }
  if (on != panning_sky_on_)
    LogMessage(0, "[F1779] panning sky %s (texture '%s')", on ? "ON" : "off", panning_sky_name_.c_str());
  panning_sky_on_ = on;
  if (scale) std::copy(scale, scale + 2, panning_sky_scale_);
  if (offset) std::copy(offset, offset + 2, panning_sky_offset_);
}

uint32_t WorldRenderer::LoadPanningSkyTexture() {
  static bool warned = false;
  if (!textures_ || !vfs_ || panning_sky_name_.empty()) return 0;
  drev::assets::DtxTexture dtx;
  uint32_t t = 0;
  // A scrolling sky repeats: all stored levels, repeating edges.
  if (drev::assets::LoadDtx(*vfs_, panning_sky_name_, dtx)) t = textures_->CreateFromDtx(dtx, false, false);
  if (t) {
    // Joining the world textures hands the texture to ReleaseWorld for deletion.
    world_textures_.push_back(t);
    LogMessage(0, "[F1779] panning sky '%s' %ux%u ready", panning_sky_name_.c_str(), unsigned{dtx.width},
               unsigned{dtx.height});
    return t;
  }
  // One warning for the whole run, whichever texture fails, because the load may be retried every
  // frame.
  if (!warned) {
    warned = true;
    LogMessage(1, "[F1779] panning sky texture '%s' did not load - the sky will not scroll", panning_sky_name_.c_str());
  }
  return 0;
}

void WorldRenderer::SetWaterState(const CausticWaterInput* planes, int count, float time) {
  caustics_.Set(planes, count, time);
}

// Starts again from the world's planes, so extras of earlier frames do not pile up. World planes
// keep their indices: with two of them, the first extra is plane 2.
void WorldRenderer::MergeReflectionPlanes(const WaterPlane* extra, size_t count) {
  merged_planes_ = world_planes_;
  if (extra) merged_planes_.insert(merged_planes_.end(), extra, extra + count);
}

void WorldRenderer::ComputeVisibility(const float camera[3]) { visibility_.Compute(camera); }

bool WorldRenderer::IsGroupVisible(const WorldDrawGroup& g) const {
  // Groups of world models, and groups without a surface, are not in the visibility tables and
  // always pass; a model's own visible flag is not consulted here.
  if (g.model_state >= 0 || g.surface < 0) return true;
  return visibility_.SurfaceVisible(g.surface);
}

// An animated sprite supplies its current frame; a negative or out-of-range sprite index falls
// back to the group's own texture.
uint32_t WorldRenderer::GroupTexture(const WorldDrawGroup& g) const {
  if (g.animated_sprite >= 0 && static_cast<size_t>(g.animated_sprite) < sprites_.size())
    return sprites_[static_cast<size_t>(g.animated_sprite)].current;
  return g.texture;
}

// Created on first use, so that call needs the GL context. It outlives worlds and is freed by
// Destroy.
uint32_t WorldRenderer::NeutralLightmap() {
  if (neutral_lightmap_) return neutral_lightmap_;
  const GLFunctions& gl = GL();
  const uint8_t grey[4] = {128, 128, 128, 255};
  gl.CreateTextures(GL_TEXTURE_2D, 1, &neutral_lightmap_);
  gl.TextureStorage2D(neutral_lightmap_, 1, GL_RGB8, 1, 1);
  // The upload has four channels but the storage is RGB8, so the alpha byte is dropped.
  gl.TextureSubImage2D(neutral_lightmap_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, grey);
  gl.TextureParameteri(neutral_lightmap_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TextureParameteri(neutral_lightmap_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return neutral_lightmap_;
}

}  // namespace drev::render
