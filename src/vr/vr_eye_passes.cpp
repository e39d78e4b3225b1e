/*
 * Builds view and projection matrices for the two eyes and for off-screen panels, then passes them
 * to the world renderer as a request. Eyes go from stage metres through EyePoseFromView into world
 * units, while panels start from a world-space camera and only slide sideways. Both passes return
 * false without a world view or snapshot, and both must run on the render thread. A separate
 * fallback just clears the eyes to one colour.
 */
#include "vr/vr_eye_passes.h"

#include <cmath>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/frame/render_snapshot.h"

namespace drev::vr {

void EyePoseFromView(const engine::RenderCamera& camera, const LocatedEyes& eyes, int eye, Vec3* position,
                     Quat* rotation) {
  const float s = camera.UnitsPerMetre();
  const Vec3& p = eyes.position[eye];
  const float mid_x = 0.5f * (eyes.position[0].x + eyes.position[1].x);
  const float mid_z = 0.5f * (eyes.position[0].z + eyes.position[1].z);
  // Height is measured from the camera's reference, not from the eye midpoint, so ducking lowers
  // the eye: 1.2 m against a reference of 1.6 m gives -0.4 m times the scale.
  const float height = (p.y - camera.ReferenceHeight()) * s;
  // Stage forward is -z and world forward is +z, hence the minus on f; u is the offset to the
  // right. Only these horizontal parts are relative to the eye midpoint.
  float f = -(p.z - mid_z) * s, u = (p.x - mid_x) * s;
  if (camera.leanFollow) {
    float lx = mid_x - camera.bodyOrigin.x, lz = mid_z - camera.bodyOrigin.z;
    const float length = std::sqrt(lx * lx + lz * lz);
    // Shortens the lean but keeps its direction: (0.6, 0.8) has length 1.0 and becomes (0.3, 0.4).
    // Dividing only above the clamp also rules out a zero length.
    if (length > kLeanClamp) {
      lx *= kLeanClamp / length;
      lz *= kLeanClamp / length;
    }
    f -= lz * s;
    u += lx * s;
  }
  const float yaw = camera.Yaw();
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const KRVector& c = camera.position;
  *position = {c.x + sy * f + cy * u, c.y + height, c.z + cy * f - sy * u};
  // Yaw quaternion (0, a, 0, b) times the stage rotation with x and y negated, which is that
  // rotation mirrored along z. At yaw 0 the result is (-x, -y, z, w). The yaw is the left factor,
  // so it turns the head pose about the world's vertical axis.
  const float a = std::sin(yaw / 2), b = std::cos(yaw / 2);
  const Quat& q = eyes.orientation[eye];
  *rotation = {a * q.z - b * q.x, a * q.w - b * q.y, b * q.z + a * q.x, b * q.w + a * q.y};
}

namespace {

void ViewOf(const Vec3& position, const Quat& rotation, float out[16]) {
  const float p[3] = {position.x, position.y, position.z};
  const render::Mat4 view = render::Mat4CameraView(p, rotation.x, rotation.y, rotation.z, rotation.w);
  for (int i = 0; i < 16; ++i) out[i] = view[i];
}

}  // namespace

void ComputeEyeWorldView(const engine::RenderCamera& camera, const LocatedEyes& eyes, int eye, EyeWorldView* out) {
  EyePoseFromView(camera, eyes, eye, &out->position, &out->rotation);
  ViewOf(out->position, out->rotation, out->view);
  FovProjection(eyes.fov[eye], kEyeNear, kEyeFar, out->projection);
}

// The eyes' horizontal offsets from their midpoint cancel in the average, leaving the camera
// position plus any lean, at the mean eye height. The rotations are discarded.
Vec3 HeadWorldPosition(const engine::RenderCamera& camera, const LocatedEyes& eyes) {
  Vec3 p[2];
  Quat r;
  for (int e = 0; e < 2; ++e) EyePoseFromView(camera, eyes, e, &p[e], &r);
  return {0.5f * (p[0].x + p[1].x), 0.5f * (p[0].y + p[1].y), 0.5f * (p[0].z + p[1].z)};
}

void ComputePanelView(const KRVector& position, const KRRotation& rotation, int width, int height, float eye_offset,
                      float fov_y_degrees, float convergence, EyeWorldView* out) {
  const Vec3 right = Rotate(rotation, Vec3{1, 0, 0});
  // A negative offset moves the eye left; the rotation is unchanged, so two panel eyes look in
  // parallel and differ only by position and projection shift.
  out->position = Add(position, Scale(right, eye_offset));
  out->rotation = rotation;
  ViewOf(out->position, rotation, out->view);
  // A zero height falls back to a square aspect instead of dividing by zero.
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  const render::Mat4 projection =
      render::Mat4Perspective(fov_y_degrees * 3.14159265f / 180.0f, aspect, kEyeNear, kEyeFar);
  for (int i = 0; i < 16; ++i) out->projection[i] = projection[i];
  ShiftProjectionForConvergence(out->projection, eye_offset, convergence);
}

bool VrWorldPasses::RenderWorldVrEye(int eye, const engine::RenderCamera& camera, const LocatedEyes& eyes, int width,
                                     int height, EyeWorldView* out) {
  ComputeEyeWorldView(camera, eyes, eye, out);
  if (!world_ || !world_->Snapshot()) return false;
  render::AssertRenderThread("RenderWorldVrEye");
  // The insets are drawn with eye 0's view and not again for eye 1, so eye 0 has to be rendered
  // first in a frame.
  if (eye == 0) {
    if (lenses_) {
      lenses_->RenderVrZoomLens(*out);
      lenses_->RenderVrScopeLens(*out);
    } else if (!said_lenses_) {
      said_lenses_ = true;
      LogMessage(0, "[vr] scope and zoom lens insets unavailable: the eyes are drawn without them");
    }
  }
  engine::WorldViewRequest r;
  r.width = width;
  r.height = height;
  r.view = out->view;
  r.projection = out->projection;
  r.cameraPosition = &camera.position;
  r.brightness = -1.0f;
  r.overlays = true;
  r.kind = engine::kWorldViewPlayer;
  world_->RenderWorld(r);
  return true;
}

bool VrWorldPasses::RenderWorldToPanelRT(const PanelRequest& p, const engine::CVarRegistry* registry) {
  if (!world_) return false;
  const engine::RenderSnapshot* snapshot = world_->Snapshot();
  if (!snapshot) return false;
  render::AssertRenderThread("RenderWorldToPanelRT");
  const render::GLFunctions& gl = render::GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
  gl.Viewport(0, 0, p.width, p.height);
  // glClear obeys the colour and depth masks, so both are opened first; otherwise a mask left by
  // an earlier pass would keep old pixels. The clear sets alpha to 1 before alpha writes are
  // turned off.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.ClearColor(0, 0, 0, 1);
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

  const KRVector& position = p.position ? *p.position : snapshot->cameraPosition;
  const KRRotation& rotation = p.rotation ? *p.rotation : snapshot->cameraRotation;
  const int converge = converge_var_.GetInt(registry, 0);
  EyeWorldView eye;
  // The variable is a whole number; at 0 or below, the request's own convergence is used.
  ComputePanelView(position, rotation, p.width, p.height, p.eye_offset, p.fov_y_degrees,
                   converge > 0 ? static_cast<float>(converge) : p.convergence, &eye);
  engine::WorldViewRequest r;
  r.width = p.width;
  r.height = p.height;
  r.view = eye.view;
  r.projection = eye.projection;
  r.cameraPosition = p.position;
  r.brightness = p.brightness;
  r.overlays = true;
  r.kind = engine::kWorldViewPanel;
  world_->RenderWorld(r);

  // Set again because the world pass may have changed the binding, viewport or masks, and the
  // caller relies on this state.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.BindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
  gl.Viewport(0, 0, p.width, p.height);
  return true;
}

void EyeClearStandIn::DrawEye(int, const EyeViews&, bool) {
  if (!said_) {
    said_ = true;
    LogMessage(1, "[vr] VR cinematic window unavailable \xE2\x80\x94 while it is active the eyes are cleared to "
                  "one colour");
  }
  const render::GLFunctions& gl = render::GL();
  // The GL entry point may not be loaded yet; the eye is then left as it was, though the message
  // has already been logged.
  if (!gl.Clear) return;
  gl.ClearColor(kColour[0], kColour[1], kColour[2], kColour[3]);
  gl.ClearDepth(1.0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

}  // namespace drev::vr
