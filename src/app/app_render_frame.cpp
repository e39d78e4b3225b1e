// The application over the frame composition: the render bridge's hooks into the running
// application, and the frame composer as the world renderer.
#include <memory>

#include "app/app.h"
#include "app/frame_composer.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#if DREV_HAVE_CLIENT_RENDER
#include "engine/client/snapshot_extract.h"
#endif

namespace drev::engine {

void App::InstallRenderBridge() {
  RenderBridge::SetVrModeActive(vr_);
  static const VideoHooks kVideoHooks{&AppVideoPlay, &AppVideoStop, &AppVideoDraw, &AppVideoIsPlaying};
  RenderBridge::SetVideoHooks(&kVideoHooks);
  RenderBridge::SetRippleClock([] {
    App* app = RunningApp();
    return app && app->Clock() ? app->Clock()->ElapsedSeconds() : 0.0;
  });
  if (window_) {
    GetScreenInfo().width = window_->GetWidth();
    GetScreenInfo().height = window_->GetHeight();
    GetScreenInfo().displayModesAvailable = window_->HasWindow() && !vr_;
  }
}

void App::CreateWorldRenderer() {
  RenderBridge::SetDataDirectory(data_folder_.c_str());
  if (renderer_ || !server_world_) return;
  // Snapshots are produced and handed over every frame; the drawing is a stand-in that
  // clears the window until the world pass and the entry drawing arrive.
  auto composer = std::make_unique<FrameComposer>(this);
#if DREV_HAVE_CLIENT_RENDER
  composer->Source().SetEntryExtractor(&drev::compat::ExtractSnapshotEntry);
#endif
  composer->Producer().SetVrSteps(VrBodySteps());
  own_renderer_ = std::move(composer);
  renderer_ = own_renderer_.get();
}

void App::RemoveVideoHooks() { RenderBridge::SetVideoHooks(nullptr); }

void App::RemoveRenderBridge() {
  RenderBridge::SetVideoHooks(nullptr);
  RenderBridge::SetRippleClock(nullptr);
}

}  // namespace drev::engine
