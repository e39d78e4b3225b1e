#pragma once
// Decoded sound data as the sound system uploads it, shared by reference counting
// between the cache, the voices playing it and the front's level queries.
#include <cstdint>
#include <memory>
#include <vector>

namespace drev::audio {

struct WavData {
  uint16_t channels = 0;        // 1 or 2
  uint32_t sample_rate = 0;     // Hz
  uint16_t bits_per_sample = 0; // 8 (unsigned, 128 is silence) or 16 (signed little-endian)
  std::vector<uint8_t> data;    // interleaved samples

  uint32_t FrameBytes() const { return uint32_t(channels) * (bits_per_sample / 8u); }
  uint64_t FrameCount() const { return FrameBytes() ? data.size() / FrameBytes() : 0; }
};

using WavDataRef = std::shared_ptr<const WavData>;

}  // namespace drev::audio
