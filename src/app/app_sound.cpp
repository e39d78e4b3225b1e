// The application's side of the sound component: the sound system started and stopped with
// the program, the game's sound files through the file system, the headset's listener.
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/base/env_config.h"
#include "app/base/thread_schedule.h"
#include "audio/sound_clock.h"
#include "audio/sound_context.h"
#include "audio/sound_front.h"
#include "audio/sound_startup.h"
#include "audio/sound_system.h"
#include "audio/sound_warmup.h"
#include "engine/assets/vfs.h"

namespace drev::engine {

void App::StartSound() {
  drev::audio::SetSoundTunableLookup(&GetEnvConfig);
  drev::audio::SetSoundThreadPriorityNudge(&NudgeThreadPriority);
  sound_ = std::make_unique<drev::audio::SoundSystem>();
  sound_enabled_ = drev::audio::StartAppSound(*sound_);  // logs its own warning on failure
}

void App::InstallSoundFiles() {
  if (!sound_) return;
  drev::assets::VFS* vfs = vfs_.get();
  drev::audio::InstallSoundFiles(
      sound_.get(), [vfs](const char* path) { return vfs && path ? vfs->ReadFile(path) : std::vector<uint8_t>(); },
      [vfs](const char* path) { return vfs && path && *path && vfs->Exists(path); });
}

void App::ClearSoundContext() {
  if (sound_) drev::audio::StopSoundWarmup();
  drev::audio::ClearSoundContext();
}

void App::StopSound() {
  if (!sound_) return;
  drev::audio::StopAppSound(*sound_);
  sound_.reset();
}

void App::SetHeadsetListener(const float position[3], const float rotation[4]) {
  const drev::audio::SoundVector p{position[0], position[1], position[2]};
  const drev::audio::SoundRotation q{rotation[0], rotation[1], rotation[2], rotation[3]};
  drev::audio::SetListener(1, &p, &q);
}

}  // namespace drev::engine
