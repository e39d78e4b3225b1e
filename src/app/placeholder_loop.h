#pragma once
// Stands in for the application object and its frame loop until they exist: it keeps the
// window open, cleared, until it is closed or a frame limit is reached.
#include "app/command_line.h"
#include "app/platform_window.h"

namespace drev::engine {

// Returns the exit code. VR start-up is not available yet, so a VR run fails (1).
// Honours VORLEN_QUIT_AFTER_FRAMES; a hidden window without a frame limit ends at once.
int RunPlaceholderLoop(drev::platform::IPlatformWindow* window, const AppConfig& config,
                       bool hidden_window);

}  // namespace drev::engine
