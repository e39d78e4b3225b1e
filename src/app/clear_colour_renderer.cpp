/*
 * Clears the window to one dark colour on each Draw and shows nothing of the world; LoadWorld
 * accepts any world, counts the call and logs its notice on the first one only.
 */
#include "app/clear_colour_renderer.h"

#include "app/base/log.h"
#include "render/core/gl_functions.h"

namespace drev::engine {

bool ClearColourRenderer::LoadWorld(const AppWorldInfo& world, const std::string&) {
  ++uploads_;
  if (!said_) {
    said_ = true;
    LogMessage(0,
               "[demo] world '%s' is up with the walk camera, but there is no renderer yet: the window shows only its "
               "clear colour (W/A/S/D walk, Shift runs, the mouse looks, Space jumps, F flies)",
               world.name.c_str());
  }
  return true;
}

void ClearColourRenderer::Draw(int width, int height, bool, AppFrameResult, bool) {
  const auto& gl = drev::render::GL();
  // A null Clear means the GL functions are not loaded, and an empty window has nothing to clear.
  if (!gl.Clear || width <= 0 || height <= 0) return;
  gl.Viewport(0, 0, width, height);
  gl.ClearColor(0.08f, 0.09f, 0.12f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
}

}  // namespace drev::engine
