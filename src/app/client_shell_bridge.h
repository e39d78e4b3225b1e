#pragma once
// Wraps the engine's client-shell host (the game's client shell behind its host) as the
// application's client-shell seam. The game module's factory uses it once the game's
// client shell is part of the build.
#include <memory>

#include "app/app_components.h"

namespace drev::engine {

class IEngineClientShell;

// Takes ownership of the host; null for null.
AppClientShellHost* WrapEngineClientShell(IEngineClientShell* host);

}  // namespace drev::engine
