/*
 * Level objects that show an effect or a sprite share one life cycle here: the creation step reads
 * the placed properties into members, and the first update sends the effect message or sets colour
 * and caching. After that, trigger texts and short timed updates change the state. A steam jet
 * stays awake only while it has damage to deal or a lifetime to count down, whereas the sprites
 * take a single update and then sleep. Three of the classes save through one field walker used for
 * both writing and reading, so the order of its calls is the save format.
 */
#include "drev/server/objects/steam_sprites.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine_services.h"
#include "drev/server/objects/fx_object_support.h"
#include "drev/shared/game_random.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_class_registry.h"
#include "drev/shared/weapon_mgr.h"

// The names in these tables are the strings the creation code looks up, so a property must be
// renamed in both places. A Lifetime of -1 means no time limit, because the code only acts on
// values above zero.
BEGIN_CLASS_PROPS(Steam)
  ADD_REALPROP(Lifetime, -1)
  ADD_BOOLPROP(StartActive, false)
  ADD_REALPROP(Damage, 0)
  ADD_REALPROP(Range, 200)
  ADD_REALPROP(VolumeRadius, 10)
  ADD_REALPROP(ParticleVelocity, 75)
  ADD_REALPROP(ParticleRadius, 10000)
  ADD_STRINGPROP_FLAG(Particle, "SFX\\Impact\\Spr\\Smoke.spr", 0x4000)
  ADD_REALPROP(CreateDelta, 0.2f)
  ADD_LONGINTPROP(NumParticles, 2)
  ADD_REALPROP(StartAlpha, 0.5f)
  ADD_REALPROP(EndAlpha, 0)
  ADD_REALPROP(StartScale, 1)
  ADD_REALPROP(EndScale, 2)
  ADD_VECTORPROP_VAL(MinDriftVel, 0, 0, 0)
  ADD_VECTORPROP_VAL(MaxDriftVel, 0, 0, 0)
  ADD_COLORPROP(Color1, 0, 0, 0)
  ADD_COLORPROP(Color2, 0, 0, 0)
  ADD_REALPROP_FLAG(SoundRadius, 300, 0x2)
  ADD_STRINGPROP_FLAG(SoundName, "Snd\\Event\\steam.wav", 0x4000)
END_CLASS_PROPS(Steam, &GameBase_ClassRecord, 0)

#define DREV_SPRINKLE_TYPE(N, File)                  \
  ADD_STRINGPROP_FLAG(Filename##N, File, 0x4000)     \
  ADD_STRINGPROP_FLAG(SkinName##N, "", 0x4000)       \
  ADD_LONGINTPROP(Count##N, 16)                      \
  ADD_REALPROP(Speed##N, 50)                         \
  ADD_REALPROP(Size##N, 10)                          \
  ADD_REALPROP_FLAG(SpawnRadius##N, 500, 0x2)        \
  ADD_COLORPROP(ColorMin##N, 0, 0, 0)                \
  ADD_COLORPROP(ColorMax##N, 0, 0, 0)                \
  ADD_VECTORPROP_VAL(AnglesVel##N, 0, 0, 0)

BEGIN_CLASS_PROPS(Sprinkles)
  DREV_SPRINKLE_TYPE(0, "SFX\\Snow\\SprTex\\Snow1.dtx")
  DREV_SPRINKLE_TYPE(1, "")
  DREV_SPRINKLE_TYPE(2, "")
  DREV_SPRINKLE_TYPE(3, "")
  DREV_SPRINKLE_TYPE(4, "")
  DREV_SPRINKLE_TYPE(5, "")
  DREV_SPRINKLE_TYPE(6, "")
  DREV_SPRINKLE_TYPE(7, "")
END_CLASS_PROPS(Sprinkles, &BaseClass_ClassRecord, 0)

// The damage group is declared for the editor only: the sprite has no destructible.
BEGIN_CLASS_PROPS(ScaleSprite)
  DREV_DAMAGE_GROUP_PROPS
  ADD_BOOLPROP(StartOn, true)
  ADD_STRINGPROP_FLAG(Filename, "", 0x4000)
  ADD_STRINGPROP_FLAG(DamagedFilename, "", 0x4000)
  ADD_STRINGPROP_FLAG(DestroyedFilename, "", 0x4000)
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x14)
  ADD_COLORPROP(Color, 0, 0, 0)
  ADD_REALPROP(Alpha, 1)
  ADD_REALPROP(ScaleX, 0.5f)
  ADD_REALPROP(ScaleY, 0.5f)
  ADD_LONGINTPROP_FLAG(AdditionalFlags, 0, 0xa0)
  ADD_BOOLPROP_FLAG(FlushWithWorld, false, 0x80)
  ADD_BOOLPROP_FLAG(Rotatable, false, 0x80)
  ADD_BOOLPROP_FLAG(Glow, true, 0x80)
  ADD_BOOLPROP_FLAG(ZBias, true, 0x80)
  ADD_BOOLPROP_FLAG(Additive, true, 0x80)
  ADD_BOOLPROP_FLAG(Multiply, false, 0x80)
  ADD_LONGINTPROP_FLAG(LensFlareProps, 0, 0x120)
  ADD_BOOLPROP_FLAG(InSkyBox, false, 0x101)
  ADD_BOOLPROP_FLAG(SpriteOnly, true, 0x101)
  ADD_BOOLPROP_FLAG(CreateSprite, false, 0x100)
  ADD_BOOLPROP_FLAG(UseObjectAngle, false, 0x100)
  ADD_REALPROP_FLAG(MinAngle, 18, 0x100)
  ADD_REALPROP_FLAG(SpriteOffset, 0, 0x100)
  ADD_REALPROP_FLAG(MinSpriteAlpha, 0, 0x100)
  ADD_REALPROP_FLAG(MaxSpriteAlpha, 1, 0x100)
  ADD_REALPROP_FLAG(MinSpriteScale, 1, 0x100)
  ADD_REALPROP_FLAG(MaxSpriteScale, 1, 0x100)
  ADD_STRINGPROP_FLAG(SpriteFile, "", 0x100)
  ADD_BOOLPROP_FLAG(BlindingFlare, false, 0x100)
  ADD_REALPROP_FLAG(BlindObjectAngle, 5, 0x100)
  ADD_REALPROP_FLAG(BlindCameraAngle, 90, 0x100)
  ADD_REALPROP_FLAG(MinBlindScale, 1, 0x100)
  ADD_REALPROP_FLAG(MaxBlindScale, 10, 0x100)
  ADD_BOOLPROP_FLAG(SpriteAdditive, true, 0x100)
END_CLASS_PROPS(ScaleSprite, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(ObjectiveSprite)
  ADD_STRINGPROP_FLAG(Filename, "", 0x4001)
  ADD_BOOLPROP(StartOn, false)
  ADD_LONGINTPROP(ObjectiveNumber, 1)
  ADD_LONGINTPROP(PlayerTeamFilter, 0)
  ADD_REALPROP(ScaleX, 0.5f)
  ADD_REALPROP(ScaleY, 0.5f)
END_CLASS_PROPS(ObjectiveSprite, &GameBase_ClassRecord, 0)

namespace {

constexpr uint32_t kFlagVisible = 0x1;
constexpr uint32_t kFlagRotatableSprite = 0x8;

// Turns a boolean property into the 0 or 1 kept in a 32-bit field. When the property does not
// answer, the field is left alone and its member default stands.
void ReadSwitch(const char* name, uint32_t* out) {
  bool on = false;
  if (ReadPropBool(name, &on)) *out = on ? 1 : 0;
}

// Visible flag and the on switch of the effect together.
void ShowSprite(ObjectHandle h, bool on) {
  SetObjectFlagBits(h, kFlagVisible, on);
  SetUserFlagBits(h, kUserFlagOn, on);
}

void SetSprite(ObjectHandle h, const char* file) {
  if (g_pKRServer) g_pKRServer->SetObjectFilenames2(h, file, "");
}

// The axes call yields all three directions at once; right and up are dropped. It uses the server
// pointer without a test, so call it only while the server interface exists, as the update code
// does.
KRVector ForwardOf(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  KRRotation rotation;
  s->GetObjectRotation(h, &rotation);
  KRVector right, up, forward;
  s->GetMathInterface()->GetRotationAxes(rotation, right, up, forward);
  return forward;
}

}  // namespace

// ---- SteamCreateStruct ----

void SteamCreateStruct::ReadProp() {
  // The colours are kept as the property gives them, unlike ScaleSprite, which scales its colour
  // down to the range 0 to 1.
  ReadPropReal("Range", &range);
  ReadPropReal("VolumeRadius", &volumeRadius);
  ReadPropReal("ParticleVelocity", &particleVelocity);
  ReadPropReal("SoundRadius", &soundRadius);
  ReadPropReal("ParticleRadius", &particleRadius);
  int32_t count = 0;
  // The count goes through a 32-bit local because the field is a single byte; a missing property
  // leaves the field unchanged.
  if (ReadPropLong("NumParticles", &count)) particleCount = static_cast<uint8_t>(count);
  ReadPropReal("CreateDelta", &createDelta);
  ReadPropReal("StartAlpha", &startAlpha);
  ReadPropReal("EndAlpha", &endAlpha);
  ReadPropReal("StartScale", &startScale);
  ReadPropReal("EndScale", &endScale);
  soundName.ReadProp("SoundName");
  particle.ReadProp("Particle");
  ReadPropVector("MinDriftVel", &minDriftVel);
  ReadPropVector("MaxDriftVel", &maxDriftVel);
  ReadPropColor("Color1", &color1);
  ReadPropColor("Color2", &color2);
}

void SteamCreateStruct::TakeFrom(SteamCreateStruct& o) {
  // Without this test, taking from itself would end by clearing its own two texts below.
  if (&o == this) return;
  range = o.range, particleVelocity = o.particleVelocity, soundRadius = o.soundRadius;
  particleRadius = o.particleRadius, startAlpha = o.startAlpha, endAlpha = o.endAlpha;
  startScale = o.startScale, endScale = o.endScale, createDelta = o.createDelta, volumeRadius = o.volumeRadius;
  particleCount = o.particleCount;
  // An unset text is passed on as null, so the old text of this struct does not survive. The
  // source is cleared only after Set has had its text.
  soundName.Set(o.soundName.IsSet() ? o.soundName.Text() : nullptr);
  particle.Set(o.particle.IsSet() ? o.particle.Text() : nullptr);
  o.soundName.Clear();
  o.particle.Clear();
  minDriftVel = o.minDriftVel, maxDriftVel = o.maxDriftVel, color1 = o.color1, color2 = o.color2;
}

// Builds a separate message body from the current values, so later changes to this struct reach
// clients only if the effect is written again.
SteamFXBody SteamCreateStruct::Fields() const {
  SteamFXBody b;
  b.range = range, b.particleVelocity = particleVelocity, b.soundRadius = soundRadius;
  b.particleRadius = particleRadius, b.startAlpha = startAlpha, b.endAlpha = endAlpha;
  b.startScale = startScale, b.endScale = endScale, b.createDelta = createDelta, b.volumeRadius = volumeRadius;
  b.particleCount = particleCount;
  CopyKept(b.soundName, soundName);
  CopyKept(b.particle, particle);
  b.minDriftVel = minDriftVel, b.maxDriftVel = maxDriftVel, b.color1 = color1, b.color2 = color2;
  return b;
}

// One body serves both directions: V is the save writer or the load reader, and the fields are
// passed by reference so that the reader can fill them. Moving, adding or retyping a field changes
// the layout and makes existing saves read wrongly.
template <class V, class Rec>
void SteamCreateStruct::SaveFields(V& v, Rec& self) {
  for (auto* f : {&self.range, &self.particleVelocity, &self.soundRadius, &self.particleRadius, &self.startAlpha,
                  &self.endAlpha, &self.startScale, &self.endScale, &self.createDelta, &self.volumeRadius})
    v.f32(*f);
  v.u8(self.particleCount);
  v.str(self.soundName);
  v.str(self.particle);
  for (auto* d : {&self.minDriftVel, &self.maxDriftVel, &self.color1, &self.color2}) v.vec(*d);
}

// ---- Steam ----

void Steam::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // The flags are set before the kind is tested, so a steam made without creation properties gets
  // them too.
  if (ocs) ocs->flags |= 0x1000100;
  if (!HasCreationProperties(kind)) return;
  ReadPropReal("Damage", &damage_);
  ReadPropReal("Lifetime", &lifetime_);
  ReadSwitch("StartActive", &startActive_);
  fx_.ReadProp();
}

void Steam::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  // A restored steam gets no new effect message and no fresh start here; its on state and its
  // timer come from the save.
  if (kind == CREATE_RESTORED) return;
  WriteEffect();
  StartOrSleep();
}

// The values must be taken before WriteEffect, which builds the message from fx_. Damage is not
// among the parameters, so damage_ keeps what it had, which is 0 on a fresh object whose
// properties were not read.
void Steam::Setup(SteamCreateStruct& fx, float lifetime, bool startActive) {
  fx_.TakeFrom(fx);
  lifetime_ = lifetime;
  startActive_ = startActive ? 1 : 0;
  WriteEffect();
  StartOrSleep();
}

// The effect id goes first and the fields follow it. The on state is not in this message; TurnOn
// and TurnOff show it through the user flag instead.
void Steam::WriteEffect() {
  GameMessageWriter w;
  w.U8(SFX_STEAM);
  WriteSteamFX(w, fx_.Fields());
  SendBoundEffect(this, w);
}

void Steam::StartOrSleep() {
  if (startActive_) {
    TurnOn();
  } else {
    SetNextUpdate(0);
  }
}

void Steam::TurnOn() {
  // A second ON while running is ignored, so it does not extend the lifetime. OFF followed by ON
  // does start the full lifetime again.
  if (on_) return;
  SetUserFlagBits(GetHandle(), kUserFlagOn, true);
  // Updates are needed only to deal damage or to watch the clock. With Damage 0 and Lifetime -1
  // the jet just raises its flag and runs until TurnOff, with no update cost.
  if (damage_ > 0 || lifetime_ > 0) {
    if (lifetime_ > 0) lifeTimer_.Start(lifetime_);
    SetNextUpdate(0.001f);
  }
  on_ = 1;
}

void Steam::TurnOff() {
  if (!on_) return;
  SetUserFlagBits(GetHandle(), kUserFlagOn, false);
  SetNextUpdate(0);
  on_ = 0;
}

void Steam::OnUpdate() {
  IKRServer* s = g_pKRServer;
  // Damage is scaled by the frame time, so the total does not depend on how often updates come:
  // with damage_ 20 and a frame time of 0.05, this update deals 1. It comes before the lifetime
  // test, so the last update still hurts.
  if (damage_ > 0) DoDamage(damage_ * s->GetFrameTime());
  if (lifetime_ > 0 && lifeTimer_.Stopped()) {
    TurnOff();
  } else {
    // Each update must ask for the next one; leaving this out would stop both the damage and the
    // countdown after one pass.
    SetNextUpdate(0.001f);
  }
}

void Steam::DoDamage(float amount) {
  IKRServer* s = g_pKRServer;
  // Written as "not greater than zero" so that a NaN is turned away along with zero and negative
  // values.
  if (!(amount > 0) || !(fx_.range > 0)) return;
  IntersectQuery query;
  s->GetObjectPos(GetHandle(), &query.from);
  const KRVector forward = ForwardOf(GetHandle());
  // The end point lies range units along the facing direction: from x = 10, facing +x with a range
  // of 200, the segment ends at x = 210.
  query.to = KRVector{query.from.x + forward.x * fx_.range, query.from.y + forward.y * fx_.range,
                      query.from.z + forward.z * fx_.range};
  query.flags = 3;
  IntersectInfo hit;
  if (!s->IntersectSegment(&query, &hit)) return;
  // The world (or nothing) takes no damage.
  if (!hit.object || drev::compat::IsWorldObjectHandle(hit.object)) return;
  // The steam itself is named as the damager, and the push direction is that of the jet rather
  // than the line to the victim's centre.
  DamageRecord damage;
  damage.direction = forward;
  damage.damageType = DT_BURN;
  damage.damager = GetHandle();
  damage.amount = amount;
  damage.duration = 0;
  damage.Send(this, hit.object, 0);
}

// The switches are 0 or 1, so one byte holds each. The timer's start and pause are saved as game
// times, not as time left, and the effect values follow the steam's own fields.
template <class V, class Rec>
void Steam::SaveFields(V& v, Rec& self) {
  v.f32(self.damage_);
  v.f32(self.lifetime_);
  v.u8(self.startActive_);
  v.u8(self.on_);
  v.f32(self.lifeTimer_.start);
  v.f32(self.lifeTimer_.duration);
  v.f32(self.lifeTimer_.pauseTime);
  SteamCreateStruct::SaveFields(v, self.fx_);
}

void Steam::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Steam::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

void Steam::OnTrigger(ObjectHandle, const char* text) {
  if (SameWord(text, "ON")) {
    TurnOn();
  } else if (SameWord(text, "OFF")) {
    TurnOff();
  }
}

// ---- Sprinkles ----

void Sprinkles::OnPreCreate(ObjectCreateStruct* ocs, int) {
  IKRServer* s = g_pKRServer;
  // This replaces the whole flag word, where Steam only adds bits, so flags set earlier in the
  // struct are lost.
  if (ocs) ocs->flags = 0x1000000;
  typeCount_ = 0;
  for (int i = 0; i < kMaxTypes; ++i) {
    Type& t = types_[i];
    char name[32];
    std::string text;
    std::snprintf(name, sizeof name, "Filename%d", i);
    const bool haveFile = ReadPropText(name, &text, 255);
    if (haveFile) t.filename.Set(text.c_str());  // kept even where the list stops
    // The first type without a file name ends the list. With the default properties only type 0 is
    // counted, and a Filename2 behind an empty Filename1 is not reached.
    if (!haveFile || text.empty()) break;
    std::snprintf(name, sizeof name, "SkinName%d", i);
    if (!ReadPropText(name, &text, 255)) break;
    t.skinName.Set(text.c_str());
    int32_t count = 0;
    std::snprintf(name, sizeof name, "Count%d", i);
    if (ReadPropLong(name, &count)) {
      // The conversion to unsigned comes before the limit test, so a negative count becomes huge
      // and is clamped as well: -1 turns into 4294967295 and ends as 255, just as 300 does.
      t.count = static_cast<uint32_t>(count);
      if (t.count > 255) {
        if (s) s->PrintToConsole("Warning: SprinklesFX count > 255, clamping");
        t.count = 255;
      }
    }
    std::snprintf(name, sizeof name, "Speed%d", i);
    ReadPropReal(name, &t.speed);
    std::snprintf(name, sizeof name, "Size%d", i);
    ReadPropReal(name, &t.size);
    std::snprintf(name, sizeof name, "SpawnRadius%d", i);
    ReadPropReal(name, &t.spawnRadius);
    std::snprintf(name, sizeof name, "AnglesVel%d", i);
    ReadPropVector(name, &t.anglesVel);
    std::snprintf(name, sizeof name, "ColorMin%d", i);
    ReadPropColor(name, &t.colorMin);
    std::snprintf(name, sizeof name, "ColorMax%d", i);
    ReadPropColor(name, &t.colorMax);
    // Counted only once the type has been read through, so a type dropped by one of the breaks
    // above stays outside the count even if its file name was stored.
    ++typeCount_;
  }
}

// The message holds the id alone; the engine ignores what it is handed.
void Sprinkles::OnInitialUpdate(ObjectCreateStruct*, int) {
  IKRServer* s = g_pKRServer;
  CommonServices* services = s ? s->GetCommonServices() : nullptr;
  IKRMessage* msg = nullptr;
  if (!services || services->CreateMessage(&msg) != KR_OK || !msg) return;
  msg->WriteU8(SFX_SPRINKLES);
  s->SetObjectSFXMessage(GetHandle(), msg);
  // The message was created here, so it has to be released here once the engine has been given it.
  msg->Release();
}

// ---- ScaleSprite ----

ScaleSprite::ScaleSprite() : LevelObject<GameBase>(OT_SPRITE) {
  // These values stand in for the block's own zeros and last until ReadProps finds a property to
  // replace them.
  flare_.spriteOnly = 1;
  flare_.spriteAdditive = 1;
  flare_.blindingFlare = 1;
  flare_.minAngle = 18;
  flare_.maxSpriteAlpha = 1;
  flare_.minSpriteScale = 1;
  flare_.maxSpriteScale = 1;
  flare_.blindObjectAngle = 5;
  flare_.blindCameraAngle = 90;
  flare_.minBlindScale = 1;
  flare_.maxBlindScale = 10;
}

void ScaleSprite::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (!HasCreationProperties(kind)) return;
  flare_.ReadProps();
  damagedFilename_.ReadProp("DamagedFilename");
  destroyedFilename_.ReadProp("DestroyedFilename");
  ReadPropReal("ScaleX", &scale_.x);
  ReadPropReal("ScaleY", &scale_.y);
  ReadPropReal("Alpha", &alpha_);
  KRVector colour;
  // Properties give colour as 0 to 255 while SetObjectColor is handed 0 to 1: 255 becomes 1 and 51
  // becomes 0.2. Without the property the sprite stays white.
  if (ReadPropColor("Color", &colour)) colour_ = KRVector{colour.x / 255.0f, colour.y / 255.0f, colour.z / 255.0f};
  ReadSwitch("Rotatable", &rotatable_);
  ReadSwitch("StartOn", &startOn_);
  ReadSwitch("FlushWithWorld", &flushWithWorld_);
  // Cleared first because the bits are then added one by one. Glow (0x20) and ZBias (0x4) together
  // give 0x24, which is merged into the object flags at the end.
  extraFlags_ = 0;
  bool on = false;
  if (ReadPropBool("Glow", &on) && on) extraFlags_ |= kGlow;
  if (ReadPropBool("ZBias", &on) && on) extraFlags_ |= kZBias;
  KRVector dims;
  ReadPropVector("Dims", &dims);  // declared for the editor; the sprite does not use it
  // From here on only the create struct is filled; the members above are set even when there is
  // none.
  if (!ocs) return;
  // The answer is tested before the value, so a missing property cannot pick up the value left in
  // the shared variable by an earlier read.
  if (ReadPropBool("Additive", &on) && on) {
    ocs->flags2 |= 0x4;
    ocs->flags |= 0x80;
  }
  if (ReadPropBool("Multiply", &on) && on) {
    ocs->flags2 |= 0x8;
    ocs->flags |= 0x80;
  }
  for (auto& skin : ocs->skinNames) skin[0] = 0;
  ocs->scale = KRVector{scale_.x, scale_.y, 1};
  if (rotatable_ || flushWithWorld_) ocs->flags |= kFlagRotatableSprite;
  ocs->flags |= extraFlags_;
}

void ScaleSprite::ApplyColour() {
  if (g_pKRServer) g_pKRServer->SetObjectColor(GetHandle(), colour_.x, colour_.y, colour_.z, alpha_);
}

void ScaleSprite::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (kind != CREATE_RESTORED) {
    // The random delay spreads the single update, and its possible ray cast, over about 0.3
    // seconds instead of having all sprites of a level do it in one frame.
    SetNextUpdate(GetRandomFloat(0.001f, 0.3f));
    ApplyColour();
    if (flare_.createSprite) flare_.SendEffect(this);
  }
  // Outside the kind test, since a restored sprite may still be triggered to swap to these files.
  if (damagedFilename_.IsSet()) s->CacheFile(2, damagedFilename_.Text());
  if (destroyedFilename_.IsSet()) s->CacheFile(2, destroyedFilename_.Text());
}

// The one update: shown when it starts on, and laid onto the surface behind it.
void ScaleSprite::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (startOn_) ShowSprite(GetHandle(), true);
  // Zero asks for no further update. It stands before the early returns, so the sprite sleeps
  // whether or not it finds a surface.
  SetNextUpdate(0);
  if (!flushWithWorld_) return;
  // The ray leaves from the sprite's back, against its facing direction. The length test below
  // avoids dividing by zero.
  KRVector back = ForwardOf(GetHandle());
  back = KRVector{-back.x, -back.y, -back.z};
  const float length = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
  if (length > 0) back = KRVector{back.x / length, back.y / length, back.z / length};
  IntersectQuery query;
  s->GetObjectPos(GetHandle(), &query.from);
  query.direction = back;
  query.flags = 7;
  IntersectInfo hit;
  if (!s->CastRay(&query, &hit)) return;
  // The sprite is set one plane normal off the surface, so it does not lie in the same plane as
  // the wall and flicker: a hit at x = 100 with normal (-1, 0, 0) puts it at x = 99.
  const KRVector at{hit.point.x + hit.planeNormal.x, hit.point.y + hit.planeNormal.y,
                    hit.point.z + hit.planeNormal.z};
  s->SetObjectPos(GetHandle(), &at);
}

void ScaleSprite::OnTrigger(ObjectHandle, const char* text) {
  const ObjectHandle h = GetHandle();
  if (SameWord(text, "DESTROY")) {
    // With a destroyed sprite the object lives on and still answers triggers; without one it is
    // removed, and the handle must not be used afterwards.
    if (destroyedFilename_.IsSet()) {
      SetSprite(h, destroyedFilename_.Text());
    } else if (g_pKRServer) {
      g_pKRServer->RemoveObject(h);
    }
  } else if (SameWord(text, "DAMAGE")) {
    if (damagedFilename_.IsSet()) SetSprite(h, damagedFilename_.Text());
  } else if (SameWord(text, "ON")) {
    ShowSprite(h, true);
  } else if (SameWord(text, "OFF")) {
    ShowSprite(h, false);
  }
}

template <class V, class Rec>
void ScaleSprite::SaveFields(V& v, Rec& self) {
  v.vec(self.scale_);
  v.vec(self.colour_);
  v.f32(self.alpha_);
  v.u8(self.flushWithWorld_);
  v.u8(self.rotatable_);
  v.u8(self.startOn_);
  v.u32(self.extraFlags_);
  v.str(self.damagedFilename_);
  v.str(self.destroyedFilename_);
}

void ScaleSprite::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void ScaleSprite::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Saves of versions 1 to 8 did not keep the object's colour.
  const uint32_t version = g_pKRServer ? g_pKRServer->GetRestoreVersion() : 0;
  // The fields must be loaded first, because ApplyColour sends the colour_ and alpha_ just read.
  // Version 0, also used when there is no server, does not count as an old save.
  if (version >= 1 && version <= 8) ApplyColour();
}

// ---- ObjectiveSprite ----

std::string ObjectiveSprite::OwnSprite() const {
  char file[32];
  // Number 0 would give spr0039, the sprite that marks completion, so the number has to stay at 1
  // or above.
  std::snprintf(file, sizeof file, "spr\\spr%04d.spr", 39 + objectiveNumber_);
  return file;
}

void ObjectiveSprite::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (!HasCreationProperties(kind)) return;
  ReadSwitch("StartOn", &on_);
  ReadPropReal("ScaleX", &scale_.x);
  ReadPropReal("ScaleY", &scale_.y);
  int32_t number = objectiveNumber_;
  ReadPropLong("ObjectiveNumber", &number);
  // The clamp works on the full integer before it is narrowed to a byte: 300 becomes 4, where
  // narrowing first would have made it 44.
  objectiveNumber_ = static_cast<uint8_t>(number < 1 ? 1 : (number > 4 ? 4 : number));
  if (!ocs) return;
  std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", OwnSprite().c_str());
  for (auto& skin : ocs->skinNames) skin[0] = 0;
  ocs->scale = KRVector{scale_.x, scale_.y, 1};
  ocs->flags |= kFlagRotatableSprite;
  if (on_) ocs->flags |= kFlagVisible;
}

void ObjectiveSprite::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (kind != CREATE_RESTORED) {
    GameMessageWriter w;
    w.U8(SFX_OBJSPRITE);
    SendBoundEffect(this, w);
    s->SetObjectColor(GetHandle(), 1, 1, 1, 0.999f);
    SetNextUpdate(0.001f);
  }
  // Both sprites are cached for new and restored objects alike, since COMPLETE and RESET may swap
  // between them at any later time.
  s->CacheFile(2, OwnSprite().c_str());
  s->CacheFile(2, kCompleteSprite);
}

void ObjectiveSprite::OnUpdate() { SetNextUpdate(0); }

// COMPLETE and RESET change only the picture, so a hidden marker stays hidden. ON and OFF also
// record the state in on_, which the save keeps.
void ObjectiveSprite::OnTrigger(ObjectHandle, const char* text) {
  const ObjectHandle h = GetHandle();
  if (SameWord(text, "COMPLETE")) {
    SetSprite(h, kCompleteSprite);
  } else if (SameWord(text, "RESET")) {
    SetSprite(h, OwnSprite().c_str());
  } else if (SameWord(text, "ON") || SameWord(text, "OFF")) {
    on_ = SameWord(text, "ON") ? 1 : 0;
    ShowSprite(h, on_ != 0);
  }
}

template <class V, class Rec>
void ObjectiveSprite::SaveFields(V& v, Rec& self) {
  v.u8(self.objectiveNumber_);
  v.u8(self.on_);
}

void ObjectiveSprite::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void ObjectiveSprite::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // A damaged save keeps a real sprite.
  objectiveNumber_ = objectiveNumber_ < 1 ? 1 : (objectiveNumber_ > 4 ? 4 : objectiveNumber_);
}
