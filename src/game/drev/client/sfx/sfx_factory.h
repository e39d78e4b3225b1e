#pragma once
// The effect classes by SFX id: what CSFXMgr::CreateSFX allocates. Ids whose classes belong
// to later work log once that they are not available and make nothing.
#include "drev/client/sfx/special_fx.h"

using SFXFactoryFn = CSpecialFX* (*)();

namespace sfx {
// A new effect of the id's class, or null (unknown id, a class not in this build, or no
// memory).
CSpecialFX* MakeEffect(uint8_t id);
SFXFactoryFn SetFactory(uint8_t id, SFXFactoryFn factory);
// The classes of the effects built here (particles, debris, lights, ribbons, marks, weapon
// effects): null for the other ids.
SFXFactoryFn EffectClassFactory(uint8_t id);
// Keeps blocks for the effects of a shot (its weapon effect, shell, flash, tracer and impact
// pieces), each for as many as its list holds (`capacity` of the id), so that play up to the
// lists' caps makes them without allocating.
void KeepShotEffectRoom(uint32_t (*capacity)(int id));
}  // namespace sfx
