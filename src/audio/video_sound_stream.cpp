/*
 * Streams decoded audio through one OpenAL source and a small pool of buffers. Init creates the
 * objects and puts every buffer on the free stack; each Queue call first takes back the buffers
 * the source has finished, then fills one, queues it and starts the source if it is not playing.
 * Close undoes Init and may be called at any time, also twice.
 */
#include "audio/video_sound_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>

#include "app/base/log.h"

namespace drev::audio {

VideoAudioStream::~VideoAudioStream() {
  Close();
  pcm_.shrink_to_fit();
}

int16_t VideoAudioStream::ToPcm16(float gain, float x) {
  // The clamp comes before the cast because converting a float outside the int16_t range is
  // undefined. With a gain of 1/4096, 2048 becomes 16383 and anything from 4096 up becomes 32767.
  const float v = std::clamp(gain * x * 32767.0f, -32768.0f, 32767.0f);
  return int16_t(v);  // truncates towards zero
}

bool VideoAudioStream::Init(uint32_t sample_rate, uint8_t channels) {
  // A second Init would otherwise lose the names of the first source and its buffers.
  Close();
  if (!alcGetCurrentContext()) {
    LogMessage(1, "VideoAudioStream: no OpenAL context");
    return false;
  }
  if (channels == 0 || sample_rate == 0) return false;
  sample_rate_ = sample_rate;
  channels_ = channels;
  gain_ = 1.0f / 4096.0f;

  // The context's error state is shared with the other threads that use OpenAL;
  // whether the names exist is asked of the objects themselves.
  alGenSources(1, &source_);
  if (source_ == 0 || !alIsSource(source_)) {
    LogMessage(2, "VideoAudioStream: failed to create AL source");
    source_ = 0;
    return false;
  }
  alGenBuffers(kBufferCount, buffers_);
  if (!std::all_of(std::begin(buffers_), std::end(buffers_), [](ALuint b) { return b != 0 && alIsBuffer(b); })) {
    alDeleteSources(1, &source_);
    source_ = 0;
    std::fill(std::begin(buffers_), std::end(buffers_), 0u);
    return false;
  }
  std::copy(std::begin(buffers_), std::end(buffers_), free_);
  free_count_ = kBufferCount;
  // Position zero relative to the listener keeps the sound at the listener wherever that moves.
  alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source_, AL_POSITION, 0, 0, 0);
  alSourcef(source_, AL_GAIN, 1.0f);
  active_ = true;
  warned_layout_ = false;
  LogMessage(0, "VideoAudioStream: init %uHz %uch", sample_rate, unsigned(channels));
  return true;
}

void VideoAudioStream::Queue(const float* samples, uint32_t frames, uint8_t channels) {
  if (!active_ || !samples || frames == 0) return;
  if (channels > 2) {
    // OpenAL takes mono or stereo only; such frames read as stereo would be noise
    // at the wrong speed, and their byte count can make the upload fail.
    if (!warned_layout_)
      LogMessage(1, "VideoAudioStream: %u-channel audio is not played", unsigned(channels));
    warned_layout_ = true;
    return;
  }
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  while (processed > 0 && free_count_ < kBufferCount) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source_, 1, &buffer);
    free_[free_count_++] = buffer;
    --processed;
  }
  // Checked before the conversion, so a dropped frame costs no work and the caller is not blocked.
  if (free_count_ == 0) return;

  const size_t n = size_t(frames) * (channels ? channels : 1);
  pcm_.resize(n);
  for (size_t i = 0; i < n; ++i) pcm_[i] = ToPcm16(gain_, samples[i]);

  const ALuint buffer = free_[--free_count_];
  alBufferData(buffer, channels < 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm_.data(),
               ALsizei(n * sizeof(int16_t)), ALsizei(sample_rate_));
  alSourceQueueBuffers(source_, 1, &buffer);
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  // The source stops by itself when it runs out of buffers, and Pause stops it too; both cases
  // resume here.
  if (state != AL_PLAYING) alSourcePlay(source_);
}

void VideoAudioStream::Pause() {
  if (!active_) return;
  alSourceStop(source_);
}

void VideoAudioStream::Close() {
  if (source_) {
    // Stopping marks every queued buffer as processed, which unqueuing requires; a buffer still
    // attached to a source cannot be deleted, so the order is stop, unqueue, delete.
    alSourceStop(source_);
    ALint queued = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(source_, 1, &buffer);
    }
    alDeleteBuffers(kBufferCount, buffers_);
    alDeleteSources(1, &source_);
  }
  source_ = 0;
  std::fill(std::begin(buffers_), std::end(buffers_), 0u);
  free_count_ = 0;
  active_ = false;
  pcm_.clear();
}

}  // namespace drev::audio
