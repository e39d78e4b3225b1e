// The player's "use": the client sends the ray it wants to use (message 118) and the player
// decides what it activates: a running cinematic is skipped, a ridden vehicle is left, an
// object hit by the ray receives "ACTIVATE" (or "DISPLAYPROPERTIES"), or a world surface
// plays its activation sound. Every outcome is logged with the prefix "[activate]".
#include <cmath>
#include <cstdio>

#include "drev/server/characters/character_queries.h"

#include "engine_services.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/surface_mgr.h"

namespace {

// Surface of polygons the use ray passes through.
constexpr int32_t kInvisibleSurface = 202;
// How many invisible surfaces one ray may pass before it gives up.
constexpr int kMaxPassThrough = 8;

int ActivateObjectFilter(ObjectHandle object, void*) {
  IKRServer* s = g_pKRServer;
  if (!object || !s) return 0;
  if (IsKindOf(object, "DoorKnob") || IsBody(object)) return 0;
  if (IsCharacterHitBox(object)) {
    if (const auto* box = dynamic_cast<const ICharacterHitBox*>(s->HandleToObject(object))) {
      return box->CanActivate() ? 1 : 0;
    }
    return 0;
  }
  return (s->GetObjectFlags(object) & 0x2000u) || (s->GetObjectUserFlags(object) & 0x200000u) ? 1 : 0;
}

bool ActivatePolyFilter(HPOLY poly) { return GetSurfaceTypeOfPoly(poly) != kInvisibleSurface; }

}  // namespace

bool CPlayerObj::DoActivate(const KRVector& start, const KRVector& direction, bool showProperties) {
  IKRServer* s = g_pKRServer;
  if (!s || !CServerButeMgr::Instance()) return false;
  if (state != PS_ALIVE) {
    drev::compat::GameLog(0, "[activate] blocked: player state %d != PS_ALIVE", state);
    return false;
  }
  if (g_nActiveCinematicCameras != 0) {
    for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) {
      if (!IsKindOf(h, "CinematicTrigger")) continue;
      // A trigger that cannot say whether it runs is told to skip.
      const auto* cinematic = dynamic_cast<const ICinematicFacts*>(s->HandleToObject(h));
      if (!cinematic || cinematic->IsRunning()) SendTriggerMsgToObject(this, h, "SKIP");
    }
    if (g_nActiveCinematicCameras != 0) {
      drev::compat::GameLog(0, "[activate] blocked: Camera::IsActive (stale live-camera count?)");
      return false;
    }
  }
  if (physicsModel_ != 0) {
    drev::compat::GameLog(0, "[activate] consumed: dismounting vehicle (physics model %d)", physicsModel_);
    SetPhysicsModel(0, true);
    return false;
  }
  KRVector dims;
  s->GetObjectDims(GetHandle(), &dims);
  const float reach = CServerButeMgr::Instance()->GetPlayerFloat("ActivateDistance") + (dims.x + dims.z) / 2.0f;
  IntersectQuery query;
  query.from = start;
  query.to = KRVector{start.x + direction.x * reach, start.y + direction.y * reach, start.z + direction.z * reach};
  query.flags = showProperties ? 5u : 7u;
  query.filter = ActivateObjectFilter;
  query.userData = this;
  IntersectInfo info;
  bool hit = false;
  // The engine's query takes no polygon filter: an invisible surface hit restarts the ray
  // just beyond it.
  for (int pass = 0; pass <= kMaxPassThrough; ++pass) {
    info = IntersectInfo{};
    hit = s->IntersectSegment(&query, &info) != 0;
    if (!hit || info.poly == INVALID_HPOLY || ActivatePolyFilter(info.poly)) break;
    const KRVector d{query.to.x - info.point.x, query.to.y - info.point.y, query.to.z - info.point.z};
    const float left = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (left <= 0.01f) {
      hit = false;
      break;
    }
    query.from = KRVector{info.point.x + d.x / left * 0.01f, info.point.y + d.y / left * 0.01f,
                          info.point.z + d.z / left * 0.01f};
    hit = false;
  }
  if (!hit) {
    drev::compat::GameLog(0, "[activate] ray hit nothing within reach");
    return false;
  }
  if (info.object && !drev::compat::IsWorldObjectHandle(info.object)) {
    const char* text = showProperties ? "DISPLAYPROPERTIES" : "ACTIVATE";
    const char* name = s->GetObjectName(info.object);
    if (showProperties && name && name[0] && client) {
      IKRMessage* msg = s->StartMessage(client, MID_SHOW_OBJECT_NAME);
      WriteShowObjectName(msg, name);
      s->EndMessage(msg);
    }
    SendTriggerMsgToObject(this, info.object, text);
    drev::compat::GameLog(0, "[activate] ACTIVATE -> '%s'", name && name[0] ? name : "(unnamed)");
    return true;
  }
  if (info.object && info.poly != INVALID_HPOLY) {
    const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
    const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(GetSurfaceTypeOfPoly(info.poly)) : nullptr;
    if (surface && surface->szActivationSnd[0] && surface->fActivationSndRadius > 0.0f) {
      PlayLevelSound(info.point, surface->szActivationSnd, surface->fActivationSndRadius, 4, 0, 100, 1.0f);
    }
  }
  drev::compat::GameLog(0, "[activate] ray hit world only at (%.0f,%.0f,%.0f) from (%.0f,%.0f,%.0f)", info.point.x,
                        info.point.y, info.point.z, start.x, start.y, start.z);
  return false;
}
