#pragma once
// The VR body pose: per-node overrides of the local player's model, written once per
// produced frame by the body update and applied by a node-control callback while the
// model service samples the player's pose. Two process-wide poses exist: the working pose
// (what the first-person view shows) and the published pose (a copy of the full body,
// taken before the first-person collapses, that the snapshot samples a second time for
// the views that show the whole body). Main thread only.
#include <cstdint>

#include "engine/server/interface/kr_types.h"
#include "vr/vr_math.h"

namespace drev::vr {

struct VrNodeOverride {
  int32_t node = -1;     // 0-based node index; -1 marks a free slot
  uint8_t collapse = 0;  // 1: the node shrinks to a point at position
  Vec3 position;         // model space, model units
  Quat rotation;
};

struct VrBodyPose {
  static constexpr int kMaxOverrides = 40;

  uint8_t valid = 0;
  VrNodeOverride overrides[kMaxOverrides];
  int32_t overrideCount = 0;
  int32_t rootNode = -1;  // its translation is replaced by rootPosition
  Vec3 rootPosition;
  float leanAngle = 0;    // roll of node 1 and every overridden node (vehicle lean)

  void Reset();
  // Appends an override; false (nothing written) when the pose is full.
  bool Append(int32_t node, const Vec3& position, const Quat& rotation, bool collapse = false);
  // Index of the first override of the node among the used ones, or -1.
  int Find(int32_t node) const;
  // Rewrites a row-major 4x4 node matrix (translation in elements 3, 7, 11).
  void ApplyToNode(int32_t node, float* matrix) const;
};

VrBodyPose& WorkingBodyPose();
VrBodyPose& PublishedBodyPose();

// The node-control callback installed on the player object (model space; node numbers
// 1-based, probes with -1 find nothing).
void VrBodyNodeControl(ObjectHandle object, uint32_t node, float* matrix, void* user);

// The published pose holds this frame's full body and differs from the first-person one.
bool IsVrBodyPosePublished();
void SetVrBodyPosePublished(bool published);
// Set around the snapshot's second sampling of the player, so that only it sees the
// published body.
void SetUseVrBodyPose(bool use);

}  // namespace drev::vr
