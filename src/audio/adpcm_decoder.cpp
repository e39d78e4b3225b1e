/*
 * Decodes IMA ADPCM blocks one after another into interleaved 16-bit samples. Each block header
 * restarts the predictor and step index of its channels, so no decoder state passes from one block
 * to the next. Samples gather in a local vector and reach the output, as little-endian bytes, only
 * once there is something to return; a refused input leaves the output untouched.
 */
#include "audio/adpcm_decoder.h"

#include <algorithm>

namespace drev::audio {
namespace {

struct ChannelState {
  int predictor = 0;
  int index = 0;

  // Bits 0 to 2 add fractions of the step and bit 3 is the sign. From a zero state, nibble 7 gives
  // 0 + 1 + 3 + 7 = 11 and moves the index to 8. The clamp on the index keeps the next table
  // lookup in range.
  int16_t Step(uint8_t nibble) {
    const int step = kImaStepTable[index];
    int diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    if (nibble & 8) diff = -diff;
    predictor = std::clamp(predictor + diff, -32768, 32767);
    index = std::clamp(index + kImaIndexAdjust[nibble & 7], 0, 88);
    return int16_t(predictor);
  }
};

}  // namespace

uint32_t ImaAdpcmMaxSamplesPerBlock(uint32_t block_align, uint32_t channels) {
  if (channels == 0 || block_align <= 4 * channels) return 0;
  // A 256-byte mono block gives (256 - 4) * 2 + 1 = 505, as does a 512-byte stereo block.
  return (block_align / channels - 4) * 2 + 1;
}

bool ImaAdpcmDecoder(const uint8_t* bytes, size_t count, uint32_t channels, uint32_t block_align,
                     uint32_t samples_per_block, uint32_t fact_samples, WavData& out) {
  if (!bytes || (channels != 1 && channels != 2)) return false;
  const uint32_t max_spb = ImaAdpcmMaxSamplesPerBlock(block_align, channels);
  // The header's count sizes the output; one the block cannot carry is a corrupt file.
  if (max_spb == 0 || samples_per_block == 0 || samples_per_block > max_spb) return false;

  std::vector<int16_t> samples;
  samples.reserve(size_t(channels) * (count / block_align + 1) * samples_per_block);
  std::vector<int16_t> block;
  block.reserve(size_t(max_spb) * channels);

  const size_t header_bytes = 4 * channels;
  // A short block ends the loop, so pos never passes count and the unsigned subtraction cannot
  // wrap.
  for (size_t pos = 0; count - pos >= header_bytes; pos += block_align) {
    const size_t avail = std::min<size_t>(block_align, count - pos);
    const uint8_t* p = bytes + pos;
    ChannelState state[2];
    block.clear();
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* h = p + 4 * c;
      state[c].predictor = int16_t(uint16_t(h[0] | (h[1] << 8)));
      state[c].index = std::min<int>(h[2], 88);
      block.push_back(int16_t(state[c].predictor));
    }
    const uint8_t* body = p + header_bytes;
    const size_t body_len = avail - header_bytes;
    if (channels == 1) {
      for (size_t i = 0; i < body_len; ++i) {
        block.push_back(state[0].Step(body[i] & 0x0F));
        block.push_back(state[0].Step(body[i] >> 4));
      }
    } else {
      // Stereo payload alternates four bytes (eight samples) per channel; an incomplete group at
      // the end is dropped.
      for (size_t g = 0; g + 8 <= body_len; g += 8) {
        int16_t lr[2][8];
        for (int c = 0; c < 2; ++c) {
          for (int i = 0; i < 4; ++i) {
            const uint8_t b = body[g + 4 * c + i];
            lr[c][2 * i] = state[c].Step(b & 0x0F);
            lr[c][2 * i + 1] = state[c].Step(b >> 4);
          }
        }
        for (int i = 0; i < 8; ++i) {
          block.push_back(lr[0][i]);
          block.push_back(lr[1][i]);
        }
      }
    }
    // A short last block keeps what it has; a full one is cut to the header's count.
    const size_t keep = std::min<size_t>(block.size(), size_t(samples_per_block) * channels);
    samples.insert(samples.end(), block.begin(), block.begin() + keep);
    if (avail < block_align) break;
  }

  if (fact_samples != 0 && samples.size() > size_t(fact_samples) * channels) {
    samples.resize(size_t(fact_samples) * channels);
  }
  if (samples.empty()) return false;
  out.bits_per_sample = 16;
  out.data.resize(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint16_t v = uint16_t(samples[i]);
    out.data[2 * i] = uint8_t(v & 0xFF);
    out.data[2 * i + 1] = uint8_t(v >> 8);
  }
  return true;
}

}  // namespace drev::audio
