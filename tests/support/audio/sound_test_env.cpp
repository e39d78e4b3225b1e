/*
 * Gives sound tests a clock they move by hand, a sound system that mixes into memory, and small
 * tools to make and measure samples. The clock's time is one process-wide counter that
 * ManualSoundClock installs as the time source while it lives. Sample vectors are interleaved, so
 * a stereo frame f starts at index 2 * f.
 */
#include "support/audio/sound_test_env.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/sound_clock.h"

namespace drev::test {
namespace {

// Starts at 1000 seconds and is not reset by a new ManualSoundClock, so time carries on from the
// previous one and does not jump back.
std::atomic<int64_t> g_now_ns{1'000'000'000'000};

int64_t ManualNow() { return g_now_ns.load(); }

}  // namespace

ManualSoundClock::ManualSoundClock() { audio::SetSoundClockSource(&ManualNow); }
// Removes whatever source is set, so two of these clocks should not overlap.
ManualSoundClock::~ManualSoundClock() { audio::SetSoundClockSource(nullptr); }
// Parts of a nanosecond are dropped: 1.5 ms adds 1500000.
void ManualSoundClock::AdvanceMs(double ms) { g_now_ns += int64_t(ms * 1e6); }
void ManualSoundClock::AdvanceNs(int64_t ns) { g_now_ns += ns; }

std::unique_ptr<audio::SoundSystem> MakeLoopbackSoundSystem(int max_sources) {
  auto system = std::make_unique<audio::SoundSystem>();
  audio::SoundConfig config;
  config.max_sources = max_sources;
  config.sample_rate = 44100;
  config.hrtf = false;
  config.loopback = true;
  if (!system->Init(config)) return nullptr;
  return system;
}

std::vector<int16_t> RenderFrames(audio::SoundSystem& system, int frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  system.RenderLoopback(out.data(), frames);
  return out;
}

double ChannelRms(const std::vector<int16_t>& stereo, int channel, size_t skip) {
  double sum = 0;
  size_t n = 0;
  // Counts whole frames only. A skip past the end leaves n at 0 and gives 0.0. The result is in
  // sample units: a sine of amplitude 10000 measures about 7071.
  for (size_t f = skip; 2 * f + 1 < stereo.size(); ++f, ++n) {
    const double v = stereo[2 * f + size_t(channel)];
    sum += v * v;
  }
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

std::vector<int16_t> Sine(size_t frames, uint32_t channels, double hz, double amplitude, uint32_t rate) {
  std::vector<int16_t> out(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    // The amplitude has to stay within 32767 to fit a sample. At 441 Hz and a rate of 44100 a
    // period is 100 frames, with the first peak at frame 25.
    const int16_t v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(f) / rate)));
    for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
  }
  return out;
}

audio::WavDataRef MakeSound(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  auto d = std::make_shared<audio::WavData>();
  d->channels = channels;
  d->sample_rate = rate;
  d->bits_per_sample = 16;
  // The size counts samples over all channels, two bytes each.
  d->data.resize(samples.size() * 2);
  std::memcpy(d->data.data(), samples.data(), d->data.size());
  return d;
}

}  // namespace drev::test
