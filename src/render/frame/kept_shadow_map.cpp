/*
 * Keeps a light's depth map valid across snapshots by redrawing only what changed. The caller
 * makes a world key and, for each caster, a depth key and a texel rectangle; KeptShadowMap::Update
 * compares them with those held from the previous draw and then keeps the map, redraws a region or
 * redraws it whole. The keys are hashes, so an input that affects depth but is not folded in would
 * leave stale shadows. The rectangles must cover all a caster can draw, since texels outside the
 * region are not touched.
 */
#include "render/frame/kept_shadow_map.h"

#include <algorithm>
#include <cmath>

#include "engine/world/anim_sampling.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/shadow_map.h"
#include "render/core/world_renderer.h"
#include "render/frame/model_renderer.h"
#include "render/frame/render_pools.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/shadow_lights.h"

namespace drev::engine {

using drev::render::GL;

namespace {

// 64-bit FNV-1a over raw bytes, so the order of the calls is part of the key. Structures are
// folded field by field to keep padding bytes out, as those could differ between equal values.
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void Bytes(const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  void Vector(const KRVector& v) {
    Value(v.x);
    Value(v.y);
    Value(v.z);
  }
};

void FoldNodes(Fnv& f, const std::vector<NodeTransform>& nodes, int64_t first, uint32_t count) {
  f.Value(first);
  f.Value(count);
  // The range is folded in before this check, so an entry with an invalid range still gets a
  // repeatable key and no node outside the list is read.
  if (first < 0 || static_cast<uint64_t>(first) + count > nodes.size()) return;
  for (uint32_t i = 0; i < count; ++i) {
    const NodeTransform& t = nodes[static_cast<size_t>(first) + i];
    f.Vector(t.position);
    f.Value(t.rotation.x);
    f.Value(t.rotation.y);
    f.Value(t.rotation.z);
    f.Value(t.rotation.w);
  }
}

}  // namespace

uint64_t WorldDepthKey(const drev::render::WorldRenderer* world, const float* vp, const drev::render::ShadowMap& map,
                       uint64_t extra) {
  Fnv f;
  f.Bytes(vp, sizeof(float) * 16);
  f.Value(map.DepthTexture());
  f.Value(map.Size());
  f.Value(extra);
  if (!world || !world->Loaded()) return f.h ^ 1;
  f.Value(world->LoadSerial());
  f.Value(world->Stats().polygons);
  f.Value(world->Stats().vertices);
  f.Value(world->Inputs().draw_portals);
  const uint32_t counter = world->Inputs().frame_counter;
  for (const drev::render::WorldModelState& m : world->ModelStates()) {
    // A frame counter of 0 accepts any stamp; otherwise a model that is not static must carry the
    // current one. Placement is folded only for drawn models, so moving a hidden one does not
    // force a whole redraw.
    const uint8_t drawn = m.visible && !m.sky && !m.sky_object &&
                          (m.is_static || counter == 0 || m.frame_stamp == counter);
    f.Value(drawn);
    if (drawn) f.Bytes(m.model, sizeof m.model);
  }
  // The frame each animated world texture shows at the sprite clock (as the draw picks it).
  for (const drev::render::AnimatedWorldSprite& sprite : world->AnimatedSprites()) {
    if (sprite.frames.empty()) continue;
    // At 10 frames a second and clock 1.25 this is frame 12, which in a list of 4 wraps to entry
    // 0. The key changes only when the shown frame does, not with every tick of the clock.
    const uint64_t frame = static_cast<uint64_t>(sprite.frames_per_second * world->Inputs().sprite_clock);
    f.Value(sprite.frames[frame % sprite.frames.size()]);
  }
  return f.h;
}

void MapRect::Add(const MapRect& r) {
  // An empty rectangle must not take part in the minimum and maximum: a default one would stretch
  // the union to the map's corner.
  if (r.Empty()) return;
  if (Empty()) {
    *this = r;
    return;
  }
  x0 = std::min(x0, r.x0);
  y0 = std::min(y0, r.y0);
  x1 = std::max(x1, r.x1);
  y1 = std::max(y1, r.y1);
}

bool MapRect::Meets(const MapRect& r) const {
  // The comparisons are strict because the ends are exclusive: [0, 4) and [4, 8) share no texel.
  return !Empty() && !r.Empty() && x0 < r.x1 && r.x0 < x1 && y0 < r.y1 && r.y0 < y1;
}

// Projects the eight corners of the cube, with the matrix in column-major order, and takes their
// bounds. Input that cannot be bounded gives the whole map, which costs time but misses no texel.
MapRect CasterMapRect(const float* m, const KRVector& p, float radius, int size) {
  const MapRect whole{0, 0, size, size};
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(radius)) return whole;
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (int corner = 0; corner < 8; ++corner) {
    const float x = p.x + ((corner & 1) ? radius : -radius);
    const float y = p.y + ((corner & 2) ? radius : -radius);
    const float z = p.z + ((corner & 4) ? radius : -radius);
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    // Written as a negation so that a NaN also takes the whole map; dividing by a w near or below
    // zero would give meaningless bounds.
    if (!(w > 1e-6f)) return whole;
    const float c[2] = {(m[0] * x + m[4] * y + m[8] * z + m[12]) / w, (m[1] * x + m[5] * y + m[9] * z + m[13]) / w};
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], c[a]);
      hi[a] = std::max(hi[a], c[a]);
    }
  }
  auto texel = [size](float ndc) {
    // Maps -1..1 to 0..size: 0.5 on a 1024 map is texel 768. The clamp keeps the integer
    // conversion in range, and its margin of 4 exceeds the widening of 2, so a box wholly off the
    // map still comes out empty.
    const float t = (ndc * 0.5f + 0.5f) * static_cast<float>(size);
    return std::clamp(t, -4.0f, static_cast<float>(size) + 4.0f);
  };
  MapRect r;
  r.x0 = std::max(0, static_cast<int>(std::floor(texel(lo[0]))) - 2);
  r.y0 = std::max(0, static_cast<int>(std::floor(texel(lo[1]))) - 2);
  r.x1 = std::min(size, static_cast<int>(std::ceil(texel(hi[0]))) + 2);
  r.y1 = std::min(size, static_cast<int>(std::ceil(texel(hi[1]))) + 2);
  // All off-map results become the same rectangle, so Update's equality test does not see a change
  // between two of them.
  if (r.Empty()) r = {};
  return r;
}

float CasterReach(const RenderSnapshotEntry& e) {
  const KRVector& x = e.extents;
  const float extents = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
  return std::max(EntryBoundingRadius(e.scale, e.dims), extents) + 16.0f;
}

uint64_t CasterDepthKey(const RenderSnapshot& s, const RenderSnapshotEntry& e, uint64_t renderer) {
  Fnv f;
  f.Value(renderer);
  f.Value(e.handle);
  f.Value(e.type);
  f.Value(e.renderStyle);
  f.Value(e.hiddenMain);
  f.Value(e.flags);
  f.Value(e.flags2);
  f.Vector(e.position);
  f.Value(e.rotation.x);
  f.Value(e.rotation.y);
  f.Value(e.rotation.z);
  f.Value(e.rotation.w);
  f.Vector(e.scale);
  f.Vector(e.dims);
  f.Vector(e.extents);
  f.Value(reinterpret_cast<uintptr_t>(e.model));
  f.Value(e.vehicleHandsNodes[0]);
  f.Value(e.vehicleHandsNodes[1]);
  // Cuts the tracker range to the list: with 10 trackers, first 8 and count 5 leave 2.
  const size_t tfirst = std::min<size_t>(e.trackerFirst, s.trackers.size());
  const size_t tcount = std::min<size_t>(e.trackerCount, s.trackers.size() - tfirst);
  f.Value(drev::compat::HashPoseKey(e.animState, s.trackers.data() + tfirst, tcount));
  FoldNodes(f, s.nodes, e.nodeFirst, e.nodeCount);
  if (e.renderPoseFirst >= 0) FoldNodes(f, s.nodes, e.renderPoseFirst, e.nodeCount);
  return f.h;
}

uint64_t PoolRendererIdentity(const RenderSnapshotEntry& e) {
  const auto* renderer = static_cast<const ModelRenderer*>(RenderPools::GetRenderState(e.handle).modelRenderer);
  static uint64_t clock_turns = 0;
  uint64_t id = reinterpret_cast<uintptr_t>(renderer);
  // The running count makes the identity differ on each call, so such a caster never matches its
  // held key and its texels are redrawn at every update.
  if (renderer && renderer->DepthFollowsClock()) id ^= (++clock_turns) * 0x9e3779b97f4a7c15ull;
  return id;
}

KeptShadowMap::KeptShadowMap() {
  KeepCasterRoom(held_, 0);
  KeepCasterRoom(matched_, 0);
  KeepCasterRoom(drawn_, 0);
  held_at_.reserve(kCasterRoom);
}

// A caster counts as unchanged only if its handle, key and rectangle all match a held one. The
// region is the union of the new rectangles of the rest and the old rectangles left unmatched: the
// old place must lose its depth and the new one gain it.
KeptShadowMap::Outcome KeptShadowMap::Update(drev::render::ShadowMap& map, int layer, bool light_bias,
                                            uint64_t world_key, const std::vector<Caster>& casters,
                                            const Painters& paint) {
  drev::render::AssertRenderThread("KeptShadowMap::Update");
  const auto& gl = GL();
  const int size = static_cast<int>(map.Size());
  last_region_ = {};
  bool whole = !valid_ || world_key != world_key_;
  KeepCasterRoom(held_, casters.size());
  KeepCasterRoom(drawn_, casters.size());
  KeepCasterRoom(matched_, held_.size());

  MapRect region;
  if (!whole) {
    // The casters as they were: one per handle (a handle seen twice counts as changed).
    held_at_.clear();
    matched_.assign(held_.size(), 0);
    for (uint32_t i = 0; i < held_.size(); ++i)
      if (!held_at_.emplace(held_[i].handle, i).second) region.Add(held_[i].rect);
    for (const Caster& c : casters) {
      auto it = held_at_.find(c.entry->handle);
      // Each held caster can be matched once, so a second caster with the same handle falls
      // through and is redrawn.
      if (it != held_at_.end() && !matched_[it->second] && held_[it->second].key == c.key &&
          held_[it->second].rect == c.rect) {
        matched_[it->second] = 1;
        continue;
      }
      region.Add(c.rect);
    }
    for (uint32_t i = 0; i < held_.size(); ++i)
      if (!matched_[i]) region.Add(held_[i].rect);
    // Returns before any GL state is touched. The held list can stay as it is, since what differs,
    // if anything, covers no texel.
    if (region.Empty()) return Outcome::kKept;
    region.x0 = std::clamp(region.x0, 0, size);
    region.y0 = std::clamp(region.y0, 0, size);
    region.x1 = std::clamp(region.x1, 0, size);
    region.y1 = std::clamp(region.y1, 0, size);
    // A clear within a region costs a drawn quad where a whole clear costs next to
    // nothing: past half the map, the whole map is cheaper.
    const int64_t area = int64_t{region.x1 - region.x0} * (region.y1 - region.y0);
    // On a 1024 map a region of 800 x 700 is 560000 texels, and twice that exceeds 1048576, so the
    // whole map is drawn.
    whole = 2 * area > int64_t{size} * size;
  }

  const GLboolean scissor_was = gl.IsEnabled(GL_SCISSOR_TEST);
  GLint scissor_box[4] = {0, 0, 0, 0};
  gl.GetIntegerv(GL_SCISSOR_BOX, scissor_box);
  // GL clears obey the scissor box, so one left on by the caller would limit the whole-map clear
  // and drawing.
  if (whole && scissor_was) gl.Disable(GL_SCISSOR_TEST);
  if (layer < 0) map.BeginPass(light_bias, whole);
  else map.BeginLayer(static_cast<uint32_t>(layer), whole);
  gl.Enable(GL_DEPTH_TEST);
  drawn_.clear();
  if (whole) {
    for (const Caster& c : casters) drawn_.push_back(c.entry);
  } else {
    // Only the region is drawn again, from the cleared depth: the world's part of it, then
    // every caster that reaches it.
    last_region_ = region;
    // The scissor is set before the clear and stays on for the painters, so depth outside the
    // region survives both.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0);
    gl.ClearDepth(1.0);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    // Unchanged casters that reach the region are included too, because the clear has just removed
    // their depth there.
    for (const Caster& c : casters)
      if (c.rect.Meets(region)) drawn_.push_back(c.entry);
  }
  if (paint.world) paint.world();
  if (!drawn_.empty() && paint.casters) paint.casters(drawn_);
  map.EndPass();
  if (scissor_was) {
    gl.Enable(GL_SCISSOR_TEST);
  } else {
    gl.Disable(GL_SCISSOR_TEST);
  }
  gl.Scissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);

  // All casters are recorded, not just those drawn now, since the others' depth is still in the
  // map. Handles, keys and rectangles are copied, so the next comparison does not read entries of
  // an old snapshot.
  held_.clear();
  for (const Caster& c : casters) held_.push_back({c.entry->handle, c.key, c.rect});
  world_key_ = world_key;
  valid_ = true;
  return whole ? Outcome::kWhole : Outcome::kRegion;
}

}  // namespace drev::engine
