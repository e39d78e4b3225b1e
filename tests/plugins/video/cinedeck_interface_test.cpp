// The exported table and the stream operations as the program calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

#include <thread>

#include "movie_builder.h"
#include "plugin_fixture.h"

namespace drev::test::video {
namespace {

// A small movie whose frames differ: frame i fills the picture with 10 + 20 i.
// Frame 0 is a keyframe, and every key_every-th frame when that is not 0.
std::vector<uint8_t> CountingMovie(int frames, uint32_t rate_num = 30000, uint32_t rate_den = 1001,
                                   int key_every = 0) {
  // 16 by 8 pixels is two 8 by 8 luma blocks side by side, so a test can tell a newly coded block
  // from one carried over from the frame before.
  VideoLayout layout{16, 8, 'i', false};
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.rate_num = rate_num;
  m.rate_den = rate_den;
  for (int i = 0; i < frames; ++i) {
    FrameDesc f = BlankFrame(layout);
    // The colour is cut to a byte: frame 12 still gets 250, but frame 13 would wrap from 270 to
    // 14, so longer movies stop counting upwards.
    f.y.at(0, 0) = Fill(uint8_t(10 + 20 * i));
    if (i % 2 == 0) f.y.at(1, 0) = Fill(uint8_t(15 + 20 * i));  // odd frames keep the right block
    const bool key = i == 0 || (key_every > 0 && i % key_every == 0);
    m.frames.push_back({key, {}, EncodeVideoPacket(layout, f, uint32_t(i + 3))});
  }
  return WriteMovie(m);
}

TEST(PluginTable, NamesTheLibraryAndFillsEveryEntry) {
  void* lib = dlopen(CINEDECK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto fn = reinterpret_cast<VideoPluginInfoFn>(dlsym(lib, "drev_video_plugin_info"));
  ASSERT_NE(fn, nullptr);
  const VideoPluginInfo* info = fn();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, fn());
  EXPECT_STREQ(info->name, "cinedeck");
  EXPECT_STREQ(info->version, "1.0.0");
  EXPECT_STREQ(info->extension, "bik");
  EXPECT_TRUE(info->open && info->close && info->get_info && info->decode_frame && info->read_audio &&
              info->seek && info->rewind);
  // Nothing but the table is exported.
  EXPECT_EQ(dlsym(lib, "_ZN4drev8cinedeck16BinkVideoDecoder12DecodePacketEPKhmb"), nullptr);
  // Three strings and seven function pointers make ten pointers, so an added or dropped field
  // fails here before it can shift the entries a caller reads.
  EXPECT_EQ(sizeof(VideoPluginInfo), 10 * sizeof(void*));
  dlclose(lib);
}

TEST(StreamInfo, ReportsTheHeaderAndTheFirstTrack) {
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.rate_num = 30000;
  m.rate_den = 1001;
  m.alpha = false;
  // The tracks differ in both rate and channel count, so an answer taken from the second one would
  // show as 22050 or 1 below.
  m.tracks = {{44100, 2, false}, {22050, 1, false}};
  VideoLayout layout{16, 8, 'i', false};
  m.frames.push_back({true, {}, EncodeVideoPacket(layout, BlankFrame(layout))});
  Stream s(WriteMovie(m));
  ASSERT_TRUE(s);
  const VideoStreamInfo info = s.Info();
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(info.height, 8u);
  EXPECT_EQ(info.frame_count, 1u);
  EXPECT_FLOAT_EQ(info.fps, 30000.0f / 1001.0f);
  EXPECT_EQ(info.audio_rate, 44100u);
  EXPECT_EQ(info.audio_channels, 2);
  EXPECT_EQ(info.has_audio, 1);
  EXPECT_EQ(info.has_alpha, 0);
  EXPECT_EQ(info.reserved, 0);

  // A rate of 0/1 must still open and report 0 frames per second. The same movie has no tracks, so
  // the audio fields must read 0 too.
  Stream zero_rate(CountingMovie(1, 0, 1));
  ASSERT_TRUE(zero_rate);
  EXPECT_EQ(zero_rate.Info().fps, 0.0f);
  EXPECT_EQ(zero_rate.Info().has_audio, 0);
  EXPECT_EQ(zero_rate.Info().audio_rate, 0u);
}

TEST(NullArguments, AreAnsweredWithoutTouchingAnything) {
  const VideoPluginInfo* p = Plugin();
  ASSERT_NE(p, nullptr);
  VideoStreamInfo info{};
  float audio[4];
  uint8_t rgba[4];
  EXPECT_EQ(p->open(nullptr, 100), nullptr);
  EXPECT_EQ(p->get_info(nullptr, &info), -1);
  EXPECT_EQ(p->decode_frame(nullptr, rgba, sizeof(rgba)), -1);
  EXPECT_EQ(p->read_audio(nullptr, audio, 4), 0u);
  EXPECT_EQ(p->seek(nullptr, 0), -1);
  p->rewind(nullptr);
  p->close(nullptr);
  Stream s(CountingMovie(1));
  ASSERT_TRUE(s);
  EXPECT_EQ(p->get_info(s.get(), nullptr), -1);
}

TEST(Frames, DecodeInOrderThenStopAtTheEnd) {
  Stream s(CountingMovie(3));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Audio().size(), 0u);  // nothing before the first frame
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> img = s.Next();
    ASSERT_FALSE(img.empty()) << i;
    EXPECT_EQ(Luma(img, 16, 0, 0), 10 + 20 * i);
    // i & ~1 drops the lowest bit, giving the last even frame: at frame 1 the right block still
    // shows 15 from frame 0, and at frame 2 it becomes 55.
    EXPECT_EQ(Luma(img, 16, 8, 0), 15 + 20 * (i & ~1));
  }
  EXPECT_TRUE(s.Next().empty());
  EXPECT_TRUE(s.Next().empty());
}

TEST(Frames, ASmallerBufferReceivesOnlyItsFirstBytes) {
  Stream s(CountingMovie(1));
  ASSERT_TRUE(s);
  std::vector<uint8_t> rgba(16 * 8 * 4, 0xEE);
  // 21 bytes are five whole RGBA pixels plus the red byte of the sixth, so the cut falls inside a
  // pixel. All six lie in the left block, hence the 10.
  ASSERT_EQ(Plugin()->decode_frame(s.get(), rgba.data(), 21), 0);
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i < 21)
      EXPECT_EQ(rgba[i], i % 4 == 3 ? 255 : 10) << i;
    else
      ASSERT_EQ(rgba[i], 0xEE) << i;
  }
}

// Seeking rebuilds the history from the last keyframe before the target
// (a keyframe clears everything before it): the frames equal those of a
// straight run, with and without keyframes on the way.
TEST(SeekAndRewind, RebuildTheFrameFromItsHistory) {
  // With 3, the second keyframe is frame 3, an odd frame that does not set its right block. A seek
  // that starts there matches the straight run only if that run also forgets the block from frame
  // 2.
  for (const int key_every : {0, 2, 3}) {
    const std::vector<uint8_t> bytes = CountingMovie(5, 30000, 1001, key_every);
    std::vector<std::vector<uint8_t>> straight;
    {
      Stream s(bytes);
      for (int i = 0; i < 5; ++i) straight.push_back(s.Next());
    }
    Stream s(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(Plugin()->seek(s.get(), 5), -1);
    // Once frame 3 is read the stream already stands at 4, so this order covers a jump ahead, a
    // seek to the current position and two seeks backwards.
    for (const uint32_t target : {3u, 4u, 2u, 1u}) {
      ASSERT_EQ(Plugin()->seek(s.get(), target), 0);
      EXPECT_EQ(s.Next(), straight[target]) << key_every << " " << target;
    }
    ASSERT_EQ(Plugin()->seek(s.get(), 3), 0);
    EXPECT_EQ(s.Next(), straight[3]);
    EXPECT_EQ(s.Next(), straight[4]);
    EXPECT_TRUE(s.Next().empty());
    ASSERT_EQ(Plugin()->seek(s.get(), 0), 0);
    EXPECT_EQ(s.Next(), straight[0]);
    s.Next();
    Plugin()->rewind(s.get());
    EXPECT_EQ(s.Next(), straight[0]);
    EXPECT_EQ(s.Next(), straight[1]);
  }
}

TEST(Streams, AreIndependentOfEachOther) {
  const std::vector<uint8_t> bytes = CountingMovie(3);
  Stream a(bytes), b(bytes);
  ASSERT_TRUE(a && b);
  // a runs two frames ahead before b starts, so a position or picture shared between them would
  // give b the wrong frame.
  const auto a0 = a.Next();
  const auto a1 = a.Next();
  EXPECT_EQ(b.Next(), a0);
  EXPECT_EQ(a.Next().empty(), false);
  EXPECT_EQ(b.Next(), a1);
}

TEST(Streams, DecodeOnDifferentThreadsAtOnce) {
  const std::vector<uint8_t> bytes = CountingMovie(6);
  std::vector<std::vector<uint8_t>> reference;
  {
    Stream s(bytes);
    for (int i = 0; i < 6; ++i) reference.push_back(s.Next());
  }
  // Each thread writes only its own element and only reads the shared movie and reference, so no
  // lock is needed. The counts are compared after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Stream s(bytes);
        for (int i = 0; i < 6; ++i)
          if (s.Next() != reference[size_t(i)]) ++mismatches[size_t(t)];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Open, CopiesTheCallersBytes) {
  std::vector<uint8_t> bytes = CountingMovie(2);
  Stream s(bytes);
  ASSERT_TRUE(s);
  // The wipe comes after open and before the first decode, so a stream still reading the caller's
  // memory would find zeros instead of its packet.
  std::fill(bytes.begin(), bytes.end(), 0);
  EXPECT_EQ(Luma(s.Next(), 16, 0, 0), 10);
}

}  // namespace
}  // namespace drev::test::video
