/*
 * Feeds generated MP3 frames, noise and an encoded tone to the decoder and checks the PCM data
 * that comes back. Silent frames have a known length, a frame count times kMp3FrameSamples, so
 * they show which frames were kept and that none was trimmed. One case wraps the frames in a WAVE
 * file and goes through DecodeWavFile instead. The tone is the one case with audible content; it
 * needs an external encoder and is skipped without it.
 */
#include "audio/mp3_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/wav_decoder.h"
#include "support/audio/mp3_fixture.h"
#include "support/audio/wav_writer.h"

namespace drev::audio {
namespace {

using test::kMp3FrameSamples;
using test::SilentMp3Frames;

// Takes its first argument by value, so nested calls extend their own copy.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Mp3Decoder, SilentFramesGiveWholeFramesAtTheirLayout) {
  struct Case {
    uint32_t rate;
    uint32_t channels;
    uint32_t frames;
  };
  for (const Case& c : {Case{44100, 1, 10}, Case{48000, 2, 4}, Case{32000, 1, 1}}) {
    SCOPED_TRACE(c.rate);
    const auto mp3 = SilentMp3Frames(c.rate, c.channels, c.frames);
    WavData d;
    ASSERT_TRUE(DecodeMp3Data(mp3.data(), mp3.size(), d));
    EXPECT_EQ(d.sample_rate, c.rate);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.bits_per_sample, 16);
    // No gapless trimming: every frame counts in full.
    EXPECT_EQ(d.FrameCount(), uint64_t(c.frames) * kMp3FrameSamples);
    for (uint8_t b : d.data) ASSERT_EQ(b, 0);
  }
}

TEST(Mp3Decoder, FramesOfAnotherLayoutAreSkipped) {
  // Mono 44.1 kHz, then stereo 48 kHz, then mono 44.1 kHz again.
  const auto mp3 = Concat(Concat(SilentMp3Frames(44100, 1, 6), SilentMp3Frames(48000, 2, 5)),
                          SilentMp3Frames(44100, 1, 3));
  WavData d;
  ASSERT_TRUE(DecodeMp3Data(mp3.data(), mp3.size(), d));
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.sample_rate, 44100u);
  EXPECT_EQ(d.data.size() % 2, 0u);
  // The first frame's layout decides: 6 + 3 mono frames are kept and the 5 stereo frames between
  // them add no samples.
  EXPECT_EQ(d.FrameCount(), 9u * kMp3FrameSamples);
}

TEST(Mp3Decoder, GarbageIsRefused) {
  std::vector<uint8_t> noise(5000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 37) ^ 0x5A);
  // A frame header starts with eleven set bits, so it cannot begin without a 0xFF byte.
  for (auto& b : noise) if (b == 0xFF) b = 0x7F;  // no sync words at all
  WavData d;
  EXPECT_FALSE(DecodeMp3Data(noise.data(), noise.size(), d));
  EXPECT_FALSE(DecodeMp3Data(nullptr, 0, d));
}

TEST(Mp3Decoder, WaveTag55CarriesFramesThroughTheFileReader) {
  const auto mp3 = SilentMp3Frames(44100, 2, 3);
  // Format tag 0x55 marks MP3 data; 3456 is the sample count of 3 frames of 1152.
  const auto file = test::WavWriter().Fmt(0x55, 2, 44100, 0, 1).Fact(3456).Data(mp3).Bytes();
  WavData d;
  ASSERT_TRUE(DecodeWavFile(file.data(), file.size(), d));
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.FrameCount(), 3u * kMp3FrameSamples);
}

TEST(Mp3Decoder, LameEncodedToneKeepsRateLengthAndPitch) {
  const uint32_t rate = 44100;
  std::vector<int16_t> pcm(rate);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * i / rate)));
  const auto mp3 = test::LameEncode(pcm, rate, 1);
  if (!mp3) GTEST_SKIP() << "lame is not installed";
  WavData d;
  ASSERT_TRUE(DecodeMp3Data(mp3->data(), mp3->size(), d));
  EXPECT_EQ(d.sample_rate, rate);
  EXPECT_EQ(d.channels, 1);
  // Encoder delay and padding stay in: a whole number of frames, at least the input.
  EXPECT_EQ(d.FrameCount() % kMp3FrameSamples, 0u);
  EXPECT_GE(d.FrameCount(), pcm.size());
  EXPECT_LE(d.FrameCount(), pcm.size() + 3 * kMp3FrameSamples);
  std::vector<int16_t> out(d.FrameCount());
  // The decoder delivers bytes; copying them avoids reading a byte buffer through an int16_t
  // pointer.
  std::memcpy(out.data(), d.data.data(), out.size() * 2);
  int crossings = 0;
  int16_t peak = 0;
  // The start at 5000 leaves out the encoder delay and the onset of the tone.
  for (size_t i = 5000; i < 5000 + rate / 4; ++i) {
    // Only upward crossings count, one per cycle: 440 / 4 = 110.
    crossings += out[i - 1] < 0 && out[i] >= 0;
    peak = std::max<int16_t>(peak, out[i]);
  }
  EXPECT_NEAR(crossings, 110, 2);  // 440 Hz over a quarter second
  EXPECT_NEAR(peak, 12000, 1200);
}

}  // namespace
}  // namespace drev::audio
