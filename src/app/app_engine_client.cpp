// The application's engine client: made at start-up over the file system and the window's
// screen information, with the model service, the render binding and the local server
// bootstrap; the client shell it delivers to; released at shutdown.
#include <vector>

#include "app/app.h"
#include "app/model_service_hooks.h"
#include "engine/client/engine_client.h"
#if DREV_HAVE_SERVER
#include "app/engine_server_world.h"
#endif

namespace drev::engine {

void App::EngineClientDeleter::operator()(drev::compat::EngineClient* client) const { delete client; }

void App::CreateEngineClient() {
  engine_client_.reset(new drev::compat::EngineClient());
  engine_client_->SetFileSystem(vfs_.get());
  drev::compat::ClientScreenInfo screen;
  if (drev::platform::IPlatformWindow* window = window_) {
    screen.windowSize = [window] { return drev::compat::ScreenMode{window->GetWidth(), window->GetHeight(), 0}; };
    screen.desktopWindow = window->HasWindow() && !vr_;
    screen.displayModes = [window] {
      std::vector<drev::compat::ScreenMode> modes;
      for (const drev::platform::DisplayMode& m : window->GetDisplayModes())
        modes.push_back({m.width, m.height, m.refresh_rate});
      return modes;
    };
  }
  engine_client_->SetScreenInfo(std::move(screen));
  InstallModelServiceHooks(engine_client_.get());
  InstallClientRenderBinding();
#if DREV_HAVE_SERVER
  // The engine's own server world owns the servers the engine client starts and enters.
  if (auto* world = dynamic_cast<EngineServerWorld*>(own_server_world_.get())) {
    world->AttachEngineClient(engine_client_.get());
    engine_client_->SetServerBootstrap([world](drev::compat::EngineServer** server, IServerShell** shell) {
      return world->CreateLocalServer(server, shell);
    });
  }
#endif
}

void App::SetEngineClientShell(IEngineClientShell* host) {
  if (engine_client_) engine_client_->SetClientShellHost(host);
}

void App::ReleaseEngineClient() {
  if (!engine_client_) return;
  ReleaseClientRenderBinding();
  engine_client_->SetClientShellHost(nullptr);
#if DREV_HAVE_SERVER
  if (auto* world = dynamic_cast<EngineServerWorld*>(own_server_world_.get())) world->AttachEngineClient(nullptr);
#endif
  RemoveModelServiceHooks();
  engine_client_.reset();
}

}  // namespace drev::engine
