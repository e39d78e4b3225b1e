#pragma once
// The render worker's late locate of the controllers: a grip or aim space located at the
// frame's predicted display time (position and orientation both valid), recentred, and
// placed in the world around the render camera from the head midpoint of the views the
// eyes are drawn with. Drawing thread only.
#include "render/frame/render_camera.h"
#include "vr/vr_input.h"
#include "vr/vr_session.h"

namespace drev::vr {

class SessionControllerLocator final : public engine::RenderControllerLocator {
 public:
  // views: the two views the frame's eyes are drawn with (stage metres, recentred).
  void Bind(VrSession* session, VrInput* input, const VrView* views);
  void BeginFrame(const engine::RenderCamera& camera) override;
  bool Locate(int hand, engine::ControllerSpace space, float height_reference, KRVector* position,
              KRRotation* rotation) override;

 private:
  VrSession* session_ = nullptr;
  VrInput* input_ = nullptr;
  const VrView* views_ = nullptr;
  engine::RenderCamera camera_;
  float head_x_ = 0, head_z_ = 0;
  bool head_valid_ = false;
};

}  // namespace drev::vr
