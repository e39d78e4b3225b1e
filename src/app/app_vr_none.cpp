// A build without the VR component (or without the frame composition, the collision world
// or the engine server the headset draws through): no session ever comes up.
#include "app/app.h"

namespace drev::engine {

struct App::VrState {};
void App::VrStateDeleter::operator()(VrState* state) const { delete state; }

SnapshotVrSteps* App::VrBodySteps() const { return nullptr; }
bool App::VrSessionUp() const { return false; }
void App::FillVrProduceFacts(ProduceFrame*) const {}
bool App::InitVr() { return false; }
bool App::CreateVrSwapchains() { return true; }
void App::ReleaseVrGraphics() {}
void App::ShutdownVr() {}
void App::PumpVrFrame() {}
void App::UpdateSetupPointer() {}
bool App::VrFrame() { return false; }
void App::VrWorkerFrame() {}

}  // namespace drev::engine
