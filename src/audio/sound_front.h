#pragma once
// The engine-level sound service behind the engine interfaces' sound calls. A play
// of a cached sound starts a voice at once; an uncached file is queued for warm-up
// and the caller gets a provisional handle ((n << 16) | 0xFFFF) that resolves to a
// voice when the data lands. Free functions over process-wide state, one mutex.
#include <cstdint>
#include <functional>

#include "audio/sound_types.h"

namespace drev::audio {

// Request flags (the engine's PlaySoundInfo flags as read here).
inline constexpr uint32_t kSoundPositional = 0x1 | 0x2;
inline constexpr uint32_t kSoundLoop = 0x4;
inline constexpr uint32_t kSoundAttached = 0x8;
inline constexpr uint32_t kSoundWriteHandle = 0x10;
inline constexpr uint32_t kSoundSilentWithoutRadius = 0x20;
inline constexpr uint32_t kSoundVolumeGiven = 0x40;
inline constexpr uint32_t kSoundPitchGiven = 0x80;
inline constexpr uint32_t kSoundKeepLevels = 0x40000000;

// Result codes, as the engine interfaces return them.
inline constexpr int kSoundOk = 0;
inline constexpr int kSoundFailed = 1;
inline constexpr int kSoundBadArgument = 11;

inline constexpr uint32_t kProvisionalMark = 0xFFFF;
inline bool IsProvisionalSoundHandle(uint32_t h) { return (h & 0xFFFFu) == kProvisionalMark; }

// One play request; the engine's server and client interfaces copy their game's
// record into this (name cut to 259 characters).
struct SoundRequest {
  uint32_t flags = 0;
  char file_name[260] = {};
  uint32_t attached_object = 0;  // object handle, read with kSoundAttached
  uint32_t handle = 0;           // written with kSoundWriteHandle
  uint8_t priority = 0;
  float outer_radius = 0;
  float inner_radius = 0;
  uint8_t volume = 100;  // percent, read with kSoundVolumeGiven
  float pitch = 1.0f;    // read with kSoundPitchGiven
  SoundVector position;

  void SetFileName(const char* name);
};

// How attached sounds find their objects: the calling thread's current object
// table resolves the handle. kNoTable leaves the attached sounds alone.
enum class SoundObjectLookup { kNoTable, kMissing, kFound };
using SoundObjectLocator = std::function<SoundObjectLookup(uint32_t object, SoundVector* position)>;
void SetSoundObjectLocator(SoundObjectLocator locator);

int PlaySoundRequest(SoundRequest* request);

// Whether plays can reach a device: false without a sound system or with one that did not
// start (no sound card), when every play fails. The engine interfaces then drop their plays
// through DropSoundWithoutOutput instead of logging a failure for each.
bool SoundOutputAvailable();
// Counts a play dropped for want of output; the process's first drop logs one warning that
// names it and says later sounds are dropped without a line.
void DropSoundWithoutOutput(const char* file_name);
uint64_t SoundsDroppedWithoutOutput();
void KillSound(uint32_t handle);
void StopSound(uint32_t handle);
void StopAllSounds();
void SetSoundSuspendFlag();
void ClearSoundSuspendFlag();

// 0 while the sound plays or waits for its warm-up, 1 when done or unknown.
uint32_t IsSoundDone(uint32_t handle);
int GetSoundDuration(uint32_t handle, float* seconds);
// Mean absolute sample level over the next `seconds` (lip sync); -1 when unknown.
float GetVoiceAmplitude(uint32_t handle, float seconds);
uint32_t ResolveSoundHandle(uint32_t handle);

// Called once per frame by the application (flag 0 while a cinematic camera
// drives the view) and by the world-render passes. Also starts plays whose data
// landed, expires stale ones and forgets sounds that have ended.
void SetListener(int flag, const SoundVector* position, const SoundRotation* rotation);
void GetListener(int* flag, SoundVector* position, SoundRotation* rotation);
int SetSoundPosition(uint32_t handle, const SoundVector* position);
void UpdateAttachedSounds();

void SetSoundVolume(uint16_t volume);
int PercentToVolume16(int percent);

// Diagnostics and tests: entries in the front's per-voice tables.
size_t SoundFrontTrackedVoices();
// Tests: empties every table and resets the provisional counter and listener.
void ResetSoundFrontForTest();

}  // namespace drev::audio
