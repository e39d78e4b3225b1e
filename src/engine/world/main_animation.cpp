/*
 * Runs an object's main animation from game time: a change or restart stamps a start time in
 * seconds, and the time in milliseconds is worked out from it when asked for. A change may first
 * cross-fade, and the new animation's clock then waits until the fade has run out. The functions
 * taking a handle resolve the object and work on the same AnimState.
 */
#include "engine/world/main_animation.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/anim_clock.h"
#include "engine/world/model_service.h"

namespace drev::compat {

namespace {
std::atomic<AnimChangeHook> g_changeHook{nullptr};

void CallChangeHook(KRObject* object) {
  // Loaded once into a local, so a hook cleared on another thread between the test and the call
  // can't lead to a null call.
  if (AnimChangeHook hook = g_changeHook.load()) hook(object);
}
}  // namespace

void SetAnimChangeHook(AnimChangeHook hook) { g_changeHook.store(hook); }

// The variable is read on the first call only. Unset, or any value not starting with '0', means
// enabled.
bool AnimBlendEnabled() {
  static const bool on = [] {
    const char* v = drev::engine::GetEnvConfig("VORLEN_ANIM_BLEND");
    const bool enabled = !(v && v[0] == '0');
    if (enabled) {
      LogMessage(0,
                 "VORLEN_ANIM_BLEND: animation cross-fade blending active by default (main-tracker anim changes ease "
                 "over the target anim's interp time) (F483/F1166)");
    }
    return enabled;
  }();
  return on;
}

uint8_t SetMainAnimation(KRObject* o, ObjectHandle handle, uint32_t a) {
  if (!o) return 0;
  // Must run before any state changes, so that the hook still sees the old animation and its time.
  CallChangeHook(o);
  AnimState& s = o->mainAnim;
  // The key-event cursor counts in the old animation's time; the hook has fired its keys.
  s.lastSampled = -1.0f;
  s.finished = 0;
  // Kept for prevFrozenIdle, since frozenIdle is overwritten below for the new animation.
  const uint8_t frozen = s.frozenIdle;
  const ModelAsset* model = GetObjectModel(o);
  const float now = GetGameTime();
  if (AnimBlendEnabled() && (o->flags & FLAG_ANIMCROSSFADE)) {
    // Only a running, different animation is faded from; setting the same one again restarts it
    // without a fade.
    if (s.playing && s.startTime > 0 && a != s.animation) {
      s.fadeFromAnimation = s.animation;
      s.fadeFromTime = s.timeMs;
      s.fadeElapsed = 0;
      s.prevFrozenIdle = frozen;
      s.fadeStartTime = now;
      s.fadeLengthMs = model && a < model->animations.size()
                           ? static_cast<float>(model->animations[a].interpolationTime)
                           : 200.0f;
    } else {
      s.fadeStartTime = 0;
      s.prevFrozenIdle = 0;
      s.fadeLengthMs = 0;
    }
  } else {
    s.fadeFromAnimation = a;
    s.fadeFromTime = 0;
    s.fadeElapsed = 0;
    s.fadeLengthMs = 0;
    s.fadeStartTime = 0;
    s.prevFrozenIdle = 0;
  }
  s.animation = a;
  s.timeMs = 0;
  s.playing = 1;
  s.startTime = now;
  o->requestedAnimation = a;
  const bool idle = handle != 0 && handle == ViewWeaponObject() && model && a < model->animations.size() &&
                    IsIdleAnimName(model->animations[a].name.c_str());
  ++s.restartCounter;
  s.frozenIdle = idle ? 1 : 0;
  return s.frozenIdle;
}

// Leaves startTime alone; the caller has to stamp it.
void RestartAnimClock(AnimState& s) {
  s.fadeFromAnimation = s.animation;
  s.fadeFromTime = 0;
  s.fadeElapsed = 0;
  s.fadeLengthMs = 0;
  s.fadeStartTime = 0;
  s.timeMs = 0;
  s.timeCap = 0;
  s.finished = 0;
  s.playing = 1;
}

void RestartMainAnimation(KRObject* o) {
  if (!o) return;
  CallChangeHook(o);
  AnimState& s = o->mainAnim;
  s.lastSampled = -1.0f;
  RestartAnimClock(s);
  ++s.restartCounter;
  s.startTime = GetGameTime();
}

float GetMainAnimTime(KRObject* o, const ModelAsset& model) {
  if (!o) return 0;
  AnimState& s = o->mainAnim;
  const float now = GetGameTime();
  if (s.fadeLengthMs > 0 && s.fadeStartTime > 0) {
    const float elapsed = (now - s.fadeStartTime) * 1000.0f;
    if (elapsed < s.fadeLengthMs) {
      s.timeMs = 0;
      s.fadeElapsed = std::max(0.0f, elapsed);
      return s.timeMs;
    }
    s.fadeElapsed = 0;
    // Counts from the fade's end, not from now, so a late call loses no time: a 200 ms fade begun
    // at 10.0 s and first seen over at 10.25 s gives start 10.2 and time 50 ms.
    s.startTime = s.fadeStartTime + s.fadeLengthMs / 1000.0f;
    s.fadeLengthMs = 0;
    s.fadeStartTime = 0;
  }
  if (s.startTime <= 0 || s.animation >= model.animations.size()) return s.timeMs;
  const ModelAnim& anim = model.animations[s.animation];
  const float length = static_cast<float>(anim.length);
  if (anim.length == 0) return s.timeMs;
  const float t = (now - s.startTime) * 1000.0f;
  if (s.looping) {
    s.timeMs = std::fmod(t, length);
    // fmod keeps the sign, so a start time ahead of now is wrapped back into range: -30 of 1000
    // becomes 970.
    if (s.timeMs < 0) s.timeMs += length;
  } else {
    // Raised only on the call that crosses the end: with length 500, going from 480 to 510 sets it
    // and clamps the time to 500, so later calls don't set it again.
    if (anim.keyframeCount > 1 && s.timeMs < length && t >= length) s.finished = 1;
    s.timeMs = t >= length ? length : std::max(0.0f, t);
  }
  return s.timeMs;
}

uint32_t GetAnimIndex(ObjectHandle handle, const char* name) {
  if (!handle || !name) return 0xFFFFFFFFu;
  KRObject* o = LookupObject(handle);
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  if (!model) return 0xFFFFFFFFu;
  const int32_t i = model->FindAnimation(name);
  return i < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i);
}

// The not-found value of GetAnimIndex is ignored here, so a failed lookup leaves the current
// animation running.
void SetModelAnimation(ObjectHandle handle, uint32_t animation) {
  KRObject* o = LookupObject(handle);
  if (o && animation != 0xFFFFFFFFu) SetMainAnimation(o, handle, animation);
}

uint32_t GetModelAnimation(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->mainAnim.animation : 0xFFFFFFFFu;
}

KRRESULT ResetModelAnimation(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  RestartMainAnimation(o);
  return KR_OK;
}

uint32_t GetModelLooping(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o && o->mainAnim.looping ? 1 : 0;
}

void SetModelLooping(ObjectHandle handle, uint32_t looping) {
  // The start time isn't moved when a loop wraps, so turning looping off after a full pass puts
  // the animation at its end on the next time query.
  if (KRObject* o = LookupObject(handle)) o->mainAnim.looping = looping != 0 ? 1 : 0;
}

uint32_t IsModelAnimDone(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  if (!o || o->mainAnim.looping) return 0;
  const ModelAsset* model = GetObjectModel(o);
  if (!model || o->mainAnim.animation >= model->animations.size()) return 0;
  const ModelAnim& anim = model->animations[o->mainAnim.animation];
  // With nothing to play through, it counts as done at once.
  if (anim.keyframeCount <= 1 || anim.length == 0) return 1;
  return (GetGameTime() - o->mainAnim.startTime) * 1000.0f >= static_cast<float>(anim.length) ? 1 : 0;
}

}  // namespace drev::compat
