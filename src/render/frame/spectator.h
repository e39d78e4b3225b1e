#pragma once
// The desktop window during VR, for people watching the player: after the headset's frame
// is submitted, a separate, smoothed rendering of the world from the player's head (a
// fixed camera, or a chase camera behind and above the head), or, while the headset shows a
// panel, that panel's image scaled into the window. The caller presents the window.
//
// Console variables (read by name, none registered): "vr_spectator" (0 panel image only,
// 1 smoothed head view, 2 fixed camera, 3 third-person chase; other non-zero values mean
// 1), "vr_spectator_width" (above 0: an own target this wide and 9/16 as high, blitted
// into the window), "vr_spectator_smooth" (seconds), "vr_spectator_leash" (units),
// "vr_spectator_fov" (horizontal, degrees), "vr_spectator_distance" and
// "vr_spectator_height" (the chase camera's offset, units).
#include <cstdint>

#include "app/base/cvar.h"
#include "engine/server/interface/kr_types.h"
#include "render/frame/world_view_renderer.h"

namespace drev::render {
class Drawer2D;
}

namespace drev::engine {

struct SpectatorSettings {
  int mode = 1;
  int width = 0;
  float smooth = 0.15f;
  float leash = 4.0f;
  float fov = 70.0f;
  float distance = 120.0f;
  float height = 60.0f;
};

struct SpectatorPose {
  KRVector position;
  KRRotation rotation;
};

// The chase camera's pose: behind the head along its yaw by the distance, raised by the
// height, looking down at the head.
SpectatorPose ChasePose(const SpectatorPose& head, float distance, float height);

// The spectator projection: the horizontal field of view (degrees) on both sides, the
// vertical one from the window's shape; near 1, far 100000.
void SpectatorProjection(float fov_degrees, int width, int height, float out[16]);

// The smoothed camera. No GL.
class SpectatorCamera {
 public:
  // dt: seconds since the last world render (already limited to 0..0.5); world_before:
  // the previous frame drew a world view (otherwise the camera snaps to the target).
  const SpectatorPose& Step(int mode, const SpectatorPose& head, double dt, bool world_before,
                            const SpectatorSettings& settings);
  bool Valid() const { return valid_; }

 private:
  SpectatorPose pose_;
  bool valid_ = false;
  int mode_ = -1;
};

class SpectatorView {
 public:
  // The VR world pass's eye-0 camera, this frame.
  void CaptureHeadPose(const KRVector& position, const KRRotation& rotation);

  struct Frame {
    int window_width = 0, window_height = 0;
    bool has_clock = false;
    double now = 0;  // stopwatch seconds
    WorldViewRenderer* world = nullptr;  // null: no world view
    // The headset's 2D image (the menu target or the cinematic window's eye-0 screen).
    uint32_t panel_texture = 0;
    int panel_width = 0, panel_height = 0;
    drev::render::Drawer2D* drawer = nullptr;
    const CVarRegistry* registry = nullptr;
  };
  // GL thread. Draws into the window's framebuffer (0); true when a world view was drawn.
  bool Render(const Frame& frame);
  // GL thread: the own target.
  void Release();

  SpectatorSettings ReadSettings(const CVarRegistry* registry);
  // The last world render's camera and its size (tests).
  const SpectatorCamera& Camera() const { return camera_; }
  int TargetWidth() const { return target_width_; }
  int TargetHeight() const { return target_height_; }

 private:
  bool EnsureTarget(int width, int height);
  void RenderWorld(const Frame& frame, const SpectatorSettings& settings, int width, int height);

  SpectatorPose head_;
  bool head_captured_ = false;
  SpectatorCamera camera_;
  bool world_before_ = false;
  bool have_last_time_ = false;
  double last_time_ = 0;
  uint32_t texture_ = 0, depth_ = 0, framebuffer_ = 0;
  int target_width_ = 0, target_height_ = 0;
  CVarHandle mode_var_{"vr_spectator"}, width_var_{"vr_spectator_width"}, smooth_var_{"vr_spectator_smooth"},
      leash_var_{"vr_spectator_leash"}, fov_var_{"vr_spectator_fov"}, distance_var_{"vr_spectator_distance"},
      height_var_{"vr_spectator_height"};
};

}  // namespace drev::engine
