#pragma once
// One pass of the open + decode path over arbitrary bytes, bounded in work:
// shared by the damaged-movie test and the stand-alone fuzzer.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "plugin_fixture.h"

namespace drev::test::video {

// False when the movie was refused at open.
inline bool FuzzOneInput(const uint8_t* data, size_t size) {
  const VideoPluginInfo* p = Plugin();
  void* s = p->open(data, size);
  if (!s) return false;
  VideoStreamInfo info{};
  p->get_info(s, &info);
  std::vector<uint8_t> rgba(size_t(info.width) * info.height * 4);
  std::vector<float> audio(size_t(std::min<uint32_t>(info.audio_rate, 96000)) * std::max<int>(info.audio_channels, 1) + 1);
  const uint32_t frames = std::min<uint32_t>(info.frame_count, 48);
  for (uint32_t i = 0; i < frames; ++i) {
    p->decode_frame(s, rgba.data(), rgba.size());
    p->read_audio(s, audio.data(), audio.size());
  }
  p->seek(s, frames / 2);
  p->decode_frame(s, rgba.data(), rgba.size() / 2);
  p->rewind(s);
  p->decode_frame(s, nullptr, 0);
  p->close(s);
  return true;
}

}  // namespace drev::test::video
