// A build without the frame composition: no render bridge; a world-only boot's world
// still comes up behind a renderer that clears the window.
#include <memory>

#include "app/app.h"
#include "app/clear_colour_renderer.h"

namespace drev::engine {

void App::InstallRenderBridge() {}

void App::CreateWorldRenderer() {
  if (renderer_ || !world_boot_ || !server_world_ || !server_world_->HasServer()) return;
  // The walk camera runs over the cleared window.
  own_renderer_ = std::make_unique<ClearColourRenderer>();
  renderer_ = own_renderer_.get();
}

void App::RemoveVideoHooks() {}
void App::RemoveRenderBridge() {}

}  // namespace drev::engine
