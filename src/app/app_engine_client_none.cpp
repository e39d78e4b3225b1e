// A build without the engine client: none is made.
#include "app/app.h"

namespace drev::engine {

void App::EngineClientDeleter::operator()(drev::compat::EngineClient*) const {}
void App::CreateEngineClient() {}
void App::SetEngineClientShell(IEngineClientShell*) {}
void App::ReleaseEngineClient() {}

}  // namespace drev::engine
