#pragma once
// The main animation of a model object: set with cross-fade, restarted, timed from the
// game clock on the server, and the engine-interface animation slots 44 to 50 built on it.
#include <cstdint>

#include "engine/server/kr_object.h"
#include "engine/world/model_asset.h"

namespace drev::compat {

// Sets the main animation (cross-fading over the new animation's interpolation time when
// VORLEN_ANIM_BLEND allows it and the object has flag 0x80); returns the new frozen-idle flag.
uint8_t SetMainAnimation(KRObject* object, ObjectHandle handle, uint32_t animation);
// Puts a state's clock back to the start of its animation: time, fade, cap and finished
// cleared, playing. (The main-state restart below adds the counter and the start time.)
void RestartAnimClock(AnimState& state);
// Restarts the main animation from time 0 without a fade.
void RestartMainAnimation(KRObject* object);
// Settles a finished cross-fade and recomputes the main time from the game clock.
float GetMainAnimTime(KRObject* object, const ModelAsset& model);
// VORLEN_ANIM_BLEND: on unless it begins with "0"; latched on first use.
bool AnimBlendEnabled();
// Called with the object before every main animation set or reset (null: none).
using AnimChangeHook = void (*)(KRObject* object);
void SetAnimChangeHook(AnimChangeHook hook);

// IKRCSBase slots 44 to 50; handles resolve in the calling thread's current table.
uint32_t GetAnimIndex(ObjectHandle handle, const char* name);
void SetModelAnimation(ObjectHandle handle, uint32_t animation);
uint32_t GetModelAnimation(ObjectHandle handle);
KRRESULT ResetModelAnimation(ObjectHandle handle);
uint32_t GetModelLooping(ObjectHandle handle);
void SetModelLooping(ObjectHandle handle, uint32_t looping);
uint32_t IsModelAnimDone(ObjectHandle handle);

}  // namespace drev::compat
