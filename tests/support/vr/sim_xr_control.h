#pragma once
// The control side of the simulated headset runtime (tests/vr/simxr): what a test sets
// before and during a session, and what the runtime recorded. The runtime is loaded by
// the real OpenXR loader; tests reach this object in the same library through
// OpenSimXr() (support/vr/sim_xr_harness.h).
#include <openxr/openxr.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simxr {

struct Pose {
  float qx = 0, qy = 0, qz = 0, qw = 1;
  float px = 0, py = 0, pz = 0;
};

// GL format numbers, as the runtime lists them.
inline constexpr int64_t kSrgb8Alpha8 = 0x8C43;
inline constexpr int64_t kRgba8 = 0x8058;
inline constexpr int64_t kDepth24Stencil8 = 0x88F0;
inline constexpr int64_t kDepth32F = 0x8CAC;
inline constexpr int64_t kDepth24 = 0x81A6;

struct Config {
  // Instance extensions offered; each can be switched off.
  bool ext_opengl = true;
  bool ext_depth = true;
  bool ext_refresh_rate = true;
  bool ext_performance = true;
  bool ext_egl = true;  // XR_MNDX_egl_enable
  uint32_t view_count = 2;
  int32_t recommended_width = 64, recommended_height = 64;
  int32_t max_width = 1024, max_height = 1024;
  uint32_t recommended_samples = 1, max_samples = 4;
  std::vector<int64_t> formats{kSrgb8Alpha8, kRgba8, kDepth24Stencil8, kDepth32F};
  uint32_t image_count = 3;
  bool stage_space = true;
  float refresh_hz = 90.0f;
  std::vector<float> refresh_rates{72.0f, 90.0f, 120.0f};
  // Frame timing: with no_sleep xrWaitFrame returns at once and the predicted times
  // advance by one period per frame; otherwise it paces to the period on the steady clock.
  bool no_sleep = true;
  // Session states: READY after creation; SYNCHRONIZED, VISIBLE, FOCUSED after begin;
  // IDLE then READY (or EXITING when the application asked to exit) after the end.
  bool auto_states = true;
  // Swapchain creation fails for every request, or for widths above the given one (0 none).
  bool fail_swapchains = false;
  int32_t fail_swapchain_wider_than = 0;
  // Read every submitted projection view back whole (centre pixels are always read).
  bool capture_pixels = true;
};

enum class ImageWait : uint8_t {
  kReady = 0,  // xrWaitSwapchainImage succeeds at once
  kNeverReady = 1,  // honours the timeout (XR_TIMEOUT_EXPIRED); an infinite wait blocks until Unstick()
};

struct CapturedView {
  Pose pose;
  XrFovf fov{};
  uint64_t swapchain = 0;
  uint32_t image_index = 0;
  XrRect2Di rect{};
  uint32_t array_index = 0;
  uint32_t centre_rgba = 0;  // R in the low byte
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4, bottom row first (GL order); may be empty
};

struct CapturedFrame {
  uint64_t frame = 0;
  XrTime display_time = 0;
  uint32_t layer_count = 0;
  bool projection = false;
  bool depth_chained = false;
  std::vector<CapturedView> views;
};

// Steady-clock times (runtime time base) of one frame's wait return and end call.
struct FrameTiming {
  XrTime wait_returned = 0;
  XrTime end_called = 0;
  XrTime display_time = 0;
  // When a controller was last located for this frame's display time by the thread that
  // began the frame (0: never).
  XrTime latch_called = 0;
};

struct HapticRecord {
  std::string hand;  // the subaction path text
  float amplitude = 0;
  XrDuration duration = 0;
  float frequency = 0;
};

struct BindingSuggestion {
  std::string profile;
  XrResult result = XR_SUCCESS;
  uint32_t count = 0;
};

struct SwapchainRecord {
  uint64_t handle = 0;
  int64_t format = 0;
  uint32_t width = 0, height = 0, samples = 0, array_size = 0;
  uint64_t usage = 0;
  bool destroyed = false;
};

class Control {
 public:
  virtual ~Control() = default;
  // Forgets every recording and scripted value and applies the configuration. Live
  // handles stay valid; call between tests with no instance alive.
  virtual void Reset(const Config& config) = 0;
  virtual Config& Settings() = 0;

  // Session state events, delivered in order by xrPollEvent.
  virtual void QueueSessionState(XrSessionState state) = 0;
  virtual void QueueInstanceLoss() = 0;
  virtual void QueueReferenceSpaceChange(XrReferenceSpaceType type, XrTime change_time, bool pose_valid) = 0;
  // The profile the simulated controllers present (empty: none); an active session gets
  // an interaction-profile-changed event.
  virtual void SetInteractionProfile(const std::string& profile) = 0;
  virtual XrSessionState SessionState() const = 0;

  // Tracking, in STAGE space.
  virtual void SetHeadPose(const Pose& pose) = 0;
  virtual void SetIpd(float metres) = 0;
  virtual void SetFov(const XrFovf& fov) = 0;
  virtual void SetViewStateFlags(XrViewStateFlags flags) = 0;
  // The next `count` xrLocateViews calls fail with `result`.
  virtual void FailLocateViews(int count, XrResult result) = 0;
  // hand 0 left, 1 right; kind 0 grip, 1 aim.
  virtual void SetHandPose(int hand, int kind, const Pose& pose, XrSpaceLocationFlags flags) = 0;
  // A controller component below /user/hand/<hand>/input/, e.g. "trigger/value",
  // "thumbstick" (x and y), "a/click".
  virtual void SetInput(int hand, const std::string& component, float x, float y = 0.0f) = 0;
  virtual void FailSyncActions(int count, XrResult result) = 0;

  virtual void SetImageWait(ImageWait mode) = 0;
  virtual void Unstick() = 0;  // releases a blocked infinite image wait

  // Recordings.
  virtual std::vector<CapturedFrame> Captures() const = 0;
  virtual std::vector<HapticRecord> Haptics() const = 0;
  virtual std::vector<float> RefreshRequests() const = 0;
  // (domain, level) pairs of the performance-level requests.
  virtual std::vector<std::pair<int, int>> PerformanceRequests() const = 0;
  virtual std::vector<BindingSuggestion> Suggestions() const = 0;
  virtual std::vector<SwapchainRecord> Swapchains() const = 0;
  // Calls per OpenXR function name ("xrDestroySwapchain", "xrWaitFrame", ...).
  virtual std::map<std::string, int> Calls() const = 0;
  // Frames waited, begun and ended since the reset.
  virtual uint64_t FramesWaited() const = 0;
  virtual XrDuration FramePeriod() const = 0;
  virtual int TimedOutImageWaits() const = 0;
  // One record per ended frame, in order.
  virtual std::vector<FrameTiming> FrameTimings() const = 0;
};

}  // namespace simxr

// The one export besides the loader negotiation.
extern "C" simxr::Control* vorlen_simxr_control();
