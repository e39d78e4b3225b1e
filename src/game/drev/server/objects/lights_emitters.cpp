/*
 * Runs the server side of effects that are drawn elsewhere: lights, videos, fires, particle
 * systems, lightning bolts and polygon grids, plus a holder for a named client effect. The class
 * tables give property names and defaults, OnPreCreate reads the properties into fields, and
 * OnInitialUpdate packs those fields into a message that SendBoundEffect ties to the object. Later
 * ON and OFF triggers change the object's user flags and do not send the message again. Restored
 * objects skip the packing step, and their OnLoad reads back the short field list that OnSave
 * wrote.
 */
#include "drev/server/objects/lights_emitters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/server/objects/fx_object_support.h"
#include "drev/shared/game_helpers.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_class_registry.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Gives 0 when there is no server, so a caller can take a time without checking the pointer first.
float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

// Leaves *out as it was when the property cannot be read, so a default already in the field
// survives. A value that is read is stored as exactly 1 or 0.
void ReadSwitch(const char* name, uint32_t* out) {
  bool on = false;
  if (ReadPropBool(name, &on)) *out = on ? 1 : 0;
}
// Same rule as ReadSwitch, for the one-byte switches that sit directly in the effect bodies.
void ReadSwitch8(const char* name, uint8_t* out) {
  bool on = false;
  if (ReadPropBool(name, &on)) *out = on ? 1 : 0;
}

}  // namespace

// ---- Class tables ----

#define DREV_LIGHT_PROPS                                  \
  ADD_REALPROP(HitPoints, 1)                              \
  ADD_BOOLPROP(LightSwitch, 1)                            \
  ADD_REALPROP(LifeTime, 0)                               \
  ADD_COLORPROP_FLAG(Color, 255, 255, 0, 0)               \
  ADD_REALPROP(IntensityMin, 0.5f)                        \
  ADD_REALPROP(IntensityMax, 1)                           \
  ADD_LONGINTPROP(IntensityWaveform, 0)                   \
  ADD_REALPROP(IntensityFreq, 4)                          \
  ADD_REALPROP(IntensityPhase, 0)                         \
  ADD_BOOLPROP_FLAG(DirLight, 0, 0x1000)                  \
  ADD_REALPROP_FLAG(DirLightRadius, 500, 0x1008)          \
  ADD_REALPROP_FLAG(FOV, 90, 0x1000)                      \
  ADD_REALPROP_FLAG(RadiusMin, 200, 0x2)                  \
  ADD_REALPROP_FLAG(RadiusMax, 500, 0x2)                  \
  ADD_LONGINTPROP(RadiusWaveform, 0)                      \
  ADD_REALPROP(RadiusFreq, 4)                             \
  ADD_REALPROP(RadiusPhase, 0)                            \
  ADD_STRINGPROP(RampUpSound, "")                         \
  ADD_STRINGPROP(RampDownSound, "")                       \
  ADD_BOOLPROP(CastShadowsFlag, 0)                        \
  ADD_BOOLPROP(SolidLightFlag, 0)                         \
  ADD_BOOLPROP(OnlyLightWorldFlag, 0)                     \
  ADD_BOOLPROP(DontLightBackfacingFlag, 0)                \
  ADD_BOOLPROP(UseLightAnims, 1)                          \
  ADD_BOOLPROP(UseShadowMaps, 1)

// The wave and flicker kinds below take this record as their parent and redeclare only the two
// waveform numbers, giving both the same value. StrobeWaveLightFX, for instance, sets
// IntensityWaveform and RadiusWaveform to 10 and takes its other properties from here. A property
// added to this table therefore reaches those kinds as well.
BEGIN_CLASS_PROPS(ClientLightFX)
  DREV_DAMAGE_GROUP_PROPS
  DREV_LIGHT_PROPS
END_CLASS_PROPS(ClientLightFX, &GameBase_ClassRecord, 0)

#define DREV_LIGHT_KIND_RECORD(Name, Wave)        \
  BEGIN_CLASS_PROPS(Name)                         \
    ADD_LONGINTPROP(IntensityWaveform, Wave)      \
    ADD_LONGINTPROP(RadiusWaveform, Wave)         \
  END_CLASS_PROPS(Name, &ClientLightFX_ClassRecord, 0)

DREV_LIGHT_KIND_RECORD(SquareWaveLightFX, 1)
DREV_LIGHT_KIND_RECORD(SawWaveLightFX, 2)
DREV_LIGHT_KIND_RECORD(RampUpWaveLightFX, 3)
DREV_LIGHT_KIND_RECORD(RampDownWaveLightFX, 4)
DREV_LIGHT_KIND_RECORD(SineWaveLightFX, 5)
DREV_LIGHT_KIND_RECORD(Flicker1WaveLightFX, 6)
DREV_LIGHT_KIND_RECORD(Flicker2WaveLightFX, 7)
DREV_LIGHT_KIND_RECORD(Flicker3WaveLightFX, 8)
DREV_LIGHT_KIND_RECORD(Flicker4WaveLightFX, 9)
DREV_LIGHT_KIND_RECORD(StrobeWaveLightFX, 10)
DREV_LIGHT_KIND_RECORD(SearchWaveLightFX, 11)
DREV_LIGHT_KIND_RECORD(FlickerLight, 7)
DREV_LIGHT_KIND_RECORD(GlowingLight, 5)

DEFINE_CLASS_NOPROPS(CClientSFX, &BaseClass_ClassRecord, ClassFlagHidden)

BEGIN_CLASS_PROPS(Video)
  ADD_BOOLPROP(StartOn, 1)
  ADD_STRINGPROP(Video, "")
END_CLASS_PROPS(Video, &CClientSFX_ClassRecord, 0)

BEGIN_CLASS_PROPS(Fire)
  ADD_REALPROP_FLAG(Radius, 100, 0x2)
  ADD_BOOLPROP(StartOn, 1)
  ADD_LONGINTPROP_FLAG(Light, 0, 0x60)
  ADD_BOOLPROP_FLAG(CreateLight, 1, 0x40)
  ADD_COLORPROP_FLAG(LightColor, 255, 128, 0, 0x40)
  ADD_REALPROP_FLAG(LightRadius, 125, 0x42)
  ADD_REALPROP_FLAG(LightPhase, 0, 0x40)
  ADD_REALPROP_FLAG(LightFrequency, 3, 0x40)
  ADD_VECTORPROP_VAL_FLAG(LightOffset, 0, 0, 0, 0x40)
  ADD_LONGINTPROP_FLAG(Sound, 0, 0xa0)
  ADD_BOOLPROP_FLAG(CreateSound, 1, 0x80)
  ADD_REALPROP_FLAG(SoundRadius, 300, 0x82)
  ADD_LONGINTPROP_FLAG(Smoke, 0, 0x120)
  ADD_BOOLPROP_FLAG(CreateSmoke, 1, 0x100)
  ADD_BOOLPROP_FLAG(SmokeOnly, 0, 0x100)
  ADD_BOOLPROP_FLAG(BlackSmoke, 0, 0x100)
  ADD_BOOLPROP(CreateSparks, 1)
END_CLASS_PROPS(Fire, &CClientSFX_ClassRecord, 0)

BEGIN_CLASS_PROPS(Lightning)
  ADD_VECTORPROP_VAL(EndPos, 0, 0, 0)
  ADD_BOOLPROP(StartOn, 1)
  ADD_BOOLPROP(OneTimeOnly, 0)
  ADD_REALPROP(Lifetime, 0.5f)
  ADD_REALPROP(AlphaLifetime, 0.1f)
  ADD_REALPROP(MinDelayTime, 0.5f)
  ADD_REALPROP(MaxDelayTime, 2)
  ADD_REALPROP(Perturb, 100)
  ADD_LONGINTPROP(NumSegments, 15)
  ADD_BOOLPROP(PlaySound, 1)
  ADD_REALPROP_FLAG(SoundRadius, 3000, 0x2)
  ADD_STRINGPROP_FLAG(Texture, "sfx\\test\\fxtest35.dtx", 0x4000)
  ADD_COLORPROP_FLAG(InnerColorStart, 255, 255, 0, 0)
  ADD_COLORPROP_FLAG(InnerColorEnd, 255, 255, 0, 0)
  ADD_COLORPROP_FLAG(OuterColorStart, 255, 255, 0, 0)
  ADD_COLORPROP_FLAG(OuterColorEnd, 255, 255, 0, 0)
  ADD_REALPROP(AlphaStart, 1)
  ADD_REALPROP(AlphaEnd, 0)
  ADD_BOOLPROP(Additive, 1)
  ADD_BOOLPROP(Multiply, 0)
  ADD_LONGINTPROP_FLAG(DynamicLight, 0, 0x60)
  ADD_BOOLPROP_FLAG(CreateLight, 1, 0x40)
  ADD_COLORPROP_FLAG(LightColor, 255, 255, 0, 0x40)
  ADD_REALPROP_FLAG(LightRadius, 2000, 0x42)
  ADD_LONGINTPROP_FLAG(WidthInfo, 0, 0xa0)
  ADD_REALPROP_FLAG(MinWidth, 50, 0x80)
  ADD_REALPROP_FLAG(MaxWidth, 100, 0x80)
  ADD_BOOLPROP_FLAG(BigToSmall, 0, 0x80)
  ADD_BOOLPROP_FLAG(SmallToBig, 0, 0x80)
  ADD_BOOLPROP_FLAG(SmallToSmall, 1, 0x80)
  ADD_BOOLPROP_FLAG(Constant, 0, 0x80)
END_CLASS_PROPS(Lightning, &CClientSFX_ClassRecord, 0)

BEGIN_CLASS_PROPS(ParticleSystem)
  ADD_BOOLPROP(StartOn, 1)
  ADD_LONGINTPROP(ParticleFlags, 0)
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x4)
  ADD_VECTORPROP_VAL(MinVelocity, 0, 0, 0)
  ADD_VECTORPROP_VAL(MaxVelocity, 0, 0, 0)
  ADD_REALPROP(BurstWait, 0.01f)
  ADD_REALPROP(BurstWaitMin, 0.01f)
  ADD_REALPROP(BurstWaitMax, 1)
  ADD_REALPROP(ParticlesPerSecond, 0)
  ADD_REALPROP(ParticleLifetime, 5)
  ADD_REALPROP(ParticleRadius, 1000)
  ADD_REALPROP(ParticleGravity, -500)
  ADD_REALPROP(RotationVelocity, 0)
  ADD_REALPROP(MaxViewDistance, 5000)
  ADD_COLORPROP_FLAG(Color1, 255, 255, 0, 0)
  ADD_COLORPROP_FLAG(Color2, 255, 255, 0, 0)
  ADD_STRINGPROP(TextureName, "SFX\\Particle\\particle.dtx")
END_CLASS_PROPS(ParticleSystem, &CClientSFX_ClassRecord, ClassFlagAlwaysLoad)

BEGIN_CLASS_PROPS(PolyGrid)
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x14)
  ADD_COLORPROP_FLAG(Color1, 255, 255, 0, 0)
  ADD_COLORPROP_FLAG(Color2, 255, 255, 0, 0)
  ADD_STRINGPROP_FLAG(SpriteSurfaceName, "Tex\\Water\\Wa01\\Wa0001.dtx", 0x4000)
  ADD_REALPROP(XScaleMin, 15)
  ADD_REALPROP(XScaleMax, 15)
  ADD_REALPROP(YScaleMin, 15)
  ADD_REALPROP(YScaleMax, 15)
  ADD_REALPROP(XScaleDuration, 10)
  ADD_REALPROP(YScaleDuration, 10)
  ADD_REALPROP(XPan, 10)
  ADD_REALPROP(YPan, 10)
  ADD_REALPROP(Alpha, 0.7f)
  ADD_BOOLPROP(Additive, 0)
  ADD_BOOLPROP(Multiply, 0)
  ADD_LONGINTPROP(NumPolies, 160)
  ADD_LONGINTPROP_FLAG(PlasmaInfo, 0, 0x60)
  ADD_LONGINTPROP_FLAG(PlasmaType, 1, 0x40)
  ADD_LONGINTPROP_FLAG(Ring1Rate, 50, 0x40)
  ADD_LONGINTPROP_FLAG(Ring2Rate, 10, 0x40)
  ADD_LONGINTPROP_FLAG(Ring3Rate, 30, 0x40)
  ADD_LONGINTPROP_FLAG(Ring4Rate, 20, 0x40)
END_CLASS_PROPS(PolyGrid, &CClientSFX_ClassRecord, 0)

BEGIN_CLASS_PROPS(CClientFX)
  ADD_STRINGPROP(FxName, "")
  ADD_BOOLPROP(Loop, 1)
END_CLASS_PROPS(CClientFX, &BaseClass_ClassRecord, 0)


// ---- ClientLightFX ----

ClientLightFX::ClientLightFX() : LevelObject<GameBase>(0) { AddAggregate(&damage_); }

// Reads the raw property values only. Scaling the colour and turning the phases into radians wait
// for OnInitialUpdate, so between the two calls the fields hold the units of the property table. A
// light made without properties skips the whole block and keeps the values its fields already
// have.
void ClientLightFX::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (HasCreationProperties(kind)) {
    // Zero marks a light that got its values from properties. OnInitialUpdate tests for exactly
    // this value when it picks the first update time.
    fromLevel_ = 0;
    ReadPropReal("HitPoints", &hitPoints_);
    ReadSwitch("LightSwitch", &lightSwitch_);
    ReadPropReal("LifeTime", &lifeTime_);
    if (lifeTime_ < 0) lifeTime_ = 0;
    // The fields hold three separate floats while ReadPropColor wants a vector. Starting the
    // vector from the current colour means the copy back has defined components even if no colour
    // is read.
    KRVector colour{colour_[0], colour_[1], colour_[2]};
    ReadPropColor("Color", &colour);
    colour_[0] = colour.x, colour_[1] = colour.y, colour_[2] = colour.z;
    ReadPropReal("IntensityMin", &intensityMin_);
    // The intensity limits are one-sided: the minimum is only kept from going below 0 and the
    // maximum only from going above 255. Nothing here makes the minimum smaller than the maximum.
    if (intensityMin_ < 0) intensityMin_ = 0;
    ReadPropReal("IntensityMax", &intensityMax_);
    if (intensityMax_ > 255) intensityMax_ = 255;
    ReadPropLong("IntensityWaveform", &intensityWaveform_);
    ReadPropReal("IntensityFreq", &intensityFreq_);
    ReadPropReal("IntensityPhase", &intensityPhase_);
    ReadPropReal("RadiusMin", &radiusMin_);
    if (radiusMin_ < 0) radiusMin_ = 0;
    ReadPropReal("RadiusMax", &radiusMax_);
    ReadPropLong("RadiusWaveform", &radiusWaveform_);
    ReadPropReal("RadiusFreq", &radiusFreq_);
    ReadPropReal("RadiusPhase", &radiusPhase_);
    rampUpSound_.ReadProp("RampUpSound");
    rampDownSound_.ReadProp("RampDownSound");
    struct FlagProp {
      const char* name;
      uint32_t bit;
    } const flags[] = {{"CastShadowsFlag", LIGHTFX_CAST_SHADOWS},
                       {"SolidLightFlag", LIGHTFX_SOLID_LIGHT},
                       {"OnlyLightWorldFlag", LIGHTFX_ONLY_LIGHT_WORLD},
                       {"DontLightBackfacingFlag", LIGHTFX_DONT_LIGHT_BACKFACING}};
    // Bits are only added, never cleared. A property that is false or cannot be read leaves its
    // bit in lightFlags_ as it was.
    for (const FlagProp& f : flags) {
      bool on = false;
      if (ReadPropBool(f.name, &on) && on) lightFlags_ |= f.bit;
    }
    // Cleared before the read, so light animations stay off if the property cannot be read,
    // whatever the field held before.
    useLightAnims_ = 0;
    ReadSwitch("UseLightAnims", &useLightAnims_);
  }
  if (ocs) ocs->flags = 0x200001;
}

// Finishes a new light in a fixed order: hit points, timer, unit conversion, flags and size, then
// the effect message. The conversions overwrite the fields in place, so they must run exactly once
// and before WriteEffect, which copies the fields as they stand.
void ClientLightFX::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (kind != CREATE_RESTORED) {
    damage_.SetObject(GetHandle());
    damage_.SetMaxHitPoints(hitPoints_);
    damage_.SetHitPoints(hitPoints_);
    // Only a light that starts switched on and has a positive lifetime gets a countdown. With a
    // lifetime of 0 the test in OnUpdate would be true at its first call and remove the light, so
    // 0 has to mean unlimited here.
    if (lightSwitch_ && lifeTime_ > 0) {
      // Lights with properties get a random extra delay, so their first check falls 0.11 to 0.6
      // seconds from now and lights created together do not all update at once. Others are first
      // checked after 0.1 seconds.
      SetNextUpdate(0.1f + (fromLevel_ == 0 ? s->GetRandom(0.01f, 0.5f) : 0.0f));
    } else {
      SetNextUpdate(0);
    }
    // Scales the property colour in place: a component of 255 becomes about 0.499 and 0 stays 0.
    for (float& c : colour_) c /= 511.0f;
    startTime_ = Now();
    // The phase properties are in degrees and the effect gets radians: 90 becomes about 1.571.
    intensityPhase_ *= kPi / 180.0f;
    radiusPhase_ *= kPi / 180.0f;
    if (lightSwitch_) SetUserFlagBits(GetHandle(), kUserFlagOn, true);
    // The object's box follows the smallest radius but never drops below 5 on a side: a RadiusMin
    // of 2 gives 5, while 200 gives 200.
    const float side = std::max(radiusMin_, 5.0f);
    const KRVector dims{side, side, side};
    s->SetObjectDims(GetHandle(), &dims);
    WriteEffect();
  }
  // Stands outside the restored check, so a sound that is set gets cached whichever way the light
  // was created.
  if (rampUpSound_.IsSet()) s->CacheFile(3, rampUpSound_.Text());
  if (rampDownSound_.IsSet()) s->CacheFile(3, rampDownSound_.Text());
}

void ClientLightFX::OnUpdate() {
  // The lifetime is checked in steps of 0.1 seconds, so the light goes at the first update on or
  // after its end and can outlive it by about one step.
  if (Now() - startTime_ >= lifeTime_) {
    g_pKRServer->RemoveObject(GetHandle());
  } else {
    SetNextUpdate(0.1f);
  }
}

// OnSave and OnLoad both run this one list, which keeps order and widths the same in the two
// directions. Adding, removing or moving a line changes the layout of the save data. The start
// time is stored beside the lifetime because OnUpdate needs both to work out how long the light
// has lasted.
template <class V, class Rec>
void ClientLightFX::SaveFields(V& v, Rec& self) {
  v.u8(self.lightSwitch_);
  v.u8(self.fromLevel_);
  v.f32(self.lifeTime_);
  v.f32(self.startTime_);
}

void ClientLightFX::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void ClientLightFX::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// Copies the fields into a message body and sends it bound to this object. It expects the colour
// already scaled and the phases already in radians, as OnInitialUpdate leaves them.
void ClientLightFX::WriteEffect() {
  IKRServer* s = g_pKRServer;
  LightFXBody fx;
  fx.colour = {colour_[0], colour_[1], colour_[2]};
  fx.lightFlags = lightFlags_;
  fx.intensityMin = intensityMin_;
  fx.intensityMax = intensityMax_;
  // The waveform travels as one byte, so only its low eight bits are sent. The numbers in the
  // class tables, 0 to 11, fit.
  fx.intensityWaveform = static_cast<uint8_t>(intensityWaveform_);
  fx.intensityFreq = intensityFreq_;
  fx.intensityPhase = intensityPhase_;
  fx.radiusMin = radiusMin_;
  fx.radiusMax = radiusMax_;
  fx.radiusWaveform = static_cast<uint8_t>(radiusWaveform_);
  fx.radiusFreq = radiusFreq_;
  fx.radiusPhase = radiusPhase_;
  CopyKept(fx.rampUpSound, rampUpSound_);
  CopyKept(fx.rampDownSound, rampDownSound_);
  fx.useLightAnim = useLightAnims_ ? 1 : 0;
  if (fx.useLightAnim) {
    // A light's animation is found by name, the object's own name plus a suffix: a light called
    // Lamp1 looks for Lamp1__LA. Renaming either one breaks the link. Without an animation
    // interface the index sent is 0.
    const std::string name = std::string(s->GetObjectName(GetHandle())) + "__LA";
    IKRLightAnim* anims = s->GetLightAnimInterface();
    fx.lightAnim = anims ? anims->FindLightAnim(name.c_str()) : 0;
  }
  GameMessageWriter w;
  // The effect number goes first and the body after it; the other effects here build their
  // messages in the same order.
  w.U8(SFX_LIGHT);
  WriteLightFX(w, fx);
  SendBoundEffect(this, w);
}

// Switches only the user flag bit on the object. TOGGLE reads the current state from that bit, not
// from lightSwitch_, which keeps its starting value. Other words are ignored.
void ClientLightFX::OnTrigger(ObjectHandle, const char* text) {
  const ObjectHandle h = GetHandle();
  if (SameWord(text, "TOGGLE")) {
    SetUserFlagBits(h, kUserFlagOn, !(g_pKRServer->GetObjectUserFlags(h) & kUserFlagOn));
  } else if (SameWord(text, "ON")) {
    SetUserFlagBits(h, kUserFlagOn, true);
  } else if (SameWord(text, "OFF")) {
    SetUserFlagBits(h, kUserFlagOn, false);
  }
}

uint32_t ClientLightFX::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  // The base class must run first: damage_ was added as an aggregate in the constructor, and it
  // has to take the hit before IsDead is asked. The result is kept in a local so it can still be
  // returned after the object's removal has been requested.
  const uint32_t result = LevelObject<GameBase>::HandleObjectMessage(sender, id, msg);
  if (id == MID_DAMAGE && damage_.IsDead() && g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
  return result;
}

// ---- Video, Fire, ParticleSystem ----

void SwitchedEmitter::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (HasCreationProperties(kind)) ReadProps();
  if (ocs) ocs->flags = 0x1000100;
}

void SwitchedEmitter::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind == CREATE_RESTORED) return;
  // Sets the starting state before the effect is sent. Derived classes supply the two varying
  // parts, ReadProps to fill the fields and Write to put the effect number and body into the
  // message.
  g_pKRServer->SetObjectUserFlags(GetHandle(), on_ ? 1 : 0);
  GameMessageWriter w;
  Write(w);
  SendBoundEffect(this, w);
}

template <class V, class Rec>
void SwitchedEmitter::SaveFields(V& v, Rec& self) {
  // The switch is the only state kept here. A derived class with more to save must add its own
  // fields after it, as Video does.
  v.flag(self.on_);
}

void SwitchedEmitter::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void SwitchedEmitter::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// Acts only on a real change, so a second ON or OFF does nothing. Unlike the light and the
// lightning bolt, which change a single bit, this writes the whole user flags word, so other bits
// set on the object are replaced.
void SwitchedEmitter::OnTrigger(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  if (SameWord(text, "ON")) {
    if (!on_) {
      s->SetObjectUserFlags(GetHandle(), 1);
      on_ = 1;
    }
  } else if (SameWord(text, "OFF")) {
    if (on_) {
      s->SetObjectUserFlags(GetHandle(), 0);
      on_ = 0;
    }
  } else if (SameWord(text, "REMOVE")) {
    s->RemoveObject(GetHandle());
  }
}

void Video::ReadProps() {
  ReadSwitch("StartOn", &on_);
  video_.ReadProp("Video");
}

void Video::Write(GameMessageWriter& w) {
  w.U8(SFX_VIDEO);
  VideoFXBody fx;
  CopyKept(fx.video, video_);
  WriteVideoFX(w, fx);
}

// After the emitter's.
template <class V, class Rec>
void Video::SaveFields(V& v, Rec& self) {
  v.str(self.video_);
}

void Video::OnSave(IKRMessage* msg, uint32_t flags) {
  // The emitter's switch goes into the message first and the video path follows it. OnLoad reads
  // in the same order; swapping the calls in just one of them would make each read the other's
  // data.
  SwitchedEmitter::OnSave(msg, flags);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Video::OnLoad(IKRMessage* msg, uint32_t flags) {
  SwitchedEmitter::OnLoad(msg, flags);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

void Fire::ReadProps() {
  ReadPropReal("Radius", &fx_.radius);
  ReadSwitch("StartOn", &on_);
  ReadSwitch8("CreateLight", &fx_.createLight);
  KRVector colour;
  if (ReadPropColor("LightColor", &colour)) {
    // Only the fire's light colour is brought into the range 0 to 1 here: the table's default of
    // 255, 128, 0 becomes 1, about 0.502, 0. If the property cannot be read, the colour already in
    // the body stays.
    fx_.lightColor = {colour.x / 255.0f, colour.y / 255.0f, colour.z / 255.0f};
  }
  ReadPropReal("LightRadius", &fx_.lightRadius);
  ReadPropReal("LightPhase", &fx_.lightPhase);
  ReadPropReal("LightFrequency", &fx_.lightFrequency);
  ReadPropVector("LightOffset", &fx_.lightOffset);
  ReadSwitch8("CreateSound", &fx_.createSound);
  ReadPropReal("SoundRadius", &fx_.soundRadius);
  ReadSwitch8("CreateSmoke", &fx_.createSmoke);
  ReadSwitch8("SmokeOnly", &fx_.smokeOnly);
  ReadSwitch8("BlackSmoke", &fx_.blackSmoke);
  ReadSwitch8("CreateSparks", &fx_.createSparks);
}

void Fire::Write(GameMessageWriter& w) {
  w.U8(SFX_FIRE);
  WriteFireFX(w, fx_);
}

// A particle system made by code, without properties, starts from its table's defaults.
ParticleSystem::ParticleSystem() {
  fx_.burstWait = 0.01f;
  fx_.burstWaitMin = 0.01f;
  fx_.burstWaitMax = 1;
  fx_.particleLifetime = 5;
  fx_.particleRadius = 1000;
  fx_.particleGravity = -500;
  fx_.maxViewDistance = 5000;
}

void ParticleSystem::ReadProps() {
  ReadSwitch("StartOn", &on_);
  int32_t flags = 0;
  // Read as a signed number and kept as unsigned bits; Write turns it into the float the message
  // body carries.
  if (ReadPropLong("ParticleFlags", &flags)) flags_ = static_cast<uint32_t>(flags);
  ReadPropVector("Dims", &fx_.dims);
  ReadPropVector("MinVelocity", &fx_.minVelocity);
  ReadPropVector("MaxVelocity", &fx_.maxVelocity);
  ReadPropReal("BurstWait", &fx_.burstWait);
  ReadPropReal("BurstWaitMin", &fx_.burstWaitMin);
  ReadPropReal("BurstWaitMax", &fx_.burstWaitMax);
  ReadPropReal("ParticlesPerSecond", &fx_.particlesPerSecond);
  ReadPropReal("ParticleLifetime", &fx_.particleLifetime);
  ReadPropReal("ParticleRadius", &fx_.particleRadius);
  ReadPropReal("ParticleGravity", &fx_.particleGravity);
  ReadPropReal("RotationVelocity", &fx_.rotationVelocity);
  ReadPropReal("MaxViewDistance", &fx_.maxViewDistance);
  ReadPropColor("Color1", &fx_.color1);
  ReadPropColor("Color2", &fx_.color2);
  texture_.ReadProp("TextureName");
}

void ParticleSystem::Write(GameMessageWriter& w) {
  w.U8(SFX_PARTICLESYSTEM);
  // The flags and the texture path live outside fx_ and are copied in just before sending, so a
  // change to flags_ or texture_ has no effect on a message already written. A float holds whole
  // numbers exactly up to 16777216, which limits how many flag bits can be combined without
  // rounding.
  fx_.particleFlags = static_cast<float>(flags_);
  CopyKept(fx_.texture, texture_);
  WriteParticleSystemFX(w, fx_);
}

// ---- Lightning ----

// Made by code, without properties, a bolt starts from its table's defaults.
Lightning::Lightning() {
  fx_.alphaStart = 1, fx_.lifetime = 0.5f, fx_.alphaLifetime = 0.1f, fx_.minDelay = 0.5f, fx_.maxDelay = 2;
  fx_.perturb = 100, fx_.soundRadius = 3000, fx_.lightRadius = 2000, fx_.minWidth = 50, fx_.maxWidth = 100;
  fx_.numSegments = 15, fx_.playSound = 1, fx_.additive = 1, fx_.createLight = 1, fx_.widthStyle = 2;
}

void Lightning::ReadProps() {
  ReadPropVector("EndPos", &fx_.end);
  ReadSwitch("StartOn", &on_);
  ReadSwitch8("OneTimeOnly", &fx_.oneTimeOnly);
  ReadPropReal("Lifetime", &fx_.lifetime);
  ReadPropReal("AlphaLifetime", &fx_.alphaLifetime);
  ReadPropReal("MinDelayTime", &fx_.minDelay);
  ReadPropReal("MaxDelayTime", &fx_.maxDelay);
  ReadPropReal("Perturb", &fx_.perturb);
  int32_t segments = 0;
  // The body has one byte for the count, so the value is clamped first: 300 becomes 255 and -5
  // becomes 0. A plain cast would wrap 300 round to 44.
  if (ReadPropLong("NumSegments", &segments)) fx_.numSegments = static_cast<uint8_t>(std::clamp(segments, 0, 255));
  ReadSwitch8("PlaySound", &fx_.playSound);
  ReadPropReal("SoundRadius", &fx_.soundRadius);
  texture_.ReadProp("Texture");
  ReadPropColor("InnerColorStart", &fx_.innerColorStart);
  ReadPropColor("InnerColorEnd", &fx_.innerColorEnd);
  ReadPropColor("OuterColorStart", &fx_.outerColorStart);
  ReadPropColor("OuterColorEnd", &fx_.outerColorEnd);
  ReadPropReal("AlphaStart", &fx_.alphaStart);
  ReadPropReal("AlphaEnd", &fx_.alphaEnd);
  ReadSwitch8("Additive", &fx_.additive);
  ReadSwitch8("Multiply", &fx_.multiply);
  ReadSwitch8("CreateLight", &fx_.createLight);
  ReadPropColor("LightColor", &fx_.lightColor);
  ReadPropReal("LightRadius", &fx_.lightRadius);
  ReadPropReal("MinWidth", &fx_.minWidth);
  ReadPropReal("MaxWidth", &fx_.maxWidth);
  // Each style that is set overrides the ones before it: the last one set wins.
  fx_.widthStyle = 2;
  // The index in this list is the style number that is sent, so the order must not change. With
  // both BigToSmall and SmallToSmall set, the loop stores 0 and then 2, and 2 stays. As
  // SmallToSmall is on by default in the class table, choosing BigToSmall or SmallToBig also means
  // turning it off.
  const char* styles[] = {"BigToSmall", "SmallToBig", "SmallToSmall", "Constant"};
  for (uint8_t i = 0; i < 4; ++i) {
    bool on = false;
    if (ReadPropBool(styles[i], &on) && on) fx_.widthStyle = i;
  }
}

void Lightning::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (HasCreationProperties(kind)) ReadProps();
  if (ocs) ocs->flags = 0x1000100;
}

void Lightning::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (kind == CREATE_RESTORED) return;
  s->SetObjectUserFlags(GetHandle(), on_ ? 1 : 0);
  // The bolt starts where the object stands at this moment, while its end comes from the EndPos
  // property. The position must be read before the body is written, and the one-time branch also
  // uses it to place its message.
  s->GetObjectPos(GetHandle(), &fx_.start);
  CopyKept(fx_.texture, texture_);
  GameMessageWriter w;
  w.U8(SFX_LIGHTNING);
  WriteLightningFX(w, fx_);
  if (fx_.oneTimeOnly) {
    // One bolt at the object's place, then the object is gone.
    if (IKRMessage* m = s->StartInstantSpecialEffectMessage(&fx_.start)) {
      w.WriteTo(m);
      s->EndMessage(m);
    }
    // Runs even when no message could be started, so a one-time bolt never stays behind as an
    // object.
    s->RemoveObject(GetHandle());
  } else {
    SendBoundEffect(this, w);
  }
}

template <class V, class Rec>
void Lightning::SaveFields(V& v, Rec& self) {
  // Only the switch is saved, because a restored bolt returns early from OnInitialUpdate and does
  // not build its message again.
  v.flag(self.on_);
}

void Lightning::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Lightning::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// The test of on_ makes a repeated ON or OFF do nothing. REMOVE works in either state.
void Lightning::OnTrigger(ObjectHandle, const char* text) {
  if (SameWord(text, "ON") && !on_) {
    SetUserFlagBits(GetHandle(), kUserFlagOn, true);
    on_ = 1;
  } else if (SameWord(text, "OFF") && on_) {
    SetUserFlagBits(GetHandle(), kUserFlagOn, false);
    on_ = 0;
  } else if (SameWord(text, "REMOVE")) {
    g_pKRServer->RemoveObject(GetHandle());
  }
}

// ---- PolyGrid ----

void PolyGrid::ReadProps() {
  IKRServer* s = g_pKRServer;
  std::string sprite;
  // An empty sprite name does not replace the path already held in sprite_.
  if (ReadPropText("SpriteSurfaceName", &sprite, 127)) sprite_.SetIfNotEmpty(sprite.c_str());
  // Remembers whether the read succeeded, since OnInitialUpdate will not send a grid whose dims
  // were not given.
  dimsGiven_ = s->GetPropVector("Dims", &fx_.dims) == KR_OK;
  s->GetPropVector("Color1", &color1_);
  s->GetPropVector("Color2", &color2_);
  // Defaults go into the body before the reads below, so a property that cannot be read ends up
  // with the value its class table lists.
  fx_.xScaleMin = fx_.xScaleMax = fx_.yScaleMin = fx_.yScaleMax = 15;
  fx_.xScaleDuration = fx_.yScaleDuration = 10;
  fx_.xPan = fx_.yPan = 10;
  fx_.alpha = 0.7f;
  ReadPropReal("XScaleMin", &fx_.xScaleMin);
  ReadPropReal("XScaleMax", &fx_.xScaleMax);
  ReadPropReal("YScaleMin", &fx_.yScaleMin);
  ReadPropReal("YScaleMax", &fx_.yScaleMax);
  ReadPropReal("XScaleDuration", &fx_.xScaleDuration);
  ReadPropReal("YScaleDuration", &fx_.yScaleDuration);
  ReadPropReal("XPan", &fx_.xPan);
  ReadPropReal("YPan", &fx_.yPan);
  ReadPropReal("Alpha", &fx_.alpha);
  ReadSwitch8("Additive", &fx_.additive);
  ReadSwitch8("Multiply", &fx_.multiply);
  int32_t l = 0;
  // A negative count becomes a very large unsigned number here. OnInitialUpdate casts it back to
  // signed for its lower limit, so -1 is still turned away there.
  if (ReadPropLong("NumPolies", &l)) numPolies_ = static_cast<uint32_t>(l);
  fx_.plasmaType = 1;
  if (ReadPropLong("PlasmaType", &l)) fx_.plasmaType = static_cast<uint8_t>(l & 0xFF);
  const uint8_t rates[4] = {50, 10, 30, 20};
  for (int i = 0; i < 4; ++i) {
    char name[16];
    // Builds the names Ring1Rate to Ring4Rate, one higher than the array index: index 0 reads
    // Ring1Rate and starts from 50. Each rate is cut to its low byte, so 256 would be stored as 0.
    std::snprintf(name, sizeof name, "Ring%dRate", i + 1);
    fx_.ringRate[i] = rates[i];
    if (ReadPropLong(name, &l)) fx_.ringRate[i] = static_cast<uint8_t>(l & 0xFF);
  }
}

void PolyGrid::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // Also when made by code: the class table answers then.
  if (kind != CREATE_RESTORED) ReadProps();
  if (ocs) ocs->flags = 0x1;
}

void PolyGrid::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (kind != CREATE_RESTORED) {
    s->SetObjectUserFlags(GetHandle(), 1);
    // A grid without dims or with fewer than 4 polygons shows nothing.
    if (dimsGiven_ && static_cast<int32_t>(numPolies_) >= 4) {
      s->SetObjectDims(GetHandle(), &fx_.dims);
      fx_.color1 = PackRGB565(color1_);
      fx_.color2 = PackRGB565(color2_);
      CopyKept(fx_.texture, sprite_);
      // Caps the count to fit its 16-bit field: 160 passes unchanged and 40000 becomes 32767.
      fx_.numPolies = static_cast<uint16_t>(std::min<uint32_t>(numPolies_, 0x7fff));
      GameMessageWriter w;
      w.U8(SFX_POLYGRID);
      WritePolyGridFX(w, fx_);
      SendBoundEffect(this, w);
    }
  }
  // Done for a restored grid and for one that was not sent too, provided a sprite path is set.
  if (sprite_.IsSet()) s->CacheFile(2, sprite_.Text());
}

// ---- CClientFX ----

void CClientFX::OnPreCreate(ObjectCreateStruct*, int kind) {
  // Stricter than the other classes here: an object made in any way other than from the world file
  // leaves its name and loop switch untouched.
  if (kind != CREATE_FROM_WORLD_FILE) return;
  fxName_.ReadProp("FxName");
  ReadSwitch("Loop", &loop_);
}

// The name comes first, then the loop switch, for saving and loading alike. Both are stored
// because OnPreCreate does not read the properties again for a restored object.
template <class V, class Rec>
void CClientFX::SaveFields(V& v, Rec& self) {
  v.str(self.fxName_);
  v.flag(self.loop_);
}

void CClientFX::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CClientFX::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}
