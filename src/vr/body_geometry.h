#pragma once
// Which nodes of the player's model are the arms, head and torso, which animation is a
// usable standing pose and how the hands rest relative to each other; and the geometric
// routines the VR body, hands and weapon share: stage poses into the world, the rotation
// between two vectors, aiming a bone, following an angle with a dead band, a 4x4 product.
#include <cstdint>
#include <vector>

#include "engine/world/rotation_ops.h"
#include "vr/vr_math.h"

namespace drev::vr {

// The part of a model asset the body needs. The model service provides it once models
// are in the build.
class BodyModel {
 public:
  using NodePose = drev::compat::NodeTransform;  // model space
  virtual ~BodyModel() = default;
  virtual const void* Identity() const = 0;  // the model asset
  virtual int NodeCount() const = 0;
  virtual const char* NodeName(int index) const = 0;
  virtual int AnimationCount() const = 0;
  virtual const char* AnimationName(int index) const = 0;
  // The animation's pose in model space, one record per node; false when it cannot be sampled.
  virtual bool SamplePose(int animation, std::vector<NodePose>* out) const = 0;
};

enum BodyNode : int {
  kLeftShoulder, kLeftUpperArm, kLeftForearm, kLeftHand,
  kRightShoulder, kRightUpperArm, kRightForearm, kRightHand,
  kHead, kTorso, kUpperTorso, kNeck,
  kBodyNodeCount,
};

struct BodyNodes {
  int32_t node[kBodyNodeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool resolved = false;
  int32_t stance = -1;
  Quat hand_rest;
  const void* model = nullptr;
};

// Fills `nodes` for the model (at once when it was resolved for the same model last).
void ResolveBodyNodes(const BodyModel& model, BodyNodes* nodes);
// The process-wide record the body update uses (main thread only).
BodyNodes& SharedBodyNodes();
// Name match ignoring ASCII case, the same length required; -1 when none.
int FindModelNode(const BodyModel& model, const char* name);
// The neck node's model-space height in the animation, or -1.
float AnimationNeckHeight(const BodyModel& model, int animation, int neck_node);

struct StagePoseInput {
  Vec3 position;        // stage metres, -z forward
  Quat rotation;
  Vec3 head;            // stage head point
  float reference_height = 0;
  float world_scale = 1;
  Vec3 camera;          // world units, +z forward
  float yaw = 0;
};
void StageToWorldPose(const StagePoseInput& in, Vec3* world_position, Quat* world_rotation);
Vec3 RotateByYaw(const Vec3& stage_direction, float yaw);
Quat RotationBetween(const Vec3& from, const Vec3& to);
// `axis` null means the default aim axis (0, 0, 1).
Quat AimBoneAt(const Quat& rotation, const Vec3& from, const Vec3& to, float weight, float extra_yaw, float extra_pitch,
               const Vec3* axis);
float TurnToward(float current, float target, float band, float rate, float dt, bool* turning);
// out = b × a (row-major 4x4); out may alias neither input.
void Mat4Multiply(float out[16], const float a[16], const float b[16]);

}  // namespace drev::vr
