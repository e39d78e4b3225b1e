#pragma once
// Binds the model service to the engine server's seams: the animation slots, the
// per-animation boxes, the tick's animation key events and main-animation times, tracker
// teardown, the deferred free of an object and socket placement of attachments. The
// application calls InstallModelService at start-up and RemoveModelService at shutdown.
namespace drev::compat {

void InstallModelService();
void RemoveModelService();

}  // namespace drev::compat
