// The application over the engine server: its own server world, a campaign started on the
// server side when no game client shell is there to start it, and the saves' leftovers.
#include <memory>

#include "app/app.h"
#include "app/engine_server_world.h"
#include "engine/server/object_save.h"

namespace drev::engine {

void App::CreateOwnServerWorld(bool split_tables) {
  own_server_world_ = std::make_unique<EngineServerWorld>(vfs_.get(), split_tables);
  server_world_ = own_server_world_.get();
}

bool App::StartLocalCampaign() {
  auto* world = dynamic_cast<EngineServerWorld*>(own_server_world_.get());
  return !campaign_world_.empty() && world && world->StartLocalGame(campaign_world_);
}

void App::RemoveStaleSaveTemps() { drev::compat::RemoveStaleSaveTemps(); }

}  // namespace drev::engine
