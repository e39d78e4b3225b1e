/*
 * Draws a square, narrow-field picture of the world into one texture, either for the sunglasses
 * zoom or for the weapon scope. SetFrame has to come first in a frame, because it hands over the
 * renderer and poses that the passes read and clears the drawn flags. Each pass then checks the
 * snapshot, makes sure the target exists, saves the caller's framebuffer and switches, draws and
 * restores them. The zoom needs sunglassMode above 0 and the scope needs it below 1, so with
 * whole-number modes at most one of them fills the shared target. The scope also remembers between
 * frames whether it is shown and whether the hidden lens was already cleared.
 */
#include "vr/vr_lens_insets.h"

#include <cmath>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/frame/render_snapshot.h"

namespace drev::vr {
namespace {

constexpr float kHidden[4] = {0.008f, 0.01f, 0.008f, 1.0f};
constexpr float kDot[4] = {0.9f, 0.05f, 0.05f, 1.0f};

// The aspect is 1 because the target is square, and the angle is turned into radians first, so 90
// degrees becomes about 1.571.
void SquareProjection(float fov_degrees, float out[16]) {
  const render::Mat4 m = render::Mat4Perspective(fov_degrees * 3.14159265f / 180.0f, 1.0f, kEyeNear, kEyeFar);
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// Binds the lens's square target, whole, and clears it to black with its depth, with
// depth writes on and scissor and blend off (the caller saved its own state first).
void BeginLensPicture(uint32_t framebuffer, int size) {
  const auto& gl = render::GL();
  // glClear obeys the scissor box and the colour and depth masks, so these are set before the
  // clear; otherwise parts of the previous picture or depth could survive.
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.DepthMask(GL_TRUE);
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.Viewport(0, 0, size, size);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace

// The caller's framebuffer, viewport, depth writes, scissor and blend switches.
struct VrLensInsets::SavedState {
  GLint framebuffer = 0;
  GLint viewport[4] = {};
  GLboolean depth_mask = GL_TRUE, scissor = GL_FALSE, blend = GL_FALSE;

  // Reads the context at the moment of construction, so an instance must be made before
  // BeginLensPicture or any bind changes those values.
  SavedState() {
    const auto& gl = render::GL();
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    scissor = gl.IsEnabled(GL_SCISSOR_TEST);
    blend = gl.IsEnabled(GL_BLEND);
  }
  // There is no destructor doing this: every path that constructs a SavedState has to call Restore
  // before it returns.
  void Restore() const {
    const auto& gl = render::GL();
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (scissor) gl.Enable(GL_SCISSOR_TEST); else gl.Disable(GL_SCISSOR_TEST);
    if (blend) gl.Enable(GL_BLEND); else gl.Disable(GL_BLEND);
    gl.DepthMask(depth_mask);
  }
};

// The pointers are kept, not copied from, so what they point to must outlive this frame's passes.
// shown_ and cleared_ are left alone here because the scope's distance rule depends on the frame
// before.
void VrLensInsets::SetFrame(engine::WorldViewRenderer* world, const engine::LateLatchedPoses* latched,
                            const engine::CVarRegistry* registry) {
  world_ = world;
  latched_ = latched;
  registry_ = registry;
  zoom_drawn_ = scope_drawn_ = false;
}

int VrLensInsets::DebugMode() const {
  return static_cast<int>(debug_var_.GetFloat(registry_, 0.0f) + 0.5f);
}

// framebuffer_ doubles as the ready flag, and a failed build resets it through Release. The
// objects are made with direct state access calls, which leave the caller's bindings untouched;
// that matters because the passes call this before they save any state.
bool VrLensInsets::EnsureLensTarget() {
  if (framebuffer_) return true;
  const auto& gl = render::GL();
  gl.CreateTextures(GL_TEXTURE_2D, 1, &texture_);
  gl.TextureStorage2D(texture_, 1, GL_RGBA8, kSize, kSize);
  gl.TextureParameteri(texture_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(texture_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(texture_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(texture_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.CreateRenderbuffers(1, &depth_);
  gl.NamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, kSize, kSize);
  gl.CreateFramebuffers(1, &framebuffer_);
  gl.NamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, texture_, 0);
  gl.NamedFramebufferRenderbuffer(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (gl.CheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  LogMessage(1, "F827: lens RT incomplete \xE2\x80\x94 zoom inset disabled");
  Release();
  return false;
}

// Zeroing the names makes a second call harmless and lets EnsureLensTarget build afresh. The GL
// context that owns the objects must be current.
void VrLensInsets::Release() {
  const auto& gl = render::GL();
  if (framebuffer_) gl.DeleteFramebuffers(1, &framebuffer_);
  if (depth_) gl.DeleteRenderbuffers(1, &depth_);
  if (texture_) gl.DeleteTextures(1, &texture_);
  framebuffer_ = depth_ = texture_ = 0;
}

// EnsureLensTarget stands last in the condition, so no texture memory is taken until a zoom is
// really wanted.
void VrLensInsets::RenderVrZoomLens(const EyeWorldView& eye0) {
  const engine::RenderSnapshot* snapshot = world_ ? world_->Snapshot() : nullptr;
  if (!snapshot || snapshot->sunglassMode <= 0 || snapshot->reticleKind <= 4 || !EnsureLensTarget()) return;
  render::AssertRenderThread("RenderVrZoomLens");
  const SavedState saved;
  BeginLensPicture(framebuffer_, kSize);
  float projection[16];
  SquareProjection(snapshot->sunglassLens, projection);
  engine::WorldViewRequest r;
  r.width = r.height = kSize;
  r.view = eye0.view;
  r.projection = projection;
  r.kind = engine::kWorldViewLens;
  world_->RenderWorld(r);
  zoom_drawn_ = true;
  saved.Restore();
}

void VrLensInsets::RenderVrScopeLens(const EyeWorldView& eye0) {
  const engine::RenderSnapshot* snapshot = world_ ? world_->Snapshot() : nullptr;
  if (!snapshot || snapshot->sunglassMode >= 1 || !snapshot->weaponScopeActive || !latched_ ||
      !latched_->weapon.valid) {
    // Forgetting both flags means a scope raised again must come within kShowWithin once more, and
    // a hidden lens gets its clear again.
    shown_ = cleared_ = false;
    return;
  }
  if (!EnsureLensTarget()) return;
  render::AssertRenderThread("RenderVrScopeLens");
  const auto& gl = render::GL();
  const std::array<float, 3> eye = render::ViewEyePosition(eye0.view);
  const KRVector& w = latched_->weapon.position;
  const float distance = std::sqrt((eye[0] - w.x) * (eye[0] - w.x) + (eye[1] - w.y) * (eye[1] - w.y) +
                                   (eye[2] - w.z) * (eye[2] - w.z));
  // Two limits stop the lens from flickering at the edge: at 27 units a hidden lens stays hidden,
  // but one already shown stays until the distance passes 30.
  shown_ = distance < kShowWithin || (shown_ && distance <= kKeepWithin);
  if (!shown_) {
    // A hidden lens costs one clear, not one a frame.
    if (cleared_) return;
    // This path leaves scope_drawn_ false, so the cleared lens does not count as a drawn scope.
    const SavedState saved;
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.Viewport(0, 0, kSize, kSize);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.ClearColor(kHidden[0], kHidden[1], kHidden[2], kHidden[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    saved.Restore();
    cleared_ = true;
    return;
  }
  cleared_ = false;
  const SavedState saved;
  BeginLensPicture(framebuffer_, kSize);
  const int mode = DebugMode();
  if (mode == 1) {
    gl.ClearColor(0, 1, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  } else {
    float view[16];
    if (mode == 2) {
      for (int i = 0; i < 16; ++i) view[i] = eye0.view[i];
    } else {
      // The scope looks from the latched aim pose and not from the eye, so moving the head changes
      // whether the lens shows but not what it shows.
      const float p[3] = {latched_->aimPoint.x, latched_->aimPoint.y, latched_->aimPoint.z};
      const KRRotation& q = latched_->aimRotation;
      const render::Mat4 m = render::Mat4CameraView(p, q.x, q.y, q.z, q.w);
      for (int i = 0; i < 16; ++i) view[i] = m[i];
    }
    float projection[16];
    SquareProjection(snapshot->weaponScopeLens, projection);
    engine::WorldViewRequest r;
    r.width = r.height = kSize;
    r.view = view;
    r.projection = projection;
    r.kind = engine::kWorldViewLens;
    r.scopePass = true;  // the view weapon is left out
    world_->RenderWorld(r);
    // A scissored clear paints the aiming dot without a shader or geometry. The box covers pixels
    // 251 to 260 on both axes, around the middle of the 512 pixel target, so it has to change
    // together with kSize.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(251, 251, 10, 10);
    gl.ClearColor(kDot[0], kDot[1], kDot[2], kDot[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
  }
  scope_drawn_ = true;
  // Logs only when the mode differs from the last one logged; the initial -1 makes the first drawn
  // scope log too.
  if (mode != logged_mode_) {
    logged_mode_ = mode;
    LogMessage(0, "[F828] scope lens mode=%d (fov=%.1f aim=(%.0f, %.0f, %.0f))", mode, snapshot->weaponScopeLens,
               latched_->aimPoint.x, latched_->aimPoint.y, latched_->aimPoint.z);
  }
  saved.Restore();
}

}  // namespace drev::vr
