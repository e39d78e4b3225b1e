/*
 * Chooses the function that constructs an effect for an id. An override set at run time comes
 * first, then the switch over the classes included here, then EffectClassFactory for the remaining
 * ids. MakeEffect calls the chosen function, and SetFactory swaps the override in a table the two
 * share, whose atomic entries let a swap and a lookup run on different threads.
 */
#include "drev/client/sfx/sfx_factory.h"

#include <atomic>
#include <new>

#include "drev/client/sfx/body_fx.h"
#include "drev/client/sfx/character_fx.h"
#include "drev/client/sfx/fire_fx.h"
#include "drev/client/sfx/explosion_fx.h"
#include "drev/client/sfx/lens_flare_fx.h"
#include "drev/client/sfx/light_fx.h"
#include "drev/client/sfx/mine_fx.h"
#include "drev/client/sfx/pickup_vehicle_fx.h"
#include "drev/client/sfx/poly_grid_fx.h"
#include "drev/client/sfx/projectile_fx.h"
#include "drev/client/sfx/weather_fx.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace {

template <typename T>
CSpecialFX* Make() {
  // Nothrow turns a failed allocation into null, which MakeEffect passes on to its caller.
  return new (std::nothrow) T();
}

SFXFactoryFn DefaultFactory(uint8_t id) {
  switch (id) {
    case SFX_POLYGRID: return Make<CPolyGridFX>;
    case SFX_CAMERA: return Make<CCameraFX>;
    case SFX_DEATH: return Make<CDeathFX>;
    case SFX_GIB: return Make<CGibFX>;
    case SFX_PROJECTILE: return Make<CProjectileFX>;
    case SFX_LIGHT: return Make<CLightFX>;
    case SFX_PICKUPITEM: return Make<CPickupItemFX>;
    case SFX_CHARACTER: return Make<CCharacterFX>;
    case SFX_PLAYERSOUND: return Make<CPlayerSoundFX>;
    case SFX_NODELINES: return Make<CNodeLinesFX>;
    case SFX_WEATHER: return Make<CWeatherFX>;
    case SFX_SPRINKLES: return Make<CSprinklesFX>;
    case SFX_FIRE: return Make<CFireFX>;
    case SFX_LENSFLARE: return Make<CLensFlareFX>;
    case SFX_SEARCHLIGHT: return Make<CSearchLightFX>;
    case SFX_EXPLOSION: return Make<CExplosionFX>;
    case SFX_BODY: return Make<CBodyFX>;
    case SFX_MINE: return Make<CMineFX>;
    case SFX_PLAYERVEHICLE: return Make<CPlayerVehicleFX>;
    case SFX_SOUND: return Make<CSoundFX>;
    case SFX_VIDEO: return Make<CVideoFX>;
    default: return sfx::EffectClassFactory(id);
  }
}

// Static storage starts out null, and null means no override for that id.
std::atomic<SFXFactoryFn> g_overrides[kSFXIdCount];

}  // namespace

namespace sfx {

CSpecialFX* MakeEffect(uint8_t id) {
  if (id < 1 || id >= kSFXIdCount) return nullptr;
  SFXFactoryFn f = g_overrides[id].load(std::memory_order_acquire);
  if (!f) f = DefaultFactory(id);
  return f ? f() : nullptr;
}

// A null factory removes the override. The return value is the factory in force before, so handing
// it back to SetFactory restores the earlier behaviour; null means a bad id or an id without a
// class.
SFXFactoryFn SetFactory(uint8_t id, SFXFactoryFn factory) {
  if (id < 1 || id >= kSFXIdCount) return nullptr;
  SFXFactoryFn previous = g_overrides[id].exchange(factory, std::memory_order_acq_rel);
  return previous ? previous : DefaultFactory(id);
}

}  // namespace sfx
