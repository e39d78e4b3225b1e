#include "audio/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/wav_decoder.h"
#include "support/audio/adpcm_encoder.h"
#include "support/audio/wav_writer.h"

namespace drev::audio {
namespace {

std::vector<int16_t> Samples(const WavData& d) {
  std::vector<int16_t> s(d.data.size() / 2);
  std::memcpy(s.data(), d.data.data(), s.size() * 2);
  return s;
}

// A mono block: predictor, step index, reserved, then the payload bytes.
std::vector<uint8_t> MonoBlock(int16_t predictor, uint8_t index, std::vector<uint8_t> payload) {
  std::vector<uint8_t> b;
  b.reserve(4 + payload.size());
  b.push_back(uint8_t(uint16_t(predictor)));
  b.push_back(uint8_t(uint16_t(predictor) >> 8));
  b.push_back(index);
  b.push_back(0);
  for (uint8_t v : payload) b.push_back(v);
  return b;
}

TEST(ImaAdpcm, HandComputedNibbles) {
  // Index 0 (step 7): nibble 7 adds 0+1+3+7 = 11 and moves the index to 8 (step 16);
  // nibble 0 then adds 16>>3 = 2. At index 88 (step 32767) nibble 0 adds 4095 and
  // moves to index 87 (step 29794, which adds 3724).
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::vector<int16_t> expect;
  };
  const std::vector<Case> cases = {
      {"positive steps", MonoBlock(0, 0, {0x07}), {0, 11, 13}},
      {"negative steps", MonoBlock(0, 0, {0x8F}), {0, -11, -13}},
      {"clamps at the bottom", MonoBlock(-32000, 88, {0xFF}), {-32000, -32768, -32768}},
      {"index above 88 is used as 88", MonoBlock(0, 100, {0x00}), {0, 4095, 4095 + 3724}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavData d;
    ASSERT_TRUE(ImaAdpcmDecoder(c.block.data(), c.block.size(), 1, uint32_t(c.block.size()), 3, 0, d));
    EXPECT_EQ(d.bits_per_sample, 16);
    EXPECT_EQ(Samples(d), c.expect);
  }
}

TEST(ImaAdpcm, BlockSizesAndFactCount) {
  const auto pcm = std::vector<int16_t>(505 * 2, 0);
  const auto data = test::EncodeImaAdpcm(pcm, 1, 256);
  ASSERT_EQ(data.size(), 512u);
  struct Case {
    const char* name;
    uint16_t spb_in_header;
    uint32_t fact;
    size_t expect_samples;
  };
  const std::vector<Case> cases = {
      {"samples per block from block align", 0, 0, 1010},
      {"samples per block from the header", 505, 0, 1010},
      {"smaller samples per block cuts each block", 300, 0, 600},
      {"fact count cuts the tail", 0, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = test::WavWriter().ImaFmt(1, 22050, 256, c.spb_in_header);
    if (c.fact) w.Fact(c.fact);
    const auto file = w.Data(data).Bytes();
    WavData d;
    ASSERT_TRUE(DecodeWavFile(file.data(), file.size(), d));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.sample_rate, 22050u);
    EXPECT_EQ(d.data.size() / 2, c.expect_samples);
  }
}

TEST(ImaAdpcm, DecodesWhatTheEncoderReconstructsMonoAndStereo) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    const uint32_t block_align = channels == 1 ? 256 : 520;
    std::vector<int16_t> pcm;
    const size_t frames = 3000;
    for (size_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < channels; ++c) {
        pcm.push_back(int16_t(std::lround(8000 * std::sin(2 * M_PI * (440.0 + 220 * c) * f / 22050))));
      }
    }
    std::vector<int16_t> expect;
    const auto data = test::EncodeImaAdpcm(pcm, channels, block_align, &expect);
    expect.resize(pcm.size());  // the fact count cuts the padding of the last block
    const uint32_t spb = ImaAdpcmMaxSamplesPerBlock(block_align, channels);
    const auto file = test::WavWriter().ImaFmt(uint16_t(channels), 22050, uint16_t(block_align), uint16_t(spb))
                          .Fact(uint32_t(frames)).Data(data).Bytes();
    WavData d;
    ASSERT_TRUE(DecodeWavFile(file.data(), file.size(), d));
    ASSERT_EQ(d.channels, channels);
    EXPECT_EQ(Samples(d), expect);
    // And the codec really carried the tone: close to the input past the first block's ramp.
    const auto out = Samples(d);
    double err = 0;
    for (size_t i = 64; i < out.size(); ++i) err = std::max(err, std::abs(double(out[i]) - pcm[i]));
    EXPECT_LT(err, 1500.0);
  }
}

TEST(ImaAdpcm, ShortLastBlockAndTrailingBytes) {
  // Second block: a header plus 2 payload bytes; a third fragment shorter than a header.
  std::vector<uint8_t> data = MonoBlock(5, 0, std::vector<uint8_t>(12, 0));
  const auto second = MonoBlock(-5, 0, {0x00, 0x00});
  data.insert(data.end(), second.begin(), second.end());
  WavData d;
  ASSERT_TRUE(ImaAdpcmDecoder(data.data(), data.size(), 1, 16, 25, 0, d));
  EXPECT_EQ(d.data.size() / 2, 25u + 5u);

  // Stereo: bytes that do not fill an 8-byte group are ignored.
  std::vector<uint8_t> st = {1, 0, 0, 0, 2, 0, 0, 0};
  st.insert(st.end(), 8 + 3, 0);
  WavData s;
  ASSERT_TRUE(ImaAdpcmDecoder(st.data(), st.size(), 2, 19, 9, 0, s));
  EXPECT_EQ(s.data.size() / 2, 18u);
  EXPECT_EQ(Samples(s)[0], 1);
  EXPECT_EQ(Samples(s)[1], 2);
}

TEST(ImaAdpcm, RefusesHeadersTheBlocksCannotHold) {
  const auto data = test::EncodeImaAdpcm(std::vector<int16_t>(505, 0), 1, 256);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const std::vector<Case> cases = {
      // 256-byte mono blocks carry at most 505 samples; 60000 would size the output
      // by the header's word rather than by the data.
      {"samples per block beyond the block", test::WavWriter().ImaFmt(1, 22050, 256, 60000).Data(data).Bytes()},
      {"block align without room for a header", test::WavWriter().ImaFmt(2, 22050, 8, 0).Data(data).Bytes()},
      {"bits other than 4", test::WavWriter().Fmt(0x11, 1, 22050, 8, 256).Data(data).Bytes()},
      {"3 channels", test::WavWriter().ImaFmt(3, 22050, 256, 0).Data(data).Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavData d;
    EXPECT_FALSE(DecodeWavFile(c.file.data(), c.file.size(), d));
  }
  EXPECT_EQ(ImaAdpcmMaxSamplesPerBlock(256, 1), 505u);
  EXPECT_EQ(ImaAdpcmMaxSamplesPerBlock(2048, 2), 2041u);
  EXPECT_EQ(ImaAdpcmMaxSamplesPerBlock(8, 2), 0u);
}

}  // namespace
}  // namespace drev::audio
