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

struct ThreadScratch {
  // Room for a large skeleton, so that a first fade or layer in play takes it.
  ThreadScratch() {
    for (std::vector<NodeTransform>* v : {&base, &previous, &layer, &layerPrevious})
      v->reserve(FirstFramePoses::kNodeRoom);
  }
  std::vector<NodeTransform> base, previous, layer, layerPrevious;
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

// pose = previous faded into pose by elapsed / duration.
void BlendFromPrevious(const AnimState& s, const std::vector<NodeTransform>& previous, std::vector<NodeTransform>& pose,
                       size_t n) {
  const float t = std::clamp(s.fadeElapsed / s.fadeLengthMs, 0.0f, 1.0f);
  n = std::min({n, previous.size(), pose.size()});
  for (size_t i = 0; i < n; ++i) {
    pose[i].position = Lerp(previous[i].position, pose[i].position, t);
    QuatSlerp(previous[i].rotation, pose[i].rotation, t, pose[i].rotation);
  }
}

void ApplyLayer(const TrackerSample& sample, const std::vector<NodeTransform>& layer,
                std::span<const NodeTransform> first, std::vector<NodeTransform>& base, size_t n) {
  n = std::min({n, layer.size(), first.size(), base.size()});
  static const KRRotation kIdentity;
  for (size_t i = 0; i < n; ++i) {
    const float w = sample.weights[i];
    if (w == 0.0f) continue;
    if (w == 1.0f) {
      base[i] = layer[i];
      continue;
    }
    KRRotation inverse, delta, part;
    QuatConjugate(first[i].rotation, inverse);
    QuatMultiply(inverse, layer[i].rotation, delta);
    QuatSlerp(kIdentity, delta, w, part);
    QuatMultiply(base[i].rotation, part, base[i].rotation);
    base[i].position = base[i].position + (layer[i].position - first[i].position) * w;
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

// SampleAnimState for the nodes whose weight is not 0 (all nodes without weights); the
// others stay identities. Layers touch only their weighted nodes, so only those are sampled.
bool SampleStateMasked(const ModelAsset& model, const AnimState& state, const float* weights,
                       std::vector<NodeTransform>& out) {
  const size_t n = model.nodeCount;
  out.assign(n, NodeTransform{});
  if (state.animation >= model.animations.size()) return false;
  const ModelAnim& anim = model.animations[state.animation];
  const uint32_t k = anim.keyframeCount;
  if (k == 0 || anim.keys.empty()) return false;
  auto wanted = [weights](size_t i) { return !weights || weights[i] != 0.0f; };
  if (k == 1 || anim.length == 0) {
    uint32_t index = 0;
    if (k > 1) {
      // Still animations index their keyframes by the time itself.
      const float t = std::trunc(state.timeMs);
      index = !(t >= 0.0f) || t >= static_cast<float>(k) ? k - 1 : static_cast<uint32_t>(t);
    }
    for (size_t i = 0; i < n; ++i)
      if (wanted(i))
        if (const NodeTransform* key = anim.Key(static_cast<uint32_t>(i), index)) out[i] = *key;
    return true;
  }
  const float time = std::clamp(state.timeMs, 0.0f, static_cast<float>(anim.length));
  uint32_t pair = k - 2;
  for (uint32_t i = 0; i + 1 < k; ++i) {
    if (static_cast<float>(anim.keyframes[i + 1].time) > time) {
      pair = i;
      break;
    }
  }
  const float t0 = static_cast<float>(anim.keyframes[pair].time);
  const float t1 = static_cast<float>(anim.keyframes[pair + 1].time);
  const float fraction = t1 > t0 ? std::clamp((time - t0) / (t1 - t0), 0.0f, 1.0f) : 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = i * k + pair;
    if (at + 1 >= anim.keys.size()) break;
    if (!wanted(i)) continue;
    const NodeTransform& a = anim.keys[at];
    const NodeTransform& b = anim.keys[at + 1];
    out[i].position = Lerp(a.position, b.position, fraction);
    QuatSlerp(a.rotation, b.rotation, fraction, out[i].rotation);
  }
  return true;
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
    AnimState prev = main;
    prev.animation = main.fadeFromAnimation;
    prev.timeMs = main.fadeFromTime;
    prev.fadeElapsed = 0;
    if (SampleAnimState(model, prev, s.previous)) {
      ApplyFrozenIdle(model, main, main.fadeFromAnimation, main.prevFrozenIdle, s.previous);
      BlendFromPrevious(main, s.previous, s.base, n);
    }
  }

  for (size_t j = 0; j < count; ++j) {
    const TrackerSample& sample = samples[j];
    if (!sample.weights) continue;
    if (!SampleStateMasked(model, sample.state, sample.weights, s.layer)) continue;
    if (FadeActive(sample.state, model)) {
      AnimState prev = sample.state;
      prev.animation = sample.state.fadeFromAnimation;
      prev.timeMs = sample.state.fadeFromTime;
      prev.fadeElapsed = 0;
      if (SampleStateMasked(model, prev, sample.weights, s.layerPrevious))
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
    if (childCorrections) {
      const NodeTransform& c = model.childModelTransforms[i];
      KRVector offset;
      QuatRotate(local.rotation, c.position, offset);
      local.position = local.position + offset;
      QuatMultiply(local.rotation, c.rotation, local.rotation);
    }
    const int32_t parent = (*parents)[i];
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
      const NodeTransform& p = out[parent];
      KRVector offset;
      QuatRotate(p.rotation, local.position, offset);
      out[i].position = p.position + offset;
      QuatMultiply(p.rotation, local.rotation, out[i].rotation);
    }
    if (hasCallback) {
      KRMatrix m;
      NodeTransformToMatrix(out[i], m.m);
      control->callback(control->object, static_cast<uint32_t>(i + 1), m.m, control->user);
      FromMatrix(m.m, out[i]);
    }
  }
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
