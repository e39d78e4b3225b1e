/*
 * Exercises a stream that turns float samples into 16-bit PCM and feeds them to an OpenAL source
 * through three buffers. Init needs a live sound system and must succeed before Queue has any
 * effect; Queue first takes back buffers the mix has used, then fills a free one and keeps the
 * source playing. The fixture supplies a loopback system whose mix advances when a test renders
 * frames, so buffer counts can be checked at known moments.
 */
#include "audio/video_sound_stream.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/audio/sound_test_env.h"

namespace drev::audio {
namespace {

TEST(VideoAudioStreamConvert, ScalesClampsAndTruncates) {
  // The sample is multiplied by the gain and by 32767, then cut toward zero: 1 / 4096 * 32767 is
  // 7.9998 and gives 7, -1 gives -7, and 2048 gives 16383. -8192 would reach -65534 and is held at
  // -32768.
  const float gain = 1.0f / 4096.0f;
  struct Case {
    float in;
    int16_t out;
  };
  for (const Case& c : {Case{4096.0f, 32767}, Case{-8192.0f, -32768}, Case{1.0f, 7}, Case{-1.0f, -7},
                        Case{0.0f, 0}, Case{2048.0f, 16383}}) {
    EXPECT_EQ(VideoAudioStream::ToPcm16(gain, c.in), c.out) << c.in;
  }
}

TEST(VideoAudioStreamNoContext, InitFailsWithoutASoundSystem) {
  VideoAudioStream stream;
  EXPECT_FALSE(stream.Init(44100, 2));
  EXPECT_FALSE(stream.active());
  const float samples[4] = {1, 2, 3, 4};
  stream.Queue(samples, 2, 2);  // inactive: nothing happens
}

class VideoAudioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = test::MakeLoopbackSoundSystem();
    ASSERT_NE(system_, nullptr);
  }
  // Starts from 0 because alGetSourcei writes nothing when the query fails.
  ALint SourceInt(const VideoAudioStream& s, ALenum what) {
    ALint v = 0;
    alGetSourcei(s.source(), what, &v);
    return v;
  }
  std::unique_ptr<SoundSystem> system_;
};

TEST_F(VideoAudioStreamTest, InitRefusesEmptyLayouts) {
  VideoAudioStream stream;
  EXPECT_FALSE(stream.Init(44100, 0));
  EXPECT_FALSE(stream.Init(0, 2));
  EXPECT_FALSE(stream.active());
  EXPECT_EQ(stream.source(), 0u);
  // A refused Init leaves the object usable, so the same stream can be opened afterwards.
  ASSERT_TRUE(stream.Init(22050, 2));
  EXPECT_EQ(stream.free_count(), 3);
  EXPECT_FLOAT_EQ(stream.gain(), 1.0f / 4096.0f);
}

// The OpenAL error flag belongs to the context and is shared by its threads. An Init that took any
// raised flag as its own failure would fail at random while the other thread keeps raising one.
TEST_F(VideoAudioStreamTest, OtherThreadsOpenAlErrorsDoNotFailInit) {
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load()) alSourcef(0xFFFFFFF0u, AL_GAIN, 1.0f);  // no such source: raises an error
  });
  int failed = 0;
  for (int i = 0; i < 300; ++i) {
    VideoAudioStream stream;
    failed += !stream.Init(44100, 2);
  }
  stop = true;
  other.join();
  EXPECT_EQ(failed, 0);
}

TEST_F(VideoAudioStreamTest, AtMostThreeBuffersInFlight) {
  VideoAudioStream stream;
  ASSERT_TRUE(stream.Init(44100, 1));
  const std::vector<float> chunk(441, 2048.0f);
  for (int i = 0; i < 4; ++i) stream.Queue(chunk.data(), 441, 1);
  EXPECT_EQ(SourceInt(stream, AL_BUFFERS_QUEUED), 3) << "the fourth call is dropped";
  EXPECT_EQ(SourceInt(stream, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(stream.free_count(), 0);

  // Once the mix has used two buffers, the next call reclaims them and queues.
  test::RenderFrames(*system_, 882 + 10);
  stream.Queue(chunk.data(), 441, 1);
  // None were free, two came back and this call took one: 0 + 2 - 1 = 1.
  EXPECT_EQ(stream.free_count(), 1);
}

TEST_F(VideoAudioStreamTest, QueuedAudioReachesTheMixAtTheStreamsScale) {
  VideoAudioStream stream;
  ASSERT_TRUE(stream.Init(44100, 2));
  // Stereo frames: left 2048 (half scale after the gain), right silent.
  std::vector<float> frames(2 * 4410);
  for (size_t i = 0; i < frames.size(); i += 2) frames[i] = 2048.0f;
  stream.Queue(frames.data(), 4410, 2);
  // Renders fewer frames than the 4410 queued, so the source does not run dry inside the measured
  // stretch.
  const auto out = test::RenderFrames(*system_, 4000);
  EXPECT_GT(test::ChannelRms(out, 0, 100), 10000);
  EXPECT_LT(test::ChannelRms(out, 1, 100), 3000);
}

TEST_F(VideoAudioStreamTest, MonoCallOnStereoStreamAndPauseThenQueue) {
  VideoAudioStream stream;
  ASSERT_TRUE(stream.Init(44100, 2));
  const std::vector<float> mono(441, 1000.0f);
  stream.Queue(mono.data(), 441, 1);
  ALint channels = 0;
  alGetBufferi(stream.buffer(2), AL_CHANNELS, &channels);  // the top of the free stack went first
  EXPECT_EQ(channels, 1);

  stream.Pause();
  // Pausing stops the source and gives up what was queued, which is why the next Queue leaves
  // exactly one buffer there.
  EXPECT_EQ(SourceInt(stream, AL_SOURCE_STATE), AL_STOPPED);
  stream.Queue(mono.data(), 441, 1);
  EXPECT_EQ(SourceInt(stream, AL_SOURCE_STATE), AL_PLAYING) << "plays again from the new samples";
  EXPECT_EQ(SourceInt(stream, AL_BUFFERS_QUEUED), 1);

  stream.Close();
  EXPECT_FALSE(stream.active());
  EXPECT_EQ(stream.source(), 0u);
}

TEST_F(VideoAudioStreamTest, MoreThanTwoChannelsAreNotQueuedAsStereo) {
  VideoAudioStream stream;
  ASSERT_TRUE(stream.Init(44100, 2));
  const std::vector<float> six(6 * 441, 1000.0f);
  // Four calls are one more than there are buffers, so refused calls that kept theirs would leave
  // none for the stereo call below.
  for (int i = 0; i < 4; ++i) stream.Queue(six.data(), 441, 6);
  EXPECT_EQ(SourceInt(stream, AL_BUFFERS_QUEUED), 0);
  EXPECT_EQ(stream.free_count(), 3) << "no buffer is used up by the refused calls";
  const std::vector<float> stereo(2 * 441, 1000.0f);
  stream.Queue(stereo.data(), 441, 2);
  EXPECT_EQ(SourceInt(stream, AL_BUFFERS_QUEUED), 1);
  EXPECT_EQ(SourceInt(stream, AL_SOURCE_STATE), AL_PLAYING);
}

}  // namespace
}  // namespace drev::audio
