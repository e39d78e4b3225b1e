/*
 * Draws the depth maps behind one snapshot's shadows and hands their textures and matrices to the
 * world renderer and the model shading. Render is the frame's entry: it draws the flashlight's
 * map, advances the fade track, and then either fills the light slots or clears them, depending on
 * the shadow level. A light slot pairs a world map, redrawn only when its key changes, with a
 * caster map redrawn each time. The ids of the lights that got a slot feed the next frame's choice
 * of lights. ResetForWorld and Release make the kept maps stale, so the next pass draws them
 * afresh.
 */
#include "render/frame/shadow_passes.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/world_renderer.h"
#include "render/frame/kept_shadow_map.h"
#include "render/frame/model_shading.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_pools.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/world_lights.h"

namespace drev::engine {

using drev::render::GL;

namespace {

constexpr float kPi = 3.14159265358979f;
// In degrees and world units. kSpotHalfAngle must stay half of this field, 50 / 2 = 25 degrees or
// 0.4363 radians, because the camera is built from one and the caster test uses the other.
constexpr float kSpotFov = 50.0f, kSpotNear = 16.0f, kSpotFar = 1500.0f;
constexpr float kSpotHalfAngle = 0.4363f;  // 25 degrees

// The bound framebuffers and viewport, put back after a pass into a shadow target.
struct SavedTarget {
  GLint draw = 0, read = 0, viewport[4] = {0, 0, 0, 0};
  // Reads the state at construction, so it must be built before the pass binds its own
  // framebuffer.
  SavedTarget() {
    const auto& gl = GL();
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl.GetIntegerv(GL_VIEWPORT, viewport);
  }
  // Nothing restores on destruction. Code that builds a SavedTarget has to reach this call on
  // every path, which is why the early exits of the callers come before the construction.
  void Restore() const {
    const auto& gl = GL();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }
};

// The shadow_pass input is raised only around this one draw. Left at 1, it would still be set when
// the world is next drawn for the screen. Without a loaded world nothing is drawn.
void DrawWorldDepth(drev::render::WorldRenderer* world, const float* view, const float* projection) {
  if (!world || !world->Loaded()) return;
  world->Inputs().shadow_pass = 1;
  world->Draw(view, projection, true, 1);
  world->Inputs().shadow_pass = 0;
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Level 0 or below draws no shadows, 1 only the flashlight's, 2 (the default) adds the light
// slots, and 3 or more adds the debug view.
int ShadowLevel(const CVarRegistry* registry) {
  static CVarHandle level("r_shadows");
  return level.GetInt(registry, 2);
}

// The flashlight's map and both maps of a light slot all take this one size.
int ShadowSize(const CVarRegistry* registry) {
  static CVarHandle size("r_shadow_size");
  return ClampShadowSize(size.GetInt(registry, 2048));
}

// The point's place in a light map: x, y in 0..1 and depth, -9 behind the light.
std::array<float, 3> MapCoord(const std::array<float, 16>& vp, const KRVector& p) {
  // The matrix is column-major, so a row of the product uses elements 0, 4, 8 and 12 apart from
  // its row offset.
  const float x = vp[0] * p.x + vp[4] * p.y + vp[8] * p.z + vp[12];
  const float y = vp[1] * p.x + vp[5] * p.y + vp[9] * p.z + vp[13];
  const float z = vp[2] * p.x + vp[6] * p.y + vp[10] * p.z + vp[14];
  const float w = vp[3] * p.x + vp[7] * p.y + vp[11] * p.z + vp[15];
  // Dividing by a w near or below zero would mirror points behind the light into the map. The -9
  // marks them, and InMap rejects it on x.
  if (w <= 1e-6f) return {-9, -9, -9};
  // Maps -1..1 to 0..1: x / w = -1 gives 0, 0 gives 0.5 and 1 gives 1.
  return {x / w * 0.5f + 0.5f, y / w * 0.5f + 0.5f, z / w * 0.5f + 0.5f};
}

// Depth is checked only against the far end, so a point nearer than the near plane still counts as
// inside.
bool InMap(const std::array<float, 3>& c) {
  return c[0] >= 0 && c[0] <= 1 && c[1] >= 0 && c[1] <= 1 && c[2] <= 1;
}

// Limits the probe's log lines to casters in one fixed region of world coordinates. There is no
// lower bound on y.
bool InProbeBox(const KRVector& p) { return p.x >= 0 && p.x <= 700 && p.y <= 150 && p.z >= 1000 && p.z <= 1900; }

}  // namespace

// The callback, when set, replaces the pool lookup entirely.
bool ShadowPasses::HasRenderer(const Inputs& in, const RenderSnapshotEntry& e) const {
  if (in.hasRenderer) return in.hasRenderer(e);
  return RenderPools::GetRenderState(e.handle).modelRenderer != nullptr;
}

// Draws whatever slot_casters_ holds, so the caller must fill that list for the current light
// first.
uint64_t ShadowPasses::DrawCasters(const Inputs& in, const float* view, const float* vp) {
  return DrawCasterList(in, view, vp, slot_casters_);
}

uint64_t ShadowPasses::DrawCasterList(const Inputs& in, const float* view, const float* vp,
                                      const std::vector<const RenderSnapshotEntry*>& list) {
  if (!in.draw) {
    LogEffectDrawerUnavailable("shadow casters");
    return 0;
  }
  EffectDrawCall call;
  call.viewProjection = vp;
  // The first two rows of the column-major view matrix are the light camera's right and up axes,
  // hence the stride of 4.
  call.right = {view[0], view[4], view[8]};
  call.up = {view[1], view[5], view[9]};
  call.snapshot = in.snapshot;
  // The call borrows the list's storage, so the list must not change until in.draw returns.
  call.entries = list.data();
  call.count = static_cast<int>(list.size());
  call.shadowPass = true;
  return in.draw(call);
}

uint64_t ShadowPasses::RendererIdentity(const Inputs& in, const RenderSnapshotEntry& e) const {
  return in.casterIdentity ? in.casterIdentity(e) : PoolRendererIdentity(e);
}

// Returns whether a flashlight map is in use for this snapshot. The map's contents may be carried
// over from an earlier one: KeptShadowMap decides from the world key and the caster list how much
// has to be drawn.
bool ShadowPasses::RenderFlashlight(const Inputs& in) {
  // Lowered first, so that the early return below leaves the spot reported as inactive.
  spot_active_ = false;
  const RenderSnapshot& snap = *in.snapshot;
  const int size = ShadowSize(in.registry);
  const bool wanted = ShadowLevel(in.registry) > 0 && snap.flashlight.valid && in.shadowMask != 0;
  // Init is reached only when the shadow is wanted, because the || stops early. If either test
  // fails, both receivers are given a null matrix and texture 0, so neither goes on sampling an
  // earlier map.
  if (!wanted || !spot_.Init(static_cast<uint32_t>(size))) {
    if (in.world) in.world->SetSpotShadow(nullptr, 0, 0);
    SetModelSpotShadow(nullptr, 0);
    return false;
  }
  const SavedTarget saved;
  const float position[3] = {snap.flashlight.position.x, snap.flashlight.position.y, snap.flashlight.position.z};
  float direction[3] = {snap.flashlight.direction.x, snap.flashlight.direction.y, snap.flashlight.direction.z};
  float view[16], projection[16];
  ShadowCamera(position, direction, kSpotFov, kSpotNear, kSpotFar, view, projection);
  spot_vp_ = ShadowViewProjection(view, projection);
  // The camera's own forward axis: the direction it normalised (or its fallback).
  const float forward[3] = {-view[2], -view[6], -view[10]};

  // The map is kept from the last snapshot: drawn whole when the world from the light
  // changed, else again only where casters came, went or changed.
  spot_casters_.clear();
  KeepCasterRoom(spot_casters_, snap.entries.size());
  for (const RenderSnapshotEntry& e : snap.entries) {
    if (!IsShadowCaster(e, in.flashlightModel) || e.handle == in.weaponModel || !HasRenderer(in, e)) continue;
    // The 16 extra units widen the test, so a caster just outside the cone by its bounding radius
    // is still drawn.
    const float r = EntryBoundingRadius(e.scale, e.dims) + 16.0f;
    if (!CasterInLightCone(position, forward, kSpotFar, kSpotHalfAngle, e.position, r)) continue;
    // Each record points into the snapshot's entries and is good only while that snapshot lives.
    // The depth key tells whether the caster changed, and the rectangle tells which texels it can
    // touch.
    spot_casters_.push_back({&e, CasterDepthKey(snap, e, RendererIdentity(in, e)),
                             CasterMapRect(spot_vp_.data(), e.position, CasterReach(e), size)});
  }
  // The painters capture locals such as view and projection by reference, so they can be used only
  // during the Update call below.
  KeptShadowMap::Painters paint;
  paint.world = [&] { DrawWorldDepth(in.world, view, projection); };
  paint.casters = [&](const std::vector<const RenderSnapshotEntry*>& list) {
    DrawCasterList(in, view, spot_vp_.data(), list);
  };
  // The world key covers the light's matrix, the map and the world generation. Moving the
  // flashlight therefore changes the key, as does a world load.
  const auto outcome = spot_kept_.Update(spot_, -1, false,
                                         WorldDepthKey(in.world, spot_vp_.data(), spot_, world_generation_),
                                         spot_casters_, paint);
  // The comparisons add 0 or 1. An outcome that is neither whole nor region raises neither
  // counter, while spot_renders_ below still goes up.
  spot_whole_ += outcome == KeptShadowMap::Outcome::kWhole;
  spot_region_ += outcome == KeptShadowMap::Outcome::kRegion;
  // The screen's framebuffers and viewport go back before the results are handed out, since the
  // caller goes on drawing the world pass.
  saved.Restore();
  if (in.world) in.world->SetSpotShadow(spot_vp_.data(), spot_.DepthTexture(), in.shadowMask);
  SetModelSpotShadow(spot_vp_.data(), spot_.DepthTexture());
  spot_active_ = true;
  ++spot_renders_;
  return true;
}

// Detaches slots from "from" up to the last. With from = 2, slots 0 and 1 keep their maps; a
// negative value starts at 0.
void ShadowPasses::ClearSlots(const Inputs& in, int from) {
  for (int s = std::max(from, 0); s < kMaxShadowSlots; ++s) {
    if (in.world) in.world->SetStaticShadow(s, nullptr, 0, nullptr, 0);
    SetModelStaticShadow(s, nullptr, 0, nullptr, 0);
  }
}

// Fills up to kMaxShadowSlots slots and returns how many were filled. It gathers lights and
// casters, picks the lights, assigns casters to them, and then draws a world map and a caster map
// for each picked light.
int ShadowPasses::RenderLights(const Inputs& in) {
  const RenderSnapshot& snap = *in.snapshot;
  static CVarHandle lights_wanted("r_shadow_lights");
  const int slots_wanted = ClampShadowLightCount(lights_wanted.GetInt(in.registry, kMaxShadowSlots));
  const int size = ShadowSize(in.registry);

  // Candidate lights.
  std::array<WorldLightRecord, kMaxWorldShadowSources> world{};
  const int world_count = GetWorldSpotLights(world.data(), kMaxWorldShadowSources);
  std::array<ModelLight, 16> dynamic{};
  const int dynamic_count = GetFrameDynamicLights(dynamic.data(), 16);
  // Both the picks and caster_light_ refer to lights by their index in sources_, so this array
  // must not be rebuilt or reordered until the loop over the picks is done.
  const int source_count = BuildShadowSources(world.data(), world_count, dynamic.data(), dynamic_count,
                                              snap.lights.data(), static_cast<int>(snap.lights.size()),
                                              sources_.data());
  // Casters.
  casters_.clear();
  caster_positions_.clear();
  // The entry count is an upper bound for the casters, so the push_back calls below stay within
  // this room.
  KeepCasterRoom(casters_, snap.entries.size());
  KeepCasterRoom(caster_positions_, 3 * snap.entries.size(), 3);
  KeepCasterRoom(caster_light_, snap.entries.size());
  KeepCasterRoom(slot_casters_, snap.entries.size());
  for (const RenderSnapshotEntry& e : snap.entries) {
    if (!IsShadowCaster(e, in.flashlightModel) || e.handle == in.weaponModel || !HasRenderer(in, e)) continue;
    casters_.push_back(&e);
    // Positions run parallel to casters_, three floats each: caster 2 starts at float 6. The
    // filter above must stay the same for both lists.
    caster_positions_.insert(caster_positions_.end(), {e.position.x, e.position.y, e.position.z});
  }
  const int caster_count = static_cast<int>(casters_.size());

  std::array<ShadowLightPick, kMaxShadowSlots> picks{};
  int pick_count = 0;
  // Last frame's ids go in here, which is why previous_ids_ is cleared only after this call.
  if (caster_count > 0 && source_count > 0)
    pick_count = SelectShadowLights(caster_positions_.data(), caster_count, sources_.data(), source_count,
                                    previous_ids_.data(), static_cast<int>(previous_ids_.size()), slots_wanted,
                                    in.cameraPosition, picks.data());
  // -1 means that no light holds the caster. The loop below then asks for a light per caster,
  // independently of which lights were picked.
  caster_light_.assign(static_cast<size_t>(caster_count), -1);
  for (int c = 0; c < caster_count; ++c)
    caster_light_[static_cast<size_t>(c)] = PickShadowLight(&caster_positions_[3 * static_cast<size_t>(c)],
                                                            sources_.data(), source_count);

  // The environment is read once per process, on the first call.
  static const bool probe = EnvPresent("VORLEN_SHADOW_PROBE");
  static const bool dump = EnvPresent("VORLEN_SHADOW_DUMP");
  static bool dumped = false;
  // One frame in 90, beginning with frame 0. frames_ goes up at the end of Render, so the value is
  // the same throughout this call.
  const bool probe_frame = probe && frames_ % 90 == 0;
  if (probe_frame) {
    for (int c = 0; c < caster_count; ++c) {
      const KRVector& p = casters_[static_cast<size_t>(c)]->position;
      if (!InProbeBox(p)) continue;
      const int sel = caster_light_[static_cast<size_t>(c)];
      const ShadowSource* s = sel >= 0 ? &sources_[static_cast<size_t>(sel)] : nullptr;
      int in_cluster = 0;
      // The sel >= 0 test keeps a caster without a light from counting as part of a picked
      // cluster.
      for (int k = 0; k < pick_count; ++k) in_cluster |= picks[static_cast<size_t>(k)].index == sel && sel >= 0;
      const float to[3] = {s ? p.x - s->position[0] : 0, s ? p.y - s->position[1] : 0, s ? p.z - s->position[2] : 0};
      LogMessage(0,
                 "[probe] caster%d pos=(%.0f,%.0f,%.0f) sel=%d selId=%lld kind=%d selD=%.0f inCluster=%d nCl=%d "
                 "c0light=%lld c1light=%lld",
                 c, p.x, p.y, p.z, sel, static_cast<long long>(s ? s->id : -1), s ? s->kind : 0,
                 static_cast<double>(s ? Length(to) : 0.0f), in_cluster, pick_count,
                 static_cast<long long>(pick_count > 0 ? sources_[static_cast<size_t>(picks[0].index)].id : -1),
                 static_cast<long long>(pick_count > 1 ? sources_[static_cast<size_t>(picks[1].index)].id : -1));
    }
  }

  previous_ids_.clear();
  previous_ids_.reserve(kMaxShadowSlots);  // once: a slot more than ever before allocates nothing in play
  int s = 0;
  // k numbers the picks and their maps, s the slots handed out. A skipped pick separates them: if
  // pick 0 is skipped, pick 1 draws into maps 1 but is published as slot 0, so the slots in use
  // stay contiguous from 0.
  for (int k = 0; k < pick_count; ++k) {
    const ShadowLightPick& pick = picks[static_cast<size_t>(k)];
    const ShadowSource& light = sources_[static_cast<size_t>(pick.index)];
    float direction[3] = {pick.centroid[0] - light.position[0], pick.centroid[1] - light.position[1],
                          pick.centroid[2] - light.position[2]};
    // A centroid at the light itself gives no direction to aim a camera at.
    if (Length(direction) < 0.001f) continue;
    if (!world_maps_[static_cast<size_t>(k)].Init(static_cast<uint32_t>(size)) ||
        !caster_maps_[static_cast<size_t>(k)].Init(static_cast<uint32_t>(size)))
      continue;
    float fov = 0;
    // A light of kind 1 brings its own direction and cone, and the cone is held to 20..120
    // degrees. Other lights are aimed at the casters they hold.
    if (light.kind == 1) {
      std::copy(light.direction, light.direction + 3, direction);
      fov = std::clamp(light.coneDegrees, 20.0f, 120.0f);
    } else {
      const float len = Length(direction);
      const float unit[3] = {direction[0] / len, direction[1] / len, direction[2] / len};
      float sum[3] = {0, 0, 0};
      int kept = 0;
      for (int c = 0; c < caster_count; ++c) {
        if (caster_light_[static_cast<size_t>(c)] != pick.index) continue;
        const float* p = &caster_positions_[3 * static_cast<size_t>(c)];
        const float to[3] = {p[0] - light.position[0], p[1] - light.position[1], p[2] - light.position[2]};
        const float d = Length(to);
        // Drops casters more than about 50 degrees off the axis (cosine 0.64), and those on top of
        // the light, where the division would fail. Setting -1 also keeps them out of the
        // ClusterConeFov call below. They can still be drawn if the final cone reaches them.
        if (d < 0.001f || (to[0] * unit[0] + to[1] * unit[1] + to[2] * unit[2]) / d < 0.64f) {
          caster_light_[static_cast<size_t>(c)] = -1;
          continue;
        }
        for (int a = 0; a < 3; ++a) sum[a] += p[a];
        ++kept;
      }
      if (kept == 0) continue;
      // Aims again at the mean of the casters that were kept. With a light at x = 50 and casters
      // at x = 100 and 300, the mean is 200 and the direction's x is 150.
      for (int a = 0; a < 3; ++a) direction[a] = sum[a] / static_cast<float>(kept) - light.position[a];
      if (Length(direction) < 0.001f) continue;
      fov = ClusterConeFov(light.position, direction, caster_positions_.data(), caster_count, caster_light_.data(),
                           pick.index);
    }
    float view[16], projection[16];
    // The far plane lies beyond the light's reach: a radius of 500 gives 800. The caster test
    // below uses the same 1.6 factor, and the two must agree.
    ShadowCamera(light.position, direction, fov, 16.0f, light.radius * 1.6f, view, projection);
    auto& vp = slot_vp_[static_cast<size_t>(s)];
    vp = ShadowViewProjection(view, projection);
    const float forward[3] = {-view[2], -view[6], -view[10]};

    // Taken after the last continue of this loop body, so a skipped light has no state to put
    // back.
    const SavedTarget saved;
    // The world alone from the light changes only with the light camera and the world
    // models: an unchanged map is kept.
    const uint64_t key = WorldDepthKey(in.world, vp.data(), world_maps_[static_cast<size_t>(k)], world_generation_);
    if (!world_key_valid_[static_cast<size_t>(k)] || world_keys_[static_cast<size_t>(k)] != key) {
      world_maps_[static_cast<size_t>(k)].BeginPass(false);
      DrawWorldDepth(in.world, view, projection);
      world_maps_[static_cast<size_t>(k)].EndPass();
      // The key is stored with its map index k, not the slot s, because it describes what that
      // texture holds.
      world_keys_[static_cast<size_t>(k)] = key;
      world_key_valid_[static_cast<size_t>(k)] = true;
      ++world_map_renders_;
    }
    caster_maps_[static_cast<size_t>(k)].BeginPass(true);
    slot_casters_.clear();
    for (const RenderSnapshotEntry* e : casters_) {
      const float r = EntryBoundingRadius(e->scale, e->dims) + 16.0f;
      // The cone test wants half the field in radians: 90 degrees becomes about 0.785. It runs
      // over all casters, not just those assigned to this light, so any caster in the cone throws
      // a shadow.
      if (CasterInLightCone(light.position, forward, light.radius * 1.6f, fov * kPi / 180.0f / 2.0f, e->position, r))
        slot_casters_.push_back(e);
    }
    // Overwritten for each light, so after the loop it holds the count of the last one drawn.
    last_slot_draws_ = slot_casters_.empty() ? 0 : DrawCasters(in, view, vp.data());
    // Runs once per process and inside the open caster pass, so the extra draws below land in this
    // light's caster map.
    if (dump && !dumped) {
      dumped = true;
      DumpMap("models", k);
      // The first caster of this light drawn alone again, then a test quad on a cleared map.
      for (int c = 0; c < caster_count; ++c) {
        if (caster_light_[static_cast<size_t>(c)] != pick.index) continue;
        const RenderSnapshotEntry* e = casters_[static_cast<size_t>(c)];
        LogMessage(0, "[shadow] manual c=%d renderer=%p pos=(%.0f,%.0f,%.0f)", c,
                   RenderPools::GetRenderState(e->handle).modelRenderer, e->position.x, e->position.y, e->position.z);
        // Reuses the scratch list, which is filled again from casters_ for the next light.
        slot_casters_.assign(1, e);
        DrawCasters(in, view, vp.data());
        LogMessage(0, "[shadow] manual render glErr=0x%x", GL().GetError());
        DumpMap("manual", k);
        break;
      }
      if (in.particles) {
        const auto& gl = GL();
        gl.Clear(GL_DEPTH_BUFFER_BIT);
        // Two triangles across the light's view at the cluster's centroid.
        const float* c = pick.centroid;
        // Half the quad's side along the light camera's right and up axes, so the quad is 128
        // units across and faces the light.
        const float r[3] = {view[0] * 64, view[4] * 64, view[8] * 64};
        const float u[3] = {view[1] * 64, view[5] * 64, view[9] * 64};
        float quad[6 * 9];
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (int v = 0; v < 6; ++v) {
          float* q = quad + 9 * v;
          for (int a = 0; a < 3; ++a) q[a] = c[a] + corners[v][0] * r[a] + corners[v][1] * u[a];
          // Corner values of -1 and 1 become texture coordinates 0 and 1.
          q[3] = corners[v][0] * 0.5f + 0.5f;
          q[4] = corners[v][1] * 0.5f + 0.5f;
          q[5] = q[6] = q[7] = q[8] = 1;
        }
        in.particles->DrawTriangles(0, vp.data(), quad, 6, 0, 1);
        DumpMap("quad", k);
      }
      for (int c = 0, shown = 0; c < caster_count && shown < 4; ++c) {
        if (caster_light_[static_cast<size_t>(c)] != pick.index) continue;
        const KRVector& p = casters_[static_cast<size_t>(c)]->position;
        const auto m = MapCoord(vp, p);
        LogMessage(0, "[shadow]   caster%d pos=(%.0f,%.0f,%.0f) map=(%.2f,%.2f,%.2f) in=%d", c, p.x, p.y, p.z, m[0],
                   m[1], m[2], InMap(m) ? 1 : 0);
        ++shown;
      }
    }
    if (probe_frame) {
      for (int c = 0; c < caster_count; ++c) {
        const KRVector& p = casters_[static_cast<size_t>(c)]->position;
        if (!InProbeBox(p)) continue;
        const auto m = MapCoord(vp, p);
        LogMessage(0, "[probe]   map k=%d lightId=%lld authored=%d fov=%.0f caster%d coord=(%.2f,%.2f,%.2f) in=%d", k,
                   static_cast<long long>(light.id), light.kind == 1 ? 1 : 0, static_cast<double>(fov), c, m[0], m[1],
                   m[2], InMap(m) ? 1 : 0);
      }
    }
    caster_maps_[static_cast<size_t>(k)].EndPass();
    saved.Restore();

    const float strength = fade_.Strength(s, light.id);
    // The fade is passed on through the radius: a light of radius 800 at strength 0.25 is
    // published with 200. The position and the matrix are unaffected.
    const float pos_radius[4] = {light.position[0], light.position[1], light.position[2], light.radius * strength};
    const uint32_t caster_texture = caster_maps_[static_cast<size_t>(k)].DepthTexture();
    const uint32_t world_texture = world_maps_[static_cast<size_t>(k)].DepthTexture();
    if (in.world) in.world->SetStaticShadow(s, vp.data(), caster_texture, pos_radius, world_texture);
    SetModelStaticShadow(s, vp.data(), caster_texture, pos_radius, world_texture);
    ++s;
    ++slot_renders_;
    // Only lights that really got a slot are remembered, so a skipped pick gains nothing in the
    // next selection.
    previous_ids_.push_back(light.id);
  }
  // Slots filled last frame but not in this one would otherwise keep their old matrix and texture.
  ClearSlots(in, s);
  slots_active_ = s;

  // Every 72nd frame, when the result changed.
  if (frames_ % 72 == 0) {
    char line[256];
    if (pick_count == 0) {
      // -1 stands for no casters or no lights. Otherwise it is how far the first caster lies
      // outside the nearest light's radius: distance 900 and radius 600 give 300, and a negative
      // gap means it is within reach.
      float gap = -1;
      if (caster_count > 0 && source_count > 0) {
        gap = 1e30f;
        for (int i = 0; i < source_count; ++i) {
          const float to[3] = {caster_positions_[0] - sources_[static_cast<size_t>(i)].position[0],
                               caster_positions_[1] - sources_[static_cast<size_t>(i)].position[1],
                               caster_positions_[2] - sources_[static_cast<size_t>(i)].position[2]};
          gap = std::min(gap, Length(to) - sources_[static_cast<size_t>(i)].radius);
        }
      }
      std::snprintf(line, sizeof line, "[shadow] nsrc=%d nCast=%d nCl=0 nearestGap=%.0f", source_count, caster_count,
                    static_cast<double>(gap));
    } else {
      const ShadowSource& l = sources_[static_cast<size_t>(picks[0].index)];
      std::snprintf(line, sizeof line,
                    "[shadow] draws=%llu nsrc=%d nCast=%d nCl=%d c0: light=(%.0f,%.0f,%.0f) r=%.0f score=%.2f n=%d",
                    static_cast<unsigned long long>(last_slot_draws_), source_count, caster_count, pick_count,
                    static_cast<double>(l.position[0]), static_cast<double>(l.position[1]),
                    static_cast<double>(l.position[2]), static_cast<double>(l.radius),
                    static_cast<double>(picks[0].score), picks[0].casterCount);
    }
    // The memcpy below copies sizeof line bytes into last_log_, so the two buffers must have the
    // same size.
    static_assert(sizeof line == sizeof last_log_);
    if (std::strcmp(last_log_, line) != 0) {
      std::memcpy(last_log_, line, sizeof line);
      LogMessage(0, "%s", line);
    }
  }
  static const bool census = EnvPresent("VORLEN_SHADOW_CENSUS");
  if (census && frames_ % 300 == 0) {
    int client = 0, animated = 0, near = 0;
    for (const RenderSnapshotEntry* e : casters_) {
      client += e->handle > 0x7fffu;
      animated += e->nodeCount > 0;
      const float to[3] = {e->position.x - in.cameraPosition[0], e->position.y - in.cameraPosition[1],
                           e->position.z - in.cameraPosition[2]};
      near += Length(to) <= 1500.0f;
    }
    LogMessage(0, "[census] casters=%d entries=%zu clientBand=%d animated=%d near1500=%d", caster_count,
               snap.entries.size(), client, animated, near);
  }
  return s;
}

// Reads the whole depth texture back to the CPU and logs how much of it was drawn, which makes it
// far too slow for regular frames.
void ShadowPasses::DumpMap(const char* label, int k) const {
  const auto& gl = GL();
  const drev::render::ShadowMap& map = caster_maps_[static_cast<size_t>(k)];
  const size_t n = size_t{map.Size()} * map.Size();
  std::vector<float> values(n);
  // The size is in bytes: a 2048 map needs 2048 * 2048 * 4 = 16,777,216.
  gl.GetTextureImage(map.DepthTexture(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, static_cast<GLsizei>(n * sizeof(float)),
                     values.data());
  size_t non_far = 0;
  float lowest = 1;
  for (float v : values) {
    // Depth 1 is the far plane, so a texel below 0.999 is counted as covered by something.
    non_far += v < 0.999f;
    lowest = std::min(lowest, v);
  }
  LogMessage(0, "[shadow] MAP[%s] k=%d nonFar=%zu min=%.3f glErr=0x%x", label, k, non_far,
             static_cast<double>(lowest), gl.GetError());
}

// Without a snapshot nothing happens: neither the maps nor the frame counters move.
void ShadowPasses::Render(const Inputs& in) {
  if (!in.snapshot) return;
  drev::render::AssertRenderThread("ShadowPasses::Render");
  const int level = ShadowLevel(in.registry);
  if (in.world) in.world->Inputs().static_shadow_debug = level >= 3 ? 1 : 0;
  SetModelStaticShadowDebug(level >= 3);
  RenderFlashlight(in);
  // Must come before RenderLights, which reads the strengths for this snapshot's time.
  fade_.Advance(in.snapshot->timeStamp);
  if (level > 1) {
    RenderLights(in);
  } else {
    // Forgetting the ids means that lights drawn before the level was lowered get no preference
    // once it is raised again.
    previous_ids_.clear();
    slots_active_ = 0;
    ClearSlots(in, 0);
  }
  if (in.world) ++in.world->Inputs().frame_counter;
  ++frames_;
}

// The generation is part of both the spot map's key and the slots' keys, so a map drawn in the old
// world can't match the new one. The slots' valid flags are dropped as well.
void ShadowPasses::ResetForWorld() {
  fade_.Clear();
  previous_ids_.clear();
  ++world_generation_;
  world_key_valid_ = {};
}

// Besides freeing the textures, this forgets what they held. Otherwise a map created later with an
// equal key would be taken as already drawn.
void ShadowPasses::Release() {
  spot_kept_.Forget();
  spot_.Release();
  world_key_valid_ = {};
  for (auto& m : world_maps_) m.Release();
  for (auto& m : caster_maps_) m.Release();
}

}  // namespace drev::engine
