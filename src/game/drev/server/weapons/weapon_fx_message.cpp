#include "drev/server/weapons/weapon_fx_message.h"

#include <cstdio>

#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/objects/sound_display.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

uint16_t WeaponFXIgnoreFlags = 0;

namespace {

// The server marks left, oldest replaced first: a door shot at all level long keeps the
// newest of them only.
constexpr int kMaxServerMarks = 64;
ObjectHandle g_serverMarks[kMaxServerMarks] = {};
int g_nextServerMark = 0;

// A hit on a world model that is not the world itself (a door, a moving platform) leaves
// its mark as a server object attached to it, so the mark moves with it; the clients then
// make none of their own at the impact. True when the mark was left.
bool LeaveServerMark(IKRServer* s, const WeaponFXRecord& record) {
  if (!record.hitObject || (record.flags & WFX_IGNORE_MARK) || IsMainWorld(record.hitObject) ||
      s->GetObjectType(record.hitObject) != OT_WORLDMODEL) {
    return false;
  }
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(record.ammoId) : nullptr;
  const ImpactFXRecord* impact = ammo ? ammo->pImpactFX : nullptr;
  if (!impact || !(impact->nFlags & IFX_CREATE_MARK)) return false;
  float scale = impact->fMarkScale;
  ObjectCreateStruct ocs;
  if (!GetImpactMark(record.surfaceType, &scale, record.ammoId, ocs.fileName, sizeof ocs.fileName)) return false;
  ocs.objectType = OT_SPRITE;
  ocs.flags = FLAG_VISIBLE | 0x8;  // a sprite turned to face along the surface
  ocs.pos = record.impactPos;
  ocs.scale = KRVector{scale, scale, scale};
  auto* mark = dynamic_cast<CServerMark*>(s->CreateObject(&CServerMark_ClassRecord, &ocs));
  if (!mark) return false;
  const ObjectHandle handle = mark->GetHandle();
  if (!mark->Setup(MarkImpact{record.hitObject, record.impactPos, record.normal})) {
    s->RemoveObject(handle);
    return false;
  }
  // The oldest goes, when it is still a mark: a world load reuses handles without telling.
  ObjectHandle& slot = g_serverMarks[g_nextServerMark];
  if (slot && dynamic_cast<CServerMark*>(s->HandleToObject(slot))) s->RemoveObject(slot);
  slot = handle;
  g_nextServerMark = (g_nextServerMark + 1) % kMaxServerMarks;
  return true;
}

}  // namespace

void SendWeaponFX(const WeaponFXRecord& record) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "[weaponfx-send] weapon=%u ammo=%u surf=%u ignore=0x%x pos=(%.0f,%.0f,%.0f)\n",
                 record.weaponId, record.ammoId, record.surfaceType, record.flags, record.impactPos.x,
                 record.impactPos.y, record.impactPos.z);
  }
  WeaponFX fx;
  fx.shooter = record.shooter;
  fx.weaponId = record.weaponId;
  fx.ammoId = record.ammoId;
  fx.surfaceType = record.surfaceType;
  fx.flags = static_cast<uint16_t>(record.flags | WFX_SENT);
  if (LeaveServerMark(s, record)) fx.flags |= WFX_IGNORE_MARK;
  fx.clientId = record.clientId;
  fx.startPos = record.startPos;
  fx.impactPos = record.impactPos;
  fx.normal = record.normal;
  GameMessageWriter w;
  w.U8(SFX_WEAPON);
  WriteWeaponFX(w, fx);
  IKRMessage* msg = s->StartInstantSpecialEffectMessage(&record.impactPos);
  w.WriteTo(msg);
  s->EndMessage2(msg, 2);
}
