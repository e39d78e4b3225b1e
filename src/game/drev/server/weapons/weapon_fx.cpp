/*
 * Copies one weapon hit's record into the effect message and sends it from the server.
 */
#include "weapon_fx.h"

#include <cstdio>

#include "engine_services.h"
#include "game_messages.h"
#include "server_globals.h"
#include "sfx_messages.h"

uint16_t WeaponFXIgnoreFlags = 0;

void SendWeaponFX(const WeaponFXRecord& record) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Looked up once, at the first call that finds a server, so a later change of the setting has no
  // effect.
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
  // Only the outgoing copy gains WFX_SENT; the caller's record stays unchanged. The cast is needed
  // because the OR yields an int.
  fx.flags = static_cast<uint16_t>(record.flags | WFX_SENT);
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
