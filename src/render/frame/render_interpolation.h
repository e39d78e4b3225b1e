#pragma once
// Interpolation shared by the flat and eye passes: the factor between the last two
// produced snapshots, the blend of one pose, and the per-object smoothing of render
// transforms while the server steps at a fixed rate (objects that jumped are not blended).
#include <cstdint>
#include <string>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

// (now - t1) / (t1 - t0) clamped to 0..1, or 1 when the clock or the interval cannot be
// trusted (not finite, t0 <= 0, or an interval outside (0, 0.1] s): the view then runs one
// produced frame behind.
float InterpolationFactor(double now, double previous_time, double current_time);

// Blends previous to current by factor (clamped); a jump of more than 500 units takes the
// current pose. Rotations take the short way round.
void InterpolatePose(const KRVector& previous_position, const KRRotation& previous_rotation,
                     const KRVector& current_position, const KRRotation& current_rotation, float factor,
                     KRVector* out_position, KRRotation* out_rotation);

// One client object as the fixed-step smoothing reads it.
struct SmoothObject {
  bool takesCurrent = false;  // the local player or a client-created object
  KRVector tickStartPosition;
  KRRotation tickStartRotation;
  KRVector position;
  KRRotation rotation;
  KRVector lastStep;  // displacement of the last server step
  bool lastStepValid = false;
  const std::string* name = nullptr;
};

struct SmoothContext {
  float factor = 0;
  bool cinematicLive = false;
  int movedDuringCinematic = 0;  // objects other than cameras that moved more than 8 units
};

// The render transform of one object; true when it was blended, false when it took the
// current transform (the player, client objects, no step known, or a jump of more than 128
// units that up to three repeats of the last step do not explain).
bool SmoothObjectTransform(const SmoothObject& object, SmoothContext& context, KRVector* render_position,
                           KRRotation* render_rotation);

}  // namespace drev::engine
