/*
 * Answers where the nodes and sockets of a model object are, through two groups of functions. The
 * free functions sample the first frame of an animation and measure nodes, vertices, sockets or
 * the overlap of two models in model space; the ModelManager operations take the object's current
 * pose and carry it into the world through ModelToWorld. Both groups share one scratch buffer per
 * thread for poses they sample, so such a pose holds until the next query on that thread.
 * ModelManager ids are 1-based with 0 for none, while the free functions use 0-based indices.
 * Without a playable animation the ModelManager operations fall back to the bind pose, whereas the
 * first-frame functions return false.
 */
#include "engine/world/model_queries.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/model_service.h"

namespace drev::compat {

namespace {

// Kept between queries so the vectors can reuse their capacity. The contents belong to the query
// that is running and mean nothing to the next one.
struct QueryScratch {
  std::vector<TrackerSample> samples;
  std::vector<NodeTransform> pose;
};

// One instance per thread, so queries on different threads do not overwrite each other and need no
// lock for it.
QueryScratch& Scratch() {
  thread_local QueryScratch scratch;
  return scratch;
}

// Zero counts as positive, so a scale of 0 on an axis does not flip a rotation in ModelToWorld.
float SignOf(float v) { return v < 0 ? -1.0f : 1.0f; }

// The bind matrix is laid out by rows, with the translation as the last element of the first three
// rows: 3, 7 and 11.
NodeTransform BindPose(const ModelNode& node) {
  NodeTransform t;
  t.position = {node.bind[3], node.bind[7], node.bind[11]};
  t.rotation = NodeMatrixToQuat(node.bind);
  return t;
}

// Takes a model-space point into the node's bind frame: the translation comes off first, then the
// transposed 3x3 part is applied. The transpose is the inverse for a pure rotation, so this relies
// on a bind matrix without scale. With no rotation and a translation of (10, 0, 0), the point (12,
// 0, 0) becomes (2, 0, 0).
KRVector NodeLocal(const ModelNode& node, const KRVector& p) {
  const float* b = node.bind;
  const KRVector d{p.x - b[3], p.y - b[7], p.z - b[11]};
  return {b[0] * d.x + b[4] * d.y + b[8] * d.z, b[1] * d.x + b[5] * d.y + b[9] * d.z,
          b[2] * d.x + b[6] * d.y + b[10] * d.z};
}

// The way back from NodeLocal, through a pose instead of the bind matrix: rotate, then translate.
// Posed(pose, NodeLocal(node, v)) therefore moves a bind vertex to where the pose puts it, and
// gives v back when the pose equals the bind pose.
KRVector Posed(const NodeTransform& pose, const KRVector& local) {
  KRVector turned;
  QuatRotate(pose.rotation, local, turned);
  return pose.position + turned;
}

// The first-frame pose of an animation: model space, no samples, no node control.
bool FirstFramePose(const ModelAsset& model, int32_t animation, std::vector<NodeTransform>& out) {
  // Callers pass the result of FindAnimation unchecked, so a negative index must be refused here.
  // Index 0, the default for a null name, fails the second test on a model without animations.
  if (animation < 0 || static_cast<size_t>(animation) >= model.animations.size()) return false;
  AnimState s;
  s.animation = static_cast<uint32_t>(animation);
  SamplePose(model, s, out);
  return !out.empty();
}

// Reads the model pointer the object already has and does not load one, unlike GetObjectModel. An
// object whose model is not there yet makes the calling query fail.
const ModelAsset* LoadedModel(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->model : nullptr;
}

// The pose the object's transform queries read, or null when the bind pose must serve.
const std::vector<NodeTransform>* CurrentPose(ModelManager& m, KRObject* o, const ModelAsset& model, bool forSocket) {
  // Each return gives the address of a vector, so callers test the size against their node index
  // and not the pointer. Depending on the branch the vector belongs to the manager, the render
  // record or this thread's scratch; use it before the next pose query.
  QueryScratch& s = Scratch();
  float matrix[16];
  const NodeControl control = MakeNodeControlContext(o, matrix);
  const bool client = OnClientWorld();
  // Sockets under node control on the client come from the manager's client pose, which needs no
  // tracker samples, so this returns before they are collected.
  if (control.callback && forSocket && client) return &m.GetClientPose(o, model);
  m.CollectTrackerSamples(o, model, s.samples);
  // These cases are sampled afresh into the scratch pose. The client world reads the render
  // record's animation state and the server world the object's mainAnim; for a client node query
  // without a callback the control argument is null.
  if (control.callback || (client && !forSocket)) {
    const AnimState& state = client ? RenderAnimStateOf(o, HandleOfObject(o)).state : o->mainAnim;
    SampleAnimation(model, state, s.samples.data(), s.samples.size(), control.callback ? &control : nullptr, s.pose);
    return &s.pose;
  }
  if (client) {
    RenderAnimRecord& record = RenderAnimStateOf(o, HandleOfObject(o));
    const uint64_t key = HashPoseKey(record.state, s.samples.data(), s.samples.size());
    // The key covers the animation state and the tracker samples but not the model they are
    // applied to, so a changed model must force a new sampling too. The size test catches a pose
    // not yet filled for this node count.
    if (key != record.poseKey || record.model != &model || record.pose.size() != model.nodeCount) {
      SampleAnimation(model, record.state, s.samples.data(), s.samples.size(), nullptr, record.pose);
      record.poseKey = key;
      record.model = &model;
    }
    return &record.pose;
  }
  return &m.GetServerPose(o, model, s.samples);
}

// One node of the pose the object's transform queries read, sampled along the node's chain
// where that gives the same answer: the server world without node control. False when the
// whole pose must be asked.
bool CurrentNodePose(ModelManager& m, KRObject* o, const ModelAsset& model, uint32_t node, NodeTransform& out) {
  // CurrentPose uses other sources under node control and on the client world, so a server
  // transform given here would disagree with the whole pose.
  if (o->nodeControl || OnClientWorld()) return false;
  QueryScratch& s = Scratch();
  m.CollectTrackerSamples(o, model, s.samples);
  return m.GetServerNodeTransform(o, model, s.samples, node, out);
}

// An index at or past the animation count means the model has nothing to sample for the object,
// and the ModelManager operations then stay with the bind pose.
bool Animated(const KRObject* o, const ModelAsset& model) {
  return !model.animations.empty() && o->mainAnim.animation < model.animations.size();
}

}  // namespace

// Scale is applied in model space before the rotation, and the object's position is added last.
// Changing that order would stretch the model along world axes instead of its own.
void ModelToWorld(const KRVector& p, const KRRotation& r, const KRVector& s, const NodeTransform& local,
                  KRVector& position, KRRotation& rotation) {
  KRVector scaled{local.position.x * s.x, local.position.y * s.y, local.position.z * s.z}, turned;
  QuatRotate(r, scaled, turned);
  position = p + turned;
  KRRotation q = local.rotation;
  // Mirroring an axis reverses rotations about the other two. With scale (-1, 1, 1) x keeps its
  // sign while y and z change theirs; the size of the scale plays no part, just its signs.
  q.x *= SignOf(s.z) * SignOf(s.y);
  q.y *= SignOf(s.z) * SignOf(s.x);
  q.z *= SignOf(s.y) * SignOf(s.x);
  QuatMultiply(r, q, rotation);
}

// The result is reset first, so a refused node leaves a count of 0 and the inverted starting box,
// not values from an earlier call. A node that exists but has no vertices also returns false.
bool ComputeNodeVertexBounds(const ModelAsset& model, const std::vector<NodeTransform>& pose, uint32_t node,
                             NodeVertexBounds& out) {
  out = NodeVertexBounds{};
  if (node >= model.nodeCount || node >= pose.size()) return false;
  // Summed in double, because adding many floats to a growing float total would lose their small
  // digits.
  double sum[3] = {0, 0, 0};
  for (const ModelPiece& p : model.pieces) {
    for (const ModelVertex& v : p.vertices) {
      if (v.node != node) continue;
      // The vertex moves rigidly with this one node; its other weights are not blended in, so this
      // can differ from the skinned position.
      const KRVector q = Posed(pose[node], NodeLocal(model.nodes[node], v.position));
      out.minimum = {std::min(out.minimum.x, q.x), std::min(out.minimum.y, q.y), std::min(out.minimum.z, q.z)};
      out.maximum = {std::max(out.maximum.x, q.x), std::max(out.maximum.y, q.y), std::max(out.maximum.z, q.z)};
      sum[0] += q.x;
      sum[1] += q.y;
      sum[2] += q.z;
      ++out.count;
    }
  }
  if (out.count == 0) return false;
  const double n = static_cast<double>(out.count);
  out.mean = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
  return true;
}

namespace {

// The object's model (loaded when needed), the named node and the first-frame pose of the
// named animation in the thread's scratch pose; null when any is missing.
const ModelAsset* NodeInFirstFrame(ObjectHandle handle, const char* animation, const char* node, int32_t& index) {
  // The index is set only once a model was found, so callers may read it after a non-null result
  // and not otherwise.
  if (!animation || !node) return nullptr;
  KRObject* o = LookupObject(handle);
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  if (!model) return nullptr;
  index = model->FindNode(node);
  std::vector<NodeTransform>& pose = Scratch().pose;
  // The node is tested before the sampling, so an unknown node costs none. The last test covers a
  // pose shorter than the node list.
  if (index < 0 || !FirstFramePose(*model, model->FindAnimation(animation), pose) ||
      static_cast<size_t>(index) >= pose.size())
    return nullptr;
  return model;
}

}  // namespace

// Reads the pose NodeInFirstFrame left in the scratch buffer, so no other sampling may come
// between the two. On failure out keeps its old value.
bool GetNodePosInAnim(ObjectHandle handle, const char* animation, const char* node, KRVector& out) {
  int32_t n;
  if (!NodeInFirstFrame(handle, animation, node, n)) return false;
  out = Scratch().pose[n].position;
  return true;
}

// The model test must stay first: it keeps n from being read when the lookup failed. A node
// without vertices also fails and leaves out untouched.
bool GetNodeVertexCentreInAnim(ObjectHandle handle, const char* animation, const char* node, KRVector& out) {
  int32_t n;
  const ModelAsset* model = NodeInFirstFrame(handle, animation, node, n);
  NodeVertexBounds bounds;
  if (!model || !ComputeNodeVertexBounds(*model, Scratch().pose, static_cast<uint32_t>(n), bounds)) return false;
  out = bounds.mean;
  return true;
}

// An unknown animation name fails and does not fall back to animation 0; just a null name selects
// it. The outputs are written together at the end, so a failure changes none of them.
bool GetNodeVertexBoundsInAnim(ObjectHandle handle, const char* animation, const char* node, KRVector& minimum,
                               KRVector& maximum, KRVector& mean) {
  const ModelAsset* model = LoadedModel(handle);
  if (!model || !node) return false;
  const int32_t n = model->FindNode(node);
  const int32_t anim = animation ? model->FindAnimation(animation) : 0;
  std::vector<NodeTransform>& pose = Scratch().pose;
  NodeVertexBounds bounds;
  if (n < 0 || !FirstFramePose(*model, anim, pose) ||
      !ComputeNodeVertexBounds(*model, pose, static_cast<uint32_t>(n), bounds))
    return false;
  minimum = bounds.minimum;
  maximum = bounds.maximum;
  mean = bounds.mean;
  return true;
}

// Works in two passes over the vertices, since the bands at the ends can be placed only once the
// full x extent is known.
bool GetNodeVertexBounds(ObjectHandle handle, int32_t node, KRVector& minimum, KRVector& maximum, KRVector& lowEnd,
                         KRVector& highEnd) {
  const ModelAsset* model = LoadedModel(handle);
  std::vector<NodeTransform>& pose = Scratch().pose;
  NodeVertexBounds bounds;
  if (!model || node < 0 || !FirstFramePose(*model, 0, pose) ||
      !ComputeNodeVertexBounds(*model, pose, static_cast<uint32_t>(node), bounds))
    return false;
  // With x from 0 to 20 the band is 2, so vertices up to 2 count for the low end and those from 18
  // for the high end. A node flat in x has a band of 0 and its vertices count for both ends.
  const float band = 0.1f * (bounds.maximum.x - bounds.minimum.x);
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  uint64_t lows = 0, highs = 0;
  for (const ModelPiece& p : model->pieces) {
    for (const ModelVertex& v : p.vertices) {
      if (v.node != static_cast<uint32_t>(node)) continue;
      const KRVector q = Posed(pose[node], NodeLocal(model->nodes[node], v.position));
      if (q.x <= bounds.minimum.x + band) {
        low[0] += q.x, low[1] += q.y, low[2] += q.z;
        ++lows;
      }
      if (q.x >= bounds.maximum.x - band) {
        high[0] += q.x, high[1] += q.y, high[2] += q.z;
        ++highs;
      }
    }
  }
  auto mean = [](const double* s, uint64_t n) {
    return KRVector{static_cast<float>(s[0] / n), static_cast<float>(s[1] / n), static_cast<float>(s[2] / n)};
  };
  minimum = bounds.minimum;
  maximum = bounds.maximum;
  // The count is tested because mean divides by it; an end without vertices falls back to the
  // corner of the box.
  lowEnd = lows ? mean(low, lows) : bounds.minimum;
  highEnd = highs ? mean(high, highs) : bounds.maximum;
  return true;
}

bool GetSocketTransformInAnim(ObjectHandle handle, const char* animation, const char* socket, KRVector& position,
                              KRRotation& rotation) {
  const ModelAsset* model = LoadedModel(handle);
  if (!model || !socket) return false;
  std::vector<NodeTransform>& pose = Scratch().pose;
  if (!FirstFramePose(*model, animation ? model->FindAnimation(animation) : 0, pose)) return false;
  for (const ModelSocket& s : model->sockets) {
    // A socket whose parent has no pose is passed over and the search goes on, so a later socket
    // of the same name can still answer.
    if (CompareNoCase(s.name.c_str(), socket) != 0 || s.parent >= pose.size()) continue;
    const NodeTransform& node = pose[s.parent];
    // The socket's offset and rotation are relative to its parent node, so the node's rotation
    // comes first in the product.
    position = Posed(node, s.position);
    QuatMultiply(node.rotation, s.rotation, rotation);
    return true;
  }
  return false;
}

// Sorts b's posed vertices into a grid of 4-unit cells, then decides for the nodes of a, posed by
// their own animation 0, whether enough of their box or of their vertices lies by b. The mask is
// cleared first, so it holds zeros after a failure.
bool BuildHandOverlapMask(ObjectHandle a, ObjectHandle b, const char* animation, const char* leftOutPiece, float scale,
                          const KRRotation& rotation, const KRVector& position, uint64_t mask[2]) {
  mask[0] = mask[1] = 0;
  const ModelAsset* ma = LoadedModel(a);
  const ModelAsset* mb = LoadedModel(b);
  if (!ma || !mb || ma->animations.empty()) return false;
  // Two poses are needed at once, so they get their own vectors; in the scratch pose the second
  // sampling would overwrite the first.
  std::vector<NodeTransform> poseA, poseB;
  if (!FirstFramePose(*ma, 0, poseA)) return false;
  if (!FirstFramePose(*mb, animation ? mb->FindAnimation(animation) : 0, poseB)) return false;

  // Packs three cell numbers of 21 bits into one key. Rounding down keeps -1 (cell -1, stored as
  // 0x1FFFFF) apart from 1 (cell 0), and 9 falls into cell 2. Numbers wrap after 2^21 cells, so
  // points 8388608 units apart on an axis share a key.
  auto cellKey = [](const KRVector& p) {
    auto c = [](float v) { return static_cast<uint64_t>(static_cast<int64_t>(std::floor(v / 4.0f)) & 0x1FFFFF); };
    return c(p.x) | (c(p.y) << 21) | (c(p.z) << 42);
  };
  std::unordered_set<uint64_t> cells;
  KRVector lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const ModelPiece& p : mb->pieces) {
    if (leftOutPiece && CompareNoCase(p.name.c_str(), leftOutPiece) == 0) continue;
    for (const ModelVertex& v : p.vertices) {
      if (v.node >= poseB.size()) continue;
      const KRVector posed = Posed(poseB[v.node], NodeLocal(mb->nodes[v.node], v.position));
      KRVector turned;
      QuatRotate(rotation, posed * scale, turned);
      const KRVector w = position + turned;
      lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
      hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
      cells.insert(cellKey(w));
    }
  }
  // Nothing of b is left to overlap with; that is a valid answer with an empty mask, not a
  // failure.
  if (cells.empty()) return true;
  // Looks at the cell of p and its 26 neighbours. A vertex of b within 4 units on each axis is
  // found, and one almost 8 units away can be, depending on where the cell borders fall.
  auto nearOccupied = [&](const KRVector& p) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz)
          if (cells.count(cellKey({p.x + dx * 4.0f, p.y + dy * 4.0f, p.z + dz * 4.0f}))) return true;
    return false;
  };
  // The mask has two 64-bit words, so nodes from 128 on cannot be recorded.
  const size_t nodes = std::min<size_t>({ma->nodeCount, poseA.size(), 128});
  for (size_t i = 0; i < nodes; ++i) {
    NodeVertexBounds bounds;
    if (!ComputeNodeVertexBounds(*ma, poseA, static_cast<uint32_t>(i), bounds)) continue;
    const float mins[3] = {bounds.minimum.x, bounds.minimum.y, bounds.minimum.z};
    const float maxs[3] = {bounds.maximum.x, bounds.maximum.y, bounds.maximum.z};
    const float blo[3] = {lo.x, lo.y, lo.z}, bhi[3] = {hi.x, hi.y, hi.z};
    float fraction[3];
    for (int axis = 0; axis < 3; ++axis) {
      const float extent = maxs[axis] - mins[axis];
      // The share of the node's extent that b's box covers: a node from 0 to 10 against b from 4
      // to 20 overlaps by 6 and gets 0.6. A flat axis cannot be divided by and counts as fully in
      // or fully out.
      if (extent > 0.001f) {
        const float overlap = std::max(0.0f, std::min(maxs[axis], bhi[axis]) - std::max(mins[axis], blo[axis]));
        fraction[axis] = overlap / extent;
      } else {
        fraction[axis] = mins[axis] >= blo[axis] && mins[axis] <= bhi[axis] ? 1.0f : 0.0f;
      }
    }
    const float volume = fraction[0] * fraction[1] * fraction[2];
    const float smallest = std::min({fraction[0], fraction[1], fraction[2], 1.0f});
    uint64_t near = 0, total = 0;
    for (const ModelPiece& p : ma->pieces) {
      for (const ModelVertex& v : p.vertices) {
        if (v.node != i) continue;
        ++total;
        if (nearOccupied(Posed(poseA[i], NodeLocal(ma->nodes[i], v.position)))) ++near;
      }
    }
    const float nearShare = total ? static_cast<float>(near) / static_cast<float>(total) : 0.0f;
    // One passed test is enough. Fractions of 0.6, 0.8 and 1 multiply to 0.48 and miss the first,
    // but the smallest, 0.6, sets the bit. Node 70 is bit 6 of word 1.
    if (volume >= 0.75f || nearShare >= 0.5f || smallest >= 0.5f) mask[i / 64] |= uint64_t{1} << (i % 64);
  }
  return true;
}

ObjectHandle FindAttachmentByName(ObjectHandle handle, const char* name) {
  KRObject* o = LookupObject(handle);
  if (!o || !name) return 0;
  for (const ObjectAttachment& a : o->attachments) {
    if (a.child && CompareNoCase(a.child->name.c_str(), name) == 0) return HandleOfObject(a.child);
  }
  // A second loop and not a second test in the first, so that a later attachment whose object has
  // the name wins over an earlier one whose socket has it.
  for (const ObjectAttachment& a : o->attachments) {
    if (a.child && CompareNoCase(a.socket.c_str(), name) == 0) return HandleOfObject(a.child);
  }
  return 0;
}

// A 0 also stands for a handle that finds no object and for an object without a loaded model.
uint32_t GetModelNodeCount(ObjectHandle handle) {
  const ModelAsset* model = LoadedModel(handle);
  return model ? model->nodeCount : 0;
}

}  // namespace drev::compat

// ---- The service's node and socket operations ----

using namespace drev::compat;

// Gives the index plus 1, so the model's first node is 1 and 0 stays free for none. A null out
// makes this a plain test for the node.
KRRESULT ModelManager::FindNode(ObjectHandle object, const char* name, uint64_t* out) {
  if (out) *out = 0;
  KRObject* o = name ? LookupObject(object) : nullptr;
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  const int32_t i = model ? model->FindNode(name) : -1;
  if (i < 0) return KR_NODE_NOT_FOUND;
  if (out) *out = static_cast<uint64_t>(i) + 1;
  return KR_OK;
}

// Same numbering as FindNode but over the model's sockets, so these ids fit the socket operations
// and not GetNodeTransform.
KRRESULT ModelManager::FindSocket(ObjectHandle object, const char* name, uint64_t* out) {
  if (out) *out = 0;
  KRObject* o = name ? LookupObject(object) : nullptr;
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  const int32_t i = model ? model->FindSocket(name) : -1;
  if (i < 0) return KR_NODE_NOT_FOUND;
  if (out) *out = static_cast<uint64_t>(i) + 1;
  return KR_OK;
}

KRRESULT ModelManager::GetNodeTransform(ObjectHandle object, uint64_t node, KRVector* position, KRRotation* rotation) {
  if (position) *position = KRVector{};
  if (rotation) *rotation = KRRotation{};
  KRObject* o = node ? LookupObject(object) : nullptr;
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  if (!model || node > model->nodeCount) return KR_NODE_NOT_FOUND;
  // Node 0 skipped the object lookup and was refused with the null model, so the subtraction
  // cannot wrap and n lies within the node list.
  const size_t n = static_cast<size_t>(node - 1);
  // Starts as the bind pose, which stands when nothing is animated. Otherwise the single node
  // chain is tried before the more costly whole pose.
  NodeTransform local = BindPose(model->nodes[n]);
  if (Animated(o, *model) && !CurrentNodePose(*this, o, *model, static_cast<uint32_t>(n), local)) {
    const std::vector<NodeTransform>* pose = CurrentPose(*this, o, *model, false);
    if (n < pose->size()) local = (*pose)[n];
  }
  KRVector p;
  KRRotation q;
  ModelToWorld(o->position, o->rotation, o->scale, local, p, q);
  if (position) *position = p;
  if (rotation) *rotation = q;
  return KR_OK;
}

// Both arrays must hold count entries and are cleared first. Unknown, null or empty names leave
// found at 0 while the call still returns KR_OK, so callers have to read found.
KRRESULT ModelManager::GetNodePositions(ObjectHandle object, const char* const* names, size_t count,
                                       KRVector* positions, uint8_t* found) {
  for (size_t i = 0; i < count; ++i) {
    positions[i] = KRVector{};
    found[i] = 0;
  }
  KRObject* o = LookupObject(object);
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  if (!model) return KR_NODE_NOT_FOUND;
  const std::vector<NodeTransform>* pose = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const int32_t n = names[i] && names[i][0] ? model->FindNode(names[i]) : -1;
    if (n < 0) continue;
    NodeTransform local;
    if (Animated(o, *model)) {
      // Fetched at the first name that exists and kept for the rest, so a batch samples the pose
      // at most once. The pointer stays good because nothing else in the loop samples.
      if (!pose) pose = CurrentPose(*this, o, *model, false);
      local = static_cast<size_t>(n) < pose->size() ? (*pose)[static_cast<size_t>(n)]
                                                    : BindPose(model->nodes[static_cast<size_t>(n)]);
    } else {
      local = BindPose(model->nodes[static_cast<size_t>(n)]);
    }
    KRRotation unused;
    ModelToWorld(o->position, o->rotation, o->scale, local, positions[i], unused);
    found[i] = 1;
  }
  return KR_OK;
}

KRRESULT ModelManager::GetSocketTransform(ObjectHandle object, uint64_t socket, KRVector* position,
                                          KRRotation* rotation) {
  KRObject* o = LookupObject(object);
  if (!o) {
    if (position) *position = KRVector{};
    if (rotation) *rotation = KRRotation{};
    return KR_NODE_NOT_FOUND;
  }
  const KRVector base = o->position;
  const KRRotation baseRotation = o->rotation;
  return GetSocketTransformAt(object, socket, &base, &baseRotation, position, rotation);
}

KRRESULT ModelManager::GetSocketTransformAt(ObjectHandle object, uint64_t socket, const KRVector* basePosition,
                                            const KRRotation* baseRotation, KRVector* position, KRRotation* rotation) {
  // The outputs are cleared before the base is used, so they must not point to the same variables
  // as basePosition or baseRotation.
  if (position) *position = KRVector{};
  if (rotation) *rotation = KRRotation{};
  KRObject* o = socket ? LookupObject(object) : nullptr;
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  if (!model || socket > model->sockets.size() || !basePosition || !baseRotation) return KR_NODE_NOT_FOUND;
  const ModelSocket& s = model->sockets[socket - 1];
  const uint32_t n = s.parent;
  NodeTransform local;
  bool posed = false;
  if (Animated(o, *model) && n < model->nodeCount && n < model->nodes.size()) {
    const std::vector<NodeTransform>* pose = CurrentPose(*this, o, *model, true);
    if (n < pose->size()) {
      local.position = Posed((*pose)[n], s.position);
      QuatMultiply((*pose)[n].rotation, s.rotation, local.rotation);
      posed = true;
    }
  }
  // Bind pose fallback: the matrix rows are applied to the socket offset directly. A parent
  // outside the node range leaves local at its defaults, and the call still returns KR_OK.
  if (!posed && n < model->nodeCount) {
    const float* b = model->nodes[n].bind;
    const KRVector& sp = s.position;
    local.position = {b[0] * sp.x + b[1] * sp.y + b[2] * sp.z + b[3], b[4] * sp.x + b[5] * sp.y + b[6] * sp.z + b[7],
                      b[8] * sp.x + b[9] * sp.y + b[10] * sp.z + b[11]};
    QuatMultiply(NodeMatrixToQuat(b), s.rotation, local.rotation);
  }
  KRVector p;
  KRRotation q;
  // The base comes from the caller, but the scale is still the object's own.
  ModelToWorld(*basePosition, *baseRotation, o->scale, local, p, q);
  if (position) *position = p;
  if (rotation) *rotation = q;
  return KR_OK;
}
