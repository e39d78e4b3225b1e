/*
 * Starts, tracks and stops sounds for callers that hold a plain number as a handle. A cached sound
 * gets a voice at once and returns its voice handle; an uncached one is queued for warm-up under a
 * provisional handle, which later resolves to a voice. SetListener drives the upkeep: it starts
 * queued sounds whose data has arrived, forgets ended voices and moves sounds attached to objects.
 * The records share one non-recursive mutex, so a function that locks it must be called with it
 * released.
 */
#include "audio/sound_front.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/base/kept_node_allocator.h"
#include "app/base/log.h"
#include "audio/sound_cache.h"
#include "audio/sound_clock.h"
#include "audio/sound_context.h"
#include "audio/sound_system.h"
#include "audio/sound_warmup.h"

namespace drev::audio {
namespace {

// A queued play whose data has not arrived after 3 seconds is given up at the next update, so a
// failed load does not leave it waiting forever.
constexpr int64_t kPendingLifetimeNs = 3'000'000'000;

struct PendingPlay {
  SoundRequest request;
  int64_t queued_ns = 0;
};

// Every sound played makes entries keyed by its handle and its voice, and they go when it
// has played out: the maps keep their nodes for the next.
template <class V>
using HandleMap = drev::engine::KeptNodeMap<uint32_t, V>;

// pending and resolved are keyed by provisional handle; duration, end_ns and levels by voice
// handle. attached uses whichever handle the play was given, so its key needs resolving before the
// sound system is asked about it.
struct FrontState {
  std::mutex mutex;
  HandleMap<PendingPlay> pending;
  HandleMap<uint32_t> resolved;
  HandleMap<uint32_t> attached;
  HandleMap<float> duration;
  HandleMap<int64_t> end_ns;
  HandleMap<WavDataRef> levels;
  // The frame update's scratch lists.
  std::vector<uint32_t> candidates;
  std::vector<uint8_t> playing;
  // Room for the sounds of the first seconds of play, made at the start.
  FrontState() {
    constexpr size_t kRoom = 64;
    drev::engine::KeepRoomFor(pending, kRoom);
    drev::engine::KeepRoomFor(resolved, kRoom);
    drev::engine::KeepRoomFor(attached, kRoom);
    drev::engine::KeepRoomFor(duration, kRoom);
    drev::engine::KeepRoomFor(end_ns, kRoom);
    drev::engine::KeepRoomFor(levels, kRoom);
    candidates.reserve(kRoom);
    playing.reserve(kRoom);
  }
  uint32_t pending_counter = 1;
  int listener_flag = 1;
  SoundVector listener_position;
  SoundRotation listener_rotation;
  SoundObjectLocator locator;
};

FrontState& State() {
  static FrontState state;
  return state;
}

bool CineTrace() {
  static const bool on = SoundTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

// Caller holds the front mutex.
uint32_t Resolve(FrontState& s, uint32_t h) {
  // A result of 0 means no voice: the provisional handle is still queued, failed, ended or was
  // never issued. Any other handle is already a voice and passes through without a check that it
  // still plays.
  if (h == 0 || !IsProvisionalSoundHandle(h)) return h;
  auto it = s.resolved.find(h);
  return it == s.resolved.end() ? 0 : it->second;
}

void ForgetVoice(FrontState& s, uint32_t v) {
  s.duration.erase(v);
  s.end_ns.erase(v);
  s.levels.erase(v);
}

// Caller holds the front mutex.
uint32_t StartVoice(FrontState& s, SoundSystem* system, const SoundRequest& r, const WavDataRef& data) {
  if (!system) return 0;
  VoiceParams p;
  const bool positional = (r.flags & kSoundPositional) != 0;
  p.flags = positional ? kVoicePositional : kVoiceRelative;
  if (r.flags & kSoundLoop) p.flags |= kVoiceLoop;
  // With this flag, a sound whose outer radius is 0 or less still asks for a voice and has its
  // times recorded, but is marked silent.
  if ((r.flags & kSoundSilentWithoutRadius) && r.outer_radius <= 0) p.flags |= kVoiceSilent;
  p.position = positional ? r.position : SoundVector{};
  p.reference_distance = r.inner_radius;
  p.max_distance = r.outer_radius;
  p.gain = (r.flags & kSoundVolumeGiven) ? float(r.volume) / 100.0f : 1.0f;
  p.pitch = (r.flags & kSoundPitchGiven) ? r.pitch : 1.0f;
  p.priority = r.priority;

  const uint32_t h = system->Play(data, p);
  if (CineTrace()) {
    std::fprintf(stderr, "[snd-al] '%s' h=%u flags=0x%x pos=(%.0f,%.0f,%.0f) r=%.0f/%.0f\n",
                 r.file_name, h, p.flags, p.position.x, p.position.y, p.position.z, r.inner_radius,
                 r.outer_radius);
  }
  if (h == 0) return 0;

  // Bytes per second: 16-bit stereo at 44100 Hz makes 2 * 44100 * 2 = 176400, so 352800 bytes last
  // 2 seconds. A format with a zero field makes the divisor 0, and the length is then recorded as
  // 0 instead of dividing by it.
  const double divisor = double(data->bits_per_sample / 8) * data->sample_rate * data->channels;
  const float d = divisor > 0 ? float(double(data->data.size()) / divisor) : 0.0f;
  s.duration[h] = d;
  // Loops and sounds of unknown length get no end time; for them only the sound system can tell
  // whether they still play.
  if (!(r.flags & kSoundLoop) && d > 0) s.end_ns[h] = SoundClockNs() + int64_t(double(d) * 1e9);
  if (r.flags & kSoundKeepLevels) s.levels[h] = data;
  return h;
}

// Caller holds the front mutex.
void UpdatePendingSounds(FrontState& s, SoundSystem* system) {
  const int64_t now = SoundClockNs();
  SoundCache& cache = SoundCache::Instance();
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    const SoundRequest& r = it->second.request;
    if (WavDataRef data = cache.Find(r.file_name)) {
      const uint32_t v = StartVoice(s, system, r, data);
      if (v == 0) {
        LogMessage(1, "[snd] '%s' play failed: voice start (warm landed) pri=%u voices=%u/%u",
                   r.file_name, unsigned(r.priority),
                   system ? unsigned(system->CountBusySources()) : 0u,
                   system ? unsigned(system->MaxSources()) : 0u);
      }
      // A failed start stores 0 here, which the sweep below removes, so the handle then reads as
      // done.
      s.resolved[it->first] = v;
      it = s.pending.erase(it);
    } else if (now - it->second.queued_ns > kPendingLifetimeNs) {
      LogMessage(1, "[snd] '%s' play failed: pending expired (warm never landed)", r.file_name);
      s.resolved[it->first] = 0;
      it = s.pending.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = s.resolved.begin(); it != s.resolved.end();) {
    const uint32_t v = it->second;
    // A mapping outlives its voice while an end time is still recorded, so a provisional handle
    // keeps resolving until IsSoundDone or the pruning drops that time.
    const bool live = v != 0 && ((system && system->IsPlaying(v)) || s.end_ns.count(v));
    it = live ? std::next(it) : s.resolved.erase(it);
  }
}

// Caller holds the front mutex. Forgets voices that have played out, so their
// data is released without waiting for a kill or a world teardown.
void PruneEndedVoices(FrontState& s, SoundSystem* system) {
  const int64_t now = SoundClockNs();
  std::vector<uint32_t>& candidates = s.candidates;
  candidates.clear();
  for (const auto& entry : s.duration) {
    auto end = s.end_ns.find(entry.first);
    // A voice whose end lies ahead is taken as alive and not asked about. Looping voices and those
    // past their end are asked about in one batch, and the ones still sounding stay recorded.
    if (end == s.end_ns.end() || end->second <= now) candidates.push_back(entry.first);
  }
  for (const auto& entry : s.levels) {
    if (!s.duration.count(entry.first)) candidates.push_back(entry.first);
  }
  if (candidates.empty()) return;
  std::vector<uint8_t>& playing = s.playing;
  if (system)
    system->ArePlaying(candidates, playing);
  else
    playing.assign(candidates.size(), 0);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!playing[i]) ForgetVoice(s, candidates[i]);
  }
}

}  // namespace

void SoundRequest::SetFileName(const char* name) {
  std::memset(file_name, 0, sizeof file_name);
  if (name) std::strncpy(file_name, name, sizeof file_name - 1);
}

void SetSoundObjectLocator(SoundObjectLocator locator) {
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  s.locator = std::move(locator);
}

int PlaySoundRequest(SoundRequest* request) {
  if (!request || request->file_name[0] == '\0') return kSoundBadArgument;
  request->file_name[sizeof request->file_name - 1] = '\0';
  SoundSystem* system = CurrentSoundSystem();
  if (!system || !system->IsInitialized()) return kSoundFailed;
  FrontState& s = State();

  if (WavDataRef data = SoundCache::Instance().Find(request->file_name)) {
    std::lock_guard lock(s.mutex);
    const uint32_t h = StartVoice(s, system, *request, data);
    if (h == 0) {
      LogMessage(1, "[snd] '%s' play failed: voice start (cache hit)", request->file_name);
      return kSoundFailed;
    }
    if ((request->flags & kSoundAttached) && request->attached_object) {
      s.attached[h] = request->attached_object;
    }
    if (request->flags & kSoundWriteHandle) request->handle = h;
    return kSoundOk;
  }

  // Without an installed check the name is queued unseen, and a missing file shows up only when
  // the pending play expires.
  FileExistsCheck exists = CurrentFileExistsCheck();
  if (exists && !exists(request->file_name)) {
    LogMessage(1, "[snd] '%s' play failed: not in VFS", request->file_name);
    return kSoundFailed;
  }
  StartSoundWarmup(request->file_name, true);

  std::lock_guard lock(s.mutex);
  // Only 16 bits of the counter reach the handle: after 65536 queued plays a value
  // comes round again. One still known (a long loop started behind it) is passed
  // over, so two plays never share a handle.
  uint32_t h = 0;
  // The shift drops the counter's upper half: 1 and 65537 both give 0x00010000 before the mark is
  // added.
  do {
    h = (s.pending_counter << 16) | kProvisionalMark;
    ++s.pending_counter;
  } while (s.pending.count(h) || s.resolved.count(h) || s.attached.count(h));
  // The request is copied, so the caller's object need not outlive the call; later position
  // changes go to this copy.
  s.pending[h] = PendingPlay{*request, SoundClockNs()};
  if ((request->flags & kSoundAttached) && request->attached_object) {
    s.attached[h] = request->attached_object;
  }
  if (request->flags & kSoundWriteHandle) request->handle = h;
  return kSoundOk;
}

void KillSound(uint32_t h) {
  SoundSystem* system = CurrentSoundSystem();
  if (h == 0 || !system) return;
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  uint32_t v = h;
  // Killing a queued sound removes its request, so data that lands later starts nothing. A started
  // one is stopped through its voice. The attachment, if there is one, is left for
  // UpdateAttachedSounds to drop.
  if (IsProvisionalSoundHandle(h)) {
    s.pending.erase(h);
    auto it = s.resolved.find(h);
    v = it == s.resolved.end() ? 0 : it->second;
    if (it != s.resolved.end()) s.resolved.erase(it);
    if (v == 0) return;
  }
  system->StopVoice(v);
  ForgetVoice(s, v);
}

void StopSound(uint32_t h) { KillSound(h); }

void StopAllSounds() {
  SoundSystem* system = CurrentSoundSystem();
  if (!system) return;
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  system->StopAll();
  s.duration.clear();
  s.end_ns.clear();
  s.levels.clear();
  s.attached.clear();
}

void SetSoundSuspendFlag() {}
void ClearSoundSuspendFlag() {}

uint32_t IsSoundDone(uint32_t h) {
  SoundSystem* system = CurrentSoundSystem();
  if (h == 0 || !system) return 1;
  FrontState& s = State();
  uint32_t v = h;
  if (IsProvisionalSoundHandle(h)) {
    std::lock_guard lock(s.mutex);
    // Starts the sound if its data has come in, so a caller that polls only this function sees
    // progress without SetListener.
    UpdatePendingSounds(s, system);
    if (s.pending.count(h)) return 0;
    v = Resolve(s, h);
    if (v == 0) return 1;
  }
  // Either source can keep a sound unfinished: the system still playing it, or its computed end
  // still ahead. An end that has passed is erased, which lets a provisional handle's mapping go at
  // the next update.
  if (system->IsPlaying(v)) return 0;
  std::lock_guard lock(s.mutex);
  auto it = s.end_ns.find(v);
  if (it != s.end_ns.end()) {
    if (it->second > SoundClockNs()) return 0;
    s.end_ns.erase(it);
  }
  return 1;
}

int GetSoundDuration(uint32_t h, float* seconds) {
  if (!seconds) return kSoundBadArgument;
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.duration.find(Resolve(s, h));
  if (h == 0 || it == s.duration.end()) {
    *seconds = 0;
    return kSoundFailed;
  }
  *seconds = it->second;
  return kSoundOk;
}

float GetVoiceAmplitude(uint32_t h, float seconds) {
  SoundSystem* system = CurrentSoundSystem();
  if (h == 0 || !system) return -1.0f;
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  // 0 means silent for now and -1 means nothing to measure, so a queued sound is not mistaken for
  // a finished one.
  if (IsProvisionalSoundHandle(h) && s.pending.count(h)) return 0.0f;
  const uint32_t v = Resolve(s, h);
  auto it = s.levels.find(v);
  if (it == s.levels.end()) return -1.0f;
  if (!system->IsPlaying(v)) {
    s.levels.erase(it);
    return -1.0f;
  }
  const WavData& d = *it->second;
  const uint32_t c = d.channels;
  const uint32_t b = d.bits_per_sample / 8u;
  if (d.data.empty() || c == 0 || b * c == 0) return 0.0f;
  // Counting whole frames drops a cut-off last frame, which keeps the two-byte read below inside
  // the data.
  const uint64_t frames = d.data.size() / (b * c);
  const uint64_t i = system->GetSampleOffset(v);
  if (i >= frames) return 0.0f;
  // The window in frames, at least 1 and at most what is left; NaN counts as 1.
  const double window = double(d.sample_rate) * double(seconds);
  // At 22050 Hz a window of 0.05 s is 1102.5, cut to 1102 frames. Comparing as double before the
  // cast keeps a huge or infinite window from an undefined conversion.
  const uint64_t w = window >= double(frames - i) ? frames - i : window >= 1 ? uint64_t(window) : 1;
  const uint64_t end = i + w;
  double sum = 0;
  uint64_t n = 0;
  for (uint64_t f = i; f < end; ++f) {
    for (uint32_t ch = 0; ch < c; ++ch, ++n) {
      const size_t at = size_t((f * c + ch) * b);
      // 16-bit samples are signed, low byte first; 8-bit ones are unsigned around 128, so 192
      // counts as 64 / 128 = 0.5.
      if (b == 2) {
        const int16_t x = int16_t(uint16_t(d.data[at] | (d.data[at + 1] << 8)));
        sum += std::abs(int(x)) / 32768.0;
      } else {
        sum += std::abs(int(d.data[at]) - 128) / 128.0;
      }
    }
  }
  return n ? float(sum / double(n)) : 0.0f;
}

uint32_t ResolveSoundHandle(uint32_t h) {
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  return Resolve(s, h);
}

int SetSoundPosition(uint32_t h, const SoundVector* position) {
  if (!position || h == 0) return kSoundBadArgument;
  FrontState& s = State();
  SoundSystem* system = CurrentSoundSystem();
  std::lock_guard lock(s.mutex);
  if (IsProvisionalSoundHandle(h)) {
    auto it = s.pending.find(h);
    if (it != s.pending.end()) {
      it->second.request.position = *position;
      return kSoundOk;
    }
  }
  const uint32_t v = Resolve(s, h);
  if (v != 0 && system) system->SetVoicePosition(v, *position);
  return kSoundOk;
}

void UpdateAttachedSounds() {
  FrontState& s = State();
  SoundSystem* system = CurrentSoundSystem();
  // Used after the front's lock is let go: the calling thread's own kept list, with room
  // for the usual number made at its first call.
  thread_local std::vector<std::pair<uint32_t, SoundVector>> moves = [] {
    std::vector<std::pair<uint32_t, SoundVector>> room;
    room.reserve(64);
    return room;
  }();
  moves.clear();
  {
    std::lock_guard lock(s.mutex);
    if (!s.locator || s.attached.empty()) return;
    for (auto it = s.attached.begin(); it != s.attached.end();) {
      const uint32_t h = it->first;
      SoundVector where;
      // The locator runs under the front's mutex, so it must not call back into functions here
      // that take it.
      const SoundObjectLookup found = s.locator(it->second, &where);
      if (found == SoundObjectLookup::kNoTable) return;  // this thread works on no world
      const bool pending = IsProvisionalSoundHandle(h) && s.pending.count(h);
      const uint32_t v = Resolve(s, h);
      const bool playing = v != 0 && system && system->IsPlaying(v);
      if (found == SoundObjectLookup::kFound && (pending || playing)) {
        moves.emplace_back(h, where);
        ++it;
      } else {
        // Only the link is dropped when the object is gone; a sound still playing goes on at its
        // last position.
        it = s.attached.erase(it);
      }
    }
  }
  // SetSoundPosition takes the mutex itself, so the moves wait until the loop has released it.
  for (const auto& [h, where] : moves) SetSoundPosition(h, &where);
}

void SetListener(int flag, const SoundVector* position, const SoundRotation* rotation) {
  FrontState& s = State();
  SoundSystem* system = CurrentSoundSystem();
  {
    std::lock_guard lock(s.mutex);
    // Queued sounds start before attachments are moved, so one that starts now gets its object's
    // place in the same call.
    UpdatePendingSounds(s, system);
    PruneEndedVoices(s, system);
  }
  UpdateAttachedSounds();
  {
    std::lock_guard lock(s.mutex);
    s.listener_flag = flag;
    if (position) s.listener_position = *position;
    if (rotation) s.listener_rotation = *rotation;
  }
  if (!system || !position || !rotation) return;
  const float x = rotation->x, y = rotation->y, z = rotation->z, w = rotation->w;
  // These are the rotated +z and +y axes and assume a unit quaternion. Identity gives forward (0,
  // 0, 1) and up (0, 1, 0); a quarter turn about y (y = w = 0.7071) turns forward to (1, 0, 0).
  const SoundVector forward{2 * (w * y + x * z), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
  const SoundVector up{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (w * x + y * z)};
  system->SetListener(*position, forward, up);
}

void GetListener(int* flag, SoundVector* position, SoundRotation* rotation) {
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  if (flag) *flag = s.listener_flag;
  if (position) *position = s.listener_position;
  if (rotation) *rotation = s.listener_rotation;
}

void SetSoundVolume(uint16_t volume) {
  if (SoundSystem* system = CurrentSoundSystem()) system->SetMasterGain(float(volume) / 65535.0f);
}

// Adding 50 before the division rounds to nearest: 50 percent gives 3276800 / 100 = 32768, where
// plain truncation would give 32767.
int PercentToVolume16(int percent) { return (std::clamp(percent, 0, 100) * 65535 + 50) / 100; }

size_t SoundFrontTrackedVoices() {
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  size_t n = s.duration.size();
  // StartVoice records a duration for each voice it starts, so these loops add only records left
  // behind without one.
  for (const auto& entry : s.levels) n += s.duration.count(entry.first) ? 0 : 1;
  for (const auto& entry : s.end_ns) n += s.duration.count(entry.first) ? 0 : 1;
  return n;
}

namespace {
std::atomic<uint64_t> g_dropped_without_output{0};
}  // namespace

bool SoundOutputAvailable() {
  SoundSystem* system = CurrentSoundSystem();
  return system && system->IsInitialized();
}

void DropSoundWithoutOutput(const char* file_name) {
  // fetch_add returns the old count, so only the caller that sees 0 logs, however many threads
  // drop sounds at once. Relaxed order is enough because the counter guards no other data.
  if (g_dropped_without_output.fetch_add(1, std::memory_order_relaxed) == 0) {
    LogMessage(1, "Sound is unavailable: '%.259s' and every later sound are dropped without a line each",
               file_name ? file_name : "");
  }
}

uint64_t SoundsDroppedWithoutOutput() { return g_dropped_without_output.load(std::memory_order_relaxed); }

void ResetSoundFrontForTest() {
  g_dropped_without_output.store(0, std::memory_order_relaxed);
  FrontState& s = State();
  std::lock_guard lock(s.mutex);
  s.pending.clear();
  s.resolved.clear();
  s.attached.clear();
  s.duration.clear();
  s.end_ns.clear();
  s.levels.clear();
  s.pending_counter = 1;
  s.listener_flag = 1;
  s.listener_position = SoundVector{};
  s.listener_rotation = SoundRotation{};
}

}  // namespace drev::audio
