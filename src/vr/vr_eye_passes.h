#pragma once
// The eye and panel world passes. Each eye is placed in the world from its located view
// around the render camera (the eye's offset from the head midpoint and its height over
// the reference height, in world units, turned by the camera's yaw) and the world is drawn
// through the world view, one eye at a time. A panel pass draws the world from the
// snapshot camera (or a given one) into an off-screen target: the cinematic window's two
// eye screens and the stereo menu panel.
#include <cstdint>

#include "app/base/cvar.h"
#include "render/frame/render_camera.h"
#include "render/frame/world_view_renderer.h"
#include "vr/eye_views.h"

namespace drev::vr {

// The views latched for rendering: stage metres, recentred.
struct LocatedEyes {
  Vec3 position[2];
  Quat orientation[2];
  EyeFov fov[2];
};

// An eye in the world: world units, the game's rotation (+z forward), GL matrices.
struct EyeWorldView {
  Vec3 position;
  Quat rotation;
  float view[16] = {};
  float projection[16] = {};
};

inline constexpr float kEyeNear = 1.0f, kEyeFar = 100000.0f;
inline constexpr float kLeanClamp = 0.5f;  // metres

// The eye's world position and rotation (lean-follow adds the head's offset from the body
// origin, clamped to kLeanClamp).
void EyePoseFromView(const engine::RenderCamera& camera, const LocatedEyes& eyes, int eye, Vec3* position,
                     Quat* rotation);
// The pose with its view and the eye's field-of-view projection (near 1, far 100000).
void ComputeEyeWorldView(const engine::RenderCamera& camera, const LocatedEyes& eyes, int eye, EyeWorldView* out);

// The head in the world: midway between the two eyes. Cards that face the head take this
// one point in both eyes, so that each eye sees the same card.
Vec3 HeadWorldPosition(const engine::RenderCamera& camera, const LocatedEyes& eyes);

// The panel eye: the camera moved along its right axis by the eye offset, a symmetric
// projection of the vertical field of view (degrees) shifted for convergence.
void ComputePanelView(const KRVector& position, const KRRotation& rotation, int width, int height,
                      float eye_offset, float fov_y_degrees, float convergence, EyeWorldView* out);

// The scope and zoom lens insets, drawn once a frame before eye 0.
class VrLensPasses {
 public:
  virtual ~VrLensPasses() = default;
  virtual void RenderVrZoomLens(const EyeWorldView& eye0) = 0;
  virtual void RenderVrScopeLens(const EyeWorldView& eye0) = 0;
};

class VrWorldPasses {
 public:
  // world: null draws nothing (the caller's image stays as it was). lenses: null leaves the
  // insets out, said once.
  VrWorldPasses(engine::WorldViewRenderer* world, VrLensPasses* lenses) : world_(world), lenses_(lenses) {}
  void SetWorldView(engine::WorldViewRenderer* world) { world_ = world; }
  void SetLenses(VrLensPasses* lenses) { lenses_ = lenses; }

  // Eye i into the bound eye image of width x height. False when nothing was drawn (no
  // world view or no snapshot yet). The eye's world view is left in *out either way.
  bool RenderWorldVrEye(int eye, const engine::RenderCamera& camera, const LocatedEyes& eyes, int width, int height,
                        EyeWorldView* out);

  struct PanelRequest {
    uint32_t framebuffer = 0;
    int width = 0, height = 0;
    float eye_offset = 0;        // along the camera's right axis, world units
    float fov_y_degrees = 90.0f;
    float convergence = 0;       // world units; "vr_cine_converge" above 0 replaces it
    const KRVector* position = nullptr;   // null: the snapshot camera
    const KRRotation* rotation = nullptr;
    float brightness = -1.0f;
  };
  // The world into a panel target; leaves the target bound with its full viewport and
  // the alpha channel at 1 (alpha writes off during the pass, back on after).
  bool RenderWorldToPanelRT(const PanelRequest& request, const engine::CVarRegistry* registry);

 private:
  engine::WorldViewRenderer* world_;
  VrLensPasses* lenses_;
  bool said_lenses_ = false;
  engine::CVarHandle converge_var_{"vr_cine_converge"};
};

// What the eyes show while the cinematic window is active. Until the window is drawn,
// EyeClearStandIn clears each eye to one colour (said once).
class VrEyePasses {
 public:
  virtual ~VrEyePasses() = default;
  // The eye's target is bound with its viewport set.
  virtual void DrawEye(int eye, const EyeViews& views, bool world_view) = 0;
};

class EyeClearStandIn final : public VrEyePasses {
 public:
  static constexpr float kColour[4] = {0.08f, 0.09f, 0.12f, 1.0f};
  void DrawEye(int eye, const EyeViews& views, bool world_view) override;

 private:
  bool said_ = false;
};

}  // namespace drev::vr
