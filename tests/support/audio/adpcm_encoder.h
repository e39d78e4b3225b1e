#pragma once
// A plain IMA ADPCM encoder (WAVE format 0x11 block layout) for test fixtures.
#include <cstdint>
#include <vector>

namespace drev::test {

// Encodes interleaved 16-bit samples into whole blocks; the last block is padded
// with repeats of the final sample. The stereo payload must come in 8-byte groups,
// so block_align - 8 must be a multiple of 8 for two channels.
// `decoded`, when given, receives what a correct decoder must output for the
// blocks (interleaved, padding included).
std::vector<uint8_t> EncodeImaAdpcm(const std::vector<int16_t>& interleaved, uint32_t channels,
                                    uint32_t block_align, std::vector<int16_t>* decoded = nullptr);

}  // namespace drev::test
