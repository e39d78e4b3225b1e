// Audio packets written by the test encoder decode to the samples of a plain
// DFT model of the same coefficients, with the block overlap applied.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "movie_builder.h"
#include "plugin_fixture.h"

namespace drev::test::video {
namespace {

// Builds one mostly empty spectrum. The seed changes the quantisers, some values and the sign of
// the first coefficient, so blocks that are repeated or taken in the wrong order give different
// sound.
AudioBlockDesc Tone(const AudioLayout& a, int seed) {
  AudioBlockDesc b;
  // These two fill slots 0 and 1 of the spectrum in ModelBlock, which is why the entries of
  // "values" count from index 2 on.
  b.s0 = {uint32_t(3000000 + seed * 1000), 20, seed % 2 == 1};
  b.s1 = {uint32_t(1500000), 18, false};
  for (int j = 0; j < a.num_bands; ++j) b.band_quant.push_back(30 + j + seed);
  b.values.assign(size_t(a.frame_length), 0);
  b.values[20] = 300 - seed * 10;  // bin 10, real part
  b.values[21] = -150;             // bin 10, imaginary part
  b.values[23] = 40;
  b.values[size_t(a.frame_length / 4 + 1)] = 77 + seed;
  b.values[size_t(a.frame_length / 2 + 6)] = -5;
  b.values[size_t(a.frame_length - 3)] = 1;
  // Coefficients on and just past band edges, where the quantiser changes.
  for (int k = 1; k < a.num_bands; ++k) {
    // Added rather than assigned, because an edge may fall on an index that was already set above.
    b.values[size_t(a.edges[size_t(k)])] += 3 + k;
    b.values[size_t(a.edges[size_t(k)] + 1)] -= 2;
  }
  return b;
}

// Samples of one block: the real inverse DFT of the half spectrum, times N/2.
std::vector<double> ModelBlock(const AudioLayout& a, const AudioBlockDesc& b) {
  const int n = a.frame_length;
  std::vector<double> c(size_t(n), 0.0);
  // The first two slots are scaled by the root alone; the band quantisers apply from slot 2 on.
  c[0] = b.s0.value() * a.root;
  c[1] = b.s1.value() * a.root;
  for (int i = 2; i < n; ++i) {
    int band = 0;
    while (band + 1 < a.num_bands && a.edges[size_t(band + 1)] <= i) ++band;
    // Finds the last band that starts at or below i, so a coefficient exactly on an edge already
    // uses the new band's quantiser. The search stops at the last band, which takes everything
    // above its edge.
    c[size_t(i)] = double(a.Quant(b.band_quant[size_t(band)])) * b.values[size_t(i)];
  }
  // A real signal of n samples needs n/2 + 1 bins. The first and the last are purely real, so
  // together they fit in slots 0 and 1.
  std::vector<std::complex<double>> X(size_t(n / 2) + 1);
  X[0] = c[0];
  X[size_t(n / 2)] = c[1];
  // Bin k is stored in slots 2k and 2k + 1, with the sign of the imaginary part turned round:
  // slots 20 and 21 give bin 10 as {c[20], -c[21]}.
  for (int k = 1; k < n / 2; ++k) X[size_t(k)] = {c[size_t(2 * k)], -c[size_t(2 * k + 1)]};
  std::vector<double> out(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) {
    // The bin at half the sample rate alternates between +1 and -1 from sample to sample.
    double x = X[0].real() + X[size_t(n / 2)].real() * ((t & 1) ? -1.0 : 1.0);
    for (int k = 1; k < n / 2; ++k) {
      // Most bins are empty, and skipping them keeps this direct sum, which grows with the square
      // of n, affordable.
      if (X[size_t(k)] == std::complex<double>()) continue;
      // Twice the real part accounts for the mirrored bin n - k, which is the conjugate of bin k
      // in a real signal.
      x += 2.0 * (X[size_t(k)] * std::polar(1.0, 2.0 * M_PI * double(k) * t / n)).real();
    }
    out[size_t(t)] = x * (n / 2);
  }
  return out;
}

// The decoder's output for a sequence of blocks starting after a reset.
std::vector<double> ModelStream(const AudioLayout& a, const std::vector<AudioBlockDesc>& blocks) {
  std::vector<double> out, tail;
  const int n = a.frame_length, ov = a.overlap;
  for (const auto& b : blocks) {
    std::vector<double> s = ModelBlock(a, b);
    // A linear cross-fade: sample 0 is all old tail and the new block gains weight with i. With an
    // overlap of 256, sample 64 is three quarters old and one quarter new. The first block has no
    // tail before it and goes out unblended.
    if (!tail.empty())
      for (int i = 0; i < ov; ++i) s[size_t(i)] = (tail[size_t(i)] * (ov - i) + s[size_t(i)] * i) / ov;
    // The last "ov" samples are held back for the next blend, so a block of 4096 with an overlap
    // of 256 yields 3840. The tail of the final block is not output.
    tail.assign(s.begin() + (n - ov), s.end());
    out.insert(out.end(), s.begin(), s.begin() + (n - ov));
  }
  return out;
}

void ExpectClose(const std::vector<float>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  double peak = 0;
  for (double v : want) peak = std::max(peak, std::abs(v));
  // A silent model would match a silent decoder, so it is refused. The tolerance below follows the
  // peak: a peak of 10000 allows a difference of 2. These assertions leave this helper but not the
  // calling test.
  ASSERT_GT(peak, 0.0);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], peak * 2e-4) << "sample " << i;
}

// The frame length counts the floats of all channels together, which is why 22050 Hz has 1024 for
// one channel and 2048 for two.
struct ToneCase {
  uint16_t rate;
  uint16_t channels;
  int frame_length;
};

class ToneTracks : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneTracks, MatchTheDftModelAcrossPacketsAndRewind) {
  const ToneCase tc = GetParam();
  const AudioLayout a = AudioLayout::For(tc.rate, tc.channels);
  ASSERT_EQ(a.frame_length, tc.frame_length);
  const std::vector<AudioBlockDesc> blocks = {Tone(a, 0), Tone(a, 1), Tone(a, 2)};
  VideoLayout layout{16, 8, 'i', false};
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.tracks = {{tc.rate, tc.channels, false}};
  // Two blocks share the first packet and the third comes alone, so one blend falls inside a
  // packet and the other needs the tail carried over from the packet before.
  m.frames.push_back({true, {EncodeAudioPacket(a, {blocks[0], blocks[1]})}, EncodeVideoPacket(layout, BlankFrame(layout))});
  m.frames.push_back({false, {EncodeAudioPacket(a, {blocks[2]})}, EncodeVideoPacket(layout, BlankFrame(layout))});
  Stream s(WriteMovie(m));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Info().audio_rate, tc.rate);
  EXPECT_EQ(s.Info().audio_channels, tc.channels);

  const std::vector<double> model = ModelStream(a, blocks);
  const size_t per_block = size_t(a.frame_length - a.overlap);
  ASSERT_FALSE(s.Next().empty());
  std::vector<float> first = s.Audio();
  ExpectClose(first, std::vector<double>(model.begin(), model.begin() + 2 * per_block));
  ASSERT_FALSE(s.Next().empty());
  ExpectClose(s.Audio(), std::vector<double>(model.begin() + 2 * per_block, model.end()));

  Plugin()->rewind(s.get());  // the first block after a rewind is not blended
  ASSERT_FALSE(s.Next().empty());
  ExpectClose(s.Audio(), std::vector<double>(model.begin(), model.begin() + 2 * per_block));
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, ToneTracks,
                         ::testing::Values(ToneCase{22050, 1, 1024}, ToneCase{44100, 2, 4096},
                                           ToneCase{11025, 1, 512}, ToneCase{22050, 2, 2048},
                                           ToneCase{48000, 1, 2048}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                           // Test names may hold just letters, digits and underscores, so the
                           // parts are joined with underscores.
                           return std::to_string(info.param.rate) + "_hz_" +
                                  std::to_string(info.param.channels) + "_ch";
                         });

TEST(AudioPackets, YieldAtMostAFewSecondsEach) {
  const AudioLayout a = AudioLayout::For(22050, 1);
  VideoLayout layout{16, 8, 'i', false};
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.tracks = {{22050, 1, false}};
  // Each block yields 960 samples, so 200 blocks would make 192000, about 8.7 seconds. The packet
  // must stop between 3 and 4 seconds, that is 66150 to 88200 samples.
  m.frames.push_back({true, {EncodeAudioPacket(a, std::vector<AudioBlockDesc>(200, Tone(a, 0)))},
                      EncodeVideoPacket(layout, BlankFrame(layout))});
  Stream s(WriteMovie(m));
  ASSERT_TRUE(s);
  ASSERT_FALSE(s.Next().empty());
  // Room for over four million floats keeps the buffer from being what limits the count.
  const size_t n = s.Audio(1 << 22).size();
  EXPECT_GT(n, 22050u * 3);
  EXPECT_LE(n, 22050u * 4);
}

// A channel count above two (coded like one channel) must not widen the
// budget: 255 channels once allowed 255 times the sound of one packet.
TEST(AudioPackets, BudgetDoesNotGrowWithTheChannelCount) {
  const AudioLayout a = AudioLayout::For(22050, 255);
  ASSERT_EQ(a.frame_length, 1024);
  VideoLayout layout{16, 8, 'i', false};
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.tracks = {{22050, 255, false}};
  m.frames.push_back({true, {EncodeAudioPacket(a, std::vector<AudioBlockDesc>(300, Tone(a, 0)))},
                      EncodeVideoPacket(layout, BlankFrame(layout))});
  Stream s(WriteMovie(m));
  ASSERT_TRUE(s);
  ASSERT_FALSE(s.Next().empty());
  // 1048576 floats would hold all 300 blocks, so a smaller result comes from the decoder's budget
  // and not from the buffer.
  std::vector<float> out(1 << 20);
  const size_t frames = Plugin()->read_audio(s.get(), out.data(), out.size());
  EXPECT_GT(frames, 0u);
  // The call returns sample frames, so they are turned back into floats. The limit is four seconds
  // of two channels: 22050 * 2 * 4 = 176400.
  EXPECT_LE(frames * 255, 22050u * 2 * 4);  // 300 blocks would be 288000 floats
}

MovieDesc StereoMovie(const AudioLayout& a) {
  VideoLayout layout{16, 8, 'i', false};
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.tracks = {{44100, 2, false}};
  m.frames.push_back({true, {EncodeAudioPacket(a, {Tone(a, 3)})}, EncodeVideoPacket(layout, BlankFrame(layout))});
  return m;
}

TEST(ReadAudio, CountsSampleFramesAndDoesNotConsume) {
  const AudioLayout a = AudioLayout::For(44100, 2);
  Stream s(WriteMovie(StereoMovie(a)));
  ASSERT_TRUE(s);
  ASSERT_FALSE(s.Next().empty());
  std::vector<float> buf(8192, -7.0f);
  // One block gives 4096 - 256 = 3840 floats, and two channels make that 1920 sample frames. The
  // next float must keep its marker of -7.
  EXPECT_EQ(Plugin()->read_audio(s.get(), buf.data(), buf.size()), 1920u);  // 3840 floats
  EXPECT_EQ(buf[3840], -7.0f);
  std::vector<float> again(7, -7.0f);
  // Seven floats hold three whole stereo frames, hence 3, but the comparison covers all seven, so
  // the odd last float is filled too. Matching the start of the first read shows that reading does
  // not use the sound up.
  EXPECT_EQ(Plugin()->read_audio(s.get(), again.data(), again.size()), 3u);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), buf.begin()));
  // Past the end the last frame's sound stays readable.
  EXPECT_TRUE(s.Next().empty());
  EXPECT_EQ(Plugin()->read_audio(s.get(), again.data(), again.size()), 3u);
}

TEST(ReadAudio, ShortPacketsAndDctTracksGiveNoSound) {
  const AudioLayout a = AudioLayout::For(44100, 2);
  MovieDesc tiny = StereoMovie(a);
  tiny.frames[0].audio[0].resize(8);  // the size word and one more word: too short for a block
  Stream s(WriteMovie(tiny));
  ASSERT_TRUE(s);
  ASSERT_FALSE(s.Next().empty());
  EXPECT_TRUE(s.Audio().empty());

  MovieDesc dct = StereoMovie(a);
  // Just the track's flag changes; the packet stays in the frame. The movie still opens and its
  // picture decodes, but the stream reports no audio, with rate and channel count at 0.
  dct.tracks[0].dct = true;
  Stream d(WriteMovie(dct));
  ASSERT_TRUE(d);
  const VideoStreamInfo info = d.Info();
  EXPECT_EQ(info.has_audio, 0);
  EXPECT_EQ(info.audio_rate, 0u);
  EXPECT_EQ(info.audio_channels, 0);
  ASSERT_FALSE(d.Next().empty());
  EXPECT_TRUE(d.Audio().empty());
}

}  // namespace
}  // namespace drev::test::video
