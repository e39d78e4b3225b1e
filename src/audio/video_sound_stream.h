#pragma once
// A movie's soundtrack: float samples from the video plug-in, converted to 16-bit
// PCM and streamed through one OpenAL source with three queued buffers. Uses the
// context the SoundSystem made current; used only by the thread of its video slot.
#include <cstdint>
#include <vector>

namespace drev::audio {

class VideoAudioStream {
 public:
  static constexpr int kBufferCount = 3;

  VideoAudioStream() = default;
  ~VideoAudioStream();
  VideoAudioStream(const VideoAudioStream&) = delete;
  VideoAudioStream& operator=(const VideoAudioStream&) = delete;

  bool Init(uint32_t sample_rate, uint8_t channels);
  // Queues one decoded frame's audio; dropped when all three buffers are in flight
  // and for more than two channels.
  void Queue(const float* samples, uint32_t frames, uint8_t channels);
  // Stops the source; the next Queue reclaims every buffer and plays again.
  void Pause();
  void Close();

  bool active() const { return active_; }
  uint32_t source() const { return source_; }
  int free_count() const { return free_count_; }
  uint32_t buffer(int i) const { return buffers_[i]; }
  uint32_t sample_rate() const { return sample_rate_; }
  // The stream's scale from plug-in floats to 16-bit full scale.
  float gain() const { return gain_; }

  // The conversion of one float sample, as Queue does it.
  static int16_t ToPcm16(float gain, float x);

 private:
  uint32_t source_ = 0;
  uint32_t buffers_[kBufferCount] = {};
  int free_count_ = 0;
  uint32_t free_[kBufferCount] = {};
  uint32_t sample_rate_ = 0;
  uint8_t channels_ = 0;
  bool active_ = false;
  bool warned_layout_ = false;  // a call with more than two channels was logged
  float gain_ = 1.0f;
  std::vector<int16_t> pcm_;
};

}  // namespace drev::audio
