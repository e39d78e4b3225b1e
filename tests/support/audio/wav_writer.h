#pragma once
// Builds RIFF WAVE files in memory for tests: any chunk order, odd sizes with their
// pad byte, size fields that lie, cut-off endings.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

class WavWriter {
 public:
  // A "fmt " chunk of 16 bytes (plus extra bytes when given).
  WavWriter& Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t block_align,
                 const std::vector<uint8_t>& extra = {});
  WavWriter& PcmFmt(uint16_t channels, uint32_t rate, uint16_t bits);
  // IMA ADPCM format with the two-byte extension carrying samples per block
  // (omitted when samples_per_block is 0).
  WavWriter& ImaFmt(uint16_t channels, uint32_t rate, uint16_t block_align, uint16_t samples_per_block);
  WavWriter& Fact(uint32_t samples);
  // Any chunk; an odd payload gets its pad byte.
  WavWriter& Chunk(const std::string& tag, const std::vector<uint8_t>& payload);
  // A data chunk whose size field says `claimed_size` (the payload's size when ~0u).
  WavWriter& Data(const std::vector<uint8_t>& payload, uint32_t claimed_size = ~0u);

  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint8_t> body_;
};

// A whole PCM file: fmt then data.
std::vector<uint8_t> PcmWav(uint16_t channels, uint32_t rate, uint16_t bits,
                            const std::vector<uint8_t>& samples);
// 16-bit samples as little-endian bytes.
std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples);

}  // namespace drev::test
