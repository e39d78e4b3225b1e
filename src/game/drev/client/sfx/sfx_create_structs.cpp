/*
 * Turns effect create structs into message bodies and back. Each Write copies the struct's members
 * into a layout body and hands it to that layout's writer; the matching Read fills a fresh body
 * and copies the same members back, so the two must change together. Members with no place in the
 * body keep the values they had before Read. The character struct also looks up two values that
 * its message does not carry.
 */
#include "drev/client/sfx/sfx_create_structs.h"

#include "drev/shared/game_helpers.h"
#include "drev/shared/model_bute_mgr.h"

KRVector PGCREATESTRUCT::Colour1() const {
  KRVector c;
  UnpackRGB565(body.color1, c);
  return c;
}

KRVector PGCREATESTRUCT::Colour2() const {
  KRVector c;
  UnpackRGB565(body.color2, c);
  return c;
}

void DEBRISCREATESTRUCT::Write(GameMessageWriter& w) const {
  DebrisFX fx;
  fx.rotation = rRot;
  fx.position = vPos;
  fx.debrisId = nDebrisId;
  WriteDebrisFX(w, fx);
}

void DEBRISCREATESTRUCT::Read(GameBodyView& r) {
  DebrisFX fx;
  ReadDebrisFX(r, &fx);
  rRot = fx.rotation;
  vPos = fx.position;
  nDebrisId = fx.debrisId;
}

void MARKCREATESTRUCT::Write(GameMessageWriter& w) const {
  MarkFX fx;
  fx.rotation = rRot;
  fx.position = vPos;
  fx.scale = fScale;
  fx.ammoId = nAmmoId;
  fx.surfaceId = nSurfaceType;
  WriteMarkFX(w, fx);
}

void MARKCREATESTRUCT::Read(GameBodyView& r) {
  MarkFX fx;
  ReadMarkFX(r, &fx);
  rRot = fx.rotation;
  vPos = fx.position;
  fScale = fx.scale;
  nAmmoId = fx.ammoId;
  nSurfaceType = fx.surfaceId;
}

void CHARCREATESTRUCT_FX::Read(GameBodyView& r) {
  CHARCREATESTRUCT wire;
  ReadCharacterFX(r, &wire);
  SetBody(wire);
}

// Both derived values go back to 255 first, so a struct used again for a model without a lookup
// does not keep the last model's values. The lookups narrow to a byte, so a result of -1 would
// also read as 255.
void CHARCREATESTRUCT_FX::SetBody(const CHARCREATESTRUCT& wire) {
  body = wire;
  nSkeleton = 255;
  nModelType = 255;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (body.modelId != 255 && models) {
    nSkeleton = static_cast<uint8_t>(models->GetModelSkeleton(body.modelId));
    nModelType = static_cast<uint8_t>(models->GetModelType(body.modelId));
  }
}

void PSCREATESTRUCT::Write(GameMessageWriter& w) const {
  ParticleSystemFXBody b;
  b.color1 = vColor1;
  b.color2 = vColor2;
  b.dims = vDims;
  b.minVelocity = vMinVel;
  b.maxVelocity = vMaxVel;
  b.particleFlags = static_cast<float>(dwFlags);
  b.burstWait = fBurstWait;
  b.burstWaitMin = fBurstWaitMin;
  b.burstWaitMax = fBurstWaitMax;
  b.particlesPerSecond = fParticlesPerSecond;
  b.particleLifetime = fParticleLifetime;
  b.particleRadius = fParticleRadius;
  b.particleGravity = fGravity;
  b.rotationVelocity = fRotationVelocity;
  b.maxViewDistance = fViewDist;
  CopyText(b.texture, szTexture);
  WriteParticleSystemFX(w, b);
}

void PSCREATESTRUCT::Read(GameBodyView& r) {
  ParticleSystemFXBody b;
  ReadParticleSystemFX(r, &b);
  vColor1 = b.color1;
  vColor2 = b.color2;
  vDims = b.dims;
  vMinVel = b.minVelocity;
  vMaxVel = b.maxVelocity;
  // The flag word travels as a float; truncated, with out-of-range values as 0.
  const float f = b.particleFlags;
  // A fraction is dropped, so 5.9 gives 5. NaN fails both comparisons and also gives 0. The test
  // comes before the cast because casting a float outside the uint32_t range is undefined.
  dwFlags = (f >= 0 && f < 4294967296.0f) ? static_cast<uint32_t>(f) : 0;
  fBurstWait = b.burstWait;
  fBurstWaitMin = b.burstWaitMin;
  fBurstWaitMax = b.burstWaitMax;
  fParticlesPerSecond = b.particlesPerSecond;
  fParticleLifetime = b.particleLifetime;
  fParticleRadius = b.particleRadius;
  fGravity = b.particleGravity;
  fRotationVelocity = b.rotationVelocity;
  fViewDist = b.maxViewDistance;
  CopyText(szTexture, b.texture);
}
