/*
 * Builds a weapon's muzzle flash from up to three parts: a light, a scaling model and a line of
 * particles. ResetFX picks the muzzle record for the current view and starts the parts it names,
 * and it can run again on the same object for another shot. Update advances the active parts, then
 * moves them to the weapon's flash socket, and reports the flash alive while at least one part is.
 * The particle part lays its line along its own z axis and lasts for the record's duration.
 */
#include "drev/client/sfx/muzzle_flash_fx.h"

#include <atomic>

#include "common_services.h"
#include "engine_services.h"
#include "drev/client/sfx/fx_creators.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/game_random.h"
#include "model_manager.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/weapon_mgr.h"

// Searches the object's attachments, not the object itself, and stops at the first one whose
// socket gives a transform. On false the caller has to supply its own position and rotation, as
// CMuzzleFlashFX::Update does.
bool FindAttachedSocket(IKRClient* client, ObjectHandle object, const char* socket, KRVector* pos, KRRotation* rot) {
  if (!client || !object || !socket || !socket[0]) return false;
  CommonServices* services = client->GetCommonServices();
  ModelManager* models = client->GetModelManager();
  if (!services || !models) return false;
  ObjectHandle attached[30] = {};
  uint32_t count = 0, total = 0;
  if (services->GetAttachments(object, attached, 30, &count, &total) != KR_OK) return false;
  for (uint32_t i = 0; i < count && i < 30; ++i) {
    uint64_t id = 0;
    if (models->FindSocket(attached[i], socket, &id) != KR_OK) continue;
    if (models->GetSocketTransform(attached[i], id, pos, rot) == KR_OK) return true;
  }
  return false;
}

// ---- CMuzzleFlashParticleFX ----

bool CMuzzleFlashParticleFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* mf = dynamic_cast<const MFPCREATESTRUCT*>(cs);
  if (!mf) return false;
  InitBase(*mf);
  cs_ = *mf;
  if (!cs_.pPMuzzleFX) return false;
  bps_.bAdditive = cs_.pPMuzzleFX->bAdditive != 0;
  bps_.bMultiply = cs_.pPMuzzleFX->bMultiply != 0;
  pos_ = cs_.vPos;
  rot_ = cs_.rRot;
  particleRadius_ = cs_.pPMuzzleFX->fRadius;
  gravity_ = 0;
  // Without a server object the shooter stands in, because Update ends the effect when hFiredFrom
  // is set but serverObject_ is empty.
  if (!serverObject_) serverObject_ = cs_.hFiredFrom;
  return true;
}

bool CMuzzleFlashParticleFX::CreateObject(IKRClient* client) {
  if (!client) return false;
  if (cs_.pPMuzzleFX && cs_.pPMuzzleFX->szFile[0]) SetTexture(cs_.pPMuzzleFX->szFile);
  if (!CBaseParticleSystemFX::CreateObject(client)) return false;
  return Emit();
}

// Fills the line once; CreateObject and Reset both end here. A zero or refused count adds no
// particles but still starts the timer and returns true.
bool CMuzzleFlashParticleFX::Emit() {
  if (!clientObject_ || !client_ || !cs_.pPMuzzleFX) return false;
  const ParticleMuzzleFXRecord& r = *cs_.pPMuzzleFX;
  const float length = r.fLength;
  // A record's count is outside input: a line of more than this is refused.
  constexpr int32_t kMaxLine = 4096;
  const int32_t n = GetNumParticles(r.nNumParticles);
  if (n > kMaxLine) {
    // The flag is shared by all instances, so the refusal is logged once per run rather than for
    // each shot.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      drev::compat::GameLog(1, "[sfx] muzzle particles '%s': %d particles asked, more than %d are refused", r.szName, n,
                            kMaxLine);
  } else if (n > 0 && length > 0) {
    // Length 10 with 5 particles gives a step of 2 and positions 0, 2, 4, 6 and 8; the far end
    // itself gets none.
    const float step = length / static_cast<float>(n);
    const KRVector zero;
    for (int32_t i = 0; i < n; ++i) {
      const float s = step * static_cast<float>(i);
      if (!(s < length)) break;
      KRVector colour;
      GetRandomColor(&colour);
      const KRVector pos{0, 0, s};
      if (KRParticle* p = client_->AddParticle(clientObject_, &pos, &zero, &colour, r.fDuration)) {
        // Particles in the first third of the line get the smaller factor, so the line is thin at
        // its start. With fMaxScale 3, radius 2 and k 0.5 the size is (1 + 1.5) * 2 = 5.
        const float k = s / length <= 0.33f ? GetRandomFloat(0.1f, 0.33f) : GetRandomFloat(0.5f, 1.0f);
        p->size = (1.0f + r.fMaxScale * k) * particleRadius_;
      }
    }
  }
  start_ = client_->GetTime();
  return true;
}

bool CMuzzleFlashParticleFX::Update() {
  if (!clientObject_ || !client_ || !cs_.pPMuzzleFX) return false;
  if (cs_.hFiredFrom && !serverObject_) return false;
  return client_->GetTime() <= start_ + cs_.pPMuzzleFX->fDuration;
}

// Reuses the existing particle object for a new shot, so it fails if CreateObject has not made
// one.
bool CMuzzleFlashParticleFX::Reset(const MFPCREATESTRUCT& cs) {
  if (!clientObject_ || !client_) return false;
  cs_ = cs;
  if (!cs_.pPMuzzleFX) return false;
  pos_ = cs_.vPos;
  rot_ = cs_.rRot;
  particleRadius_ = cs_.pPMuzzleFX->fRadius;
  gravity_ = 0;
  if (cs_.pPMuzzleFX->szFile[0]) SetTexture(cs_.pPMuzzleFX->szFile);
  // Old particles go first, or the new line would be added to what is left of the previous one.
  RemoveAllParticles();
  SetupSystem();
  return Emit();
}

// ---- CMuzzleFlashFX ----

CMuzzleFlashFX::~CMuzzleFlashFX() = default;

bool CMuzzleFlashFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* mf = dynamic_cast<const MUZZLEFLASHCREATESTRUCT*>(cs);
  // ResetFX and Update read through pWeapon without checking it, so a struct without a weapon is
  // refused here.
  if (!mf || !mf->pWeapon) return false;
  cs_ = *mf;
  serverObject_ = mf->hServerObj ? mf->hServerObj : mf->hParent;
  return true;
}

// Returns false without reading the message, since the weapon record is taken only in Init.
bool CMuzzleFlashFX::InitFromMessage(ObjectHandle serverObject, IKRMessage*) {
  serverObject_ = serverObject;
  return false;
}

bool CMuzzleFlashFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  static bool cvarChecked = false;
  if (!cvarChecked) {
    cvarChecked = true;
    ClientVarMadeByConsole(client_, "MFReallyClose", 1.0f);
  }
  return ResetFX();
}

bool CMuzzleFlashFX::ResetFX() {
  if (!client_) return false;
  // Cleared first so that a part used by the previous shot but absent from this record is no
  // longer updated, even if its object still exists.
  particlesActive_ = scaleActive_ = lightActive_ = false;
  const MuzzleFXRecord* muzzle =
      (cs_.bPlayerView || cs_.bPVMarker) ? cs_.pWeapon->pPVMuzzleFX : cs_.pWeapon->pHHMuzzleFX;
  if (!muzzle) return false;
  if (muzzle->pDLightFX && sfx::Host().GetGameVarInt("MuzzleLight", 1) != 0)
    lightActive_ = fxcreate::CreateDLightFX(muzzle->pDLightFX, cs_.vPos, &light_) != nullptr;
  if (muzzle->pScaleFX) {
    KRVector r, u, f;
    client_->GetRotationAxes(cs_.rRot, r, u, f);
    scaleActive_ = fxcreate::CreateScaleFX(muzzle->pScaleFX, cs_.vPos, f, nullptr, &cs_.rRot, &scale_) != nullptr;
  }
  if (muzzle->pPMuzzleFX) {
    MFPCREATESTRUCT mfp;
    mfp.pPMuzzleFX = muzzle->pPMuzzleFX;
    mfp.bPlayerView = cs_.bPlayerView;
    mfp.vPos = cs_.vPos;
    mfp.rRot = cs_.rRot;
    mfp.hFiredFrom = cs_.hParent;
    // A particle object from an earlier shot is refilled; otherwise one is made.
    if (particles_.GetObject()) particles_.Reset(mfp);
    else if (particles_.Init(&mfp)) particles_.CreateObject(client_);
    particlesActive_ = true;
  }
  return true;
}

bool CMuzzleFlashFX::Update() {
  if (!client_ || !serverObject_) return false;
  if (particlesActive_ && particles_.GetObject())
    client_->SetObjectFlags(particles_.GetObject(), client_->GetObjectFlags(particles_.GetObject()) & ~0x40u);
  if (scaleActive_ && scale_.GetObject())
    client_->SetObjectFlags(scale_.GetObject(), client_->GetObjectFlags(scale_.GetObject()) & ~0x40u);
  bool alive = false;
  // Separate tests rather than one || chain, which would stop at the first live part and leave the
  // others without their update.
  if (particlesActive_ && particles_.Update()) alive = true;
  if (lightActive_ && light_.Update()) alive = true;
  if (scaleActive_ && scale_.Update()) alive = true;
  if (cs_.hParent) {
    KRVector pos;
    KRRotation rot;
    if (!FindAttachedSocket(client_, cs_.hParent, "Flash", &pos, &rot)) {
      // With no "Flash" socket on an attachment, the weapon's muzzle offset is taken from the
      // parent's space to world space and the parent's rotation is used.
      pos = sfx::Host().ObjectLocalToWorld(cs_.hParent, cs_.pWeapon->vMuzzlePos);
      client_->GetObjectRotation(cs_.hParent, &rot);
    }
    for (ObjectHandle h : {scale_.GetObject(), particles_.GetObject()}) {
      if (!h) continue;
      client_->SetObjectPos(h, &pos);
      client_->SetObjectRotation(h, &rot);
    }
    if (light_.GetObject()) client_->SetObjectPos(light_.GetObject(), &pos);
  }
  return alive;
}

void CMuzzleFlashFX::Term() {
  particles_.Term();
  scale_.Term();
  light_.Term();
  // Cleared after the parts have ended; from here Update and ResetFX return false.
  client_ = nullptr;
}
