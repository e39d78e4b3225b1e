// Replay playback controls: keys and the scrub bar.
#include <gtest/gtest.h>

#include "app/replay_controls.h"

namespace drev::engine {
namespace {

ReplayPlaybackState Loaded(int frames) {
  ReplayPlaybackState s;
  s.active = s.loaded = true;
  s.frame_count = s.replay_frames = frames;
  return s;
}

TEST(ReplayControlsTest, SpeedStepsAndRepeatsAreIgnored) {
  ReplayPlaybackState s = Loaded(100);
  const double want_up[] = {2.0, 4.0, 4.0};
  for (double w : want_up) {
    HandleReplayKey(&s, kReplayKeyEquals, false, false);
    EXPECT_DOUBLE_EQ(s.speed, w);
  }
  s.speed = 3.0;  // not in the list: counts as 2.0
  HandleReplayKey(&s, kReplayKeyMinus, false, false);
  EXPECT_DOUBLE_EQ(s.speed, 1.0);
  HandleReplayKey(&s, kReplayKeyMinus, true, false);  // a repeat does nothing
  EXPECT_DOUBLE_EQ(s.speed, 1.0);
  HandleReplayKey(&s, kReplayKeySpace, false, false);
  EXPECT_FALSE(s.playing);
  ReplayPlaybackState inactive;
  HandleReplayKey(&inactive, kReplayKeySpace, false, false);
  EXPECT_TRUE(inactive.playing);
}

TEST(ReplayControlsTest, FrameStepsAndEnds) {
  ReplayPlaybackState s = Loaded(100);
  s.time = 50 / 60.0;
  HandleReplayKey(&s, kReplayKeyRight, false, true);
  EXPECT_DOUBLE_EQ(s.time, 60 / 60.0);
  EXPECT_FALSE(s.playing);
  HandleReplayKey(&s, kReplayKeyLeft, false, false);
  EXPECT_DOUBLE_EQ(s.time, 59 / 60.0);
  HandleReplayKey(&s, kReplayKeyEnd, false, false);
  EXPECT_DOUBLE_EQ(s.time, 99 / 60.0);
  HandleReplayKey(&s, kReplayKeyRight, false, true);  // clamped to the last frame
  EXPECT_DOUBLE_EQ(s.time, 99 / 60.0);
  HandleReplayKey(&s, kReplayKeyHome, false, false);
  EXPECT_DOUBLE_EQ(s.time, 0.0);
  HandleReplayKey(&s, kReplayKeyLeft, false, false);  // not below 0
  EXPECT_DOUBLE_EQ(s.time, 0.0);
  ReplayPlaybackState empty = Loaded(0);
  empty.time = 3;
  HandleReplayKey(&empty, kReplayKeyRight, false, false);
  EXPECT_DOUBLE_EQ(empty.time, 0.0);
}

TEST(ReplayControlsTest, ScrubBarSeeksWhileDragging) {
  ReplayPlaybackState s = Loaded(121);
  const int w = 1000, h = 600;
  HandleReplayScrubButton(&s, true, 500, 100, w, h);  // above the bar
  EXPECT_FALSE(s.dragging);
  HandleReplayScrubButton(&s, true, 40 + 230, h - 40, w, h);  // a quarter along
  EXPECT_TRUE(s.dragging);
  EXPECT_DOUBLE_EQ(s.time, 30 / 60.0);
  HandleReplayScrubMotion(&s, 2000, 0, w, h);  // dragging past the end clamps
  EXPECT_DOUBLE_EQ(s.time, 120 / 60.0);
  HandleReplayScrubButton(&s, false, 0, 0, w, h);
  HandleReplayScrubMotion(&s, 40, h - 40, w, h);
  EXPECT_DOUBLE_EQ(s.time, 120 / 60.0);  // released: no more seeking
}

}  // namespace
}  // namespace drev::engine

namespace drev::engine {
namespace {

TEST(ReplayControlsTest, PlayingStopsOnTheLastFrame) {
  ReplayPlaybackState s;
  s.active = s.loaded = true;
  s.frame_count = s.replay_frames = 120;
  s.speed = 4.0;
  for (int i = 0; i < 40; ++i) AdvanceReplayTime(&s, 1 / 60.0);
  EXPECT_EQ(ReplayFrameIndex(s), 119u);
  EXPECT_DOUBLE_EQ(s.time, 119 / 60.0);
  EXPECT_FALSE(s.playing);
  AdvanceReplayTime(&s, 1.0);  // paused: nothing moves
  EXPECT_DOUBLE_EQ(s.time, 119 / 60.0);
  s.time = 59.9999999 / 60.0;  // just below a frame boundary still counts as that frame
  EXPECT_EQ(ReplayFrameIndex(s), 60u);
  ReplayPlaybackState empty;
  empty.time = 5;
  EXPECT_EQ(ReplayFrameIndex(empty), 0u);
}

}  // namespace
}  // namespace drev::engine
