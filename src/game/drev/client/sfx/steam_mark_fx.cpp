/*
 * Two client effects, each driven through Init, CreateObject and Update, where a false return
 * means the effect is refused or finished. The steam effect keeps its parameters and builds an
 * inner smoke effect from them; its updates then follow the server object's flags, position and
 * rotation to switch the sound and turn the jet. The mark effect copies its struct, then either
 * lays a new object or moves one out of a crowd, and later fades its own object by the time since
 * created_. Init has to come first, since CreateObject works from the fields it stored.
 */
#include "drev/client/sfx/steam_mark_fx.h"

#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/surface_mgr.h"

// ---- CSteamFX ----

CSteamFX::~CSteamFX() { StopSound(); }

bool CSteamFX::Init(const SFXCREATESTRUCT* cs) {
  // A null cs and a struct of another type both give null here, so one test covers both.
  const auto* s = dynamic_cast<const STEAMCREATESTRUCT*>(cs);
  if (!s) return false;
  serverObject_ = s->hServerObj;
  steam_ = s->body;
  return true;
}

bool CSteamFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  STEAMCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CSteamFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  const float v = steam_.particleVelocity;
  // The particle lifetimes below divide by v, so a zero or negative velocity must end here.
  if (v <= 0) return false;
  ClientVarMadeByConsole(client_, "TweakSteam", 0.0f);
  // Without a server object the jet keeps this +Z direction.
  KRVector forward{0, 0, 1};
  if (serverObject_) {
    KRRotation rot;
    client_->GetObjectRotation(serverObject_, &rot);
    KRVector r, u;
    client_->GetRotationAxes(rot, r, u, forward);
  }
  SMCREATESTRUCT sm;
  sm.hServerObj = serverObject_;
  sm.bAlphaOverLife = true;
  sm.bScaleOverLife = true;
  sm.fStartScale = steam_.startScale;
  sm.fEndScale = steam_.endScale;
  sm.fStartAlpha = steam_.startAlpha;
  sm.fEndAlpha = steam_.endAlpha;
  sm.vPos = KRVector{};
  sm.vColor1 = steam_.color1;
  sm.vColor2 = steam_.color2;
  // At a velocity of 200 and no extra drift, particles move at 150 to 200 along forward.
  sm.vMinDriftVel = forward * (0.75f * v) + steam_.minDriftVel;
  sm.vMaxDriftVel = forward * v + steam_.maxDriftVel;
  sm.fLifeTime = 1000000.0f;
  sm.fVolumeRadius = steam_.volumeRadius;
  sm.fRadius = steam_.particleRadius;
  sm.fCreateDelta = steam_.createDelta;
  // Lifetime is the time to cross the range, give or take a fifth: range 400 at velocity 200 gives
  // 1.6 to 2.4.
  sm.fMinParticleLife = steam_.range / v * 0.8f;
  sm.fMaxParticleLife = steam_.range / v * 1.2f;
  sm.nNumParticles = steam_.particleCount;
  sm.dwSystemFlags = 0;
  sm.bIgnoreWind = true;
  CopyText(sm.szTexture, steam_.particle);
  // smoke_ is a member, so this class has to pass Init, CreateObject and Update on to it.
  return smoke_.Init(&sm) && smoke_.CreateObject(client_);
}

void CSteamFX::StopSound() {
  if (sound_) sfx::Host().KillSound(sound_);
  // Clearing the handle lets Update and the destructor both call this without killing the same
  // sound twice.
  sound_ = 0;
}

bool CSteamFX::Update() {
  if (wantRemove_ || !client_) return false;
  if (serverObject_) {
    uint32_t flags = 0;
    client_->GetObjectUserFlags(serverObject_, &flags);
    KRVector pos;
    client_->GetObjectPos(serverObject_, &pos);
    // Only a change of bit 0 starts or stops the sound. lastUserFlags_ begins at 0, so a vent that
    // is already on starts hissing at the first update.
    const bool on = (flags & 1) != 0, wasOn = (lastUserFlags_ & 1) != 0;
    if (on && !wasOn) {
      CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
      if (!sound_ && steam_.soundName[0] && sounds)
        sound_ = sounds->PlaySoundFromPos(pos, steam_.soundName, steam_.soundRadius, 1, 20, 100, 1.0f);
    } else if (!on && wasOn) {
      StopSound();
    }
    lastUserFlags_ = flags;
    if (sound_) sfx::Host().SetSoundPosition(sound_, pos);
    KRRotation rot;
    client_->GetObjectRotation(serverObject_, &rot);
    KRVector r, u, forward;
    client_->GetRotationAxes(rot, r, u, forward);
    const float v = steam_.particleVelocity;
    smoke_.SetDriftVelocities(forward * (0.75f * v), forward * v);
  }
  return smoke_.Update();
}

// ---- CMarkSFX ----

bool CMarkSFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* m = dynamic_cast<const MARKCREATESTRUCT*>(cs);
  if (!m) return false;
  serverObject_ = m->hServerObj;
  // A full copy, since the caller's struct may be a local, as it is in CWeaponFX.
  cs_ = *m;
  return true;
}

bool CMarkSFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (sfx::Host().GetGameVarInt("MarkShow", 1) == 0) return false;
  CSFXMgr* mgr = sfx::Manager();
  if (mgr && sfx::Host().HasClientShell()) {
    CSFXList& marks = mgr->List(SFX_MARK);
    int near = 0;
    CSpecialFX* nearest = nullptr;
    float nearestD2 = 0;
    for (uint32_t i = 0; i < marks.Capacity(); ++i) {
      CSpecialFX* other = marks.Get(i);
      if (!other || other == this || !other->GetObject()) continue;
      KRVector pos;
      client_->GetObjectPos(other->GetObject(), &pos);
      const KRVector d = pos - cs_.vPos;
      const float d2 = VectorDot(d, d);
      // Squared units: only marks closer than 10 count, so one offset by (6, 8, 0) gives exactly
      // 100 and is left out.
      if (d2 >= 100) continue;
      ++near;
      if (!nearest || d2 < nearestD2) {
        nearest = other;
        nearestD2 = d2;
      }
      // The eleventh near mark ends the search: the nearest found so far moves to the new spot,
      // and no object is made.
      if (near >= kCrowdLimit) {
        client_->SetObjectPos(nearest->GetObject(), &cs_.vPos);
        return false;
      }
    }
  }
  char file[129] = {};
  float factor = 1.0f;
  if (!GetImpactMark(cs_.nSurfaceType, &factor, cs_.nAmmoId, file, sizeof file)) return false;
  ObjectCreateStruct ocs;
  ocs.objectType = 3;
  ocs.flags = 0x209;
  ocs.pos = cs_.vPos;
  ocs.rotation = cs_.rRot;
  ocs.scale = KRVector{1, 1, 1};
  CopyText(ocs.fileName, file);
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  if (!h) return false;
  clientObject_ = h;
  // The stored scale itself changes, so Fields() reports the final size.
  cs_.fScale *= factor;
  const KRVector scale{cs_.fScale, cs_.fScale, cs_.fScale};
  client_->SetObjectScale(h, &scale);
  client_->SetObjectColor(h, 0.5f, 0.5f, 0.5f, 1.0f);
  created_ = client_->GetTime();
  return true;
}

bool CMarkSFX::Update() {
  if (!client_ || sfx::Host().GetGameVarInt("MarkShow", 1) == 0) return false;
  const float t = client_->GetTime();
  const float solid = sfx::Host().GetGameVarFloat("MarkSolidTime", 3.0f);
  const float fade = sfx::Host().GetGameVarFloat("MarkFadeTime", 3.0f);
  const float solidEnd = created_ + solid;
  // With the defaults, a mark made at time 10 is solid until 13 and gone after 16.
  if (t > solidEnd + fade) return false;
  // A fade time near zero must not reach the division below.
  if (t <= solidEnd || fade <= 0.001f) return true;
  float r = 1, g = 1, b = 1, a = 1;
  client_->GetObjectColor(clientObject_, &r, &g, &b, &a);
  const float target = (solidEnd + fade - t) / fade;
  // At 14.5 in that example the target is 0.5. Taking the smaller value means the alpha can fall
  // but not rise, even if the fade settings change midway.
  client_->SetObjectColor(clientObject_, r, g, b, a < target ? a : target);
  return true;
}

void CMarkSFX::WantRemove(bool remove) {
  CSpecialFX::WantRemove(remove);
  if (CSFXMgr* mgr = sfx::Manager(); mgr && clientObject_) mgr->OnObjectRemove(clientObject_);
}
