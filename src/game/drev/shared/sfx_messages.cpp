#include "sfx_messages.h"

// ---- 31 ----

void WriteLensFlareFX(GameMessageWriter& w, const LensFlareFX& fx) {
  w.U8(fx.inSkyBox);
  w.U8(fx.createSprite);
  w.U8(fx.spriteOnly);
  w.U8(fx.useObjectAngle);
  w.U8(fx.spriteAdditive);
  w.Float(fx.spriteOffset);
  w.Float(fx.minAngle);
  w.Float(fx.minSpriteAlpha);
  w.Float(fx.maxSpriteAlpha);
  w.Float(fx.minSpriteScale);
  w.Float(fx.maxSpriteScale);
  w.String(fx.spriteFile);
  w.U8(fx.blindingFlare);
  w.Float(fx.blindObjectAngle);
  w.Float(fx.blindCameraAngle);
  w.Float(fx.minBlindScale);
  w.Float(fx.maxBlindScale);
}

void ReadLensFlareFX(GameBodyView& r, LensFlareFX* out) {
  LensFlareFX fx;
  fx.inSkyBox = r.U8();
  fx.createSprite = r.U8();
  fx.spriteOnly = r.U8();
  fx.useObjectAngle = r.U8();
  fx.spriteAdditive = r.U8();
  fx.spriteOffset = r.Float();
  fx.minAngle = r.Float();
  fx.minSpriteAlpha = r.Float();
  fx.maxSpriteAlpha = r.Float();
  fx.minSpriteScale = r.Float();
  fx.maxSpriteScale = r.Float();
  r.String(fx.spriteFile, sizeof fx.spriteFile);
  fx.blindingFlare = r.U8();
  fx.blindObjectAngle = r.Float();
  fx.blindCameraAngle = r.Float();
  fx.minBlindScale = r.Float();
  fx.maxBlindScale = r.Float();
  *out = fx;
}

// ---- 33 ----

void WriteSearchLightFX(GameMessageWriter& w, const SearchLightFX& fx) {
  w.Float(fx.beamLength);
  w.Float(fx.beamRadius);
  w.Float(fx.beamAlpha);
  w.Float(fx.beamRotationTime);
  w.Float(fx.lightRadius);
  w.U8(fx.beamAdditive);
  w.Vector(fx.lightColor);
  WriteLensFlareFX(w, fx.lensFlare);
}

void ReadSearchLightFX(GameBodyView& r, SearchLightFX* out) {
  SearchLightFX fx;
  fx.beamLength = r.Float();
  fx.beamRadius = r.Float();
  fx.beamAlpha = r.Float();
  fx.beamRotationTime = r.Float();
  fx.lightRadius = r.Float();
  fx.beamAdditive = r.U8();
  fx.lightColor = r.Vector();
  ReadLensFlareFX(r, &fx.lensFlare);
  *out = fx;
}

// ---- 39 ----

void WriteLaserTriggerFX(GameMessageWriter& w, const LaserTriggerFX& fx) {
  w.Vector(fx.colour);
  w.Vector(fx.dims);
  w.Float(fx.alpha);
  w.Float(fx.spriteScale);
  w.U8(fx.createSprites);
  w.String(fx.spriteFile);
}

void ReadLaserTriggerFX(GameBodyView& r, LaserTriggerFX* out) {
  LaserTriggerFX fx;
  fx.colour = r.Vector();
  fx.dims = r.Vector();
  fx.alpha = r.Float();
  fx.spriteScale = r.Float();
  fx.createSprites = r.U8();
  r.String(fx.spriteFile, sizeof fx.spriteFile);
  *out = fx;
}

// ---- 24 ----

void WriteCharacterFX(GameMessageWriter& w, const CHARCREATESTRUCT& cs) {
  w.U8(cs.subclassByte0);
  w.U8(cs.effectFlags);
  w.U8(cs.modelId);
  w.U8(cs.style);
  w.U8(cs.trackerIdCounter);
  w.U8(cs.subclassByte1);
  w.Float(cs.stealth);
  w.U8(cs.subclassByte2);
  w.U8(cs.alignment);
}

void ReadCharacterFX(GameBodyView& r, CHARCREATESTRUCT* out) {
  CHARCREATESTRUCT cs;
  cs.subclassByte0 = r.U8();
  cs.effectFlags = r.U8();
  cs.modelId = r.U8();
  cs.style = r.U8();
  cs.trackerIdCounter = r.U8();
  cs.subclassByte1 = r.U8();
  cs.stealth = r.Float();
  cs.subclassByte2 = r.U8();
  cs.alignment = r.U8();
  *out = cs;
}

void WriteCharacterFXMessage(GameMessageWriter& w, const CharacterFXMessage& m) {
  w.U8(SFX_CHARACTER);
  w.Object(m.object);
  w.U8(m.subId);
  switch (m.subId) {
    case CFX_LIP_SYNC:
    case CFX_SPEAKER_DIALOGUE:
      w.String(m.sound);
      w.Float(m.radius);
      break;
    case CFX_STEALTH: w.Float(m.stealth); break;
    case CFX_LOOK_AT_OBJECT:
      w.Object(m.lookObject);
      w.String(m.node);
      w.Float(m.turnRate);
      w.Float(m.duration);
      w.U8(m.value);
      break;
    case CFX_LOOK_AT_POINT:
      w.Vector(m.point);
      w.Float(m.turnRate);
      w.Float(m.duration);
      w.U8(m.value);
      break;
    case CFX_NODE_SCRIPTS:
      w.U8(m.scriptCount);
      for (uint8_t i = 0; i < m.scriptCount; ++i) w.U8(m.scripts[i]);
      break;
    case CFX_RESET_TRACKER:
    case CFX_CLIENT_ID:
    case CFX_STATUS:
    case CFX_ALIGNMENT:
    case CFX_BOSS_QUANTITY: w.U8(m.value); break;
    case CFX_ZIPCORD:
      w.U8(m.value);
      if (m.value == 0) w.Vector(m.point);
      break;
    case CFX_CREATE_STRUCT: WriteCharacterFX(w, m.createStruct); break;
    default: break;  // the flag switches carry nothing
  }
}

void WriteCharacterFXBare(GameMessageWriter& w, ObjectHandle object) {
  w.U8(SFX_CHARACTER);
  w.Object(object);
}

bool ReadCharacterFXMessage(GameBodyView& r, CharacterFXMessage* out) {
  CharacterFXMessage m;
  const uint8_t id = r.U8();
  m.object = r.Object();
  const bool ok = ReadCharacterFXPayload(r, &m) && id == SFX_CHARACTER;
  *out = m;
  return ok;
}

bool ReadCharacterFXPayload(GameBodyView& r, CharacterFXMessage* out) {
  CharacterFXMessage m;
  m.object = out->object;
  m.subId = r.U8();
  const bool ok = !r.Ended();
  if (ok) {
    switch (m.subId) {
      case CFX_LIP_SYNC:
      case CFX_SPEAKER_DIALOGUE:
        r.String(m.sound, sizeof m.sound);
        m.radius = r.Float();
        break;
      case CFX_STEALTH: m.stealth = r.Float(); break;
      case CFX_LOOK_AT_OBJECT:
        m.lookObject = r.Object();
        r.String(m.node, sizeof m.node);
        m.turnRate = r.Float();
        m.duration = r.Float();
        m.value = r.U8();
        break;
      case CFX_LOOK_AT_POINT:
        m.point = r.Vector();
        m.turnRate = r.Float();
        m.duration = r.Float();
        m.value = r.U8();
        break;
      case CFX_NODE_SCRIPTS:
        m.scriptCount = r.U8();
        for (uint8_t i = 0; i < m.scriptCount; ++i) m.scripts[i] = r.U8();
        if (r.Ended()) m.scriptCount = 0;
        break;
      case CFX_RESET_TRACKER:
      case CFX_CLIENT_ID:
      case CFX_STATUS:
      case CFX_ALIGNMENT:
      case CFX_BOSS_QUANTITY: m.value = r.U8(); break;
      case CFX_ZIPCORD:
        m.value = r.U8();
        if (m.value == 0) m.point = r.Vector();
        break;
      case CFX_CREATE_STRUCT: ReadCharacterFX(r, &m.createStruct); break;
      default: break;
    }
  }
  *out = m;
  return ok;
}

// ---- 6 ----

void WriteWeaponFX(GameMessageWriter& w, const WeaponFX& fx) {
  w.Object(fx.shooter);
  w.U8(fx.weaponId);
  w.U8(fx.ammoId);
  w.U8(fx.surfaceType);
  w.U16(fx.flags);
  w.U8(fx.clientId);
  w.Vector(fx.startPos);
  w.Vector(fx.impactPos);
  w.Vector(fx.normal);
}

void ReadWeaponFX(GameBodyView& r, WeaponFX* out) {
  WeaponFX fx;
  fx.shooter = r.Object();
  fx.weaponId = r.U8();
  fx.ammoId = r.U8();
  fx.surfaceType = r.U8();
  fx.flags = r.U16();
  fx.clientId = r.U8();
  fx.startPos = r.Vector();
  fx.impactPos = r.Vector();
  fx.normal = r.Vector();
  *out = fx;
}

// ---- 23, 25, 42 ----

void WritePickupItemFX(GameMessageWriter& w, const PICKUPITEMCREATESTRUCT& cs) {
  w.U8(cs.rotate);
  w.U8(cs.bounce);
}

void ReadPickupItemFX(GameBodyView& r, PICKUPITEMCREATESTRUCT* out) {
  PICKUPITEMCREATESTRUCT cs;
  cs.rotate = r.U8();
  cs.bounce = r.U8();
  *out = cs;
}

void WritePlayerSoundFX(GameMessageWriter& w, const PlayerSoundFX& fx) {
  w.U8(fx.soundKind);
  w.U8(fx.weaponId);
  w.U8(fx.clientId);
  w.CompPosition(fx.position);
}

void ReadPlayerSoundFX(GameBodyView& r, PlayerSoundFX* out) {
  PlayerSoundFX fx;
  fx.soundKind = r.U8();
  fx.weaponId = r.U8();
  fx.clientId = r.U8();
  fx.position = r.CompPosition();
  *out = fx;
}

void WritePlayerVehicleFX(GameMessageWriter& w, const PVCREATESTRUCT& cs) { w.U8(cs.vehicleType); }

void ReadPlayerVehicleFX(GameBodyView& r, PVCREATESTRUCT* out) {
  PVCREATESTRUCT cs;
  cs.vehicleType = r.U8();
  *out = cs;
}

void WriteProjectileFX(GameMessageWriter& w, const ProjectileFX& fx) {
  w.U8(fx.weaponId);
  w.U8(fx.ammoId);
  w.U8(fx.clientId);
}

void ReadProjectileFX(GameBodyView& r, ProjectileFX* out) {
  ProjectileFX fx;
  fx.weaponId = r.U8();
  fx.ammoId = r.U8();
  fx.clientId = r.U8();
  *out = fx;
}

void WriteBodyFXMessage(GameMessageWriter& w, ObjectHandle body, uint8_t subId) {
  w.U8(SFX_BODY);
  w.Object(body);
  w.U8(subId);
}

bool ReadBodyFXMessage(GameBodyView& r, ObjectHandle* body, uint8_t* subId) {
  if (r.U8() != SFX_BODY) return false;
  *body = r.Object();
  *subId = r.U8();
  return true;
}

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

void WriteVideoFX(GameMessageWriter& w, const VideoFXBody& b) { w.String(b.video); }

void ReadVideoFX(GameBodyView& r, VideoFXBody* out) { Text(r, out->video); }

// ---- 16, 20, 38, 36, 40, 11 and 27 ----

namespace {

void PutRotation(GameMessageWriter& w, const KRRotation& q) {
  for (float f : {q.x, q.y, q.z, q.w}) w.Float(f);
}

KRRotation TakeRotation(GameBodyView& r) {
  KRRotation q;
  q.x = r.Float();
  q.y = r.Float();
  q.z = r.Float();
  q.w = r.Float();
  return q;
}

// Toward zero into 32 bits first (saturated, NaN as 0), then the low 16 bits: far values wrap.
uint16_t TruncatedComponent(float value) {
  int32_t whole = 0;
  if (value == value) {
    if (value >= 2147483647.0f) whole = INT32_MAX;
    else if (value <= -2147483648.0f) whole = INT32_MIN;
    else whole = static_cast<int32_t>(value);
  }
  return static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu);
}

}  // namespace

void WriteDebrisFX(GameMessageWriter& w, const DebrisFX& fx) {
  PutRotation(w, fx.rotation);
  for (float c : {fx.position.x, fx.position.y, fx.position.z}) w.U16(TruncatedComponent(c));
  w.U8(fx.debrisId);
}

void ReadDebrisFX(GameBodyView& r, DebrisFX* out) {
  DebrisFX fx;
  fx.rotation = TakeRotation(r);
  fx.position.x = static_cast<float>(static_cast<int16_t>(r.U16()));
  fx.position.y = static_cast<float>(static_cast<int16_t>(r.U16()));
  fx.position.z = static_cast<float>(static_cast<int16_t>(r.U16()));
  fx.debrisId = r.U8();
  *out = fx;
}

void WriteMarkFX(GameMessageWriter& w, const MarkFX& fx) {
  PutRotation(w, fx.rotation);
  w.Vector(fx.position);
  w.Float(fx.scale);
  w.U8(fx.ammoId);
  w.U8(fx.surfaceId);
}

void ReadMarkFX(GameBodyView& r, MarkFX* out) {
  MarkFX fx;
  fx.rotation = TakeRotation(r);
  fx.position = r.Vector();
  fx.scale = r.Float();
  fx.ammoId = r.U8();
  fx.surfaceId = r.U8();
  *out = fx;
}

void WriteBodyFX(GameMessageWriter& w, const BodyFX& fx) {
  w.U8(fx.bodyState);
  w.U8(fx.clientId);
}

void ReadBodyFX(GameBodyView& r, BodyFX* out) {
  out->bodyState = r.U8();
  out->clientId = r.U8();
}

void WriteExplosionFX(GameMessageWriter& w, const ExplosionFX& fx) {
  w.U8(fx.impactFXId);
  w.Float(fx.radius);
  w.Vector(fx.position);
  PutRotation(w, fx.rotation);
}

void ReadExplosionFX(GameBodyView& r, ExplosionFX* out) {
  ExplosionFX fx;
  fx.impactFXId = r.U8();
  fx.radius = r.Float();
  fx.position = r.Vector();
  fx.rotation = TakeRotation(r);
  *out = fx;
}

void WriteCameraFX(GameMessageWriter& w, const CameraFX& fx) {
  w.U8(fx.allowPlayerMovement);
  w.U8(fx.type);
  w.U8(fx.isListener);
}

void ReadCameraFX(GameBodyView& r, CameraFX* out) {
  CameraFX fx;
  fx.allowPlayerMovement = r.U8();
  fx.type = r.U8();
  fx.isListener = r.U8();
  *out = fx;
}

void WriteMineFX(GameMessageWriter& w, const MineFX& fx) {
  w.Float(fx.size);
  w.Float(fx.radius);
}

void ReadMineFX(GameBodyView& r, MineFX* out) {
  out->size = r.Float();
  out->radius = r.Float();
}

void WriteVolumeBrushFX(GameMessageWriter& w, const VolumeBrushFX& fx, bool weather) {
  w.U8(fx.fogEnable);
  w.Float(fx.fogFarZ);
  w.Float(fx.fogNearZ);
  w.Vector(fx.fogColor);
  w.Vector(fx.tintColor);
  w.Vector(fx.lightAdd);
  w.U8(fx.soundFilterId);
  w.U8(fx.canPlayMovementSounds);
  if (!weather) return;
  w.U32(fx.weatherFlags);
  w.Float(fx.maxViewDistance);
}

void ReadVolumeBrushFX(GameBodyView& r, VolumeBrushFX* out, bool weather) {
  VolumeBrushFX fx;
  fx.fogEnable = r.U8();
  fx.fogFarZ = r.Float();
  fx.fogNearZ = r.Float();
  fx.fogColor = r.Vector();
  fx.tintColor = r.Vector();
  fx.lightAdd = r.Vector();
  fx.soundFilterId = r.U8();
  fx.canPlayMovementSounds = r.U8();
  if (weather) {
    fx.weatherFlags = r.U32();
    fx.maxViewDistance = r.Float();
  }
  *out = fx;
}
