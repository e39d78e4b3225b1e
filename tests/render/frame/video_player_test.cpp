// The movie player against a fake plug-in table: timing of due frames, slots, refusals of
// bad stream info, the soundtrack, letterboxing, and textures made and deleted only on the
// GL thread.
#include "render/frame/video_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "app/base/log.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_thread_guard.h"
#include "support/render_core/gl_test_context.h"
#include "support/temp_dir.h"
#include "support/video/fake_video_plugin.h"

namespace drev::engine {
namespace {

using drev::test::video::FakeMovie;
using drev::test::video::FakeVideoRecorded;
using drev::test::video::FakeVideoTable;
using drev::test::video::ResetFakeVideo;

// Counters shared by the outputs a test's players create. The record belongs to the fixture, not
// to an output, so a test can still read it after Destroy has torn the outputs down. The fixture
// starts each test with a fresh record.
struct AudioRecord {
  int inits = 0, pauses = 0, closes = 0;
  uint64_t queued_frames = 0;
  bool fail_init = false;
};

// Stands in for a sound device: it discards the samples and only counts calls. It borrows the
// record, which must outlive it.
class RecordingAudio final : public VideoAudioOutput {
 public:
  explicit RecordingAudio(AudioRecord* r) : r_(r) {}
  bool Init(uint32_t, uint8_t) override {
    // Counted before the result is chosen, so a refused Init shows up in the count too.
    ++r_->inits;
    return !r_->fail_init;
  }
  void Queue(const float*, uint32_t frames, uint8_t) override { r_->queued_frames += frames; }
  void Pause() override { ++r_->pauses; }
  void Close() override { ++r_->closes; }

 private:
  AudioRecord* r_;
};

// Searches just the newest 30 log lines, so a check belongs soon after the action that logs. Lines
// from earlier in the same test can match as well, because the ring is emptied only in SetUp.
bool LogHas(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines(30))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class VideoPlayerTest : public drev::test::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    movie_path_ = (dir_ / "movie.bik").string();
    // Open looks for the file before it asks the plug-in, so a file must exist. Its contents don't
    // matter, since the fake table supplies the stream from the FakeMovie.
    dir_.write("movie.bik", "not really a movie");
    LogRing::Instance().ResetForTest();
  }
  VideoPlayer MakePlayer() {
    // Each output the factory makes writes to the same audio_, so counts from several slots or
    // players in one test add up. The lambda holds the fixture's pointer, so a player must not
    // outlive the test.
    return VideoPlayer(FakeVideoTable(), [this] { return std::make_unique<RecordingAudio>(&audio_); });
  }
  drev::test::TempDir dir_;
  std::string movie_path_;
  AudioRecord audio_;
};

TEST_F(VideoPlayerTest, DecodesEveryDueFrameAtTheMoviesRate) {
  // Frames due are elapsed time times rate: 0.1 s at 30 fps gives 3, two steps of 0.5 s at the
  // fallback 15 fps give 15, and eight steps of 0.025 s at 10 fps give 2. That last row fails if
  // the fraction of a frame left by each call is dropped.
  struct Case {
    const char* name;
    float fps;
    float step;
    int steps;
    int decoded;  // frames decoded after the first
  } cases[] = {
      {"30 fps, 0.1 s in one call", 30, 0.1f, 1, 3},
      {"fps 0 plays at 15", 0, 0.5f, 2, 15},
      {"a 1 s stall catches up at once", 25, 1.0f, 1, 25},
      {"small steps add up", 10, 0.025f, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMovie movie;
    movie.info.fps = c.fps;
    // Far more frames than any row consumes, so the movie's end never cuts a count short.
    movie.info.frame_count = 1000;
    ResetFakeVideo(movie);
    VideoPlayer player = MakePlayer();
    const int slot = player.Open(movie_path_.c_str(), 0);
    ASSERT_EQ(slot, 0);
    for (int i = 0; i < c.steps; ++i) EXPECT_EQ(player.Draw(slot, nullptr, 0, 0, c.step), 0);
    EXPECT_EQ(player.FramesDecoded(slot), c.decoded);
    // One more than the player's count, because Open itself decodes frame 0. The indices must then
    // run 0, 1, 2 and so on: catching up decodes each frame in turn and skips none.
    EXPECT_EQ(FakeVideoRecorded().decoded.size(), size_t(c.decoded) + 1);
    for (size_t i = 0; i < FakeVideoRecorded().decoded.size(); ++i) EXPECT_EQ(FakeVideoRecorded().decoded[i], i);
    player.Destroy();
  }
}

TEST_F(VideoPlayerTest, PlaysToTheEndThenFreesTheSlot) {
  FakeMovie movie;
  movie.info.frame_count = 4;
  movie.info.has_audio = 1;
  movie.info.audio_rate = 22050;
  movie.info.audio_channels = 2;
  // One video frame's worth of sound: 22050 samples a second over 30 frames a second is 735.
  movie.audio_frames_per_video_frame = 735;
  ResetFakeVideo(movie);
  VideoPlayer player = MakePlayer();
  const int slot = player.Open(movie_path_.c_str(), 0);
  ASSERT_EQ(slot, 0);
  EXPECT_TRUE(LogHas("Video opened: " + movie_path_ + " (64x48 @ 30.0 fps, 4 frames +audio)"));
  EXPECT_EQ(player.GetStatus(slot), 0);
  EXPECT_EQ(player.Draw(slot, nullptr, 0, 0, 0.1f), 0);  // frames 1 to 3
  // Frame 0 was decoded in Open and its sound counts too, hence four lots of 735, or 2940.
  EXPECT_EQ(audio_.queued_frames, 4u * 735u);
  EXPECT_EQ(player.Draw(slot, nullptr, 0, 0, 0.1f), VideoPlayer::kIdle);  // the end
  EXPECT_EQ(audio_.pauses, 1);
  EXPECT_EQ(player.GetStatus(slot), VideoPlayer::kIdle);
  // Slot 7 lies beyond the four slots; asking about it or drawing it reports idle.
  EXPECT_EQ(player.GetStatus(7), VideoPlayer::kIdle);
  EXPECT_EQ(player.Draw(7, nullptr, 0, 0, 0.1f), VideoPlayer::kIdle);
  player.Destroy();
  // Read after Destroy, so reaching the end and tearing down must together close the output and
  // the stream exactly once.
  EXPECT_EQ(audio_.closes, 1);
  EXPECT_EQ(FakeVideoRecorded().closes, 1);
}

TEST_F(VideoPlayerTest, OpensThatFailOrPlayAndWhatTheyLog) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The info rows are positional: width, height, frame count, rate, then the soundtrack's rate,
  // channels and presence. 8192x16 is only 131072 pixels, so that row concerns the side, not the
  // area. Rows with slot 0 are faults a movie survives: it still takes a slot and plays.
  struct Case {
    const char* name;
    FakeMovie movie;
    bool missing_file;
    int slot;
    const char* log;
  } cases[] = {
      {"missing file", {}, true, -1, "Video file not found: "},
      {"plug-in refuses", {.fail_open = true}, false, -1, "Failed to open video: "},
      {"stream info unreadable", {.info_result = -1}, false, -1, "Failed to read the video's stream info: "},
      {"too wide", {.info = {8192, 16, 30, 30, 0, 0, 0, 0, 0}}, false, -1, "Video picture 8192x16 is larger"},
      {"too many pixels", {.info = {4096, 4096, 30, 30, 0, 0, 0, 0, 0}}, false, -1, "is larger than 4096x4096"},
      {"rate not a number", {.info = {64, 48, 30, nan, 0, 0, 0, 0, 0}}, false, -1, "frame rate is not a number"},
      {"infinite rate", {.info = {64, 48, 30, inf, 0, 0, 0, 0, 0}}, false, -1, "frame rate is not a number"},
      {"first frame fails", {.fail_first_decode = true}, false, 0, "Failed to decode first video frame"},
      {"huge soundtrack", {.info = {64, 48, 30, 30, 4000000000u, 2, 1, 0, 0}}, false, 0, "playing silently"},
      {"zero size plays", {.info = {0, 0, 30, 30, 0, 0, 0, 0, 0}}, false, 0, "(0x0 @ 30.0 fps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFakeVideo(c.movie);
    VideoPlayer player = MakePlayer();
    const std::string path = c.missing_file ? (dir_ / "nowhere.bik").string() : movie_path_;
    EXPECT_EQ(player.Open(path.c_str(), 0), c.slot);
    EXPECT_TRUE(LogHas(c.log)) << c.log;
    if (c.slot >= 0) {
      EXPECT_EQ(player.GetStatus(c.slot), 0);
    }
    // Checked before Destroy, which would close the playing streams as well. A missing file or a
    // refused open yields no stream, so those rows have nothing to close.
    if (!c.missing_file && !c.movie.fail_open) {
      EXPECT_EQ(FakeVideoRecorded().closes, c.slot < 0 ? 1 : 0);  // a refused stream is closed
    }
    player.Destroy();
  }
  // With no plug-in table at all, Open has to give up with -1 instead of calling through it.
  EXPECT_EQ(VideoPlayer(nullptr, {}).Open(movie_path_.c_str(), 0), -1);
}

TEST_F(VideoPlayerTest, FourSlotsAtMost) {
  ResetFakeVideo({});
  VideoPlayer player = MakePlayer();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(player.Open(movie_path_.c_str(), 0), i);
  EXPECT_EQ(player.Open(movie_path_.c_str(), 0), -1);
  EXPECT_TRUE(LogHas("No free video slots"));
  // Stopping everything frees the slots, so the next Open gets the lowest index, 0, again.
  player.StopAll();
  EXPECT_EQ(player.Open(movie_path_.c_str(), 0), 0);
  player.Destroy();
}

TEST_F(VideoPlayerTest, TexturesAreMadeAndDeletedOnlyOnTheGLThread) {
  drev::render::ResetGLThreadGuardForTest();
  // Names this thread, which owns the test's context, as the GL thread. It must come before the
  // player is used, so that the guard can tell it from the helper threads below.
  drev::render::SetRenderThreadId(drev::render::CurrentThreadIdForGL());
  FakeMovie movie;
  movie.info.frame_count = 100;
  movie.fail_first_decode = true;  // the slot still plays; its texture starts all zero
  ResetFakeVideo(movie);
  VideoPlayer player = MakePlayer();
  int slot = -1;
  // The join makes slot safe to read afterwards. Open off the GL thread leaves the texture at 0,
  // and the first Draw on the GL thread creates it.
  std::thread([&] { slot = player.Open(movie_path_.c_str(), 0); }).join();  // the game's thread
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(player.Texture(slot), 0u);
  ASSERT_EQ(player.Draw(slot, nullptr, 0, 0, 0.0f), 0);
  const uint32_t texture = player.Texture(slot);
  ASSERT_NE(texture, 0u);
  // Filled with ones so that the zeros counted below must have come from the texture: 64 x 48 x 4
  // is 12288 bytes.
  std::vector<uint8_t> texels(64 * 48 * 4, 1);
  gl().GetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
  EXPECT_EQ(std::count(texels.begin(), texels.end(), 0), static_cast<long>(texels.size()));
  // Stopping from another thread may only queue the texture's name; ServiceGL on the GL thread
  // then empties the queue.
  std::thread([&] { player.StopAll(); }).join();
  EXPECT_EQ(player.PendingDeletes(), 1u);
  EXPECT_TRUE(gl().IsTexture(texture));  // still alive: only the GL thread deletes it
  player.ServiceGL();
  EXPECT_FALSE(gl().IsTexture(texture));
  EXPECT_FALSE(LogHas("[gl-thread]"));
  player.Destroy();
  // The guard's thread id is global state and would otherwise carry over into later tests.
  drev::render::ResetGLThreadGuardForTest();
}

TEST_F(VideoPlayerTest, LetterboxesTheNewestFrameOnBlack) {
  // A 4:3 picture in 64x24 is 32x24 and spans x 16 to 48, so x 32 is inside and x 4 is in a bar.
  // In 32x48 it is 32x24 and spans y 12 to 36, so y 24 is inside and y 4 is in a bar.
  struct Case {
    const char* name;
    int w, h;
    int inside_x, inside_y, bar_x, bar_y;
  } cases[] = {
      {"wide window: bars left and right", 64, 24, 32, 12, 4, 12},
      {"tall window: bars above and below", 32, 48, 16, 24, 16, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMovie movie;
    movie.info = {16, 12, 100, 10, 0, 0, 0, 0, 0};  // 4:3
    ResetFakeVideo(movie);
    VideoPlayer player = MakePlayer();
    ASSERT_EQ(player.Open(movie_path_.c_str(), 0), 0);
    drev::test::TestFramebuffer fb(c.w, c.h);
    // Grey, so a black bar proves that the player painted it and did not just leave the cleared
    // target showing.
    fb.Clear(0.5f, 0.5f, 0.5f, 1);
    drev::render::Drawer2D drawer;
    ASSERT_EQ(player.Draw(0, &drawer, c.w, c.h, 0.0f), 0);
    EXPECT_EQ(fb.Pixel(c.inside_x, c.inside_y)[0], 0);  // frame 0
    // At 10 fps, 0.35 s makes three frames due with half a frame left over. The fake paints each
    // frame's index into red, so a red of 3 identifies the frame shown.
    ASSERT_EQ(player.Draw(0, &drawer, c.w, c.h, 0.35f), 0);  // frames 1 to 3 due
    EXPECT_EQ(fb.Pixel(c.inside_x, c.inside_y)[0], 3);        // the newest one shows
    EXPECT_EQ(fb.Pixel(c.inside_x, c.inside_y)[3], 255);
    const auto bar = fb.Pixel(c.bar_x, c.bar_y);
    EXPECT_EQ(bar[0], 0);
    EXPECT_EQ(bar[3], 255);  // the black background
    drawer.Release();
    player.Destroy();
  }
}

}  // namespace
}  // namespace drev::engine
