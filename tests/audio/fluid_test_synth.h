#pragma once
// A FluidSynth synthesiser for the tests that load written SoundFonts (from memory):
// 44100 Hz, no reverb or chorus, no audio driver and no log output; freed with the
// object.
#include <fluidsynth.h>

#include <cstdint>
#include <vector>

#include "audio/soundfont_memory.h"

namespace drev::test {

class FluidTestSynth {
 public:
  static constexpr int kRate = 44100;

  FluidTestSynth() {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    synth_ = new_fluid_synth(settings_);
    audio::AddSoundFontMemoryLoader(settings_, synth_);
  }
  ~FluidTestSynth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  FluidTestSynth(const FluidTestSynth&) = delete;
  FluidTestSynth& operator=(const FluidTestSynth&) = delete;

  fluid_synth_t* get() const { return synth_; }
  // The SoundFont's id, or -1 when FluidSynth refuses the image.
  int Load(const std::vector<uint8_t>& image) {
    return audio::LoadSoundFontImage(synth_, image.data(), image.size(), true);
  }
  // Renders the next frames and returns the left channel.
  std::vector<float> RenderLeft(int frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    fluid_synth_write_float(synth_, frames, left.data(), 0, 1, right.data(), 0, 1);
    return left;
  }

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
};

// The pitch of a rendered tone from its rising zero crossings.
inline double ZeroCrossingHz(const std::vector<float>& samples, int rate) {
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  return crossings * double(rate) / double(samples.size());
}

}  // namespace drev::test
