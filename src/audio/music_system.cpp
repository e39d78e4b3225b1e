/*
 * Owns the synthesiser, the OpenAL stream and the render thread, and puts the music lock around
 * the sequencer. Callers load a font, slots, tracks and tables, then Play fills the stream's
 * buffers and the render thread refills each one as it is used up. Event tracks advance inside
 * that rendering, while Update moves MIDI images on and releases finished one-shots. The theme's
 * font and MIDI are kept in memory, so that Play can put them back after a level. Methods ending
 * in Locked expect the caller to hold the mutex, which is not recursive.
 */
#include "audio/music_system.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <utility>

#include "app/base/log.h"
#include "audio/dls_collection.h"
#include "audio/soundfont_memory.h"
#include "audio/soundfont_writer.h"

namespace drev::audio {

namespace {

// Two 16-bit samples per frame: 4096 * 2 * 2 = 16384 bytes.
constexpr size_t kBlockBytes = size_t(kMusicBlockFrames) * 2 * sizeof(int16_t);

bool ValidSlot(int32_t i) { return i >= 0 && i < kMusicSlotCount; }

// FluidSynth's own messages join the program's log; its chatter does not.
void FluidLog(int level, const char* message, void*) {
  // FluidSynth numbers its levels from the most severe upward, so panics and errors are logged as
  // 2 and warnings as 1.
  LogMessage(level <= FLUID_ERR ? 2 : 1, "MusicSystem: FluidSynth: %s", message ? message : "");
}

void RouteFluidLog() {
  // FluidSynth's log functions belong to the whole process, so one setup serves every MusicSystem.
  static std::once_flag once;
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_PANIC, &FluidLog, nullptr);
    fluid_set_log_function(FLUID_ERR, &FluidLog, nullptr);
    fluid_set_log_function(FLUID_WARN, &FluidLog, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

}  // namespace

MusicSystem::MusicSystem()
    : oneShotHeld_(16 * 128, 0), block_(static_cast<size_t>(kMusicBlockFrames) * 2) {}

MusicSystem::~MusicSystem() { Shutdown(); }

// Builds the synthesiser, then the OpenAL source and buffers, and starts the thread last. Each
// failure path releases what was made before it and leaves initialized_ false, so Init can be
// called again; a call after success changes nothing.
bool MusicSystem::Init(const MusicConfig& config) {
  if (initialized_.load()) return true;
  config_ = config;
  if (config_.sampleRate == 0) config_.sampleRate = 44100;
  core_.sampleRate = config_.sampleRate;
  RouteFluidLog();

  settings_ = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  if (settings_) {
    // No audio driver is ever made: the render thread pulls every sample.
    fluid_settings_setstr(settings_, "audio.driver", "file");
    fluid_settings_setnum(settings_, "synth.sample-rate", double(config_.sampleRate));
    fluid_settings_setint(settings_, "synth.audio-channels", 1);
    fluid_settings_setnum(settings_, "synth.gain", 0.6);
    fluid_settings_setint(settings_, "synth.midi-channels", kMusicSynthChannels);
    // Fonts come from memory and must be read whole while the image exists.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 0);
    // MIDI players advance with the rendered samples, and starting one (a motif)
    // must not reset the channels of the music it plays over.
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    fluid_settings_setint(settings_, "player.reset-synth", 0);
    synth = config_.createSynth ? config_.createSynth(settings_) : new_fluid_synth(settings_);
  }
  // The memory loader has to be in place before any font is loaded, as fonts arrive as byte images
  // and not as file names.
  if (!synth || !AddSoundFontMemoryLoader(settings_, synth)) {
    LogMessage(2, "MusicSystem: cannot create the FluidSynth synthesiser \xE2\x80\x94 music is off");
    if (synth) delete_fluid_synth(synth);
    if (settings_) delete_fluid_settings(settings_);
    settings_ = nullptr;
    return false;
  }
  const int channels = fluid_synth_count_midi_channels(synth);
  if (channels < kMusicSynthChannels)
    LogMessage(1, "MusicSystem: synth has <64 MIDI channels; dense music may drop parts");
  // One-shots get the last 16 channels, drums on the tenth of them as in a MIDI file;
  // a synthesiser with fewer than 32 channels has to share them.
  oneShotChannelBase_ = channels >= 32 ? (channels / 16 - 1) * 16 : 0;
  if (oneShotChannelBase_ > 0) fluid_synth_set_channel_type(synth, oneShotChannelBase_ + 9, CHANNEL_TYPE_DRUM);

  // The stream plays on the sound system's context; without one there is no music.
  bool stream = alcGetCurrentContext() != nullptr;
  if (stream) {
    alGenSources(1, &source_);
    stream = source_ != 0 && alIsSource(source_);
    if (!stream) source_ = 0;
  }
  if (stream) {
    alGenBuffers(kBufferCount, buffers_);
    stream = std::all_of(std::begin(buffers_), std::end(buffers_), [](ALuint b) { return b != 0 && alIsBuffer(b); });
  }
  if (!stream) {
    LogMessage(1, "MusicSystem: no OpenAL source for the music stream (sound is off) \xE2\x80\x94 music is off");
    if (source_) alDeleteSources(1, &source_);
    alDeleteBuffers(kBufferCount, buffers_);
    source_ = 0;
    std::fill(std::begin(buffers_), std::end(buffers_), 0u);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings_);
    settings_ = nullptr;
    return false;
  }
  // Fixed to the listener with no distance falloff, so moving through the level does not alter the
  // music.
  alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source_, AL_POSITION, 0, 0, 0);
  alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);

  {
    std::lock_guard<std::mutex> lock(mutex_);
    core_.synth = synth;
    core_.fontId = -1;
    // Stopping the music silences only the channels below this count, which keeps one-shots out of
    // it.
    core_.musicChannels = oneShotChannelBase_ > 0 ? oneShotChannelBase_ : channels;
    alSourcef(source_, AL_GAIN, core_.appliedVolume);
    core_.state.store(0);
    core_.currentIntensity.store(0);
  }
  initialized_.store(true);
  // The thread starts after the source and synthesiser are set, because it uses both.
  if (!thread_.joinable()) {
    run_.store(true);
    thread_ = std::thread(&MusicSystem::RenderThreadMain, this);
  }
  LogMessage(0, "MusicSystem: FluidSynth %s, %u Hz, %d MIDI channels", fluid_version_str(), config_.sampleRate,
             channels);
  return true;
}

// Polls every 10 ms, well within the roughly 93 ms that a block of 4096 frames lasts at 44100 Hz.
// Buffers that the source has finished are taken off the queue, refilled and queued again in the
// same order.
void MusicSystem::RenderThreadMain() {
  while (run_.load()) {
    if (core_.playing() && core_.synth && source_) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Asked again under the lock, since Stop may have run between the first test and here.
      if (core_.playing()) {
        if (volumeChanged_.exchange(false)) ApplyPendingVolumeLocked(true);
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        // At most two blocks a pass, so the lock is never held for long.
        for (int k = 0; k < 2 && processed > 0; ++k, --processed) {
          ALuint buffer = 0;
          alSourceUnqueueBuffers(source_, 1, &buffer);
          sequencer_.RenderBlock(block_.data());
          alBufferData(buffer, AL_FORMAT_STEREO16, block_.data(), ALsizei(kBlockBytes), ALsizei(core_.sampleRate));
          alSourceQueueBuffers(source_, 1, &buffer);
        }
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(source_);  // ran dry, or never started
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void MusicSystem::ApplyPendingVolumeLocked(bool toSource) {
  core_.appliedVolume = pendingVolume_.load();
  if (core_.synth) fluid_synth_set_gain(core_.synth, core_.appliedVolume);
  if (toSource && source_) alSourcef(source_, AL_GAIN, core_.appliedVolume);
}

void MusicSystem::DetachStreamLocked() {
  if (!source_) return;
  // Stopping first marks every queued buffer as processed; setting the buffer to 0 then empties
  // the queue, so that the buffers can be filled anew.
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
}

bool MusicSystem::BeginLevelLoad(const char* directory) {
  if (!initialized_.load()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeps Play from putting the menu theme back while a level is in charge; UnloadLevel clears it.
  levelActive_ = true;
  return true;
}

bool MusicSystem::LoadSoundFont(const uint8_t* bytes, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadSoundFontLocked(bytes, size);
}

// Accepts a DLS collection, which is converted to a SoundFont image first, or a SoundFont as it
// is. A DLS file that cannot be parsed or converted leaves the previous font loaded.
bool MusicSystem::LoadSoundFontLocked(const uint8_t* bytes, size_t size) {
  if (!core_.synth || !bytes || size == 0) return false;
  // Any new font displaces the theme's. RestoreThemeLocked comes through here too and sets the
  // flag again once it has succeeded.
  themeInPlace_ = false;
  std::vector<uint8_t> converted;
  if (size > 11 && std::memcmp(bytes + 8, "DLS ", 4) == 0) {
    DlsCollection collection;
    std::string why;
    if (!ParseDls(bytes, size, collection, &why)) {
      LogMessage(1, "MusicSystem: sound font refused: %s", why.c_str());
      return false;
    }
    converted = SoundFontWriter(collection);
    if (converted.empty()) return false;
    // From here bytes points into converted, which must therefore live until the font has been
    // loaded.
    bytes = converted.data();
    size = converted.size();
  }
  // Past this point the old font is gone, so a refused image leaves fontId at -1.
  if (core_.fontId >= 0) {
    fluid_synth_sfunload(core_.synth, core_.fontId, 0);
    core_.fontId = -1;
  }
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "sfbk", 4) != 0) {
    LogMessage(1, "MusicSystem: sound font refused: neither a DLS collection nor a SoundFont 2 image");
    return false;
  }
  core_.fontId = LoadSoundFontImage(core_.synth, bytes, size, true);
  if (core_.fontId < 0) LogMessage(1, "MusicSystem: FluidSynth refused the sound font (%zu bytes)", size);
  return core_.fontId >= 0;
}

bool MusicSystem::SetIntensityMidi(int32_t slot, const uint8_t* bytes, size_t size) {
  if (!ValidSlot(slot) || !bytes || size == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  MusicSlot& s = core_.slots[size_t(slot)];
  // The slot keeps its own copy, so the caller may free the bytes after the call.
  s.midi.assign(bytes, bytes + size);
  s.hasMidi = true;
  return true;
}

void MusicSystem::SetIntensityTrack(int32_t slot, MusicTrack track) {
  // A track without content is ignored and does not clear what the slot already holds.
  if (!ValidSlot(slot) || !track.HasContent()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  MusicSlot& s = core_.slots[size_t(slot)];
  s.track = std::move(track);
  s.hasTrack = true;
}

void MusicSystem::AddNamedTrack(const char* name, MusicTrack track) {
  if (!name || track.events.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  core_.namedTracks[name] = std::move(track);
}

void MusicSystem::AddNamedMidi(const char* name, const uint8_t* bytes, size_t size) {
  if (!name || !bytes || size == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  core_.namedMidi[name].assign(bytes, bytes + size);
}

void MusicSystem::SetTransitions(const IntensityTable& intensities, const TransitionTable& transitions) {
  std::lock_guard<std::mutex> lock(mutex_);
  core_.scheduler.Install(intensities, transitions);
  // Switches the sequencer from plain looping intensities to the scheduler's rules.
  core_.transitionsInstalled = true;
}

void MusicSystem::SetSongPlan(std::shared_ptr<const SongPlan> plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  core_.plan = std::move(plan);
  // Each level gets its own run of variations.
  core_.variation.Reseed(std::random_device{}());
}

bool MusicSystem::LoadTheme(std::vector<uint8_t> soundFont, std::vector<uint8_t> midi) {
  if (soundFont.empty() || midi.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept for the life of the system, because levels replace both the font and slot 1.
  themeFont_ = std::move(soundFont);
  themeMidi_ = std::move(midi);
  return RestoreThemeLocked();
}

bool MusicSystem::RestoreThemeLocked() {
  // The font comes first: if it fails, slot, tables and plan stay as they are.
  if (themeFont_.empty() || !LoadSoundFontLocked(themeFont_.data(), themeFont_.size())) return false;
  MusicSlot& slot = core_.slots[1];
  slot.midi = themeMidi_;
  slot.hasMidi = true;
  // The theme is one MIDI image: no level tables, tracks or plan stay in its way.
  slot.track = MusicTrack{};
  slot.hasTrack = false;
  core_.transitionsInstalled = false;
  core_.scheduler = IntensityScheduler{};
  core_.plan.reset();
  themeInPlace_ = true;
  return true;
}

// Stop and StopOneShot take the mutex themselves, so they run before it is locked here. They also
// have to come before the slots are emptied, as the sequencer points into a slot's track while
// playing.
void MusicSystem::UnloadLevel() {
  Stop(1);
  StopOneShot();
  std::lock_guard<std::mutex> lock(mutex_);
  for (MusicSlot& slot : core_.slots) slot = MusicSlot{};
  core_.namedTracks.clear();
  core_.plan.reset();
  sequencer_.CancelDeferred();
  core_.currentIntensity.store(0);
  // Named MIDI images and the transition tables stay until the next level replaces
  // them; the theme's slot is empty now and comes back with the next Play.
  themeInPlace_ = false;
  levelActive_ = false;
}

// Starts playback or switches it at once. The music is changed first, then every stream buffer is
// filled with the new sound and queued, so the source begins with a full queue.
void MusicSystem::Play(int32_t intensity, int fade) {
  if (!initialized_.load()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Back in the menus after a level: the theme's font and slot return first.
  if (!themeInPlace_ && !levelActive_ && !core_.playing() && !themeFont_.empty()) {
    if (RestoreThemeLocked()) LogMessage(0, "MusicSystem: menu theme restored");
  }
  // The source is left out here because its gain is set below, just before it plays.
  if (volumeChanged_.exchange(false)) ApplyPendingVolumeLocked(false);
  if (core_.playing()) {
    if (intensity == core_.currentIntensity.load()) return;  // already heard
    // The queued blocks hold the old music: drop them rather than overwrite
    // buffers that are still queued, so the new intensity is heard at once.
    DetachStreamLocked();
  } else {
    // Starting from silence: an intensity chosen while stopped must still start.
    core_.currentIntensity.store(0);
  }
  // Must be set before the change, since the sequencer starts nothing while the state is stopped.
  core_.state.store(1);
  sequencer_.ChangeIntensity(intensity, fade, MusicBoundary::Default);
  if (!core_.synth || !source_) return;
  // The source holds no queue at this point: it was either detached above or emptied by the last
  // Stop.
  for (ALuint buffer : buffers_) {
    sequencer_.RenderBlock(block_.data());
    alBufferData(buffer, AL_FORMAT_STEREO16, block_.data(), ALsizei(kBlockBytes), ALsizei(core_.sampleRate));
  }
  alSourceQueueBuffers(source_, kBufferCount, buffers_);
  alSourcef(source_, AL_GAIN, core_.appliedVolume);
  alSourcePlay(source_);
}

void MusicSystem::SetIntensity(int32_t intensity, int fade, MusicBoundary boundary) {
  if (!initialized_.load()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  sequencer_.ChangeIntensity(intensity, fade, boundary);
}

// Drops music, running transition, waiting request and queued blocks together, so that nothing
// left over turns up at the next Play. A one-shot player is not released here.
void MusicSystem::Stop(int fade) {
  if (!core_.playing()) return;
  // Stopping silences at once: no fade is applied.
  std::lock_guard<std::mutex> lock(mutex_);
  sequencer_.StopPrimary();
  core_.scheduler.CancelTransition();
  sequencer_.CancelDeferred();
  DetachStreamLocked();
  core_.state.store(0);
  core_.currentIntensity.store(0);
}

void MusicSystem::Update(double seconds) {
  if (!initialized_.load()) return;
  // These checks read only atomics, so a frame with nothing to do never touches the lock.
  const bool oneShotCheck = oneShotPlaying_.load();
  const bool midiCheck = core_.playing() && !sequencer_.trackActive() && sequencer_.hasPrimary();
  if (!oneShotCheck && !midiCheck) return;
  // The render thread may hold the lock for two block renders; the frame does not
  // wait for it: the check runs again next frame.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Tested again under the lock, because the one-shot may have been released since the first look.
  if (oneShotPlaying_.load() && MidiPlayerPlayedThrough(oneShot_)) ReleaseOneShotLocked();
  // MIDI-image segments move on here; event tracks move on inside the render.
  if (core_.playing() && core_.transitionsInstalled && !sequencer_.trackActive() && core_.synth &&
      sequencer_.PrimaryFinished()) {
    // The finished image is still the primary here; starting the next piece or stopping releases
    // it.
    core_.scheduler.Advance();
    sequencer_.StartScheduled(false);
  }
}

// FluidSynth calls this from inside a render, so the music lock is already held and must not be
// taken again. It records which keys are down, tells the observer and passes the event on to the
// one-shots' channels.
int MusicSystem::OneShotEvent(void* data, fluid_midi_event_t* event) {
  auto* self = static_cast<MusicSystem*>(data);
  const int type = fluid_midi_event_get_type(event);
  // 0x80 to 0xEF are the channel messages; system and meta events have no channel to track or
  // move.
  if (type >= 0x80 && type < 0xF0) {
    const int channel = fluid_midi_event_get_channel(event) & 15;
    const int key = fluid_midi_event_get_key(event) & 127;
    // By MIDI convention a note-on with velocity 0 is a note-off, so it clears the key.
    if (type == 0x90 && fluid_midi_event_get_velocity(event) > 0)
      self->oneShotHeld_[size_t(channel) * 128 + size_t(key)] = 1;
    else if (type == 0x80 || type == 0x90)
      self->oneShotHeld_[size_t(channel) * 128 + size_t(key)] = 0;
    if (type == 0x80 || type == 0x90)
      self->sequencer_.Observe(uint8_t(self->oneShotChannelBase_ + channel),
                               type == 0x90 && fluid_midi_event_get_velocity(event) > 0 ? kMusicNoteOn : kMusicNoteOff,
                               uint8_t(key), uint8_t(fluid_midi_event_get_velocity(event)));
  }
  return SendOneShotMidiEvent(self->core_.synth, event, self->oneShotChannelBase_);
}

int SendOneShotMidiEvent(fluid_synth_t* synth, fluid_midi_event_t* event, int channelBase) {
  const int type = fluid_midi_event_get_type(event);
  if (type < 0x80 || type >= 0xF0) return fluid_synth_handle_midi_event(synth, event);
  const int channel = fluid_midi_event_get_channel(event);
  // With base 48, an event on channel 9 is played on 57.
  fluid_midi_event_set_channel(event, channelBase + (channel & 15));
  const int result = fluid_synth_handle_midi_event(synth, event);
  // The player goes on to index its 16-channel table with this event's channel: a
  // moved channel there writes past that table into the heap.
  fluid_midi_event_set_channel(event, channel);
  return result;
}

void MusicSystem::PlayOneShotMidi(const uint8_t* bytes, size_t size) {
  if (!core_.synth || !bytes || size == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // One one-shot at a time: a new one ends the previous player and its notes.
  ReleaseOneShotLocked();
  fluid_player_t* player = new_fluid_player(core_.synth);
  if (!player) return;
  fluid_player_set_loop(player, 1);
  // Set before the player starts, so that every event is shifted to the one-shot channels.
  fluid_player_set_playback_callback(player, &MusicSystem::OneShotEvent, this);
  if (fluid_player_add_mem(player, bytes, size) != FLUID_OK) {
    delete_fluid_player(player);
    return;
  }
  fluid_player_play(player);
  oneShot_ = player;
  oneShotPlaying_.store(true);
}

void MusicSystem::StopOneShot() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReleaseOneShotLocked();
}

void MusicSystem::ReleaseOneShotLocked() {
  if (oneShot_) {
    // No render between stop and delete: see the sequencer's player release.
    fluid_player_stop(oneShot_);
    fluid_player_join(oneShot_);
    delete_fluid_player(oneShot_);
    oneShot_ = nullptr;
  }
  // A player deleted mid-note leaves its notes on: end exactly those.
  for (size_t k = 0; k < oneShotHeld_.size(); ++k) {
    if (!oneShotHeld_[k]) continue;
    // Entries are numbered by the file's own channel: index 188 is channel 1, key 60, which with
    // base 48 is released on channel 49.
    const int channel = oneShotChannelBase_ + int(k / 128);
    fluid_synth_noteoff(core_.synth, channel, int(k % 128));
    sequencer_.Observe(uint8_t(channel), kMusicNoteOff, uint8_t(k % 128), 0);
    oneShotHeld_[k] = 0;
  }
  oneShotPlaying_.store(false);
}

// Takes no lock and only leaves the value for the render thread or the next Play. The value is
// stored before the flag, so whoever sees the flag finds the new volume.
void MusicSystem::SetVolume(float volume) {
  const float v = volume >= 0.0f ? std::min(volume, 1.0f) : 0.0f;  // NaN reads as 0
  pendingVolume_.store(v);
  volumeChanged_.store(true);
}

void MusicSystem::Shutdown() {
  if (!initialized_.load()) return;
  run_.store(false);
  // Joined without holding the mutex: the thread takes it too, and waiting for it under the lock
  // could hang forever.
  if (thread_.joinable()) thread_.join();
  UnloadLevel();
  StopOneShot();
  std::lock_guard<std::mutex> lock(mutex_);
  sequencer_.StopPrimary();
  Teardown();
}

// The source goes before its buffers, since OpenAL does not delete a buffer that is still
// attached. The synthesiser goes before the settings it was created from. Fields are reset so that
// Init can build everything again.
void MusicSystem::Teardown() {
  if (source_) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
  }
  if (buffers_[0]) alDeleteBuffers(kBufferCount, buffers_);
  source_ = 0;
  std::fill(std::begin(buffers_), std::end(buffers_), 0u);
  if (core_.synth) delete_fluid_synth(core_.synth);
  core_.synth = nullptr;
  if (settings_) delete_fluid_settings(settings_);
  settings_ = nullptr;
  initialized_.store(false);
  core_.state.store(0);
  core_.fontId = -1;
  themeInPlace_ = false;
}

bool MusicSystem::HasIntensityMidi(int32_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ValidSlot(slot) && core_.slots[size_t(slot)].hasMidi;
}

bool MusicSystem::HasIntensityTrack(int32_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ValidSlot(slot) && core_.slots[size_t(slot)].hasTrack;
}

bool MusicSystem::HasNamedTrack(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_.namedTracks.count(name) != 0;
}

bool MusicSystem::HasNamedMidi(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_.namedMidi.count(name) != 0;
}

bool MusicSystem::HasSongPlan() {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_.plan != nullptr;
}

// -1 when no font is loaded.
int MusicSystem::SoundFontId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_.fontId;
}

float MusicSystem::AppliedVolume() {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_.appliedVolume;
}

// Renders from the same sequencer state as the stream, so the frames returned here are not heard
// from the stream as well. While stopped it fills the block with silence.
void MusicSystem::RenderBlockNow(int16_t* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (core_.playing() && core_.synth)
    sequencer_.RenderBlock(out);
  else
    std::fill(out, out + size_t(kMusicBlockFrames) * 2, int16_t(0));
}

void MusicSystem::SetEventObserver(MusicEventObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  sequencer_.SetObserver(std::move(observer));
}

}  // namespace drev::audio
