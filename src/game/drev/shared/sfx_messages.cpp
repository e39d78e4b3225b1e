/*
 * Writes and reads the bodies of the special-effect messages. Each layout is one generic lambda
 * that visits its fields in wire order, and the same lambda runs with a writing or a reading
 * visitor, so both directions share order and widths. A flag or sub-id that selects later fields
 * has to be visited before them, since the reader branches on the value it has just taken. Most
 * effects go through PutFields and TakeFields; character, body and volume brush messages set up
 * BodyOut or BodyIn themselves to add a tag, an object or an extra argument.
 */
#include "drev/shared/sfx_messages.h"

#include "drev/shared/message_fields.h"

// ---- Field lists ----

namespace {

// Also used as the tail of the search light's body, so a change here alters two messages.
constexpr auto LensFlareFields = [](auto& v, auto& fx) {
  v.u8(fx.inSkyBox);
  v.u8(fx.createSprite);
  v.u8(fx.spriteOnly);
  v.u8(fx.useObjectAngle);
  v.u8(fx.spriteAdditive);
  v.f32(fx.spriteOffset);
  v.f32(fx.minAngle);
  v.f32(fx.minSpriteAlpha);
  v.f32(fx.maxSpriteAlpha);
  v.f32(fx.minSpriteScale);
  v.f32(fx.maxSpriteScale);
  // A text in the middle of the body: what follows has no fixed offset, so the fields can only be
  // read in sequence.
  v.str(fx.spriteFile);
  v.u8(fx.blindingFlare);
  v.f32(fx.blindObjectAngle);
  v.f32(fx.blindCameraAngle);
  v.f32(fx.minBlindScale);
  v.f32(fx.maxBlindScale);
};

constexpr auto SearchLightFields = [](auto& v, auto& fx) {
  v.f32(fx.beamLength);
  v.f32(fx.beamRadius);
  v.f32(fx.beamAlpha);
  v.f32(fx.beamRotationTime);
  v.f32(fx.lightRadius);
  v.u8(fx.beamAdditive);
  v.vec(fx.lightColor);
  // The whole lens flare layout is nested here, after the light's own fields.
  LensFlareFields(v, fx.lensFlare);
};

constexpr auto LaserTriggerFields = [](auto& v, auto& fx) {
  v.vec(fx.colour);
  v.vec(fx.dims);
  v.f32(fx.alpha);
  v.f32(fx.spriteScale);
  v.u8(fx.createSprites);
  v.str(fx.spriteFile);
};

// Serves both as the body of a character's creation and as the payload of CFX_CREATE_STRUCT. The
// three subclass bytes are scattered among the other fields, and their places are part of the
// layout.
constexpr auto CharacterFields = [](auto& v, auto& cs) {
  v.u8(cs.subclassByte0);
  v.u8(cs.effectFlags);
  v.u8(cs.modelId);
  v.u8(cs.style);
  v.u8(cs.trackerIdCounter);
  v.u8(cs.subclassByte1);
  v.f32(cs.stealth);
  v.u8(cs.subclassByte2);
  v.u8(cs.alignment);
};

// The sub-id and its payload; false when the body ends before the sub-id (then nothing
// more is read).
constexpr auto CharacterPayloadFields = [](auto& v, auto& m) {
  // Comes first because the switch below needs it to know which fields follow, in writing as in
  // reading.
  v.u8(m.subId);
  // A body made by WriteCharacterFXBare ends here when it is read back.
  if (v.ended()) return false;
  switch (m.subId) {
    case CFX_LIP_SYNC:
    case CFX_SPEAKER_DIALOGUE:
      v.str(m.sound);
      v.f32(m.radius);
      break;
    case CFX_STEALTH: v.f32(m.stealth); break;
    case CFX_LOOK_AT_OBJECT:
      // The same tail as CFX_LOOK_AT_POINT, but the target is an object and a node name instead of
      // a fixed point.
      v.obj(m.lookObject);
      v.str(m.node);
      v.f32(m.turnRate);
      v.f32(m.duration);
      v.u8(m.value);
      break;
    case CFX_LOOK_AT_POINT:
      v.vec(m.point);
      v.f32(m.turnRate);
      v.f32(m.duration);
      v.u8(m.value);
      break;
    case CFX_NODE_SCRIPTS:
      // The count precedes the list because the reader uses the value just taken as its loop
      // bound; a count of 0 means no script bytes follow.
      v.u8(m.scriptCount);
      for (uint8_t i = 0; i < m.scriptCount; ++i) v.u8(m.scripts[i]);
      // A list cut short starts no script.
      if (v.ended()) v.readerSets(m.scriptCount, 0);
      break;
    case CFX_RESET_TRACKER:
    case CFX_CLIENT_ID:
    case CFX_STATUS:
    case CFX_ALIGNMENT:
    // Five sub-ids share one payload byte, so the receiver must look at subId to know what value
    // stands for.
    case CFX_BOSS_QUANTITY: v.u8(m.value); break;
    case CFX_ZIPCORD:
      v.u8(m.value);
      // The point travels only when value is 0; with another value the payload is that single
      // byte. Writer and reader both decide this from the byte just handled.
      if (m.value == 0) v.vec(m.point);
      break;
    case CFX_CREATE_STRUCT: CharacterFields(v, m.createStruct); break;
    // An unlisted sub-id lands here too and still counts as read, so the function returns true and
    // the caller has to decide what to do with it.
    default: break;  // the flag switches carry nothing
  }
  return true;
};

constexpr auto WeaponFields = [](auto& v, auto& fx) {
  v.obj(fx.shooter);
  v.u8(fx.weaponId);
  v.u8(fx.ammoId);
  v.u8(fx.surfaceType);
  // Two bytes wide between single-byte fields; sending it as one byte would lose the upper flags
  // and shift what follows.
  v.u16(fx.flags);
  v.u8(fx.clientId);
  v.vec(fx.startPos);
  v.vec(fx.impactPos);
  v.vec(fx.normal);
};

constexpr auto PickupItemFields = [](auto& v, auto& cs) {
  v.u8(cs.rotate);
  v.u8(cs.bounce);
};

constexpr auto PlayerSoundFields = [](auto& v, auto& fx) {
  v.u8(fx.soundKind);
  v.u8(fx.weaponId);
  v.u8(fx.clientId);
  // Goes through compPos where the weapon effect uses vec for its positions, so the two encodings
  // cannot be swapped on one side only.
  v.compPos(fx.position);
};

constexpr auto PlayerVehicleFields = [](auto& v, auto& cs) { v.u8(cs.vehicleType); };

constexpr auto ProjectileFields = [](auto& v, auto& fx) {
  v.u8(fx.weaponId);
  v.u8(fx.ammoId);
  v.u8(fx.clientId);
};

constexpr auto PolyGridFields = [](auto& v, auto& b) {
  v.vec(b.dims);
  v.u16(b.color1);
  // Colours are 16-bit values here, whereas the particle and light layouts send theirs as vectors.
  v.u16(b.color2);
  v.f32(b.xScaleMin);
  v.f32(b.xScaleMax);
  v.f32(b.yScaleMin);
  v.f32(b.yScaleMax);
  v.f32(b.xScaleDuration);
  v.f32(b.yScaleDuration);
  v.f32(b.xPan);
  v.f32(b.yPan);
  v.f32(b.alpha);
  v.str(b.texture);
  v.u16(b.numPolies);
  v.u8(b.additive);
  v.u8(b.multiply);
  v.u8(b.plasmaType);
  // No count is sent. The number of bytes is the number of elements in ringRate, so both ends must
  // be built with the same size.
  for (auto& rate : b.ringRate) v.u8(rate);
};

constexpr auto ParticleSystemFields = [](auto& v, auto& b) {
  v.vec(b.color1);
  v.vec(b.color2);
  v.vec(b.dims);
  v.vec(b.minVelocity);
  v.vec(b.maxVelocity);
  // The flags travel as a 32-bit float, which holds whole numbers exactly up to 16777216;
  // lightFlags in the light layout use u32 instead.
  v.f32(b.particleFlags);
  v.f32(b.burstWait);
  v.f32(b.burstWaitMin);
  v.f32(b.burstWaitMax);
  v.f32(b.particlesPerSecond);
  v.f32(b.particleLifetime);
  v.f32(b.particleRadius);
  v.f32(b.particleGravity);
  v.f32(b.rotationVelocity);
  v.f32(b.maxViewDistance);
  v.str(b.texture);
};

constexpr auto LightFields = [](auto& v, auto& b) {
  v.vec(b.colour);
  v.u32(b.lightFlags);
  v.f32(b.intensityMin);
  v.f32(b.intensityMax);
  v.u8(b.intensityWaveform);
  v.f32(b.intensityFreq);
  v.f32(b.intensityPhase);
  v.f32(b.radiusMin);
  v.f32(b.radiusMax);
  v.u8(b.radiusWaveform);
  v.f32(b.radiusFreq);
  v.f32(b.radiusPhase);
  v.str(b.rampUpSound);
  v.str(b.rampDownSound);
  v.u8(b.useLightAnim);
  // Present only when the flag before it is nonzero; otherwise the body ends with that flag.
  if (b.useLightAnim) v.u32(b.lightAnim);
};

// Start and end points, colours and alphas go in pairs of the same type, so swapping two of them
// would still read without error but show the wrong effect.
constexpr auto LightningFields = [](auto& v, auto& b) {
  v.vec(b.start);
  v.vec(b.end);
  v.vec(b.lightColor);
  v.vec(b.innerColorStart);
  v.vec(b.innerColorEnd);
  v.vec(b.outerColorStart);
  v.vec(b.outerColorEnd);
  v.f32(b.alphaStart);
  v.f32(b.alphaEnd);
  v.f32(b.minWidth);
  v.f32(b.maxWidth);
  v.f32(b.lifetime);
  v.f32(b.alphaLifetime);
  v.f32(b.minDelay);
  v.f32(b.maxDelay);
  v.f32(b.perturb);
  v.f32(b.lightRadius);
  v.f32(b.soundRadius);
  v.u8(b.widthStyle);
  v.u8(b.numSegments);
  v.u8(b.oneTimeOnly);
  v.u8(b.createLight);
  v.u8(b.playSound);
  v.u8(b.additive);
  v.u8(b.multiply);
  v.str(b.texture);
};

constexpr auto FireFields = [](auto& v, auto& b) {
  v.f32(b.radius);
  v.f32(b.soundRadius);
  v.f32(b.lightRadius);
  v.f32(b.lightPhase);
  v.f32(b.lightFrequency);
  v.vec(b.lightOffset);
  v.vec(b.lightColor);
  v.u8(b.createSmoke);
  v.u8(b.createLight);
  v.u8(b.createSparks);
  v.u8(b.createSound);
  v.u8(b.blackSmoke);
  v.u8(b.smokeOnly);
};

constexpr auto SteamFields = [](auto& v, auto& b) {
  v.f32(b.range);
  v.f32(b.particleVelocity);
  v.f32(b.soundRadius);
  v.f32(b.particleRadius);
  v.f32(b.startAlpha);
  v.f32(b.endAlpha);
  v.f32(b.startScale);
  v.f32(b.endScale);
  v.f32(b.createDelta);
  v.f32(b.volumeRadius);
  // A single byte, so the writer can pass on counts from 0 to 255.
  v.u8(b.particleCount);
  v.str(b.soundName);
  v.str(b.particle);
  v.vec(b.minDriftVel);
  v.vec(b.maxDriftVel);
  v.vec(b.color1);
  v.vec(b.color2);
};

constexpr auto VideoFields = [](auto& v, auto& b) { v.str(b.video); };

constexpr auto DebrisFields = [](auto& v, auto& fx) {
  v.rot(fx.rotation);
  // Each coordinate goes through trunc16, while marks and explosions send their position through
  // vec, so debris must not be read with their layouts.
  v.trunc16(fx.position.x);
  v.trunc16(fx.position.y);
  v.trunc16(fx.position.z);
  v.u8(fx.debrisId);
};

constexpr auto MarkFields = [](auto& v, auto& fx) {
  v.rot(fx.rotation);
  v.vec(fx.position);
  v.f32(fx.scale);
  v.u8(fx.ammoId);
  v.u8(fx.surfaceId);
};

// The layout for the effect's creation data. The later message to an existing body, written by
// WriteBodyFXMessage, has a different layout with a tag and an object in front.
constexpr auto BodyFields = [](auto& v, auto& fx) {
  v.u8(fx.bodyState);
  v.u8(fx.clientId);
};

constexpr auto ExplosionFields = [](auto& v, auto& fx) {
  v.u8(fx.impactFXId);
  v.f32(fx.radius);
  // Position comes before rotation, the reverse of MarkFields.
  v.vec(fx.position);
  v.rot(fx.rotation);
};

constexpr auto CameraFields = [](auto& v, auto& fx) {
  v.u8(fx.allowPlayerMovement);
  v.u8(fx.type);
  v.u8(fx.isListener);
};

constexpr auto MineFields = [](auto& v, auto& fx) {
  v.f32(fx.size);
  v.f32(fx.radius);
};

// The weather message adds the weather flags and the view distance.
constexpr auto VolumeBrushFields = [](auto& v, auto& fx, bool weather) {
  // The body does not say whether the weather part follows, so writer and reader must pass the
  // same weather argument.
  v.u8(fx.fogEnable);
  v.f32(fx.fogFarZ);
  v.f32(fx.fogNearZ);
  v.vec(fx.fogColor);
  v.vec(fx.tintColor);
  v.vec(fx.lightAdd);
  v.u8(fx.soundFilterId);
  v.u8(fx.canPlayMovementSounds);
  // A plain volume brush ends here; the weather flags and the view distance come last so that the
  // fields before them are common to both messages.
  if (!weather) return;
  v.u32(fx.weatherFlags);
  v.f32(fx.maxViewDistance);
};

}  // namespace

// ---- 31, 33, 39 ----

void WriteLensFlareFX(GameMessageWriter& w, const LensFlareFX& fx) { PutFields(w, fx, LensFlareFields); }
// Uses the same field list as the writer above it, as do the other pairs below. A new field
// belongs in the list, not in these functions, or the two directions drift apart.
void ReadLensFlareFX(GameBodyView& r, LensFlareFX* out) { TakeFields(r, out, LensFlareFields); }

void WriteSearchLightFX(GameMessageWriter& w, const SearchLightFX& fx) { PutFields(w, fx, SearchLightFields); }
void ReadSearchLightFX(GameBodyView& r, SearchLightFX* out) { TakeFields(r, out, SearchLightFields); }

void WriteLaserTriggerFX(GameMessageWriter& w, const LaserTriggerFX& fx) { PutFields(w, fx, LaserTriggerFields); }
void ReadLaserTriggerFX(GameBodyView& r, LaserTriggerFX* out) { TakeFields(r, out, LaserTriggerFields); }

// ---- 24 ----

void WriteCharacterFX(GameMessageWriter& w, const CHARCREATESTRUCT& cs) { PutFields(w, cs, CharacterFields); }
void ReadCharacterFX(GameBodyView& r, CHARCREATESTRUCT* out) { TakeFields(r, out, CharacterFields); }

// Writes the tag, the object and then the sub-id with its payload, in the order
// ReadCharacterFXMessage takes them. The result of the payload list matters only when reading.
void WriteCharacterFXMessage(GameMessageWriter& w, const CharacterFXMessage& m) {
  BodyOut out(w);
  out.tag(SFX_CHARACTER);
  out.obj(m.object);
  CharacterPayloadFields(out, m);
}

// Leaves out the sub-id. ReadCharacterFXMessage returns false for such a body, though it has
// already taken the object by then.
void WriteCharacterFXBare(GameMessageWriter& w, ObjectHandle object) {
  BodyOut out(w);
  out.tag(SFX_CHARACTER);
  out.obj(object);
}

bool ReadCharacterFXMessage(GameBodyView& r, CharacterFXMessage* out) {
  *out = CharacterFXMessage();
  BodyIn in(r);
  // The result is kept rather than acted on, so a body with another tag is still read through
  // before it is refused.
  const bool isCharacter = in.tag(SFX_CHARACTER);
  in.obj(out->object);
  // The payload call stands on the left of the && on purpose: with the operands swapped, a wrong
  // tag would skip it and leave the payload unread.
  return CharacterPayloadFields(in, *out) && isCharacter;
}

// For a caller that has already taken the tag and the object from the view: reading begins at the
// sub-id, and out->object must be set beforehand.
bool ReadCharacterFXPayload(GameBodyView& r, CharacterFXMessage* out) {
  // Saved first because the reset on the next line would wipe the object the caller filled in.
  const ObjectHandle object = out->object;
  *out = CharacterFXMessage();
  out->object = object;
  BodyIn in(r);
  return CharacterPayloadFields(in, *out);
}

// ---- 6, 23, 25, 42, 19 ----

void WriteWeaponFX(GameMessageWriter& w, const WeaponFX& fx) { PutFields(w, fx, WeaponFields); }
void ReadWeaponFX(GameBodyView& r, WeaponFX* out) { TakeFields(r, out, WeaponFields); }

void WritePickupItemFX(GameMessageWriter& w, const PICKUPITEMCREATESTRUCT& cs) { PutFields(w, cs, PickupItemFields); }
void ReadPickupItemFX(GameBodyView& r, PICKUPITEMCREATESTRUCT* out) { TakeFields(r, out, PickupItemFields); }

void WritePlayerSoundFX(GameMessageWriter& w, const PlayerSoundFX& fx) { PutFields(w, fx, PlayerSoundFields); }
void ReadPlayerSoundFX(GameBodyView& r, PlayerSoundFX* out) { TakeFields(r, out, PlayerSoundFields); }

void WritePlayerVehicleFX(GameMessageWriter& w, const PVCREATESTRUCT& cs) { PutFields(w, cs, PlayerVehicleFields); }
void ReadPlayerVehicleFX(GameBodyView& r, PVCREATESTRUCT* out) { TakeFields(r, out, PlayerVehicleFields); }

void WriteProjectileFX(GameMessageWriter& w, const ProjectileFX& fx) { PutFields(w, fx, ProjectileFields); }
void ReadProjectileFX(GameBodyView& r, ProjectileFX* out) { TakeFields(r, out, ProjectileFields); }

// ---- Game message 231 to a body effect ----

void WriteBodyFXMessage(GameMessageWriter& w, ObjectHandle body, uint8_t subId) {
  // Tag, object, sub-id, matched step by step by ReadBodyFXMessage.
  BodyOut out(w);
  out.tag(SFX_BODY);
  out.obj(body);
  out.u8(subId);
}

bool ReadBodyFXMessage(GameBodyView& r, ObjectHandle* body, uint8_t* subId) {
  BodyIn in(r);
  // A wrong tag stops at once and leaves body and subId as the caller had them, unlike the
  // character reader, which carries on.
  if (!in.tag(SFX_BODY)) return false;
  in.obj(*body);
  in.u8(*subId);
  // True says that the tag matched; it does not say that the object and the sub-id were both
  // present.
  return true;
}

// ---- 1, 3, 21, 28, 30, 35, 45 ----

void WritePolyGridFX(GameMessageWriter& w, const PolyGridFXBody& body) { PutFields(w, body, PolyGridFields); }
void ReadPolyGridFX(GameBodyView& r, PolyGridFXBody* out) { TakeFields(r, out, PolyGridFields); }

void WriteParticleSystemFX(GameMessageWriter& w, const ParticleSystemFXBody& body) {
  PutFields(w, body, ParticleSystemFields);
}
void ReadParticleSystemFX(GameBodyView& r, ParticleSystemFXBody* out) { TakeFields(r, out, ParticleSystemFields); }

void WriteLightFX(GameMessageWriter& w, const LightFXBody& body) { PutFields(w, body, LightFields); }
// The reader learns from the useLightAnim byte whether to expect lightAnim, so a caller should
// test that flag before using the value.
void ReadLightFX(GameBodyView& r, LightFXBody* out) { TakeFields(r, out, LightFields); }

void WriteLightningFX(GameMessageWriter& w, const LightningFXBody& body) { PutFields(w, body, LightningFields); }
void ReadLightningFX(GameBodyView& r, LightningFXBody* out) { TakeFields(r, out, LightningFields); }

void WriteFireFX(GameMessageWriter& w, const FireFXBody& body) { PutFields(w, body, FireFields); }
void ReadFireFX(GameBodyView& r, FireFXBody* out) { TakeFields(r, out, FireFields); }

void WriteSteamFX(GameMessageWriter& w, const SteamFXBody& body) { PutFields(w, body, SteamFields); }
void ReadSteamFX(GameBodyView& r, SteamFXBody* out) { TakeFields(r, out, SteamFields); }

void WriteVideoFX(GameMessageWriter& w, const VideoFXBody& body) { PutFields(w, body, VideoFields); }
void ReadVideoFX(GameBodyView& r, VideoFXBody* out) { TakeFields(r, out, VideoFields); }

// ---- 16, 20, 38, 36, 13, 40, 11 and 27 ----

void WriteDebrisFX(GameMessageWriter& w, const DebrisFX& fx) { PutFields(w, fx, DebrisFields); }
void ReadDebrisFX(GameBodyView& r, DebrisFX* out) { TakeFields(r, out, DebrisFields); }

void WriteMarkFX(GameMessageWriter& w, const MarkFX& fx) { PutFields(w, fx, MarkFields); }
void ReadMarkFX(GameBodyView& r, MarkFX* out) { TakeFields(r, out, MarkFields); }

void WriteBodyFX(GameMessageWriter& w, const BodyFX& fx) { PutFields(w, fx, BodyFields); }
void ReadBodyFX(GameBodyView& r, BodyFX* out) { TakeFields(r, out, BodyFields); }

void WriteExplosionFX(GameMessageWriter& w, const ExplosionFX& fx) { PutFields(w, fx, ExplosionFields); }
void ReadExplosionFX(GameBodyView& r, ExplosionFX* out) { TakeFields(r, out, ExplosionFields); }

void WriteCameraFX(GameMessageWriter& w, const CameraFX& fx) { PutFields(w, fx, CameraFields); }
void ReadCameraFX(GameBodyView& r, CameraFX* out) { TakeFields(r, out, CameraFields); }

void WriteMineFX(GameMessageWriter& w, const MineFX& fx) { PutFields(w, fx, MineFields); }
void ReadMineFX(GameBodyView& r, MineFX* out) { TakeFields(r, out, MineFields); }

// Calls the layout directly because it takes the weather argument on top of the visitor and the
// record.
void WriteVolumeBrushFX(GameMessageWriter& w, const VolumeBrushFX& fx, bool weather) {
  BodyOut out(w);
  VolumeBrushFields(out, fx, weather);
}

void ReadVolumeBrushFX(GameBodyView& r, VolumeBrushFX* out, bool weather) {
  *out = VolumeBrushFX();
  // The output was reset just before, so with weather false the weather flags and the view
  // distance keep the defaults of VolumeBrushFX instead of values from an earlier read.
  BodyIn in(r);
  VolumeBrushFields(in, *out, weather);
}
