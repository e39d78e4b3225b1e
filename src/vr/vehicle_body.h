#pragma once
// The seated body on a vehicle: the torso turns and leans toward the head (at most 60
// degrees each way) and keeps the residual shift within 10 units.
#include "engine/world/rotation_ops.h"
#include "vr/vr_math.h"

namespace drev::vr {

struct VrBodyPose;

// Appends the torso override to the pose; false (nothing written) when a node lies outside
// the pose or the pose is full. head_offset is the wanted head displacement (model space),
// relative_yaw the head's yaw relative to the vehicle.
bool ApplyVehicleTorso(const drev::compat::NodeTransform* pose, int count, int torso, int head, const Vec3& head_offset,
                       float relative_yaw, VrBodyPose* out, Quat* torso_rotation, Vec3* residual);

}  // namespace drev::vr
