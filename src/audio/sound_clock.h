#pragma once
// The clock and tunables every part of the sound code reads. Both can be replaced
// at start-up (the application's tunables lookup) or by tests (a manual clock).
#include <cstdint>

namespace drev::audio {

// Monotonic time in nanoseconds; SoundClockMs is the same clock in milliseconds.
int64_t SoundClockNs();
double SoundClockMs();

using SoundClockSource = int64_t (*)();
// nullptr restores the steady clock.
void SetSoundClockSource(SoundClockSource source);

// Tunables lookup: name -> value text or null. The default reads the environment;
// the application installs its own (environment, then the tunables file).
using SoundTunableLookup = const char* (*)(const char* name);
void SetSoundTunableLookup(SoundTunableLookup lookup);
const char* SoundTunable(const char* name);

}  // namespace drev::audio
