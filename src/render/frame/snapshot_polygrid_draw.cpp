/*
 * Draws one polygrid entry of a snapshot, either as textured triangles with an optional
 * environment layer or as a lit water surface. DrawPolyGridEntry builds the mesh, culls it against
 * the view and then picks one of the two paths. The water path gathers its inputs from the helpers
 * above it: a copy of the frame drawn so far, a matching reflection plane, up to four lights and
 * up to sixteen ripples. The copy is shared by the water surfaces of a view through the
 * sceneCopied flag, which has to be cleared before each new view.
 */
#include "render/frame/snapshot_polygrid_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/world_renderer.h"
#include "render/frame/entry_draw_list.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_entry_drawer.h"
#include "render/frame/sprite_cache.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

// Reads a raw 32-bit word of a grid's tail as the float with the same bits; memcpy does this
// without breaking the aliasing rules.
float TailFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

SceneCopy::~SceneCopy() = default;

// Copies a rectangle of the current framebuffer, colour and depth, into two textures. The
// rectangle's corner lands at texel 0,0 whatever x and y are. False means the textures must not be
// used for this view.
bool SceneCopy::Capture(int x, int y, int width, int height) {
  if (width < 1 || height < 1) {
    notes_.Say("scene copy",
               "F1837: scene copy unavailable on this GL (depth-aware water falls back to the reflection tier)");
    return false;
  }
  const auto& gl = drev::render::GL();
  GLint active = 0, bound = 0;
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // Empties the queue of older GL errors, so that the check after the copies reports only what
  // this function caused.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  // Storage is defined again only when the size changes or a texture is missing; otherwise the
  // copies overwrite the old contents.
  if (width != width_ || height != height_ || !colour_ || !depth_) {
    if (!colour_) gl.GenTextures(1, &colour_);
    if (!depth_) gl.GenTextures(1, &depth_);
    const auto define = [&gl](uint32_t texture, GLint internal, GLenum format, GLenum type, int w, int h) {
      gl.BindTexture(GL_TEXTURE_2D, texture);
      gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    define(colour_, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height);
    define(depth_, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, width, height);
    width_ = width;
    height_ = height;
  }
  gl.BindTexture(GL_TEXTURE_2D, colour_);
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
  // With a depth-format texture bound, the same call reads from the depth buffer instead of the
  // colour buffer.
  gl.BindTexture(GL_TEXTURE_2D, depth_);
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
  const GLenum error = gl.GetError();
  // The saved binding belongs to unit 0, so it must be put back while unit 0 is still active; only
  // then may the caller's unit return.
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  gl.ActiveTexture(static_cast<GLenum>(active));
  if (error == GL_NO_ERROR) {
    ++copies_;
    return true;
  }
  // One warning per copy object, whichever way it first fails.
  notes_.Say("scene copy",
             "F1837: scene copy failed (GL 0x%x) \xE2\x80\x94 depth-aware water falls back to the reflection tier",
             error);
  return false;
}

// Needs the GL context current if textures exist. Zeroing the names and the size makes the next
// Capture create everything afresh, and makes a second call harmless.
void SceneCopy::Release() {
  const auto& gl = drev::render::GL();
  if (colour_ && gl.DeleteTextures) gl.DeleteTextures(1, &colour_);
  if (depth_ && gl.DeleteTextures) gl.DeleteTextures(1, &depth_);
  colour_ = depth_ = 0;
  width_ = height_ = 0;
}

// For a unit quaternion the expression is the height of the rotated up axis, so turning about y
// changes nothing. A tilt of 20 degrees gives 0.94 and passes, 30 degrees gives 0.87 and fails,
// and an upside-down grid gives -1.
bool IsWaterSurfaceGrid(bool water_mark, const KRRotation* q) {
  if (!water_mark || !q) return false;
  return 1.0f - 2.0f * (q->x * q->x + q->z * q->z) > 0.9f;
}

// The height is the grid's origin, not the top of its bounds, so raised grid points don't shift
// the plane. DrawPolyGridEntry compares the ready plane with the entry's position in the same way.
drev::render::WaterPlane MakeWaterPlane(const PolyGridMesh& mesh) {
  KRVector lo, hi;
  mesh.Bounds(lo, hi);
  drev::render::WaterPlane plane;
  plane.height = mesh.position.y;
  plane.min_x = lo.x;
  plane.max_x = hi.x;
  plane.min_z = lo.z;
  plane.max_z = hi.z;
  plane.poly_count = 1;
  return plane;
}

// Picks the newest ripples near the box, newest first, at most 16. Height is not tested, only x
// and z with a margin of 16 units.
int SelectWaterRipples(const SnapshotRipple* ripples, size_t count, const KRVector& lo, const KRVector& hi, double now,
                       WaterRipple out[16]) {
  if (!ripples) return 0;
  thread_local std::vector<const SnapshotRipple*> kept;
  kept.clear();
  for (size_t i = 0; i < count; ++i) {
    const SnapshotRipple& r = ripples[i];
    const double age = now - r.time;
    // At now = 10.0 a ripple from 7.5 is still kept, one from 7.4 is too old, and one from 10.1
    // has not begun.
    if (age < 0.0 || age > 2.5) continue;
    if (r.x < lo.x - 16.0f || r.x > hi.x + 16.0f || r.z < lo.z - 16.0f || r.z > hi.z + 16.0f) continue;
    kept.push_back(&r);
  }
  // Sorting before the cut means the oldest ripples are dropped when there are more than 16; equal
  // times keep their snapshot order.
  std::stable_sort(kept.begin(), kept.end(), [](const SnapshotRipple* a, const SnapshotRipple* b) {
    return a->time > b->time;
  });
  const int n = static_cast<int>(std::min<size_t>(kept.size(), 16));
  for (int i = 0; i < n; ++i) out[i] = {kept[i]->x, kept[i]->z, kept[i]->time, kept[i]->strength};
  return n;
}

// Keeps the four best-scoring lights in out, sorted from strongest to weakest, by inserting each
// candidate as it is met. The order of the input matters only for ties, where the earlier light
// wins.
int SelectWaterLights(const WaterLight* lights, int count, const KRVector& lo, const KRVector& hi, WaterLight out[4]) {
  if (!lights || count < 1) return 0;
  float scores[4];
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const WaterLight& l = lights[i];
    // The nearest point of the box to the light stands for the whole surface in both the range and
    // the cone test.
    const float q[3] = {std::clamp(l.position[0], lo.x, hi.x), std::clamp(l.position[1], lo.y, hi.y),
                        std::clamp(l.position[2], lo.z, hi.z)};
    const float v[3] = {q[0] - l.position[0], q[1] - l.position[1], q[2] - l.position[2]};
    const float d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Rejecting a radius of zero or less here also keeps the division in the score valid. Lights
    // level with or below the box's top are left out.
    if (l.radius <= 0.0f || d2 >= l.radius * l.radius || l.position[1] <= hi.y) continue;
    // Falloff times perceived brightness: a white light of intensity 1 and radius 100, 50 units
    // away, scores 1 - 2500/10000 = 0.75.
    const float score = (1.0f - d2 / (l.radius * l.radius)) * (0.299f * l.r + 0.587f * l.g + 0.114f * l.b);
    if (score <= 0.0f) continue;
    // A coneCos of -1 marks a light without a cone, which skips this test.
    if (l.coneCos > -1.0f) {
      const float len = std::sqrt(d2);
      const float c = len <= 1e-6f ? 1.0f
                                   : (l.direction[0] * v[0] + l.direction[1] * v[1] + l.direction[2] * v[2]) / len;
      if (c < l.coneCos) continue;
    }
    if (kept == 4 && !(score > scores[3])) continue;
    int at = 0;
    while (at < kept && scores[at] >= score) ++at;
    // With scores 0.9, 0.7, 0.5, 0.2 and a new 0.6, at is 2: 0.5 moves to the last slot and 0.2
    // falls out. While fewer than four are kept, the shift opens a new slot instead.
    const int last = std::min(kept, 3);
    for (int j = last; j > at; --j) {
      scores[j] = scores[j - 1];
      out[j] = out[j - 1];
    }
    scores[at] = score;
    out[at] = l;
    if (kept < 4) ++kept;
  }
  return kept;
}

// The record's drawn mark becomes 0 when the grid is culled and 1 after a draw; the other early
// returns leave it as it was.
void DrawPolyGridEntry(EntryDrawState& state, const RenderSnapshotEntry& entry, const SnapshotPolyGrid& grid,
                       const RenderSnapshot& snapshot, const float* view_projection, const KRVector& camera) {
  if (grid.heights.empty() || !state.particles) return;
  // Without a sprite the texture is 0: the grid can still be drawn as plain triangles, but not as
  // water and without the environment layer.
  const SpriteCacheEntry* sprite = grid.texture[0] && state.sprites ? state.sprites->Get(grid.texture, 1) : nullptr;
  const uint32_t texture = sprite ? sprite->texture : 0;
  PolyGridMesh mesh;
  if (!FillPolyGridMesh(grid, mesh)) return;
  mesh.position = entry.position;
  mesh.rotation = entry.rotation;
  mesh.spacingX = entry.scale.x;
  mesh.heightScale = entry.scale.y;
  mesh.spacingZ = entry.scale.z;
  mesh.textureWidth = sprite ? sprite->width : 0;
  mesh.textureHeight = sprite ? sprite->height : 0;
  mesh.alpha = entry.colour[3];
  mesh.premultiply = (entry.flags2 & 0x4) != 0;
  KRVector lo, hi;
  // The bounds are taken after the placement fields are set, and serve again below for the plane
  // match, the lights and the ripples.
  mesh.Bounds(lo, hi);
  Frustum frustum;
  FrustumFromMatrix(frustum, view_projection);
  const bool visible = AabbInFrustum(frustum, lo, hi);

  static const bool trace = EnvPresent("VORLEN_PG_TRACE");
  if (trace) {
    static std::unordered_map<const void*, double> last;
    const double now = state.Now();
    // One trace line per second for each entry address; the -1 start value lets the first one
    // through at once.
    double& t = last.try_emplace(&entry, -1.0).first->second;
    if (t < 0 || now - t >= 1.0) {
      t = now;
      const float* m = view_projection;
      const float p[3] = {entry.position.x, entry.position.y, entry.position.z};
      // Projects the entry's origin by hand with the column-major matrix; 999 in the log stands
      // for a clip w of zero.
      const float cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
      const float cy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
      const float cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
      const float nx = cw == 0.0f ? 999.0f : cx / cw, ny = cw == 0.0f ? 999.0f : cy / cw;
      LogMessage(0,
                 "[%s] t=%.1f id=%u pos=(%.0f,%.0f,%.0f) scale=(%.2f,%.3f,%.2f) grid=%ux%u spr='%s' add=%d "
                 "alpha=%.2f cam=(%.0f,%.0f,%.0f) ndc=(%.2f,%.2f) w=%.0f",
                 visible ? "pg-draw" : "pg-cull", now, entry.slot, entry.position.x, entry.position.y,
                 entry.position.z, entry.scale.x, entry.scale.y, entry.scale.z, grid.width, grid.height, grid.texture,
                 mesh.premultiply ? 1 : 0, entry.colour[3], camera.x, camera.y, camera.z, nx, ny,
                 cw == 0.0f ? 999.0f : cw);
    }
  }
  RenderRecord& record = RenderPools::GetRenderState(entry.handle);
  if (!visible) {
    record.drawn = 0;
    return;
  }
  // Flag 0x4 wins over 0x8 when both are set, and it is also the flag that sets the mesh's
  // premultiply.
  const uint8_t blend = (entry.flags2 & 0x4) ? 2 : (entry.flags2 & 0x8) ? 3 : 0;
  const auto env_texture = [&]() -> uint32_t {
    if (!state.envMapTexture) return 0;
    const char* name = grid.environmentMap[0] ? grid.environmentMap : state.envMapName.c_str();
    return *name ? state.envMapTexture(name) : 0;
  };
  thread_local std::vector<float> vertices, environment;

  static CVarHandle quality("r_water_quality"), refract("r_water_refract"), ripples("r_water_ripples");
  // A non-zero texture implies a sprite, so testing it first protects the read of sprite->water.
  // Without a registry the quality counts as 1.
  const bool water = texture && sprite->water && IsWaterSurfaceGrid(true, &entry.rotation) &&
                     (state.registry ? quality.GetInt(state.registry, 1) : 1) >= 1;
  if (water) {
    const WaterItem* item = nullptr;
    for (int i = 0; i < state.waterCount; ++i)
      if (state.waterItems[i].handle == entry.handle) {
        item = &state.waterItems[i];
        break;
      }
    if (item && item->stacked) return;  // the surface below draws it as its sheet
    vertices.clear();
    if (mesh.BuildWater(vertices) == 0) return;
    WaterMaterial m;
    m.baseTexture = texture;
    m.environmentTexture = env_texture();
    m.cameraPosition[0] = camera.x;
    m.cameraPosition[1] = camera.y;
    m.cameraPosition[2] = camera.z;
    const double now = state.Now();
    m.time = static_cast<float>(now);
    GetStaticSunDirection(m.sunDirection);
    float brightness[3];
    GetStaticSunColor(m.sunColour);
    GetStaticSunBrightness(brightness);
    for (int c = 0; c < 3; ++c) m.sunColour[c] *= brightness[c];
    m.reflectWeight = 0.85f;
    m.specularStrength = 0.35f;
    m.shininess = 96.0f;
    m.glintStrength = 1.0f;
    m.glintShininess = 48.0f;
    m.reflectionDistortion = 0.35f;
    m.refractionStrength = 0.12f;
    m.absorptionDistance = 800.0f;
    m.edgeFadeDistance = 12.0f;
    m.sheenMinimum = 1.0f;
    if ((state.registry ? refract.GetInt(state.registry, 1) : 1) >= 1) {
      if (!state.sceneCopy) {
        static UnavailableNotes notes;  // said once for the run
        notes.Say("water refraction", "[render] water refraction unavailable: the pass gave no scene copy");
      } else {
        if (!state.sceneCopied) {
          // Triangles still waiting in the batch must reach the framebuffer first, or they would
          // be absent from the copy.
          state.particles->Flush();
          GLint viewport[4] = {0, 0, 0, 0};
          drev::render::GL().GetIntegerv(GL_VIEWPORT, viewport);
          // After a success, later water in this view reuses the copy; after a failure the flag
          // stays false and the next water surface tries again.
          state.sceneCopied = state.sceneCopy->Capture(viewport[0], viewport[1], viewport[2], viewport[3]);
        }
        if (state.sceneCopied) {
          m.sceneColour = state.sceneCopy->Colour();
          m.sceneDepth = state.sceneCopy->Depth();
          m.planeHeight = entry.position.y;
          // Nearly opaque water keeps the full sheen minimum; more transparent water lowers it now
          // that a scene copy is there to show through.
          m.sheenMinimum = entry.colour[3] >= 0.95f ? 1.0f : 0.2f;
          for (int i = 0; i < state.waterCount; ++i) {
            const WaterItem& w = state.waterItems[i];
            if (w.handle != entry.handle) continue;
            if (w.partner < 0 || w.partner >= state.waterCount) continue;
            const WaterItem& partner = state.waterItems[w.partner];
            const SpriteCacheEntry* ps = state.sprites ? state.sprites->Get(partner.texture, 1) : nullptr;
            if (ps && ps->texture) {
              m.sheetTexture = ps->texture;
              m.sheetColour[0] = partner.colour[0];
              m.sheetColour[1] = partner.colour[1];
              m.sheetColour[2] = partner.colour[2];
              m.sheetColour[3] = partner.alpha;
              const float mine = static_cast<float>(sprite->width) * TailFloat(grid.tail[2]);
              // Ratio of the two textures' widths, each times its own surface factor: 256 x 0.5
              // over 512 x 0.25 gives 1. The floor of 0.001 prevents a division by zero.
              m.sheetScale = mine / std::max(0.001f, static_cast<float>(ps->width) * partner.surfaceParam);
            }
            break;
          }
        }
      }
    }
    if (state.world) {
      const drev::render::WorldRenderer& world = *state.world;
      const int r = world.Inputs().plane_ready;
      const auto& merged = world.MergedReflectionPlanes();
      const int own = static_cast<int>(world.WorldReflectionPlanes().size());
      // The ready index counts through the merged list, and indices below the count of the world's
      // own planes are not taken for a grid.
      if (r >= own && r < static_cast<int>(merged.size())) {
        const auto& plane = merged[static_cast<size_t>(r)];
        // The plane is recognised by its geometry, within half a unit of height and one unit at
        // each edge, so another surface's reflection isn't used.
        if (std::fabs(plane.height - entry.position.y) < 0.5f && std::fabs(plane.min_x - lo.x) <= 1.0f &&
            std::fabs(plane.max_x - hi.x) <= 1.0f && std::fabs(plane.min_z - lo.z) <= 1.0f &&
            std::fabs(plane.max_z - hi.z) <= 1.0f)
          m.reflectionTexture = world.ReflectionTexture();
      }
    }
    {
      thread_local std::vector<WorldLightRecord> records;
      thread_local std::vector<WaterLight> lights;
      records.resize(2048);
      const int n = GetWorldSpotLights(records.data(), 2048);
      ModelLight dynamic[16];
      const int d = GetFrameDynamicLights(dynamic, 16);
      lights.clear();
      for (int i = 0; i < n; ++i) {
        const WorldLightRecord& r = records[static_cast<size_t>(i)];
        WaterLight l;
        std::copy(r.position, r.position + 3, l.position);
        l.radius = r.radius;
        l.r = r.r;
        l.g = r.g;
        l.b = r.b;
        std::copy(r.direction, r.direction + 3, l.direction);
        // The cone angle is a full angle in degrees, and dividing by 360 halves it on the way to
        // radians: 90 gives cos(45°), about 0.707.
        l.coneCos = r.kind == 1 ? std::cos(r.coneAngle * 3.14159265358979f / 360.0f) : -1.0f;
        lights.push_back(l);
      }
      // Dynamic lights follow the world's lights, so a world light wins an equal score.
      for (int i = 0; i < d; ++i) {
        WaterLight l;
        std::copy(dynamic[i].position, dynamic[i].position + 3, l.position);
        l.radius = dynamic[i].radius;
        l.r = dynamic[i].r;
        l.g = dynamic[i].g;
        l.b = dynamic[i].b;
        lights.push_back(l);
      }
      WaterLight chosen[4];
      m.lightCount = SelectWaterLights(lights.data(), static_cast<int>(lights.size()), lo, hi, chosen);
      for (int i = 0; i < m.lightCount; ++i) {
        std::copy(chosen[i].position, chosen[i].position + 3, m.lights[i]);
        m.lights[i][3] = chosen[i].radius;
        m.lightColours[i][0] = chosen[i].r;
        m.lightColours[i][1] = chosen[i].g;
        m.lightColours[i][2] = chosen[i].b;
      }
    }
    if ((state.registry ? ripples.GetInt(state.registry, 1) : 1) >= 1)
      m.rippleCount =
          SelectWaterRipples(snapshot.ripples.data(), snapshot.ripples.size(), lo, hi, now, m.ripples);
    state.particles->DrawWaterSurface(m, view_projection, vertices.data(),
                                      static_cast<int>(vertices.size() / kWaterVertexFloats), blend);
    record.drawn = 1;
    return;
  }
  vertices.clear();
  if (mesh.BuildTextured(vertices) == 0) return;
  state.particles->DrawTriangles(texture, view_projection, vertices.data(),
                                 static_cast<int>(vertices.size() / kParticleVertexFloats), blend, true);
  if (texture) {
    const uint32_t env = env_texture();
    if (env) {
      environment.clear();
      // The environment layer goes over the base triangles with blend 2, whatever blend the entry
      // itself uses.
      if (mesh.BuildEnvironment(&camera, environment) > 0)
        state.particles->DrawTriangles(env, view_projection, environment.data(),
                                       static_cast<int>(environment.size() / kParticleVertexFloats), 2, true);
    }
  }
  record.drawn = 1;
}

}  // namespace drev::engine
