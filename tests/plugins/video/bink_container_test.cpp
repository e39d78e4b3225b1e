// The file layout checks made when a movie is opened and when a frame is split.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "movie_builder.h"
#include "plugin_fixture.h"

namespace drev::test::video {
namespace {

// Builds tiny movies in memory, changes chosen bytes of the header, frame index or frame data, and
// checks whether opening or decoding then succeeds. Each test starts from a well-formed movie, so
// an outcome can be put down to the bytes it changed. Damage to header or index must be caught
// when the Stream is constructed, while damage inside a frame lets the movie open and shows up as
// an empty picture from Next.
void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Low byte first: 1000000 (0x000F4240) is stored as 40 42 0F 00.
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The picture is two luma blocks wide and only the left one is filled, so tests look for 90 at
// pixel (0, 0).
MovieDesc OneFrameDesc(std::vector<AudioTrackDesc> tracks = {}) {
  VideoLayout layout{16, 8, 'i', false};
  FrameDesc f = BlankFrame(layout);
  f.y.at(0, 0) = Fill(90);
  MovieDesc m;
  m.width = 16;
  m.height = 8;
  m.tracks = std::move(tracks);
  m.frames.push_back({true, {}, EncodeVideoPacket(layout, f)});
  return m;
}

// The index follows a 44-byte header and 12 bytes per track, so one track puts it at 56. It holds
// a 4-byte offset per frame and then the end offset.
size_t IndexAt(size_t tracks) { return 44 + 12 * tracks; }

struct RefusalCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
};

TEST(Open, RefusesMalformedHeaders) {
  // Several cases sit just past a limit or get by an earlier one: 200 tracks is an allowed count
  // but needs 2400 bytes of tables, and 0xFFFFFFFF frames plus the end entry wraps to 0 in 32
  // bits.
  const RefusalCase cases[] = {
      {"shorter than a header", [](auto& b) { b.resize(43); }},
      {"wrong magic", [](auto& b) { b[0] = 'X'; }},
      {"no frames", [](auto& b) { PutU32At(b, 8, 0); }},
      {"zero width", [](auto& b) { PutU32At(b, 20, 0); }},
      {"zero height", [](auto& b) { PutU32At(b, 24, 0); }},
      {"zero rate denominator", [](auto& b) { PutU32At(b, 32, 0); }},
      {"257 tracks", [](auto& b) { PutU32At(b, 40, 257); }},
      {"tracks beyond the file", [](auto& b) { PutU32At(b, 40, 200); }},
      {"index beyond the file", [](auto& b) { PutU32At(b, 8, 1000000); }},
      {"frame count overflowing the index", [](auto& b) { PutU32At(b, 8, 0xFFFFFFFFu); }},
      {"decreasing offsets", [](auto& b) { PutU32At(b, IndexAt(0) + 4, 10); }},
      {"frame past the end", [](auto& b) { PutU32At(b, IndexAt(0) + 4, uint32_t(b.size() + 4)); }},
      {"huge picture", [](auto& b) { PutU32At(b, 20, 100000); PutU32At(b, 24, 100000); }},
      {"picture too large to allocate", [](auto& b) { PutU32At(b, 20, 4096); PutU32At(b, 24, 4096); }},
      {"revision 'k', a bitstream this decoder does not read", [](auto& b) { b[3] = 'k'; }},
  };
  const std::vector<uint8_t> good = WriteMovie(OneFrameDesc());
  // Without this check, a movie that never opened would make every refusal below pass.
  ASSERT_TRUE(Stream(good));
  for (const RefusalCase& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(Stream(bytes)) << c.name;
  }
  // A header alone, with one frame and no index, is refused too.
  std::vector<uint8_t> header(good.begin(), good.begin() + 44);
  EXPECT_FALSE(Stream(header));
}

TEST(Open, Accepts256TracksWhenTheirTablesFit) {
  // 256 is the largest count allowed, as 257 is refused above; the tables take 3072 bytes and push
  // the index to 3116.
  MovieDesc m = OneFrameDesc(std::vector<AudioTrackDesc>(256, AudioTrackDesc{22050, 1, false}));
  Stream s(WriteMovie(m));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Info().has_audio, 1);
  EXPECT_FALSE(s.Next().empty());
}

TEST(ReadFrame, SkipsTrackPacketsOfOneToThreeBytes) {
  MovieDesc m = OneFrameDesc({{22050, 1, false}, {22050, 1, false}});
  m.frames[0].audio = {{0xAA, 0xBB}, {}};  // size 2, then the second track's size 0
  Stream s(WriteMovie(m));
  ASSERT_TRUE(s);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());
  // The right luma shows that the reader stepped over both track entries and found the start of
  // the video packet.
  EXPECT_EQ(Luma(img, 16, 0, 0), 90);
  EXPECT_EQ(s.Audio().size(), 0u);
}

TEST(ReadFrame, EmptyFramesDecodeOnlyWithoutTracks) {
  for (bool with_track : {false, true}) {
    MovieDesc m = OneFrameDesc();
    if (with_track) m.tracks = {{22050, 1, false}};
    m.frames.push_back({false, {}, {}});
    std::vector<uint8_t> bytes = WriteMovie(m);
    // Give the second frame no bytes at all: its offset equals the end offset.
    const size_t index = IndexAt(m.tracks.size());
    // With two frames, the entry at index + 4 is the second frame's start and the one at index + 8
    // is the end.
    std::copy(bytes.begin() + long(index) + 8, bytes.begin() + long(index) + 12, bytes.begin() + long(index) + 4);
    Stream s(bytes);
    ASSERT_TRUE(s);
    ASSERT_FALSE(s.Next().empty());
    // A track needs at least its 4-byte packet size in each frame, which an empty frame cannot
    // hold.
    if (with_track) {
      EXPECT_TRUE(s.Next().empty());
      EXPECT_TRUE(s.Next().empty());  // the same frame is tried again
    } else {
      const std::vector<uint8_t> img = s.Next();
      ASSERT_FALSE(img.empty());
      EXPECT_EQ(Luma(img, 16, 0, 0), 90);  // no values: every block copies the previous frame
    }
  }
}

TEST(ReadFrame, RefusesATrackPacketLongerThanItsFrame) {
  MovieDesc m = OneFrameDesc({{22050, 1, false}});
  std::vector<uint8_t> bytes = WriteMovie(m);
  // One frame has two index entries, so its data starts at 56 + 8 = 64 with the track's packet
  // size.
  const size_t frame_start = IndexAt(1) + 8;
  PutU32At(bytes, frame_start, 1u << 20);
  Stream s(bytes);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s.Next().empty());
}

TEST(FrameIndex, KeyframeBitResetsThePreviousPicture) {
  VideoLayout layout{16, 8, 'i', false};
  FrameDesc first = BlankFrame(layout);
  first.y.at(0, 0) = Fill(120);
  FrameDesc skip = BlankFrame(layout);  // every block copies the previous frame
  for (bool key : {false, true}) {
    Stream s(BuildMovie(layout, {first, skip}, 1, {true, key}));
    ASSERT_TRUE(s);
    s.Next();
    // Both movies carry the same pictures and differ only in the second frame's key flag; when it
    // is set, the skip blocks copy a cleared picture instead of the 120.
    EXPECT_EQ(Luma(s.Next(), 16, 0, 0), key ? 0 : 120);
  }
}

}  // namespace
}  // namespace drev::test::video
