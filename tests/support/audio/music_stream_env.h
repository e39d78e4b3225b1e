#pragma once
// A music system streaming into OpenAL's loopback device (no sound card, no real
// time), with every message it sends to the synthesiser recorded, and helpers that
// read the recording.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "audio/music_system.h"
#include "audio/sound_system.h"

namespace drev::test {

class MusicStreamEnv {
 public:
  explicit MusicStreamEnv(const audio::MusicConfig& config = {});
  ~MusicStreamEnv();

  bool ok() const { return ok_; }
  audio::MusicSystem& music() { return *music_; }
  audio::SoundSystem& sound() { return *sound_; }

  // Mixes the next frames of the output. While music plays, the render thread has
  // refilled every played block before each 4096 frames are mixed, so the stream
  // never runs dry and output frame k of a Play is stream frame k after it.
  std::vector<int16_t> Mix(int frames);
  // Mixes until the stream holds at least this many frames since Init.
  void RenderUntil(uint64_t frames);
  // Waits until the render thread has refilled every played block; it then has
  // nothing to do until more is mixed.
  bool Settle();

  std::vector<audio::MusicSentEvent> Events();
  void ClearEvents();

 private:
  std::unique_ptr<audio::SoundSystem> sound_;
  std::unique_ptr<audio::MusicSystem> music_;
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<audio::MusicSentEvent> events_;
};

// Frame of the first event of this kind and key (any channel) at or after from;
// -1 when there is none.
int64_t FirstEvent(const std::vector<audio::MusicSentEvent>& events, uint8_t kind, uint8_t key, uint64_t from = 0);
// (channel, key) of the notes left sounding by the events up to and including the
// frame: note-ons not yet ended by a note-off or an all-notes/all-sounds-off that
// swept their channel.
std::set<std::pair<uint8_t, uint8_t>> SoundingNotes(const std::vector<audio::MusicSentEvent>& events,
                                                    uint64_t upTo);
// The keys of note-ons in [from, to).
std::set<uint8_t> KeysStarted(const std::vector<audio::MusicSentEvent>& events, uint64_t from, uint64_t to);

// Frames (of interleaved stereo, left channel) where sound starts after at least
// `gap` quieter frames; quiet is below fraction x the loudest sample.
std::vector<size_t> Onsets(const std::vector<int16_t>& stereo, double fraction = 0.3, size_t gap = 400);

}  // namespace drev::test
