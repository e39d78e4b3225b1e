/*
 * Each Update works out the camera that one VR frame is drawn from. It sets the replay delay from
 * the running estimate of the snapshot interval, then takes in the snapshot if its frame number is
 * new, which feeds both the camera history and that estimate. After enough regular steps it
 * samples the history at now minus the delay; otherwise it uses the newest camera as it is.
 * Controller poses are latched after that, since they are placed around the camera just chosen.
 */
#include "render/frame/render_camera.h"

#include <algorithm>
#include <cmath>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/world/rotation_ops.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {
namespace {

constexpr double kJumpDistance2 = 500.0 * 500.0;
constexpr double kLongestStep = 0.1;
constexpr int kIntervalSamples = 6;
constexpr int kSamplesBeforeReplay = 4;  // replay starts with the fifth good step
constexpr uint32_t kClampWindow = 128;

float Distance2(const KRVector& a, const KRVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

float RenderCamera::Yaw() const {
  KRVector forward;
  drev::compat::QuatRotate(rotation, KRVector{0, 0, 1}, forward);
  return std::atan2(forward.x, forward.z);
}

// Stage space looks along -z, so f (forward) negates z while u (right) keeps x. With yaw 0 and 50
// units per metre, a point 1 m ahead of the head gives f = 50 and lands at origin.z + 50; with a
// yaw of 90 degrees it lands at origin.x + 50. The rotation matches this: x and y of the
// quaternion are negated for the flipped z axis, then the yaw about y (0, a, 0, b) is multiplied
// on from the left.
void TrackedToWorld(const TrackedPoint& p, float head_x, float head_z, float height_reference, float yaw,
                    float units_per_metre, const KRVector& origin, KRVector* position, KRRotation* rotation) {
  const float s = units_per_metre;
  const float f = -(p.z - head_z) * s, u = (p.x - head_x) * s;
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  *position = {origin.x + sy * f + cy * u, origin.y + (p.y - height_reference) * s, origin.z + cy * f - sy * u};
  const float a = std::sin(yaw / 2), b = std::cos(yaw / 2);
  const KRRotation& q = p.orientation;
  *rotation = {a * q.z - b * q.x, a * q.w - b * q.y, b * q.z + a * q.x, b * q.w + a * q.y};
}

RenderCameraInterpolator::RenderCameraInterpolator()
    : RenderCameraInterpolator(EnvPresent("VORLEN_CAM_DELAY_MS") ? EnvDouble("VORLEN_CAM_DELAY_MS", 18.0) : -1.0,
                               EnvPresent("VORLEN_CAM_CLAMP_LOG")) {}

RenderCameraInterpolator::RenderCameraInterpolator(double delay_ms, bool clamp_log)
    : delay_tunable_(delay_ms >= 0 ? delay_ms / 1000.0 : 0.018), clamp_log_(clamp_log) {}

RenderCamera SnapshotRenderCamera(const RenderSnapshot& s) {
  RenderCamera c;
  c.position = s.cameraPosition;
  c.rotation = s.cameraRotation;
  c.bodyOrigin = s.anchor;
  c.worldScale = s.worldScale;
  c.leanFollow = s.roomScaleActive != 0;
  c.standingHeights[0] = s.seatHeight;
  c.standingHeights[1] = s.referenceHeight;
  c.heightFlag = s.referenceHeightSet != 0;
  return c;
}

void RenderCameraInterpolator::CopySnapshotCamera(const RenderSnapshot& s) {
  serial_ = s.frameNumber;
  have_serial_ = true;
  newest_ = SnapshotRenderCamera(s);
  const double previous_time = s.previousCamera.timeStamp;
  capture_time_ = s.timeStamp;
  // The snapshot's own previous camera goes in first, so the history has that step even if the
  // drawing thread skipped a snapshot. If it is already held, Push drops it by its time.
  if (previous_time > 0) {
    CameraSample previous;
    previous.time = previous_time;
    previous.position = s.previousCamera.position;
    previous.rotation = s.previousCamera.rotation;
    previous.aux = s.previousCamera.anchor;
    previous.auxScalar = s.previousCamera.worldScale;
    previous.auxFlag = newest_.leanFollow;
    history_.Push(previous);
  }
  CameraSample current;
  current.time = s.timeStamp;
  current.position = newest_.position;
  current.rotation = newest_.rotation;
  current.aux = newest_.bodyOrigin;
  current.auxScalar = newest_.worldScale;
  current.auxFlag = newest_.leanFollow;
  history_.Push(current);
  if (previous_time > 0) {
    const double step = s.timeStamp - previous_time;
    if (Distance2(s.previousCamera.position, s.cameraPosition) > kJumpDistance2 || step > kLongestStep || step <= 0) {
      // A jump or an irregular step restarts the estimate, which suspends replay until five good
      // steps have come in again.
      interval_ = 0;
      interval_count_ = 0;
      interval_valid_ = false;
    } else {
      // The first step seeds the average with itself; later ones weigh a tenth: 0.050 followed by
      // a step of 0.060 gives 0.051.
      interval_ = (interval_ > 0 ? interval_ : step) * 0.9 + step * 0.1;
      interval_count_ = std::min(interval_count_ + 1, kIntervalSamples);
      interval_valid_ = true;
    }
  }
}

void RenderCameraInterpolator::CountClamp(bool clamped) {
  if (!clamp_log_) return;
  ++clamp_samples_;
  if (clamped) ++clamp_clamped_;
  if (clamp_samples_ >= kClampWindow) {
    // The 128 in the text repeats kClampWindow, so the two must change together.
    LogMessage(0, "F702 cam clamp-to-newest: %u/128 (camDelay=%.1fms)", clamp_clamped_, camera_delay_ * 1000.0);
    clamp_samples_ = clamp_clamped_ = 0;
  }
}

void RenderCameraInterpolator::Update(const RenderSnapshot& s, const CameraInterpolationInputs& in) {
  const double d = std::max(0.0, delay_tunable_);
  const double limit = interval_ * 1.4;
  // The delay aims at 40 ms but stays within 1.4 intervals, unless the tunable alone exceeds that.
  // With the 18 ms default, an interval of 0.05 gives 0.04, 0.02 gives 0.028, and 0.01 gives
  // 0.018. The interval is the one known before this frame's snapshot is taken in.
  camera_delay_ = d > limit ? d : std::min(std::max(0.04, d), limit);

  // Several frames may draw the same snapshot; taking it in once keeps its step from being
  // averaged repeatedly.
  if (!have_serial_ || s.frameNumber != serial_) CopySnapshotCamera(s);

  const double now = in.hasClock ? in.now : capture_time_;
  if (in.interpolate && interval_valid_ && interval_count_ > kSamplesBeforeReplay && interval_ > 1e-6) {
    vr_factor_ = static_cast<float>(std::clamp((now - capture_time_) / interval_, 0.0, 1.0));
    vr_interpolating_ = true;
    view_model_time_ = now - camera_delay_;
    CameraSample sample;
    // Clamped() describes the latest Sample call, so it is read right after this one.
    if (history_.Sample(now - camera_delay_, &sample)) {
      camera_.position = sample.position;
      camera_.rotation = sample.rotation;
      camera_.bodyOrigin = sample.aux;
      camera_.worldScale = sample.auxScalar;
      camera_.leanFollow = sample.auxFlag != 0;
      CountClamp(history_.Clamped());
    } else {
      camera_ = newest_;
    }
  } else {
    // No replay (the main thread's frames, or the worker's before the snapshot interval is
    // known again): the newest snapshot's camera, the view models at their newest pose.
    camera_ = newest_;
    vr_interpolating_ = false;
    vr_factor_ = 1.0f;
    view_model_time_ = now;
  }
  if (in.interpolate) {
    // The worker latches the body's hands at display time in every frame it draws, replayed
    // or not: the weapon and the pointer are latched with them, or the weapon would stay at
    // the produced pose while the hand holding it moves on. Every pose starts unlatched: a mod
    // taken off or a weapon put away this frame must not be drawn at last frame's pose.
    latched_ = LateLatchedPoses{};
    if (in.locator) {
      // A replayed sample carries no standing heights, so they are set before the locator sees the
      // camera.
      CopyStandingHeights(s);
      in.locator->BeginFrame(camera_);
      if (in.weapon) in.weapon->Latch(s, *in.locator, &latched_);
      LatchedPose& p = latched_.pointer;
      p.valid = in.locator->Locate(in.pointerHand, ControllerSpace::kAim, in.pointerHeightReference, &p.position,
                                   &p.rotation);
    }
  } else {
    latched_ = LateLatchedPoses{};
    if (in.weapon) in.weapon->Clear();
  }
  CopyStandingHeights(s);
}

void RenderCameraInterpolator::CopyStandingHeights(const RenderSnapshot& s) {
  camera_.standingHeights[0] = s.seatHeight;
  camera_.standingHeights[1] = s.referenceHeight;
  camera_.heightFlag = s.referenceHeightSet != 0;
}

}  // namespace drev::engine
