// EngineClient: the game's client-side sound calls, forwarded to the sound front.
#include <cstring>

#include "app/base/log.h"
#include "app/base/log_once.h"
#include "engine/client/engine_client.h"

#if DREV_CLIENT_HAVE_AUDIO
#include "audio/sound_front.h"
#endif

namespace drev::compat {

#if DREV_CLIENT_HAVE_AUDIO
namespace audio = drev::audio;

namespace {
// Translates the game's sound calls into requests to the sound front, converting handles, vectors
// and result codes on the way. PlaySound copies the caller's settings into a request and writes
// back a handle, which the later calls use to stop, query or move that sound. A build without
// audio compiles a second set of the same methods that play nothing and give fixed answers, so
// callers need no build checks; a change to one set's contract belongs in the other as well.
uint32_t SoundHandle(HSOUNDDE h) { return static_cast<uint32_t>(h); }
}  // namespace

KRRESULT EngineClient::PlaySound(PlaySoundInfo* info) {
  if (!info) return KR_MISSING_OUTPUT;
  // An empty file name is not an error: nothing is played and the caller gets handle 0.
  if (!info->fileName[0]) {
    info->soundHandle = 0;
    return KR_OK;
  }
  audio::SoundRequest request;
  // The write-handle flag is added whatever the caller asked for, because request.handle is read
  // back after a successful play.
  request.flags = info->flags | audio::kSoundWriteHandle;
  request.SetFileName(info->fileName);
  request.attached_object = info->object;
  request.priority = info->priority;
  request.outer_radius = info->outerRadius;
  request.inner_radius = info->innerRadius;
  request.volume = info->volume;
  request.pitch = info->pitch;
  request.position = {info->position.x, info->position.y, info->position.z};
  // A failed play still returns KR_OK, so callers must look for soundHandle 0 to notice it.
  if (audio::PlaySoundRequest(&request) != audio::kSoundOk) {
    // Without a sound device every play fails: said once, not once a sound.
    if (!audio::SoundOutputAvailable()) audio::DropSoundWithoutOutput(request.file_name);
    else LogMessage(1, "EngineClient::PlaySound: failed to play '%s'", request.file_name);
    info->soundHandle = 0;
  } else {
    info->soundHandle = request.handle;
  }
  return KR_OK;
}

KRRESULT EngineClient::KillSound(HSOUNDDE sound) {
  audio::KillSound(SoundHandle(sound));
  return KR_OK;
}

uint32_t EngineClient::IsSoundDone(HSOUNDDE sound) { return audio::IsSoundDone(SoundHandle(sound)); }

KRRESULT EngineClient::GetSoundDuration(HSOUNDDE sound, float* duration) {
  if (!duration) return KR_MISSING_OUTPUT;
  return audio::GetSoundDuration(SoundHandle(sound), duration) == audio::kSoundOk ? KR_OK : KR_ERROR;
}

KRRESULT EngineClient::GetSoundLevel(HSOUNDDE sound, float seconds, float* level) {
  if (!level) return KR_MISSING_OUTPUT;
  *level = audio::GetVoiceAmplitude(SoundHandle(sound), seconds);
  return KR_OK;
}

KRRESULT EngineClient::SetSoundPosition(HSOUNDDE sound, const KRVector* pos) {
  if (!pos) return KR_MISSING_OUTPUT;
  const audio::SoundVector p{pos->x, pos->y, pos->z};
  return static_cast<KRRESULT>(audio::SetSoundPosition(SoundHandle(sound), &p));
}

void EngineClient::GetListener(uint32_t* inside, KRVector* pos, KRRotation* rot) {
  // Results go into locals first, which lets the caller pass null for outputs it does not want.
  int flag = 0;
  audio::SoundVector p;
  audio::SoundRotation q;
  audio::GetListener(&flag, &p, &q);
  if (inside) *inside = flag ? 1 : 0;
  if (pos) *pos = {p.x, p.y, p.z};
  if (rot) *rot = {q.x, q.y, q.z, q.w};
}

void EngineClient::SuspendSounds() { audio::SetSoundSuspendFlag(); }
void EngineClient::ResumeSounds() { audio::ClearSoundSuspendFlag(); }

#else  // a build without the sound component: every play fails, nothing plays

KRRESULT EngineClient::PlaySound(PlaySoundInfo* info) {
  if (!info) return KR_MISSING_OUTPUT;
  // Static, so the notes persist across calls and across EngineClient instances.
  static UnavailableNotes notes;  // said once for the run
  if (info->fileName[0]) {
    notes.Say("sound", "EngineClient::PlaySound: failed to play '%.259s' (this build has no sound; later sounds are "
              "dropped without a line each)", info->fileName);
  }
  info->soundHandle = 0;
  return KR_OK;
}
KRRESULT EngineClient::KillSound(HSOUNDDE) { return KR_OK; }
// Reports each sound as finished, so code that waits for one to end does not wait forever.
uint32_t EngineClient::IsSoundDone(HSOUNDDE) { return 1; }
KRRESULT EngineClient::GetSoundDuration(HSOUNDDE, float* duration) {
  if (!duration) return KR_MISSING_OUTPUT;
  *duration = 0;
  return KR_ERROR;
}
// The level of -1.0 comes with KR_OK, so the result code alone does not show that there is no
// sound.
KRRESULT EngineClient::GetSoundLevel(HSOUNDDE, float, float* level) {
  if (!level) return KR_MISSING_OUTPUT;
  *level = -1.0f;
  return KR_OK;
}
KRRESULT EngineClient::SetSoundPosition(HSOUNDDE, const KRVector* pos) { return pos ? KR_OK : KR_MISSING_OUTPUT; }
void EngineClient::GetListener(uint32_t* inside, KRVector* pos, KRRotation* rot) {
  if (inside) *inside = 1;
  if (pos) *pos = KRVector{};
  if (rot) *rot = KRRotation{};
}
void EngineClient::SuspendSounds() {}
void EngineClient::ResumeSounds() {}

#endif

}  // namespace drev::compat
