/*
 * Looks up the effect record of an ammunition id, builds the parts that the record's flags ask
 * for, and moves them with the server object on every update. Init must succeed before
 * CreateObject, which reads the record it stored. Update then follows the object until removal is
 * asked for or the object's handle is zero, and clears the parts itself. The part handles are the
 * shared state: an empty one means no part, which keeps building and removing from being done
 * twice.
 */
#include "drev/client/sfx/projectile_fx.h"

#include <new>

#include "drev/shared/fx_records.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/weapon_mgr.h"

CProjectileFX::~CProjectileFX() { RemoveParts(); }

bool CProjectileFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* p = dynamic_cast<const PROJECTILECREATESTRUCT*>(cs);
  if (!p) return false;
  serverObject_ = p->hServerObj;
  ids_ = p->body;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(ids_.ammoId) : nullptr;
  // Only a pointer is kept, so the weapon manager's record must outlive the effect. An unknown
  // ammunition id, or one without a record, makes Init fail.
  record_ = ammo ? ammo->pProjectileFX : nullptr;
  return record_ != nullptr;
}

bool CProjectileFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  PROJECTILECREATESTRUCT cs;
  cs.hServerObj = serverObject;
  cs.body.weaponId = 255;
  cs.body.ammoId = 255;
  cs.body.clientId = 255;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

ObjectHandle CProjectileFX::MakePart(uint8_t type, uint32_t flags, const KRVector& pos, const KRRotation& rot,
                                     const char* file) {
  ObjectCreateStruct ocs;
  ocs.objectType = type;
  ocs.flags = flags;
  ocs.pos = pos;
  ocs.rotation = rot;
  CopyText(ocs.fileName, file);
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  return h;
}

bool CProjectileFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!record_ || !serverObject_) return false;
  KRVector pos;
  KRRotation rot;
  client_->GetObjectPos(serverObject_, &pos);
  client_->GetObjectRotation(serverObject_, &rot);

  // Each part is built only if its flag is set and its handle is still empty. A part that can't be
  // made is left out without failing the effect.
  if ((record_->nFlags & PFX_SMOKETRAIL) && !trail_) {
    trail_.reset(new (std::nothrow) CParticleTrailFX());
    if (trail_) {
      PTCREATESTRUCT pt;
      pt.hServerObj = serverObject_;
      pt.nType = static_cast<uint8_t>(record_->nSmokeTrailType);
      if (trail_->Init(&pt)) trail_->CreateObject(client_);
    }
  }
  if ((record_->nFlags & PFX_FLARE) && record_->szFlareSprite[0] && !flare_) {
    flare_ = MakePart(3, 0x201, pos, rot, record_->szFlareSprite);
    if (flare_) {
      const KRVector scale{record_->fFlareScale, record_->fFlareScale, record_->fFlareScale};
      client_->SetObjectScale(flare_, &scale);
    }
  }
  if ((record_->nFlags & PFX_LIGHT) && !light_) {
    light_ = MakePart(4, 0x21, pos, KRRotation{}, nullptr);
    if (light_) {
      client_->SetLightColor(light_, record_->vLightColor.x, record_->vLightColor.y, record_->vLightColor.z);
      client_->SetLightRadius(light_, static_cast<float>(record_->nLightRadius));
    }
  }
  CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
  if ((record_->nFlags & PFX_FLYSOUND) && !sound_ && sounds && record_->szSound[0] && record_->nSoundRadius > 0)
    sound_ = static_cast<HSOUNDDE>(
        sounds->PlaySoundFromPos(pos, record_->szSound, static_cast<float>(record_->nSoundRadius), 0, 20, 100, 1.0f));
  return true;
}

bool CProjectileFX::Update() {
  if (!client_) return false;
  // The parts go before false is returned, so they vanish in this very update rather than when the
  // effect is destroyed.
  if (wantRemove_ || !serverObject_) {
    RemoveParts();
    return false;
  }
  KRVector pos;
  KRRotation rot;
  client_->GetObjectPos(serverObject_, &pos);
  client_->GetObjectRotation(serverObject_, &rot);
  if (trail_) trail_->Update();
  if (flare_) {
    client_->SetObjectPos(flare_, &pos);
    client_->SetObjectRotation(flare_, &rot);
  }
  if (light_) client_->SetObjectPos(light_, &pos);
  if (sound_) sfx::Host().SetSoundPosition(sound_, pos);
  return true;
}

// Runs from Update and again from the destructor, so the handles are zeroed once released and the
// second run finds nothing left to do.
void CProjectileFX::RemoveParts() {
  trail_.reset();
  if (client_) {
    if (flare_) client_->RemoveObject(flare_);
    if (light_) client_->RemoveObject(light_);
  }
  flare_ = light_ = 0;
  if (sound_ && sfx::Host().GetSoundMgr()) sfx::Host().KillSound(sound_);
  sound_ = 0;
}
