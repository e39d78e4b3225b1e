/*
 * Implements volumes that act on the objects inside them, such as liquids, gas and ladders. The
 * kinds at the top differ by a container code and a flag, while their property tables supply the
 * damage, viscosity and surface values read at creation. OnInitialUpdate then sends fog, tint and
 * sound settings to the clients and may create a separate surface object, which OnUpdate keeps in
 * place. The engine's physics message leads to UpdatePhysics, which applies drag and damage. ON
 * and OFF texts switch hidden_, which stops both OnUpdate and UpdatePhysics while set. Ladder and
 * Weather replace single steps of this.
 */
#include "drev/server/objects/volume_brush.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "drev/server/characters/character.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/game_messages.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/weapon_mgr.h"

// ---- The kinds ----

namespace {
// The first argument becomes containerCode_ and the second is added to the common creation flags:
// Water gets 0x21210000 | 0x1000 = 0x21211000. SaveFields stores the code as one byte, so a new
// kind needs a code of at most 255.
struct Water : VolumeBrush {
  Water() : VolumeBrush(1, 0x1000) {}
};
struct CorrosiveFluid : VolumeBrush {
  CorrosiveFluid() : VolumeBrush(2, 0x1000) {}
};
struct Ice : VolumeBrush {
  Ice() : VolumeBrush(3, 0x1000) {}
};
struct FreezingWater : VolumeBrush {
  FreezingWater() : VolumeBrush(4, 0x1000) {}
};
struct PoisonGas : VolumeBrush {
  PoisonGas() : VolumeBrush(5) {}
};
struct Electricity : VolumeBrush {
  Electricity() : VolumeBrush(6) {}
};
struct EndlessFall : VolumeBrush {
  EndlessFall() : VolumeBrush(7) {}
};
struct Wind : VolumeBrush {
  Wind() : VolumeBrush(8) {}
};
struct ColdAir : VolumeBrush {
  ColdAir() : VolumeBrush(9) {}
};
struct Filter : VolumeBrush {
  Filter() : VolumeBrush(13) {}
};
struct SafteyNet : VolumeBrush {
  SafteyNet() : VolumeBrush(14) {}
};
}  // namespace

// Lists the surface properties again for the kinds that include it, with scale durations of 10
// where VolumeBrush's own table has 60.
#define DREV_VOLUME_SURFACE_PROPS                          \
  ADD_STRINGPROP_FLAG(SpriteSurfaceName, "", 0x4040)       \
  ADD_REALPROP_FLAG(SurfaceHeight, 0, 0x40)                \
  ADD_REALPROP_FLAG(SurfaceHeight, 5, 0x40)                \
  ADD_COLORPROP_FLAG(SurfaceColor1, 255, 255, 0, 0x40)     \
  ADD_COLORPROP_FLAG(SurfaceColor2, 255, 255, 0, 0x40)     \
  ADD_REALPROP_FLAG(XScaleMin, 15, 0x40)                   \
  ADD_REALPROP_FLAG(XScaleMax, 25, 0x40)                   \
  ADD_REALPROP_FLAG(YScaleMin, 15, 0x40)                   \
  ADD_REALPROP_FLAG(YScaleMax, 25, 0x40)                   \
  ADD_REALPROP_FLAG(XScaleDuration, 10, 0x40)              \
  ADD_REALPROP_FLAG(YScaleDuration, 10, 0x40)              \
  ADD_REALPROP_FLAG(SurfaceAlpha, 0.7, 0x40)               \
  ADD_LONGINTPROP_FLAG(NumSurfacePolies, 160, 0x40)

BEGIN_CLASS_PROPS(VolumeBrush)
  ADD_BOOLPROP(Visible, false)
  ADD_BOOLPROP(Hidden, false)
  ADD_REALPROP(Viscosity, 0)
  ADD_REALPROP(Friction, 1)
  ADD_VECTORPROP_VAL(Current, 0, 0, 0)
  ADD_REALPROP(Damage, 0)
  ADD_STRINGPROP_FLAG(DamageType, "CHOKE", 0x20000)
  ADD_COLORPROP(TintColor, 255, 255, 0)
  ADD_COLORPROP(LightAdd, 0, 0, 0)
  ADD_STRINGPROP_FLAG(SoundFilter, "Dynamic", 0x20000)
  ADD_BOOLPROP(CanPlayMovementSounds, true)
  ADD_LONGINTPROP_FLAG(SurfaceStuff, 0, 0x60)
  ADD_BOOLPROP_FLAG(ShowSurface, true, 0x40)
  ADD_STRINGPROP_FLAG(SpriteSurfaceName, "", 0x4040)
  ADD_REALPROP_FLAG(XScaleMin, 15, 0x40)
  ADD_REALPROP_FLAG(XScaleMax, 25, 0x40)
  ADD_REALPROP_FLAG(YScaleMin, 15, 0x40)
  ADD_REALPROP_FLAG(YScaleMax, 25, 0x40)
  ADD_REALPROP_FLAG(XScaleDuration, 60, 0x40)
  ADD_REALPROP_FLAG(YScaleDuration, 60, 0x40)
  ADD_REALPROP_FLAG(SurfaceHeight, 5, 0x40)
  ADD_COLORPROP_FLAG(SurfaceColor1, 255, 255, 0, 0x40)
  ADD_COLORPROP_FLAG(SurfaceColor2, 255, 255, 0, 0x40)
  ADD_REALPROP_FLAG(SurfaceAlpha, 0.7, 0x40)
  ADD_BOOLPROP_FLAG(Additive, false, 0x40)
  ADD_BOOLPROP_FLAG(Multiply, false, 0x40)
  ADD_LONGINTPROP_FLAG(NumSurfacePolies, 160, 0x40)
  ADD_LONGINTPROP_FLAG(FogStuff, 0, 0xa0)
  ADD_BOOLPROP_FLAG(FogEnable, false, 0x80)
  ADD_REALPROP_FLAG(FogFarZ, 300, 0x80)
  ADD_REALPROP_FLAG(FogNearZ, -100, 0x80)
  ADD_COLORPROP_FLAG(FogColor, 0, 0, 0, 0x80)
END_CLASS_PROPS(VolumeBrush, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(Water)
  ADD_STRINGPROP(SpriteSurfaceName, "Spr\\spr0001.spr")
  ADD_REALPROP(Viscosity, 0.035)
  ADD_REALPROP(Damage, 0)
  ADD_STRINGPROP(DamageType, "UNSPECIFIED")
  ADD_STRINGPROP(SoundFilter, "Underwater")
  ADD_COLORPROP(TintColor, 255, 255, 0)
  ADD_COLORPROP(SurfaceColor1, 255, 255, 0)
  ADD_COLORPROP(SurfaceColor2, 255, 255, 0)
END_CLASS_PROPS(Water, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(CorrosiveFluid)
  ADD_STRINGPROP(SpriteSurfaceName, "Spr\\spr0001.spr")
  ADD_REALPROP(Viscosity, 0.035)
  ADD_REALPROP(Damage, 5)
  ADD_STRINGPROP(DamageType, "BURN")
  ADD_STRINGPROP(SoundFilter, "Underwater")
END_CLASS_PROPS(CorrosiveFluid, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(Ice)
  ADD_STRINGPROP(SpriteSurfaceName, "")
  ADD_REALPROP(Friction, 0)
  ADD_REALPROP(Damage, 0)
  ADD_STRINGPROP(DamageType, "UNSPECIFIED")
END_CLASS_PROPS(Ice, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(FreezingWater)
  ADD_STRINGPROP(SpriteSurfaceName, "Spr\\spr0001.spr")
  ADD_REALPROP(Viscosity, 0.035)
  ADD_REALPROP(Damage, 10)
  ADD_STRINGPROP(DamageType, "FREEZE")
  ADD_STRINGPROP(SoundFilter, "Underwater")
  ADD_COLORPROP(LightAdd, 0, 0, 0)
END_CLASS_PROPS(FreezingWater, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(PoisonGas)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 5)
  ADD_STRINGPROP(DamageType, "POISON")
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(PoisonGas, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(Electricity)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 20)
  ADD_STRINGPROP(DamageType, "ELECTROCUTE")
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(Electricity, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(EndlessFall)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 100000000)
  ADD_STRINGPROP(DamageType, "ENDLESS FALL")
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(EndlessFall, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(Wind)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 0)
  ADD_REALPROP(Friction, 0)
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(Wind, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(ColdAir)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 5)
  ADD_STRINGPROP(DamageType, "FREEZE")
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(ColdAir, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(Ladder)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Viscosity, 0.4)
  ADD_REALPROP(Damage, 0)
  ADD_BOOLPROP(ChromaKey, false)
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(Ladder, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(Weather)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Viscosity, 0)
  ADD_REALPROP(Friction, 1)
  ADD_REALPROP(Damage, 0)
  ADD_REALPROP(FogFarZ, 1500)
  ADD_REALPROP(FogNearZ, -500)
  ADD_COLORPROP(FogColor, 0, 0, 0)
  ADD_REALPROP(MaxViewDistance, 1000)
  ADD_LONGINTPROP_FLAG(RainProperties, 0, 0x20)
  ADD_BOOLPROP(LightRain, false)
  ADD_BOOLPROP(NormalRain, true)
  ADD_BOOLPROP(HeavyRain, false)
  ADD_LONGINTPROP_FLAG(SnowProperties, 0, 0x20)
  ADD_BOOLPROP(LightSnow, false)
  ADD_BOOLPROP(NormalSnow, true)
  ADD_BOOLPROP(HeavySnow, false)
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(Weather, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(Filter)
  ADD_REALPROP(Visible, 0)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 0)
  ADD_REALPROP(Friction, 0)
  ADD_REALPROP(Viscosity, 0)
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(Filter, &VolumeBrush_ClassRecord, 0)

BEGIN_CLASS_PROPS(SafteyNet)
  ADD_REALPROP(Visible, 0)
  ADD_BOOLPROP(ShowSurface, false)
  ADD_REALPROP(Damage, 0)
  ADD_REALPROP(Friction, 0)
  ADD_REALPROP(Viscosity, 0)
  DREV_VOLUME_SURFACE_PROPS
END_CLASS_PROPS(SafteyNet, &VolumeBrush_ClassRecord, 0)

int ObjectFilterNotVolumeBrush(ObjectHandle handle, void*) {
  // Returns 0 to leave an object out: a volume brush of whatever kind, a null handle, or anything
  // at all while there is no server. Other objects give 1.
  IKRServer* s = g_pKRServer;
  if (!handle || !s) return 0;
  return s->IsKindOf(s->GetObjectClass(handle), &VolumeBrush_ClassRecord) ? 0 : 1;
}

// ---- VolumeBrush ----

VolumeBrush::VolumeBrush(uint16_t containerCode, uint32_t extraFlags)
    : LevelObject<GameBase>(9), flagsToAdd_(0x21210000u | extraFlags), containerCode_(containerCode) {}

void VolumeBrush::ReadProps(ObjectCreateStruct*) {
  // Shared by the flag reads below, so a flag is copied only after its own read succeeds; without
  // that test a missing property would take the value of the flag read before it.
  bool on = false;
  if (ReadPropBool("Hidden", &on)) hidden_ = on;
  if (ReadPropBool("ShowSurface", &on)) showSurface_ = on;
  ReadPropVector("TintColor", &tintColor_);
  ReadPropVector("LightAdd", &lightAdd_);
  if (ReadPropBool("FogEnable", &on)) fogEnable_ = on;
  ReadPropReal("FogFarZ", &fogFarZ_);
  ReadPropReal("FogNearZ", &fogNearZ_);
  ReadPropColor("FogColor", &fogColor_);
  std::string text;
  // Empty text keeps the current damage type, whereas an empty SpriteSurfaceName is stored and so
  // clears the sprite.
  if (ReadPropText("DamageType", &text) && !text.empty()) damageType_ = DamageTypeFromName(text.c_str());
  if (ReadPropText("SpriteSurfaceName", &text, 127)) spriteSurfaceName_.Set(text.c_str());
  ReadPropReal("XScaleMin", &xScaleMin_);
  ReadPropReal("XScaleMax", &xScaleMax_);
  ReadPropReal("YScaleMin", &yScaleMin_);
  ReadPropReal("YScaleMax", &yScaleMax_);
  ReadPropReal("XScaleDuration", &xScaleDuration_);
  ReadPropReal("YScaleDuration", &yScaleDuration_);
  ReadPropReal("SurfaceHeight", &surfaceHeight_);
  ReadPropColor("SurfaceColor1", &surfaceColor1_);
  ReadPropColor("SurfaceColor2", &surfaceColor2_);
  ReadPropReal("Viscosity", &viscosity_);
  ReadPropReal("Friction", &friction_);
  ReadPropVector("Current", &current_);
  ReadPropReal("Damage", &damage_);
  ReadPropReal("SurfaceAlpha", &surfaceAlpha_);
  if (ReadPropBool("Additive", &on)) additive_ = on;
  if (ReadPropBool("Multiply", &on)) multiply_ = on;
  if (ReadPropBool("CanPlayMovementSounds", &on)) canPlayMovementSounds_ = on;
  int32_t polies = 0;
  // A negative count wraps to a large unsigned number, -1 to 4294967295, and MakeSurface later
  // caps it at 32767.
  if (ReadPropLong("NumSurfacePolies", &polies)) numSurfacePolies_ = static_cast<uint32_t>(polies);
  if (ReadPropText("SoundFilter", &text)) {
    const CSoundFilterMgr* filters = CSoundFilterMgr::Instance();
    // An unknown filter name or a missing filter manager leaves soundFilterId_ as it was.
    if (const SoundFilterRecord* r = filters ? filters->GetFilterByName(text.c_str()) : nullptr) soundFilterId_ = r->nId;
  }
}

void VolumeBrush::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind == CREATE_FROM_WORLD_FILE) ReadProps(ocs);
  if (!ocs) return;
  // Unlike the property read, these settings apply to each creation kind that comes with a create
  // struct. fileName is filled from the object's own name, cut to 127 characters, and the skin
  // names are emptied, so values given for them do not survive.
  ocs->flags |= flagsToAdd_;
  ocs->objectType = 9;
  std::snprintf(ocs->fileName, sizeof ocs->fileName, "%.127s", ocs->name);
  for (auto& skin : ocs->skinNames) skin[0] = 0;
  ocs->containerCode = containerCode_;
}

void VolumeBrush::WriteEffect(IKRMessage* msg) {
  GameMessageWriter w;
  // The effect id goes first, ahead of the body. The final false below goes with leaving
  // weatherFlags and maxViewDistance unset; Weather's version fills both and passes true.
  w.U8(sfxId_);
  VolumeBrushFX fx;
  fx.fogEnable = static_cast<uint8_t>(fogEnable_);
  fx.fogFarZ = fogFarZ_;
  fx.fogNearZ = fogNearZ_;
  fx.fogColor = fogColor_;
  fx.tintColor = tintColor_;
  fx.lightAdd = lightAdd_;
  fx.soundFilterId = soundFilterId_;
  fx.canPlayMovementSounds = static_cast<uint8_t>(canPlayMovementSounds_);
  WriteVolumeBrushFX(w, fx, false);
  w.WriteTo(msg);
}

void VolumeBrush::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // A restored brush skips this block: its flags, surface handle and clamped values come back
  // through OnLoad, and running MakeSurface again would create a second surface.
  if (kind != CREATE_RESTORED) {
    // A non-zero RemoveFilters removes a brush of whatever kind as it is created, not just the
    // Filter kind. The return after RemoveObject matters because the steps below use the handle.
    // When the variable is absent it is registered with 0 and the brush stays.
    HCONSOLEVAR remove = s->GetConsoleVar("RemoveFilters");
    if (!remove) {
      RegisterServerVar(s, "RemoveFilters", 0);
    } else if (s->GetVarValueFloat(remove) != 0) {
      s->PrintToConsole("Removing Filter: %s", s->GetObjectName(Self()));
      s->RemoveObject(Self());
      return;
    }
    if (IKRMessage* msg = s->StartSpecialEffectMessage(this)) {
      WriteEffect(msg);
      s->EndMessage(msg);
    }
    const ObjectHandle h = Self();
    // Kept so that a brush which starts hidden has flags for its first ON to restore.
    savedFlags_ = s->GetObjectFlags(h);
    // Bit 0x1 is the one that ON and OFF toggle: a shown brush gets 5 and a hidden one 4, added to
    // the bits already set.
    s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | (hidden_ ? 0x4u : 0x5u));
    if (showSurface_) {
      MakeSurface();
      SetNextUpdate(0.01f);
    }
    // Values from the level are forced into 0 to 1, so a Viscosity of 1.5 becomes 1 before
    // UpdatePhysics uses it.
    friction_ = std::clamp(friction_, 0.0f, 1.0f);
    viscosity_ = std::clamp(viscosity_, 0.0f, 1.0f);
  }
  if (spriteSurfaceName_.HasText()) s->CacheFile(2, spriteSurfaceName_.Text());
}

void VolumeBrush::MakeSurface() {
  IKRServer* s = g_pKRServer;
  const ServerClassRecord* grid = s ? s->GetClass("PolyGrid") : nullptr;
  // Without a PolyGrid class the brush still works, just with no surface object.
  if (!grid) return;
  const ObjectHandle h = Self();
  KRVector dims, pos;
  KRRotation rot;
  s->GetObjectDims(h, &dims);
  s->GetObjectPos(h, &pos);
  s->GetObjectRotation(h, &rot);
  lastPosition_ = pos;
  ObjectCreateStruct ocs;
  // The surface's center goes half of SurfaceHeight below pos.y + dims.y: with 100, 50 and a
  // height of 5 that is 147.5. OnUpdate repeats this sum, so the two must change together.
  ocs.pos = KRVector{pos.x, pos.y + dims.y - surfaceHeight_ / 2, pos.z};
  ocs.rotation = rot;
  BaseClass* object = s->CreateObject(grid, &ocs);
  if (!object) return;
  surfaceObject_ = object->GetHandle();
  if (!hidden_) s->SetObjectUserFlags(surfaceObject_, 1);
  PolyGridFXBody fx;
  fx.dims = KRVector{dims.x, surfaceHeight_, dims.z};
  fx.color1 = PackRGB565(surfaceColor1_);
  fx.color2 = PackRGB565(surfaceColor2_);
  std::snprintf(fx.texture, sizeof fx.texture, "%s", spriteSurfaceName_.Text());
  fx.xScaleMin = xScaleMin_, fx.xScaleMax = xScaleMax_, fx.yScaleMin = yScaleMin_, fx.yScaleMax = yScaleMax_;
  fx.xScaleDuration = xScaleDuration_, fx.yScaleDuration = yScaleDuration_;
  // The pan is 1 without a current and shifts with it: a current_.x of 50 gives 1.5 and -50 gives
  // 0.5.
  fx.xPan = 1 + current_.x * 0.01f;
  fx.yPan = 1 + current_.y * 0.01f;
  fx.alpha = surfaceAlpha_;
  // Capped before the cast to 16 bits, which would otherwise turn a count of 65536 into 0.
  fx.numPolies = static_cast<uint16_t>(std::min<uint32_t>(numSurfacePolies_, 0x7fff));
  fx.additive = static_cast<uint8_t>(additive_);
  fx.multiply = static_cast<uint8_t>(multiply_);
  fx.plasmaType = 1;
  fx.ringRate[0] = 50, fx.ringRate[1] = 10, fx.ringRate[2] = 30, fx.ringRate[3] = 20;
  if (IKRMessage* msg = s->StartSpecialEffectMessage(object)) {
    GameMessageWriter w;
    w.U8(SFX_POLYGRID);
    WritePolyGridFX(w, fx);
    w.WriteTo(msg);
    s->EndMessage(msg);
  }
}

void VolumeBrush::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s || hidden_) return;
  SetNextUpdate(surfaceObject_ ? 0.01f : 0.0f);
  if (!surfaceObject_) return;
  KRVector pos, dims;
  s->GetObjectPos(Self(), &pos);
  // Small moves are skipped, but lastPosition_ stays put meanwhile, so slow drift adds up: at
  // 0.0006 per update the first is ignored and the second, now 0.0012 away, moves the surface.
  if (std::fabs(pos.x - lastPosition_.x) <= 0.001f && std::fabs(pos.y - lastPosition_.y) <= 0.001f &&
      std::fabs(pos.z - lastPosition_.z) <= 0.001f)
    return;
  lastPosition_ = pos;
  s->GetObjectDims(Self(), &dims);
  const KRVector at{pos.x, pos.y + dims.y - surfaceHeight_ / 2, pos.z};
  s->SetObjectPos(surfaceObject_, &at);
}

void VolumeBrush::OnEngineMessage(uint32_t id, void* data, float argument) {
  // The cast is unchecked, so the test on id and argument is what ensures that data is read as a
  // ContainerPhysics; null data is ignored.
  if (id == MID_AFFECTPHYSICS && argument == 1.0f && data) UpdatePhysics(static_cast<ContainerPhysics*>(data));
}

void VolumeBrush::UpdateGravity(ContainerPhysics* record) {
  // Swaps the normal gravity for gravity_: the flag is cleared in the record so that both do not
  // act at once. An object without the flag is left alone, and a second call on the same record
  // adds nothing.
  if (!(record->flags & FLAG_GRAVITY)) return;
  record->flags &= ~static_cast<uint32_t>(FLAG_GRAVITY);
  record->acceleration.y += gravity_;
}

void VolumeBrush::UpdatePhysics(ContainerPhysics* record) {
  IKRServer* s = g_pKRServer;
  if (!s || hidden_ || !record || !record->object) return;
  const float dt = s->GetFrameTime();
  const ObjectHandle object = record->object;
  if (IsLiquid() && IsCharacter(object)) {
    if (auto* c = dynamic_cast<CCharacter*>(s->HandleToObject(object))) c->SetInLiquid();
  }
  if (!IsPlayer(object)) {
    const float speed = VectorMagnitude(record->velocity);
    // velocity / speed has length 1, so the drag has length viscosity_ * 5000 * dt, for example
    // 0.035 * 5000 * 0.02 = 3.5. A speed of 100 drops to 96.5 before the current is added; a speed
    // of 3 is below the drag, so just the current's share remains and the object is not thrown
    // backward. The speed > 1 test also keeps the division away from zero.
    if (viscosity_ > 0 && speed > 1) {
      const KRVector drag = record->velocity * (viscosity_ * 5000 * dt / speed);
      record->velocity = speed > VectorMagnitude(drag) ? current_ * dt + (record->velocity - drag) : current_ * dt;
    }
    if (IsLiquid()) UpdateGravity(record);
  }
  // damage_ works as a rate per second: 5 with a frame time of 0.02 sends 0.1 per call, about 5
  // over a second. A frame time of 0 sends nothing. Players take this damage too, although they
  // skip the drag above.
  if (damage_ > 0 && damage_ * dt != 0) {
    DamageRecord d;
    d.damageType = damageType_;
    d.damager = Self();
    d.amount = damage_ * dt;
    d.duration = 0.25f;
    d.Send(this, object, Self());
  }
}

void VolumeBrush::HandleTriggerText(const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = Self();
  if (SameWord(text, "ON") && hidden_) {
    s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | 0x1u);
    s->SetObjectFlags(h, savedFlags_);
    if (surfaceObject_) s->SetObjectUserFlags(surfaceObject_, s->GetObjectUserFlags(surfaceObject_) | 0x1u);
    hidden_ = 0;
  } else if (SameWord(text, "OFF") && !hidden_) {
    // Must come before the flags are set to 0. The !hidden_ test protects it as well: a second OFF
    // would store the zeroed flags, and the next ON would restore nothing.
    savedFlags_ = s->GetObjectFlags(h);
    s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) & ~0x1u);
    s->SetObjectFlags(h, 0);
    if (surfaceObject_) s->SetObjectUserFlags(surfaceObject_, s->GetObjectUserFlags(surfaceObject_) & ~0x1u);
    hidden_ = 1;
  }
}

void VolumeBrush::OnTrigger(ObjectHandle, const char* text) { HandleTriggerText(text); }

// OnSave and OnLoad walk the same list, so its order is the layout of the saved data; a line moved
// or added shifts the fields after it in existing saves.
template <class V, class Rec>
void VolumeBrush::SaveFields(V& v, Rec& self) {
  v.obj(self.surfaceObject_);
  for (auto* d : {&self.current_, &self.surfaceColor1_, &self.surfaceColor2_, &self.lastPosition_, &self.fogColor_})
    v.vec(*d);
  v.str(self.spriteSurfaceName_);
  for (auto* f : {&self.viscosity_, &self.friction_, &self.damage_, &self.surfaceHeight_, &self.gravity_,
                  &self.xScaleMin_, &self.xScaleMax_, &self.yScaleMin_, &self.yScaleMax_, &self.xScaleDuration_,
                  &self.yScaleDuration_, &self.fogFarZ_, &self.fogNearZ_, &self.surfaceAlpha_})
    v.f32(*f);
  v.u32(self.numSurfacePolies_);
  v.u32(self.flagsToAdd_);
  v.u32(self.savedFlags_);
  // No damage type (-1) travels as 255.
  v.u8(self.damageType_);
  v.u8(self.containerCode_);
  for (auto* f : {&self.showSurface_, &self.fogEnable_, &self.hidden_}) v.flag(*f);
  v.u8(self.soundFilterId_);
  v.flag(self.canPlayMovementSounds_);
}

void VolumeBrush::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void VolumeBrush::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Turns the byte back into the -1 that was saved, which makes 255 unusable as a real damage
  // type.
  if (damageType_ == 255) damageType_ = -1;
}

// ---- Ladder ----

void Ladder::UpdatePhysics(ContainerPhysics* record) {
  // Replaces the base version rather than adding to it, so a ladder applies no drag, gravity
  // change or damage here. It reports characters alone, and a hidden ladder reports nobody.
  IKRServer* s = g_pKRServer;
  if (!s || hidden_ || !record || !record->object || !IsCharacter(record->object)) return;
  if (auto* c = dynamic_cast<CCharacter*>(s->HandleToObject(record->object))) c->SetOnLadder();
}

// ---- Weather ----

Weather::Weather() : VolumeBrush(11) { sfxId_ = SFX_WEATHER; }

void Weather::ReadProps(ObjectCreateStruct* ocs) {
  VolumeBrush::ReadProps(ocs);
  weatherFlags_ = 0;
  // The position in this list is the bit number: LightRain is 1, NormalRain 2, HeavyRain 4,
  // LightSnow 8, NormalSnow 16 and HeavySnow 32. NormalRain and NormalSnow together give 2 | 16 =
  // 18; nothing here makes the choices exclude each other.
  const char* names[] = {"LightRain", "NormalRain", "HeavyRain", "LightSnow", "NormalSnow", "HeavySnow"};
  for (int i = 0; i < 6; ++i) {
    bool on = false;
    if (ReadPropBool(names[i], &on) && on) weatherFlags_ |= 1u << i;
  }
  ReadPropReal("MaxViewDistance", &maxViewDistance_);
}

void Weather::WriteEffect(IKRMessage* msg) {
  GameMessageWriter w;
  w.U8(sfxId_);
  VolumeBrushFX fx;
  // Repeats the fields of VolumeBrush::WriteEffect instead of calling it, so a field added there
  // must be added here as well. sfxId_ is SFX_WEATHER, set by the constructor.
  fx.fogEnable = static_cast<uint8_t>(fogEnable_);
  fx.fogFarZ = fogFarZ_;
  fx.fogNearZ = fogNearZ_;
  fx.fogColor = fogColor_;
  fx.tintColor = tintColor_;
  fx.lightAdd = lightAdd_;
  fx.soundFilterId = soundFilterId_;
  fx.canPlayMovementSounds = static_cast<uint8_t>(canPlayMovementSounds_);
  fx.weatherFlags = weatherFlags_;
  fx.maxViewDistance = maxViewDistance_;
  WriteVolumeBrushFX(w, fx, true);
  w.WriteTo(msg);
}
