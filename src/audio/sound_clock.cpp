/*
 * Serves the sound code's time and tunables through two replaceable function pointers, falling
 * back to the steady clock and the environment while a pointer is null.
 */
#include "audio/sound_clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace drev::audio {
namespace {

std::atomic<SoundClockSource> g_clock{nullptr};
std::atomic<SoundTunableLookup> g_tunables{nullptr};

}  // namespace

int64_t SoundClockNs() {
  // The pointer is loaded once, so a concurrent reset to null cannot come between the test and the
  // call.
  if (SoundClockSource source = g_clock.load(std::memory_order_acquire)) return source();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double SoundClockMs() { return double(SoundClockNs()) / 1e6; }

void SetSoundClockSource(SoundClockSource source) { g_clock.store(source, std::memory_order_release); }

void SetSoundTunableLookup(SoundTunableLookup lookup) {
  g_tunables.store(lookup, std::memory_order_release);
}

const char* SoundTunable(const char* name) {
  if (SoundTunableLookup lookup = g_tunables.load(std::memory_order_acquire)) return lookup(name);
  return std::getenv(name);
}

}  // namespace drev::audio
