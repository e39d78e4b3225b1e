#pragma once
// The render camera of a VR frame: taken from the newest snapshot, or, while the render
// worker drives the headset at its own rate, replayed from the camera history a little in
// the past so that motion stays smooth between snapshots. The same step estimates how often
// snapshots arrive, and re-locates the controllers at the frame's predicted display time
// (late latching) so that the pointer and the weapon follow the hands with the least delay.
// Runs on the thread that draws, before the eye passes.
#include <cstdint>

#include "engine/server/interface/kr_types.h"
#include "render/frame/render_history.h"

namespace drev::engine {

struct RenderSnapshot;

// What the eye passes place the eyes from.
struct RenderCamera {
  KRVector position;
  KRRotation rotation;
  KRVector bodyOrigin;  // metres, tracking space
  float worldScale = 1.205f / 1.46875f;
  bool leanFollow = false;
  // The standing heights (metres) and the flag that picks the first.
  float standingHeights[2] = {1.205f, 1.205f};
  bool heightFlag = false;

  float ReferenceHeight() const { return heightFlag ? standingHeights[0] : standingHeights[1]; }
  // World units per metre: 64 / world scale (a scale of 0 or less counts as 1).
  float UnitsPerMetre() const { return 64.0f / (worldScale > 0 ? worldScale : 1.0f); }
  // atan2(forward.x, forward.z) of the rotation.
  float Yaw() const;
};

// The camera a snapshot places the eyes about, at its own (newest) pose.
RenderCamera SnapshotRenderCamera(const RenderSnapshot& s);

// A tracked point (stage space, metres) in the world: the offset from the head midpoint (x,
// z) and from the height reference (y) scaled to world units and turned by the yaw about
// the render camera; the rotation turned by the same yaw.
struct TrackedPoint {
  float x = 0, y = 0, z = 0;
  KRRotation orientation;  // stage space
};
void TrackedToWorld(const TrackedPoint& p, float head_x, float head_z, float height_reference, float yaw,
                    float units_per_metre, const KRVector& origin, KRVector* position, KRRotation* rotation);

struct LatchedPose {
  bool valid = false;
  KRVector position;
  KRRotation rotation;
};

// Controller poses located late, for this frame's drawing.
struct LateLatchedPoses {
  LatchedPose weapon;
  KRVector aimPoint;
  KRRotation aimRotation;
  LatchedPose support;  // the two-handed grip's support anchor
  LatchedPose mods[3];
  LatchedPose pointer;
  LatchedPose item;  // a hand-held item
};

enum class ControllerSpace : uint8_t { kAim = 0, kGrip = 1 };

// The VR side's locate at the predicted display time, mapped into the world around the
// render camera. False when the head is not valid, the controller is not tracked (position
// and orientation both needed) or the runtime refuses.
class RenderControllerLocator {
 public:
  virtual ~RenderControllerLocator() = default;
  // Called once per frame before any Locate: the head midpoint of the located views.
  virtual void BeginFrame(const RenderCamera& camera) = 0;
  virtual bool Locate(int hand, ControllerSpace space, float height_reference, KRVector* position,
                      KRRotation* rotation) = 0;
};

// The weapon's late latch (aim, two-handed grip, pivot, mount override, mods, held item)
// belongs to the VR body, which knows the snapshot's gun-mount blocks.
class WeaponLateLatch {
 public:
  virtual ~WeaponLateLatch() = default;
  virtual void Latch(const RenderSnapshot& snapshot, RenderControllerLocator& locator, LateLatchedPoses* poses) = 0;
  // The main thread's frames (no worker): the weapon, item and the hands' markers are dropped.
  virtual void Clear() {}
};

struct CameraInterpolationInputs {
  bool interpolate = false;  // the render worker drives the headset
  bool hasClock = false;
  double now = 0;  // stopwatch seconds
  RenderControllerLocator* locator = nullptr;  // null without VR input and session
  WeaponLateLatch* weapon = nullptr;
  // The pointer: the snapshot's main hand (1 right) at its height reference.
  int pointerHand = 1;
  float pointerHeightReference = 0;
};

class RenderCameraInterpolator {
 public:
  // Reads VORLEN_CAM_DELAY_MS and VORLEN_CAM_CLAMP_LOG once per run.
  RenderCameraInterpolator();
  // Tests: a fixed delay tunable (milliseconds, negative: unset) and clamp log switch.
  RenderCameraInterpolator(double delay_ms, bool clamp_log);

  void Update(const RenderSnapshot& snapshot, const CameraInterpolationInputs& in);

  const RenderCamera& Camera() const { return camera_; }
  bool VrInterpolating() const { return vr_interpolating_; }
  float VrFactor() const { return vr_factor_; }
  double ViewModelSampleTime() const { return view_model_time_; }
  double CameraDelay() const { return camera_delay_; }
  double SnapshotInterval() const { return interval_; }
  int IntervalCount() const { return interval_count_; }
  bool IntervalValid() const { return interval_valid_; }
  CameraHistory& History() { return history_; }
  const LateLatchedPoses& Latched() const { return latched_; }

 private:
  void CopySnapshotCamera(const RenderSnapshot& s);
  void CopyStandingHeights(const RenderSnapshot& s);
  void CountClamp(bool clamped);

  double delay_tunable_ = 0.018;
  bool clamp_log_ = false;
  RenderCamera camera_;
  // The newest snapshot's values, copied once per serial.
  uint64_t serial_ = 0;
  bool have_serial_ = false;
  RenderCamera newest_;
  double capture_time_ = 0;
  double interval_ = 0;
  int interval_count_ = 0;
  bool interval_valid_ = false;
  double camera_delay_ = 0.018;
  bool vr_interpolating_ = false;
  float vr_factor_ = 1.0f;
  double view_model_time_ = 0;
  CameraHistory history_;
  LateLatchedPoses latched_;
  uint32_t clamp_samples_ = 0, clamp_clamped_ = 0;
};

}  // namespace drev::engine
