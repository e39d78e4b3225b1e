// The engine client's render binding: the scene slots' bridge and the surface lookup, and
// the client's screen surface as a texture.
#include "app/app.h"
#include "engine/client/client_render_binding.h"
#include "engine/client/engine_client.h"
#include "render/frame/render_bridge.h"

namespace drev::engine {

void App::InstallClientRenderBinding() {
  engine_client_->SetRenderBridge(drev::compat::MakeClientRenderBridge());
  RenderBridge::SetSurfaceLookup(&drev::compat::LookupBridgeSurface);
}

void App::ReleaseClientRenderBinding() {
  RenderBridge::SetSurfaceLookup(nullptr);
  if (window_) drev::compat::ReleaseScreenTexture(*engine_client_);  // the main thread holds GL again
}

void App::PublishClientScreen() {
  if (engine_client_) engine_client_->PublishScreenSurface();
}

uint32_t App::UploadClientScreen() {
  if (!engine_client_) return 0;
  drev::compat::UploadScreenSurfaceToGL(*engine_client_);
  return engine_client_->ScreenTexture();
}

}  // namespace drev::engine
