#pragma once
// ModelAsset: one loaded model file, shared by every object that names it. Filled once by
// the reader (model_reader.h) and read-only afterwards, so any thread may read it without
// locks. Node and socket indices inside the asset are 0-based.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/world/rotation_ops.h"

namespace drev::compat {

// One bone influence of a vertex: the vertex in the node's bind space and its weight.
struct VertexWeight {
  uint32_t node = 0;  // may name a node that was not read (at or above nodeCount): check before use
  KRVector offset;
  float weight = 0;
};

struct ModelVertex {
  uint16_t node = 0;  // node of the first weight
  KRVector position;  // model space, bind pose
  float weight = 0;   // weight of the first weight
  KRVector normal;
  uint32_t firstWeight = 0;  // into the piece's weights
  uint8_t weightCount = 0;   // 1 to 10; 0 for a vertex the file declared but did not give
};

struct ModelTriangle {
  uint16_t index[3] = {0, 0, 0};  // may lie beyond the piece's vertices in a damaged file: check before use
  float u[3] = {0, 0, 0};
  float v[3] = {0, 0, 0};
};

struct ModelPiece {
  std::string name;
  uint16_t texture = 0;  // the skin slot
  // As many as the file declares; those after a damaged vertex are zero-filled (no weights,
  // at the origin), so triangles keep their indices.
  std::vector<ModelVertex> vertices;
  std::vector<VertexWeight> weights;  // every vertex's weights, in vertex order
  std::vector<ModelTriangle> triangles;

  std::span<const VertexWeight> WeightsOf(const ModelVertex& v) const {
    return {weights.data() + v.firstWeight, v.weightCount};
  }
};

struct ModelNode {
  std::string name;
  uint32_t index = 0;
  float bind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major, translation in 3, 7, 11
  uint32_t childCount = 0;
  uint8_t flags = 0;  // 0x2: bind-freeze node
};

struct ModelSocket {
  std::string name;
  uint32_t parent = 0;  // may lie beyond the nodes in a damaged file: check before use
  KRVector position;
  KRRotation rotation;
};

struct ModelKeyframe {
  uint32_t time = 0;  // ms
  std::string command;
};

struct ModelAnim {
  std::string name;
  uint32_t keyframeCount = 0;  // keyframes.size()
  uint32_t length = 0;         // ms: the time of the last keyframe
  uint32_t interpolationTime = 0;  // ms of cross-fade into this animation; 0 in version 11
  KRVector dims;
  std::vector<NodeTransform> keys;  // node-major: node * keyframeCount + keyframe; may be empty
  std::vector<ModelKeyframe> keyframes;
  KRVector bindingVector;
  KRVector rootOffset;
  uint8_t bindingPresent = 0;  // an animation binding named it; enables the root offset

  // The key of a node at a keyframe, or null when the table does not hold it.
  const NodeTransform* Key(uint32_t node, uint32_t keyframe) const {
    size_t at = size_t{node} * keyframeCount + keyframe;
    return keyframe < keyframeCount && at < keys.size() ? &keys[at] : nullptr;
  }
};

struct ModelWeightSet {
  std::string name;
  std::vector<float> weights;  // one per node
};

// Where a player-view hand is cut from its arm (one per side).
struct HandSeam {
  int32_t armNode = -1;
  int32_t wristNode = -1;
  KRVector centre;
  std::vector<KRVector> points;
  std::vector<float> planes;  // 4 floats each: unit normal and d; p is in front when n.p + d > 0
  uint8_t valid = 0;
};

// Entries of ModelAsset::handRig.
enum HandRigEntry : int {
  kRigLeftArm = 0,     // node "armL"
  kRigRightArm = 1,    // node "forearmR"
  kRigLeftWrist = 2,   // node "wristL"
  kRigRightWrist = 3,  // node "wristR"
  kRigLeftEnd = 4,     // first node after the left wrist's subtree
  kRigRightEnd = 5,
  kRigIdleAnim = 6,    // animation "Idle_0"
  kRigFlags = 7,       // low byte 1: every piece is a hand piece
};

struct ModelAsset {
  uint32_t headerEnd = 0;
  uint32_t version = 0;
  uint32_t headerWords[12] = {};
  // The number of nodes read, never more than nodes.size(). The header's own figure (word 2)
  // stays in headerWords; a damaged Nodes section gives fewer, and vertex weights may name
  // nodes beyond them.
  uint32_t nodeCount = 0;
  uint32_t pieceCount = 0;
  uint32_t headerWord5 = 0;
  uint32_t headerWord6 = 0;
  uint32_t lodCount = 1;
  uint32_t headerWord9 = 0;
  std::string commandText;
  std::vector<ModelPiece> pieces;
  std::vector<ModelNode> nodes;
  std::vector<ModelSocket> sockets;
  std::vector<ModelAnim> animations;  // the file's first, then shared ones
  std::vector<ModelWeightSet> weightSets;
  std::vector<std::string> childModelNames;
  std::vector<NodeTransform> childModelTransforms;  // applied only with exactly one per node
  std::vector<int32_t> parents;                     // per node, -1 for a root
  int32_t handRig[8] = {-1, -1, -1, -1, -1, -1, -1, 0};
  HandSeam handSeams[2];  // left, right
  KRVector boundsMin, boundsMax;
  uint8_t hasBounds = 0;
  float backToBackRatio = 0;
  uint32_t loadSerial = 0;

  // 0-based index of the first animation / node / socket / weight set whose name matches
  // ignoring ASCII case, or -1.
  int32_t FindAnimation(const char* name) const;
  int32_t FindNode(const char* name) const;
  int32_t FindSocket(const char* name) const;
  int32_t FindWeightSet(const char* name) const;
  bool HandRigComplete() const {
    return handRig[kRigLeftArm] >= 0 && handRig[kRigRightArm] >= 0 && handRig[kRigLeftWrist] >= 0 &&
           handRig[kRigRightWrist] >= 0 && handRig[kRigIdleAnim] >= 0;
  }
};

}  // namespace drev::compat
