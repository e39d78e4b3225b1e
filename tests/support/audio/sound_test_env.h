#pragma once
// Helpers for sound tests: a manual sound clock and a sound system on OpenAL's
// loopback device, which mixes into memory with no sound card and no real time.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/sound_system.h"

namespace drev::test {

// While alive, the sound clock stands still until advanced.
class ManualSoundClock {
 public:
  ManualSoundClock();
  ~ManualSoundClock();
  void AdvanceMs(double ms);
  void AdvanceNs(int64_t ns);
};

// A loopback-device sound system (stereo, 16-bit, 44100 Hz, HRTF off).
std::unique_ptr<audio::SoundSystem> MakeLoopbackSoundSystem(int max_sources = 32);

// Mixes `frames` stereo frames.
std::vector<int16_t> RenderFrames(audio::SoundSystem& system, int frames);

// Root mean square of one channel (0 left, 1 right) of interleaved stereo, from
// frame `skip` on.
double ChannelRms(const std::vector<int16_t>& stereo, int channel, size_t skip = 0);

// n frames of a sine (mono or identical stereo), 16-bit.
std::vector<int16_t> Sine(size_t frames, uint32_t channels, double hz, double amplitude,
                          uint32_t rate = 44100);

// A shared mono 16-bit sound from samples.
audio::WavDataRef MakeSound(const std::vector<int16_t>& samples, uint16_t channels = 1,
                            uint32_t rate = 44100);

}  // namespace drev::test
