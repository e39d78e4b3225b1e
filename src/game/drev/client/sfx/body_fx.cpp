/*
 * Plays landing sounds for a dead body and fades its model out, working directly on the server's
 * object. Both ways in, a create struct or a message, end in Init. From then on the animation keys
 * drive the sounds through OnModelKey, while a server message can switch bodyState_ to the fading
 * state that Update acts on.
 */
#include "drev/client/sfx/body_fx.h"

#include <algorithm>

#include "drev/client/sfx/client_physics.h"
#include "drev/shared/name_compare.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/sfx_surfaces.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/surface_mgr.h"

bool CBodyFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* b = dynamic_cast<const BODYCREATESTRUCT*>(cs);
  if (!b) return false;
  serverObject_ = b->hServerObj;
  // A body that arrives already in kFadeState starts fading at the first Update.
  bodyState_ = b->body.bodyState;
  clientId_ = b->body.clientId;
  return true;
}

bool CBodyFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  BODYCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CBodyFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  return serverObject_ != 0;
}

void CBodyFX::OnModelKey(ObjectHandle, void* args) {
  const auto* keys = static_cast<const ArgList*>(args);
  if (!serverObject_ || !client_ || !keys || keys->argc < 1 || !keys->argv || !keys->argv[0] || !keys->argv[0][0])
    return;
  // The first word of the key picks the sound: NOISE for a body fall, LAND for a fall from a
  // ledge. Other keys are ignored.
  const bool fall = SameNoCase(keys->argv[0], "NOISE");
  const bool ledge = !fall && SameNoCase(keys->argv[0], "LAND");
  if (!fall && !ledge) return;

  KRVector p;
  client_->GetObjectPos(serverObject_, &p);
  IntersectQuery q;
  q.from = p;
  // The surface is looked for up to 96 units straight down. If nothing is hit, no sound is played.
  q.to = p - KRVector{0, 96, 0};
  q.flags = 7;
  q.filter = ClientPhysicsSolidFilter;
  q.userData = client_;
  IntersectInfo hit;
  if (!client_->IntersectSegment(&q, &hit)) return;
  // Either a world polygon or an object will do as ground, since SurfaceOfHit is given the whole
  // hit.
  const bool polyHit = hit.poly != 0 && hit.poly != INVALID_HPOLY;
  if (!polyHit && !hit.object) return;
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(SurfaceOfHit(client_, hit)) : nullptr;
  if (!surface) return;
  const char* file = fall ? surface->szBodyFallSnd : surface->szBodyLedgeFallSnd;
  const float radius = fall ? surface->fBodyFallSndRadius : surface->fBodyLedgeFallSndRadius;
  CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
  // A surface may have no sound for this kind of fall; its empty name means silence.
  if (!file[0] || !sounds) return;
  sounds->PlaySoundFromPos(p, file, radius, 0, 0, 100, 1.0f);
}

bool CBodyFX::OnServerMessage(IKRMessage* msg) {
  if (!msg) return false;
  // Messages with another first byte change nothing but still count as handled.
  if (msg->ReadU8() == BFX_FADE_OUT) bodyState_ = kFadeState;
  return true;
}

bool CBodyFX::Update() {
  if (!client_ || !serverObject_ || wantRemove_) return false;
  if (bodyState_ != kFadeState) return true;
  fadeTimer_ = std::max(0.0f, fadeTimer_ - sfx::FrameTime());
  // With 0.75 of the 3 seconds left, alpha is 0.25. The first test also keeps a zero fade time out
  // of the division.
  const float alpha = (fadeTime_ <= 0 || fadeTimer_ <= 0) ? 0.0f : std::min(1.0f, fadeTimer_ / fadeTime_);
  client_->SetObjectColor(serverObject_, 1, 1, 1, alpha);
  // The effect stays alive after alpha reaches 0 and keeps writing it, so the model remains
  // invisible until wantRemove_ is set.
  return true;
}
