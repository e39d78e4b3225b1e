#include "engine/world/anim_sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "app/base/env_config.h"
#include "app/base/kept_node_allocator.h"
#include "engine/server/interface/kr_math.h"

namespace drev::compat {

namespace {

// A kept first-frame pose: its transforms in the thread's pose blocks.
struct FirstFrame {
  const NodeTransform* data = nullptr;
  uint32_t count = 0;
};

// The thread's first-frame poses, made on first use of an animation. Their map's nodes and
// a first block of transforms are made with the thread's scratch (its first sampling, when
// a level starts), so that an animation first used as a layer in play takes kept room. A
// block never moves; one that is full gives way to a new one.
struct FirstFramePoses {
  static constexpr size_t kRoom = 256;            // poses
  static constexpr size_t kBlockTransforms = 4096;  // a few dozen poses of a skeleton
  static constexpr size_t kNodeRoom = 256;           // the sampling's own list

  FirstFramePoses() {
    drev::engine::KeepRoomFor(map, kRoom);
    blocks.reserve(16);
    blocks.emplace_back().reserve(kBlockTransforms);
    sampled.reserve(kNodeRoom);
  }
  // A copy of the pose in room that stays where it is.
  NodeTransform* Take(const std::vector<NodeTransform>& pose) {
    const size_t n = pose.size();
    std::vector<NodeTransform>* block = &blocks.back();
    if (block->capacity() - block->size() < n) {
      block = &blocks.emplace_back();
      block->reserve(std::max(n, kBlockTransforms));
    }
    const size_t at = block->size();
    block->insert(block->end(), pose.begin(), pose.end());
    return block->data() + at;
  }

  drev::engine::KeptNodeMap<uint64_t, FirstFrame> map;
  std::vector<std::vector<NodeTransform>> blocks;
  std::vector<NodeTransform> sampled;
};

constexpr size_t kMaxChain = 64;

struct ThreadScratch {
  // Room for a large skeleton, so that a first fade or layer in play takes it.
  ThreadScratch() {
    for (std::vector<NodeTransform>* v : {&base, &previous, &layer, &layerPrevious})
      v->reserve(FirstFramePoses::kNodeRoom);
  }
  std::vector<NodeTransform> base, previous, layer, layerPrevious;
  // One node's chain (SampleNodeChain): made once per thread, only the chain's entries reset.
  NodeTransform chainBase[kMaxChain], chainPrevious[kMaxChain], chainLayer[kMaxChain];
  std::vector<std::array<float, 16>> matrices;
  FirstFramePoses firstFrames;
};

ThreadScratch& Scratch() {
  thread_local ThreadScratch scratch;
  return scratch;
}

void Mul44(const float* a, const float* b, float* out) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
    }
  }
}

void FromMatrix(const float* m, NodeTransform& t) {
  t.position = {m[3], m[7], m[11]};
  t.rotation = NodeMatrixToQuat(m);
}

inline KRVector Lerp(const KRVector& a, const KRVector& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

bool FadeActive(const AnimState& s, const ModelAsset& model) {
  return s.fadeLengthMs > 0 && s.fadeLengthMs > s.fadeElapsed && s.fadeFromAnimation < model.animations.size();
}

// Hand nodes keep their live pose while an idle animation is frozen.
bool IsHandNode(const ModelAsset& model, const AnimState& s, int32_t i) {
  const int32_t* rig = model.handRig;
  if (!s.keepHandNodes || rig[kRigLeftArm] < 0 || rig[kRigRightArm] < 0 || rig[kRigLeftWrist] < 0 ||
      rig[kRigRightWrist] < 0 || rig[kRigIdleAnim] < 0)
    return false;
  return (rig[kRigLeftWrist] < i && i < rig[kRigLeftEnd]) || (rig[kRigRightWrist] < i && i < rig[kRigRightEnd]);
}

void ApplyFrozenIdle(const ModelAsset& model, const AnimState& s, uint32_t animation, bool frozen,
                     std::vector<NodeTransform>& pose) {
  if (!frozen) return;
  const std::span<const NodeTransform> first = GetFirstFramePose(model, animation);
  if (first.empty()) return;
  const size_t n = std::min(first.size(), pose.size());
  for (size_t i = 0; i < n; ++i) {
    if (!IsHandNode(model, s, static_cast<int32_t>(i))) pose[i] = first[i];
  }
}

// One node of pose faded from previous, as BlendFromPrevious does it.
void BlendNodeFromPrevious(float t, const NodeTransform& previous, NodeTransform& pose) {
  pose.position = Lerp(previous.position, pose.position, t);
  QuatSlerp(previous.rotation, pose.rotation, t, pose.rotation);
}

// One node of a layer put over the base pose at weight w (not 0), as ApplyLayer does it.
void ApplyLayerNode(float w, const NodeTransform& layer, const NodeTransform& first, NodeTransform& base) {
  static const KRRotation kIdentity;
  if (w == 1.0f) {
    base = layer;
    return;
  }
  KRRotation inverse, delta, part;
  QuatConjugate(first.rotation, inverse);
  QuatMultiply(inverse, layer.rotation, delta);
  QuatSlerp(kIdentity, delta, w, part);
  QuatMultiply(base.rotation, part, base.rotation);
  base.position = base.position + (layer.position - first.position) * w;
}

// pose = previous faded into pose by elapsed / duration.
void BlendFromPrevious(const AnimState& s, const std::vector<NodeTransform>& previous, std::vector<NodeTransform>& pose,
                       size_t n) {
  const float t = std::clamp(s.fadeElapsed / s.fadeLengthMs, 0.0f, 1.0f);
  n = std::min({n, previous.size(), pose.size()});
  for (size_t i = 0; i < n; ++i) BlendNodeFromPrevious(t, previous[i], pose[i]);
}

void ApplyLayer(const TrackerSample& sample, const std::vector<NodeTransform>& layer,
                std::span<const NodeTransform> first, std::vector<NodeTransform>& base, size_t n) {
  n = std::min({n, layer.size(), first.size(), base.size()});
  for (size_t i = 0; i < n; ++i) {
    const float w = sample.weights[i];
    if (w != 0.0f) ApplyLayerNode(w, layer[i], first[i], base[i]);
  }
}

}  // namespace

bool BindFreezeEnabled() {
  static const bool on = [] {
    const char* v = drev::engine::GetEnvConfig("VORLEN_BIND_FREEZE");
    return !(v && v[0] == '0');
  }();
  return on;
}

namespace {

// One animation state's parent-relative node transforms: where its time falls among the
// keyframes, found once, then any node's transform. Both the whole pose and a single node's
// chain sample through it, so the two give the same bits.
class StateSampler {
 public:
  // False when the state's animation is out of range or has no keyframes or keys.
  bool Prepare(const ModelAsset& model, const AnimState& state) {
    if (state.animation >= model.animations.size()) return false;
    anim_ = &model.animations[state.animation];
    k_ = anim_->keyframeCount;
    if (k_ == 0 || anim_->keys.empty()) return false;
    still_ = k_ == 1 || anim_->length == 0;
    if (still_) {
      index_ = 0;
      if (k_ > 1) {
        // Still animations index their keyframes by the time itself.
        const float t = std::trunc(state.timeMs);
        index_ = !(t >= 0.0f) || t >= static_cast<float>(k_) ? k_ - 1 : static_cast<uint32_t>(t);
      }
      return true;
    }
    const float time = std::clamp(state.timeMs, 0.0f, static_cast<float>(anim_->length));
    pair_ = k_ - 2;
    for (uint32_t i = 0; i + 1 < k_; ++i) {
      if (static_cast<float>(anim_->keyframes[i + 1].time) > time) {
        pair_ = i;
        break;
      }
    }
    const float t0 = static_cast<float>(anim_->keyframes[pair_].time);
    const float t1 = static_cast<float>(anim_->keyframes[pair_ + 1].time);
    fraction_ = t1 > t0 ? std::clamp((time - t0) / (t1 - t0), 0.0f, 1.0f) : 0.0f;
    return true;
  }
  // Node i's transform into out; out is left as it is (an identity) for a node without keys.
  void Node(size_t i, NodeTransform& out) const {
    if (still_) {
      if (const NodeTransform* key = anim_->Key(static_cast<uint32_t>(i), index_)) out = *key;
      return;
    }
    const size_t at = i * k_ + pair_;
    if (at + 1 >= anim_->keys.size()) return;
    const NodeTransform& a = anim_->keys[at];
    const NodeTransform& b = anim_->keys[at + 1];
    out.position = Lerp(a.position, b.position, fraction_);
    QuatSlerp(a.rotation, b.rotation, fraction_, out.rotation);
  }

 private:
  const ModelAnim* anim_ = nullptr;
  uint32_t k_ = 0;
  bool still_ = false;
  uint32_t index_ = 0;
  uint32_t pair_ = 0;
  float fraction_ = 0;
};

// SampleAnimState for the nodes whose weight is not 0 (all nodes without weights); the
// others stay identities. Layers touch only their weighted nodes, so only those are sampled.
bool SampleStateMasked(const ModelAsset& model, const AnimState& state, const float* weights,
                       std::vector<NodeTransform>& out) {
  const size_t n = model.nodeCount;
  out.assign(n, NodeTransform{});
  StateSampler sampler;
  if (!sampler.Prepare(model, state)) return false;
  for (size_t i = 0; i < n; ++i)
    if (!weights || weights[i] != 0.0f) sampler.Node(i, out[i]);
  return true;
}

// The state a cross-fade blends from: the previous animation at its frozen time.
AnimState FadeSource(const AnimState& s) {
  AnimState prev = s;
  prev.animation = s.fadeFromAnimation;
  prev.timeMs = s.fadeFromTime;
  prev.fadeElapsed = 0;
  return prev;
}

// A node's parent-relative transform made ready to compose: its child-model correction, the
// root offset of a root, a bind-frozen node's bind offset.
void PrepareLocal(const ModelAsset& model, const ModelAnim& mainAnim, bool childCorrections, bool bindFreeze, size_t i,
                  int32_t parent, NodeTransform& local) {
  if (childCorrections) {
    const NodeTransform& c = model.childModelTransforms[i];
    KRVector offset;
    QuatRotate(local.rotation, c.position, offset);
    local.position = local.position + offset;
    QuatMultiply(local.rotation, c.rotation, local.rotation);
  }
  if (parent < 0) {
    if (mainAnim.bindingPresent) local.position = local.position + mainAnim.rootOffset;
  } else if (bindFreeze && static_cast<size_t>(parent) < model.nodes.size() && i < model.nodes.size() &&
             (model.nodes[i].flags & 0x2)) {
    const float* p = model.nodes[parent].bind;
    const float* c = model.nodes[i].bind;
    KRVector d{c[3] - p[3], c[7] - p[7], c[11] - p[11]};
    local.position = {p[0] * d.x + p[4] * d.y + p[8] * d.z, p[1] * d.x + p[5] * d.y + p[9] * d.z,
                      p[2] * d.x + p[6] * d.y + p[10] * d.z};
  }
}

// out = parent's model-space transform composed with local.
void ComposeWithParent(const NodeTransform& parent, const NodeTransform& local, NodeTransform& out) {
  KRVector offset;
  QuatRotate(parent.rotation, local.position, offset);
  out.position = parent.position + offset;
  QuatMultiply(parent.rotation, local.rotation, out.rotation);
}

}  // namespace

bool SampleAnimState(const ModelAsset& model, const AnimState& state, std::vector<NodeTransform>& out) {
  return SampleStateMasked(model, state, nullptr, out);
}

std::span<const NodeTransform> GetFirstFramePose(const ModelAsset& model, uint32_t animation) {
  const uint64_t key = (uint64_t{model.loadSerial} * 0x9E3779B97F4A7C15ull) ^
                       (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&model)) * 0x100000001B3ull) ^ animation;
  FirstFramePoses& poses = Scratch().firstFrames;
  FirstFrame& kept = poses.map[key];
  if (kept.count != model.nodeCount || !kept.data) {
    // Not made yet, or made for another node count; one that cannot be sampled is tried again.
    AnimState s;
    s.animation = animation;
    kept = {};
    if (SampleAnimState(model, s, poses.sampled) && !poses.sampled.empty()) {
      kept.data = poses.Take(poses.sampled);
      kept.count = static_cast<uint32_t>(poses.sampled.size());
    }
  }
  return {kept.data, kept.count};
}

void SamplePose(const ModelAsset& model, const AnimState& state, std::vector<NodeTransform>& out) {
  SampleAnimation(model, state, nullptr, 0, nullptr, out);
}

void SampleAnimation(const ModelAsset& model, const AnimState& main, const TrackerSample* samples, size_t count,
                     const NodeControl* control, std::vector<NodeTransform>& out) {
  const size_t n = model.nodeCount;
  out.resize(n);
  ThreadScratch& s = Scratch();
  if (!SampleAnimState(model, main, s.base)) return;
  ApplyFrozenIdle(model, main, main.animation, main.frozenIdle, s.base);

  if (FadeActive(main, model)) {
    if (SampleAnimState(model, FadeSource(main), s.previous)) {
      ApplyFrozenIdle(model, main, main.fadeFromAnimation, main.prevFrozenIdle, s.previous);
      BlendFromPrevious(main, s.previous, s.base, n);
    }
  }

  for (size_t j = 0; j < count; ++j) {
    const TrackerSample& sample = samples[j];
    if (!sample.weights) continue;
    if (!SampleStateMasked(model, sample.state, sample.weights, s.layer)) continue;
    if (FadeActive(sample.state, model)) {
      if (SampleStateMasked(model, FadeSource(sample.state), sample.weights, s.layerPrevious))
        BlendFromPrevious(sample.state, s.layerPrevious, s.layer, n);
    }
    const std::span<const NodeTransform> first = GetFirstFramePose(model, sample.state.animation);
    if (!first.empty()) ApplyLayer(sample, s.layer, first, s.base, n);
  }

  const std::vector<int32_t>* parents = &model.parents;
  std::vector<int32_t> computed;
  if (parents->size() != n) {
    computed = ComputeNodeParents(model);
    parents = &computed;
  }

  const bool hasCallback = control && control->callback;
  const float* world = hasCallback ? control->worldMatrix : nullptr;
  float inverse[16];
  bool invertible = false;
  if (world) {
    if (s.matrices.size() < n) s.matrices.resize(n);
    KRMatrix m;
    std::memcpy(m.m, world, sizeof m.m);
    invertible = MatrixInvertInPlace(m);
    std::memcpy(inverse, m.m, sizeof inverse);
  }
  const bool childCorrections = model.childModelTransforms.size() == n;
  const ModelAnim& mainAnim = model.animations[main.animation];
  const bool bindFreeze = BindFreezeEnabled();

  for (size_t i = 0; i < n; ++i) {
    NodeTransform local = s.base[i];
    const int32_t parent = (*parents)[i];
    PrepareLocal(model, mainAnim, childCorrections, bindFreeze, i, parent, local);

    if (world) {
      float localMatrix[16];
      NodeTransformToMatrix(local, localMatrix);
      const float* p = parent < 0 ? world : s.matrices[parent].data();
      float* wi = s.matrices[i].data();
      Mul44(p, localMatrix, wi);
      control->callback(control->object, static_cast<uint32_t>(i + 1), wi, control->user);
      if (invertible) {
        float modelSpace[16];
        Mul44(inverse, wi, modelSpace);
        FromMatrix(modelSpace, out[i]);
      } else {
        FromMatrix(wi, out[i]);
      }
      continue;
    }
    if (parent < 0) {
      out[i] = local;
    } else {
      ComposeWithParent(out[parent], local, out[i]);
    }
    if (hasCallback) {
      KRMatrix m;
      NodeTransformToMatrix(out[i], m.m);
      control->callback(control->object, static_cast<uint32_t>(i + 1), m.m, control->user);
      FromMatrix(m.m, out[i]);
    }
  }
}

bool SampleNodeChain(const ModelAsset& model, const AnimState& main, const TrackerSample* samples, size_t count,
                     uint32_t node, NodeTransform& out) {
  const size_t n = model.nodeCount;
  if (node >= n || model.parents.size() != n) return false;
  // The chain from the node up to its root, each parent before its child in node order.
  uint32_t chain[kMaxChain];
  size_t length = 0;
  for (int32_t i = static_cast<int32_t>(node); i >= 0; i = model.parents[static_cast<size_t>(i)]) {
    if (length == kMaxChain || static_cast<size_t>(i) >= n || (length > 0 && static_cast<uint32_t>(i) >= chain[length - 1]))
      return false;
    chain[length++] = static_cast<uint32_t>(i);
  }
  std::reverse(chain, chain + length);

  // The main state with its frozen idle and cross-fade, node by node.
  StateSampler mainSampler;
  if (!mainSampler.Prepare(model, main)) return false;
  ThreadScratch& s = Scratch();
  NodeTransform* base = s.chainBase;
  for (size_t c = 0; c < length; ++c) {
    base[c] = NodeTransform{};
    mainSampler.Node(chain[c], base[c]);
  }
  auto freeze = [&](uint32_t animation, bool frozen, NodeTransform* pose) {
    if (!frozen) return;
    const std::span<const NodeTransform> first = GetFirstFramePose(model, animation);
    for (size_t c = 0; c < length; ++c)
      if (chain[c] < first.size() && !IsHandNode(model, main, static_cast<int32_t>(chain[c]))) pose[c] = first[chain[c]];
  };
  freeze(main.animation, main.frozenIdle, base);
  if (FadeActive(main, model)) {
    const AnimState prev = FadeSource(main);
    StateSampler prevSampler;
    if (prevSampler.Prepare(model, prev)) {
      NodeTransform* previous = s.chainPrevious;
      for (size_t c = 0; c < length; ++c) {
        previous[c] = NodeTransform{};
        prevSampler.Node(chain[c], previous[c]);
      }
      freeze(main.fadeFromAnimation, main.prevFrozenIdle, previous);
      const float t = std::clamp(main.fadeElapsed / main.fadeLengthMs, 0.0f, 1.0f);
      for (size_t c = 0; c < length; ++c) BlendNodeFromPrevious(t, previous[c], base[c]);
    }
  }

  // The layers that weigh any node of the chain.
  for (size_t j = 0; j < count; ++j) {
    const TrackerSample& sample = samples[j];
    if (!sample.weights) continue;
    bool weighs = false;
    for (size_t c = 0; c < length && !weighs; ++c) weighs = sample.weights[chain[c]] != 0.0f;
    if (!weighs) continue;
    StateSampler layerSampler;
    if (!layerSampler.Prepare(model, sample.state)) continue;
    NodeTransform* layer = s.chainLayer;
    for (size_t c = 0; c < length; ++c) {
      layer[c] = NodeTransform{};
      if (sample.weights[chain[c]] != 0.0f) layerSampler.Node(chain[c], layer[c]);
    }
    if (FadeActive(sample.state, model)) {
      StateSampler prevSampler;
      if (prevSampler.Prepare(model, FadeSource(sample.state))) {
        const float t = std::clamp(sample.state.fadeElapsed / sample.state.fadeLengthMs, 0.0f, 1.0f);
        for (size_t c = 0; c < length; ++c) {
          NodeTransform previous;
          if (sample.weights[chain[c]] != 0.0f) prevSampler.Node(chain[c], previous);
          BlendNodeFromPrevious(t, previous, layer[c]);
        }
      }
    }
    const std::span<const NodeTransform> first = GetFirstFramePose(model, sample.state.animation);
    if (first.empty()) continue;
    for (size_t c = 0; c < length; ++c) {
      const float w = sample.weights[chain[c]];
      if (w != 0.0f && chain[c] < first.size()) ApplyLayerNode(w, layer[c], first[chain[c]], base[c]);
    }
  }

  // Composed from the root down.
  const bool childCorrections = model.childModelTransforms.size() == n;
  const ModelAnim& mainAnim = model.animations[main.animation];
  const bool bindFreeze = BindFreezeEnabled();
  NodeTransform posed;
  for (size_t c = 0; c < length; ++c) {
    NodeTransform local = base[c];
    const int32_t parent = model.parents[chain[c]];
    PrepareLocal(model, mainAnim, childCorrections, bindFreeze, chain[c], parent, local);
    if (parent < 0) {
      posed = local;
    } else {
      NodeTransform child;
      ComposeWithParent(posed, local, child);
      posed = child;
    }
  }
  out = posed;
  return true;
}

uint64_t HashPoseKey(const AnimState& main, const TrackerSample* samples, size_t count) {
  uint64_t h = 0x14650FB0739D0383ull;
  auto bytes = [&h](const void* p, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  };
  auto state = [&bytes](const AnimState& s) {
    bytes(&s.animation, 4);
    bytes(&s.timeMs, 4);
    bytes(&s.fadeFromAnimation, 4);
    bytes(&s.fadeFromTime, 4);
    bytes(&s.fadeElapsed, 4);
    bytes(&s.fadeLengthMs, 4);
    bytes(&s.frozenIdle, 1);
    bytes(&s.prevFrozenIdle, 1);
    bytes(&s.keepHandNodes, 1);
  };
  state(main);
  const uint64_t n = count;
  bytes(&n, 8);
  for (size_t i = 0; i < count; ++i) {
    state(samples[i].state);
    const uint64_t identity = reinterpret_cast<uintptr_t>(samples[i].weights);
    bytes(&identity, 8);
  }
  return h;
}

std::vector<int32_t> ComputeNodeParents(const ModelAsset& model) {
  const size_t n = std::min<size_t>(model.nodeCount, model.nodes.size());
  std::vector<int32_t> parents(model.nodeCount, -1);
  struct Open {
    int32_t node;
    uint64_t remaining;
  };
  std::vector<Open> stack;
  for (size_t i = 0; i < n; ++i) {
    while (!stack.empty() && stack.back().remaining == 0) stack.pop_back();
    if (!stack.empty()) {
      parents[i] = stack.back().node;
      --stack.back().remaining;
    }
    stack.push_back({static_cast<int32_t>(i), model.nodes[i].childCount});
  }
  return parents;
}

void BlendNodeTransforms(const NodeTransform* a, const NodeTransform* b, size_t n, float w,
                         std::vector<NodeTransform>& out) {
  out.resize(n);
  w = std::clamp(w, 0.0f, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    const KRRotation& qa = a[i].rotation;
    const KRRotation& qb = b[i].rotation;
    const float sign = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w < 0 ? -1.0f : 1.0f;
    KRRotation r{qa.x * (1 - w) + sign * qb.x * w, qa.y * (1 - w) + sign * qb.y * w, qa.z * (1 - w) + sign * qb.z * w,
                 qa.w * (1 - w) + sign * qb.w * w};
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    out[i].position = Lerp(a[i].position, b[i].position, w);
    out[i].rotation = len > 1e-6f ? KRRotation{r.x / len, r.y / len, r.z / len, r.w / len} : qa;
  }
}

}  // namespace drev::compat
