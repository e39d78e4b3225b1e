// A build without the collision world or the engine server: no touches to forward.
#include "app/app.h"

namespace drev::engine {

void App::SetPlayerTouchHost(IEngineClientShell*) {}

}  // namespace drev::engine
