#pragma once
// The scope and zoom lens insets: a narrow-field picture of the world drawn once a VR frame,
// before eye 0, into one 512 x 512 lens target that the reticle's composite shows where the
// lens is. The weapon scope looks from the late-latched aim point and shows only while the
// eye is near the weapon (within 24 units, kept up to 30); the sunglasses zoom looks from
// the eye. "vr_scope_debug" (unregistered: 0; the value plus 0.5, truncated): 1 fills the
// lens green, 2 draws the scope from the eye's view.
#include <cstdint>

#include "app/base/cvar.h"
#include "render/frame/render_camera.h"
#include "render/frame/world_view_renderer.h"
#include "vr/vr_eye_passes.h"

namespace drev::vr {

class VrLensInsets final : public VrLensPasses {
 public:
  static constexpr int kSize = 512;
  static constexpr float kShowWithin = 24.0f, kKeepWithin = 30.0f;

  VrLensInsets() = default;
  VrLensInsets(const VrLensInsets&) = delete;
  VrLensInsets& operator=(const VrLensInsets&) = delete;

  // This frame's world view (its snapshot carries the scope and sunglasses values) and the
  // late-latched weapon and aim poses (null: none latched).
  void SetFrame(engine::WorldViewRenderer* world, const engine::LateLatchedPoses* latched,
                const engine::CVarRegistry* registry);
  void RenderVrZoomLens(const EyeWorldView& eye0) override;
  void RenderVrScopeLens(const EyeWorldView& eye0) override;

  // The lens target; incomplete: "F827: lens RT incomplete - zoom inset disabled", false,
  // tried again on the next call.
  bool EnsureLensTarget();
  void Release();

  uint32_t LensTexture() const { return texture_; }
  // What this frame's passes drew into the lens (cleared by SetFrame).
  bool ZoomDrawn() const { return zoom_drawn_; }
  bool ScopeDrawn() const { return scope_drawn_; }

 private:
  struct SavedState;
  int DebugMode() const;

  engine::WorldViewRenderer* world_ = nullptr;
  const engine::LateLatchedPoses* latched_ = nullptr;
  const engine::CVarRegistry* registry_ = nullptr;
  uint32_t texture_ = 0, depth_ = 0, framebuffer_ = 0;
  bool shown_ = false, cleared_ = false;
  bool zoom_drawn_ = false, scope_drawn_ = false;
  int logged_mode_ = -1;
  mutable engine::CVarHandle debug_var_{"vr_scope_debug"};
};

}  // namespace drev::vr
