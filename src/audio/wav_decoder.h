#pragma once
// RIFF WAVE reader: PCM is copied, IMA ADPCM and MPEG audio are decoded to 16 bits.
#include <cstddef>
#include <cstdint>

#include "audio/wav_data.h"

namespace drev::audio {

// WAVE format tags the reader accepts.
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

// Resets `out`, then fills it from one WAVE file. True only when samples came out;
// after false `out` may hold a partial header and is to be discarded.
bool DecodeWavFile(const uint8_t* bytes, size_t count, WavData& out);

}  // namespace drev::audio
