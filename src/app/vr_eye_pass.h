#pragma once
// Both eyes of a headset frame, on the thread that draws (the main thread's frame, or the
// render worker's from its own located views and late-located controllers): the world
// view bound to the newest snapshot, the body's hands latched at the display time, the HUD
// cards' anchors, the overlays armed, then each eye's world (or panel) with the body lines
// and the reticle. Made for one frame.
#include "app/app.h"
#include "app/app_vr_state.h"

namespace drev::engine {

class VrEyePass {
 public:
  VrEyePass(App& app, bool worker);
  void Draw(bool world_view);

 private:
  // The world view and the render camera from the newest snapshot (null slot without one).
  void BindWorld(bool world_view);
  // The body's hands latched at this frame's display time.
  void LatchBody();
  // The HUD cards' anchors: the off hand's grip and the view weapon, in the world.
  void PlaceHudAnchors();
  // The overlays the world pass draws in each eye.
  void ArmOverlays();
  // One eye: its world, else its panel (main thread) or black (worker).
  void DrawEye(int eye, bool world_view);
  // The sound listener and the spectator's head from eye 0.
  void FollowEyeZero();
  // The body lines and the reticle (and the scope's composite) over the eye's world.
  void DrawBodyAndReticle(int eye);
  void Finish();

  App& app_;
  App::VrState& v_;
  vr::VrSession& s_;
  const bool worker_;
  const vr::VrView* drawn_views_;
  const RenderSnapshot* slot_ = nullptr;
  FrameComposer* composer_ = nullptr;
  vr::LocatedEyes eyes_;
  RenderCamera camera_;
  bool body_shown_ = false;
  vr::VrHudPanels::Pose hud_anchor_, hud_weapon_;
};

}  // namespace drev::engine
