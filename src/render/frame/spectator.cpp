/*
 * Draws one picture per frame into the desktop window, either a world view from a captured head
 * pose or a 2D panel. CaptureHeadPose stores the pose and Render uses it up, so a capture has to
 * come before each Render that should show the world. RenderWorld then works out the time step,
 * moves the SpectatorCamera and passes its matrices to the WorldViewRenderer. The camera pose, the
 * last clock time and world_before_ carry over between frames and decide whether the camera glides
 * or jumps.
 */
#include "render/frame/spectator.h"

#include <algorithm>
#include <cmath>

#include "app/base/log.h"
#include "engine/world/rotation_ops.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"

namespace drev::engine {
namespace {

constexpr float kNear = 1.0f, kFar = 100000.0f;
constexpr float kDegrees = 3.14159265f / 180.0f;

// The shorter spherical blend; a plain blend when the two are nearly the same.
KRRotation Blend(const KRRotation& a, KRRotation b, float t) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so a negative dot means the blend would go the long way round;
  // flipping b takes the short way.
  if (dot < 0) {
    dot = -dot;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  // These plain weights stand when dot is above 0.9995, where the sine would be a poor divisor.
  // Otherwise, halfway between rotations with dot 0, the angle is 90 degrees and both weights
  // become 0.707.
  float wa = 1 - t, wb = t;
  if (dot <= 0.9995f) {
    const float angle = std::acos(std::min(dot, 1.0f));
    const float sine = std::sin(angle);
    if (sine >= 1e-6f) {
      wa = std::sin((1 - t) * angle) / sine;
      wb = std::sin(t * angle) / sine;
    }
  }
  KRRotation q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
  const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (n2 > 1e-12f) {
    const float inv = 1.0f / std::sqrt(n2);
    q = {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
  }
  return q;
}

}  // namespace

SpectatorPose ChasePose(const SpectatorPose& head, float distance, float height) {
  const KRRotation& q = head.rotation;
  // Yaw is the heading of the head's +z axis, so nodding or tilting the head doesn't swing the
  // camera. With yaw 0, distance 120 and height 60 it sits 120 back in z and 60 up, tilted down
  // about 26.6 degrees.
  const float yaw = std::atan2(2.0f * (q.y * q.w + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
  SpectatorPose p;
  p.position = {head.position.x - distance * std::sin(yaw), head.position.y + height,
                head.position.z - distance * std::cos(yaw)};
  const float pitch = std::atan2(height, std::max(distance, 1e-4f));
  const KRRotation yaw_q{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
  const KRRotation pitch_q{std::sin(pitch / 2), 0, 0, std::cos(pitch / 2)};
  drev::compat::QuatMultiply(yaw_q, pitch_q, p.rotation);
  return p;
}

void SpectatorProjection(float fov_degrees, int width, int height, float out[16]) {
  // Half the width's tangent divided by the aspect gives half the height's. For 70 degrees at
  // 1600x900, 0.700 / 1.778 = 0.394, a vertical view of about 43 degrees.
  const float t = std::tan(fov_degrees * kDegrees / 2);
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  const float fov_y = 2.0f * std::atan(t / aspect);
  const drev::render::Mat4 m = drev::render::Mat4Perspective(fov_y, aspect, kNear, kFar);
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

const SpectatorPose& SpectatorCamera::Step(int mode, const SpectatorPose& head, double dt, bool world_before,
                                           const SpectatorSettings& s) {
  const SpectatorPose target = mode == 3 ? ChasePose(head, s.distance, s.height) : head;
  // A first call, a mode change or a frame without a world view places the camera at once instead
  // of gliding from a stale pose. This is also what places the fixed camera of mode 2.
  if (!valid_ || mode != mode_ || !world_before) {
    pose_ = target;
    valid_ = true;
    mode_ = mode;
    return pose_;
  }
  if (mode == 2) return pose_;  // a fixed camera stays where it was put
  float w = 1.0f;
  // The exponential makes the easing independent of the frame rate: dt 0.015 with smooth 0.15
  // gives 1 - e^-0.1, about 0.095 of the gap. A dt of 0 holds the pose; a smooth of 0 or less
  // follows the target exactly.
  if (s.smooth > 0) w = dt > 0 ? std::min(1.0f, static_cast<float>(1.0 - std::exp(-dt / s.smooth))) : 0.0f;
  KRVector& p = pose_.position;
  p = {p.x + (target.position.x - p.x) * w, p.y + (target.position.y - p.y) * w,
       p.z + (target.position.z - p.z) * w};
  pose_.rotation = Blend(pose_.rotation, target.rotation, w);
  // Only the head view is leashed, and only in position; the rotation keeps its lag. A leash of 0
  // or less pins the position to the head.
  if (mode == 1) {
    if (s.leash <= 0) {
      p = target.position;
    } else {
      const float dx = p.x - target.position.x, dy = p.y - target.position.y, dz = p.z - target.position.z;
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d > s.leash) {
        const float k = s.leash / d;
        p = {target.position.x + dx * k, target.position.y + dy * k, target.position.z + dz * k};
      }
    }
  }
  return pose_;
}

void SpectatorView::CaptureHeadPose(const KRVector& position, const KRRotation& rotation) {
  head_ = {position, rotation};
  head_captured_ = true;
}

SpectatorSettings SpectatorView::ReadSettings(const CVarRegistry* r) {
  SpectatorSettings s;
  const int mode = mode_var_.GetInt(r, 1);
  s.mode = mode == 0 ? 0 : (mode == 2 || mode == 3 ? mode : 1);
  s.width = width_var_.GetInt(r, 0);
  s.smooth = smooth_var_.GetFloat(r, 0.15f);
  s.leash = leash_var_.GetFloat(r, 4.0f);
  s.fov = fov_var_.GetFloat(r, 70.0f);
  s.distance = distance_var_.GetFloat(r, 120.0f);
  s.height = height_var_.GetFloat(r, 60.0f);
  return s;
}

bool SpectatorView::EnsureTarget(int width, int height) {
  if (width < 1 || height < 1) return false;
  if (framebuffer_ && width == target_width_ && height == target_height_) return true;
  // Storage made by TextureStorage2D can't be resized, so a new size needs new objects.
  Release();
  const auto& gl = drev::render::GL();
  gl.CreateTextures(GL_TEXTURE_2D, 1, &texture_);
  gl.TextureStorage2D(texture_, 1, GL_RGBA8, width, height);
  gl.TextureParameteri(texture_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(texture_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(texture_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(texture_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.CreateRenderbuffers(1, &depth_);
  gl.NamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, width, height);
  gl.CreateFramebuffers(1, &framebuffer_);
  gl.NamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, texture_, 0);
  gl.NamedFramebufferRenderbuffer(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (gl.CheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    LogMessage(1, "[spectator] %dx%d render target is incomplete \xE2\x80\x94 falling back to the window size", width,
               height);
    Release();
    return false;
  }
  // Recorded only once the framebuffer is complete, so the size check at the top can't accept a
  // half-made target.
  target_width_ = width;
  target_height_ = height;
  LogMessage(0, "[spectator] render target %dx%d", width, height);
  return true;
}

void SpectatorView::Release() {
  const auto& gl = drev::render::GL();
  if (framebuffer_) gl.DeleteFramebuffers(1, &framebuffer_);
  if (depth_) gl.DeleteRenderbuffers(1, &depth_);
  if (texture_) gl.DeleteTextures(1, &texture_);
  // Zeroed names make a second call delete nothing and force EnsureTarget to build afresh.
  framebuffer_ = depth_ = texture_ = 0;
  target_width_ = target_height_ = 0;
}

void SpectatorView::RenderWorld(const Frame& f, const SpectatorSettings& s, int width, int height) {
  double dt = 0;
  if (f.has_clock) {
    if (have_last_time_) dt = f.now - last_time_;
    // A clock that ran backwards or a gap over half a second counts as no time, so a stall doesn't
    // become one large camera step.
    if (dt < 0 || dt > 0.5) dt = 0;
    last_time_ = f.now;
    have_last_time_ = true;
  }
  const SpectatorPose& pose = camera_.Step(s.mode, head_, dt, world_before_, s);
  const float p[3] = {pose.position.x, pose.position.y, pose.position.z};
  const drev::render::Mat4 view =
      drev::render::Mat4CameraView(p, pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w);
  float projection[16];
  SpectatorProjection(s.fov, width, height, projection);
  WorldViewRequest r;
  r.width = width;
  r.height = height;
  r.view = view.data();
  r.projection = projection;
  r.cameraPosition = &pose.position;
  r.brightness = -1.0f;
  r.overlays = false;
  r.kind = kWorldViewSpectator;
  r.thirdPerson = s.mode == 3;
  f.world->RenderWorld(r);
}

bool SpectatorView::Render(const Frame& f) {
  drev::render::AssertRenderThread("RenderSpectatorView");
  // Cleared before any return, so a later frame that captured nothing can't draw an old head pose.
  const bool captured = head_captured_;
  head_captured_ = false;
  if (f.window_width < 1 || f.window_height < 1) return false;
  const auto& gl = drev::render::GL();
  const SpectatorSettings s = ReadSettings(f.registry);
  const bool world = s.mode != 0 && captured && f.world && f.world->Snapshot();
  bool own = false;
  // Integer 9/16 of the width: 1280 gives 720, while 1 gives 0, which EnsureTarget refuses, and
  // the window is drawn directly.
  if (world && s.width > 0) own = EnsureTarget(s.width, s.width * 9 / 16);
  const int w = own ? target_width_ : f.window_width, h = own ? target_height_ : f.window_height;
  gl.BindFramebuffer(GL_FRAMEBUFFER, own ? framebuffer_ : 0);
  gl.Viewport(0, 0, w, h);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.DepthMask(GL_TRUE);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (world) {
    RenderWorld(f, s, w, h);
    if (own) {
      // The smaller ratio keeps the whole picture visible. A 1280x720 target in a 1000x1000 window
      // scales by 0.78125 to 1000x562, with y0 = 219.
      const float scale = std::min(static_cast<float>(f.window_height) / static_cast<float>(h),
                                   static_cast<float>(f.window_width) / static_cast<float>(w));
      const int dw = static_cast<int>(static_cast<float>(w) * scale), dh = static_cast<int>(static_cast<float>(h) * scale);
      const int x0 = (f.window_width - dw) / 2, y0 = (f.window_height - dh) / 2;
      const float black[4] = {0, 0, 0, 1};
      // The clear above went to the own target, so without this one the bars beside the picture
      // would show old contents.
      gl.ClearNamedFramebufferfv(0, GL_COLOR, 0, black);
      gl.BlitNamedFramebuffer(framebuffer_, 0, 0, 0, w, h, x0, y0, x0 + dw, y0 + dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
  } else if (f.drawer && f.panel_texture && f.panel_width > 0 && f.panel_height > 0) {
    // The headset's 2D image, as large as fits; a render target is stored bottom row first.
    const float scale = std::min(static_cast<float>(f.window_width) / static_cast<float>(f.panel_width),
                                 static_cast<float>(f.window_height) / static_cast<float>(f.panel_height));
    const float dw = static_cast<float>(f.panel_width) * scale, dh = static_cast<float>(f.panel_height) * scale;
    gl.Disable(GL_DEPTH_TEST);
    f.drawer->Begin(f.window_width, f.window_height);
    f.drawer->DrawTexture(f.panel_texture, (static_cast<float>(f.window_width) - dw) / 2,
                          (static_cast<float>(f.window_height) - dh) / 2, dw, dh, 0, 1, 1, 0, 1, 1, 1, 1);
    f.drawer->End();
  }
  // After a panel frame this is false, and the next Step jumps to its target.
  world_before_ = world;
  return world;
}

}  // namespace drev::engine
