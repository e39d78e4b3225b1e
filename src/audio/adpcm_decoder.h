#pragma once
// IMA ADPCM (WAVE format 0x11) to 16-bit PCM.
#include <cstddef>
#include <cstdint>

#include "audio/wav_data.h"

namespace drev::audio {

// The standard IMA ADPCM step sizes, by step index 0 to 88.
inline constexpr int16_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Step-index change per nibble magnitude (the nibble's low three bits).
inline constexpr int kImaIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Most samples per channel that one block of `block_align` bytes can carry: the
// header sample plus two per payload byte. 0 when the block cannot hold a header.
uint32_t ImaAdpcmMaxSamplesPerBlock(uint32_t block_align, uint32_t channels);

// Decodes the data chunk into out.data and sets bits to 16; channels and rate are
// the caller's. `fact_samples` (per channel, 0 when absent) cuts the output.
// Refuses a samples-per-block count the block align cannot hold.
bool ImaAdpcmDecoder(const uint8_t* bytes, size_t count, uint32_t channels, uint32_t block_align,
                     uint32_t samples_per_block, uint32_t fact_samples, WavData& out);

}  // namespace drev::audio
