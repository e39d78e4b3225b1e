#pragma once
// The playback logic of the music system. An intensity plays as an event track,
// whose events are sent to the synthesiser at their exact sample frames between
// partial synthesiser writes, or as a MIDI image on FluidSynth's player. Changes of
// intensity happen at once or at the next beat, measure or segment of the playing
// track; with a level's transition tables the intensity scheduler decides what
// follows what, and notes still sounding at a hand-over keep their note-offs.
// Everything here runs with the music lock held.
#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/intensity_scheduler.h"
#include "audio/music_track.h"
#include "audio/music_track_render.h"
#include "audio/song_plan.h"

namespace drev::audio {

enum class MusicBoundary : int32_t {
  Default = 0,
  Immediate = 1,
  Beat = 2,
  Measure = 3,
  Grid = 4,  // as Beat
  Segment = 5,
  FromTransition = 6,  // the boundary word of the level's transition entry
};

constexpr int32_t kMusicSlotCount = 32;
constexpr int kMusicBlockFrames = 4096;  // stereo frames per stream block
constexpr int kMusicSynthChannels = 64;

struct MusicSlot {
  std::vector<uint8_t> midi;
  bool hasMidi = false;
  MusicTrack track;
  bool hasTrack = false;
};

// Kinds beyond MusicEventKind that only the event observer sees.
enum : uint8_t {
  kMusicAllNotesOff = 16,   // channel 0xFF, data1 n: channels 0 to n - 1
  kMusicAllSoundsOff = 17,  // channel 0xFF, data1 n: channels 0 to n - 1
};

// One message to the synthesiser as the sequencer sent it. frame counts the frames
// of the music stream since the system started.
struct MusicSentEvent {
  uint64_t frame = 0;
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};
using MusicEventObserver = std::function<void(const MusicSentEvent&)>;

// True once a player that plays its file once has sent every event. FluidSynth's own
// status says done only when every voice of the synthesiser has fallen silent,
// which never happens while other music plays over the same synthesiser.
bool MidiPlayerPlayedThrough(fluid_player_t* player);

// The state that the music lock guards, shared by the system and its sequencer.
struct MusicCore {
  uint32_t sampleRate = 44100;
  fluid_synth_t* synth = nullptr;  // null: no synthesiser, nothing ever plays
  int fontId = -1;
  // The channels that stopping the intensity music silences; the one-shots' channels
  // above them play on across intensity changes.
  int musicChannels = kMusicSynthChannels;
  float appliedVolume = 1.0f;
  // Atomic so that the main thread may read them without the lock.
  std::atomic<int32_t> state{0};  // 0 stopped, 1 playing
  std::atomic<int32_t> currentIntensity{0};

  std::array<MusicSlot, kMusicSlotCount> slots;
  std::map<std::string, MusicTrack> namedTracks;
  std::map<std::string, std::vector<uint8_t>> namedMidi;
  std::shared_ptr<const SongPlan> plan;
  VariationState variation{1};
  IntensityScheduler scheduler;
  bool transitionsInstalled = false;

  bool playing() const { return state.load() == 1; }
};

class MusicSequencer {
 public:
  explicit MusicSequencer(MusicCore& core);
  ~MusicSequencer();
  MusicSequencer(const MusicSequencer&) = delete;
  MusicSequencer& operator=(const MusicSequencer&) = delete;

  void ChangeIntensity(int32_t intensity, int fade, MusicBoundary boundary);
  // Starts what the scheduler has now (or the intensity without tables).
  void StartScheduled(bool keepNotes);
  void StopPrimary();
  void AllNotesOff();
  // Fills kMusicBlockFrames interleaved stereo frames.
  void RenderBlock(int16_t* out);
  void CancelDeferred() { deferredIntensity_ = -1; }

  bool trackActive() const { return trackActive_.load(); }
  bool hasPrimary() const { return primaryPresent_.load(); }
  bool PrimaryFinished() const;
  uint64_t streamFrames() const { return streamFrame_.load(); }
  int32_t deferredIntensity() const { return deferredIntensity_; }
  void SetObserver(MusicEventObserver observer) { observer_ = std::move(observer); }
  // Tells the observer about a message sent outside the sequencer (the one-shots).
  void Observe(uint8_t channel, uint8_t kind, uint8_t data1, uint8_t data2) const;

 private:
  struct PendingNoteOff {
    uint64_t frame = 0;  // relative to the current track's start
    uint8_t channel = 0;
    uint8_t key = 0;
  };

  void StartIntensity(int32_t intensity, bool keepNotes);
  void StartTrack(MusicTrack* track, bool loop, bool keepNotes);
  void StartMidiImage(const std::vector<uint8_t>& image, bool loop);
  void ReleasePrimary();
  void DispatchDue();
  void SendEvent(uint8_t channel, uint8_t kind, uint8_t data1, uint8_t data2);
  void CarryNoteOffs(uint64_t switchFrame);
  std::optional<uint64_t> NextBoundary() const;
  bool RenderIntensitySlot(int32_t intensity);
  bool RenderNamedLoop(const std::string& name);
  uint64_t TickFrame(uint32_t tick) const;
  void Write(int16_t* out, int offset, int frames);

  MusicCore& core_;
  std::atomic<bool> trackActive_{false};
  MusicTrack* currentTrack_ = nullptr;  // a slot's or a named track; not owned
  uint64_t position_ = 0;               // frames since the current track started
  size_t nextEvent_ = 0;
  bool loop_ = false;
  int32_t currentSlot_ = -1;  // -1 for named tracks
  std::vector<PendingNoteOff> pending_;
  std::bitset<kMusicSynthChannels * 128> held_;
  int32_t deferredIntensity_ = -1;
  MusicBoundary deferredBoundary_ = MusicBoundary::Default;
  double framesPerTick_ = 0;
  uint64_t trackEnd_ = 0;  // 0: none
  fluid_player_t* primary_ = nullptr;
  bool primaryLoops_ = false;
  std::atomic<bool> primaryPresent_{false};
  std::vector<int16_t> scratch_;
  std::atomic<uint64_t> streamFrame_{0};
  MusicEventObserver observer_;
};

}  // namespace drev::audio
