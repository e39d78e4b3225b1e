/*
 * Maps effect ids to functions that allocate the matching class, and reserves memory ahead of time
 * for the effects listed in KeepShotEffectRoom. Both sides work from the concrete C++ type through
 * small templates, so an id, its class and its size are tied together here. A new effect class
 * needs a case in the switch before this table can make it.
 */
#include <new>

#include "drev/client/sfx/base_particle_system_fx.h"
#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/debris_fx.h"
#include "drev/client/sfx/dynamic_light_fx.h"
#include "drev/client/sfx/muzzle_flash_fx.h"
#include "drev/client/sfx/particle_emitters_fx.h"
#include "drev/client/sfx/particle_trail_fx.h"
#include "drev/client/sfx/poly_line_fx.h"
#include "drev/client/sfx/ribbon_fx.h"
#include "drev/client/sfx/sfx_factory.h"
#include "drev/client/sfx/shell_casing_fx.h"
#include "drev/client/sfx/steam_mark_fx.h"
#include "drev/client/sfx/weapon_fx.h"

namespace {

// A failed allocation gives null instead of an exception, so the caller has to test the result.
template <typename T>
CSpecialFX* Make() {
  return new (std::nothrow) T();
}

// Passes the size of the concrete class, so the reserve follows when members are added to it.
template <typename T>
void Keep(size_t n) {
  CSpecialFX::KeepRoom(sizeof(T), n);
}

}  // namespace

namespace sfx {

// The callback tells how many effects of an id to make room for; it is asked once per use, and
// twice for tracers, whose line storage is reserved as well.
void KeepShotEffectRoom(uint32_t (*capacity)(int id)) {
  Keep<CWeaponFX>(capacity(SFX_WEAPON));
  Keep<CShellCasingFX>(capacity(SFX_SHELLCASING));
  Keep<CMuzzleFlashFX>(capacity(SFX_MUZZLEFLASH));
  Keep<CTracerFX>(capacity(SFX_TRACER));
  // A tracer's ribbon grows a line a frame while it travels: a tenth of a second at 120 Hz.
  constexpr size_t kTracerLinesAhead = 16;
  // A tenth of a second at 120 Hz is 12 lines, so 16 per tracer leaves a few spare.
  CPolyLineFX::KeepLineRoom(capacity(SFX_TRACER), kTracerLinesAhead);
  Keep<CDebrisFX>(capacity(SFX_DEBRIS));
  Keep<CDynamicLightFX>(capacity(SFX_DYNAMICLIGHT));
  Keep<CBaseScaleFX>(capacity(SFX_BASESCALE));
  Keep<CParticleShowerFX>(capacity(SFX_PARTICLESHOWER));
}

// Hands back the function without calling it, so asking creates nothing. An id with no case gives
// null, and SFX_EXPLOSION is one of those.
SFXFactoryFn EffectClassFactory(uint8_t id) {
  switch (id) {
    case SFX_PARTICLETRAIL: return Make<CParticleTrailFX>;
    case SFX_PARTICLESYSTEM: return Make<CParticleSystemFX>;
    case SFX_PARTICLESHOWER: return Make<CParticleShowerFX>;
    case SFX_TRACER: return Make<CTracerFX>;
    case SFX_WEAPON: return Make<CWeaponFX>;
    case SFX_DYNAMICLIGHT: return Make<CDynamicLightFX>;
    case SFX_PARTICLETRAILSEGMENT: return Make<CParticleTrailSegmentFX>;
    case SFX_SMOKE: return Make<CSmokeFX>;
    case SFX_BULLETTRAIL: return Make<CBulletTrailFX>;
    case SFX_VOLUMEBRUSH: return Make<CVolumeBrushFX>;
    case SFX_SHELLCASING: return Make<CShellCasingFX>;
    case SFX_PARTICLEEXPLOSION: return Make<CParticleExplosionFX>;
    case SFX_BASESCALE: return Make<CBaseScaleFX>;
    case SFX_DEBRIS: return Make<CDebrisFX>;
    case SFX_MARK: return Make<CMarkSFX>;
    case SFX_RANDOMSPARKS: return Make<CRandomSparksFX>;
    case SFX_LIGHTNING: return Make<CLightningFX>;
    case SFX_MUZZLEFLASH: return Make<CMuzzleFlashFX>;
    case SFX_POLYDEBRIS: return Make<CPolygonDebrisFX>;
    case SFX_STEAM: return Make<CSteamFX>;
    case SFX_POLYLINE: return Make<CPolyLineFX>;
    case SFX_LASERTRIGGER: return Make<CLaserTriggerFX>;
    case SFX_BEAM: return Make<CBeamFX>;
    case SFX_OBJSPRITE: return Make<CObjSpriteFX>;
    default: return nullptr;
  }
}

}  // namespace sfx
