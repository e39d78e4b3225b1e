#include "lights_emitters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fx_object_support.h"
#include "game_helpers.h"
#include "object_messages.h"
#include "server_class_registry.h"

#define DREV_FLAGGED(Name, Type, Mid, Text, Flags) {Name, Type, {0, Mid, 0}, Text, Flags},
#define DREV_COLOUR(Name, R, G, Flags) {Name, PT_COLOR, {R, G, 0}, "", Flags},

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr uint32_t kUserFlagOn = 0x1;

float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

void ReadReal(const char* name, float* out) {
  float v = 0;
  if (g_pKRServer->GetPropReal(name, &v) == KR_OK) *out = v;
}
void ReadSwitch(const char* name, uint32_t* out) {
  uint32_t v = 0;
  if (g_pKRServer->GetPropBool(name, &v) == KR_OK) *out = v ? 1 : 0;
}
void ReadSwitch8(const char* name, uint8_t* out) {
  uint32_t v = 0;
  if (g_pKRServer->GetPropBool(name, &v) == KR_OK) *out = v ? 1 : 0;
}
void ReadVector(const char* name, KRVector* out) {
  KRVector v;
  if (g_pKRServer->GetPropVector(name, &v) == KR_OK) *out = v;
}
void ReadColour(const char* name, KRVector* out) {
  KRVector v;
  if (g_pKRServer->GetPropColor(name, &v) == KR_OK) *out = v;
}

// Copies a kept text into a message field (empty for none).
template <size_t N>
void CopyKept(char (&field)[N], HSTRING kept) {
  std::snprintf(field, N, "%s", KeptText(kept));
}

// The object's effect message: the id, then the fields.
template <class Fill>
void SendEffect(BaseClass* object, uint8_t id, Fill fill) {
  IKRServer* s = g_pKRServer;
  GameMessageWriter w;
  w.U8(id);
  fill(w);
  IKRMessage* msg = s->StartSpecialEffectMessage(object);
  if (!msg) return;
  w.WriteTo(msg);
  s->EndMessage(msg);
}

void SetUserBit(ObjectHandle h, uint32_t bit, bool on) {
  IKRServer* s = g_pKRServer;
  const uint32_t flags = s->GetObjectUserFlags(h);
  s->SetObjectUserFlags(h, on ? (flags | bit) : (flags & ~bit));
}

}  // namespace

// ---- Class tables ----

#define DREV_LIGHT_PROPS                                                        \
  ADD_REALPROP(HitPoints, 1)                                                   \
  ADD_BOOLPROP(LightSwitch, 1)                                                 \
  ADD_REALPROP(LifeTime, 0)                                                    \
  DREV_COLOUR("Color", 255, 255, 0)                                            \
  ADD_REALPROP(IntensityMin, 0.5f)                                             \
  ADD_REALPROP(IntensityMax, 1)                                                \
  ADD_LONGINTPROP(IntensityWaveform, 0)                                        \
  ADD_REALPROP(IntensityFreq, 4)                                               \
  ADD_REALPROP(IntensityPhase, 0)                                              \
  DREV_FLAGGED("DirLight", PT_BOOL, 0, "", 0x1000)                             \
  DREV_FLAGGED("DirLightRadius", PT_REAL, 500, "", 0x1008)                     \
  DREV_FLAGGED("FOV", PT_REAL, 90, "", 0x1000)                                 \
  DREV_FLAGGED("RadiusMin", PT_REAL, 200, "", 0x2)                             \
  DREV_FLAGGED("RadiusMax", PT_REAL, 500, "", 0x2)                             \
  ADD_LONGINTPROP(RadiusWaveform, 0)                                           \
  ADD_REALPROP(RadiusFreq, 4)                                                  \
  ADD_REALPROP(RadiusPhase, 0)                                                 \
  ADD_STRINGPROP(RampUpSound, "")                                              \
  ADD_STRINGPROP(RampDownSound, "")                                            \
  ADD_BOOLPROP(CastShadowsFlag, 0)                                             \
  ADD_BOOLPROP(SolidLightFlag, 0)                                              \
  ADD_BOOLPROP(OnlyLightWorldFlag, 0)                                          \
  ADD_BOOLPROP(DontLightBackfacingFlag, 0)                                     \
  ADD_BOOLPROP(UseLightAnims, 1)                                               \
  ADD_BOOLPROP(UseShadowMaps, 1)

BEGIN_CLASS_PROPS(ClientLightFX)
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
  DREV_FLAGGED("Radius", PT_REAL, 100, "", 0x2)
  ADD_BOOLPROP(StartOn, 1)
  DREV_FLAGGED("Light", PT_LONGINT, 0, "", 0x60)
  DREV_FLAGGED("CreateLight", PT_BOOL, 1, "", 0x40)
  DREV_COLOUR("LightColor", 255, 128, 0x40)
  DREV_FLAGGED("LightRadius", PT_REAL, 125, "", 0x42)
  DREV_FLAGGED("LightPhase", PT_REAL, 0, "", 0x40)
  DREV_FLAGGED("LightFrequency", PT_REAL, 3, "", 0x40)
  {"LightOffset", PT_VECTOR, {0, 0, 0}, "", 0x40},
  DREV_FLAGGED("Sound", PT_LONGINT, 0, "", 0xa0)
  DREV_FLAGGED("CreateSound", PT_BOOL, 1, "", 0x80)
  DREV_FLAGGED("SoundRadius", PT_REAL, 300, "", 0x82)
  DREV_FLAGGED("Smoke", PT_LONGINT, 0, "", 0x120)
  DREV_FLAGGED("CreateSmoke", PT_BOOL, 1, "", 0x100)
  DREV_FLAGGED("SmokeOnly", PT_BOOL, 0, "", 0x100)
  DREV_FLAGGED("BlackSmoke", PT_BOOL, 0, "", 0x100)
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
  DREV_FLAGGED("SoundRadius", PT_REAL, 3000, "", 0x2)
  DREV_FLAGGED("Texture", PT_STRING, 0, "sfx\\test\\fxtest35.dtx", 0x4000)
  DREV_COLOUR("InnerColorStart", 255, 255, 0)
  DREV_COLOUR("InnerColorEnd", 255, 255, 0)
  DREV_COLOUR("OuterColorStart", 255, 255, 0)
  DREV_COLOUR("OuterColorEnd", 255, 255, 0)
  ADD_REALPROP(AlphaStart, 1)
  ADD_REALPROP(AlphaEnd, 0)
  ADD_BOOLPROP(Additive, 1)
  ADD_BOOLPROP(Multiply, 0)
  DREV_FLAGGED("DynamicLight", PT_LONGINT, 0, "", 0x60)
  DREV_FLAGGED("CreateLight", PT_BOOL, 1, "", 0x40)
  DREV_COLOUR("LightColor", 255, 255, 0x40)
  DREV_FLAGGED("LightRadius", PT_REAL, 2000, "", 0x42)
  DREV_FLAGGED("WidthInfo", PT_LONGINT, 0, "", 0xa0)
  DREV_FLAGGED("MinWidth", PT_REAL, 50, "", 0x80)
  DREV_FLAGGED("MaxWidth", PT_REAL, 100, "", 0x80)
  DREV_FLAGGED("BigToSmall", PT_BOOL, 0, "", 0x80)
  DREV_FLAGGED("SmallToBig", PT_BOOL, 0, "", 0x80)
  DREV_FLAGGED("SmallToSmall", PT_BOOL, 1, "", 0x80)
  DREV_FLAGGED("Constant", PT_BOOL, 0, "", 0x80)
END_CLASS_PROPS(Lightning, &CClientSFX_ClassRecord, 0)

BEGIN_CLASS_PROPS(ParticleSystem)
  ADD_BOOLPROP(StartOn, 1)
  ADD_LONGINTPROP(ParticleFlags, 0)
  {"Dims", PT_VECTOR, {0, 0, 0}, "", 0x4},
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
  DREV_COLOUR("Color1", 255, 255, 0)
  DREV_COLOUR("Color2", 255, 255, 0)
  ADD_STRINGPROP(TextureName, "SFX\\Particle\\particle.dtx")
END_CLASS_PROPS(ParticleSystem, &CClientSFX_ClassRecord, ClassFlagAlwaysLoad)

BEGIN_CLASS_PROPS(PolyGrid)
  {"Dims", PT_VECTOR, {0, 0, 0}, "", 0x14},
  DREV_COLOUR("Color1", 255, 255, 0)
  DREV_COLOUR("Color2", 255, 255, 0)
  DREV_FLAGGED("SpriteSurfaceName", PT_STRING, 0, "Tex\\Water\\Wa01\\Wa0001.dtx", 0x4000)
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
  DREV_FLAGGED("PlasmaInfo", PT_LONGINT, 0, "", 0x60)
  DREV_FLAGGED("PlasmaType", PT_LONGINT, 1, "", 0x40)
  DREV_FLAGGED("Ring1Rate", PT_LONGINT, 50, "", 0x40)
  DREV_FLAGGED("Ring2Rate", PT_LONGINT, 10, "", 0x40)
  DREV_FLAGGED("Ring3Rate", PT_LONGINT, 30, "", 0x40)
  DREV_FLAGGED("Ring4Rate", PT_LONGINT, 20, "", 0x40)
END_CLASS_PROPS(PolyGrid, &CClientSFX_ClassRecord, 0)

BEGIN_CLASS_PROPS(CClientFX)
  ADD_STRINGPROP(FxName, "")
  ADD_BOOLPROP(Loop, 1)
END_CLASS_PROPS(CClientFX, &BaseClass_ClassRecord, 0)

// ---- ClientLightFX ----

ClientLightFX::ClientLightFX() : GameBase(0) { AddAggregate(&damage_); }

ClientLightFX::~ClientLightFX() {
  FreeKept(&rampUpSound_);
  FreeKept(&rampDownSound_);
}

void ClientLightFX::ReadProps() {
  IKRServer* s = g_pKRServer;
  fromLevel_ = 0;
  ReadReal("HitPoints", &hitPoints_);
  ReadSwitch("LightSwitch", &lightSwitch_);
  ReadReal("LifeTime", &lifeTime_);
  if (lifeTime_ < 0) lifeTime_ = 0;
  KRVector colour{colour_[0], colour_[1], colour_[2]};
  ReadColour("Color", &colour);
  colour_[0] = colour.x, colour_[1] = colour.y, colour_[2] = colour.z;
  ReadReal("IntensityMin", &intensityMin_);
  if (intensityMin_ < 0) intensityMin_ = 0;
  ReadReal("IntensityMax", &intensityMax_);
  if (intensityMax_ > 255) intensityMax_ = 255;
  int32_t wave = 0;
  if (s->GetPropLongInt("IntensityWaveform", &wave) == KR_OK) intensityWaveform_ = wave;
  ReadReal("IntensityFreq", &intensityFreq_);
  ReadReal("IntensityPhase", &intensityPhase_);
  ReadReal("RadiusMin", &radiusMin_);
  if (radiusMin_ < 0) radiusMin_ = 0;
  ReadReal("RadiusMax", &radiusMax_);
  if (s->GetPropLongInt("RadiusWaveform", &wave) == KR_OK) radiusWaveform_ = wave;
  ReadReal("RadiusFreq", &radiusFreq_);
  ReadReal("RadiusPhase", &radiusPhase_);
  KeepPropString("RampUpSound", &rampUpSound_);
  KeepPropString("RampDownSound", &rampDownSound_);
  struct FlagProp {
    const char* name;
    uint32_t bit;
  } const flags[] = {{"CastShadowsFlag", LIGHTFX_CAST_SHADOWS},
                     {"SolidLightFlag", LIGHTFX_SOLID_LIGHT},
                     {"OnlyLightWorldFlag", LIGHTFX_ONLY_LIGHT_WORLD},
                     {"DontLightBackfacingFlag", LIGHTFX_DONT_LIGHT_BACKFACING}};
  for (const FlagProp& f : flags) {
    uint32_t on = 0;
    if (s->GetPropBool(f.name, &on) == KR_OK && on) lightFlags_ |= f.bit;
  }
  useLightAnims_ = 0;
  ReadSwitch("UseLightAnims", &useLightAnims_);
}

uint32_t ClientLightFX::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE: {
      const uint32_t result = GameBase::HandleEngineMessage(id, data, argument);
      if (FromProperties(argument)) ReadProps();
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags = 0x200001;
      return result;
    }
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) InitialUpdate();
      if (rampUpSound_) s->CacheFile(3, KeptText(rampUpSound_));
      if (rampDownSound_) s->CacheFile(3, KeptText(rampDownSound_));
      break;
    case MID_UPDATE:
      if (Now() - startTime_ >= lifeTime_) {
        s->RemoveObject(GetHandle());
      } else {
        SetNextUpdate(0.1f);
      }
      break;
    case MID_SAVEOBJECT:
      if (s && msg) {
        s->WriteMsgU8(msg, static_cast<uint8_t>(lightSwitch_));
        s->WriteMsgU8(msg, static_cast<uint8_t>(fromLevel_));
        s->WriteMsgFloat(msg, lifeTime_);
        s->WriteMsgFloat(msg, startTime_);
      }
      break;
    case MID_LOADOBJECT:
      if (s && msg) {
        lightSwitch_ = s->ReadMsgU8(msg);
        fromLevel_ = s->ReadMsgU8(msg);
        lifeTime_ = s->ReadMsgFloat(msg);
        startTime_ = s->ReadMsgFloat(msg);
      }
      break;
    default:
      break;
  }
  return GameBase::HandleEngineMessage(id, data, argument);
}

void ClientLightFX::InitialUpdate() {
  IKRServer* s = g_pKRServer;
  damage_.SetObject(GetHandle());
  damage_.SetMaxHitPoints(hitPoints_);
  damage_.SetHitPoints(hitPoints_);
  if (lightSwitch_ && lifeTime_ > 0) {
    SetNextUpdate(0.1f + (fromLevel_ == 0 ? s->GetRandom(0.01f, 0.5f) : 0.0f));
  } else {
    SetNextUpdate(0);
  }
  for (float& c : colour_) c /= 511.0f;
  startTime_ = Now();
  intensityPhase_ *= kPi / 180.0f;
  radiusPhase_ *= kPi / 180.0f;
  if (lightSwitch_) SetUserBit(GetHandle(), kUserFlagOn, true);
  const float side = std::max(radiusMin_, 5.0f);
  const KRVector dims{side, side, side};
  s->SetObjectDims(GetHandle(), &dims);
  WriteEffect();
}

void ClientLightFX::WriteEffect() {
  IKRServer* s = g_pKRServer;
  LightFXBody fx;
  fx.colour = {colour_[0], colour_[1], colour_[2]};
  fx.lightFlags = lightFlags_;
  fx.intensityMin = intensityMin_;
  fx.intensityMax = intensityMax_;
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
    const std::string name = std::string(s->GetObjectName(GetHandle())) + "__LA";
    IKRLightAnim* anims = s->GetLightAnimInterface();
    fx.lightAnim = anims ? anims->FindLightAnim(name.c_str()) : 0;
  }
  SendEffect(this, SFX_LIGHT, [&](GameMessageWriter& w) { WriteLightFX(w, fx); });
}

uint32_t ClientLightFX::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (id == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
    if (SameWord(text, "TOGGLE")) {
      SetUserBit(GetHandle(), kUserFlagOn, !(s->GetObjectUserFlags(GetHandle()) & kUserFlagOn));
    } else if (SameWord(text, "ON")) {
      SetUserBit(GetHandle(), kUserFlagOn, true);
    } else if (SameWord(text, "OFF")) {
      SetUserBit(GetHandle(), kUserFlagOn, false);
    }
  } else if (id == MID_DAMAGE) {
    const uint32_t result = GameBase::HandleObjectMessage(sender, id, msg);
    if (damage_.IsDead()) s->RemoveObject(GetHandle());
    return result;
  }
  return GameBase::HandleObjectMessage(sender, id, msg);
}

// ---- Video, Fire, ParticleSystem ----

uint32_t SwitchedEmitter::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE:
      if (FromProperties(argument)) ReadProps();
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags = 0x1000100;
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) {
        s->SetObjectUserFlags(GetHandle(), on_ ? 1 : 0);
        SendEffect(this, 0, [&](GameMessageWriter& w) { Write(w); });
      }
      break;
    case MID_SAVEOBJECT:
      if (s && msg) SaveOwn(msg);
      break;
    case MID_LOADOBJECT:
      if (s && msg) LoadOwn(msg);
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

void SwitchedEmitter::SaveOwn(IKRMessage* msg) { g_pKRServer->WriteMsgU8(msg, on_ ? 1 : 0); }
void SwitchedEmitter::LoadOwn(IKRMessage* msg) { on_ = g_pKRServer->ReadMsgU8(msg) ? 1 : 0; }

uint32_t SwitchedEmitter::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (id == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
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
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

Video::~Video() { FreeKept(&video_); }

void Video::ReadProps() {
  ReadSwitch("StartOn", &on_);
  KeepPropString("Video", &video_);
}

void Video::Write(GameMessageWriter& w) {
  w.Clear();
  w.U8(SFX_VIDEO);
  VideoFXBody fx;
  CopyKept(fx.video, video_);
  WriteVideoFX(w, fx);
}

void Video::SaveOwn(IKRMessage* msg) {
  SwitchedEmitter::SaveOwn(msg);
  g_pKRServer->WriteMsgString(msg, video_);
}

void Video::LoadOwn(IKRMessage* msg) {
  SwitchedEmitter::LoadOwn(msg);
  FreeKept(&video_);
  video_ = g_pKRServer->ReadMsgString(msg);
}

void Fire::ReadProps() {
  ReadReal("Radius", &fx_.radius);
  ReadSwitch("StartOn", &on_);
  ReadSwitch8("CreateLight", &fx_.createLight);
  KRVector colour;
  if (g_pKRServer->GetPropColor("LightColor", &colour) == KR_OK) {
    fx_.lightColor = {colour.x / 255.0f, colour.y / 255.0f, colour.z / 255.0f};
  }
  ReadReal("LightRadius", &fx_.lightRadius);
  ReadReal("LightPhase", &fx_.lightPhase);
  ReadReal("LightFrequency", &fx_.lightFrequency);
  ReadVector("LightOffset", &fx_.lightOffset);
  ReadSwitch8("CreateSound", &fx_.createSound);
  ReadReal("SoundRadius", &fx_.soundRadius);
  ReadSwitch8("CreateSmoke", &fx_.createSmoke);
  ReadSwitch8("SmokeOnly", &fx_.smokeOnly);
  ReadSwitch8("BlackSmoke", &fx_.blackSmoke);
  ReadSwitch8("CreateSparks", &fx_.createSparks);
}

void Fire::Write(GameMessageWriter& w) {
  w.Clear();
  w.U8(SFX_FIRE);
  WriteFireFX(w, fx_);
}

ParticleSystem::~ParticleSystem() { FreeKept(&texture_); }

void ParticleSystem::ReadProps() {
  IKRServer* s = g_pKRServer;
  ReadSwitch("StartOn", &on_);
  int32_t flags = 0;
  if (s->GetPropLongInt("ParticleFlags", &flags) == KR_OK) flags_ = static_cast<uint32_t>(flags);
  ReadVector("Dims", &fx_.dims);
  ReadVector("MinVelocity", &fx_.minVelocity);
  ReadVector("MaxVelocity", &fx_.maxVelocity);
  fx_.burstWait = 0.01f, fx_.burstWaitMin = 0.01f, fx_.burstWaitMax = 1;
  fx_.particleLifetime = 5, fx_.particleRadius = 1000, fx_.particleGravity = -500, fx_.maxViewDistance = 5000;
  ReadReal("BurstWait", &fx_.burstWait);
  ReadReal("BurstWaitMin", &fx_.burstWaitMin);
  ReadReal("BurstWaitMax", &fx_.burstWaitMax);
  ReadReal("ParticlesPerSecond", &fx_.particlesPerSecond);
  ReadReal("ParticleLifetime", &fx_.particleLifetime);
  ReadReal("ParticleRadius", &fx_.particleRadius);
  ReadReal("ParticleGravity", &fx_.particleGravity);
  ReadReal("RotationVelocity", &fx_.rotationVelocity);
  ReadReal("MaxViewDistance", &fx_.maxViewDistance);
  ReadColour("Color1", &fx_.color1);
  ReadColour("Color2", &fx_.color2);
  KeepPropString("TextureName", &texture_);
}

void ParticleSystem::Write(GameMessageWriter& w) {
  w.Clear();
  w.U8(SFX_PARTICLESYSTEM);
  fx_.particleFlags = static_cast<float>(flags_);
  CopyKept(fx_.texture, texture_);
  WriteParticleSystemFX(w, fx_);
}

// ---- Lightning ----

Lightning::~Lightning() { FreeKept(&texture_); }

void Lightning::ReadProps() {
  IKRServer* s = g_pKRServer;
  fx_.alphaStart = 1, fx_.lifetime = 0.5f, fx_.alphaLifetime = 0.1f, fx_.minDelay = 0.5f, fx_.maxDelay = 2;
  fx_.perturb = 100, fx_.soundRadius = 3000, fx_.lightRadius = 2000, fx_.minWidth = 50, fx_.maxWidth = 100;
  fx_.numSegments = 15, fx_.playSound = 1, fx_.additive = 1, fx_.createLight = 1;
  ReadVector("EndPos", &fx_.end);
  ReadSwitch("StartOn", &on_);
  ReadSwitch8("OneTimeOnly", &fx_.oneTimeOnly);
  ReadReal("Lifetime", &fx_.lifetime);
  ReadReal("AlphaLifetime", &fx_.alphaLifetime);
  ReadReal("MinDelayTime", &fx_.minDelay);
  ReadReal("MaxDelayTime", &fx_.maxDelay);
  ReadReal("Perturb", &fx_.perturb);
  int32_t segments = 0;
  if (s->GetPropLongInt("NumSegments", &segments) == KR_OK) {
    fx_.numSegments = static_cast<uint8_t>(std::clamp(segments, 0, 255));
  }
  ReadSwitch8("PlaySound", &fx_.playSound);
  ReadReal("SoundRadius", &fx_.soundRadius);
  KeepPropString("Texture", &texture_);
  ReadColour("InnerColorStart", &fx_.innerColorStart);
  ReadColour("InnerColorEnd", &fx_.innerColorEnd);
  ReadColour("OuterColorStart", &fx_.outerColorStart);
  ReadColour("OuterColorEnd", &fx_.outerColorEnd);
  ReadReal("AlphaStart", &fx_.alphaStart);
  ReadReal("AlphaEnd", &fx_.alphaEnd);
  ReadSwitch8("Additive", &fx_.additive);
  ReadSwitch8("Multiply", &fx_.multiply);
  ReadSwitch8("CreateLight", &fx_.createLight);
  ReadColour("LightColor", &fx_.lightColor);
  ReadReal("LightRadius", &fx_.lightRadius);
  ReadReal("MinWidth", &fx_.minWidth);
  ReadReal("MaxWidth", &fx_.maxWidth);
  // Each style that is set overrides the ones before it: the last one set wins.
  fx_.widthStyle = 2;
  const char* styles[] = {"BigToSmall", "SmallToBig", "SmallToSmall", "Constant"};
  for (uint8_t i = 0; i < 4; ++i) {
    uint32_t on = 0;
    if (s->GetPropBool(styles[i], &on) == KR_OK && on) fx_.widthStyle = i;
  }
}

uint32_t Lightning::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE:
      if (FromProperties(argument)) ReadProps();
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags = 0x1000100;
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) {
        s->SetObjectUserFlags(GetHandle(), on_ ? 1 : 0);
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
          s->RemoveObject(GetHandle());
        } else if (IKRMessage* m = s->StartSpecialEffectMessage(this)) {
          w.WriteTo(m);
          s->EndMessage(m);
        }
      }
      break;
    case MID_SAVEOBJECT:
      if (s && msg) s->WriteMsgU8(msg, on_ ? 1 : 0);
      break;
    case MID_LOADOBJECT:
      if (s && msg) on_ = s->ReadMsgU8(msg) ? 1 : 0;
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t Lightning::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (id == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
    if (SameWord(text, "ON") && !on_) {
      SetUserBit(GetHandle(), kUserFlagOn, true);
      on_ = 1;
    } else if (SameWord(text, "OFF") && on_) {
      SetUserBit(GetHandle(), kUserFlagOn, false);
      on_ = 0;
    } else if (SameWord(text, "REMOVE")) {
      s->RemoveObject(GetHandle());
    }
  }
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

// ---- PolyGrid ----

PolyGrid::~PolyGrid() { FreeKept(&sprite_); }

void PolyGrid::ReadProps() {
  IKRServer* s = g_pKRServer;
  char sprite[128] = {};
  if (s->GetPropString("SpriteSurfaceName", sprite, sizeof sprite) == KR_OK && sprite[0]) {
    FreeKept(&sprite_);
    sprite_ = s->CreateString(sprite);
  }
  dimsGiven_ = s->GetPropVector("Dims", &fx_.dims) == KR_OK;
  s->GetPropVector("Color1", &color1_);
  s->GetPropVector("Color2", &color2_);
  fx_.xScaleMin = fx_.xScaleMax = fx_.yScaleMin = fx_.yScaleMax = 15;
  fx_.xScaleDuration = fx_.yScaleDuration = 10;
  fx_.xPan = fx_.yPan = 10;
  fx_.alpha = 0.7f;
  ReadReal("XScaleMin", &fx_.xScaleMin);
  ReadReal("XScaleMax", &fx_.xScaleMax);
  ReadReal("YScaleMin", &fx_.yScaleMin);
  ReadReal("YScaleMax", &fx_.yScaleMax);
  ReadReal("XScaleDuration", &fx_.xScaleDuration);
  ReadReal("YScaleDuration", &fx_.yScaleDuration);
  ReadReal("XPan", &fx_.xPan);
  ReadReal("YPan", &fx_.yPan);
  ReadReal("Alpha", &fx_.alpha);
  ReadSwitch8("Additive", &fx_.additive);
  ReadSwitch8("Multiply", &fx_.multiply);
  int32_t l = 0;
  if (s->GetPropLongInt("NumPolies", &l) == KR_OK) numPolies_ = static_cast<uint32_t>(l);
  fx_.plasmaType = 1;
  if (s->GetPropLongInt("PlasmaType", &l) == KR_OK) fx_.plasmaType = static_cast<uint8_t>(l & 0xFF);
  const uint8_t rates[4] = {50, 10, 30, 20};
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Ring%dRate", i + 1);
    fx_.ringRate[i] = rates[i];
    if (s->GetPropLongInt(name, &l) == KR_OK) fx_.ringRate[i] = static_cast<uint8_t>(l & 0xFF);
  }
}

uint32_t PolyGrid::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  switch (id) {
    case MID_PRECREATE:
      if (CreateKindArg(argument) >= 0 && CreateKindArg(argument) <= 2) ReadProps();
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags = 0x1;
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) {
        s->SetObjectUserFlags(GetHandle(), 1);
        // A grid without dims or with fewer than 4 polygons shows nothing.
        if (dimsGiven_ && static_cast<int32_t>(numPolies_) >= 4) {
          s->SetObjectDims(GetHandle(), &fx_.dims);
          fx_.color1 = PackRGB565(color1_);
          fx_.color2 = PackRGB565(color2_);
          CopyKept(fx_.texture, sprite_);
          fx_.numPolies = static_cast<uint16_t>(std::min<uint32_t>(numPolies_, 0x7fff));
          SendEffect(this, SFX_POLYGRID, [&](GameMessageWriter& w) { WritePolyGridFX(w, fx_); });
        }
      }
      if (sprite_) s->CacheFile(2, KeptText(sprite_));
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

// ---- CClientFX ----

CClientFX::~CClientFX() { FreeKept(&fxName_); }

uint32_t CClientFX::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE:
      if (CreateKindArg(argument) == 1) {
        KeepPropString("FxName", &fxName_);
        ReadSwitch("Loop", &loop_);
      }
      break;
    case MID_SAVEOBJECT:
      if (s && msg) {
        s->WriteMsgString(msg, fxName_);
        s->WriteMsgU8(msg, loop_ ? 1 : 0);
      }
      break;
    case MID_LOADOBJECT:
      if (s && msg) {
        FreeKept(&fxName_);
        fxName_ = s->ReadMsgString(msg);
        loop_ = s->ReadMsgU8(msg) ? 1 : 0;
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}
