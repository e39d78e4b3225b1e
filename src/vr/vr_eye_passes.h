#pragma once
// The drawing of one eye into its bound swapchain image. The eye and panel world passes
// belong to the frame composition; until they are in the build, EyeClearStandIn clears each
// eye to one colour (said once in the log), so the headset shows a steady picture that
// never pretends to be the room.
#include "vr/eye_views.h"

namespace drev::vr {

class VrEyePasses {
 public:
  virtual ~VrEyePasses() = default;
  // The eye's target is bound with its viewport set; world_view false means a panel view.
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
