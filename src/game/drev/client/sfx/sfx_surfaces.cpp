/*
 * Asks the hit polygon first, then the object's flags, then its container code, and stops at the
 * first that settles the surface.
 */
#include "drev/client/sfx/sfx_surfaces.h"

#include "drev/shared/surface_mgr.h"

int32_t SurfaceOfHit(IKRClient* client, const IntersectInfo& info) {
  if (!client) return ST_UNKNOWN;
  if (info.poly != 0 && info.poly != INVALID_HPOLY) {
    uint32_t surface = 0;
    client->GetPolySurfaceType(info.poly, &surface);
    if (surface != ST_UNKNOWN) return static_cast<int32_t>(surface);
  }
  if (!info.object) return ST_UNKNOWN;
  uint32_t flags = 0;
  client->GetObjectUserFlags(info.object, &flags);
  if (flags & USRFLG_HAS_SURFACE) {
    const int32_t id = UserFlagsToSurface(flags);
    return id ? id : ST_FLAGGED_OBJECT;
  }
  uint16_t code = 0;
  // A nonzero container code decides the result alone; the flags' top byte is used only when there
  // is none.
  if (client->GetContainerCode(info.object, &code) == KR_OK && code != 0)
    return (code == 1 || code == 2 || code == 4) ? ST_LIQUID : ST_UNKNOWN;
  return UserFlagsToSurface(flags);
}
