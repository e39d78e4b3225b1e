/*
 * Turns the polygrid entries of a snapshot into water items, then derives from them the caustic
 * input of the world and model shading and the candidates for the planar reflection. Update
 * rebuilds the item, plane and state lists on every call and keeps only the height texture and its
 * size between calls. ChooseReflectionPlane and RenderReflection read the planes the last Update
 * left, so Update comes first in a frame. The free functions hold the selection rules and touch no
 * GL state.
 */
#include "render/frame/water_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/gpu_pass_timers.h"
#include "render/core/world_renderer.h"
#include "render/frame/model_shading.h"
#include "render/frame/polygrid_mesh.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/sprite_cache.h"

namespace drev::engine {

using drev::render::CausticWaterInput;
using drev::render::GL;
using drev::render::WaterPlane;

// For a unit quaternion this expression is the y component of the rotated up axis, the cosine of
// the tilt. A tilt of 25 degrees gives 0.906 and passes, 26 degrees gives 0.899 and fails; an
// upside-down grid gives -1 and fails too.
bool IsLevelSurface(const KRRotation& q) { return 1.0f - 2.0f * (q.x * q.x + q.z * q.z) > 0.9f; }

// Every rejection comes before the first write, so out is untouched when this returns false.
// polyGridIndex stays at -1 because the entry's index is not used here; the caller fills it in.
bool MakeWaterItem(const RenderSnapshotEntry& entry, const SnapshotPolyGrid& grid, const SpriteCacheEntry* texture,
                   WaterItem& out) {
  if (grid.texture[0] == '\0' || grid.width <= 1 || grid.height <= 1) return false;
  if (!texture || texture->texture == 0 || !texture->water) return false;
  if (!IsLevelSurface(entry.rotation)) return false;
  PolyGridMesh mesh;
  mesh.width = grid.width;
  mesh.height = grid.height;
  mesh.position = entry.position;
  mesh.rotation = entry.rotation;
  mesh.spacingX = entry.scale.x;
  mesh.heightScale = entry.scale.y;
  mesh.spacingZ = entry.scale.z;
  KRVector lo, hi;
  mesh.Bounds(lo, hi);
  out = WaterItem{};
  out.handle = entry.handle;
  out.height = entry.position.y;
  out.minX = lo.x;
  out.maxX = hi.x;
  out.minZ = lo.z;
  out.maxZ = hi.z;
  out.amplitude = entry.scale.y * 128.0f;
  out.alpha = entry.colour[3];
  float tail[4];
  // Reads the first 16 bytes of the tail as four floats, so the tail must be at least that long.
  std::memcpy(tail, grid.tail, sizeof tail);
  out.surfaceParam = tail[2];
  // The colour table has four bytes per height and height 0 sits at entry 128, so this reads bytes
  // 512 to 514, the same offset of 128 the caustic upload adds to the heights.
  for (int c = 0; c < 3; ++c) out.colour[c] = grid.colours[128 * 4 + static_cast<size_t>(c)] / 255.0f;
  std::snprintf(out.texture, sizeof out.texture, "%s", grid.texture);
  return true;
}

// Equal heights mark neither surface, as the difference must be above 0. Overlapping surfaces at
// 0, 2 and 4 leave only the lowest unmarked: the one at 4 counts as stacked on the one at 2.
void MarkStackedWater(std::vector<WaterItem>& items) {
  for (size_t j = 0; j < items.size(); ++j) {
    for (size_t k = 0; k < items.size(); ++k) {
      if (j == k) continue;
      WaterItem& a = items[j];
      WaterItem& b = items[k];
      const float above = a.height - b.height;
      const bool overlap = a.minX < b.maxX && b.minX < a.maxX && a.minZ < b.maxZ && b.minZ < a.maxZ;
      if (above > 0 && above <= 2.0f && overlap) {
        a.stacked = true;
        // The partner is a position in this vector, so the items must not be reordered or erased
        // afterwards.
        if (b.partner < 0) b.partner = static_cast<int32_t>(j);
        break;
      }
    }
  }
}

int PickReflectionPlane(const WaterPlane* planes, int count, const float position[3], float largest_area,
                        float initial_distance_sq) {
  int best = -1;
  float best_sq = initial_distance_sq;
  for (int i = 0; i < count; ++i) {
    const WaterPlane& p = planes[i];
    // With the default limit of 2500000 a plane of 1500 x 1600 units stays in and one of 1600 x
    // 1600 is skipped.
    if ((p.max_x - p.min_x) * (p.max_z - p.min_z) > largest_area) continue;
    if (!(position[1] > p.height)) continue;
    const float dy = position[1] - p.height;
    const float dx = position[0] - (p.min_x + p.max_x) * 0.5f;
    const float dz = position[2] - (p.min_z + p.max_z) * 0.5f;
    const float sq = dy * dy + dx * dx + dz * dz;
    // The strict comparison keeps the earlier plane on a tie and makes the initial distance an
    // exclusive limit: a plane exactly 2000 units below the position is not picked by default.
    if (sq < best_sq) {
      best_sq = sq;
      best = i;
    }
  }
  return best;
}

// The two maxima are taken separately, so grids of 64 x 16 and 32 x 128 give 64 x 128, which holds
// either one.
void CausticTextureSize(const std::vector<WaterItem>& items, const RenderSnapshot& snapshot, uint32_t& width,
                        uint32_t& height) {
  width = height = 0;
  int considered = 0;
  for (const WaterItem& item : items) {
    if (item.stacked) continue;
    // Counts the item before its index is checked, so one with a bad index still uses up a place,
    // just as it takes a layer in Update.
    if (considered++ >= 2) break;
    if (item.polyGridIndex < 0 || static_cast<size_t>(item.polyGridIndex) >= snapshot.polygrids.size()) continue;
    const SnapshotPolyGrid& g = snapshot.polygrids[static_cast<size_t>(item.polyGridIndex)];
    width = std::max(width, g.width);
    height = std::max(height, g.height);
  }
}

int WaterEffects::Update(const Inputs& in) {
  drev::render::AssertRenderThread("WaterEffects::Update");
  static CVarHandle quality("r_water_quality");
  static CVarHandle caustics("r_water_caustics");
  items_.clear();
  extra_planes_.clear();
  states_.clear();
  if (!in.snapshot) return 0;
  const RenderSnapshot& snap = *in.snapshot;

  if (quality.GetInt(in.registry, 1) >= 1 && in.sprites) {
    for (const RenderSnapshotEntry& e : snap.entries) {
      if (e.polyGridIndex < 0 || static_cast<size_t>(e.polyGridIndex) >= snap.polygrids.size()) continue;
      const SnapshotPolyGrid& g = snap.polygrids[static_cast<size_t>(e.polyGridIndex)];
      // Repeats the test of MakeWaterItem so that a grid without a texture name never reaches the
      // sprite lookup.
      if (g.texture[0] == '\0' || g.width <= 1 || g.height <= 1) continue;
      WaterItem item;
      if (!MakeWaterItem(e, g, in.sprites(g.texture), item)) continue;
      item.polyGridIndex = e.polyGridIndex;
      // Runs before MarkStackedWater, so stacked surfaces are offered as reflection planes as
      // well.
      extra_planes_.push_back({item.height, item.minX, item.maxX, item.minZ, item.maxZ, item.planeMarker});
      items_.push_back(item);
    }
    MarkStackedWater(items_);
  }

  if (caustics.GetInt(in.registry, 1) >= 1) {
    const auto& gl = GL();
    uint32_t w = 0, h = 0;
    CausticTextureSize(items_, snap, w, h);
    // A grid wider or longer than a texture may be gets no caustic heights: the surfaces
    // keep their water state without them.
    static const uint32_t max_edge = [&gl] {
      // Evaluated once, on the first call that gets here, and kept for the rest of the run.
      GLint edge = 0;
      gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &edge);
      return static_cast<uint32_t>(std::max(edge, 2));
    }();
    if (w > max_edge || h > max_edge) {
      static bool said = false;
      if (!said) {
        said = true;
        LogMessage(1, "[water] a %ux%u water grid is larger than a texture may be (%u): no caustics for it", w, h,
                   max_edge);
      }
      // Skips the allocation below, yet a texture from an earlier call stays, and a surface whose
      // grid fits it still gets its heights.
      w = h = 0;
    }
    if (w >= 2 && h >= 2) {
      if (texture_ == 0) {
        gl.CreateTextures(GL_TEXTURE_2D_ARRAY, 1, &texture_);
        gl.TextureParameteri(texture_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TextureParameteri(texture_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TextureParameteri(texture_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TextureParameteri(texture_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      }
      // Respecifying the storage drops both layers, which is harmless because each layer in use is
      // uploaded again below on every call. The texture name stays the same.
      if (w != width_ || h != height_) {
        gl.BindTexture(GL_TEXTURE_2D_ARRAY, texture_);
        gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 2, 0, GL_RED,
                      GL_UNSIGNED_BYTE, nullptr);
        width_ = w;
        height_ = h;
      }
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of any width, for every upload below
    int layer = 0;
    for (const WaterItem& item : items_) {
      // Must select the same surfaces as CausticTextureSize, or a grid could miss the size the
      // texture was made for.
      if (item.stacked) continue;
      if (layer >= 2) break;
      CausticWaterInput state;
      state.height = item.height;
      state.min_x = item.minX;
      state.max_x = item.maxX;
      state.min_z = item.minZ;
      state.max_z = item.maxZ;
      const SnapshotPolyGrid* g = item.polyGridIndex >= 0 && static_cast<size_t>(item.polyGridIndex) < snap.polygrids.size()
                                      ? &snap.polygrids[static_cast<size_t>(item.polyGridIndex)]
                                      : nullptr;
      if (texture_ != 0 && width_ >= 2 && g && g->width >= 2 && g->height >= 2 && g->width <= width_ &&
          g->height <= height_ && g->heights.size() >= size_t{g->width} * g->height) {
        const size_t n = size_t{g->width} * g->height;
        bytes_.resize(n);
        // Shifts signed heights into the unsigned range of the texture: -128 becomes 0, 0 becomes
        // 128 and 127 becomes 255.
        for (size_t i = 0; i < n; ++i) bytes_[i] = static_cast<uint8_t>(g->heights[i] + 128u);
        // A grid smaller than the texture fills only one corner of its layer, which is why the
        // state carries both the grid's size and the array's. The layer number equals the state's
        // index.
        gl.TextureSubImage3D(texture_, 0, 0, 0, layer, static_cast<GLsizei>(g->width),
                             static_cast<GLsizei>(g->height), 1, GL_RED, GL_UNSIGNED_BYTE, bytes_.data());
        state.amplitude = item.amplitude;
        state.height_texture = texture_;
        state.grid_width = static_cast<float>(g->width);
        state.grid_height = static_cast<float>(g->height);
        state.array_width = static_cast<float>(width_);
        state.array_height = static_cast<float>(height_);
      }
      states_.push_back(state);
      ++layer;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.BindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }

  const int count = static_cast<int>(states_.size());
  // The hand-over also runs with a count of 0, as when both water settings are off.
  if (in.world) in.world->SetWaterState(states_.data(), count, in.time);
  // Two are enough, since the loop above stops at two layers and adds one state for each.
  ModelCausticVolume volumes[2];
  for (int i = 0; i < count; ++i) {
    const CausticWaterInput& s = states_[static_cast<size_t>(i)];
    volumes[i].planeHeight = s.height;
    volumes[i].box[0] = s.min_x;
    volumes[i].box[1] = s.max_x;
    volumes[i].box[2] = s.min_z;
    volumes[i].box[3] = s.max_z;
    volumes[i].amplitude = s.amplitude;
    volumes[i].heightArray = s.height_texture;
    volumes[i].grid[0] = static_cast<uint32_t>(s.grid_width);
    volumes[i].grid[1] = static_cast<uint32_t>(s.grid_height);
    volumes[i].grid[2] = static_cast<uint32_t>(s.array_width);
    volumes[i].grid[3] = static_cast<uint32_t>(s.array_height);
  }
  SetModelCaustics(volumes, count, in.time);
  return count;
}

int WaterEffects::ChooseReflectionPlane(drev::render::WorldRenderer& world, const CVarRegistry* registry,
                                        const float position[3]) {
  static CVarHandle reflect("r_water_reflect");
  static CVarHandle area("r_water_reflect_area");
  if (reflect.GetInt(registry, 1) < 1) return -1;
  // The merge comes before the pick because the returned index counts in the merged list, not in
  // extra_planes_. With reflections off nothing is merged.
  world.MergeReflectionPlanes(extra_planes_.data(), extra_planes_.size());
  const auto& planes = world.MergedReflectionPlanes();
  return PickReflectionPlane(planes.data(), static_cast<int>(planes.size()), position,
                             area.GetFloat(registry, kWaterReflectAreaDefault));
}

int WaterEffects::RenderReflection(drev::render::WorldRenderer& world, const CVarRegistry* registry, const float* view,
                                   const float* projection, int width, int height, const float position[3]) {
  const int plane = ChooseReflectionPlane(world, registry, position);
  if (plane < 0) return -1;
  auto& timers = drev::render::GetGpuPassTimers();
  // The timer opens only once a plane is chosen, so each Begin has its End.
  timers.Begin(0);
  world.RenderPlanarReflection(view, projection, plane, width, height);
  timers.End();
  return plane;
}

void WaterEffects::Release() {
  if (texture_) GL().DeleteTextures(1, &texture_);
  texture_ = 0;
  // The sizes must go back to 0 with the texture: otherwise a later Update with the same grid size
  // would create a new texture and skip allocating its storage.
  width_ = height_ = 0;
}

}  // namespace drev::engine
