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
  m.subId = r.U8();
  const bool ok = id == SFX_CHARACTER && !r.Ended();
  if (ok) {
    switch (m.subId) {
      case CFX_LIP_SYNC:
      case CFX_SPEAKER_DIALOGUE:
        r.String(m.sound, sizeof m.sound);
        m.radius = r.Float();
        break;
      case CFX_STEALTH: m.stealth = r.Float(); break;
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
