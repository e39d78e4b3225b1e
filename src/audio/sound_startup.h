#pragma once
// The application's start-up and shutdown of sound, in the order they must happen.
#include "audio/sound_context.h"
#include "audio/sound_system.h"

namespace drev::audio {

// Initialises the sound system with 32 sources, 44100 Hz and HRTF on. On failure
// (no sound device) logs one warning and answers false; the game then runs silent.
bool StartAppSound(SoundSystem& system);

// Stops the warm-up worker, clears the sound context, then shuts the system down.
void StopAppSound(SoundSystem& system);

}  // namespace drev::audio
