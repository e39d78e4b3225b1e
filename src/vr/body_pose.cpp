/*
 * Keeps node overrides for the body and writes them into the node matrices passed to
 * VrBodyNodeControl. That callback takes the published pose when both flags are set, else the
 * working one, lets ApplyToNode replace matrix elements and then adds the lean. Matrices are
 * row-major, with the translation in elements 3, 7 and 11.
 */
#include "vr/body_pose.h"

#include <atomic>
#include <cmath>

#include "engine/server/interface/kr_math.h"

namespace drev::vr {
namespace {

std::atomic<bool> g_published{false};
std::atomic<bool> g_use_published{false};

}  // namespace

// Root and lean fields keep their values, but have no effect while valid is 0.
void VrBodyPose::Reset() {
  valid = 0;
  for (VrNodeOverride& o : overrides) o = VrNodeOverride{};
  overrideCount = 0;
}

bool VrBodyPose::Append(int32_t node, const Vec3& position, const Quat& rotation, bool collapse_node) {
  if (overrideCount < 0 || overrideCount >= kMaxOverrides) return false;
  VrNodeOverride& o = overrides[overrideCount++];
  o.node = node;
  o.collapse = collapse_node ? 1 : 0;
  o.position = position;
  o.rotation = rotation;
  return true;
}

// The first match wins, so a second override of the same node has no effect.
int VrBodyPose::Find(int32_t node) const {
  const int n = overrideCount < 0 ? 0 : (overrideCount > kMaxOverrides ? kMaxOverrides : overrideCount);
  for (int i = 0; i < n; ++i)
    if (overrides[i].node == node) return i;
  return -1;
}

void VrBodyPose::ApplyToNode(int32_t node, float* m) const {
  if (!valid || !m) return;
  if (node == rootNode) {
    m[3] = rootPosition.x;
    m[7] = rootPosition.y;
    m[11] = rootPosition.z;
  }
  const int i = Find(node);
  if (i < 0) return;
  const VrNodeOverride& o = overrides[i];
  if (o.collapse) {
    // Zero axes draw everything on the node together into the single point set below.
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m[k] = 0.0f;
  } else {
    QuatToRotationElements(o.rotation, m);
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
  }
  m[3] = o.position.x;
  m[7] = o.position.y;
  m[11] = o.position.z;
}

VrBodyPose& WorkingBodyPose() {
  static VrBodyPose pose;
  return pose;
}

VrBodyPose& PublishedBodyPose() {
  static VrBodyPose pose;
  return pose;
}

void VrBodyNodeControl(ObjectHandle, uint32_t node_number, float* m, void*) {
  const bool published = g_use_published.load(std::memory_order_relaxed) && g_published.load(std::memory_order_relaxed);
  const VrBodyPose& pose = published ? PublishedBodyPose() : WorkingBodyPose();
  const int32_t number = static_cast<int32_t>(node_number);  // the sampler's probe arrives as -1
  // Node numbers count from 1 here, override nodes from 0.
  pose.ApplyToNode(number - 1, m);
  if (!m || !pose.valid || pose.leanAngle == 0.0f) return;
  if (number != 1 && (number < 1 || pose.Find(number - 1) < 0)) return;
  const float c = std::cos(pose.leanAngle), s = std::sin(pose.leanAngle);
  // Turns the rows for x and y, translation included, about the z axis through the origin: a lean
  // of 0.1 moves a node at (0, 50) to about (-4.99, 49.75).
  for (int k = 0; k < 4; ++k) {
    const float r0 = m[k], r1 = m[4 + k];
    m[k] = r0 * c - r1 * s;
    m[4 + k] = r0 * s + r1 * c;
  }
}

bool IsVrBodyPosePublished() { return g_published.load(std::memory_order_relaxed); }
void SetVrBodyPosePublished(bool published) { g_published.store(published, std::memory_order_relaxed); }
void SetUseVrBodyPose(bool use) { g_use_published.store(use, std::memory_order_relaxed); }

}  // namespace drev::vr
