#pragma once
// The application's start-up and shutdown of music, in the order they must happen.
#include <memory>

#include "audio/music_directory.h"
#include "audio/music_system.h"

namespace drev::audio {

// Starts the music system (2000 ms, 0.8, 44100 Hz) on the sound system's context,
// publishes it with the file services in the music adapter's record and loads the
// menu theme into slot 1. Null, with one warning, when it cannot start.
std::unique_ptr<MusicSystem> StartAppMusic(const MusicFileAccess& files);

// Clears the adapter's record, then shuts the system down and deletes it.
void StopAppMusic(std::unique_ptr<MusicSystem>& music);

}  // namespace drev::audio
