/*
 * Builds the level's model props and gives them damage, destruction, sounds and animation. At
 * pre-create the properties are read into members and flag masks, and the first initial update
 * applies them to the engine object; a restored object skips that step and takes its state from
 * the save. CDestructibleModel is attached to Prop as an aggregate and turns a fatal hit into
 * spawned objects, debris, a weapon shot and removal. PropType then overwrites what Prop read with
 * a named record, while Alarm and ZipHook preset members that Prop applies later. Save and load
 * walk the same field list, so their order must match.
 */
#include "drev/server/objects/props.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common_services.h"
#include "drev/shared/debris_mgr.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/prop_type_mgr.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"
#include "drev/server/save_or_load.h"

// ---- Class records ----

BEGIN_CLASS_PROPS(Prop)
  DREV_DAMAGE_GROUP_PROPS
  ADD_REALPROP_FLAG(Mass, 2000, 0x40)
  ADD_LONGINTPROP_FLAG(ExplosionProperties, 0, 0xa0)
  ADD_BOOLPROP_FLAG(CreateExplosion, false, 0x80)
  ADD_LONGINTPROP_FLAG(WeaponId, 0, 0x80)
  ADD_BOOLPROP_FLAG(FireAlongForward, false, 0x80)
  ADD_REALPROP_FLAG(DamageFactor, 1, 0x80)
  ADD_STRINGPROP_FLAG(Spawn, "", 0x80)
  ADD_STRINGPROP_FLAG(DebrisType, "", 0x20000)
  ADD_STRINGPROP_FLAG(SurfaceOverride, "", 0x20000)
  ADD_STRINGPROP_FLAG(Filename, "", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "", 0x4000)
  ADD_VECTORPROP_VAL_FLAG(Scale, 0, 0, 0, 0)
  ADD_BOOLPROP(Visible, true)
  ADD_BOOLPROP(Solid, false)
  ADD_BOOLPROP(Gravity, false)
  ADD_BOOLPROP(Shadow, false)
  ADD_BOOLPROP(MoveToFloor, true)
  ADD_BOOLPROP(DetailTexture, false)
  ADD_BOOLPROP(Chrome, false)
  ADD_REALPROP(Alpha, 1)
  ADD_COLORPROP(ObjectColor, 255, 255, 0)
  ADD_BOOLPROP(ChromaKey, false)
  ADD_BOOLPROP(Additive, false)
  ADD_BOOLPROP(Multiply, false)
  ADD_BOOLPROP(RayHit, true)
  ADD_STRINGPROP_FLAG(TouchSound, "", 0x4000)
  ADD_REALPROP_FLAG(TouchSoundRadius, 500, 0x2)
  ADD_STRINGPROP_FLAG(DetailLevel, "Low", 0x20000)
END_CLASS_PROPS(Prop, &GameBase_ClassRecord, 0)

namespace {

// PropType declares Prop's properties again, hidden from the editor (flag 0x1), with "Type"
// in place of "DetailLevel".
struct PropTypeTable {
  // Must outlive the class record, which keeps a raw pointer into this vector; nothing may be
  // added once the table is built.
  std::vector<ClassPropertyRecord> props;
  PropTypeTable() {
    props.push_back(Prop_Props[0]);  // the placeholder
    for (int i = 0; i < Prop_ClassRecord.propertyCount; ++i) {
      ClassPropertyRecord p = Prop_ClassRecord.properties[i];
      // Copied before the branches below, one of which replaces p as a whole.
      const std::string name = p.name;
      if (name == "DetailLevel") {
        p = ClassPropertyRecord{"Type", PT_STRING, {0, 0, 0}, "", 0x20014};
      } else if (name == "Scale") {
        p.flags = 0;
      } else if (name == "Filename" || name == "Skin") {
        p.flags = 0x1;
      } else if (name == "TouchSound") {
        p.flags = 0x4001;
      } else {
        // The remaining properties keep their own flags and gain the hidden bit, whereas the
        // branches above set the flags outright.
        p.flags |= 0x1;
      }
      props.push_back(p);
    }
  }
};
// A function-local static is built at the first call, so the table is complete when the
// initialiser of PropType_ClassRecord asks for its size and data. Both calls there get the same
// table.
const PropTypeTable& PropTypeProps() {
  static const PropTypeTable table;
  return table;
}

}  // namespace

// The placeholder at index 0 is left out of both values: the count is size() - 1 and the pointer
// starts at data() + 1. With 30 copied properties the vector holds 31 entries and the record
// reports 30.
const ServerClassRecord PropType_ClassRecord = {"PropType",
                                                &Prop_ClassRecord,
                                                0,
                                                &ServerClassOps<PropType>::Construct,
                                                &ServerClassOps<PropType>::Destruct,
                                                nullptr,
                                                static_cast<int32_t>(PropTypeProps().props.size() - 1),
                                                PropTypeProps().props.data() + 1,
                                                sizeof(PropType)};
static ServerClassRegistrar PropType_Registrar(&PropType_ClassRecord);

// Properties redeclared with flag 0x1 are hidden in the editor, which pins them to the defaults
// given here, such as Solid false and MoveToFloor false. Shadow is redeclared without it and stays
// open to the level.
BEGIN_CLASS_PROPS(Alarm)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\Alarm.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\Alarm.dtx", 0x4000)
  ADD_VECTORPROP_VAL_FLAG(Scale, 0, 0, 0, 0x1)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Solid, false, 0x1)
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)
  ADD_BOOLPROP(Shadow, false)
  ADD_BOOLPROP_FLAG(MoveToFloor, false, 0x1)
  ADD_REALPROP_FLAG(Alpha, 1, 0x1)
  ADD_BOOLPROP(PlayerUsable, false)
  ADD_STRINGPROP_FLAG(ActivateTarget, "", 0x2000)
  ADD_STRINGPROP(ActivateMessage, "")
END_CLASS_PROPS(Alarm, &Prop_ClassRecord, 0)

BEGIN_CLASS_PROPS(ZipHook)
  DREV_PROP_DAMAGE_PROPS(false, true)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\ZipHook.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\ZipHook.dtx", 0x4000)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)
  ADD_BOOLPROP_FLAG(Solid, true, 0x1)
  ADD_BOOLPROP_FLAG(RayHit, false, 0x1)
  ADD_BOOLPROP_FLAG(MoveToFloor, false, 0x1)
  ADD_REALPROP_FLAG(Alpha, 1, 0x1)
  ADD_BOOLPROP_FLAG(Additive, false, 0x1)
  ADD_BOOLPROP_FLAG(Multiply, false, 0x1)
END_CLASS_PROPS(ZipHook, &Prop_ClassRecord, 0)

namespace {

// Copies at most 127 characters, or size - 1 if that is less, and adds the terminator. A text of
// 200 characters for a field of 64 is cut to 127, then to 63, with the zero at index 63. The size
// must be at least 1, since size - 1 would wrap at 0.
void CopyCreateText(char* field, size_t size, const char* text) {
  size_t n = std::strlen(text);
  if (n > 127) n = 127;
  if (n >= size) n = size - 1;
  std::memcpy(field, text, n);
  field[n] = 0;
}

uint32_t SetOrClear(uint32_t word, uint32_t bits, bool on) { return on ? (word | bits) : (word & ~bits); }

}  // namespace

// ---- CDestructibleModel ----

void CDestructibleModel::ReadModelProperties() {
  // Each read below changes its field only if the property is found, so the member's default
  // stands otherwise.
  GetDebrisTypeProp(&debrisId);
  bool on = false;
  if (ReadPropBool("CreateExplosion", &on)) createExplosion = on;
  int32_t id = 0;
  // Only the low byte is kept: a property value of 258 would become weapon 2.
  if (ReadPropLong("WeaponId", &id)) weaponId = static_cast<uint8_t>(id & 0xFF);
  if (ReadPropBool("FireAlongForward", &on)) fireAlongForward = on;
  spawn.ReadProp("Spawn");
  surfaceOverride.ReadProp("SurfaceOverride");
  ReadPropReal("DamageFactor", &damageFactor);
}

// Finds the object's surface type and stores it in the user flags. A world model takes the surface
// named by SurfaceOverride, or else the one a ray finds on its front; other objects take the
// surface of their debris record, or 0 without one.
void CDestructibleModel::SetSurfaceUserFlags(BaseClass* owner) {
  IKRServer* s = g_pKRServer;
  if (!s || !owner) return;
  const ObjectHandle h = owner->GetHandle();
  const uint32_t kept = s->GetObjectUserFlags(h);
  int32_t surface = 0;
  if (s->GetObjectType(h) == OT_WORLDMODEL) {
    const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
    const SurfaceRecord* named =
        surfaces && surfaceOverride.HasText() ? surfaces->GetSurfaceByName(surfaceOverride.Text()) : nullptr;
    // An unknown name and a record of type 0 both fall through to the ray.
    if (named && named->eType != 0) {
      surface = named->eType;
    } else {
      KRVector pos, dims, right, up, forward;
      KRRotation rot;
      s->GetObjectPos(h, &pos);
      s->GetObjectRotation(h, &rot);
      s->GetObjectDims(h, &dims);
      s->GetRotationAxes(rot, right, up, forward);
      // The ray starts outside the object, on its forward axis, and runs back to its centre. With
      // dims of 10, 40 and 5 it starts 41 units out, so it can enter through the front face.
      const float reach = std::max({dims.x, dims.y, dims.z}) + 1.0f;
      IntersectQuery query;
      query.from = KRVector{pos.x + forward.x * reach, pos.y + forward.y * reach, pos.z + forward.z * reach};
      query.to = pos;
      query.flags = 7;
      IntersectInfo info;
      // Something else standing in the way may be hit first; its surface must not be taken for
      // this object's, so the type then stays 0.
      if (s->IntersectSegment(&query, &info) && info.object == h) surface = GetSurfaceTypeFromIntersection(info);
    }
  } else {
    const CDebrisMgr* debris = CDebrisMgr::Instance();
    const DebrisRecord* record = debris ? debris->GetDebris(debrisId) : nullptr;
    surface = record ? record->nSurfaceId : 0;
  }
  s->SetObjectUserFlags(h, kept | SurfaceToUserFlags(surface));
  // The flags recorded here are the ones that HIDDEN 0 gives back in HandleWords.
  savedFlags = s->GetObjectFlags(h);
}

// Passes engine messages on to CDestructible and adds the model's own work around it. Properties
// and saved fields are handled before the base class, the surface flags after it. The initial
// update returns from inside its case because the base has already run there; falling out of the
// switch would run it twice.
uint32_t CDestructibleModel::HandleEngineMessage(BaseClass* owner, uint32_t id, void* data, float argument) {
  switch (id) {
    case MID_PRECREATE:
      if (HasCreationProperties(CreateKindOf(argument))) ReadModelProperties();
      break;
    case MID_INITIALUPDATE: {
      const uint32_t result = CDestructible::HandleEngineMessage(owner, id, data, argument);
      // A restored object has savedFlags from its save. Running this again would overwrite them
      // with the current flags, which are 0 for an object saved while hidden.
      if (CreateKindOf(argument) != CREATE_RESTORED) SetSurfaceUserFlags(owner);
      return result;
    }
    case MID_SAVEOBJECT:
    case MID_LOADOBJECT: SaveOrLoad(*this, id, data, argument, &CDestructibleModel::Save, &CDestructibleModel::Load); break;
    default: break;
  }
  return CDestructible::HandleEngineMessage(owner, id, data, argument);
}

uint32_t CDestructibleModel::HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t id,
                                                 IKRMessage* msg) {
  // The base class goes first, so that IsDead below already reflects the damage of this very
  // message.
  const uint32_t result = CDestructible::HandleObjectMessage(owner, sender, id, msg);
  if (id == MID_TRIGGER && !IsDead()) {
    // The words are handled only while the object lives: a destroyed one that stays in the level
    // no longer fires or hides.
    HandleWords(owner, ReadTriggerText(msg));
  } else if (id == MID_DAMAGE && IsDead() && !destroyed) {
    // The destroyed mark lets this happen once, however many damage messages reach the dead
    // object; it is saved, so the rule also holds after a restore.
    Destroy(owner);
  }
  return result;
}

void CDestructibleModel::HandleWords(BaseClass* owner, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s || !owner) return;
  const ObjectHandle h = owner->GetHandle();
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("FIRE")) {
      FireWeapon(owner, c.Arg(1));
    } else if (c.Is("HIDDEN") && c.Has(1)) {
      switch (c.Switch(1)) {
        case 1:
          // Hiding clears every object flag and makes the object immune, so the two damage
          // settings are put aside first for HIDDEN 0 to restore.
          savedCanDamage = canDamage_;
          savedNeverDestroy = neverDestroy_;
          neverDestroy_ = true;
          canDamage_ = false;
          s->SetObjectFlags(h, 0);
          break;
        case 0:
          canDamage_ = savedCanDamage != 0;
          neverDestroy_ = savedNeverDestroy != 0;
          // FLAG_VISIBLE is added because the recorded flags may lack it.
          s->SetObjectFlags(h, savedFlags | FLAG_VISIBLE);
          break;
        default: s->SetObjectFlags(h, s->GetObjectFlags(h)); break;
      }
    }
  });
}

// Runs the effects of the destruction in a fixed order: spawned object, debris effect, world model
// debris, weapon shot, then removal. The position and rotation are read first, and the removal
// comes last because the steps before it still work through the object's handle.
void CDestructibleModel::Destroy(BaseClass* owner) {
  IKRServer* s = g_pKRServer;
  if (!s || !owner) return;
  const ObjectHandle h = owner->GetHandle();
  KRVector pos;
  KRRotation rot;
  s->GetObjectPos(h, &pos);
  s->GetObjectRotation(h, &rot);
  // Marked first: what the destruction sets off may damage this object again.
  destroyed = 1;
  if (spawn.HasText()) {
    std::string text = spawn.Text();
    // Caps the spawn text at 255 characters; the rest is dropped.
    if (text.size() > 255) text.resize(255);
    SpawnObject(text.c_str(), pos, rot);
  }
  const CDebrisMgr* debris = CDebrisMgr::Instance();
  if (debris && debris->GetDebris(debrisId)) CreateDebrisFX(pos, &deathDir_, debrisId);
  LaunchWorldModelDebris(owner);
  // Without a target name the shot goes down or along the forward axis and leaves the object's
  // rotation alone.
  if (createExplosion) FireWeapon(owner, nullptr);
  if (removeWhenDestroyed) s->RemoveObject(h);
}

// Starts the debris pieces that belong to this object by name. For an object called Crate it looks
// for CrateDebris0, CrateDebris1 and so on, and stops at the first number nobody has, so the
// numbering must begin at 0 without gaps. Several pieces may share a number, up to 32 of them.
void CDestructibleModel::LaunchWorldModelDebris(BaseClass* owner) {
  IKRServer* s = g_pKRServer;
  const std::string name = s->GetObjectName(owner->GetHandle());
  // Without a name the search would be for plain Debris0, which belongs to no object in
  // particular.
  if (name.empty()) return;
  for (int k = 0;; ++k) {
    char debrisName[160];
    std::snprintf(debrisName, sizeof debrisName, "%sDebris%d", name.c_str(), k);
    ObjectHandle found[32];
    ObjectHandleArray list{found, 32, 0};
    s->FindNamedObjects(debrisName, list, nullptr, 32);
    if (list.count == 0) break;
    for (uint32_t i = 0; i < list.count; ++i) {
      if (!IsKindOf(found[i], "WorldModelDebris")) continue;
      BaseClass* object = s->HandleToObject(found[i]);
      if (!object) break;
      // Each piece gets its own random throw: up to 200 units sideways in either direction, and
      // upwards by at least 100.
      const KRVector velocity{GetRandomFloat(-200, 200), GetRandomFloat(100, 300), GetRandomFloat(-200, 200)};
      const KRVector spin{GetRandomFloat(-1, 1), GetRandomFloat(-1, 1), GetRandomFloat(-1, 1)};
      if (auto* debris = dynamic_cast<IWorldModelDebris*>(object)) debris->Start(velocity, spin);
    }
  }
}

// One shot of the object's weapon from a weapon inventory of its own, made for the shot:
// along the object's forward axis (straight down unless FireAlongForward), or at the first
// object of the target name, which the object then faces.
void CDestructibleModel::FireWeapon(BaseClass* owner, const char* targetName) {
  IKRServer* s = g_pKRServer;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!s || !owner) return;
  const ObjectHandle h = owner->GetHandle();
  // The inventory is a local, so the weapon pointer taken from it below is valid only until this
  // method returns.
  CWeapons inventory;
  if (!inventory.Init(h, 0)) return;
  inventory.ObtainWeapon(weaponId, CWeapons::kDefaultAmmo, -1, false);
  inventory.ChangeWeapon(weaponId);
  CWeapon* weapon = inventory.GetCurrentWeapon();
  if (!weapon || !weapons || !weapons->GetWeapon(weapon->GetWeaponId())) return;
  inventory.SetAmmo(weapon->GetAmmoId(), -1);
  weapon->SetDamageFactor(damageFactor);
  // The shot is timed 0 and the weapon is new: its last shot is put one fire delay back, or
  // the fire-rate gate would refuse every weapon with a delay and the object would never fire.
  const WeaponRecord* record = weapon->GetWeaponRecord();
  // The unsigned subtraction wraps on purpose. With a delay of 500 the stored time is 4294966796,
  // and 0 minus that wraps back to an elapsed time of 500.
  weapon->SetLastFireTime(0u - static_cast<uint32_t>(record && record->nFireDelay > 0 ? record->nFireDelay : 0));

  KRVector pos, right, up, forward;
  KRRotation rot;
  s->GetObjectPos(h, &pos);
  s->GetObjectRotation(h, &rot);
  s->GetRotationAxes(rot, right, up, forward);
  KRVector direction = forward;
  if (!fireAlongForward) {
    // The override belongs to FireAlongForward being off, not to the downward direction: it stays
    // in force even if a target below changes the direction.
    weapon->SetLifetimeOverride(0);
    direction = KRVector{0, -1, 0};
  }
  if (targetName && targetName[0]) {
    ObjectHandle found[32];
    ObjectHandleArray list{found, 32, 0};
    s->FindNamedObjects(targetName, list, nullptr, 32);
    // A name that finds nothing keeps the direction chosen above, and the shot is still fired.
    if (list.count > 0) {
      KRVector at;
      s->GetObjectPos(found[0], &at);
      direction = KRVector{at.x - pos.x, at.y - pos.y, at.z - pos.z};
      const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
      // Scales the direction to length 1; an offset of 30, 0, 40 has length 50 and becomes 0.6, 0,
      // 0.8. The check avoids dividing by zero when the target sits at the object's own position.
      if (length > 0.00001f) direction = KRVector{direction.x / length, direction.y / length, direction.z / length};
      KRRotation facing;
      s->GetMathInterface()->RotationFromForwardUp(facing, direction, KRVector{0, 1, 0});
      s->SetObjectRotation2(h, &facing);
    }
  }
  WeaponFireInfo info;
  info.firedFrom = h;
  info.direction = direction;
  info.firePosition = pos;
  info.flashPosition = pos;
  info.seed = 0;
  info.timestamp = 0;
  info.spreadUp = 1.0f;
  info.spreadRight = 1.0f;
  weapon->DoFire(info);
}

// The one list serves both the writer and the reader, so saving and loading cannot drift apart.
// The order and the widths are the save format: moving, adding or resizing a field makes existing
// saves unreadable.
template <class V, class Rec>
void CDestructibleModel::SaveFields(V& v, Rec& self) {
  v.str(self.surfaceOverride);
  v.str(self.spawn);
  v.f32(self.damageFactor);
  v.u8(self.destroyed);
  v.u8(self.debrisId);
  v.u8(self.fireAlongForward);
  v.u8(self.createExplosion);
  v.u8(self.weaponId);
  v.u8(self.savedCanDamage);
  v.u8(self.savedNeverDestroy);
  v.u32(self.savedFlags);
}

void CDestructibleModel::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CDestructibleModel::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Prop ----

Prop::Prop() : LevelObject(OT_MODEL) { AddAggregate(&damage_); }

Prop::~Prop() {
  // The prop holds the handle of its touch sound and ends it here, so the sound does not outlast
  // the object.
  if (touchSoundHandle_ && g_pKRServer) g_pKRServer->KillSound(touchSoundHandle_);
  touchSoundHandle_ = 0;
}

// Only gathers values: flags go into flagsToAdd_ and flags2ToAdd_, and InitialUpdate or PropType
// brings them to the object. A property that is off leaves its bits alone instead of clearing
// them. The colour is still in the range 0 to 255 at this point.
void Prop::PreCreate(ObjectCreateStruct*, int kind) {
  float real = 0;
  bool on = false;
  if (ReadPropReal("Alpha", &real)) alpha_ = real;
  KRVector colour;
  if (ReadPropColor("ObjectColor", &colour)) red_ = colour.x, green_ = colour.y, blue_ = colour.z;
  if (ReadPropBool("MoveToFloor", &on)) moveToFloor_ = on;
  KRVector scale;
  if (ReadPropVector("Scale", &scale)) scale_ = scale;
  if (ReadPropBool("Chrome", &on) && on) flagsToAdd_ |= 0x20;
  if (ReadPropBool("DetailTexture", &on) && on) flagsToAdd_ |= 0x8;
  if (ReadPropBool("Additive", &on) && on) flags2ToAdd_ |= 0x4, flagsToAdd_ |= 0x280;
  if (ReadPropBool("Multiply", &on) && on) flags2ToAdd_ |= 0x8, flagsToAdd_ |= 0x280;
  if (ReadPropBool("RayHit", &on) && on) flagsToAdd_ |= 0x11000;
  std::string text;
  ReadPropText("DetailLevel", &text);  // read and ignored
  if (ReadPropText("TouchSound", &text) && !text.empty()) {
    touchSound_.Set(text.c_str());
    // Touch messages have to be requested from the engine, which is done only for props that have
    // a sound to play.
    flagsToAdd_ |= FLAG_TOUCH_NOTIFY;
  }
  if (ReadPropReal("TouchSoundRadius", &real)) touchSoundRadius_ = real;
  (void)kind;
}

// Applies what pre-create gathered. It must run once per object, because the colour is scaled in
// place; restored objects therefore skip it.
void Prop::InitialUpdate(int) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = GetHandle();
  // The flags are merged with those already on the object, so bits set elsewhere survive.
  s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | userFlagsToAdd_);
  s->SetObjectFlags(h, s->GetObjectFlags(h) | flagsToAdd_);
  if (CommonServices* services = s->GetCommonServices()) {
    services->SetObjectFlags(h, 1, services->GetObjectFlags(h, 1) | flags2ToAdd_, 0xFFFFFFFFu);
  }
  // Brings the colour from 0 to 255 down to 0 to 1, so 255 becomes 1 and 51 becomes 0.2. Alpha is
  // on that scale already and is not divided.
  red_ /= 255.0f, green_ /= 255.0f, blue_ /= 255.0f;
  s->SetObjectColor(h, red_, green_, blue_, alpha_);
  const uint32_t world = s->GetAnimIndex(h, "World");
  // Chosen before the dims are read, since these come from the current animation. A model without
  // the World animation keeps the one it has.
  if (world != 0xFFFFFFFFu) s->SetModelAnimation(h, world);
  s->SetObjectScale(h, &scale_);
  KRVector dims;
  s->GetModelAnimDims(h, &dims, s->GetModelAnimation(h));
  // The animation's dims are unscaled: 10, 20, 10 at a scale of 2 on each axis gives a box of 20,
  // 40, 20.
  const KRVector scaled{dims.x * scale_.x, dims.y * scale_.y, dims.z * scale_.z};
  s->SetObjectDims(h, &scaled);
  // Asks for an update almost at once; the drop to the floor itself happens in OnUpdate.
  if (moveToFloor_) SetNextUpdate(0.001f);
  // A default set by a derived class, once found by name, replaces the debris id read from the
  // properties. An unknown name changes nothing.
  if (defaultDebris_ && defaultDebris_[0]) {
    const CDebrisMgr* debris = CDebrisMgr::Instance();
    if (const DebrisRecord* record = debris ? debris->GetDebrisByName(defaultDebris_) : nullptr)
      damage_.debrisId = record->nId;
  }
}

// Plays the touch sound, one at a time: touches that arrive while it is still playing are ignored.
void Prop::Touched(ObjectHandle toucher) {
  IKRServer* s = g_pKRServer;
  if (!s || !toucher || !touchSound_.IsSet()) return;
  if (touchSoundHandle_) {
    uint32_t done = 0;
    // A failed query counts as finished. Otherwise a handle the engine no longer knows would
    // silence the prop for good.
    if (s->IsSoundDone(touchSoundHandle_, &done) != KR_OK || done) {
      s->KillSound(touchSoundHandle_);
      touchSoundHandle_ = 0;
    }
  }
  if (touchSoundHandle_ || !touchSound_.HasText()) return;
  KRVector pos;
  s->GetObjectPos(GetHandle(), &pos);
  touchSoundHandle_ = PlayLevelSound(pos, touchSound_.Text(), touchSoundRadius_, 0, 0x30, 100, 1.0f);
}

// The colour travels as one vector of the three components.
template <class V, class Rec>
void Prop::SaveFields(V& v, Rec& self, KRVector& colour) {
  v.f32(self.alpha_);
  v.u8(self.moveToFloor_);
  v.u8(self.firstUpdate_);
  v.str(self.touchSound_);
  v.vec(self.scale_);
  v.vec(colour);
}

void Prop::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  // The writer needs a variable to refer to, so the three members are gathered in a temporary;
  // Load does the reverse.
  KRVector colour{red_, green_, blue_};
  SaveFields(w, *this, colour);
}

void Prop::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  KRVector colour;
  SaveFields(r, *this, colour);
  // The saved colour was already scaled by InitialUpdate, so it goes back as it is, without
  // another division by 255.
  red_ = colour.x, green_ = colour.y, blue_ = colour.z;
  IKRServer* s = g_pKRServer;
  const uint32_t version = s ? s->GetRestoreVersion() : 0;
  // Without a server the version is 0, which fails the range check, so s is not used when it is
  // null.
  if (version >= 1 && version <= 8) s->SetObjectColor(GetHandle(), red_, green_, blue_, alpha_);
}

void Prop::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (HasCreationProperties(kind)) PreCreate(ocs, kind);
  // An object made from a property string gets FLAG_VISIBLE whatever its properties say. This
  // comes after PreCreate and only adds a bit.
  if (kind == CREATE_FROM_PROPERTY_STRING) flagsToAdd_ |= FLAG_VISIBLE;
}

// After GameBase's: objects lighter than the player are pushed by it.
void Prop::AfterPreCreate(ObjectCreateStruct* ocs, int) {
  IKRServer* s = g_pKRServer;
  if (ocs) {
    ocs->flags |= 0x8000080;
    const CModelButeMgr* models = CModelButeMgr::Instance();
    // Strictly heavier: a prop with exactly the player's mass does not get the 0x8000 bit.
    if (models && models->GetModelMass(models->FindModel("Player")) > damage_.GetMass()) ocs->flags |= 0x8000;
  }
  if (s && touchSound_.HasText()) s->CacheFile(3, touchSound_.Text());
}

void Prop::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) InitialUpdate(kind);
}

void Prop::OnUpdate() {
  // firstUpdate_ is part of the save, so a prop that has already dropped is not moved again after
  // a restore.
  if (firstUpdate_ && moveToFloor_) {
    firstUpdate_ = 0;
    MoveObjectToFloor(GetHandle());
  }
}

// Handles ANIM and ANIMLOOP, each with an animation name; commands without an argument are passed
// over. An unknown name keeps the current animation, but the looping setting has changed by then.
void Prop::HandleTriggerMsg(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = GetHandle();
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    const bool loop = c.Is("ANIMLOOP");
    if (!(loop || c.Is("ANIM")) || !c.Has(1)) return;
    s->SetModelLooping(h, loop ? 1 : 0);
    const uint32_t animation = s->GetAnimIndex(h, c.Arg(1));
    if (animation != 0xFFFFFFFFu) s->SetModelAnimation(h, animation);
  });
}

// ---- PropType ----

uint32_t PropType::HandleEngineMessage(uint32_t id, void* data, float argument) {
  // Prop reads its properties first, so that the type's values, set afterwards, win over them.
  const uint32_t result = Prop::HandleEngineMessage(id, data, argument);
  if (id == MID_PRECREATE && HasCreationProperties(CreateKindOf(argument)))
    SetupFromPropType(static_cast<ObjectCreateStruct*>(data));
  return result;
}

// Copies a named type record over the prop's members and into the create struct. With no type
// name, an unknown type or a record without a model file it returns before changing anything, and
// the prop keeps what its own properties gave it.
void PropType::SetupFromPropType(ObjectCreateStruct* ocs) {
  std::string type;
  if (!ReadPropText("Type", &type) || type.empty()) return;
  const CPropTypeMgr* types = CPropTypeMgr::Instance();
  const PropTypeRecord* r = types ? types->GetPropType(type.c_str()) : nullptr;
  if (!r || !r->fileName[0]) return;
  if (ocs) {
    CopyCreateText(ocs->fileName, sizeof ocs->fileName, r->fileName);
    IKRServer* s = g_pKRServer;
    CommonServices* services = s ? s->GetCommonServices() : nullptr;
    CommandParseRecord parse(r->skins);
    // Takes one skin per parsed command, up to four. A command that yields no word does not use up
    // a slot, so the skins stay packed from slot 0.
    for (size_t slot = 0; services && slot < 4 && services->Parse(&parse) == KR_OK;) {
      if (parse.argc >= 1) CopyCreateText(ocs->skinNames[slot++], sizeof ocs->skinNames[0], parse.argv[0]);
    }
  }
  touchSoundRadius_ = static_cast<float>(r->touchSoundRadius);
  red_ = r->colour.x, green_ = r->colour.y, blue_ = r->colour.z;
  moveToFloor_ = r->moveToFloor != 0;
  alpha_ = r->alpha;
  // A scale other than 1, 1, 1 was set for this object and takes precedence over the type's.
  if (scale_ == KRVector{1, 1, 1}) scale_ = r->scale;
  // From here the record decides both ways: a setting that is off in the type also clears a bit
  // that the properties had added.
  flagsToAdd_ = SetOrClear(flagsToAdd_, FLAG_VISIBLE, r->visible);
  flagsToAdd_ = SetOrClear(flagsToAdd_, FLAG_SOLID, r->solid);
  flagsToAdd_ = SetOrClear(flagsToAdd_, FLAG_GRAVITY, r->gravity);
  flagsToAdd_ = SetOrClear(flagsToAdd_, FLAG_SHADOW, r->shadow);
  flagsToAdd_ = SetOrClear(flagsToAdd_, 0x20, r->chrome);
  flagsToAdd_ = SetOrClear(flagsToAdd_, 0x8, r->detailTexture);
  flagsToAdd_ = SetOrClear(flagsToAdd_, 0x11000, r->rayHit);
  // Additive and multiply share bit 0x80, so it is only added. Clearing it for a type that is
  // additive but not multiply would undo the additive step.
  if (r->additive) flagsToAdd_ |= 0x80;
  flags2ToAdd_ = SetOrClear(flags2ToAdd_, 0x4, r->additive);
  if (r->multiply) flagsToAdd_ |= 0x80;
  flags2ToAdd_ = SetOrClear(flags2ToAdd_, 0x8, r->multiply);
  flags2ToAdd_ = SetOrClear(flags2ToAdd_, 0x2, r->chromaKey);
  if (r->touchSound[0]) {
    touchSound_.Set(r->touchSound);
    flagsToAdd_ |= FLAG_TOUCH_NOTIFY;
  }
  damage_.SetMaxArmor(0);
  damage_.SetArmor(0);
  damage_.SetCanHeal(false);
  damage_.SetRepairable(false);
  damage_.SetPushOnDamage(false);
  // A negative value marks a type that cannot be damaged; it still gets 1 hit point, so that it
  // does not count as having none.
  if (r->hitPoints >= 0) {
    damage_.SetMaxHitPoints(static_cast<float>(r->hitPoints));
    damage_.SetHitPoints(static_cast<float>(r->hitPoints));
  } else {
    damage_.SetMaxHitPoints(1);
    damage_.SetHitPoints(1);
    damage_.SetCanDamage(false);
  }
  if (r->debrisType[0]) {
    const CDebrisMgr* debris = CDebrisMgr::Instance();
    if (const DebrisRecord* record = debris ? debris->GetDebrisByName(r->debrisType) : nullptr)
      damage_.debrisId = record->nId;
  }
  if (ocs) {
    // Assigned rather than merged: the create flags become exactly the set gathered in
    // flagsToAdd_.
    ocs->flags = flagsToAdd_;
    ocs->flags2 = flags2ToAdd_;
  }
}

// ---- Alarm ----

Alarm::Alarm() {
  // Destroy then skips the removal, so a destroyed alarm stays in the level.
  damage_.removeWhenDestroyed = 0;
  defaultDebris_ = "Metal small";
}

// Before the prop's own creation.
void Alarm::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (ocs && HasCreationProperties(kind)) {
    activateMessage_.ReadProp("ActivateMessage");
    activateTarget_.ReadProp("ActivateTarget");
    bool on = false;
    if (ReadPropBool("PlayerUsable", &on)) playerUsable_ = on;
  }
  Prop::OnPreCreate(ocs, kind);
}

void Alarm::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  IKRServer* s = g_pKRServer;
  if (kind != CREATE_RESTORED && s) {
    // FLAG_SOLID is taken off the object and out of flagsToAdd_ as well, because
    // Prop::InitialUpdate merges that mask back in right after.
    s->SetObjectFlags(GetHandle(), s->GetObjectFlags(GetHandle()) & ~static_cast<uint32_t>(FLAG_SOLID));
    flagsToAdd_ &= ~static_cast<uint32_t>(FLAG_SOLID);
  }
  Prop::OnInitialUpdate(ocs, kind);
}

template <class V, class Rec>
void Alarm::SaveFields(V& v, Rec& self) {
  v.i32(self.state_);
  v.u8(self.playerUsable_);
  v.str(self.activateMessage_);
  v.str(self.activateTarget_);
  v.u8(self.locked_);
}

// Its fields before the prop's.
void Alarm::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Prop::OnSave(msg, flags);
}

void Alarm::OnLoad(IKRMessage* msg, uint32_t flags) {
  // Reads in the order OnSave wrote: the alarm's fields, then the prop's. Swapping the two calls
  // would shift every value that follows.
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  Prop::OnLoad(msg, flags);
}

// Handles the alarm's own trigger words before passing the message to Prop, which also sees the
// same text.
uint32_t Alarm::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (id == MID_TRIGGER && s) {
    ForEachTriggerCommand(ReadTriggerText(msg), [&](const TriggerCommand& c) {
      if (c.Is("ACTIVATE")) {
        const ServerClassRecord* player = s->GetClass("CPlayerObj");
        // Compares the sender's class for equality, so a class derived from CPlayerObj would not
        // count as the player.
        const bool fromPlayer = player && sender && s->GetObjectClass(sender) == player;
        // PlayerUsable restricts only the player; other senders can always activate the alarm
        // while it still holds both a target and a message.
        if ((playerUsable_ || !fromPlayer) && activateTarget_.IsSet() && activateMessage_.IsSet()) {
          // Taken before sending: the alarm activates once, even when the message comes back.
          KeptString target, message;
          target.Adopt(activateTarget_.Release());
          message.Adopt(activateMessage_.Release());
          SendTriggerMsgToNamedObjectsFromHStrings(this, target.Get(), message.Get());
        }
      } else if (c.Is("LOCK")) {
        locked_ = 1;
      } else if (c.Is("UNLOCK")) {
        locked_ = 0;
      }
    });
  }
  const uint32_t result = Prop::HandleObjectMessage(sender, id, msg);
  // Checked after Prop's handler, so that the damage carried by this message is already counted.
  if (id == MID_DAMAGE && damage_.IsDead()) state_ = kDestroyed;
  return result;
}

// ---- ZipHook ----

ZipHook::ZipHook() {
  // The bits are only noted here; Prop::InitialUpdate merges them into the user flags and looks up
  // the default debris by name.
  userFlagsToAdd_ |= 0x40080;
  defaultDebris_ = "Metal small";
}
