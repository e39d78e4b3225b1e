#pragma once
// The game's music: a FluidSynth synthesiser (no audio driver) rendered block by
// block by a thread of its own into one streaming OpenAL source, the current
// level's music (32 intensity slots with MIDI images and event tracks, transition
// segments, the song plan and the transition tables), the menu theme, and a second
// MIDI player for one-shots (motifs, secondary segments) over the intensity music.
// One instance for the whole run; game code reaches it through the music adapter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_control_file.h"
#include "audio/music_sequencer.h"
#include "audio/music_track.h"
#include "audio/song_plan.h"

namespace drev::audio {

struct MusicConfig {
  int32_t fadeMs = 2000;  // carried; stopping silences at once
  float gain = 0.8f;      // carried; the music volume alone scales the output
  uint32_t sampleRate = 44100;
  // Makes the synthesiser from the settings; null: FluidSynth's own (tests replace it).
  fluid_synth_t* (*createSynth)(fluid_settings_t* settings) = nullptr;
};

// Sends an event of a one-shot's player to the synthesiser on the one-shots' own 16
// channels from channelBase, and leaves the event itself as the player had it.
int SendOneShotMidiEvent(fluid_synth_t* synth, fluid_midi_event_t* event, int channelBase);

class MusicSystem {
 public:
  static constexpr int kBufferCount = 8;  // 8 x 4096 frames queued: about 0.74 s at 44100 Hz

  MusicSystem();
  ~MusicSystem();
  MusicSystem(const MusicSystem&) = delete;
  MusicSystem& operator=(const MusicSystem&) = delete;

  // Needs the OpenAL context of the sound system. False, with the reason logged and
  // nothing left running, when the synthesiser or the stream cannot be made.
  bool Init(const MusicConfig& config);
  bool IsRunning() const { return initialized_.load(); }
  void Shutdown();

  // Level content, installed by the music adapter while the music is stopped.
  bool BeginLevelLoad(const char* directory);
  // A SoundFont 2 image, or a DLS collection converted to one; replaces the font.
  bool LoadSoundFont(const uint8_t* bytes, size_t size);
  bool SetIntensityMidi(int32_t slot, const uint8_t* bytes, size_t size);
  void SetIntensityTrack(int32_t slot, MusicTrack track);
  void AddNamedTrack(const char* name, MusicTrack track);
  void AddNamedMidi(const char* name, const uint8_t* bytes, size_t size);
  void SetTransitions(const IntensityTable& intensities, const TransitionTable& transitions);
  void SetSongPlan(std::shared_ptr<const SongPlan> plan);
  // Drops the level's music. The menu theme comes back with the next Play outside
  // a level.
  void UnloadLevel();

  // The menu theme: its font and MIDI image go in now (slot 1) and are kept, so
  // that Play restores them once a level's music has been unloaded.
  bool LoadTheme(std::vector<uint8_t> soundFont, std::vector<uint8_t> midi);

  void Play(int32_t intensity, int fade);
  void SetIntensity(int32_t intensity, int fade, MusicBoundary boundary);
  void Stop(int fade);
  // Once per frame on the main thread; never waits for the render thread.
  void Update(double seconds);

  void PlayOneShotMidi(const uint8_t* bytes, size_t size);
  void StopOneShot();

  // 0..1; applied by the render thread (or the next Play) to the synthesiser's gain
  // and the stream's gain.
  void SetVolume(float volume);

  // Inspection, for diagnostics and tests.
  bool IsPlaying() const { return core_.playing(); }
  int32_t CurrentIntensity() const { return core_.currentIntensity.load(); }
  bool HasIntensityMidi(int32_t slot);
  bool HasIntensityTrack(int32_t slot);
  bool HasNamedTrack(const std::string& name);
  bool HasNamedMidi(const std::string& name);
  bool HasSongPlan();
  int SoundFontId();
  float AppliedVolume();
  bool OneShotPlaying() const { return oneShotPlaying_.load(); }
  uint32_t StreamSource() const { return source_; }
  // Frames rendered into the stream since Init.
  uint64_t RenderedFrames() const { return sequencer_.streamFrames(); }
  // Renders the stream's next block on the calling thread as the render thread does,
  // without queueing it (benchmarks, diagnostics); silence while stopped.
  void RenderBlockNow(int16_t* out);
  // Sees every message sent to the synthesiser, on the thread that sends it.
  void SetEventObserver(MusicEventObserver observer);

 private:
  void RenderThreadMain();
  bool LoadSoundFontLocked(const uint8_t* bytes, size_t size);
  bool RestoreThemeLocked();
  void ApplyPendingVolumeLocked(bool toSource);
  void DetachStreamLocked();
  void ReleaseOneShotLocked();
  static int OneShotEvent(void* data, fluid_midi_event_t* event);
  void Teardown();

  MusicConfig config_;
  std::mutex mutex_;  // the music lock
  MusicCore core_;
  MusicSequencer sequencer_{core_};
  std::atomic<bool> initialized_{false};
  std::thread thread_;
  std::atomic<bool> run_{false};

  std::atomic<float> pendingVolume_{1.0f};
  std::atomic<bool> volumeChanged_{false};

  fluid_settings_t* settings_ = nullptr;
  fluid_player_t* oneShot_ = nullptr;
  std::atomic<bool> oneShotPlaying_{false};
  int oneShotChannelBase_ = 48;  // one-shots play on their own 16 channels
  std::vector<uint8_t> oneShotHeld_;  // 16 x 128 notes the one-shot holds

  uint32_t source_ = 0;
  uint32_t buffers_[kBufferCount] = {};
  std::vector<int16_t> block_;

  std::vector<uint8_t> themeFont_;
  std::vector<uint8_t> themeMidi_;
  bool themeInPlace_ = false;
  bool levelActive_ = false;
};

}  // namespace drev::audio
