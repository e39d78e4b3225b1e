#pragma once
// Animation sampling: an object's main animation state plus any number of tracker
// samples become one model-space NodeTransform per node. Every operation may run on any
// thread at once: models are only read, scratch memory and the first-frame pose cache
// are per thread, and nothing allocates once a thread has seen its largest model.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/server/kr_object.h"
#include "engine/world/model_asset.h"

namespace drev::compat {

// One tracker's state with the per-node weights of its weight set (one per node).
struct TrackerSample {
  AnimState state;
  const float* weights = nullptr;
  uint32_t weightSet = 0;  // 1-based
};

// A node-control request: without a callback there is none. With a world matrix (the
// object's rotation with each column scaled, translation the position; row-major) the
// callback sees world-space matrices, otherwise model-space ones.
struct NodeControl {
  NodeControlFn callback = nullptr;
  ObjectHandle object = 0;
  void* user = nullptr;
  const float* worldMatrix = nullptr;  // 16 floats or null
};

// Resizes out to the node count (new elements identities) and fills it; when the main
// state cannot be sampled the output is only resized.
void SampleAnimation(const ModelAsset& model, const AnimState& main, const TrackerSample* samples, size_t count,
                     const NodeControl* control, std::vector<NodeTransform>& out);
// The model-space transform of one node (0-based) as SampleAnimation without node control
// gives it, bit for bit, sampling only the node and its ancestors and only the samples
// that weigh any of them. False, out untouched, where it cannot stand in for the whole
// pose: the node out of range, the main state not to be sampled (the whole pose would keep
// what its array held), parents not known or not before their children, a chain deeper
// than 64.
bool SampleNodeChain(const ModelAsset& model, const AnimState& main, const TrackerSample* samples, size_t count,
                     uint32_t node, NodeTransform& out);
// No samples, no node control.
void SamplePose(const ModelAsset& model, const AnimState& state, std::vector<NodeTransform>& out);
// One parent-relative pose per node at the state's animation and time; false when the
// animation is out of range or has no keyframes or keys.
bool SampleAnimState(const ModelAsset& model, const AnimState& state, std::vector<NodeTransform>& out);
// The calling thread's kept parent-relative pose of the animation at time 0; empty when it
// cannot be sampled. Valid until the thread ends. Kept room for a few hundred poses is made
// with the thread's first sampling, so a first use in play allocates nothing.
std::span<const NodeTransform> GetFirstFramePose(const ModelAsset& model, uint32_t animation);
// The key that decides when a cached pose must be sampled again.
uint64_t HashPoseKey(const AnimState& main, const TrackerSample* samples, size_t count);
// Parent index per node from the depth-first child counts (-1 for a root).
std::vector<int32_t> ComputeNodeParents(const ModelAsset& model);
// Per node: positions lerped, rotations nlerped on the shorter arc; w clamped to 0..1.
void BlendNodeTransforms(const NodeTransform* a, const NodeTransform* b, size_t n, float w,
                         std::vector<NodeTransform>& out);
// VORLEN_BIND_FREEZE: on unless the value starts with "0"; latched on first use.
bool BindFreezeEnabled();

}  // namespace drev::compat
