/*
 * Compresses 16-bit PCM to 4-bit codes while running the decoder's reconstruction alongside.
 * Encoder quantises one sample at a time against its predictor and moves predictor and step index
 * as a decoder would. EncodeImaAdpcm restates both in each block header, so a block decodes
 * without its predecessors, although the index itself carries over between blocks. The optional
 * decoded output is gathered from those same predictor values.
 */
#include "support/audio/adpcm_encoder.h"

#include <algorithm>

#include "audio/adpcm_decoder.h"

namespace drev::test {
namespace {

struct Encoder {
  int predictor = 0;
  int index = 0;

  // Bit 8 is the sign and bits 4, 2 and 1 stand for the step, its half and its quarter. With step
  // 7, predictor 0 and sample 10, the code is 4 | 2 = 6 and delta is 7 + 3 = 10.
  uint8_t Encode(int sample) {
    int step = audio::kImaStepTable[index];
    int diff = sample - predictor;
    uint8_t nibble = 0;
    if (diff < 0) {
      nibble = 8;
      diff = -diff;
    }
    int delta = step >> 3;
    if (diff >= step) { nibble |= 4; diff -= step; delta += step; }
    step >>= 1;
    if (diff >= step) { nibble |= 2; diff -= step; delta += step; }
    step >>= 1;
    if (diff >= step) { nibble |= 1; delta += step; }
    predictor = std::clamp(predictor + ((nibble & 8) ? -delta : delta), -32768, 32767);
    index = std::clamp(index + audio::kImaIndexAdjust[nibble & 7], 0, 88);
    return nibble;
  }
};

}  // namespace

std::vector<uint8_t> EncodeImaAdpcm(const std::vector<int16_t>& interleaved, uint32_t channels,
                                    uint32_t block_align, std::vector<int16_t>* decoded) {
  const uint32_t spb = audio::ImaAdpcmMaxSamplesPerBlock(block_align, channels);
  const size_t frames = interleaved.size() / channels;
  auto at = [&](size_t frame, uint32_t c) -> int {
    if (frames == 0) return 0;
    return interleaved[std::min(frame, frames - 1) * channels + c];
  };
  std::vector<uint8_t> out;
  Encoder enc[2];
  if (decoded) decoded->clear();
  std::vector<int16_t> block[2];
  for (size_t first = 0; first < frames; first += spb) {
    for (uint32_t c = 0; c < channels; ++c) {
      // The header stores this sample exactly, which drops accumulated error; the payload loops
      // therefore start at frame 1.
      enc[c].predictor = at(first, c);
      block[c].assign(1, int16_t(enc[c].predictor));
      const uint16_t p = uint16_t(int16_t(enc[c].predictor));
      out.push_back(uint8_t(p));
      out.push_back(uint8_t(p >> 8));
      out.push_back(uint8_t(enc[c].index));
      out.push_back(0);
    }
    if (channels == 1) {
      for (uint32_t i = 1; i < spb; i += 2) {
        const uint8_t lo = enc[0].Encode(at(first + i, 0));
        block[0].push_back(int16_t(enc[0].predictor));
        const uint8_t hi = enc[0].Encode(at(first + i + 1, 0));
        block[0].push_back(int16_t(enc[0].predictor));
        out.push_back(uint8_t(lo | (hi << 4)));
      }
    } else {
      // Stereo alternates four bytes (eight samples) per channel, with the earlier sample in the
      // low nibble.
      for (uint32_t i = 1; i + 8 <= spb; i += 8) {
        for (uint32_t c = 0; c < 2; ++c) {
          for (uint32_t k = 0; k < 8; k += 2) {
            const uint8_t lo = enc[c].Encode(at(first + i + k, c));
            block[c].push_back(int16_t(enc[c].predictor));
            const uint8_t hi = enc[c].Encode(at(first + i + k + 1, c));
            block[c].push_back(int16_t(enc[c].predictor));
            out.push_back(uint8_t(lo | (hi << 4)));
          }
        }
      }
    }
    if (decoded) {
      for (size_t i = 0; i < block[0].size(); ++i) {
        for (uint32_t c = 0; c < channels; ++c) decoded->push_back(block[c][i]);
      }
    }
  }
  return out;
}

}  // namespace drev::test
