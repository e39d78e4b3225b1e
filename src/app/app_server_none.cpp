// A build without the engine server: no server world of the application's own.
#include "app/app.h"

namespace drev::engine {

void App::CreateOwnServerWorld(bool) {}
bool App::StartLocalCampaign() { return false; }
void App::RemoveStaleSaveTemps() {}

}  // namespace drev::engine
