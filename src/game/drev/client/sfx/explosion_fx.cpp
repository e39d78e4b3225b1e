/*
 * Turns an explosion's data into a single impact effect. Init or InitFromMessage stores the body,
 * and CreateObject looks up the impact record by id, fills the parameters and hands them to
 * CreateImpactFX. Nothing is kept afterwards, so there is no Update here.
 */
#include "drev/client/sfx/explosion_fx.h"

#include <cstdio>

#include "drev/shared/fx_bute_mgr.h"
#include "drev/client/sfx/fx_creators.h"
#include "drev/client/sfx/sfx_mgr.h"

bool CExplosionFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* e = dynamic_cast<const EXPLOSIONCREATESTRUCT*>(cs);
  if (!e) return false;
  serverObject_ = e->hServerObj;
  f_ = e->body;
  return true;
}

// Reads the message into a create struct and goes through the same Init, so both routes store the
// same fields.
bool CExplosionFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  EXPLOSIONCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CExplosionFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  const ImpactFXRecord* record = fx ? fx->GetImpactFX(f_.impactFXId) : nullptr;
  if (sfx::CineTrace())
    std::fprintf(stderr, "[expl] nImpactFX=%u name='%s' pos=(%.0f,%.0f,%.0f) dmgRadius=%.0f\n",
                 static_cast<unsigned>(f_.impactFXId), record ? record->szName : "(null)", f_.position.x,
                 f_.position.y, f_.position.z, f_.radius);
  if (!record) return false;
  KRVector right, up, forward;
  // The explosion's forward axis serves as the surface normal for the impact.
  client_->GetRotationAxes(f_.rotation, right, up, forward);
  ImpactFXParams params;
  params.pos = f_.position;
  params.dir = KRVector{};
  params.normal = forward;
  params.rot = f_.rotation;
  params.surfaceId = 0;
  params.playSound = true;
  params.radius = f_.radius;
  // The flash reaches five times as far as the blast: a radius of 200 gives 1000.
  params.flashRange = f_.radius * 5;
  fxcreate::CreateImpactFX(record, params);
  return false;  // never lives past its creation
}
