#include "sfx_messages.h"

namespace {

template <size_t N>
void Text(GameBodyView& r, char (&buffer)[N]) {
  r.String(buffer, N);
}

}  // namespace

void WritePolyGridFX(GameMessageWriter& w, const PolyGridFXBody& b) {
  w.Vector(b.dims);
  w.U16(b.color1);
  w.U16(b.color2);
  for (float f : {b.xScaleMin, b.xScaleMax, b.yScaleMin, b.yScaleMax, b.xScaleDuration, b.yScaleDuration, b.xPan,
                  b.yPan, b.alpha})
    w.Float(f);
  w.String(b.texture);
  w.U16(b.numPolies);
  w.U8(b.additive);
  w.U8(b.multiply);
  w.U8(b.plasmaType);
  for (uint8_t rate : b.ringRate) w.U8(rate);
}

void ReadPolyGridFX(GameBodyView& r, PolyGridFXBody* out) {
  PolyGridFXBody& b = *out;
  b.dims = r.Vector();
  b.color1 = r.U16();
  b.color2 = r.U16();
  for (float* f : {&b.xScaleMin, &b.xScaleMax, &b.yScaleMin, &b.yScaleMax, &b.xScaleDuration, &b.yScaleDuration,
                   &b.xPan, &b.yPan, &b.alpha})
    *f = r.Float();
  Text(r, b.texture);
  b.numPolies = r.U16();
  b.additive = r.U8();
  b.multiply = r.U8();
  b.plasmaType = r.U8();
  for (uint8_t& rate : b.ringRate) rate = r.U8();
}

void WriteParticleSystemFX(GameMessageWriter& w, const ParticleSystemFXBody& b) {
  for (const KRVector* v : {&b.color1, &b.color2, &b.dims, &b.minVelocity, &b.maxVelocity}) w.Vector(*v);
  for (float f : {b.particleFlags, b.burstWait, b.burstWaitMin, b.burstWaitMax, b.particlesPerSecond,
                  b.particleLifetime, b.particleRadius, b.particleGravity, b.rotationVelocity, b.maxViewDistance})
    w.Float(f);
  w.String(b.texture);
}

void ReadParticleSystemFX(GameBodyView& r, ParticleSystemFXBody* out) {
  ParticleSystemFXBody& b = *out;
  for (KRVector* v : {&b.color1, &b.color2, &b.dims, &b.minVelocity, &b.maxVelocity}) *v = r.Vector();
  for (float* f : {&b.particleFlags, &b.burstWait, &b.burstWaitMin, &b.burstWaitMax, &b.particlesPerSecond,
                   &b.particleLifetime, &b.particleRadius, &b.particleGravity, &b.rotationVelocity,
                   &b.maxViewDistance})
    *f = r.Float();
  Text(r, b.texture);
}

void WriteLightFX(GameMessageWriter& w, const LightFXBody& b) {
  w.Vector(b.colour);
  w.U32(b.lightFlags);
  w.Float(b.intensityMin);
  w.Float(b.intensityMax);
  w.U8(b.intensityWaveform);
  w.Float(b.intensityFreq);
  w.Float(b.intensityPhase);
  w.Float(b.radiusMin);
  w.Float(b.radiusMax);
  w.U8(b.radiusWaveform);
  w.Float(b.radiusFreq);
  w.Float(b.radiusPhase);
  w.String(b.rampUpSound);
  w.String(b.rampDownSound);
  w.U8(b.useLightAnim);
  if (b.useLightAnim) w.U32(b.lightAnim);
}

void ReadLightFX(GameBodyView& r, LightFXBody* out) {
  LightFXBody& b = *out;
  b.colour = r.Vector();
  b.lightFlags = r.U32();
  b.intensityMin = r.Float();
  b.intensityMax = r.Float();
  b.intensityWaveform = r.U8();
  b.intensityFreq = r.Float();
  b.intensityPhase = r.Float();
  b.radiusMin = r.Float();
  b.radiusMax = r.Float();
  b.radiusWaveform = r.U8();
  b.radiusFreq = r.Float();
  b.radiusPhase = r.Float();
  Text(r, b.rampUpSound);
  Text(r, b.rampDownSound);
  b.useLightAnim = r.U8();
  b.lightAnim = b.useLightAnim ? r.U32() : 0;
}

void WriteLightningFX(GameMessageWriter& w, const LightningFXBody& b) {
  for (const KRVector* v : {&b.start, &b.end, &b.lightColor, &b.innerColorStart, &b.innerColorEnd,
                            &b.outerColorStart, &b.outerColorEnd})
    w.Vector(*v);
  for (float f : {b.alphaStart, b.alphaEnd, b.minWidth, b.maxWidth, b.lifetime, b.alphaLifetime, b.minDelay,
                  b.maxDelay, b.perturb, b.lightRadius, b.soundRadius})
    w.Float(f);
  for (uint8_t u : {b.widthStyle, b.numSegments, b.oneTimeOnly, b.createLight, b.playSound, b.additive, b.multiply})
    w.U8(u);
  w.String(b.texture);
}

void ReadLightningFX(GameBodyView& r, LightningFXBody* out) {
  LightningFXBody& b = *out;
  for (KRVector* v : {&b.start, &b.end, &b.lightColor, &b.innerColorStart, &b.innerColorEnd, &b.outerColorStart,
                      &b.outerColorEnd})
    *v = r.Vector();
  for (float* f : {&b.alphaStart, &b.alphaEnd, &b.minWidth, &b.maxWidth, &b.lifetime, &b.alphaLifetime,
                   &b.minDelay, &b.maxDelay, &b.perturb, &b.lightRadius, &b.soundRadius})
    *f = r.Float();
  for (uint8_t* u : {&b.widthStyle, &b.numSegments, &b.oneTimeOnly, &b.createLight, &b.playSound, &b.additive,
                     &b.multiply})
    *u = r.U8();
  Text(r, b.texture);
}

void WriteFireFX(GameMessageWriter& w, const FireFXBody& b) {
  for (float f : {b.radius, b.soundRadius, b.lightRadius, b.lightPhase, b.lightFrequency}) w.Float(f);
  w.Vector(b.lightOffset);
  w.Vector(b.lightColor);
  for (uint8_t u : {b.createSmoke, b.createLight, b.createSparks, b.createSound, b.blackSmoke, b.smokeOnly}) w.U8(u);
}

void ReadFireFX(GameBodyView& r, FireFXBody* out) {
  FireFXBody& b = *out;
  for (float* f : {&b.radius, &b.soundRadius, &b.lightRadius, &b.lightPhase, &b.lightFrequency}) *f = r.Float();
  b.lightOffset = r.Vector();
  b.lightColor = r.Vector();
  for (uint8_t* u : {&b.createSmoke, &b.createLight, &b.createSparks, &b.createSound, &b.blackSmoke, &b.smokeOnly})
    *u = r.U8();
}

void WriteLensFlareFX(GameMessageWriter& w, const LensFlareFXBody& b) {
  for (uint8_t u : {b.inSkyBox, b.createSprite, b.spriteOnly, b.useObjectAngle, b.spriteAdditive}) w.U8(u);
  for (float f : {b.spriteOffset, b.minAngle, b.minSpriteAlpha, b.maxSpriteAlpha, b.minSpriteScale, b.maxSpriteScale})
    w.Float(f);
  w.String(b.spriteFile);
  w.U8(b.blindingFlare);
  for (float f : {b.blindObjectAngle, b.blindCameraAngle, b.minBlindScale, b.maxBlindScale}) w.Float(f);
}

void ReadLensFlareFX(GameBodyView& r, LensFlareFXBody* out) {
  LensFlareFXBody& b = *out;
  for (uint8_t* u : {&b.inSkyBox, &b.createSprite, &b.spriteOnly, &b.useObjectAngle, &b.spriteAdditive}) *u = r.U8();
  for (float* f : {&b.spriteOffset, &b.minAngle, &b.minSpriteAlpha, &b.maxSpriteAlpha, &b.minSpriteScale,
                   &b.maxSpriteScale})
    *f = r.Float();
  Text(r, b.spriteFile);
  b.blindingFlare = r.U8();
  for (float* f : {&b.blindObjectAngle, &b.blindCameraAngle, &b.minBlindScale, &b.maxBlindScale}) *f = r.Float();
}

void WriteSteamFX(GameMessageWriter& w, const SteamFXBody& b) {
  for (float f : {b.range, b.particleVelocity, b.soundRadius, b.particleRadius, b.startAlpha, b.endAlpha,
                  b.startScale, b.endScale, b.createDelta, b.volumeRadius})
    w.Float(f);
  w.U8(b.particleCount);
  w.String(b.soundName);
  w.String(b.particle);
  for (const KRVector* v : {&b.minDriftVel, &b.maxDriftVel, &b.color1, &b.color2}) w.Vector(*v);
}

void ReadSteamFX(GameBodyView& r, SteamFXBody* out) {
  SteamFXBody& b = *out;
  for (float* f : {&b.range, &b.particleVelocity, &b.soundRadius, &b.particleRadius, &b.startAlpha, &b.endAlpha,
                   &b.startScale, &b.endScale, &b.createDelta, &b.volumeRadius})
    *f = r.Float();
  b.particleCount = r.U8();
  Text(r, b.soundName);
  Text(r, b.particle);
  for (KRVector* v : {&b.minDriftVel, &b.maxDriftVel, &b.color1, &b.color2}) *v = r.Vector();
}

void WriteLaserTriggerFX(GameMessageWriter& w, const LaserTriggerFXBody& b) {
  w.Vector(b.colour);
  w.Vector(b.dims);
  w.Float(b.alpha);
  w.Float(b.spriteScale);
  w.U8(b.createSprites);
  w.String(b.spriteFile);
}

void ReadLaserTriggerFX(GameBodyView& r, LaserTriggerFXBody* out) {
  LaserTriggerFXBody& b = *out;
  b.colour = r.Vector();
  b.dims = r.Vector();
  b.alpha = r.Float();
  b.spriteScale = r.Float();
  b.createSprites = r.U8();
  Text(r, b.spriteFile);
}

void WriteVideoFX(GameMessageWriter& w, const VideoFXBody& b) { w.String(b.video); }

void ReadVideoFX(GameBodyView& r, VideoFXBody* out) { Text(r, out->video); }
