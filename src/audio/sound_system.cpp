/*
 * Mixes sound effects through a fixed pool of OpenAL sources while tracking more voices than there
 * are sources. Play records a voice with its start time and, if it is in range, StartSource
 * uploads its samples to a source that AcquireSource found free or took from a lower priority.
 * Update, run each frame, drops ended voices, releases loops that went out of range and gives
 * sources to waiting loops. A slot holds its voice's id and the voice holds the slot's index, so
 * both must change together. The private helpers take no lock: mutex_ is not recursive and callers
 * such as Play and Update already hold it.
 */
#include "audio/sound_system.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

#include "app/base/log.h"
#include "audio/sound_clock.h"

namespace drev::audio {
namespace {

// Looked up by Init for a loopback device only; RenderLoopback refuses to run while it is null.
LPALCRENDERSAMPLESSOFT g_render_samples = nullptr;

// OpenAL's z axis points the opposite way, so z is negated. SetListener flips its vectors
// likewise; changing one without the other would mirror sounds front to back.
void SetAlPosition(ALuint source, const SoundVector& p) { alSource3f(source, AL_POSITION, p.x, p.y, -p.z); }

}  // namespace

int AlFormatFor(int channels, int bits) {
  if (channels == 1 && bits == 8) return AL_FORMAT_MONO8;
  if (channels == 1 && bits == 16) return AL_FORMAT_MONO16;
  if (channels == 2 && bits == 8) return AL_FORMAT_STEREO8;
  if (channels == 2 && bits == 16) return AL_FORMAT_STEREO16;
  return 0;
}

SoundSystem::SoundSystem() = default;

SoundSystem::~SoundSystem() {
  if (initialized_) Teardown();
}

bool SoundSystem::Init(const SoundConfig& config) {
  // A second call keeps the running device and ignores the new config.
  if (initialized_) return true;
  max_sources_ = config.max_sources > 0 ? config.max_sources : 32;

  ALCdevice* device = nullptr;
  if (config.loopback) {
    auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    g_render_samples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Both extension functions are needed; if either is absent, device stays null and Init fails
    // below.
    if (open_loopback && g_render_samples) device = open_loopback(nullptr);
  } else {
    device = alcOpenDevice(nullptr);
  }
  if (!device) return false;

  // The list holds key and value pairs and must end with the 0 pushed below.
  std::vector<ALCint> attrs = {ALC_HRTF_SOFT, config.hrtf ? ALC_TRUE : ALC_FALSE};
  if (config.loopback) {
    attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                               ALC_SHORT_SOFT, ALC_FREQUENCY,
                               config.sample_rate > 0 ? config.sample_rate : 44100});
  }
  attrs.push_back(0);
  ALCcontext* context = alcCreateContext(device, attrs.data());
  if (!context) {
    alcCloseDevice(device);
    return false;
  }
  alcMakeContextCurrent(context);
  device_ = device;
  context_ = context;
  loopback_ = config.loopback;

  ALCint rate = 0, hrtf = 0;
  alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
  alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtf);
  LogMessage(0, "SoundSystem: OpenAL device %d Hz, HRTF %s", rate, hrtf ? "on" : "off");

  // Gain falls in a straight line from the reference distance to silence at the maximum: with 2
  // and 10, a source 6 away plays at half gain. A voice past its maximum is therefore inaudible
  // and can give up its source.
  alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
  // Clears any older error, so the first check in the loop reports on alGenSources alone.
  alGetError();
  pool_.clear();
  pool_.reserve(size_t(max_sources_));
  for (int i = 0; i < max_sources_; ++i) {
    ALuint source = 0;
    alGenSources(1, &source);
    // A driver may offer fewer sources than asked for. The pool then stays smaller and Init still
    // succeeds.
    if (alGetError() != AL_NO_ERROR) break;
    pool_.push_back(SourceSlot{source, 0, 0});
  }
  if (int(pool_.size()) < max_sources_) {
    LogMessage(1, "SoundSystem: only %zu of %d sources could be created", pool_.size(), max_sources_);
  }

  voices_.clear();
  drev::engine::KeepRoomFor(voices_, kKeptVoices);
  next_id_ = 1;
  listener_ = SoundVector{};
  master_gain_ = 1.0f;
  alListenerf(AL_GAIN, 1.0f);
  initialized_ = true;
  return true;
}

// Order matters: OpenAL refuses to delete a buffer that a source still uses, so each source is
// stopped, detached and deleted first. The context must likewise go before its device is closed.
void SoundSystem::Teardown() {
  for (SourceSlot& slot : pool_) {
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, 0);
    alDeleteSources(1, &slot.source);
    if (slot.buffer) alDeleteBuffers(1, &slot.buffer);
  }
  pool_.clear();
  voices_.clear();
  if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(context_));
  alcCloseDevice(static_cast<ALCdevice*>(device_));
  context_ = nullptr;
  device_ = nullptr;
  initialized_ = false;
}

void SoundSystem::Shutdown() {
  std::lock_guard lock(mutex_);
  if (initialized_) Teardown();
}

bool SoundSystem::IsInitialized() const { return initialized_; }

// Skips 0, which means failure or a free slot, and ids whose low 16 bits are all ones, which mark
// provisional handles: after 0xFFFE comes 0x10000. Once the counter wraps, ids of living voices
// are passed over too.
uint32_t SoundSystem::TakeVoiceId() {
  for (;;) {
    const uint32_t id = next_id_++;
    if (id == 0 || (id & 0xFFFFu) == 0xFFFFu || voices_.count(id)) continue;
    return id;
  }
}

bool SoundSystem::IsInRange(const Voice& v) const {
  if (v.params.flags & kVoiceSilent) return false;
  if (!(v.params.flags & kVoicePositional)) return true;
  const float max = v.params.max_distance;
  // Compares squares to avoid a root. The test for max > 0 keeps a positional voice without a
  // maximum distance out of range, even right at the listener.
  return max > 0 && max * max >= DistanceSquared(v.params.position, listener_);
}

uint32_t SoundSystem::Play(WavDataRef data, const VoiceParams& params) {
  std::lock_guard lock(mutex_);
  if (!data || !initialized_ || data->data.empty()) return 0;
  if (AlFormatFor(data->channels, data->bits_per_sample) == 0) return 0;

  Voice v;
  v.params = params;
  v.data = std::move(data);
  const uint32_t id = TakeVoiceId();
  v.start_ms = SoundClockMs();
  const uint32_t frame_bytes = v.data->FrameBytes();
  v.frame_count = uint32_t(v.data->data.size() / frame_bytes);
  v.sample_rate = v.data->sample_rate;
  // 44100 frames at 22050 Hz give 2000 ms. A rate of 0 gives no length instead of dividing by
  // zero.
  v.duration_ms = v.sample_rate ? float(double(v.frame_count) / v.sample_rate * 1000.0) : 0.0f;

  if (IsInRange(v)) {
    // The voice is not in the table yet, so on an error there is nothing to undo. Finding no
    // source is no error: the voice is kept as virtual and the caller still gets an id.
    if (StartSource(id, v) == StartResult::kError) return 0;
  }
  // Only loops are marked for Update to bring back; a one-shot without a source runs out in
  // silence.
  if (v.slot < 0) v.restart = (v.params.flags & kVoiceLoop) != 0;
  voices_.emplace(id, std::move(v));
  return id;
}

// Takes the first free slot, else evicts the lowest priority if it is strictly below the request.
// With slots at 40, 20 and 20, a request at 30 takes the second slot, while one at 20 gets -1.
int SoundSystem::AcquireSource(uint8_t priority, uint32_t id) {
  if (pool_.empty()) return -1;
  for (size_t i = 0; i < pool_.size(); ++i) {
    if (pool_[i].voice == 0) return int(i);
  }
  int best = -1;
  // Starting at 255 with a strict comparison means a voice of priority 255 is never chosen.
  int best_priority = 255;
  for (size_t i = 0; i < pool_.size(); ++i) {
    if (pool_[i].voice == id) continue;
    auto it = voices_.find(pool_[i].voice);
    const int p = it == voices_.end() ? 0 : it->second.params.priority;
    if (p < best_priority) {  // strictly lower, so the first of equals wins
      best = int(i);
      best_priority = p;
    }
  }
  if (best < 0 || best_priority >= priority) return -1;

  // Read before ReleaseSource, which sets the slot's voice to 0.
  const uint32_t victim_id = pool_[best].voice;
  ReleaseSource(best);
  auto it = voices_.find(victim_id);
  if (it != voices_.end()) {
    Voice& victim = it->second;
    victim.slot = -1;
    // An evicted loop waits for Update to restart it. An evicted one-shot stays virtual and is
    // reaped when its time is up.
    if (victim.params.flags & kVoiceLoop) {
      if (victim.data) {
        victim.restart = true;
      } else {
        voices_.erase(it);
      }
    }
  }
  return best;
}

// The -1 lies below every priority, so with a free slot any voice may try. An empty pool gives
// 255, which no priority exceeds, in line with AcquireSource finding nothing.
int SoundSystem::BusyFloor() const {
  int floor = 255;
  for (const SourceSlot& slot : pool_) {
    if (slot.voice == 0) return -1;
    auto it = voices_.find(slot.voice);
    floor = std::min<int>(floor, it == voices_.end() ? 0 : it->second.params.priority);
  }
  return floor;
}

// Detaches the buffer before deleting it, as OpenAL requires. The voice is not touched: the caller
// must set its slot to -1 or erase it, or it would go on pointing at a slot that another voice may
// take.
void SoundSystem::ReleaseSource(int index) {
  SourceSlot& slot = pool_[size_t(index)];
  alSourceStop(slot.source);
  alSourcei(slot.source, AL_BUFFER, 0);
  if (slot.buffer) {
    alDeleteBuffers(1, &slot.buffer);
    slot.buffer = 0;
  }
  slot.voice = 0;
}

// After kNoSource the voice is still usable as a virtual one; after kError the callers discard it.
SoundSystem::StartResult SoundSystem::StartSource(uint32_t id, Voice& v) {
  const WavData& d = *v.data;
  const int format = AlFormatFor(d.channels, d.bits_per_sample);
  if (format == 0) return StartResult::kError;
  const int index = AcquireSource(v.params.priority, id);
  if (index < 0) return StartResult::kNoSource;
  SourceSlot& slot = pool_[size_t(index)];

  // The context's error state is shared with the movie and music threads, which
  // raise and read errors of their own; the buffer and the source are asked instead.
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  bool uploaded = buffer != 0 && alIsBuffer(buffer);
  if (uploaded) {
    // The size is counted in whole frames, so a partial frame at the end of the data is left out;
    // OpenAL rejects a size that splits a frame.
    alBufferData(buffer, format, d.data.data(), ALsizei(v.frame_count * d.FrameBytes()),
                 ALsizei(d.sample_rate));
    ALint size = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    uploaded = size > 0;
    if (!uploaded) alDeleteBuffers(1, &buffer);
  }
  if (!uploaded) {
    LogMessage(1, "SoundSystem: buffer upload failed (%u frames, %u Hz)", v.frame_count, d.sample_rate);
    return StartResult::kError;
  }

  // The link is made only after the upload succeeded, so a failed upload leaves the slot free. It
  // must stand before the start below, whose failure path hands the buffer back through
  // ReleaseSource.
  slot.buffer = buffer;
  slot.voice = id;
  v.slot = index;
  v.restart = false;

  const ALuint s = slot.source;
  alSourcei(s, AL_BUFFER, ALint(buffer));
  alSourcei(s, AL_LOOPING, (v.params.flags & kVoiceLoop) ? AL_TRUE : AL_FALSE);
  alSourcef(s, AL_GAIN, v.params.gain);
  alSourcef(s, AL_PITCH, v.params.pitch);
  // Sources are reused and keep their last settings, so both branches set the relative mode and
  // position. A non-positional voice sits at the origin relative to the listener and moves along
  // with it.
  if (v.params.flags & kVoicePositional) {
    alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
    SetAlPosition(s, v.params.position);
    alSourcef(s, AL_REFERENCE_DISTANCE, v.params.reference_distance);
    alSourcef(s, AL_MAX_DISTANCE, v.params.max_distance);
  } else {
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0, 0, 0);
  }
  if (!(v.params.flags & kVoiceLoop) && v.sample_rate) {
    // A late start (after being virtual) resumes where the voice would be by now.
    const double x = (SoundClockMs() - v.start_ms) * 0.001 * v.sample_rate;
    // The offset must lie inside the buffer. Half a second at 22050 Hz gives frame 11025.
    if (x > 0 && x < v.frame_count) alSourcei(s, AL_SAMPLE_OFFSET, ALint(x));
  }
  alSourcePlay(s);
  ALint state = AL_INITIAL;
  alGetSourcei(s, AL_SOURCE_STATE, &state);
  if (state == AL_INITIAL) {  // a started source is playing, or stopped if already through
    LogMessage(1, "SoundSystem: source start failed");
    ReleaseSource(index);
    v.slot = -1;
    return StartResult::kError;
  }
  return StartResult::kStarted;
}

void SoundSystem::StopVoice(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(id);
  if (it == voices_.end()) return;
  if (it->second.slot >= 0) ReleaseSource(it->second.slot);
  voices_.erase(it);
}

void SoundSystem::StopAll() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  for (size_t i = 0; i < pool_.size(); ++i) ReleaseSource(int(i));
  voices_.clear();
}

// A virtual voice is judged by the clock alone: a one-shot of 1000 ms counts as playing until 1150
// ms, a loop until it is removed. With a source, OpenAL must also report it as playing.
bool SoundSystem::IsVoicePlaying(const Voice& v, double now) {
  const bool in_time = now - v.start_ms < v.duration_ms + kEndGraceMs;
  const bool loop = (v.params.flags & kVoiceLoop) != 0;
  if (v.slot >= 0) {
    ALint state = 0;
    alGetSourcei(pool_[size_t(v.slot)].source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING && (loop || in_time);
  }
  return loop || in_time;
}

bool SoundSystem::IsPlaying(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(id);
  if (it == voices_.end()) return false;
  return IsVoicePlaying(it->second, SoundClockMs());
}

void SoundSystem::ArePlaying(const std::vector<uint32_t>& ids, std::vector<uint8_t>& playing) {
  std::lock_guard lock(mutex_);
  // One clock reading serves the whole batch, so the voices are all judged at the same moment.
  const double now = SoundClockMs();
  playing.assign(ids.size(), 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    auto it = voices_.find(ids[i]);
    playing[i] = it != voices_.end() && IsVoicePlaying(it->second, now) ? 1 : 0;
  }
}

uint32_t SoundSystem::GetSampleOffset(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(id);
  if (it == voices_.end()) return 0;
  const Voice& v = it->second;
  if (v.slot >= 0) {
    ALint offset = 0;
    alGetSourcei(pool_[size_t(v.slot)].source, AL_SAMPLE_OFFSET, &offset);
    return offset > 0 ? uint32_t(offset) : 0;
  }
  if (v.sample_rate == 0 || v.frame_count == 0) return 0;
  // Without a source the position comes from the time since the start. A loop wraps: 2.5 s at
  // 22050 Hz is frame 55125, which in 44100 frames lands on 11025. A one-shot stops at its frame
  // count.
  const double f = (SoundClockMs() - v.start_ms) * 0.001 * v.sample_rate;
  if (f <= 0) return 0;
  if (v.params.flags & kVoiceLoop) return uint32_t(uint64_t(f) % v.frame_count);
  return f < v.frame_count ? uint32_t(f) : v.frame_count;
}

int SoundSystem::CountBusySources() {
  std::lock_guard lock(mutex_);
  int busy = 0;
  for (const SourceSlot& slot : pool_) busy += slot.voice != 0;
  return busy;
}

void SoundSystem::SetListener(const SoundVector& position, const SoundVector& forward,
                              const SoundVector& up) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  // Kept with z unflipped, like the voice positions, because the range checks measure between the
  // two.
  listener_ = position;
  alListener3f(AL_POSITION, position.x, position.y, -position.z);
  const ALfloat orientation[6] = {forward.x, forward.y, -forward.z, up.x, up.y, -up.z};
  alListenerfv(AL_ORIENTATION, orientation);
}

void SoundSystem::SetMasterGain(float gain) {
  std::lock_guard lock(mutex_);
  master_gain_ = gain;
  if (initialized_) alListenerf(AL_GAIN, gain);
}

float SoundSystem::MasterGain() {
  std::lock_guard lock(mutex_);
  return master_gain_;
}

void SoundSystem::SetVoicePosition(uint32_t id, const SoundVector& position) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(id);
  if (it == voices_.end()) return;
  // Stored for virtual voices too, since Update uses it to decide whether a loop is back in range.
  it->second.params.position = position;
  if (it->second.slot >= 0) SetAlPosition(pool_[size_t(it->second.slot)].source, position);
}

// Works in two passes: the first reaps and releases, the second hands out sources, so a slot freed
// in this frame can be filled in the same frame.
void SoundSystem::Update() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  const double now = SoundClockMs();

  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice& v = it->second;
    const bool loop = (v.params.flags & kVoiceLoop) != 0;
    const bool ended = now - v.start_ms >= v.duration_ms + kEndGraceMs;
    if (v.slot < 0) {
      if (!loop && ended) {
        it = voices_.erase(it);
        continue;
      }
      ++it;
      continue;
    }
    ALint state = 0;
    alGetSourcei(pool_[size_t(v.slot)].source, AL_SOURCE_STATE, &state);
    if (!loop) {
      // A paused source is left alone, even past its time.
      if (state != AL_PAUSED && (state != AL_PLAYING || ended)) {
        ReleaseSource(v.slot);
        it = voices_.erase(it);
        continue;
      }
    } else if (state != AL_PLAYING && state != AL_PAUSED) {
      ReleaseSource(v.slot);
      v.slot = -1;
      if (!v.data) {
        it = voices_.erase(it);
        continue;
      }
      v.restart = true;
    } else {
      const float max = v.params.max_distance;
      // The margin keeps a loop near the edge from switching every frame: with a maximum of 100 it
      // loses its source beyond 110 and regains one only at 100 or closer.
      const float far = 1.1f * max;
      if ((v.params.flags & kVoicePositional) && max > 0 && v.data &&
          DistanceSquared(v.params.position, listener_) > far * far) {
        ReleaseSource(v.slot);
        v.slot = -1;
        v.restart = true;
      }
    }
    ++it;
  }

  // Hundreds of virtual loops may wait for a source: skip those that cannot win one.
  int floor = BusyFloor();
  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice& v = it->second;
    // Strictly above the floor, matching AcquireSource, which never evicts an equal priority.
    bool restart = v.restart && v.data && !(v.params.flags & kVoiceSilent) && int(v.params.priority) > floor;
    if (restart && (v.params.flags & kVoicePositional)) {
      const float max = v.params.max_distance;
      restart = max > 0 && DistanceSquared(v.params.position, listener_) <= max * max;
    }
    if (restart) {
      const StartResult result = StartSource(it->first, v);
      // A start, or a failure after an eviction, may have changed who holds the slots. With
      // kNoSource the pool is as it was, so the old floor still holds.
      if (result != StartResult::kNoSource) floor = BusyFloor();
      if (result == StartResult::kError) {
        it = voices_.erase(it);  // it would fail again every frame
        continue;
      }
    }
    ++it;
  }
}

// Answers false without writing to out, so the caller must not read the samples then.
bool SoundSystem::RenderLoopback(int16_t* out, int frames) {
  std::lock_guard lock(mutex_);
  if (!initialized_ || !loopback_ || !g_render_samples || !out || frames <= 0) return false;
  g_render_samples(static_cast<ALCdevice*>(device_), out, frames);
  return true;
}

int SoundSystem::DeviceRate() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return 0;
  ALCint rate = 0;
  alcGetIntegerv(static_cast<ALCdevice*>(device_), ALC_FREQUENCY, 1, &rate);
  return rate;
}

bool SoundSystem::HasSource(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(id);
  return it != voices_.end() && it->second.slot >= 0;
}

bool SoundSystem::GetVoicePosition(uint32_t id, SoundVector* position) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(id);
  if (it == voices_.end() || !position) return false;
  *position = it->second.params.position;
  return true;
}

size_t SoundSystem::VoiceCount() {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

// Lets a test place the counter just before an id that is skipped: 0xFFFF makes the next voice
// 0x10000.
void SoundSystem::SetNextVoiceIdForTest(uint32_t next) {
  std::lock_guard lock(mutex_);
  next_id_ = next;
}

}  // namespace drev::audio
