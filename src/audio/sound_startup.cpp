/*
 * Brings sound up with fixed settings and takes it down in order, ending with the device, after
 * reporting how many plays found no output.
 */
#include "audio/sound_startup.h"

#include "app/base/log.h"
#include "audio/sound_front.h"
#include "audio/sound_warmup.h"

namespace drev::audio {

bool StartAppSound(SoundSystem& system) {
  SoundConfig config;
  config.max_sources = 32;
  config.sample_rate = 44100;
  config.hrtf = true;
  if (system.Init(config)) return true;
  LogMessage(1, "Failed to initialize audio — sound will be unavailable");
  return false;
}

void StopAppSound(SoundSystem& system) {
  // A count of zero logs nothing, so a normal run ends quietly.
  if (const uint64_t dropped = SoundsDroppedWithoutOutput()) {
    LogMessage(0, "Sound was unavailable: %llu sounds were not played", static_cast<unsigned long long>(dropped));
  }
  StopSoundWarmup();
  ClearSoundContext();
  system.Shutdown();
}

}  // namespace drev::audio
