// The world load: programs, textures, the lightmap atlas and its animation, geometry,
// visibility tables, sky, water and mirrors.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "app/base/log.h"
#include "app/base/thread_schedule.h"
#include "engine/assets/rez_archive.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/lightmap_atlas.h"
#include "render/core/program_library.h"
#include "render/core/sampler_units.h"
#include "render/core/shader_preamble.h"
#include "render/core/shadow_map.h"
#include "render/core/texture_manager.h"
#include "render/core/world_classify.h"
#include "render/core/world_renderer.h"

namespace drev::render {
namespace {

using drev::assets::WorldFile;
using drev::assets::WorldFileModel;
using drev::assets::WorldVector;

// Read from a steady clock, so differences between two calls hold even when the system time is
// changed; a single value means nothing by itself.
double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length3(const float a[3]) { return std::sqrt(Dot3(a, a)); }

// Facts of one world model the geometry pass needs beside its polygons.
struct ModelFacts {
  // Index into model_states_. It stays -1 for a model without such a record, which also disables
  // the door, chromakey and alpha rules in BuildGeometry.
  int32_t state = -1;
  bool translucent_door = false;
  bool chromakey = false;
  float alpha = 1.0f;
};

}  // namespace

// A result of 0 from the library, or no library at all, leads to building the program here, so
// callers need not know where it came from. The result can still be 0 if that build fails.
uint32_t WorldRenderer::TakeProgram(const char* name, bool multiview, uint32_t features) {
  const uint32_t p = library_ ? library_->Take(name, multiview, features) : 0;
  return p ? p : BuildNamedProgramVariant(name, multiview, features);
}

// A form that already has a valid program keeps it and only refreshes its uniform table, sampler
// units and shadow-map bindings. That makes it fit to call again on each load.
bool WorldRenderer::AdoptForm(ProgramForm& form, uint32_t features, bool multiview) {
  if (!form.program.Valid()) form.program.Adopt(TakeProgram("world", multiview, features));
  if (!form.program.Valid()) return false;
  form.table.Read(form.program);
  ApplySamplerUnits(form.program, WorldSamplerUnits());
  BindStaticShadowMaps(&form.program, nullptr);
  return true;
}

// Picks the program for a feature set, building it on first use. A reduced form that fails falls
// back to the full one, which LoadWorld has to have adopted first; without it the result is null.
// The table handed out belongs to the program returned, so the two must be used together.
ShaderProgram* WorldRenderer::WorldProgram(uint32_t features, bool multiview, const WorldUniformTable** table) {
  auto& forms = forms_[multiview ? 1 : 0];
  ProgramForm& full = forms[kFullForm];
  if (!full.program.Valid()) return nullptr;
  ProgramForm& form = forms[static_cast<size_t>(FormIndex(features))];
  if (!form.program.Valid() && !form.failed && !AdoptForm(form, features, multiview)) {
    // Remembering the failure keeps later draws from trying the build, and logging the message,
    // again and again.
    form.failed = true;
    LogMessage(1, "[world] the world program without some of its features (0x%x%s) did not build: the full "
               "program draws instead", features, multiview ? ", multiview" : "");
  }
  ProgramForm& use = form.program.Valid() ? form : full;
  if (table) *table = &use.table;
  return &use.program;
}

uint32_t WorldRenderer::DrawFeatures() const {
  // A shadow pass needs depth alone, so this overrides every lighting feature. Otherwise each bit
  // is set only while its effect is in use, which lets WorldProgram choose a smaller form.
  if (inputs_.shadow_pass) return kProgramDepthOnly;
  uint32_t f = 0;
  if (spot_mask_) f |= kProgramSpotShadow;
  if (static_enabled_[0] || static_enabled_[1] || static_enabled_[2] || static_enabled_[3]) f |= kProgramStaticShadows;
  if (sun_count_ > 0) f |= kProgramSunShadows;
  if (caustics_.plane_count > 0) f |= kProgramCaustics;
  return f;
}

// Replaces the current world. The steps build on each other: the atlas is packed before geometry
// reads its placements, groups are merged before the vertices are uploaded, and water planes are
// found before groups are tied to them. A false result can come at several points after the old
// world has been released, so the previous world is not available as a fallback. Only the last
// lines mark the new one as loaded.
bool WorldRenderer::LoadWorld(const WorldFile& world, TextureManager* textures, const char* archive_path,
                              const drev::assets::VFS* vfs, const SunMaskSet* sun_masks) {
  AssertRenderThread("WorldRenderer::LoadWorld");
  const double t0 = NowMs();
  ReleaseWorld();
  phases_ = {};
  textures_ = textures;
  vfs_ = vfs;
  if (world.models.empty()) return false;

  // Programs persist across loads; a context without multiview keeps none.
  double t = NowMs();
  if (!AdoptForm(forms_[0][kFullForm], kProgramFullFeatures, false)) return false;
  // The multiview form is required only where the context supports it; there a failed build fails
  // the whole load.
  if (HasMultiview2() && !AdoptForm(forms_[1][kFullForm], kProgramFullFeatures, true)) return false;
  if (!sky_portal_.Program().Valid() && !sky_portal_.BuildProgram()) {
    LogMessage(2, "[world] sky-portal program failed: %s", sky_portal_.Program().LastError().c_str());
    return false;
  }
  phases_.shader = NowMs() - t;

  world_extents_[0] = world.world_min.x;
  world_extents_[1] = world.world_min.y;
  world_extents_[2] = world.world_min.z;
  world_extents_[3] = world.world_max.x;
  world_extents_[4] = world.world_max.y;
  world_extents_[5] = world.world_max.z;
  fog_ = ReadWorldFog(world);
  fog_volumes_ = ReadFogVolumes(world);
  drev::assets::RezArchive archive;
  // A null or empty path, or an archive that does not open, is not an error: the loader then
  // receives a null archive.
  const bool archive_open = archive_path && *archive_path && archive.Open(archive_path);
  const ObjectNameMap objects = BuildObjectNameMap(world);

  const std::vector<WorldModelClass> classes = ClassifyWorldModels(world, objects);
  WorldTextureLoader loader(textures_, vfs_, archive_open ? &archive : nullptr, &world_textures_, &sprites_);

  t = NowMs();
  LightmapAtlas atlas;
  for (size_t m = 0; m < classes.size(); ++m) {
    if (!classes[m].drawn) continue;
    // Sun masks go to the main model only. Indices into classes match those into world.models, so
    // m serves both.
    atlas.PackModel(world, m, classes[m].main ? sun_masks : nullptr);
    drev::engine::KeepAliveTick();
  }
  phases_.atlas = NowMs() - t;
  t = NowMs();
  // A second loop, after every model has been packed, so the animator sees the finished atlas.
  for (size_t m = 0; m < classes.size(); ++m)
    if (classes[m].drawn) animator_.AddModel(world, m, atlas);
  phases_.lmanim = NowMs() - t;
  t = NowMs();
  atlas.UploadPages(&lightmap_pages_);
  phases_.lmtex = NowMs() - t;

  BuildGeometry(world, classes, atlas, loader);
  // The level's textures are made (its models' skins before this load): textures first made
  // in play find their records' room beyond them, whatever the level used of it.
  if (textures_) textures_->KeepRoomForPlay();

  t = NowMs();
  visibility_.Build(world);
  // Has to run between BuildGeometry and the upload, since it rewrites both the vertex order and
  // the ranges that refer to it.
  SortAndMergeGroups(&groups_, &vertices_);
  phases_.sort = NowMs() - t;

  if (world.version == 70) BootstrapSkyFromWorldFile(world);
  // This copies groups by value, so it waits until sorting and merging have settled their vertex
  // ranges.
  CollectSkyBoxSurfaces();

  if (loader.SpriteOnBrushCount() > 0 || loader.DefaultUntexturedCount() > 0)
    LogMessage(0, "[world] texture bridge: %d sprite-on-brush textures (%zu animated), %d 'Default' untextured",
               loader.SpriteOnBrushCount(), sprites_.size(), loader.DefaultUntexturedCount());

  if (vertices_.empty()) {
    LogMessage(1, "[world] the world has no drawable polygon");
    return false;
  }
  t = NowMs();
  const GLFunctions& gl = GL();
  gl.CreateVertexArrays(1, &vertex_array_);
  gl.CreateBuffers(1, &vertex_buffer_);
  // The data store is immutable in use here: the vertices are sent once and the buffer is drawn
  // from afterwards. These calls name their objects directly, so no vertex array or buffer has to
  // be bound.
  gl.NamedBufferData(vertex_buffer_, static_cast<GLsizeiptr>(vertices_.size() * sizeof(WorldVertex)),
                     vertices_.data(), GL_STATIC_DRAW);
  gl.VertexArrayVertexBuffer(vertex_array_, 0, vertex_buffer_, 0, sizeof(WorldVertex));
  const struct {
    GLuint location;
    GLint size;
    GLuint offset;
  } kAttributes[] = {{0, 3, offsetof(WorldVertex, position)},
                     {1, 2, offsetof(WorldVertex, uv)},
                     {2, 3, offsetof(WorldVertex, normal)},
                     {3, 2, offsetof(WorldVertex, lightmap_uv)},
                     {4, 3, offsetof(WorldVertex, colour)}};
  // All five attributes read from binding 0, each at its offset within the 52-byte vertex.
  for (const auto& a : kAttributes) {
    gl.EnableVertexArrayAttrib(vertex_array_, a.location);
    gl.VertexArrayAttribFormat(vertex_array_, a.location, a.size, GL_FLOAT, GL_FALSE, a.offset);
    gl.VertexArrayAttribBinding(vertex_array_, a.location, 0);
  }
  // The count is saved first because the next line empties the list. Swapping with a temporary
  // gives the memory back, which clear() would not do.
  stats_.vertices = static_cast<uint32_t>(vertices_.size());
  std::vector<WorldVertex>().swap(vertices_);
  phases_.vbo = NowMs() - t;

  world_planes_ = BuildWaterPlanes(world);
  MergeReflectionPlanes(nullptr, 0);
  // BuildGeometry could only mark candidates, as the planes did not exist yet. The first plane
  // less than one unit away wins, not the nearest: with planes at 10 and 11.5, a group at 10.8
  // gets index 0. A candidate without a match ends at -1.
  for (WorldDrawGroup& g : groups_) {
    if (g.water_plane != kWaterCandidate) continue;
    g.water_plane = -1;
    for (size_t i = 0; i < world_planes_.size(); ++i)
      if (std::fabs(world_planes_[i].height - g.water_height) < 1.0f) {
        g.water_plane = static_cast<int32_t>(i);
        break;
      }
  }

  phases_.total = NowMs() - t0;
  stats_.load_ms = phases_.total;
  LogMessage(0,
             "[perf-load] world gl %.0f ms (shader %.0f, tex %.0f, atlas %.0f, lmtex %.0f, lmanim %.0f, geom %.0f, "
             "sort %.0f, vbo %.0f) bsps=%zu pages=%zu anims=%zu groups=%zu verts=%u",
             phases_.total, phases_.shader, phases_.tex, phases_.atlas, phases_.lmtex, phases_.lmanim, phases_.geom,
             phases_.sort, phases_.vbo, world.models.size(), lightmap_pages_.size(), world.light_anims.size(),
             groups_.size(), stats_.vertices);

  // Mirrors are set up last, and a failure here still fails the load. The serial grows only on
  // success.
  if (!InitMirrors()) return false;
  loaded_ = true;
  ++load_serial_;
  return true;
}

// Appends triangles and draw groups for each drawn model, one group per polygon, and records the
// state of separate world models. It expects the atlas to be packed already. Its output is still
// in file order; LoadWorld sorts and merges it afterwards.
void WorldRenderer::BuildGeometry(const WorldFile& world, const std::vector<WorldModelClass>& classes,
                                  LightmapAtlas& atlas, WorldTextureLoader& loader) {
  const ObjectNameMap objects = BuildObjectNameMap(world);
  // Models that are not drawn, or have no state record, keep -1 here.
  model_state_of_world_model_.assign(world.models.size(), -1);
  std::string last_sky_miss;
  uint32_t polygon_counter = 0;
  const float g = world.lightmap_texel_size;
  const bool lightmap_grid_ok = (g * 0.5f + 0.5f) * 0.5f > 0.001f;

  for (size_t m = 0; m < world.models.size(); ++m) {
    const WorldModelClass& cls = classes[m];
    if (!cls.drawn) continue;
    const WorldFileModel& model = world.models[m];
    const bool is_main = cls.main, is_sky = cls.sky_box;

    if (is_sky && !model.points.empty()) {
      float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
      for (const auto& p : model.points)
        for (int k = 0; k < 3; ++k) {
          mn[k] = std::min(mn[k], p[k]);
          mx[k] = std::max(mx[k], p[k]);
        }
      // The centre is the middle of the bounding box, not the mean of the points, so unevenly
      // spread vertices do not shift it. If several sky boxes are drawn, the last one's centre
      // remains.
      for (int k = 0; k < 3; ++k) sky_box_centre_[k] = (mn[k] + mx[k]) * 0.5f;
    }

    ModelFacts facts;
    if (cls.world_model) {
      WorldModelState s;
      s.file_position[0] = model.third_triple.x;
      s.file_position[1] = model.third_triple.y;
      s.file_position[2] = model.third_triple.z;
      s.sky = is_sky;
      // The object with the model's name supplies rotation and translucency settings, while the
      // position comes from the model itself. Without such an object the defaults in the state and
      // in facts apply.
      if (auto it = objects.find(model.name); it != objects.end()) {
        const auto& o = world.objects[it->second];
        facts.translucent_door = o.class_name == "Door" || o.class_name == "TranslucentWorldModel";
        drev::assets::WorldQuaternion q;
        if (const auto* p = o.FindProperty("Rotation"); p && p->GetRotation(&q)) {
          s.file_rotation[0] = q.x;
          s.file_rotation[1] = q.y;
          s.file_rotation[2] = q.z;
          s.file_rotation[3] = q.w;
        }
        if (const auto* p = o.FindProperty("Chromakey")) facts.chromakey = p->GetBool();
        if (const auto* p = o.FindProperty("Alpha")) facts.alpha = p->GetReal();
      }
      // The index is taken before the push, so it names the record about to be added.
      facts.state = static_cast<int32_t>(model_states_.size());
      model_states_.push_back(s);
      model_names_.emplace(model.name, facts.state);
      model_state_of_world_model_[m] = facts.state;
      ++stats_.world_model_states;
    }

    double t = NowMs();
    // Textures are resolved once per model, and polygons then look them up by their surface's
    // texture_index.
    const std::vector<ResolvedWorldTexture> tex = loader.ResolveModel(model, world.version, is_sky);
    drev::engine::KeepAliveTick();
    phases_.tex += NowMs() - t;

    t = NowMs();
    VertexColourTable colours;
    BuildVertexColourTable(&colours, world, m);
    std::vector<WorldVertex> poly;
    for (size_t i = 0; i < model.poly_vertices.size(); ++i) {
      // The counter runs on across models, so many small models also reach the tick.
      if (++polygon_counter % 1024 == 0) drev::engine::KeepAliveTick();
      const uint32_t n = i < model.poly_vertex_counts.size() ? model.poly_vertex_counts[i] : 0;
      const uint32_t extra = i < model.poly_extra_counts.size() ? model.poly_extra_counts[i] : 0;
      // An index outside the points drops the whole polygon: leaving single vertices out
      // would shift every later triangle of the merged draw range.
      const std::vector<uint16_t> indices = PolygonEmitIndices(n, extra, model.poly_vertices[i], model.points.size());
      if (indices.empty()) continue;

      // The all-ones value stands for no surface: it fails the bounds test that follows, leaving
      // the pointer null, and the code below treats a null surface as a case of its own.
      const uint32_t surface_index = i < model.poly_surface_indices.size() ? model.poly_surface_indices[i] : ~0u;
      const drev::assets::WorldFileSurface* surface =
          surface_index < model.surfaces.size() ? &model.surfaces[surface_index] : nullptr;
      const uint32_t flags = surface ? surface->flags : 0;
      if (flags & 0x4) continue;
      const ResolvedWorldTexture* rt =
          surface && surface->texture_index < tex.size() ? &tex[surface->texture_index] : nullptr;
      // An invisible texture removes polygons from the main world and the sky box only; other
      // models keep theirs.
      if ((is_main || is_sky) && rt && rt->invisible) continue;
      if (is_sky && surface && (!rt || rt->info.texture == 0)) {
        const std::string name = rt ? rt->name : std::string("?");
        // Only a change of name is logged, so a run of faces sharing one missing texture gives a
        // single line. The face itself is dropped in either case.
        if (name != last_sky_miss) {
          last_sky_miss = name;
          LogMessage(1, "[sky] face texture '%s' missing from the game data \xE2\x80\x94 face dropped (F1317)",
                     name.c_str());
        }
        continue;
      }
      // Without a resolved texture the size counts as 1, which leaves the projected coordinates
      // undivided.
      const float tw = rt ? rt->width : 1.0f, th = rt ? rt->height : 1.0f;

      // Texture axes: the surface's, or the polygon's own in version-70 files.
      float o[3] = {0, 0, 0}, pa[3] = {1, 0, 0}, qa[3] = {0, 1, 0};
      bool axes = false;
      // The nine numbers are an origin, the U axis and the V axis, in that order. A polygon
      // without a surface gets no axes even here, and its texture coordinates stay 0.
      if (model.v70_polygons && i < model.poly_texture_vectors.size()) {
        const auto& v = model.poly_texture_vectors[i];
        std::copy(v.begin(), v.begin() + 3, o);
        std::copy(v.begin() + 3, v.begin() + 6, pa);
        std::copy(v.begin() + 6, v.begin() + 9, qa);
        axes = surface != nullptr;
      } else if (surface) {
        const WorldVector* tr = surface->triples.data();
        const float so[3] = {tr[0].x, tr[0].y, tr[0].z}, sp[3] = {tr[1].x, tr[1].y, tr[1].z},
                    sq[3] = {tr[2].x, tr[2].y, tr[2].z};
        std::copy(so, so + 3, o);
        std::copy(sp, sp + 3, pa);
        std::copy(sq, sq + 3, qa);
        axes = true;
      }
      // The axes need not have unit length. Their lengths are kept because the scroll rates below
      // have to be stretched by the same factor as the coordinates.
      const float p_len = axes ? Length3(pa) : 1.0f, q_len = axes ? Length3(qa) : 1.0f;

      // The polygon's plane: its own in version 70, else its surface's.
      uint32_t plane_index = ~0u;
      if (model.v70_polygons && i < model.poly_plane_indices.size()) plane_index = model.poly_plane_indices[i];
      else if (surface) plane_index = surface->plane_index;
      const bool has_plane = plane_index < model.planes.size();
      // The upward fallback only reaches the choice of lightmap axes; normals and mirrors test
      // has_plane before using the plane.
      const float plane[4] = {has_plane ? model.planes[plane_index][0] : 0.0f,
                              has_plane ? model.planes[plane_index][1] : 1.0f,
                              has_plane ? model.planes[plane_index][2] : 0.0f,
                              has_plane ? model.planes[plane_index][3] : 0.0f};

      const uint16_t lw = i < model.poly_lightmap_widths.size() ? model.poly_lightmap_widths[i] : 0;
      const uint16_t lh = i < model.poly_lightmap_heights.size() ? model.poly_lightmap_heights[i] : 0;
      const LightmapPlacement* place = atlas.Find(m, static_cast<uint32_t>(i));
      // All of these must hold, otherwise the group gets page -1 and its vertices the neutral 0.5,
      // 0.5. The placement is null when the atlas has none for this polygon.
      const bool lightmapped = lw && lh && lightmap_grid_ok && surface && place && i < model.poly_lightmap_origins.size();
      float lu_axis[3] = {0, 0, 0}, lv_axis[3] = {0, 0, 0}, lorigin[3] = {0, 0, 0};
      if (lightmapped) {
        LightmapBasis(LightmapAxisIndex(plane), plane, lu_axis, lv_axis);
        const WorldVector& lo = model.poly_lightmap_origins[i];
        lorigin[0] = lo.x;
        lorigin[1] = lo.y;
        lorigin[2] = lo.z;
      }

      WorldDrawGroup group;
      group.texture = rt ? rt->info.texture : 0;
      group.sky_pan = (flags & 0x8000) != 0;
      // Culling is lifted only for surfaces with bit 0x8 on models whose object is a "Door" or
      // "TranslucentWorldModel".
      group.two_sided = facts.state >= 0 && facts.translucent_door && (flags & 0x8);
      group.animated_sprite = rt ? rt->animated_sprite : -1;
      group.model_state = facts.state;
      group.surface = surface ? static_cast<int32_t>(surface_index) : -1;

      const uint32_t alpha_class = rt ? rt->info.alpha_class : 0;
      const int32_t alpha_ref = rt ? rt->info.alpha_ref : -1;
      // The first matching rule decides. Bit 0x80000 gives additive blending outside the main
      // world, but inside it only together with 0x8; next come the texture's own class, the
      // chromakey setting and finally an alpha below 1. When nothing matches, the group stays
      // opaque.
      if (((flags & 0x80000) && !is_main) || ((flags & 0x80000) && (flags & 0x8))) {
        group.alpha_mode = kAlphaAdditive;
      } else if ((flags & 0x8) && alpha_class != 0) {
        group.alpha_mode = static_cast<uint8_t>(alpha_class);
      } else if (facts.state >= 0 && facts.chromakey) {
        group.alpha_mode = kAlphaTest;
      } else if (facts.state >= 0 && facts.alpha < 1.0f) {
        group.alpha_mode = kAlphaBlend;
      }
      const bool chroma = facts.state >= 0 && facts.chromakey;
      // The texture's own reference comes first: 51 gives 0.2. With none, a chromakey model uses
      // 128/255, about 0.5. Otherwise an explicit 0 stays 0, and a negative value becomes 0.01.
      if (alpha_ref >= 1) group.alpha_ref = alpha_ref / 255.0f;
      else if (chroma) group.alpha_ref = 128.0f / 255.0f;
      else group.alpha_ref = alpha_ref == 0 ? 0.0f : 0.01f;

      if (is_main && (flags & 0x10)) group.sky_portal = 1;

      if (!is_sky && rt) {
        if (!rt->info.env_map.empty()) group.env_map = loader.LoadEnvironmentMap(rt->info.env_map);
        if (!rt->info.detail_texture.empty()) {
          const WorldTextureInfo d = loader.LoadDetailTexture(rt->info.detail_texture);
          group.detail_texture = d.texture;
          // The scale is the ratio of base to detail size, so a 256-wide texture with a 64-wide
          // detail repeats the detail 4 times. The lower limit of 1 avoids a division by zero.
          group.detail_scale[0] = tw / static_cast<float>(std::max<uint32_t>(1, d.width));
          group.detail_scale[1] = th / static_cast<float>(std::max<uint32_t>(1, d.height));
        }
      }
      if (!is_sky && surface && surface->texture_index < model.texture_names.size() &&
          IsWaterSurfacePath(model.texture_names[surface->texture_index]) && i < model.poly_plane_indices.size() &&
          model.poly_plane_indices[i] < model.planes.size() && model.planes[model.poly_plane_indices[i]][1] > 0.9f) {
        group.water_plane = kWaterCandidate;
        // PolygonEmitIndices has already checked the indices against the points, and the list is
        // not empty here, so reading the first one is in range. LoadWorld later compares this
        // height with the water planes.
        group.water_height = model.points[indices[0]][1];
      }
      group.lightmap_page = lightmapped ? static_cast<int32_t>(place->page) : -1;

      if (!is_sky && surface) {
        const SurfaceEffect effect = ParseSurfaceEffect(surface->first_name, surface->second_name);
        if (effect.has_pan && tw > 0 && th > 0) {
          group.pan_present = 1;
          // U is a projection on the axis divided by the texture width, so a scroll distance takes
          // the same two factors. With an axis of length 1, a rate of 32 on a 128-wide texture
          // gives 0.25 texture units per second.
          group.pan_u = p_len * effect.pan_u / tw;
          group.pan_v = effect.pan_v * -0.2f * q_len / th;
        }
        // A mirror needs a plane to reflect about; without one the polygon is drawn as an ordinary
        // surface.
        if (effect.mirror != kNotMirror && has_plane) {
          group.mirror = effect.mirror;
          std::copy(plane, plane + 4, group.plane);
        }
      }

      poly.clear();
      float s_min = 1e30f, s_max = -1e30f, t_min = 1e30f, t_max = -1e30f;
      for (size_t k = 0; k < indices.size(); ++k) {
        const auto& pt = model.points[indices[k]];
        WorldVertex v{};
        v.position[0] = pt[0];
        v.position[1] = pt[1];
        v.position[2] = pt[2];
        if (axes) {
          // The offset from the texture origin is projected on both axes and divided by the size:
          // 64 units along a unit axis of a 128-wide texture give 0.5. The extremes are gathered
          // only for the sky log line.
          const float d[3] = {pt[0] - o[0], pt[1] - o[1], pt[2] - o[2]};
          const float s = Dot3(d, pa), tt = Dot3(d, qa);
          s_min = std::min(s_min, s);
          s_max = std::max(s_max, s);
          t_min = std::min(t_min, tt);
          t_max = std::max(t_max, tt);
          v.uv[0] = s / tw;
          v.uv[1] = tt / th;
        }
        if (has_plane) {
          v.normal[0] = plane[0];
          v.normal[1] = plane[1];
          v.normal[2] = plane[2];
        } else {
          v.normal[0] = pt[3];
          v.normal[1] = pt[4];
          v.normal[2] = pt[5];
        }
        v.lightmap_uv[0] = v.lightmap_uv[1] = 0.5f;
        if (lightmapped) {
          const float d[3] = {pt[0] - lorigin[0], pt[1] - lorigin[1], pt[2] - lorigin[2]};
          // The half-texel term puts the polygon's edge on the centre of a texel. With lw = 8 and
          // g = 16, an offset of 0 gives 0.0625 and an offset of 112 gives 0.9375, the centres of
          // the first and last texels. Clamping keeps stray vertices from sampling a neighbour's
          // area of the page.
          const float lu = std::clamp(Dot3(d, lu_axis) / (lw * g) + 0.5f / lw, 0.0f, 1.0f);
          const float lv = std::clamp(Dot3(d, lv_axis) / (lh * g) + 0.5f / lh, 0.0f, 1.0f);
          // Converts the position within the polygon's own lightmap into one on the shared page,
          // using the placed size and corner in page texels.
          v.lightmap_uv[0] = (place->width * lu + place->x) / static_cast<float>(kLightmapPageSize);
          v.lightmap_uv[1] = (place->height * lv + place->y) / static_cast<float>(kLightmapPageSize);
        }
        // Sky faces skip the lookup altogether. Elsewhere 0.5 is used when the table has no colour
        // for this corner; k counts corners in the emitted order.
        if (is_sky || !VertexLightColour(colours, i, k, v.colour)) v.colour[0] = v.colour[1] = v.colour[2] = 0.5f;
        // Bounds are gathered for mirrors only; on other groups they keep their inverted starting
        // values and must not be read as an extent.
        if (group.mirror != kNotMirror) {
          for (int c = 0; c < 3; ++c) {
            group.bounds[c] = std::min(group.bounds[c], v.position[c]);
            group.bounds[3 + c] = std::max(group.bounds[3 + c], v.position[c]);
          }
        }
        poly.push_back(v);
      }
      if (is_sky && surface && axes)
        LogMessage(0, "[sky-uv] poly=%u tex=%s tw=%.0f th=%.0f U=[%.2f,%.2f] V=[%.2f,%.2f]", static_cast<unsigned>(i),
                   rt ? rt->name.c_str() : "?", tw, th, s_min / tw, s_max / tw, t_min / th, t_max / th);

      // Taken before the fan is appended, so that it points at the group's first new vertex.
      group.first_vertex = static_cast<uint32_t>(vertices_.size());
      group.vertex_count = EmitFan(poly, &vertices_);
      ++stats_.polygons;
      // Leaves before the division by the vertex count below, and keeps empty ranges out of the
      // group list.
      if (group.vertex_count == 0) continue;
      // The mean runs over the emitted triangle vertices, so corners shared by triangles weigh
      // more: in a quad, corners 0 and 2 count twice. SortAndMergeGroups weights by the same
      // counts, which keeps merged centroids consistent.
      for (uint32_t k = 0; k < group.vertex_count; ++k)
        for (int c = 0; c < 3; ++c) group.centroid[c] += vertices_[group.first_vertex + k].position[c];
      for (int c = 0; c < 3; ++c) group.centroid[c] /= static_cast<float>(group.vertex_count);
      groups_.push_back(group);
    }
    phases_.geom += NowMs() - t;
  }
}

// Copies the groups of sky-box models into their own list, leaving groups_ untouched. The copies
// go stale if the vertices are re-laid afterwards.
void WorldRenderer::CollectSkyBoxSurfaces() {
  sky_box_surfaces_.clear();
  for (const WorldDrawGroup& g : groups_)
    if (g.model_state >= 0 && static_cast<size_t>(g.model_state) < model_states_.size() &&
        model_states_[static_cast<size_t>(g.model_state)].sky)
      sky_box_surfaces_.push_back(g);
}

// Builds the sky definition from "SkyPointer" objects. The box and the object names are collected
// independently, so they may come from different objects, but both are needed; if either is
// missing, the sky is left as it was.
void WorldRenderer::BootstrapSkyFromWorldFile(const WorldFile& world) {
  struct Named {
    int32_t index;
    std::string name;
  };
  std::vector<Named> names;
  SkyDefinition box;
  bool found = false;
  for (const auto& o : world.objects) {
    if (o.class_name != "SkyPointer") continue;
    WorldVector d, p;
    const auto* dims = o.FindProperty("SkyDims");
    const auto* pos = o.FindProperty("Pos");
    // A box with a zero dimension is ignored. When several objects carry a usable one, the last
    // replaces those before it.
    if (dims && pos && dims->GetVector(&d) && pos->GetVector(&p) && d.x != 0 && d.y != 0 && d.z != 0) {
      float inner[3] = {0.1f, 0.1f, 0.1f};
      const char* keys[3] = {"InnerPercentX", "InnerPercentY", "InnerPercentZ"};
      for (int k = 0; k < 3; ++k)
        if (const auto* q = o.FindProperty(keys[k])) inner[k] = q->GetReal();
      const float pp[3] = {p.x, p.y, p.z}, dd[3] = {d.x, d.y, d.z};
      for (int k = 0; k < 3; ++k) {
        // The dimensions are half extents. A position of 100 with a dimension of 50 gives an outer
        // range of 50 to 150, and the default inner share of 0.1 gives 95 to 105.
        box.outer_min[k] = pp[k] - dd[k];
        box.outer_max[k] = pp[k] + dd[k];
        box.inner_min[k] = pp[k] - dd[k] * inner[k];
        box.inner_max[k] = pp[k] + dd[k] * inner[k];
      }
      found = true;
    }
    if (const auto* n = o.FindProperty("SkyObjectName")) {
      const std::string name = n->GetString();
      if (!name.empty()) {
        const auto* idx = o.FindProperty("Index");
        names.push_back({idx ? idx->GetLong() : 0, name});
      }
    }
  }
  if (!found || names.empty()) return;
  // Objects sharing an index, including those without one, which count as 0, keep their order in
  // the file.
  std::stable_sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.index < b.index; });
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::vector<std::string> mapped;
  for (const Named& n : names) {
    std::string out = n.name;
    // Names are compared without regard to ASCII case, and the model's own spelling is then passed
    // on. A name that matches no model goes through unchanged.
    const std::string want = lower(n.name);
    for (const auto& m : world.models)
      if (lower(m.name) == want) {
        out = m.name;
        break;
      }
    mapped.push_back(out);
  }
  sky_ = box;
  sky_.present = true;
  std::vector<const char*> ptrs;
  // The pointers refer to the strings in mapped, so they are collected only once that list is
  // complete; growing it later would leave them dangling.
  for (const std::string& s : mapped) ptrs.push_back(s.c_str());
  SetSkyObjects(ptrs.data(), static_cast<int>(ptrs.size()));
  LogMessage(0, "[sky] v70 bootstrap: %zu SkyPointer targets, def box=(%.0f,%.0f,%.0f)..(%.0f,%.0f,%.0f)",
             mapped.size(), sky_.outer_min[0], sky_.outer_min[1], sky_.outer_min[2], sky_.outer_max[0],
             sky_.outer_max[1], sky_.outer_max[2]);
}

}  // namespace drev::render
