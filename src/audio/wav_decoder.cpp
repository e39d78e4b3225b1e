/*
 * Walks the chunks of a RIFF WAVE image and turns the first data chunk into samples. The format
 * chunk has to come before the data, since it selects the decoder and its block layout; a fact
 * chunk counts only if it also comes first. Unknown chunks are stepped over, and the walk ends at
 * the data chunk, at a refused format or at the end of the bytes.
 */
#include "audio/wav_decoder.h"

#include <cstring>

#include "audio/adpcm_decoder.h"
#include "audio/mp3_decoder.h"
#include "engine/assets/byte_reader.h"

namespace drev::audio {
namespace {

bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

struct FormatChunk {
  bool valid = false;
  uint16_t tag = 0;
  uint16_t block_align = 0;
  uint32_t samples_per_block = 0;
};

// Reads one "fmt " chunk; false refuses the file.
bool ReadFormat(const uint8_t* bytes, size_t count, size_t payload, uint32_t size, FormatChunk& fmt,
                WavData& out) {
  // The declared size and the bytes really present are both tested, as either can be too small for
  // the 16 bytes read below.
  if (size < 16 || payload + 16 > count) return false;
  assets::ByteReader r(bytes + payload, count - payload);
  const uint16_t tag = r.u16();
  const uint16_t channels = r.u16();
  const uint32_t rate = r.u32();
  r.skip(4);  // average bytes per second
  const uint16_t block_align = r.u16();
  const uint16_t bits = r.u16();

  fmt = FormatChunk{};
  fmt.tag = tag;
  fmt.block_align = block_align;
  switch (tag) {
    case kWaveFormatPcm:
      out.channels = channels;
      out.sample_rate = rate;
      out.bits_per_sample = bits;
      if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0) return false;
      break;
    case kWaveFormatImaAdpcm: {
      out.channels = channels;
      out.sample_rate = rate;
      // A block starts with 4 header bytes per channel, so one no larger than that holds no packed
      // samples, and the count derived below would have nothing to work on.
      if ((channels != 1 && channels != 2) || rate == 0 || bits != 4 ||
          block_align <= 4u * channels) {
        return false;
      }
      uint32_t spb = 0;
      if (size >= 20 && payload + 20 <= count) {
        r.skip(2);  // cbSize
        spb = r.u16();
      }
      // Each channel has one sample in its header and two in each further byte: 256 bytes mono
      // give (256 - 4) * 2 + 1 = 505, and so do 512 bytes stereo.
      if (spb == 0) spb = (uint32_t(block_align) / channels - 4) * 2 + 1;
      fmt.samples_per_block = spb;
      break;
    }
    case kWaveFormatMpegLayer3:
      break;  // the frames carry their own layout
    default:
      return false;
  }
  fmt.valid = true;
  return true;
}

}  // namespace

bool DecodeWavFile(const uint8_t* bytes, size_t count, WavData& out) {
  out = WavData{};
  if (!bytes || count < 44 || !TagIs(bytes, "RIFF") || !TagIs(bytes + 8, "WAVE")) return false;

  FormatChunk fmt;
  uint32_t fact_samples = 0;
  uint64_t offset = 12;
  while (offset + 8 <= count) {
    const uint8_t* header = bytes + offset;
    uint32_t size = 0;
    std::memcpy(&size, header + 4, 4);
    // The loop condition keeps payload at or below count, so count - payload cannot wrap.
    const size_t payload = size_t(offset + 8);

    if (TagIs(header, "fmt ")) {
      if (!ReadFormat(bytes, count, payload, size, fmt, out)) return false;
    } else if (TagIs(header, "fact")) {
      if (size >= 4 && payload + 4 <= count) std::memcpy(&fact_samples, bytes + payload, 4);
    } else if (TagIs(header, "data")) {
      if (!fmt.valid) return false;
      // A cut-off last chunk is taken as far as it goes.
      size_t length = size;
      if (length > count - payload) length = count - payload;
      const uint8_t* data = bytes + payload;
      switch (fmt.tag) {
        case kWaveFormatPcm: {
          // A file cut mid-frame would otherwise leave a torn last frame that the
          // upload rejects; keep whole frames only.
          const size_t frame = out.FrameBytes();
          // ReadFormat accepted the channels and bits, so frame is not zero. With 4-byte frames,
          // 10 bytes keep 8.
          out.data.assign(data, data + (length - length % frame));
          break;
        }
        case kWaveFormatImaAdpcm:
          if (!ImaAdpcmDecoder(data, length, out.channels, fmt.block_align, fmt.samples_per_block,
                               fact_samples, out)) {
            return false;
          }
          break;
        case kWaveFormatMpegLayer3:
          if (!DecodeMp3Data(data, length, out)) return false;
          break;
      }
      return !out.data.empty();
    }
    // Chunks are padded to an even length: a size of 5 moves on by 14. The 64-bit sum keeps a huge
    // declared size from wrapping back into the file.
    offset += 8 + uint64_t(size) + (size & 1u);
  }
  return false;
}

}  // namespace drev::audio
