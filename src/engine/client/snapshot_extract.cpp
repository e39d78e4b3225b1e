/*
 * Turns live client objects into flat render data. ExtractSnapshotEntry picks an extractor by
 * object type; each one appends to the snapshot's shared lists and notes in the entry where its
 * part begins, mostly with a count, so an object's data must be appended without another object's
 * in between. Particles and lines are culled on the way. AppendRenderPose is a second step for
 * models and depends on the node range the first one left in the entry. Canvas draw functions
 * write through CanvasRecorder into the same snapshot. Scratch lists and the texture name are kept
 * per thread.
 */
#include "engine/client/snapshot_extract.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/base/log.h"
#include "engine/client/client_stores.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/model_service.h"

namespace drev::compat {

using drev::engine::AabbInFrustum;
using drev::engine::Frustum;
using drev::engine::RenderSnapshot;
using drev::engine::RenderSnapshotEntry;

namespace {

// True when the box touches at least one frustum, so an object seen in any single view is kept. No
// frusta means no culling, hence true.
bool Visible(const Frustum* frusta, int count, const KRVector& lo, const KRVector& hi) {
  if (count <= 0) return true;
  for (int i = 0; i < count; ++i)
    if (AabbInFrustum(frusta[i], lo, hi)) return true;
  return false;
}

KRVector Add(const KRVector& a, float d) { return {a.x + d, a.y + d, a.z + d}; }

// The whole box lies inside the frustum (every corner in front of every plane).
bool BoxInside(const Frustum& f, const KRVector& lo, const KRVector& hi) {
  // Per plane only the corner furthest against the normal is tested; if that one is in front, the
  // other seven are too. With normal (1, 0, 0) and distance 5, a box from x = 6 to 8 tests 6 - 5 =
  // 1 and passes, one from 4 to 8 tests -1 and fails.
  for (const drev::render::FrustumPlane& p : f) {
    const float x = p.normal[0] >= 0 ? lo.x : hi.x;
    const float y = p.normal[1] >= 0 ? lo.y : hi.y;
    const float z = p.normal[2] >= 0 ? lo.z : hi.z;
    if (p.normal[0] * x + p.normal[1] * y + p.normal[2] * z - p.distance < 0) return false;
  }
  return true;
}

// Null while no switch is installed; AppendRenderPose then samples without calling one.
std::atomic<VrBodyPoseSwitch> g_vrBodyPoseSwitch{nullptr};

// Scratch lists reused across calls instead of allocated per object.
thread_local std::vector<TrackerSample> t_samples;
thread_local std::vector<NodeTransform> t_nodes;

// The model of an object with a model instance with nodes; null otherwise.
const ModelAsset* PosedModel(const KRObject& o) { return o.model && !o.model->nodes.empty() ? o.model : nullptr; }

// Appends the tracker samples for every model with nodes, but the node pose only when the object
// has node control and the caller wants it. Otherwise the entry's node fields keep what the
// producer put there.
void ExtractModel(const KRObject& object, RenderSnapshotEntry& entry, RenderSnapshot& snapshot, bool poseWanted) {
  const ModelAsset* model = PosedModel(object);
  if (!model) return;
  // The model service takes the object as its key; it changes nothing of it here.
  KRObject* o = const_cast<KRObject*>(&object);
  ModelManager* models = GetModelManager();
  t_samples.clear();
  models->CollectTrackerSamples(o, *model, t_samples);
  // Taken before the insert, so it is the index of this object's first sample.
  entry.trackerFirst = static_cast<uint32_t>(snapshot.trackers.size());
  entry.trackerCount = static_cast<uint32_t>(t_samples.size());
  // Whole samples: their weights (into the shared model) let the drawing side sample layers.
  snapshot.trackers.insert(snapshot.trackers.end(), t_samples.begin(), t_samples.end());
  if (object.nodeControl && poseWanted) {
    const std::vector<NodeTransform>& pose = models->GetClientPose(o, *model);
    entry.nodeFirst = static_cast<uint32_t>(snapshot.nodes.size());
    entry.nodeCount = static_cast<uint32_t>(pose.size());
    snapshot.nodes.insert(snapshot.nodes.end(), pose.begin(), pose.end());
  }
}

// The draw function runs right here and records into the snapshot. The count is the growth of the
// polygon list during that call, and 0 for an object without a draw function.
void ExtractCanvas(const KRObject& o, RenderSnapshotEntry& entry, RenderSnapshot& snapshot) {
  entry.canvasFirst = static_cast<uint32_t>(snapshot.canvasPolys.size());
  const ClientCanvas* canvas = ClientStores::Instance().FindCanvas(&o);
  if (canvas && canvas->fn) {
    CanvasRecorder recorder(snapshot);
    canvas->fn(&recorder, entry.handle, canvas->userData);
  }
  entry.canvasCount = static_cast<uint32_t>(snapshot.canvasPolys.size()) - entry.canvasFirst;
}

// Culls in three stages: the whole system by its stored bounds, then a test whether all particles
// are surely visible, and only then particle by particle.
void ExtractParticles(const KRObject& o, RenderSnapshotEntry& entry, RenderSnapshot& snapshot,
                      const Frustum* frusta, int frustumCount) {
  entry.particleFirst = static_cast<uint32_t>(snapshot.particles.size());
  entry.particleCount = 0;
  ClientParticleSystem* s = ClientStores::Instance().FindParticleSystem(&o);
  if (!s) return;
  entry.text = s->texture;
  const KRVector& at = entry.position;
  const bool cull = frustumCount > 0;
  // Last frame's bounds skip a whole system outside every view with one test.
  if (cull && s->boundsValid &&
      !Visible(frusta, frustumCount, Add(at + s->boundsMin, -kSnapshotCullMargin),
               Add(at + s->boundsMax, kSnapshotCullMargin)))
    return;
  // This frame's bounds first: they are kept for the next frame's system test, and when
  // they lie wholly inside a frustum every particle is visible without its own test.
  KRVector lo{}, hi{};
  // The first particle sets both corners. Starting from the zero vectors would stretch the box to
  // the system's origin.
  bool any = false;
  for (const KRParticle* p = s->head; p; p = p->next) {
    if (!any) {
      lo = hi = p->pos;
      any = true;
    } else {
      lo = {std::min(lo.x, p->pos.x), std::min(lo.y, p->pos.y), std::min(lo.z, p->pos.z)};
      hi = {std::max(hi.x, p->pos.x), std::max(hi.y, p->pos.y), std::max(hi.z, p->pos.z)};
    }
  }
  // Bounds are offsets from the system's position, so adding the position places them in the world
  // and they stay usable when the system moves. One frustum that holds the whole box is enough to
  // drop the single tests.
  bool testEach = cull;
  for (int i = 0; testEach && any && i < frustumCount; ++i)
    if (BoxInside(frusta[i], at + lo, at + hi)) testEach = false;
  const float* c = entry.colour;
  for (const KRParticle* p = s->head; p; p = p->next) {
    const KRVector world = at + p->pos;
    const float size = 4.0f * p->size;
    if (testEach) {
      // A particle of size 8 is drawn at 32, so its test box reaches 32 + 256 = 288 units to each
      // side of its centre. The floor of 1 applies to the test only, not to the drawn size.
      const float half = std::max(size, 1.0f) + kSnapshotCullMargin;
      if (!Visible(frusta, frustumCount, Add(world, -half), Add(world, half))) continue;
    }
    // Particle colours run to 255 and are scaled to 1 before the object's colour tints them: 255
    // under an entry colour of 0.5 gives 0.5. Alpha is multiplied without the division.
    snapshot.particles.push_back({world, size, p->color.x / 255.0f * c[0], p->color.y / 255.0f * c[1],
                                  p->color.z / 255.0f * c[2], c[3] * p->alpha});
  }
  s->boundsMin = lo;
  s->boundsMax = hi;
  // A system without particles marks its bounds invalid, so the zero box is not used for culling
  // in the next frame.
  s->boundsValid = any;
  entry.particleCount = static_cast<uint32_t>(snapshot.particles.size()) - entry.particleFirst;
}

void ExtractLines(const KRObject& o, RenderSnapshotEntry& entry, RenderSnapshot& snapshot, const Frustum* frusta,
                  int frustumCount) {
  entry.lineFirst = static_cast<uint32_t>(snapshot.lines.size());
  const ClientLineSystem* s = ClientStores::Instance().FindLineSystem(&o);
  const float* c = entry.colour;
  // An object without a line system skips the loop and ends with a count of 0.
  for (const KRLine* l = s ? s->head : nullptr; l; l = l->next) {
    const KRLinePoint& p0 = l->info.points[0];
    const KRLinePoint& p1 = l->info.points[1];
    const KRVector a = entry.position + p0.pos, b = entry.position + p1.pos;
    if (frustumCount > 0) {
      // The end points come in any order, while the visibility test needs the smaller and larger
      // coordinate on each axis.
      const KRVector lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
      const KRVector hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
      if (!Visible(frusta, frustumCount, Add(lo, -kSnapshotCullMargin), Add(hi, kSnapshotCullMargin))) continue;
    }
    drev::engine::SnapshotLineSegment seg;
    seg.a = a;
    seg.b = b;
    const float ca[4] = {p0.r, p0.g, p0.b, p0.a}, cb[4] = {p1.r, p1.g, p1.b, p1.a};
    for (int i = 0; i < 4; ++i) {
      // Each end keeps its own colour, tinted by the object's. Unlike particle colours these are
      // not divided by 255.
      seg.colourA[i] = ca[i] * c[i];
      seg.colourB[i] = cb[i] * c[i];
    }
    snapshot.lines.push_back(seg);
  }
  entry.lineCount = static_cast<uint32_t>(snapshot.lines.size()) - entry.lineFirst;
}

// Copies the grid's data, so the snapshot does not depend on the store afterwards. Without a grid
// or heights the entry's polyGridIndex is left as it was.
void ExtractPolyGrid(const KRObject& o, RenderSnapshotEntry& entry, RenderSnapshot& snapshot) {
  const ClientPolyGrid* g = ClientStores::Instance().FindPolyGrid(&o);
  if (!g || g->heights.empty()) return;
  // The size before Add is the index of the element Add appends.
  entry.polyGridIndex = static_cast<int32_t>(snapshot.polygrids.size());
  drev::engine::SnapshotPolyGrid& out = snapshot.polygrids.Add();
  out.heights.assign(g->heights.begin(), g->heights.end());
  out.width = g->width;
  out.height = g->height;
  for (size_t i = 0; i < g->colors.size(); ++i) {
    // Colours are laid out as four values in a row: colour 2 fills places 8 to 11.
    out.colours[i * 4 + 0] = g->colors[i].r;
    out.colours[i * 4 + 1] = g->colors[i].g;
    out.colours[i * 4 + 2] = g->colors[i].b;
    out.colours[i * 4 + 3] = g->colors[i].a;
  }
  // snprintf cuts a name that is too long and still terminates it.
  std::snprintf(out.texture, sizeof out.texture, "%s", g->texture.c_str());
  std::snprintf(out.environmentMap, sizeof out.environmentMap, "%s", g->envMap.c_str());
  std::memcpy(out.tail, g->textureInfo, sizeof out.tail);  // the four texture floats, bit for bit
}

}  // namespace

void SetVrBodyPoseSwitch(VrBodyPoseSwitch fn) { g_vrBodyPoseSwitch.store(fn); }

void ExtractSnapshotEntry(const KRObject& object, RenderSnapshotEntry& entry, RenderSnapshot& snapshot,
                          bool poseWanted, const Frustum* frusta, int frustumCount) {
  // A null frustum pointer turns culling off, so the extractors never index into it whatever count
  // was passed.
  if (!frusta) frustumCount = 0;
  switch (object.type) {
    case OT_MODEL:
      ExtractModel(object, entry, snapshot, poseWanted);
      break;
    case OT_CANVAS:
      ExtractCanvas(object, entry, snapshot);
      break;
    case OT_PARTICLESYSTEM:
      ExtractParticles(object, entry, snapshot, frusta, frustumCount);
      break;
    case OT_LINESYSTEM:
      ExtractLines(object, entry, snapshot, frusta, frustumCount);
      break;
    case OT_POLYGRID:
      ExtractPolyGrid(object, entry, snapshot);
      break;
    // Other types have no side data here, and their entry stays unchanged.
    default:
      break;
  }
}

// Must follow ExtractSnapshotEntry with poseWanted set for the same entry; with nodeCount still 0
// there is no first pose to pair with, and nothing is added.
void AppendRenderPose(const KRObject& object, RenderSnapshotEntry& entry, RenderSnapshot& snapshot) {
  const ModelAsset* model = PosedModel(object);
  if (!model || !object.nodeControl || entry.nodeCount == 0) return;
  KRObject* o = const_cast<KRObject*>(&object);
  t_samples.clear();
  GetModelManager()->CollectTrackerSamples(o, *model, t_samples);
  float matrix[16];
  const NodeControl control = MakeNodeControlContext(o, matrix);
  const VrBodyPoseSwitch vrSwitch = g_vrBodyPoseSwitch.load();
  // The switch is on only around the sampling. Any return added between the two calls would have
  // to turn it off again, or later sampling would go on using the published pose.
  if (vrSwitch) vrSwitch(true);
  const RenderAnimRecord& record = RenderAnimStateOf(o, HandleOfObject(o));
  t_nodes.clear();
  SampleAnimation(*model, record.state, t_samples.data(), t_samples.size(), &control, t_nodes);
  if (vrSwitch) vrSwitch(false);
  // The entry gets just a first index for this pose, so nodeCount has to fit both. A pose of
  // another length is dropped and renderPoseFirst stays as it was.
  if (t_nodes.size() != entry.nodeCount) return;
  entry.renderPoseFirst = static_cast<int32_t>(snapshot.nodes.size());
  snapshot.nodes.insert(snapshot.nodes.end(), t_nodes.begin(), t_nodes.end());
}

// Unrolls a triangle strip into separate triangles of nine floats per vertex. Four vertices give
// the triangles 0-1-2 and 1-2-3, so 6 vertices and 54 floats. Fewer than three vertices are
// refused, which also keeps count - 2 from wrapping around.
KRRESULT CanvasRecorder::DrawPrimitive(const CanvasVertex* vertices, uint32_t count) {
  if (!vertices || count < 3) return KR_ERROR;
  std::vector<float>& f = snapshot_.canvasFloats;
  const size_t first = f.size();
  // Grown by doubling: a room of exactly this polygon made every new polygon of a growing
  // frame move the whole list again.
  const size_t needed = first + size_t{count - 2} * 3 * 9;
  // With a capacity of 100 and 108 floats needed, 200 are reserved.
  if (needed > f.capacity()) f.reserve(std::max(needed, 2 * f.capacity()));
  for (uint32_t k = 0; k + 2 < count; ++k) {
    for (uint32_t v = k; v < k + 3; ++v) {
      const CanvasVertex& p = vertices[v];
      // Position, texture coordinates, then the colour scaled from 255 to 1. The 9 here, in the
      // size estimate and in vertexCount must change together.
      const float floats[9] = {p.x,          p.y,          p.z,          p.u,          p.v, p.red / 255.0f,
                               p.green / 255.0f, p.blue / 255.0f, p.alpha / 255.0f};
      f.insert(f.end(), floats, floats + 9);
    }
  }
  drev::engine::SnapshotCanvasPoly& poly = snapshot_.canvasPolys.Add();
  poly.firstFloat = static_cast<uint32_t>(first);
  poly.vertexCount = static_cast<uint32_t>((f.size() - first) / 9);
  // A name that needs more room gets the full kNameRoom at once, so longer names assigned to this
  // string later need not allocate again.
  if (poly.texture.capacity() < texture_.size() && texture_.size() < drev::engine::RenderSnapshot::kNameRoom)
    poly.texture.reserve(drev::engine::RenderSnapshot::kNameRoom);
  poly.texture = texture_;
  // Both blend states must be 2; the initial 5 and 6 give false.
  poly.additive = sourceBlend_ == 2 && destinationBlend_ == 2;
  poly.depthTest = state3_;
  return KR_OK;
}

// States apply to the primitives drawn afterwards, since DrawPrimitive copies them into each
// polygon. Unknown state numbers are ignored and still return KR_OK.
KRRESULT CanvasRecorder::SetState(uint32_t state, uint32_t value) {
  if (state == 1) sourceBlend_ = value;
  else if (state == 2) destinationBlend_ = value;
  else if (state == 3) state3_ = value != 0;
  return KR_OK;
}

KRRESULT CanvasRecorder::GetState(uint32_t, uint32_t* value) {
  if (value) *value = 0;
  return KR_OK;
}

// One string per thread, so two recorders alive on the same thread would share a name. The
// constructor clears it, so no name carries over from the canvas before.
std::string& CanvasRecorder::KeptTextureName() {
  thread_local std::string name;
  return name;
}

// Holds for the following primitives until the next call; null means an empty name.
KRRESULT CanvasRecorder::SetTexture(const char* name) {
  texture_ = name ? name : "";
  return KR_OK;
}

}  // namespace drev::compat
