#pragma once
// MPEG audio frames (as carried in WAVE format 0x55) to 16-bit PCM.
#include <cstddef>
#include <cstdint>

#include "audio/wav_data.h"

namespace drev::audio {

// Decodes every frame; the first frame that yields samples fixes channels and rate,
// and later frames of another layout are skipped. Fills channels, rate, bits (16)
// and data; false when nothing decodable was found.
bool DecodeMp3Data(const uint8_t* bytes, size_t count, WavData& out);

}  // namespace drev::audio
