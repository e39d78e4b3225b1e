#pragma once
// IMA ADPCM (WAVE format 0x11) to 16-bit PCM.
#include <cstddef>
#include <cstdint>

#include "audio/wav_data.h"

namespace drev::audio {

// Most samples per channel that one block of `block_align` bytes can carry: the
// header sample plus two per payload byte. 0 when the block cannot hold a header.
uint32_t ImaAdpcmMaxSamplesPerBlock(uint32_t block_align, uint32_t channels);

// Decodes the data chunk into out.data and sets bits to 16; channels and rate are
// the caller's. `fact_samples` (per channel, 0 when absent) cuts the output.
// Refuses a samples-per-block count the block align cannot hold.
bool ImaAdpcmDecoder(const uint8_t* bytes, size_t count, uint32_t channels, uint32_t block_align,
                     uint32_t samples_per_block, uint32_t fact_samples, WavData& out);

}  // namespace drev::audio
