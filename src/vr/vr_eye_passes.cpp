#include "vr/vr_eye_passes.h"

#include "app/base/log.h"
#include "render/core/gl_functions.h"

namespace drev::vr {

void EyeClearStandIn::DrawEye(int eye, const EyeViews& views, bool world_view) {
  if (!said_) {
    said_ = true;
    LogMessage(1, "[vr] VR eye passes unavailable \xE2\x80\x94 the eyes are cleared to one colour until the frame "
                  "composition draws them");
  }
  const render::GLFunctions& gl = render::GL();
  if (!gl.Clear) return;
  gl.ClearColor(kColour[0], kColour[1], kColour[2], kColour[3]);
  gl.ClearDepth(1.0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

}  // namespace drev::vr
