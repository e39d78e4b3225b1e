// The exported table and the stream handle behind it. No exception leaves
// through the C interface: every entry point answers failure instead.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bink_audio_decoder.h"
#include "bink_container.h"
#include "bink_video_decoder.h"
#include "cinedeck.h"

namespace drev::cinedeck {

namespace {

// The state behind the opaque handle. In a handle that PluginOpen returned, video is set, but
// audio stays null unless the first track can be decoded, so test it before use.
struct BinkStream {
  BinkContainer container;
  std::unique_ptr<BinkVideoDecoder> video;
  std::unique_ptr<BinkAudioDecoder> audio;
  std::vector<float> audio_out;
  BinkFramePacket packet;
  uint32_t next_frame = 0;
  uint32_t audio_channels = 0;
  MissingTables reported;  // tables already named in the log for this movie
};

// The plug-in has no host log; missing tables are named once per movie on stderr.
void ReportMissing(BinkStream& s) {
  // Taking the record also clears it in the decoder, so only s.reported keeps a table from being
  // named again with the next frame.
  const MissingTables now = s.video->TakeMissingTables();
  auto report = [](uint16_t found, uint16_t& done, const char* what) {
    // With found 0b0110 and done 0b0010, fresh is 0b0100 and only number 2 is printed.
    const uint16_t fresh = uint16_t(found & ~done);
    for (int i = 0; i < 16; ++i) {
      if (fresh & (1u << i))
        std::fprintf(stderr,
                     "cinedeck: movie uses %s %d, whose entries are not known; its blocks show the "
                     "previous frame\n",
                     what, i);
    }
    done = uint16_t(done | found);
  };
  report(now.run_patterns, s.reported.run_patterns, "run-scan pattern");
  report(now.intra_matrices, s.reported.intra_matrices, "intra quantiser matrix");
  report(now.inter_matrices, s.reported.inter_matrices, "inter quantiser matrix");
}

// Shared by normal playback and the catch-up in PluginSeek; it leaves next_frame and the audio
// alone. Missing tables are reported even when the packet is refused.
bool DecodeVideoOf(BinkStream& s, uint32_t frame) {
  if (!s.container.ReadFrame(frame, s.packet)) return false;
  const bool ok = s.video->DecodePacket(s.packet.video, s.packet.video_size, s.packet.keyframe);
  ReportMissing(s);
  return ok;
}

void* PluginOpen(const void* data, size_t size) noexcept {
  if (!data) return nullptr;
  try {
    auto s = std::make_unique<BinkStream>();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The movie bytes are copied here, so the stream does not depend on the caller's buffer after
    // opening. On an early return or an exception the unique_ptr frees the half-built stream.
    if (!s->container.Load(std::vector<uint8_t>(bytes, bytes + size))) return nullptr;
    const BinkContainer& c = s->container;
    s->video = std::make_unique<BinkVideoDecoder>(c.width(), c.height(), c.revision(), c.alpha());
    // Only the first track is decoded, and only in the real-DFT variant; a
    // track in the DCT variant is reported as no audio.
    if (!c.tracks().empty() && c.tracks()[0].dct)
      std::fprintf(stderr, "cinedeck: the movie's sound uses the DCT audio variant, which is not decoded; it plays "
                           "without sound\n");
    if (!c.tracks().empty() && !c.tracks()[0].dct) {
      s->audio_channels = c.tracks()[0].channels;
      s->audio = std::make_unique<BinkAudioDecoder>(c.tracks()[0].sample_rate, s->audio_channels);
    }
    // Ownership passes to the host, which gives it back through PluginClose.
    return s.release();
  } catch (...) {
    return nullptr;
  }
}

void PluginClose(void* handle) noexcept { delete static_cast<BinkStream*>(handle); }

int32_t PluginGetInfo(void* handle, VideoStreamInfo* info) noexcept {
  if (!handle || !info) return -1;
  const auto& s = *static_cast<BinkStream*>(handle);
  const BinkContainer& c = s.container;
  // Zeroing first means a movie without decodable sound reports rate, channels and has_audio as 0.
  std::memset(info, 0, sizeof(*info));
  info->width = c.width();
  info->height = c.height();
  info->frame_count = c.frame_count();
  // The rate is a fraction: 30000 over 1001 gives about 29.97.
  info->fps = float(c.rate_num()) / float(c.rate_den());
  if (s.audio) {
    info->audio_rate = c.tracks()[0].sample_rate;
    info->audio_channels = uint8_t(c.tracks()[0].channels);
    info->has_audio = 1;
  }
  info->has_alpha = c.alpha() ? 1 : 0;
  return 0;
}

int32_t PluginDecodeFrame(void* handle, uint8_t* rgba, size_t rgba_size) noexcept {
  if (!handle) return -1;
  auto& s = *static_cast<BinkStream*>(handle);
  try {
    // The end of the movie answers -1 just like a failure; a host tells them apart by counting
    // against frame_count.
    if (s.next_frame >= s.container.frame_count()) return -1;
    if (!DecodeVideoOf(s, s.next_frame)) return -1;
    s.video->ConvertFrame(rgba, rgba_size);
    // Emptied for silent frames too, so PluginReadAudio cannot return the sound of an earlier
    // frame.
    s.audio_out.clear();
    if (s.audio && !s.packet.audio.empty() && !s.packet.audio[0].empty())
      s.audio->DecodePacket(s.packet.audio[0].data(), s.packet.audio[0].size(), s.audio_out);
    // Advances last, so a call that fails before this point leaves the same frame as the next one
    // to decode.
    ++s.next_frame;
    return 0;
  } catch (...) {
    return -1;
  }
}

// Copies from the start of the last decoded frame's sound and consumes nothing: a second call
// before the next decode returns the same samples.
size_t PluginReadAudio(void* handle, float* out, size_t capacity) noexcept {
  if (!handle || !out) return 0;
  const auto& s = *static_cast<BinkStream*>(handle);
  if (s.audio_out.empty()) return 0;
  const size_t n = capacity < s.audio_out.size() ? capacity : s.audio_out.size();
  std::memcpy(out, s.audio_out.data(), n * sizeof(float));
  // Interleaved floats become samples per channel: 1920 floats in stereo answer 960. The test also
  // keeps a channel count of 0 from dividing.
  return s.audio_channels > 1 ? n / s.audio_channels : n;
}

void ResetDecoders(BinkStream& s) {
  s.video->Reset();
  if (s.audio) s.audio->Reset();
}

int32_t PluginSeek(void* handle, uint32_t frame) noexcept {
  if (!handle) return -1;
  auto& s = *static_cast<BinkStream*>(handle);
  if (frame >= s.container.frame_count()) return -1;
  try {
    s.next_frame = frame;
    // Pictures and sound from the old position must not feed into the frames decoded next.
    ResetDecoders(s);
    // A keyframe clears both pictures, so the history that matters starts at
    // the last keyframe before the target (seeking stays cheap in long movies).
    uint32_t first = frame;
    while (first > 0 && !s.container.index()[first - 1].keyframe) --first;
    // The loop stops one past the nearest earlier keyframe, and this steps back onto it. With
    // keyframes at 0 and 10, a seek to 15 stops at 11, steps to 10 and decodes 10 to 14; frame 15
    // is left for PluginDecodeFrame. If no keyframe is found, first is already 0.
    if (first > 0) --first;
    // Results are ignored, so one refused frame does not fail the seek. Only video is decoded
    // here.
    for (uint32_t f = first; f < frame; ++f) DecodeVideoOf(s, f);
    return 0;
  } catch (...) {
    return -1;
  }
}

// Needs no catch-up decoding, since no frame precedes frame 0.
void PluginRewind(void* handle) noexcept {
  if (!handle) return;
  auto& s = *static_cast<BinkStream*>(handle);
  s.next_frame = 0;
  ResetDecoders(s);
}

// Filled by position, so the order must match the fields of VideoPluginInfo.
constexpr VideoPluginInfo kInfo = {
    "cinedeck",        "1.0.0",        "bik",      &PluginOpen, &PluginClose,
    &PluginGetInfo,    &PluginDecodeFrame, &PluginReadAudio, &PluginSeek, &PluginRewind,
};

}  // namespace

}  // namespace drev::cinedeck

// Returns the same static table each time; the host must not free it.
extern "C" CINEDECK_EXPORT const VideoPluginInfo* drev_video_plugin_info(void) {
  return &drev::cinedeck::kInfo;
}
