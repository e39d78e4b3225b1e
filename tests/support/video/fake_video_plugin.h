#pragma once
// A movie plug-in table for tests of the player: streams whose stream info, frame count and
// failures a test chooses, each frame painted with its own number (red = number & 255,
// green = number >> 8) and carrying `audio_frames_per_video_frame` samples per channel.
// One process-wide table; Reset between tests.
#include <cstdint>
#include <vector>

#include "video/cinedeck.h"

namespace drev::test::video {

struct FakeMovie {
  VideoStreamInfo info{64, 48, 30, 30.0f, 0, 0, 0, 0, 0};
  int32_t info_result = 0;     // what get_info answers
  bool fail_open = false;
  bool fail_first_decode = false;
  uint32_t audio_frames_per_video_frame = 0;
};

struct FakeVideoRecord {
  int opens = 0, closes = 0, decodes = 0;
  std::vector<uint32_t> decoded;  // the frame numbers handed out, in order
  size_t last_open_size = 0;
};

// Sets the movie the next opens play, and forgets what was recorded.
void ResetFakeVideo(const FakeMovie& movie);
const FakeVideoRecord& FakeVideoRecorded();
const VideoPluginInfo* FakeVideoTable();

}  // namespace drev::test::video
