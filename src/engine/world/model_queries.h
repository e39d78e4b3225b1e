#pragma once
// Where the nodes and sockets of a model object are: transforms from the object's current
// pose (the ModelManager operations in interface/model_manager.h), and first-frame
// positions, vertex bounds and model overlap for rig set-up. The free functions below take
// 0-based node indices and work on the calling thread's world.
#include <cstdint>
#include <vector>

#include "engine/world/model_asset.h"

namespace drev::compat {

struct NodeVertexBounds {
  KRVector mean;
  KRVector minimum{1e9f, 1e9f, 1e9f};
  KRVector maximum{-1e9f, -1e9f, -1e9f};
  uint64_t count = 0;
};

// Bounds of the node's vertices (those whose first weight is the node) posed by pose.
bool ComputeNodeVertexBounds(const ModelAsset& model, const std::vector<NodeTransform>& pose, uint32_t node,
                             NodeVertexBounds& out);
// Model-space node position in the first frame of the named animation.
bool GetNodePosInAnim(ObjectHandle handle, const char* animation, const char* node, KRVector& out);
// Mean of the node's posed vertices in that first frame.
bool GetNodeVertexCentreInAnim(ObjectHandle handle, const char* animation, const char* node, KRVector& out);
// Animation null: animation 0. Needs an already loaded model.
bool GetNodeVertexBoundsInAnim(ObjectHandle handle, const char* animation, const char* node, KRVector& minimum,
                               KRVector& maximum, KRVector& mean);
// Bounds in the first frame of animation 0 and the means of the vertices within a tenth of
// the x extent of either end.
bool GetNodeVertexBounds(ObjectHandle handle, int32_t node, KRVector& minimum, KRVector& maximum, KRVector& lowEnd,
                         KRVector& highEnd);
// Model-space socket transform in the first frame of the animation (null: animation 0).
bool GetSocketTransformInAnim(ObjectHandle handle, const char* animation, const char* socket, KRVector& position,
                              KRRotation& rotation);
// Bit i of mask (word i / 64) for every node of model a (at most 128) that model b,
// placed by scale, rotation and position in a's space, covers.
bool BuildHandOverlapMask(ObjectHandle a, ObjectHandle b, const char* animation, const char* leftOutPiece, float scale,
                          const KRRotation& rotation, const KRVector& position, uint64_t mask[2]);
// The object attached to the object under that name (ASCII case ignored), or 0: the first
// attachment whose object has that name, else the first on the socket of that name (a vehicle
// rides on its rider's "Motorcycle" socket whatever the vehicle object is called).
ObjectHandle FindAttachmentByName(ObjectHandle handle, const char* name);
uint32_t GetModelNodeCount(ObjectHandle handle);

// The world transform of a model-space pose for an object at position p, rotation r and
// scale s; mirrored scales mirror the rotation.
void ModelToWorld(const KRVector& p, const KRRotation& r, const KRVector& s, const NodeTransform& local,
                  KRVector& position, KRRotation& rotation);

}  // namespace drev::compat
