// A build without the collision world: the engine client gets no model service.
#include "app/model_service_hooks.h"

namespace drev::engine {

void InstallModelServiceHooks(drev::compat::EngineClient*) {}
void RemoveModelServiceHooks() {}

}  // namespace drev::engine
