/*
 * Throws one spent shell and moves it on the client alone. Init copies the create struct,
 * CreateObject finds the model through the ammo's fire effect and starts motion_ with a random
 * push, and Update advances it until expiry_ passes. The bounce that uses up bouncesLeft_ only
 * sets MO_RESTING; the following Update sees it and lays the shell flat.
 */
#include "drev/client/sfx/shell_casing_fx.h"

#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/sfx_surfaces.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {
constexpr float kPi = 3.14159265f;
}

bool CShellCasingFX::Init(const SFXCREATESTRUCT* cs) {
  // The cast gives null both for a null struct and for one of another type, so either is refused.
  const auto* sc = dynamic_cast<const SHELLCREATESTRUCT*>(cs);
  if (!sc) return false;
  serverObject_ = sc->hServerObj;
  rot_ = sc->rRot;
  pos_ = sc->vStartPos;
  vel_ = sc->vStartVel;
  weaponId_ = sc->nWeaponId;
  ammoId_ = sc->nAmmoId;
  flags_ |= sc->dwFlags;
  scale_ = KRVector{1, 1, 1};
  return true;
}

bool CShellCasingFX::CreateObject(IKRClient* client) {
  // Must come first: the base stores client_, which everything below uses.
  if (!CSpecialFX::CreateObject(client)) return false;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(ammoId_) : nullptr;
  const FireFXRecord* fire = ammo ? ammo->pFireFX : nullptr;
  if (!fire || !fire->szShellModel[0]) return false;
  scale_ = fire->vShellScale;
  ObjectCreateStruct ocs;
  ocs.objectType = 1;
  ocs.flags = flags_;
  ocs.pos = pos_;
  ocs.scale = KRVector{1, 1, 1};
  ocs.rotation = rot_;
  CopyText(ocs.fileName, fire->szShellModel);
  CopyText(ocs.skinNames[0], fire->szShellSkin);
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  if (!h) return false;
  clientObject_ = h;
  client_->SetObjectScale(h, &scale_);
  KRVector r, u, f;
  client_->GetRotationAxes(rot_, r, u, f);
  // Each component gets its own draw, so a slanted axis changes direction as well as length. An up
  // axis of (0, 1, 0) simply becomes a speed of 50 to 110 upwards.
  u = KRVector{u.x * GetRandomFloat(50, 110), u.y * GetRandomFloat(50, 110), u.z * GetRandomFloat(50, 110)};
  r = KRVector{r.x * GetRandomFloat(50, 110), r.y * GetRandomFloat(50, 110), r.z * GetRandomFloat(50, 110)};
  vel_ = vel_ + r + u;
  InitMovingObject(client_, &motion_, pos_, vel_);
  expiry_ = client_->GetTime() + GetRandomFloat(10, 15);
  return true;
}

bool CShellCasingFX::Update() {
  if (!clientObject_ || !client_) return false;
  if (client_->GetTime() > expiry_) return false;
  if (landed_) return true;
  // Pitch is dropped and the last yaw kept, so the shell lies flat but still points where its
  // tumbling left it.
  if (motion_.flags & MO_RESTING) {
    landed_ = true;
    KRRotation rot;
    client_->RotationFromEuler(rot, 0, yaw_, 0);
    client_->SetObjectRotation(clientObject_, &rot);
  } else if (pitchSpeed_ != 0 || yawSpeed_ != 0) {
    const float dt = sfx::FrameTime();
    pitch_ += pitchSpeed_ * dt;
    yaw_ += yawSpeed_ * dt;
    KRRotation rot;
    client_->RotationFromEuler(rot, pitch_, yaw_, 0);
    client_->SetObjectRotation(clientObject_, &rot);
  }
  KRVector next;
  // No new position this step; returning true keeps the shell alive where it is.
  if (!UpdateMovingObject(nullptr, &motion_, &next)) return true;
  IntersectInfo info;
  bool onGround = false;
  if (BounceMovingObject(client_, nullptr, &motion_, &next, &info, 4, &onGround)) {
    const int32_t surfaceId = SurfaceOfHit(client_, info);
    if (surfaceId == 110 || surfaceId == 202) return false;
    // The count starts at 3, so this holds only on the first bounce and later ones are silent.
    if (bouncesLeft_ > 2 && !(motion_.flags & MO_LIQUID)) {
      const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
      const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(surfaceId) : nullptr;
      CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
      if (surface && surface->szShellImpactSnds[0][0] && sounds)
        sounds->PlaySoundFromPos(next, surface->szShellImpactSnds[0], surface->fShellSndRadius, 0, 0, 100, 1.0f);
    }
    pitchSpeed_ = GetRandomFloat(-4 * kPi, 4 * kPi);
    yawSpeed_ = GetRandomFloat(-4 * kPi, 4 * kPi);
    // The count runs 3, 2, 1, 0, so the third bounce brings the shell to rest.
    if (--bouncesLeft_ < 1) motion_.flags |= MO_RESTING;
  }
  motion_.pos = next;
  client_->SetObjectPos(clientObject_, &next);
  return true;
}
