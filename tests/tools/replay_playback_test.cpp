// Dump options, the transport bar's layout and texts, and the word wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tools/replay_playback.h"

namespace drev::engine {
namespace {

TEST(ReplayPlaybackTest, FrameRanges) {
  struct Case {
    const char* text;
    uint32_t frames;
    bool ok;
    uint32_t first, last;
  } cases[] = {
      {"5", 100, true, 5, 5},       {"10:", 100, true, 10, 99},   {":", 100, true, 0, 99},
      {":20", 100, true, 0, 20},    {"0:99999", 100, true, 0, 99}, {"7:3", 100, false, 0, 0},
      {"100", 100, false, 0, 0},    {"1:2:3", 100, false, 0, 0},  {"-1:5", 100, false, 0, 0},
      {"+1", 100, false, 0, 0},     {" 1", 100, false, 0, 0},     {"", 100, false, 0, 0},
      {"0", 0, false, 0, 0},        {"99999999999999999999", 100, false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t first = 77, last = 77;
    EXPECT_EQ(ParseReplayFrameRange(c.text, c.frames, first, last), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(last, c.last) << c.text;
    }
  }
}

TEST(ReplayPlaybackTest, CameraValues) {
  struct Case {
    const char* text;
    bool ok, angles;
    float x, pitch, yaw;
  } cases[] = {
      {"1,2,3", true, false, 1, 0, 0},        {"1 , 2 ,3", true, false, 1, 0, 0},
      {"1,2,3,", true, false, 1, 0, 0},       {"\t-4.5,2,3,10,90", true, true, -4.5f, 10, 90},
      {"1,2,3,4", false, false, 0, 0, 0},     {"1,2", false, false, 0, 0, 0},
      {"1,2,3,4,5,6", false, false, 0, 0, 0}, {"1,,3", false, false, 0, 0, 0},
      {"1;2;3", false, false, 0, 0, 0},       {"", false, false, 0, 0, 0},
      {"1,2,3,,", false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ReplayDumpCamera camera;
    EXPECT_EQ(ParseReplayCamera(c.text, camera), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(camera.angles, c.angles) << c.text;
    EXPECT_EQ(camera.position[0], c.x) << c.text;
    EXPECT_EQ(camera.pitchDegrees, c.pitch) << c.text;
    EXPECT_EQ(camera.yawDegrees, c.yaw) << c.text;
  }
}

// Random option texts: never a crash, and what is accepted is always within the replay.
TEST(ReplayPlaybackTest, RandomOptionTextsStayInRange) {
  std::mt19937 rng(1234);
  const std::string alphabet = "0123456789:,. -+\tex";
  for (int i = 0; i < 20000; ++i) {
    std::string text(rng() % 12, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    const uint32_t frames = rng() % 200;
    uint32_t first = 0, last = 0;
    if (ParseReplayFrameRange(text, frames, first, last)) {
      EXPECT_LE(first, last) << text;
      EXPECT_LT(last, frames) << text;
    }
    ReplayDumpCamera camera;
    if (ParseReplayCamera(text, camera)) {
      EXPECT_GE(std::count(text.begin(), text.end(), ','), 2) << text;
    }
    const int max = 1 + static_cast<int>(rng() % 5);
    for (const std::string& line : WordWrap(text, max)) {
      EXPECT_LE(line.size(), static_cast<size_t>(max)) << text;
      EXPECT_FALSE(line.empty()) << text;
    }
  }
}

TEST(ReplayPlaybackTest, DumpConfigurationAndRefusals) {
  ReplayDumpSettings s;
  std::string refusal;
  ASSERT_TRUE(ConfigureReplayDump("out", "0:10", "3", "", 100, "Worlds/Dam:1\\x", s, refusal));
  EXPECT_EQ(s.first, 0u);
  EXPECT_EQ(s.last, 10u);
  EXPECT_EQ(s.stride, 3u);
  EXPECT_FALSE(s.cameraOverride);
  EXPECT_EQ(ReplayDumpFileName(s, 9), "out/Worlds_Dam_1_x-f00009.png");
  ASSERT_TRUE(ConfigureReplayDump("out", "", "", "1,2,3", 100, "w", s, refusal));
  EXPECT_EQ(s.last, 99u);
  EXPECT_EQ(s.stride, 1u);
  EXPECT_TRUE(s.cameraOverride);

  struct Bad {
    const char* frames;
    const char* stride;
    const char* camera;
    const char* refusal;
  } bad[] = {
      {"7:3", "", "", "bad --replay-frames '7:3' (want first:last within 100 frames)"},
      {"", "0", "", "bad --replay-stride '0' (want a positive integer)"},
      {"", "-2", "", "bad --replay-stride '-2' (want a positive integer)"},
      {"", "x", "", "bad --replay-stride 'x' (want a positive integer)"},
      {"", "", "1,2,3,4", "bad --replay-camera '1,2,3,4' (want \"x,y,z[,pitchDeg,yawDeg]\")"},
  };
  for (const Bad& b : bad) {
    refusal.clear();
    EXPECT_FALSE(ConfigureReplayDump("out", b.frames, b.stride, b.camera, 100, "w", s, refusal));
    EXPECT_EQ(refusal, b.refusal);
  }
}

TEST(ReplayPlaybackTest, WordWrap) {
  struct Case {
    std::string text;
    int max;
    std::vector<std::string> lines;
  } cases[] = {
      {"a  b", 3, {"a b"}},
      {"one two three", 7, {"one two", "three"}},
      {std::string(200, 'x'), 90, {std::string(90, 'x'), std::string(90, 'x'), std::string(20, 'x')}},
      {"ab abcdefgh", 3, {"ab", "abc", "def", "gh"}},
      {"", 10, {}},
      {"text", 0, {}},
      {" lead", 10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WordWrap(c.text, c.max), c.lines) << c.text;
}

TEST(ReplayPlaybackTest, TransportLayout) {
  ReplayTransportLayout one = LayoutReplayTransport(800, 600, 0, 1, 0.0, true, 1.0);
  EXPECT_EQ(one.playheadX, 40.0f);
  EXPECT_LE(one.progressWidth, 0.0f);
  EXPECT_EQ(one.barY, 556.0f);
  EXPECT_EQ(one.status, "PLAY   X1.00  F 0/1  00:00/00:00");

  ReplayTransportLayout half = LayoutReplayTransport(1080, 720, 50, 101, 3725.0, false, 0.25);
  EXPECT_EQ(half.playheadX, 540.0f);
  EXPECT_EQ(half.progressWidth, 500.0f);
  EXPECT_EQ(half.status, "PAUSE  X0.25  F 50/101  62:05/00:01");
  EXPECT_EQ(FormatReplayTime(-3), "00:00");

  EXPECT_TRUE(ReplayBarHit(800, 600, 40, 548));
  EXPECT_TRUE(ReplayBarHit(800, 600, 760, 574));
  EXPECT_FALSE(ReplayBarHit(800, 600, 39, 560));
  EXPECT_FALSE(ReplayBarHit(800, 600, 400, 575));
}

}  // namespace
}  // namespace drev::engine
