// The first-run setup screen: with no game data, start-up shows it (in the window, or on
// the headset's menu panel until the trigger closes it) before the missing-data notice.
#include "app/app.h"
#include "app/base/log.h"
#include "render/core/render_core.h"

#if DREV_HAVE_RENDER_FRAME
#include "render/frame/setup_screen.h"
#endif

namespace drev::engine {

void App::SetupScreenDeleter::operator()(SetupScreen* screen) const {
#if DREV_HAVE_RENDER_FRAME
  delete screen;
#else
  (void)screen;  // never made without the frame composition
#endif
}

void App::DrawSetupScreen(int width, int height) const {
#if DREV_HAVE_RENDER_FRAME
  drev::render::RenderCore* core = render_core_.get();
  if (!setup_screen_ || !core || !core->Ready()) return;
  setup_screen_->Draw(core->Textures(), core->Drawer(0), width, height);
#else
  (void)width;
  (void)height;
#endif
}

void App::ShowSetupScreen(const std::string& notice) {
#if DREV_HAVE_RENDER_FRAME
  if (!renderer_ || !window_ || !render_core_ || !render_core_->Ready()) return;
  setup_screen_.reset(new SetupScreen(notice, VrSessionUp()));
  setup_screen_active_ = true;
  if (VrSessionUp()) {
    // The headset shows it on the menu panel, frame by frame, as it shows the game's menus.
    LogMessage(0, "[setup] the setup screen is on the headset's menu panel: pull the trigger to close it");
    if (CreateVrSwapchains()) {
      while (!setup_screen_dismissed_ && Frame()) {
      }
    }
  } else {
    // One frame: the window keeps the picture behind the notice.
    LogMessage(0, "[setup] the setup screen is in the window");
    const int width = window_->GetWidth(), height = window_->GetHeight();
    renderer_->Draw(width, height, false, FrameStep{}, true);
    window_->SwapWindow();
  }
  setup_screen_active_ = false;
#else
  (void)notice;
#endif
}

}  // namespace drev::engine
