#pragma once
// The one connection to the OpenXR runtime: instance, head-mounted system, the session
// bound to the program's GL context, the reference space, one colour swapchain (and a
// depth swapchain or renderbuffers) per eye with a framebuffer per image, the frame loop,
// the session state machine, the stage recentre transform and the view hand-over from
// the thread that renders the headset to the main thread.
#include <openxr/openxr.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace drev::vr {

struct VrView {
  XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
  XrFovf fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
};

struct EyeTarget {
  XrSwapchain colour = XR_NULL_HANDLE;
  XrSwapchain depth = XR_NULL_HANDLE;  // null: the depth attachments are renderbuffers
  int32_t width = 0, height = 0;
  int32_t samples = 1;
  std::vector<uint32_t> framebuffers;       // one per colour image, in image order
  std::vector<uint32_t> colour_textures;
  std::vector<uint32_t> depth_attachments;  // depth textures, or the fallback renderbuffers
  // An image acquired whose wait timed out: the next frame waits for it again instead of
  // acquiring another (the runtime hands out each image once until it is released).
  bool colour_pending = false, depth_pending = false;
  uint32_t depth_index = 0;
  bool depth_held = false;
  // Set once an image of this eye was released; the view it was drawn with is the one
  // every later layer submits until the eye is drawn again.
  bool released = false;
  VrView submitted;
};

class VrSession {
 public:
  // How long BeginEye waits for a swapchain image before the eye is skipped this frame.
  static constexpr XrDuration kEyeImageTimeout = 100'000'000;  // 100 ms

  VrSession() = default;
  ~VrSession();
  VrSession(const VrSession&) = delete;
  VrSession& operator=(const VrSession&) = delete;

  // Instance, system, GL requirements, session and reference space; the GL context must
  // be current. False (logged) when any step fails.
  bool Init();
  bool CreateInstance();
  bool GetSystem();

  // Builds both eye targets at the current render scale and sample count.
  bool CreateSwapchains();
  void DestroySwapchains();
  // Serves a rebuild request; true when a rebuild was attempted.
  bool RebuildSwapchains();
  // Main thread: asks for a rebuild at the given scale and sample count; the rendering
  // thread serves it at the start of its next headset frame.
  void RequestSwapchainRebuild(int render_scale_percent, int samples);

  // False ends the run.
  bool BeginFrame();
  void EndFrame();
  void PumpFrame();
  void HandleSessionEvents();
  // Acquires, waits for and binds the eye's image; false when the eye is not to be drawn
  // this frame (not visible, nothing to render, or the image was not ready in time).
  bool BeginEye(int eye);
  // Single-pass stereo is off: callers draw one pass per eye.
  void BeginMultiview() {}
  bool BindMultiviewTarget() { return false; }

  void PublishLocatedViews();
  void LatchViewsForRender();

  bool SetRecenter(float delta_yaw, float point_x, float point_z);
  void GetRecenter(float* yaw, float* offset_x, float* offset_z) const;
  void ApplyRecenter(XrPosef* pose) const;

  void SetRefreshRate(float hz);
  void SetRenderThreadRole() {}
  void RestoreRenderThreadRole() {}
  void Shutdown();

  // --- read directly by the other VR Parts ----------------------------------------------
  XrInstance instance = XR_NULL_HANDLE;
  XrSystemId system_id = XR_NULL_SYSTEM_ID;
  XrSession session = XR_NULL_HANDLE;
  XrSpace app_space = XR_NULL_HANDLE;

  EyeTarget eyes[2];
  int32_t eye_width = 0, eye_height = 0;
  int32_t recommended_width = 0, recommended_height = 0;
  int32_t max_width = 0, max_height = 0, max_samples = 1;
  // The settings the swapchains were last built for (or are to be built for).
  int32_t render_scale = 100;
  int32_t samples = 1;
  int32_t resolved_samples = 1;  // the sample count the targets actually have

  XrFrameState frame_state{XR_TYPE_FRAME_STATE};
  VrView located[2];
  VrView raw[2];
  VrView published[2];
  XrTime published_time = 0;
  VrView latched[2];
  XrTime latched_time = 0;

  std::atomic<bool> running{false};
  std::atomic<bool> visible{false};
  std::atomic<bool> exit_requested{false};
  bool stage_space = true;
  std::atomic<bool> recentre_due{false};
  std::atomic<bool> interaction_profile_changed{true};
  bool depth_extension = false, refresh_rate_extension = false, performance_extension = false;
  bool egl_extension = false;
  int32_t last_state = 0;
  int64_t colour_format = 0, depth_format = 0;
  char runtime_name[128] = {};
  char system_name[256] = {};

 private:
  bool CreateEyeTarget(int eye, int64_t colour_format, int64_t depth_format);
  void ReleaseEyeTargets();
  bool ChooseFormats(int64_t* colour, int64_t* depth);
  void LocateViews();

  mutable std::mutex recentre_mutex_;
  float recentre_yaw_ = 0, recentre_x_ = 0, recentre_z_ = 0;
  std::mutex view_mutex_;
  std::atomic<uint8_t> rebuild_requested_{0};
  std::atomic<uint32_t> requested_settings_{(100u << 16) | 1u};
  bool frame_begun_ = false;
  bool colour_held_[2] = {false, false};
  uint32_t image_index_[2] = {0, 0};
  bool pending_space_change_ = false;
  XrTime space_change_time_ = 0;
  bool locate_failing_ = false;
  bool eye_timed_out_[2] = {false, false};
};

}  // namespace drev::vr
