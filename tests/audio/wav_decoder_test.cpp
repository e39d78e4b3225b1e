/*
 * Builds WAV images in memory and checks what the decoder makes of them: exact sample bytes for
 * PCM, a walk over unrelated chunks, and a refusal for layouts it does not take. The decoder reads
 * the chunks in order, so a format chunk has to come before the data it describes. Success
 * promises at least one whole frame, and the damage test holds cut PCM, IMA ADPCM and MP3 files to
 * that.
 */
#include "audio/wav_decoder.h"

#include <gtest/gtest.h>

#include "support/audio/adpcm_encoder.h"
#include "support/audio/mp3_fixture.h"
#include "support/audio/wav_writer.h"

namespace drev::audio {
namespace {

using test::Pcm16Bytes;
using test::PcmWav;
using test::WavWriter;

// Returns the output even when decoding fails, so a test that cares about the result passes ok;
// the others judge by the fields alone.
WavData Decode(const std::vector<uint8_t>& file, bool* ok = nullptr) {
  WavData out;
  const bool result = DecodeWavFile(file.data(), file.size(), out);
  if (ok) *ok = result;
  return out;
}

struct PcmCase {
  const char* name;
  uint16_t channels;
  uint16_t bits;
  std::vector<uint8_t> samples;
};

// 8-bit samples stay unsigned and 16-bit ones stay little-endian, so the output must equal the
// chunk's bytes with no conversion.
TEST(WavDecoder, PcmLayoutsCopySamplesExactly) {
  const std::vector<PcmCase> cases = {
      {"mono8", 1, 8, {0, 128, 255, 1}},
      {"stereo8", 2, 8, {10, 20, 30, 40, 50, 60}},
      {"mono16", 1, 16, Pcm16Bytes({-32768, 0, 32767, -1})},
      {"stereo16", 2, 16, Pcm16Bytes({100, -100, 2000, -2000})},
  };
  for (const PcmCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    WavData d = Decode(PcmWav(c.channels, 22050, c.bits, c.samples), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.bits_per_sample, c.bits);
    EXPECT_EQ(d.sample_rate, 22050u);
    EXPECT_EQ(d.data, c.samples);
  }
}

TEST(WavDecoder, SkipsOddChunksListAndFactAroundTheData) {
  const std::vector<uint8_t> samples = Pcm16Bytes({1, 2, 3, 4});
  // RIFF chunks start on even offsets. The 5-byte LIST and the 3-byte junk chunk are each followed
  // by a pad byte that their sizes do not count, and a walk that missed it would read the next tag
  // one byte early.
  const auto file = WavWriter()
                        .Chunk("LIST", {'I', 'N', 'F', 'O', 'x'})  // odd: a pad byte follows
                        .PcmFmt(1, 11025, 16)
                        .Chunk("junk", {1, 2, 3})
                        .Fact(4)
                        .Data(samples)
                        .Chunk("LIST", {0, 0, 0, 0})
                        .Bytes();
  bool ok = false;
  WavData d = Decode(file, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(d.data, samples);
}

TEST(WavDecoder, LaterFormatChunkReplacesEarlier) {
  const auto file = WavWriter().PcmFmt(2, 8000, 8).PcmFmt(1, 44100, 16).Data(Pcm16Bytes({7, 8})).Bytes();
  WavData d = Decode(file);
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.sample_rate, 44100u);
  // The 4 data bytes are 2 frames under the second format, mono 16-bit.
  EXPECT_EQ(d.FrameCount(), 2u);
}

TEST(WavDecoder, CutOffDataKeepsWholeFramesOnly) {
  // Stereo 16-bit: 4-byte frames. The data chunk claims 400 bytes; 11 arrive.
  std::vector<uint8_t> payload(11);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i + 1);
  const auto file = WavWriter().PcmFmt(2, 44100, 16).Data(payload, 400).Bytes();
  bool ok = false;
  WavData d = Decode(file, &ok);
  ASSERT_TRUE(ok);
  // Of the 11 bytes that arrive, 11 / 4 = 2 frames are whole, so 8 bytes stay and the last 3 are
  // dropped.
  EXPECT_EQ(d.data, std::vector<uint8_t>(payload.begin(), payload.begin() + 8));

  // Less than one frame left: no data, refused.
  const auto tiny = WavWriter().PcmFmt(2, 44100, 16).Data({1, 2, 3}, 400).Bytes();
  EXPECT_FALSE(DecodeWavFile(tiny.data(), tiny.size(), d));
}

TEST(WavDecoder, RefusesWhatItCannotPlay) {
  struct Bad {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> not_riff = PcmWav(1, 8000, 8, std::vector<uint8_t>(16, 128));
  not_riff[0] = 'X';
  std::vector<uint8_t> not_wave = PcmWav(1, 8000, 8, std::vector<uint8_t>(16, 128));
  // Offset 8 is the first letter of the WAVE form type, after the RIFF tag and the 4-byte size.
  not_wave[8] = 'A';
  const std::vector<uint8_t> some(16, 1);
  // Most rows change one property of an otherwise playable file. The row with data before the
  // format is refused although a good format and more data follow, so the first data chunk
  // decides.
  const std::vector<Bad> cases = {
      {"empty data", PcmWav(1, 8000, 8, {})},
      {"data before fmt", WavWriter().Data(some).PcmFmt(1, 8000, 8).Data(some).Bytes()},
      {"24-bit", WavWriter().Fmt(1, 1, 8000, 24, 3).Data(std::vector<uint8_t>(18, 1)).Bytes()},
      {"3 channels", WavWriter().Fmt(1, 3, 8000, 8, 3).Data(some).Bytes()},
      {"float tag", WavWriter().Fmt(3, 1, 8000, 32, 4).Data(some).Bytes()},
      {"rate 0", WavWriter().Fmt(1, 1, 0, 8, 1).Data(some).Bytes()},
      {"short fmt", WavWriter().Chunk("fmt ", {1, 0, 1, 0}).Data(some).Bytes()},
      {"no data chunk", WavWriter().PcmFmt(1, 8000, 8).Chunk("LIST", some).Bytes()},
      {"not RIFF", not_riff},
      {"not WAVE", not_wave},
      {"too short", std::vector<uint8_t>(not_wave.begin(), not_wave.begin() + 43)},
      {"chunk size runs past the end", WavWriter().Chunk("LIST", some).Bytes()},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    WavData d;
    EXPECT_FALSE(DecodeWavFile(c.file.data(), c.file.size(), d));
  }
  WavData d;
  // A null pointer is refused whatever size comes with it.
  EXPECT_FALSE(DecodeWavFile(nullptr, 100, d));
}

TEST(WavDecoder, HugeChunkSizeBeforeDataEndsTheWalk) {
  // A size near 4 GiB must not wrap the walk back into the file.
  auto file = WavWriter().PcmFmt(1, 8000, 8).Chunk("junk", {0, 0}).Data(std::vector<uint8_t>(8, 9)).Bytes();
  // Skips the 12-byte RIFF header, the 8-byte header and 16-byte body of the format chunk, and the
  // junk tag, which gives offset 40.
  const size_t junk_size_at = 12 + 8 + 16 + 4;
  // The four bytes form 0xFFFFFFF8. Adding the 8-byte chunk header in 32 bits would give exactly
  // 0, so a wrapped walk would stand still instead of leaving the file.
  file[junk_size_at] = 0xF8;
  file[junk_size_at + 1] = 0xFF;
  file[junk_size_at + 2] = 0xFF;
  file[junk_size_at + 3] = 0xFF;
  WavData d;
  EXPECT_FALSE(DecodeWavFile(file.data(), file.size(), d));
}

TEST(WavDecoder, CutOrCorruptedFilesOfEveryFormatAreHandled) {
  const std::vector<std::vector<uint8_t>> files = {
      PcmWav(2, 8000, 16, Pcm16Bytes(std::vector<int16_t>(64, 1000))),
      WavWriter().ImaFmt(2, 8000, 72, 0).Fact(100).Data(test::EncodeImaAdpcm(std::vector<int16_t>(400, 500), 2, 72)).Bytes(),
      WavWriter().Fmt(0x55, 1, 44100, 0, 1).Data(test::SilentMp3Frames(44100, 1, 3)).Bytes(),
  };
  for (const auto& file : files) {
    // Every cut: a clean answer (true only with whole samples), never a crash.
    for (size_t n = 0; n <= file.size(); ++n) {
      WavData d;
      if (DecodeWavFile(file.data(), n, d)) {
        EXPECT_FALSE(d.data.empty());
        // The remainder also needs FrameBytes to be nonzero, so a success with an unset layout
        // would fail hard here.
        EXPECT_EQ(d.data.size() % d.FrameBytes(), 0u);
      }
    }
    // Byte flips all over the headers and the start of the data.
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
      // Each round damages a fresh copy, so flips do not pile up. The seed carries on between
      // rounds, which varies the damage yet repeats it on the next run.
      auto bad = file;
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Bits from 8 upward choose the position within the first 120 bytes, and the top 8 bits
        // are the flip mask.
        bad[(seed >> 8) % std::min<size_t>(bad.size(), 120)] ^= uint8_t(seed >> 24);
      }
      WavData d;
      // A flipped file may still decode, so either answer is fine as long as a success holds whole
      // frames.
      if (DecodeWavFile(bad.data(), bad.size(), d)) {
        EXPECT_EQ(d.data.size() % d.FrameBytes(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace drev::audio
