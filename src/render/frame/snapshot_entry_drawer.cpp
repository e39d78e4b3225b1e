/*
 * Draws a list of snapshot entries for one camera, or into a shadow map when the state says so.
 * DrawSnapshotEntries works out the camera facts once, filters entries by visibility and
 * dispatches on their type. Models are posed, lit and drawn by their ModelRenderer, while sprites,
 * particles, lines and canvases become triangles for the particle renderer. Costly results are
 * kept between calls: the pose in the model renderer under a hash, and the lighting and sprite in
 * the entry's render record. The member vectors are scratch space that each entry overwrites.
 */
#include "render/frame/snapshot_entry_drawer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/model_asset.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/frame/entry_draw_list.h"
#include "render/frame/light_grid.h"
#include "render/frame/model_renderer.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_polygrid_draw.h"
#include "render/frame/sprite_cache.h"
#include "render/frame/list_room.h"

namespace drev::engine {
namespace {

float Dot(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KRVector Sub(const KRVector& a, const KRVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
KRVector Add(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KRVector Scale(const KRVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
KRVector Cross(const KRVector& a, const KRVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Assumes a unit quaternion. A quarter turn about z, q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0)
// to (0, 1, 0): t is (0, 1.4142, 0), w * t adds (0, 1, 0), and u x t adds (-1, 0, 0).
KRVector Rotate(const KRRotation& q, const KRVector& v) {
  // v + 2 w (u x v) + 2 u x (u x v)
  const KRVector u{q.x, q.y, q.z};
  const KRVector t = Scale(Cross(u, v), 2.0f);
  return Add(Add(v, Scale(t, q.w)), Cross(u, t));
}

// Only the name is folded to lower case, and only for ASCII, so the needle must already be lower
// case.
bool ContainsFolded(const char* name, const char* needle) {
  const size_t n = std::strlen(name), m = std::strlen(needle);
  // Written as i + m <= n because n - m would wrap around when the needle is longer than the name.
  for (size_t i = 0; i + m <= n; ++i) {
    size_t k = 0;
    while (k < m) {
      char c = name[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != needle[k]) break;
      ++k;
    }
    if (k == m) return true;
  }
  return false;
}

// Bit 0x4 wins when both are set: 0xC gives 2.
uint8_t EntryBlend(uint32_t flags2) { return (flags2 & 0x4) ? 2 : (flags2 & 0x8) ? 3 : 0; }

// One FNV-1a style step on a 32-bit word. The multiply makes the order of the words count, so the
// same values folded in another order give another key.
uint64_t Fold(uint64_t k, uint32_t w) { return (k ^ w) * 0x100000001b3ull; }
// Hashes the exact bits, so 0.0 and -0.0 count as different values.
uint32_t FloatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Milliseconds since the first call, which itself returns nearly 0.
double TraceMs() {
  using namespace std::chrono;
  static const auto origin = steady_clock::now();
  return duration<double, std::milli>(steady_clock::now() - origin).count();
}

#if defined(_WIN32)
constexpr const char* kFacialDefault = "C:/tmp/our_facial_dump.txt";
constexpr const char* kNeckPath = "C:/tmp/our_neck_trace.txt";
#else
constexpr const char* kFacialDefault = "/tmp/our_facial_dump.txt";
constexpr const char* kNeckPath = "/tmp/our_neck_trace.txt";
#endif

const char* AnimName(const ModelAsset* model, uint32_t index) {
  // Animation indices come from snapshot data and may not fit the model, so a null model or an
  // index past the end gives "?".
  if (!model || index >= model->animations.size()) return "?";
  return model->animations[index].name.c_str();
}

}  // namespace

void NeckTraceTrackers(const SnapshotAnimTracker* trackers, size_t count, const ModelAsset* model, char out[256]) {
  // Items are appended while the text is under 200 characters, each cut at the buffer's end.
  size_t used = 0;
  out[0] = '\0';
  for (size_t i = 0; i < count && used < 200; ++i) {
    const uint32_t a = trackers[i].state.animation;
    const int w = std::snprintf(out + used, 256 - used, "%s%u/%s", i ? "," : "", a, AnimName(model, a));
    if (w < 0) break;
    // snprintf returns the length the full text would have had. At 195 used, an item of 100
    // characters would give 295; the cap of 255 keeps 256 - used at least 1 and the index inside
    // the buffer.
    used = std::min<size_t>(255, used + static_cast<size_t>(w));
  }
}

// Bit 0x1 hides pieces named for hands, bit 0x2 those for the head and what belongs to it. The
// needles are all four letters long, so a shorter name can't match.
bool IsPieceHidden(const char* name, uint32_t mask) {
  if (!name || std::strlen(name) < 4) return false;
  if ((mask & 0x1) && ContainsFolded(name, "hand")) return true;
  if ((mask & 0x2) && (ContainsFolded(name, "head") || ContainsFolded(name, "hair") || ContainsFolded(name, "face") ||
                       ContainsFolded(name, "lash")))
    return true;
  return false;
}

// Turns each segment into a flat strip of two triangles, widened along the camera's right axis. A
// segment gives 6 vertices of 9 floats, 54 in all, and the previous contents of out are replaced.
void BuildLineRibbons(const SnapshotLineSegment* segments, size_t count, const KRVector& right,
                      std::vector<float>& out) {
  out.clear();
  const size_t floats = count * kRibbonVerticesPerLine * kParticleVertexFloats;
  KeepListRoom(out, floats);
  // Half of right to either side makes the ribbon one unit wide when right has unit length.
  const KRVector h = Scale(right, 0.5f);
  const auto put = [&out](const KRVector& p, const float* c) {
    // Position, texture coordinates, then colour. The coordinates stay at 0 because the ribbons
    // are drawn with texture 0.
    const float v[9] = {p.x, p.y, p.z, 0, 0, c[0], c[1], c[2], c[3]};
    out.insert(out.end(), v, v + 9);
  };
  for (size_t i = 0; i < count; ++i) {
    const SnapshotLineSegment& s = segments[i];
    // Both triangles run in the same winding, and each end keeps its own colour so that the strip
    // blends from a to b.
    put(Sub(s.a, h), s.colourA);
    put(Add(s.a, h), s.colourA);
    put(Sub(s.b, h), s.colourB);
    put(Add(s.a, h), s.colourA);
    put(Add(s.b, h), s.colourB);
    put(Sub(s.b, h), s.colourB);
  }
}

// True only when the box misses every frustum given. First-person sprites, and calls without a
// frustum, are never culled.
bool IsSpriteCulled(const Frustum* frusta, int count, const KRVector& centre, float width, float height,
                    bool first_person) {
  if (first_person || !frusta || count < 1) return false;
  // The larger full side serves as the half extent, which covers the sprite however it is turned.
  // A 64 by 32 sprite gets 64 + 96 = 160 each way.
  const float h = std::max(width, height) + 96.0f;
  const KRVector lo{centre.x - h, centre.y - h, centre.z - h}, hi{centre.x + h, centre.y + h, centre.z + h};
  for (int i = 0; i < count; ++i)
    if (AabbInFrustum(frusta[i], lo, hi)) return false;
  return true;
}

// Changes centre, width and height in place. The two flags can act together, in which case the
// second step starts from the size the first one made.
void PlaceSprite(uint32_t flags, bool single_view, const KRVector& forward, const KRVector& eye, KRVector& centre,
                 float& width, float& height) {
  if (flags & 0x20) {
    // Scales the size by depth along the view: factor 0.1 at 10 units or nearer, 1.05 at 255, and
    // 2.0 from 500 on.
    const float t = std::clamp((Dot(forward, Sub(centre, eye)) - 10.0f) / 490.0f, 0.0f, 1.0f);
    width *= t * 1.9f + 0.1f;
    height *= t * 1.9f + 0.1f;
  }
  if ((flags & 0x4) && single_view) {
    const float t = Dot(forward, Sub(centre, eye));
    if (t > 0.0001f) {
      float d = 20.0f;
      // Normally the sprite moves 20 units towards the eye. Nearer than 21 units it moves just
      // enough to stay about 1 unit away: at t = 10, d is 8.999.
      if (t - 20.0f < 1.0f) d = t - 1.0f - 0.001f;
      const KRVector to_eye = Sub(eye, centre);
      const float len = std::sqrt(Dot(to_eye, to_eye));
      // Below a depth of about 1 unit d is not positive, and the sprite stays where it is.
      if (d > 0.0f && len > 0.0001f) {
        centre = Add(centre, Scale(to_eye, d / len));
        // Shrinks the sprite as it comes nearer so that it looks the same size, exactly so
        // straight ahead: t = 100 and d = 20 give 0.8.
        const float ratio = (t - d) / t;
        width *= ratio;
        height *= ratio;
      }
    }
  }
}

// Copies the particles whose padded boxes touch the frustum, in their original order. A null
// frustum keeps them all.
void CullParticles(const Frustum* frustum, const SnapshotParticle* particles, size_t count,
                   std::vector<SnapshotParticle>& out) {
  out.clear();
  // Room for a few effects at once from the first on, so that a larger burst grows it seldom.
  KeepListRoom(out, count, kParticleRoom);
  for (size_t i = 0; i < count; ++i) {
    const SnapshotParticle& p = particles[i];
    if (frustum) {
      const float h = p.size * 0.5f + 96.0f;
      if (!AabbInFrustum(*frustum, {p.position.x - h, p.position.y - h, p.position.z - h},
                         {p.position.x + h, p.position.y + h, p.position.z + h}))
        continue;
    }
    out.push_back(p);
  }
}

// Writes the indices of up to four of the nearest lights that reach p, nearest first, and returns
// how many. Entries of out past that count are left untouched.
int ChooseModelLights(const ModelLight* candidates, int count, const KRVector& p, int out[4]) {
  struct Pair {
    float d2;
    int index;
  };
  Pair pairs[96];
  int n = 0;
  // The pairs array bounds the work: once 96 lights have passed the tests, later candidates are
  // not looked at.
  for (int i = 0; i < count && n < 96; ++i) {
    const ModelLight& l = candidates[i];
    const KRVector d{p.x - l.position[0], p.y - l.position[1], p.z - l.position[2]};
    const float d2 = Dot(d, d);
    // Written as a negated comparison so that a NaN distance is rejected too. A point exactly on
    // the radius counts as out of reach.
    if (!(l.radius * l.radius > d2)) continue;
    // A coneCos of -1 or less means no cone. Otherwise the angle between the light's direction and
    // the point must lie within it: 0.5 admits up to 60 degrees. Very near the light the test is
    // skipped, since the offset has no usable direction.
    if (l.coneCos > -1.0f && d2 > 1e-8f) {
      const float inv = 1.0f / std::sqrt(d2);
      const float c = (l.direction[0] * d.x + l.direction[1] * d.y + l.direction[2] * d.z) * inv;
      if (l.coneCos > c) continue;
    }
    pairs[n++] = {d2, i};
  }
  int chosen = 0;
  // A selection sort stopped after four rounds, as only the nearest four are needed.
  for (int pos = 0; pos < 4 && pos < n; ++pos) {
    int best = pos;
    for (int j = pos + 1; j < n; ++j)
      if (pairs[j].d2 < pairs[best].d2) best = j;
    std::swap(pairs[pos], pairs[best]);
    out[chosen++] = pairs[pos].index;
  }
  return chosen;
}

// Gathers ambient light and up to four lights for the world point p. With a basis (right, up,
// forward, camera position) the light positions come out in camera space; p itself must be in
// world space either way. Returns false when there is neither a grid sample nor a light in reach.
bool ComputeModelLighting(const KRVector& p, const KRVector* basis, ModelLighting& out) {
  out = ModelLighting{};
  out.worldLit = true;
  float sample[3];
  const bool grid = HasLightGrid() && SampleLightGrid(p, sample);
  if (grid) std::copy(sample, sample + 3, out.ambient);
  // Room for the 64 world lights and 16 dynamic lights requested below. Raising either limit means
  // raising this size too.
  ModelLight candidates[80];
  int n = 0;
  // World lights count only where the light grid gave a sample. Without one, the dynamic lights
  // alone are considered.
  if (grid) n += GetWorldLights(candidates, 64);
  n += GetFrameDynamicLights(candidates + n, 16);
  int chosen[4];
  const int count = ChooseModelLights(candidates, n, p, chosen);
  for (int i = 0; i < count; ++i) {
    const ModelLight& l = candidates[chosen[i]];
    KRVector pos{l.position[0], l.position[1], l.position[2]};
    // Runs after the choice, so distances and cones were measured in world space. Subtracting the
    // camera and projecting on its axes matches the space in which view models are placed.
    if (basis) {
      const KRVector rel = Sub(pos, basis[3]);
      pos = {Dot(basis[0], rel), Dot(basis[1], rel), Dot(basis[2], rel)};
    }
    out.lights[i][0] = pos.x;
    out.lights[i][1] = pos.y;
    out.lights[i][2] = pos.z;
    out.lights[i][3] = l.radius;
    out.lightColours[i][0] = l.r;
    out.lightColours[i][1] = l.g;
    out.lightColours[i][2] = l.b;
    // The bit is the light's place among the chosen ones, not its index in candidates.
    if (l.shadow) out.shadowLightMask |= 1u << i;
  }
  out.lightCount = count;
  if (grid) return true;
  if (count == 0) return false;
  // Lit by dynamic lights alone, with no ambient sample behind it.
  out.worldLit = false;
  return true;
}

// The facts of one call every entry uses.
struct SnapshotEntryDrawer::Pass {
  const SnapshotEntryCall* call;
  const RenderSnapshot* snapshot;
  bool secondary;
  KRVector camera;
  KRVector eye;
  KRVector forward;
  float sunColour[3];
  float sunDirection[3];
  int fx;
};

// The particle list and the line ribbons have room from the start for what a busy frame
// holds: the first impact or tracer of play (a fresh process's first shots may come late)
// takes no allocation.
SnapshotEntryDrawer::SnapshotEntryDrawer() {
  particles_.reserve(kParticleRoom);
  ribbons_.reserve(kRibbonRoomLines * kRibbonVerticesPerLine * kParticleVertexFloats);
}
SnapshotEntryDrawer::~SnapshotEntryDrawer() = default;

void SnapshotEntryDrawer::DrawSnapshotEntries(const SnapshotEntryCall& call) {
  // Returning before BeginFrame keeps it paired with EndFrame. The loop below leaves entries with
  // continue only, so EndFrame is reached for every call that began.
  if (!call.snapshot || !call.viewProjection) return;
  if (state_.particles) state_.particles->BeginFrame();
  drev::render::AssertRenderThread("DrawSnapshotEntries");
  Pass pass{};
  pass.call = &call;
  pass.snapshot = call.snapshot;
  pass.secondary = call.secondaryCamera != nullptr;
  pass.camera = pass.secondary ? *call.secondaryCamera : call.snapshot->cameraPosition;
  // The secondary camera comes first, then the caller's eye position, then the snapshot's camera.
  // Sprite placement uses this eye, while fog and lighting use pass.camera.
  pass.eye = pass.secondary ? *call.secondaryCamera : call.eyePosition ? *call.eyePosition : call.snapshot->cameraPosition;
  pass.forward = Cross(call.right, call.up);
  GetStaticSunColor(pass.sunColour);
  GetStaticSunDirection(pass.sunDirection);
  // Kept in state_ rather than in the pass because the sprite and particle culling reads it from
  // there, so it must be set before any entry is drawn.
  FrustumFromMatrix(state_.frustum, call.viewProjection);
  state_.frustumValid = true;
  static CVarHandle fx_handle("r_fx");
  pass.fx = state_.registry ? fx_handle.GetInt(state_.registry, 1) : 1;
  if (!state_.shadowPass) ApplySharedModelState();

  const RenderSnapshot& s = *call.snapshot;
  for (int i = 0; i < call.count; ++i) {
    const RenderSnapshotEntry* entry = call.entries[i];
    if (!entry) continue;
    const RenderSnapshotEntry& e = *entry;
    // A visible entry can opt out of the secondary camera, and a hidden one can opt in to it. The
    // main camera never draws a hidden entry.
    if (e.flags & kEntryVisible) {
      if (pass.secondary && (e.flags2 & kEntryFlags2NoSecondary)) continue;
    } else if (!pass.secondary || !(e.flags & kEntrySecondaryWhenHidden)) {
      continue;
    }
    if (pass.secondary ? e.hiddenSecondary : e.hiddenMain) continue;
    // Filters the effect types in one place, so the cases below can use state_.particles without
    // testing it. The continue inside the switch goes on to the next entry.
    switch (e.type) {
      case kSnapSprite:
      case kSnapPolyGrid:
      case kSnapParticles:
      case kSnapLines:
      case kSnapCanvas:
        if (pass.fx == 0 || !state_.particles) continue;
        break;
      default:
        break;
    }
    switch (e.type) {
      case kSnapSprite:
        DrawSpriteEntry(pass, e);
        continue;
      case kSnapPolyGrid:
        if (e.polyGridIndex >= 0 && static_cast<size_t>(e.polyGridIndex) < s.polygrids.size())
          DrawPolyGridEntry(state_, e, s.polygrids[static_cast<size_t>(e.polyGridIndex)], s, call.viewProjection,
                            pass.camera);
        continue;
      case kSnapParticles:
        DrawParticleEntry(pass, e);
        continue;
      case kSnapLines: {
        if (e.lineCount == 0) continue;
        // Clamps the range to the lines present: first 90 and count 20 in a list of 100 leave 10.
        // A first index past the end leaves none.
        const size_t first = std::min<size_t>(e.lineFirst, s.lines.size());
        const size_t n = std::min<size_t>(e.lineCount, s.lines.size() - first);
        BuildLineRibbons(s.lines.data() + first, n, call.right, ribbons_);
        state_.particles->DrawTriangles(0, call.viewProjection, ribbons_.data(),
                                        static_cast<int>(ribbons_.size() / kParticleVertexFloats), 0, true);
        RenderPools::GetRenderState(e.handle).drawn = 1;
        continue;
      }
      case kSnapCanvas: {
        for (uint32_t c = 0; c < e.canvasCount; ++c) {
          const size_t index = static_cast<size_t>(e.canvasFirst) + c;
          // Indices only grow, so once one is past the end the rest would be too.
          if (index >= s.canvasPolys.size()) break;
          const SnapshotCanvasPoly& poly = s.canvasPolys[index];
          // Computed in 64 bits so that a large first index or vertex count can't wrap around and
          // pass the check. A polygon that doesn't fit is skipped, and the next ones are still
          // tried.
          const uint64_t end = static_cast<uint64_t>(poly.firstFloat) +
                               static_cast<uint64_t>(poly.vertexCount) * kParticleVertexFloats;
          if (end > s.canvasFloats.size()) continue;
          const uint32_t texture =
              !poly.texture.empty() && state_.envMapTexture ? state_.envMapTexture(poly.texture.c_str()) : 0;
          state_.particles->DrawTriangles(texture, call.viewProjection, s.canvasFloats.data() + poly.firstFloat,
                                          static_cast<int>(poly.vertexCount), poly.additive ? 2 : 0,
                                          poly.depthTest != 0);
        }
        RenderPools::GetRenderState(e.handle).drawn = 1;
        continue;
      }
      case kSnapModel:
        DrawModel(pass, e);
        continue;
      default:
        continue;
    }
  }
  if (state_.particles) state_.particles->EndFrame();
}

// Works in stages: hide pieces, bring the pose up to date, place, light and draw. Shadow passes
// share the same renderer and its kept pose, which is why the pose key has to tell the passes
// apart.
void SnapshotEntryDrawer::DrawModel(const Pass& pass, const RenderSnapshotEntry& e) {
  const SnapshotEntryCall& call = *pass.call;
  const RenderSnapshot& s = *pass.snapshot;
  const bool shadow = state_.shadowPass;
  const bool spectator = state_.spectatorThirdPerson;
  if (e.hiddenByHandsRig && !pass.secondary && !shadow && !spectator) return;
  RenderRecord& record = RenderPools::GetRenderState(e.handle);
  auto* renderer = static_cast<ModelRenderer*>(record.modelRenderer);
  if (!renderer) return;

  // Piece hiding.
  uint32_t mask = e.viewModelBits;
  // Piece hiding belongs to the player's own view. Shadows, the spectator view and the secondary
  // camera show the full model, except that the secondary camera keeps the mask for the view
  // weapon.
  if (shadow || spectator || (pass.secondary && e.handle != s.viewWeapon)) mask = 0;
  // The renderer remembers the last mask, so the names are searched again only when the mask
  // changes.
  if (static_cast<int32_t>(mask) != renderer->pieceHideKey) {
    for (ModelPieceBatch& piece : renderer->Pieces()) piece.hidden = IsPieceHidden(piece.name.c_str(), mask);
    renderer->pieceHideKey = static_cast<int32_t>(mask);
  }

  // Pose.
  if (e.model && !e.model->animations.empty()) {
    const size_t tfirst = std::min<size_t>(e.trackerFirst, s.trackers.size());
    const size_t tcount = std::min<size_t>(e.trackerCount, s.trackers.size() - tfirst);
    trackers_.assign(s.trackers.begin() + static_cast<std::ptrdiff_t>(tfirst),
                     s.trackers.begin() + static_cast<std::ptrdiff_t>(tfirst + tcount));
    const bool use_render_pose = e.renderPoseFirst >= 0 && (shadow || spectator || pass.secondary);
    // Hand pins are left out for shadows and the spectator view. The key and the Pose call below
    // both follow this flag and must go on doing so.
    const bool pins = !shadow && !spectator;
    uint64_t k = drev::compat::HashPoseKey(e.animState, trackers_.data(), trackers_.size());
    if (pins) {
      for (uint32_t i = 0; i < 2; ++i) {
        const ModelNodePin& pin = e.handsLayers[i];
        if (pin.node < 0) continue;
        // The slot number is folded in, so the same pin in slot 0 and in slot 1 gives different
        // keys.
        k = Fold(k, i);
        k = Fold(k, static_cast<uint32_t>(pin.node));
        k = Fold(k, static_cast<uint32_t>(pin.target));
        k = Fold(k, pin.handPiecesOnly);
        k = Fold(k, pin.stretchParent);
        k = Fold(k, pin.placeNode);
        k = Fold(k, FloatBits(pin.squash));
        for (int c = 0; c < 3; ++c) k = Fold(k, FloatBits(pin.offset[c]));
      }
    }
    if (e.vehicleHandsNodes[0] || e.vehicleHandsNodes[1]) {
      for (uint64_t w : e.vehicleHandsNodes) {
        // Fold takes 32 bits, so each mask word goes in as two halves.
        k = Fold(k, static_cast<uint32_t>(w));
        k = Fold(k, static_cast<uint32_t>(w >> 32));
      }
    }
    // Sets the render pose apart from the ordinary one, which may have the same animation state.
    if (use_render_pose) k ^= 0x9e3779b97f4a7c15ull;

    bool pose_now = true;
    pose_.clear();
    const uint32_t n = e.nodeCount;
    // Nodes supplied by the snapshot are taken over on every call, without comparing the key. The
    // key saves work only for entries without nodes, where a match skips the sampling.
    if (n != 0) {
      const std::vector<NodeTransform>* from = &s.nodes;
      int64_t first = e.nodeFirst;
      if (use_render_pose) {
        first = e.renderPoseFirst;
      } else if (e.renderPoseIndex >= 0 && state_.nodeSamples) {
        from = state_.nodeSamples;
        first = e.renderPoseIndex;
      }
      // A range outside the source leaves pose_ empty. The renderer then keeps the pose it had,
      // and its hash is not updated.
      if (first >= 0 && static_cast<uint64_t>(first) + n <= from->size())
        pose_.assign(from->begin() + first, from->begin() + first + n);
    } else if (renderer->poseValid && renderer->poseHash == k) {
      pose_now = false;
    } else {
      drev::compat::SampleAnimation(*e.model, e.animState, trackers_.data(), trackers_.size(), nullptr, pose_);
    }
    if (pose_now) {
      PoseTraces(e, pose_);
      if (!pose_.empty()) {
        const size_t count = pose_.size();
        positions_.resize(count * 3);
        rotations_.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
          const NodeTransform& t = pose_[i];
          positions_[3 * i] = t.position.x;
          positions_[3 * i + 1] = t.position.y;
          positions_[3 * i + 2] = t.position.z;
          rotations_[4 * i] = t.rotation.x;
          rotations_[4 * i + 1] = t.rotation.y;
          rotations_[4 * i + 2] = t.rotation.z;
          rotations_[4 * i + 3] = t.rotation.w;
        }
        const NodeMask hidden{e.vehicleHandsNodes[0], e.vehicleHandsNodes[1]};
        // Both array pointers are scratch that the next model overwrites.
        renderer->Pose(*e.model, positions_.data(), rotations_.data(), static_cast<int>(count),
                       pins ? e.handsLayers : nullptr, &hidden);
        renderer->posedObject = e.handle;
        // Stored only after Pose has run, so the hash describes what the renderer really holds.
        renderer->poseHash = k;
        renderer->poseValid = 1;
        ++models_posed_;
      }
    }
  }

  // Placement.
  const bool view_model = (e.flags & kEntryCameraRelative) && call.viewModelProjection;
  const float* projection = view_model ? call.viewModelProjection : call.viewProjection;
  KRVector light_at = e.position;
  if (view_model)
    light_at = Add(pass.camera, Add(Add(Scale(call.right, e.position.x), Scale(call.up, e.position.y)),
                                    Scale(pass.forward, e.position.z)));
  renderer->alphaTestAtHalf = !shadow && (e.flags2 & 0x2);
  // An explicit render style wins over the flags. The numbers differ from EntryBlend: bit 0x4
  // means 1 here but 2 there.
  const int style = e.renderStyle ? e.renderStyle : (e.flags2 & 0x4) ? 1 : (e.flags2 & 0x8) ? 3 : 0;

  ModelDrawParams p;
  p.viewProjection = projection;
  p.position = e.position;
  p.rotation = &e.rotation;
  p.scale = &e.scale;
  p.style = style;
  p.colour = e.colour;
  p.fogCameraPosition = &pass.camera;
  const auto& gl = drev::render::GL();
  // Depth-only drawing ends here, before any lighting, fog or depth range is touched.
  if (shadow) {
    renderer->Draw(p);
    ++models_drawn_;
    return;
  }
  ModelLighting lighting;
  bool lit = false;
  if (!(e.flags & 0x200)) {
    // Lighting is worked out once per object and frame, so a further camera in the same frame
    // reuses it. Frame number 0 never counts as a match, which keeps a fresh record from passing
    // as filled.
    if (record.lightingFrame == s.frameNumber && record.lightingFrame != 0) {
      lit = record.lightingValid != 0;
      if (lit) lighting = record.lighting;
    } else {
      const KRVector basis[4] = {call.right, call.up, pass.forward, pass.camera};
      lit = ComputeModelLighting(light_at, view_model ? basis : nullptr, lighting);
      record.lightingFrame = s.frameNumber;
      record.lightingValid = lit ? 1 : 0;
      // Stored before the sun terms are added, because those are set anew for each draw.
      record.lighting = lighting;
    }
    if (lit) {
      lighting.sunAvailability = e.sunVisibility;
      std::copy(pass.sunColour, pass.sunColour + 3, lighting.sunColour);
      KRVector sun{pass.sunDirection[0], pass.sunDirection[1], pass.sunDirection[2]};
      // The sun is turned into camera space like the lights, but without the offset, as it is a
      // direction.
      if (view_model) sun = {Dot(call.right, sun), Dot(call.up, sun), Dot(pass.forward, sun)};
      lighting.sunDirection[0] = sun.x;
      lighting.sunDirection[1] = sun.y;
      lighting.sunDirection[2] = sun.z;
      lighting.modelShadowOff = view_model || e.handle == RenderBridge::GetWeaponModelObject() ||
                                e.handle == RenderBridge::GetWeaponModObject(0) ||
                                e.handle == RenderBridge::GetWeaponModObject(1) ||
                                e.handle == RenderBridge::GetWeaponModObject(2);
      // Points at the local above, which is declared outside this block so that it still exists
      // when Draw runs.
      p.lighting = &lighting;
    }
    p.infraredFlat = s.infraredActive && (e.userFlags & 0x2);
    p.detail = (e.flags & 0x8) != 0;
    p.environment = (e.flags & 0x20) != 0;
  }
  p.fog = view_model ? nullptr : &state_.cameraFog;
  // View models take the front of the depth range, so they never sink into a wall: the
  // camera-relative ones and flat play's view weapon (placed in the world at the camera).
  const bool in_front = view_model || (s.flatViewWeapon && e.handle == s.viewWeapon && !pass.secondary);
  if (in_front && gl.DepthRange) gl.DepthRange(0.0, 0.1);
  renderer->Draw(p);
  ++models_drawn_;
  // Puts back the range 0.1 to 1.0 that the rest of the scene draws in. Without this, later
  // entries would also land in the front tenth.
  if (in_front && gl.DepthRange) gl.DepthRange(0.1, 1.0);
}

// Once a sprite with a texture is found, its pointer stays in the object's record and e.text is no
// longer consulted. The result may be null, or an entry whose texture is 0, so callers must check.
const SpriteCacheEntry* SnapshotEntryDrawer::EntrySprite(const RenderSnapshotEntry& e) {
  RenderRecord& record = RenderPools::GetRenderState(e.handle);
  if (record.spriteRecord) return static_cast<const SpriteCacheEntry*>(record.spriteRecord);
  if (e.text.empty() || !state_.sprites) return nullptr;
  const SpriteCacheEntry* sprite = state_.sprites->Get(e.text.c_str(), 0);
  if (sprite && sprite->texture) record.spriteRecord = sprite;  // a failure is asked again next time
  return sprite;
}

void SnapshotEntryDrawer::DrawSpriteEntry(const Pass& pass, const RenderSnapshotEntry& e) {
  const SnapshotEntryCall& call = *pass.call;
  const SpriteCacheEntry* sprite = EntrySprite(e);
  if (!sprite || sprite->texture == 0) return;
  float width = e.scale.x * static_cast<float>(sprite->width);
  float height = e.scale.y * static_cast<float>(sprite->height);
  KRVector centre = e.position;
  const KRVector original = centre;
  // Placement goes before culling, so the box is tested where the sprite will really be and at its
  // final size.
  PlaceSprite(e.flags, call.singleView, pass.forward, pass.eye, centre, width, height);
  if (state_.frustumValid && IsSpriteCulled(&state_.frustum, 1, centre, width, height, e.firstPerson != 0)) return;
  KRVector ax = call.right, ay = call.up;
  KRVector normal{0, 0, 1};
  // Bit 0x8 turns the sprite by the entry's rotation instead of facing the camera, and lifts it
  // 0.6 units along its normal. The lift comes after the culling test, whose 96 units of margin
  // cover it.
  if (e.flags & 0x8) {
    ax = Rotate(e.rotation, {1, 0, 0});
    ay = Rotate(e.rotation, {0, 1, 0});
    normal = Rotate(e.rotation, {0, 0, 1});
    centre = Add(centre, Scale(normal, 0.6f));
  }
  state_.particles->DrawBillboard(sprite->texture, call.viewProjection, ax, ay, centre, width, height, e.colour[0],
                                  e.colour[1], e.colour[2], e.colour[3], EntryBlend(e.flags2));
  static const bool trace = EnvPresent("VORLEN_SPR_TRACE");
  if (trace) {
    static std::unordered_map<const void*, double> last, last_rot;
    const double now = state_.Now();
    // The time is kept per entry address, which limits each entry to one line a second. Starting
    // at 0.0 holds back the first line until Now() reaches 1 second.
    double& t = last.try_emplace(&e, 0.0).first->second;
    if (now - t >= 1.0) {
      t = now;
      LogMessage(0, "[spr] id=%u spr='%s' pos=(%.0f,%.0f,%.0f) a=%.2f blend=%d flags=%08x", e.slot, e.text.c_str(),
                 original.x, original.y, original.z, e.colour[3], e.renderStyle, e.flags);
    }
    if (e.flags & 0x8) {
      double& r = last_rot.try_emplace(&e, -1.0).first->second;
      if (now - r >= 0.5) {
        r = now;
        LogMessage(0, "[rotspr] id=%u band=%s spr='%s' normal=(%.2f,%.2f,%.2f) drawRot=(%.2f,%.2f,%.2f,%.2f)",
                   e.slot, (e.slot & 0x8000) ? "CLIENT" : "server", e.text.c_str(), normal.x, normal.y, normal.z,
                   e.rotation.x, e.rotation.y, e.rotation.z, e.rotation.w);
      }
    }
  }
}

void SnapshotEntryDrawer::DrawParticleEntry(const Pass& pass, const RenderSnapshotEntry& e) {
  if (e.particleCount == 0) return;
  const RenderSnapshot& s = *pass.snapshot;
  const SpriteCacheEntry* sprite = EntrySprite(e);
  // Without a sprite the particles are still drawn, with texture 0.
  const uint32_t texture = sprite ? sprite->texture : 0;
  const size_t first = std::min<size_t>(e.particleFirst, s.particles.size());
  const size_t n = std::min<size_t>(e.particleCount, s.particles.size() - first);
  // The culled copy lives in particles_ and is valid until the next particle entry is drawn.
  CullParticles(state_.frustumValid ? &state_.frustum : nullptr, s.particles.data() + first, n, particles_);
  state_.particles->DrawParticles(texture, pass.call->viewProjection, pass.call->right, pass.call->up,
                                  particles_.data(), static_cast<int>(particles_.size()), EntryBlend(e.flags2));
  RenderPools::GetRenderState(e.handle).drawn = 1;
}

// Writes the optional pose logs. DrawModel calls it for each newly fetched pose, even an empty
// one, so both branches check the size before indexing.
void SnapshotEntryDrawer::PoseTraces(const RenderSnapshotEntry& e, const std::vector<NodeTransform>& pose) {
  static const bool facial = EnvPresent("VORLEN_DUMP_FACIAL");
  static const bool neck = EnvPresent("VORLEN_NECK_TRACE");
  if (facial && pose.size() > 8) {
    static FILE* file = nullptr;
    static bool tried = false;
    static double origin = 0;
    // The file is opened on the first qualifying pose only. If that fails, the trace stays off for
    // the rest of the process.
    if (!tried) {
      tried = true;
      const char* path = GetEnvConfig("VORLEN_FACIAL_OUT");
      file = std::fopen(path && *path ? path : kFacialDefault, "w");
      origin = TraceMs();
      if (file) {
        std::fputs("# our build facial dump (SampleAnimation world nodes)\n", file);
        std::fputs("# fields: t(ms) this n=node trk=nTrackers q=(world xyzw) p=(world xyz)\n", file);
      }
    }
    if (file) {
      const double t = TraceMs() - origin;
      for (size_t i = 0; i < pose.size() && i < 25; ++i) {
        const NodeTransform& n = pose[i];
        std::fprintf(file, "t=%.3f this=%p n=%zu trk=%u q=(% .6f % .6f % .6f % .6f) p=(% .3f % .3f % .3f)\n", t,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(e.handle)), i, e.trackerCount + 1,
                     n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w, n.position.x, n.position.y,
                     n.position.z);
      }
      std::fflush(file);
    }
  }
  // Nodes 5 and 6 are read below, and both sizes must be 25, so other skeletons are left out.
  if (neck && pose.size() == 25 && e.model && e.model->nodes.size() == 25) {
    static FILE* file = nullptr;
    static bool tried = false;
    static double origin = 0;
    if (!tried) {
      tried = true;
      file = std::fopen(kNeckPath, "w");
      origin = TraceMs();
      if (file) std::fputs("# our port neck trace: F t path DIST main.anim name aux[]\n", file);
    }
    if (file) {
      char aux[256];
      // trackers_ still holds this entry's trackers, because DrawModel fills it before it calls
      // here.
      NeckTraceTrackers(trackers_.data(), trackers_.size(), e.model, aux);
      const KRVector d = Sub(pose[5].position, pose[6].position);
      std::fprintf(file, "F t=%.3f path=\"%s\" DIST=%.4f main.anim=%u name=\"%s\" aux[%s]\n", TraceMs() - origin,
                   e.text.c_str(), std::sqrt(Dot(d, d)), e.animState.animation,
                   AnimName(e.model, e.animState.animation), aux);
      std::fflush(file);
    }
  }
}

}  // namespace drev::engine
