/*
 * Stands in for a movie decoder behind a table of plain functions: Open hands out a Stream, Decode
 * paints its next frame and ReadAudio drains the samples that decode left. The scripted movie and
 * the record are globals shared by all streams; a Stream keeps only its own position and pending
 * audio.
 */
#include "support/video/fake_video_plugin.h"

#include <algorithm>
#include <cstring>

namespace drev::test::video {
namespace {

struct Stream {
  uint32_t next = 0;
  uint32_t last_audio = 0;
};

FakeMovie g_movie;
FakeVideoRecord g_record;

void* Open(const void* data, size_t size) {
  ++g_record.opens;
  g_record.last_open_size = size;
  return g_movie.fail_open || !data ? nullptr : new Stream();
}

void Close(void* stream) {
  ++g_record.closes;
  delete static_cast<Stream*>(stream);
}

int32_t GetInfo(void* stream, VideoStreamInfo* info) {
  *info = g_movie.info;
  return g_movie.info_result;
}

int32_t Decode(void* handle, uint8_t* rgba, size_t size) {
  auto* s = static_cast<Stream*>(handle);
  ++g_record.decodes;
  if (s->next >= g_movie.info.frame_count) return -1;
  // The number is used up before the scripted failure, so after a failed first decode the next
  // call paints frame 1 and 0 is not recorded.
  const uint32_t number = s->next++;
  if (number == 0 && g_movie.fail_first_decode) return -1;
  g_record.decoded.push_back(number);
  for (size_t i = 0; i + 3 < size; i += 4) {
    rgba[i] = static_cast<uint8_t>(number & 255);
    rgba[i + 1] = static_cast<uint8_t>(number >> 8);
    rgba[i + 2] = 0;
    rgba[i + 3] = 255;
  }
  s->last_audio = g_movie.audio_frames_per_video_frame;
  return 0;
}

size_t ReadAudio(void* handle, float* out, size_t capacity) {
  auto* s = static_cast<Stream*>(handle);
  // At least 1, because a movie without audio has 0 channels and the capacity is divided by this.
  const size_t channels = std::max<size_t>(1, g_movie.info.audio_channels);
  const size_t frames = std::min<size_t>(s->last_audio, capacity / channels);
  std::fill(out, out + frames * channels, 0.25f);
  s->last_audio = 0;
  return frames;
}

int32_t Seek(void*, uint32_t) { return -1; }
void Rewind(void*) {}

const VideoPluginInfo kTable{"fake", "0", "bik", &Open, &Close, &GetInfo, &Decode, &ReadAudio, &Seek, &Rewind};

}  // namespace

void ResetFakeVideo(const FakeMovie& movie) {
  g_movie = movie;
  g_record = FakeVideoRecord{};
}

const FakeVideoRecord& FakeVideoRecorded() { return g_record; }
const VideoPluginInfo* FakeVideoTable() { return &kTable; }

}  // namespace drev::test::video
