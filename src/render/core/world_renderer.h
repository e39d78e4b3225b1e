#pragma once
// The world renderer: everything the GPU needs to draw a level's static world (programs,
// world textures and lightmap pages, the one vertex buffer and its sorted draw groups,
// world-model states, the visibility tables, mirrors and reflection targets, sky, fog,
// caustics) and the per-frame inputs through which the frame composition hands it the
// frame's lights, shadows and world-model poses. One per program, held by the renderer
// core; every call on the thread that owns the GL context.
//
// A frame of one view (what the world pass does, in this order):
//   Inputs() fields, SetDynamicLights, SetFrameStates, sky setters, SetWaterState,
//   SetSpotShadow / SetStaticShadow / SetSunCascades, ++Inputs().frame_counter,
//   SetWorldModelTransform / SetWorldModelState per world model, ComputeVisibility (on a
//   new snapshot), MergeReflectionPlanes and at most one RenderPlanarReflection,
//   CollectVisibleMirrors, RenderMirrors, Draw pass 1, the objects, Draw pass 2.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/light_anim_registry.h"
#include "render/core/lightmap_animator.h"
#include "render/core/program_variant.h"
#include "render/core/shader_program.h"
#include "render/core/sky_portal.h"
#include "render/core/world_fog.h"
#include "render/core/world_geometry.h"
#include "render/core/world_mirrors.h"
#include "render/core/world_sky.h"
#include "render/core/world_textures.h"
#include "render/core/world_visibility.h"

namespace drev::assets {
class VFS;
struct WorldFile;
}  // namespace drev::assets

namespace drev::render {

class ProgramLibrary;
class TextureManager;
struct SunMaskSet;

// A dynamic light as the frame composition writes it.
struct DynamicLight {
  float x = 0, y = 0, z = 0, radius = 0;
  float r = 0, g = 0, b = 0;
};
inline constexpr int kMaxWorldDynamicLights = 8;

struct WorldModelState {
  float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float file_position[3] = {0, 0, 0};
  float file_rotation[4] = {0, 0, 0, 1};
  float colour[4] = {1, 1, 1, 1};
  uint8_t visible = 1;
  uint8_t visible_in_mirrors = 1;
  uint8_t sky = 0;         // the sky box: never drawn by the world pass
  uint8_t sky_object = 0;  // drawn by the sky pass
  uint8_t is_static = 0;   // drawn every frame without an update
  uint32_t frame_stamp = 0;
};

// Moves world-model vertices stored at (file position, file rotation) to (position,
// rotation): rotation N x B^T, translation position - (N x B^T) file position.
void WorldModelMatrix(const float position[3], const float rotation[4], const float file_position[3],
                      const float file_rotation[4], float out[16]);

// Uniform locations of one world program, -1 where it lacks the uniform.
struct WorldUniformTable {
  enum : int {
    kModel = 0, kColor, kAlphaMode, kAlphaRef, kUseTexture, kUseLightmap, kNumDynLights,
    kDynLightPosRad,                       // 8 entries
    kDynLightColor = kDynLightPosRad + 8,  // 8 entries
    kShadowLightMask = kDynLightColor + 8, kSpotShadowVP, kEnvSphere, kEnvCamPos, kDetailOn, kDetailScale, kReflOn,
    kClipBelowOn, kClipBelowY, kFarClamp, kStaticShadowOn, kStaticShadow1On, kStaticShadow2On, kStaticShadow3On,
    kStaticShadowVP, kStaticShadow1VP, kStaticShadow2VP, kStaticShadow3VP, kStaticShadowPosRad,
    kStaticShadow1PosRad, kStaticShadow2PosRad, kStaticShadow3PosRad,
    kCount
  };
  static_assert(kCount == 45);
  std::array<int32_t, kCount> at;
  WorldUniformTable() { at.fill(-1); }
  void Read(ShaderProgram& program);
};

// What the frame composition writes every frame before it draws.
struct WorldFrameInputs {
  float brightness = 1;
  float light_scale[3] = {1, 1, 1};
  uint8_t ir_active = 0;
  double scene_time = 0;    // seconds: texture panning and water
  double sprite_clock = 0;  // seconds: animated world sprites
  uint8_t env_map_world = 0;          // "EnvMapWorld"
  uint8_t detail_textures = 0;        // "DetailTextures"
  float detail_texture_scale = 5;     // "DetailTextureScale"
  uint8_t detail_texture_add = 1;     // "DetailTextureAdd"
  uint8_t draw_portals = 1;           // "DrawPortals": mirrors on
  uint8_t static_shadow_debug = 0;    // "r_shadows" above 2
  uint8_t shadow_pass = 0;            // around a draw into a shadow map
  int32_t plane_ready = -1;           // the planar reflection of this frame; -1 before it
  uint32_t frame_counter = 0;         // incremented once a frame before the world models
};

// What the renderer knows of its last load and draw.
struct WorldRenderStats {
  uint32_t polygons = 0, vertices = 0, groups_drawn = 0, world_model_states = 0;
  uint32_t portal_stencil_draws = 0;
  bool stencil_available = false;
  double load_ms = 0;
};

class WorldRenderer {
 public:
  // Draws the frame's objects with a view and a projection (mirror views).
  using ObjectPass = std::function<void(const float* view, const float* projection)>;

  WorldRenderer();
  ~WorldRenderer();
  WorldRenderer(const WorldRenderer&) = delete;
  WorldRenderer& operator=(const WorldRenderer&) = delete;

  // Turns the parsed world into GPU data; releases the previous world first. The world
  // archive (the REZ that holds the world's textures; null: every texture stays
  // unresolved) and the sun masks (null: none) are optional. False, with nothing to draw,
  // when the world has no models or no drawable polygon, or a program fails to build.
  bool LoadWorld(const drev::assets::WorldFile& world, TextureManager* textures, const char* world_archive_path,
                 const drev::assets::VFS* vfs, const SunMaskSet* sun_masks);
  // Frees the world's GL objects and tables; programs and reflection targets stay.
  void ReleaseWorld();
  // ReleaseWorld, then every program and target (end of the run, GL thread).
  void Destroy();

  // Programs are taken from the library when one is set (built there at start-up),
  // otherwise built on the first load. The world program comes in feature sets
  // (ProgramFeature): each draw uses the set of the shadows (and caustics) it has inputs
  // for, and shadow passes the depth-only form; a set is taken on its first use.
  void SetProgramLibrary(ProgramLibrary* library) { library_ = library; }
  uint32_t TakeProgram(const char* name, bool multiview, uint32_t features = kProgramFullFeatures);
  // The feature set the next draw uses with the current inputs.
  uint32_t DrawFeatures() const;
  // The world program of a feature set, built on first use (the full program when the set
  // cannot be built); null without one. Tests and tools.
  ShaderProgram* WorldProgram(uint32_t features, bool multiview, const WorldUniformTable** table = nullptr);

  bool Loaded() const { return loaded_; }
  // Counts successful loads: what was drawn from one load never stands for another.
  uint32_t LoadSerial() const { return load_serial_; }
  // Set by the application after a successful load; fog is drawn only while it is set.
  void SetWorldReady(bool ready) { world_ready_ = ready; }
  bool WorldReady() const { return world_ready_; }

  WorldFrameInputs& Inputs() { return inputs_; }
  const WorldFrameInputs& Inputs() const { return inputs_; }

  // ---- Per-frame inputs ----------------------------------------------------------
  int SetDynamicLights(const DynamicLight* lights, int count);  // clamped to 0..8
  // No spot shadow unless a matrix and a non-zero light mask are given.
  void SetSpotShadow(const float* matrix, uint32_t depth_texture, uint32_t light_mask);
  // Slots 0..3; enabled when matrix, texture and position-radius are all given.
  void SetStaticShadow(int slot, const float* matrix, uint32_t depth_texture, const float* position_radius,
                       uint32_t world_map_texture);
  // Count 0..3 with a texture, else 0; split, camera and forward are kept either way.
  void SetSunCascades(int count, const float* matrices, const float* split, const float* camera_position,
                      const float* forward, uint32_t array_texture);
  void MarkStaticWorldModel(const char* name);
  void SetWorldModelState(const char* name, uint32_t value);
  void SetWorldModelTransform(const char* name, const float position[3], const float rotation[4],
                              const float* colour, uint8_t visible, uint32_t value);
  void SetLightAnimationStates(const drev::assets::LightAnimInfo* states, size_t count) {
    animator_.SetFrameStates(states, count);
  }
  void SetSkyDefinition(const float outer_min[3], const float outer_max[3], const float inner_min[3],
                        const float inner_max[3]);
  void SetSkyObjects(const char* const* names, int count);
  void SetPanningSky(uint8_t enabled, const char* texture_name, const float* scale, const float* offset);
  // Up to two caustic water planes of the frame's polygrid water.
  void SetWaterState(const CausticWaterInput* planes, int count, float time);
  // The world's water planes followed by the frame's extra planes.
  void MergeReflectionPlanes(const WaterPlane* extra, size_t count);

  // ---- Visibility ------------------------------------------------------------------
  void ComputeVisibility(const float camera[3]);
  bool IsGroupVisible(const WorldDrawGroup& group) const;

  // ---- Passes ----------------------------------------------------------------------
  // Pass 1: opaque and alpha-tested groups (and the sky); pass 2: blended and additive,
  // back to front. A second view and projection draw both eyes with the multiview program
  // (when the context has one).
  void Draw(const float* view, const float* projection, bool lightmaps, int pass, const float* view2 = nullptr,
            const float* projection2 = nullptr);
  // Renders the opaque world mirrored about a merged reflection plane into a small target
  // that the water groups on that plane then sample; false when it could not.
  bool RenderPlanarReflection(const float* view, const float* projection, int plane, int viewport_width,
                              int viewport_height);
  void EnsureReflectionTarget(int width, int height);
  // This frame's mirrors (at most four, by screen coverage, in group order).
  const std::vector<MirrorView>& CollectVisibleMirrors(const float* view, const float* projection,
                                                       const float* view2 = nullptr,
                                                       const float* projection2 = nullptr);
  // Renders each visible mirror's reflection and draws the mirror surfaces.
  void RenderMirrors(const float* view, const float* projection, const ObjectPass& objects,
                     const float* view2 = nullptr, const float* projection2 = nullptr);

  // ---- Inspection ------------------------------------------------------------------
  const WorldRenderStats& Stats() const { return stats_; }
  const std::vector<WorldDrawGroup>& Groups() const { return groups_; }
  const std::vector<WorldModelState>& ModelStates() const { return model_states_; }
  int32_t ModelStateIndex(const std::string& name) const;
  const std::vector<uint32_t>& LightmapPages() const { return lightmap_pages_; }
  const std::vector<uint32_t>& WorldTextures() const { return world_textures_; }
  const LightmapAnimator& Animator() const { return animator_; }
  const WorldVisibility& Visibility() const { return visibility_; }
  const std::vector<WaterPlane>& WorldReflectionPlanes() const { return world_planes_; }
  const std::vector<WaterPlane>& MergedReflectionPlanes() const { return merged_planes_; }
  const WorldFogSettings& Fog() const { return fog_; }
  // The frame's fog (the world file's until the frame composition hands over another).
  void SetFog(const WorldFogSettings& fog) { fog_ = fog; }
  const std::vector<FogVolume>& FogVolumes() const { return fog_volumes_; }
  const SkyDefinition& Sky() const { return sky_; }
  const std::vector<uint32_t>& SkyObjects() const { return sky_objects_; }
  const std::vector<WorldDrawGroup>& SkyBoxSurfaces() const { return sky_box_surfaces_; }
  const std::array<float, 3>& SkyBoxCentre() const { return sky_box_centre_; }
  const std::vector<MirrorView>& VisibleMirrors() const { return visible_mirrors_; }
  uint32_t MirrorTargetCreations() const { return mirror_target_creations_; }
  uint32_t ReflectionTexture() const { return reflection_.colour; }
  uint32_t ReflectionRebuilds() const { return reflection_rebuilds_; }
  int ReflectionWidth() const { return reflection_.width; }
  int ReflectionHeight() const { return reflection_.height; }
  uint32_t VertexArray() const { return vertex_array_; }
  const CausticState& Caustics() const { return caustics_; }
  const std::vector<AnimatedWorldSprite>& AnimatedSprites() const { return sprites_; }
  uint32_t PanningSkyTexture() const { return panning_sky_texture_; }
  // Load phases of the last load, in milliseconds (upload, atlas, lightmap animation).
  struct LoadPhases {
    double shader = 0, tex = 0, atlas = 0, lmtex = 0, lmanim = 0, geom = 0, sort = 0, vbo = 0, total = 0;
  };
  const LoadPhases& Phases() const { return phases_; }

  // Version-70 worlds: the sky box and sky objects of the SkyPointer objects.
  void BootstrapSkyFromWorldFile(const drev::assets::WorldFile& world);

 private:
  struct ReflectionTarget {
    uint32_t framebuffer = 0, colour = 0, depth = 0;
    int width = 0, height = 0;
    uint32_t last_use = 0;
  };

  void BuildGeometry(const drev::assets::WorldFile& world, const std::vector<struct WorldModelClass>& classes,
                     class LightmapAtlas& atlas, WorldTextureLoader& textures);
  bool InitMirrors();
  void ReleaseMirrors();
  void CollectSkyBoxSurfaces();

  // The groups a part of a draw takes.
  enum class GroupSet { kAll, kNotAlphaTested, kAlphaTested };
  void DrawGroups(const float* view, const float* projection, bool lightmaps, int pass, const float* view2,
                  const float* projection2, uint32_t features, GroupSet set);
  void BindShadowTextures(ShaderProgram& program);
  void SetLightingUniforms(ShaderProgram& program, const WorldUniformTable& table);
  void ApplyViewFog(ShaderProgram& program, const float* view, const float* view2);
  void DisableWorldExtras(ShaderProgram& program, const WorldUniformTable& table);
  bool SkyHasSomethingToDraw() const;
  void DrawSkyThroughStencil(const float* v0, const float* p0, const float* v1, const float* p1, bool multiview);
  void DrawSkyPass(const float* v0, const float* p0, int x, int y, int width, int height, const float* v1,
                   const float* p1);
  void DrawSkyObjectsToPortal(const float* v0, const float* p0, int x, int y, int width, int height);
  void DrawSkyObjects(ShaderProgram& program, const WorldUniformTable& table, bool count_draws);
  uint32_t GroupTexture(const WorldDrawGroup& group) const;
  uint32_t NeutralLightmap();
  uint32_t LoadPanningSkyTexture();

  // Programs and their uniform tables: per view count, the sixteen feature sets of the
  // shadows and the caustics (index = the shadow bits, plus 8 with caustics; 15 the full
  // program, built by the load) and the two depth forms.
  struct ProgramForm {
    ShaderProgram program;
    WorldUniformTable table;
    bool failed = false;  // the set could not be built: the full program stands in
  };
  static constexpr int kCausticsForm = kProgramShadowFeatures + 1;  // added to the shadow bits
  static constexpr int kFullForm = kCausticsForm + kProgramShadowFeatures;
  static constexpr int kDepthForm = kFullForm + 1;
  static constexpr int kDepthOpaqueForm = kFullForm + 2;
  static int FormIndex(uint32_t features) {
    if (features & kProgramDepthOpaque) return kDepthOpaqueForm;
    if (features & kProgramDepthOnly) return kDepthForm;
    return static_cast<int>(features & kProgramShadowFeatures) + ((features & kProgramCaustics) ? kCausticsForm : 0);
  }
  bool AdoptForm(ProgramForm& form, uint32_t features, bool multiview);
  ProgramLibrary* library_ = nullptr;
  std::array<ProgramForm, kDepthOpaqueForm + 1> forms_[2];
  SkyPortal sky_portal_;

  // Frame inputs.
  WorldFrameInputs inputs_;
  DynamicLight lights_[kMaxWorldDynamicLights];
  int light_count_ = 0;
  float spot_matrix_[16] = {};
  uint32_t spot_texture_ = 0, spot_mask_ = 0;
  float static_matrix_[4][16] = {};
  uint32_t static_texture_[4] = {}, static_world_map_[4] = {};
  uint8_t static_enabled_[4] = {};
  float static_pos_rad_[4][4] = {};
  int sun_count_ = 0;
  float sun_matrices_[3][16] = {};
  float sun_split_[3] = {}, sun_camera_[3] = {}, sun_forward_[3] = {0, 0, 1};
  uint32_t sun_texture_ = 0;

  // World data.
  bool loaded_ = false;
  uint32_t load_serial_ = 0;
  bool world_ready_ = false;
  TextureManager* textures_ = nullptr;
  const drev::assets::VFS* vfs_ = nullptr;
  std::vector<uint32_t> lightmap_pages_;
  std::vector<uint32_t> world_textures_;
  LightmapAnimator animator_;
  std::vector<AnimatedWorldSprite> sprites_;
  uint32_t vertex_array_ = 0, vertex_buffer_ = 0;
  std::vector<WorldVertex> vertices_;  // kept only during the load
  std::vector<WorldDrawGroup> groups_;
  float world_extents_[6] = {0, 0, 0, 0, 0, 0};
  std::vector<WorldModelState> model_states_;
  std::unordered_map<std::string, int32_t> model_names_;
  std::vector<int32_t> model_state_of_world_model_;  // world-model index -> state, -1 none
  WorldVisibility visibility_;
  WorldFogSettings fog_;
  std::vector<FogVolume> fog_volumes_;
  CausticState caustics_;
  WorldRenderStats stats_;
  LoadPhases phases_;

  // Sky.
  SkyDefinition sky_;
  std::vector<uint32_t> sky_objects_;  // world-model indices
  std::vector<WorldDrawGroup> sky_box_surfaces_;
  std::vector<SkyDrawItem> sky_items_;  // the sky pass's, kept between passes
  std::array<float, 3> sky_box_centre_{0, 0, 0};
  uint32_t neutral_lightmap_ = 0;
  bool sky_pass_logged_ = false;
  bool sky_drawn_ = false;
  bool panning_sky_on_ = false;
  std::string panning_sky_name_;
  uint32_t panning_sky_texture_ = 0;
  float panning_sky_scale_[2] = {1, 1}, panning_sky_offset_[2] = {0, 0};

  // Mirrors.
  std::vector<uint32_t> mirror_surfaces_;
  std::vector<MirrorView> visible_mirrors_;
  std::vector<float> mirror_coverage_;
  std::vector<uint32_t> mirror_order_;
  bool mirror_pass_ = false;
  uint32_t mirror_framebuffer_ = 0, mirror_colour_ = 0, mirror_depth_ = 0;
  uint32_t mirror_target_creations_ = 0;
  ShaderProgram mirror_program_, mirror_multiview_program_;

  // Planar reflection.
  std::vector<WaterPlane> world_planes_, merged_planes_;
  ReflectionTarget reflection_;
  ReflectionTarget reflection_cache_[3];
  uint32_t reflection_clock_ = 0, reflection_rebuilds_ = 0;
  int32_t reflection_pass_plane_ = -1;

  // Translucent sort scratch.
  std::vector<TranslucentEntry> translucent_;
};

}  // namespace drev::render
