#include "audio/mp3_decoder.h"

#include <mpg123.h>

#include <cstring>
#include <memory>

namespace drev::audio {
namespace {

struct HandleCloser {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, HandleCloser>;

Mpg123Ptr OpenFeedDecoder() {
  int err = MPG123_OK;
  Mpg123Ptr h(mpg123_new(nullptr, &err));
  if (!h) return nullptr;
  // Every frame counts, as a plain frame decoder counts them: no encoder-delay or
  // padding trimming, and an info frame decodes as the silent frame it is.
  // The whole payload is fed at once, so a lone frame need not wait for a next
  // header to confirm it; and frames keep their own rate (no resampling).
  mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
  mpg123_param(h.get(), MPG123_ADD_FLAGS,
               MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD, 0);
  // Native rate and channel count, always 16-bit signed.
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) {
    mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_open_feed(h.get()) != MPG123_OK) return nullptr;
  return h;
}

}  // namespace

bool DecodeMp3Data(const uint8_t* bytes, size_t count, WavData& out) {
  if (!bytes || count == 0) return false;
  Mpg123Ptr h = OpenFeedDecoder();
  if (!h) return false;
  if (mpg123_feed(h.get(), bytes, count) != MPG123_OK) return false;

  long first_rate = 0;
  int first_channels = 0;
  long rate = 0;
  int channels = 0;
  std::vector<uint8_t> pcm;
  for (;;) {
    off_t frame_no = 0;
    unsigned char* audio = nullptr;
    size_t audio_bytes = 0;
    const int rc = mpg123_decode_frame(h.get(), &frame_no, &audio, &audio_bytes);
    if (rc == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(h.get(), &rate, &channels, &encoding);
      continue;
    }
    if (rc != MPG123_OK) break;  // MPG123_NEED_MORE at the end of the data, or an error
    if (audio_bytes == 0 || channels <= 0 || rate <= 0) continue;
    if (first_channels == 0) {
      first_rate = rate;
      first_channels = channels;
    } else if (rate != first_rate || channels != first_channels) {
      continue;  // a frame of another layout would be misread as this one
    }
    pcm.insert(pcm.end(), audio, audio + (audio_bytes - audio_bytes % (2 * channels)));
  }

  if (first_channels == 0 || first_rate == 0 || pcm.empty()) return false;
  out.channels = uint16_t(first_channels);
  out.sample_rate = uint32_t(first_rate);
  out.bits_per_sample = 16;
  out.data = std::move(pcm);
  return true;
}

}  // namespace drev::audio
