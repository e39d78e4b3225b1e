/*
 * Assembles WAVE files chunk by chunk in body_, in the order the calls are made, and adds the RIFF
 * header only in Bytes. The format helpers compute their fields and pass through Fmt to Chunk,
 * which writes true sizes and pads odd payloads. Data is the exception: it can claim a false size.
 * Bytes leaves the body as it is, so more chunks can follow and it can be called again.
 */
#include "support/audio/wav_writer.h"

#include <cstring>

namespace drev::test {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& out, const std::string& tag) {
  // Short tags are filled with spaces and long ones cut, so a tag takes exactly 4 bytes.
  for (size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? uint8_t(tag[i]) : uint8_t(' '));
}

}  // namespace

WavWriter& WavWriter::Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                          uint16_t block_align, const std::vector<uint8_t>& extra) {
  std::vector<uint8_t> p;
  Put16(p, tag);
  Put16(p, channels);
  Put32(p, rate);
  Put32(p, rate * block_align);
  Put16(p, block_align);
  Put16(p, bits);
  p.insert(p.end(), extra.begin(), extra.end());
  return Chunk("fmt ", p);
}

WavWriter& WavWriter::PcmFmt(uint16_t channels, uint32_t rate, uint16_t bits) {
  // For 16-bit stereo the block is 2 * 16 / 8 = 4 bytes, which Fmt turns into 176400 bytes per
  // second at 44100 Hz.
  return Fmt(1, channels, rate, bits, uint16_t(channels * bits / 8));
}

WavWriter& WavWriter::ImaFmt(uint16_t channels, uint32_t rate, uint16_t block_align,
                             uint16_t samples_per_block) {
  std::vector<uint8_t> extra;
  if (samples_per_block) {
    // The 2 is the length of the extension that follows it, making the chunk 20 bytes long.
    Put16(extra, 2);
    Put16(extra, samples_per_block);
  }
  return Fmt(0x11, channels, rate, 4, block_align, extra);
}

WavWriter& WavWriter::Fact(uint32_t samples) {
  std::vector<uint8_t> p;
  Put32(p, samples);
  return Chunk("fact", p);
}

WavWriter& WavWriter::Chunk(const std::string& tag, const std::vector<uint8_t>& payload) {
  PutTag(body_, tag);
  Put32(body_, uint32_t(payload.size()));
  body_.insert(body_.end(), payload.begin(), payload.end());
  if (payload.size() & 1) body_.push_back(0);
  return *this;
}

WavWriter& WavWriter::Data(const std::vector<uint8_t>& payload, uint32_t claimed_size) {
  PutTag(body_, "data");
  Put32(body_, claimed_size == ~0u ? uint32_t(payload.size()) : claimed_size);
  body_.insert(body_.end(), payload.begin(), payload.end());
  // With an explicit size no pad byte is added, even for an odd payload, so the file can end right
  // at the last payload byte. ~0u itself cannot be claimed, as it means the real size.
  if (claimed_size == ~0u && (payload.size() & 1)) body_.push_back(0);
  return *this;
}

std::vector<uint8_t> WavWriter::Bytes() const {
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  // The extra 4 is the "WAVE" tag. PcmWav with 4 sample bytes has a body of 24 + 12 = 36, so the
  // field says 40 and the file is 48 bytes. It follows the bytes really written, whatever Data
  // claimed.
  Put32(out, uint32_t(body_.size() + 4));
  PutTag(out, "WAVE");
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

std::vector<uint8_t> PcmWav(uint16_t channels, uint32_t rate, uint16_t bits,
                            const std::vector<uint8_t>& samples) {
  return WavWriter().PcmFmt(channels, rate, bits).Data(samples).Bytes();
}

std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  // Copies the samples as they lie in memory, which is little-endian on a little-endian machine.
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

}  // namespace drev::test
