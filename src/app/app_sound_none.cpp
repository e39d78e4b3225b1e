// A build without the sound component: no sound system is made, nothing is heard.
#include "app/app.h"

namespace drev::engine {

void App::StartSound() {}
void App::InstallSoundFiles() {}
void App::ClearSoundContext() {}
void App::StopSound() {}
void App::SetHeadsetListener(const float*, const float*) {}

}  // namespace drev::engine
