// A build without the engine client's render binding: no scene bridge, no screen surface.
#include "app/app.h"

namespace drev::engine {

void App::InstallClientRenderBinding() {}
void App::ReleaseClientRenderBinding() {}
void App::PublishClientScreen() {}
uint32_t App::UploadClientScreen() { return 0; }

}  // namespace drev::engine
