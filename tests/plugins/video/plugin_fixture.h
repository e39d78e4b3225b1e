#pragma once
// Loads the built plug-in once per test binary and offers small helpers that
// go only through the exported table, as the program does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cinedeck.h"

namespace drev::test::video {

inline const VideoPluginInfo* Plugin() {
  static const VideoPluginInfo* info = [] {
    void* lib = dlopen(CINEDECK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return static_cast<const VideoPluginInfo*>(nullptr);
    auto fn = reinterpret_cast<VideoPluginInfoFn>(dlsym(lib, "drev_video_plugin_info"));
    return fn ? fn() : nullptr;
  }();
  return info;
}

// One open stream, closed at the end of the scope.
class Stream {
 public:
  explicit Stream(const std::vector<uint8_t>& bytes) : s_(Plugin()->open(bytes.data(), bytes.size())) {}
  ~Stream() { Plugin()->close(s_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  VideoStreamInfo Info() const {
    VideoStreamInfo info{};
    EXPECT_EQ(Plugin()->get_info(s_, &info), 0);
    return info;
  }
  // Decodes the next frame into an image of the stream's size; empty on failure.
  std::vector<uint8_t> Next() {
    const VideoStreamInfo info = Info();
    std::vector<uint8_t> rgba(size_t(info.width) * info.height * 4, 0xEE);
    if (Plugin()->decode_frame(s_, rgba.data(), rgba.size()) != 0) return {};
    return rgba;
  }
  std::vector<float> Audio(size_t capacity = 1 << 20) {
    std::vector<float> out(capacity);
    const size_t frames = Plugin()->read_audio(s_, out.data(), out.size());
    const VideoStreamInfo info = Info();
    out.resize(frames * (info.audio_channels > 1 ? info.audio_channels : 1));
    return out;
  }

 private:
  void* s_;
};

}  // namespace drev::test::video
