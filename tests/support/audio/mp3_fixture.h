#pragma once
// MPEG audio for test fixtures: silent MPEG-1 Layer III frames written by hand (no
// encoder needed), and real encodes through the `lame` command when it is installed.
#include <cstdint>
#include <optional>
#include <vector>

namespace drev::test {

inline constexpr uint32_t kMp3FrameSamples = 1152;  // per channel, MPEG-1 Layer III

// `count` frames at 128 kbit/s with all-zero side information: each decodes to
// 1152 silent samples per channel. Rates 32000, 44100 or 48000; 1 or 2 channels.
std::vector<uint8_t> SilentMp3Frames(uint32_t rate, uint32_t channels, uint32_t count);

// Encodes interleaved 16-bit PCM with `lame` (no info tag); nullopt when lame is
// missing or fails.
std::optional<std::vector<uint8_t>> LameEncode(const std::vector<int16_t>& interleaved, uint32_t rate,
                                               uint32_t channels);

}  // namespace drev::test
