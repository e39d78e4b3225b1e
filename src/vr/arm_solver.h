#pragma once
// The one arm solver of every VR arm (the body's and the player-view hands'): from the rest
// transforms of shoulder, upper arm, forearm and hand and a hand target, it lifts the
// shoulder toward far targets, places the elbow by the law of cosines on a plane chosen from
// a downward pole that rolls with the wrist, puts the hand exactly on the target rotation and
// hands part of the wrist's twist to the forearm. Stateless and allocation-free: it runs on
// the main thread for the body and on the drawing thread for the hands rig.
#include <cstdint>

#include "engine/world/rotation_ops.h"
#include "vr/vr_math.h"

namespace drev::vr {

struct VrBodyPose;

struct ArmBasis {
  Vec3 up{0, 1, 0};
  Vec3 forward{0, 0, 1};
  Vec3 right{1, 0, 0};
  static ArmBasis Default() { return {}; }
  // This basis when it is orthonormal within 0.001, else one rebuilt from its forward and up.
  ArmBasis Orthonormalise() const;
};

struct ArmSolverConfig {
  float armLength = 0;  // the player's reach mapped onto the chain; 0.01 or less: none
  float elbowRollGain = 0.7f;
  float forearmTwist = 0.6f;
  float elbowBias = 0.5236f;  // 30 degrees
  float reachLimit = 2.25f;   // chain lengths beyond which the solve fails
  float minReach = 0.3f;      // chain lengths the target is pushed out to
};

enum ArmJoint : int { kArmShoulder = 0, kArmUpper = 1, kArmForearm = 2, kArmHand = 3 };

struct ArmChain {
  drev::compat::NodeTransform joints[4];  // rest transforms, one common frame
  bool hasShoulder = false;
};

struct ArmRecord {
  int joint = 0;
  Vec3 position;
  Quat rotation;
};

// Up to four records (shoulder when it moved, upper arm, forearm, hand); 0 on failure
// (short bones, a target beyond reach, a non-finite input or result, no room).
int SolveTwoBoneArm(const ArmChain& chain, const Vec3& target, const Quat& target_rotation, float side,
                    const ArmSolverConfig& config, const ArmBasis& basis, ArmRecord* out, int capacity);

// Appends the overrides of one arm of a node list (model order) to the pose; returns 0, 3 or
// 4. Side -1 for a left arm, +1 for a right one; the shoulder index may be -1.
int SolveArmToPose(const drev::compat::NodeTransform* nodes, int node_count, const int32_t chain[4],
                   const Vec3& target, float arm_length, const Quat& target_rotation, float side,
                   float elbow_roll_gain, float forearm_twist, VrBodyPose* pose);

void SolveTwoBoneElbow(const Vec3& root, const Vec3& target, float a, float b, const Vec3& pole,
                       const ArmBasis& basis, Vec3* elbow, Vec3* hand);
// The shortest rotation turning from onto to (a half turn about a basis-chosen axis for
// opposite vectors).
Quat SwingBetween(const Vec3& from, const Vec3& to, const ArmBasis& basis);
// v without its part along the unit n, normalised; false when shorter than 1e-4.
bool PerpendicularPart(const Vec3& v, const Vec3& n, Vec3* out);
Quat AxisAngleQuat(const Vec3& axis, float angle);

}  // namespace drev::vr
