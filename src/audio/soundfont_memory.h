#pragma once
// SoundFont images handed to FluidSynth straight from memory: a loader with memory
// callbacks is added to each synthesiser, so no font is ever written to disk where
// another process could read, replace or race it on its way in.
#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>

namespace drev::audio {

// Adds the memory loader to a synthesiser; call once, before any font is loaded.
bool AddSoundFontMemoryLoader(fluid_settings_t* settings, fluid_synth_t* synth);

// Loads an image through that loader: the font's id, or -1 when FluidSynth refuses
// it. The image only has to live for the call (sample data is read whole at load).
int LoadSoundFontImage(fluid_synth_t* synth, const uint8_t* data, size_t size, bool resetPresets);

}  // namespace drev::audio
