/*
 * Runs the music system against a loopback sound device and keeps a record of the messages it
 * sends. The constructor starts the sound system, then the music system, and only then installs
 * the observer, which appends to events_ under mutex_; Events and ClearEvents take the same lock.
 * Mix and RenderUntil draw audio block by block and call Settle before each one, so the render
 * thread has caught up. The free functions work on a copy of the record or on mixed samples.
 */
#include "support/audio/music_stream_env.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/audio/sound_test_env.h"

namespace drev::test {

using audio::MusicSentEvent;

MusicStreamEnv::MusicStreamEnv(const audio::MusicConfig& config) {
  sound_ = MakeLoopbackSoundSystem();
  music_ = std::make_unique<audio::MusicSystem>();
  if (!sound_ || !music_->Init(config)) return;
  music_->SetEventObserver([this](const MusicSentEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  });
  ok_ = true;
}

// The observer uses mutex_ and events_, which are declared after music_ and would be destroyed
// before it, so the music system is ended here while they still exist. The sound system it streams
// into goes last.
MusicStreamEnv::~MusicStreamEnv() {
  music_->Shutdown();
  music_.reset();
  sound_.reset();
}

bool MusicStreamEnv::Settle() {
  // The limit turns a stalled render thread into a test failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (music_->IsPlaying()) {
    // A block being refilled is unqueued until it is rendered: count both.
    ALint processed = 0, queued = 0;
    alGetSourcei(music_->StreamSource(), AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(music_->StreamSource(), AL_BUFFERS_QUEUED, &queued);
    if (processed == 0 && queued == audio::MusicSystem::kBufferCount) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the music render thread did not refill the stream";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<int16_t> MusicStreamEnv::Mix(int frames) {
  std::vector<int16_t> out;
  out.reserve(size_t(frames) * 2);
  while (frames > 0) {
    if (!Settle()) break;
    // With 4096-frame blocks, a request for 10000 frames is mixed as 4096, 4096 and 1808. If
    // Settle fails, the result is shorter than asked.
    const int n = std::min(frames, audio::kMusicBlockFrames);
    std::vector<int16_t> chunk = RenderFrames(*sound_, n);
    out.insert(out.end(), chunk.begin(), chunk.end());
    frames -= n;
  }
  return out;
}

void MusicStreamEnv::RenderUntil(uint64_t frames) {
  while (music_->IsPlaying() && music_->RenderedFrames() < frames)
    if (!Settle() || RenderFrames(*sound_, audio::kMusicBlockFrames).empty()) return;
}

std::vector<MusicSentEvent> MusicStreamEnv::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

void MusicStreamEnv::ClearEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

int64_t FirstEvent(const std::vector<MusicSentEvent>& events, uint8_t kind, uint8_t key, uint64_t from) {
  for (const MusicSentEvent& e : events)
    if (e.frame >= from && e.kind == kind && e.data1 == key) return int64_t(e.frame);
  return -1;
}

std::set<std::pair<uint8_t, uint8_t>> SoundingNotes(const std::vector<MusicSentEvent>& events, uint64_t upTo) {
  std::set<std::pair<uint8_t, uint8_t>> sounding;
  for (const MusicSentEvent& e : events) {
    // Stopping here relies on the events being in frame order.
    if (e.frame > upTo) break;
    // A note-on with velocity 0 ends the note, as in MIDI. For the two sweeping kinds data1 is a
    // channel count: 16 clears channels 0 to 15, while 9 leaves channel 9 sounding.
    if (e.kind == audio::kMusicNoteOn && e.data2 > 0)
      sounding.insert({e.channel, e.data1});
    else if (e.kind == audio::kMusicNoteOff || e.kind == audio::kMusicNoteOn)
      sounding.erase({e.channel, e.data1});
    else if (e.kind == audio::kMusicAllNotesOff || e.kind == audio::kMusicAllSoundsOff)
      std::erase_if(sounding, [&](const std::pair<uint8_t, uint8_t>& n) { return n.first < e.data1; });
  }
  return sounding;
}

std::set<uint8_t> KeysStarted(const std::vector<MusicSentEvent>& events, uint64_t from, uint64_t to) {
  std::set<uint8_t> keys;
  for (const MusicSentEvent& e : events)
    if (e.kind == audio::kMusicNoteOn && e.frame >= from && e.frame < to) keys.insert(e.data1);
  return keys;
}

std::vector<size_t> Onsets(const std::vector<int16_t>& stereo, double fraction, size_t gap) {
  int peak = 0;
  for (size_t i = 0; i < stereo.size(); i += 2) peak = std::max(peak, std::abs(int(stereo[i])));
  const int threshold = int(peak * fraction);
  std::vector<size_t> onsets;
  size_t quiet = gap;  // the start counts as after a gap
  for (size_t f = 0; 2 * f < stereo.size(); ++f) {
    // A peak of 10000 and a fraction of 0.3 give a threshold of 3000. In pure silence the
    // threshold is 0, which every sample would reach, so it is excluded and no onset is reported.
    if (std::abs(int(stereo[2 * f])) >= threshold && threshold > 0) {
      if (quiet >= gap) onsets.push_back(f);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

}  // namespace drev::test
