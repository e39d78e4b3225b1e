/*
 * Puts a rideable motorcycle or snowmobile into the level and joins it to the player who rides it.
 * An ACTIVATE trigger from a player goes through RideVehicle and SetPhysicsModel to MountVehicle,
 * which attaches the vehicle; a return to model 0 goes to ReleaseVehicle, which sets it down at
 * the player and calls Release. Object flag 0x1 decides whether the vehicle can be taken: Release
 * clears it and Update sets it again once the wait is over. Release relies on the home position,
 * rotation and size, which come from InitialUpdate or from a save.
 */
#include "drev/server/player/player_vehicle.h"

#include <cstdio>

#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/pickups/pickup_plugins.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/shared/surface_mgr.h"

BEGIN_CLASS_PROPS(PlayerVehicle)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\Motorcycle.abc", 0x4015)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\Motorcycle.dtx", 0x4001)
  ADD_VECTORPROP_VAL_FLAG(Scale, 0, 0, 0, 0x1)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Solid, false, 0x1)
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)
  ADD_BOOLPROP_FLAG(Shadow, true, 0x1)
  ADD_BOOLPROP_FLAG(MoveToFloor, true, 0x1)
  ADD_STRINGPROP_FLAG(VehicleType, "", 0x20000)
  ADD_REALPROP_FLAG(RespawnTime, -1, 0)
END_CLASS_PROPS_PLUGIN(PlayerVehicle, &Prop_ClassRecord, 0, &MakeObjectPlugin<CPlayerVehiclePlugin>)

// ---- The vehicle ----

uint32_t PlayerVehicle::HandleEngineMessage(uint32_t id, void* data, float argument) {
  switch (id) {
    case MID_PRECREATE: {
      defaultDebris_ = "Metal small";
      const uint32_t result = Prop::HandleEngineMessage(id, data, argument);
      // Comes after Prop's handling, so the flags, model and skins written here are the last word
      // on the creation struct.
      if (HasCreationProperties(CreateKindOf(argument))) ReadVehicleProps(static_cast<ObjectCreateStruct*>(data));
      return result;
    }
    case MID_INITIALUPDATE: {
      const uint32_t result = Prop::HandleEngineMessage(id, data, argument);
      // A restored vehicle skips this, since its current place would otherwise replace the loaded
      // home position.
      if (CreateKindOf(argument) != CREATE_RESTORED) InitialUpdate();
      return result;
    }
    case MID_UPDATE: Update(); break;
    default: break;
  }
  return Prop::HandleEngineMessage(id, data, argument);
}

void PlayerVehicle::ReadVehicleProps(ObjectCreateStruct* ocs) {
  if (!ocs) return;
  std::string type;
  if (ReadPropText("VehicleType", &type)) vehicleType_ = VehicleTypeFromName(type.c_str());
  ReadPropReal("RespawnTime", &respawnTime_);
  // Set before InitialUpdate, which writes effect_ into the message for the clients.
  effect_.vehicleType = static_cast<uint8_t>(vehicleType_);
  ocs->flags = (ocs->flags & ~0x2000u) | 0x8000u | 0x1000u;
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  // The prefix forms the attribute keys: type 1 reads MotorcycleModel, MotorcycleSkin and
  // MotorcycleSkin2. Any type but 1 and 2 keeps the model and skins already in the struct.
  const char* prefix = vehicleType_ == 1 ? "Motorcycle" : vehicleType_ == 2 ? "Snowmobile" : nullptr;
  if (!prefix) return;
  if (vehicleType_ == 1) flags2ToAdd_ |= 0x2u;
  if (vehicleType_ == 2) flagsToAdd_ |= 0x20u;
  if (!butes) return;
  char key[32];
  std::snprintf(key, sizeof key, "%sModel", prefix);
  butes->GetPlayerString(key, ocs->fileName, sizeof ocs->fileName);
  std::snprintf(key, sizeof key, "%sSkin", prefix);
  butes->GetPlayerString(key, ocs->skinNames[0], sizeof ocs->skinNames[0]);
  std::snprintf(key, sizeof key, "%sSkin2", prefix);
  butes->GetPlayerString(key, ocs->skinNames[1], sizeof ocs->skinNames[1]);
}

void PlayerVehicle::InitialUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  s->SetObjectUserFlags(self, s->GetObjectUserFlags(self) | 0x200000u);
  damage_.SetCanDamage(false);
  damage_.SetMass(10000.0f);
  // Taken once at the start, as Release later uses these values to put the vehicle back and to
  // restore its size.
  s->GetObjectPos(self, &homePos_);
  s->GetObjectRotation(self, &homeRot_);
  s->GetObjectDims(self, &homeDims_);
  GameMessageWriter w;
  w.U8(SFX_PLAYERVEHICLE);
  WritePlayerVehicleFX(w, effect_);
  IKRMessage* msg = s->StartSpecialEffectMessage(this);
  w.WriteTo(msg);
  s->EndMessage(msg);
}

void PlayerVehicle::Update() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // A positive timeOverride_ stands in for the game clock.
  const float t = timeOverride_ > 0.0f ? timeOverride_ : drev::compat::GetGameTime();
  // With respawnStart_ 100 and respawnDelay_ 30, an update at 129 only asks for another one, and
  // the first at 130 or later sets flag 0x1 and ends the polling until Release starts it again.
  if (t - respawnStart_ >= respawnDelay_) {
    s->SetObjectFlags(GetHandle(), s->GetObjectFlags(GetHandle()) | 0x1u);
    SetObjectNextUpdate(GetHandle(), 0.0f);
  } else {
    SetObjectNextUpdate(GetHandle(), 0.001f, true);
  }
}

uint32_t PlayerVehicle::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  // While flag 0x1 is clear the trigger mounts nobody, but the message still reaches Prop.
  if (id == MID_TRIGGER && s && (s->GetObjectFlags(GetHandle()) & 0x1u)) {
    const char* text = ReadTriggerText(msg);
    if (text && SameWord(text, "ACTIVATE")) {
      if (CPlayerObj* player = AsPlayerObj(s->HandleToObject(sender))) player->RideVehicle(this);
    }
  }
  return Prop::HandleObjectMessage(sender, id, msg);
}

void PlayerVehicle::Release() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  const KRVector zero;
  // A RespawnTime of 0 or more sends the vehicle home and makes it wait that many seconds. A
  // negative one, such as the default -1, leaves it where the rider got off, with no wait beyond
  // the next update.
  if (respawnTime_ >= 0.0f) {
    s->SetObjectPos(self, &homePos_);
    s->SetObjectRotation(self, &homeRot_);
    s->SetVelocity(self, &zero);
    s->SetAcceleration(self, &zero);
    respawnDelay_ = respawnTime_;
  } else {
    respawnDelay_ = 0.0f;
  }
  // ReleaseVehicle has given the vehicle the player's size, so its own is put back here, before
  // the move to the floor.
  if (s->SetObjectDims2(self, &homeDims_) == 1) s->SetObjectDims2(self, &homeDims_);
  s->SetVelocity(self, &zero);
  s->SetAcceleration(self, &zero);
  s->SetObjectFlags(self, s->GetObjectFlags(self) & ~(0x1u | 0x20000u));
  respawnStart_ = drev::compat::GetGameTime();
  SetObjectNextUpdate(self, 0.001f, true);
  MoveObjectToFloor(self);
}

// Saving and loading share this one walk, so both keep the same field order; changing it changes
// the save layout.
template <class V, class Rec>
void PlayerVehicle::SaveFields(V& v, Rec& self) {
  v.vec(self.homePos_);
  v.vec(self.homeDims_);
  v.rot(self.homeRot_);
  v.f32(self.respawnTime_);
  v.u8(self.vehicleType_);
  v.f32(self.respawnStart_);
  v.f32(self.respawnDelay_);
  v.f32(self.timeOverride_);
}

void PlayerVehicle::SaveVehicle(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void PlayerVehicle::LoadVehicle(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // effect_ is not saved, so its type is rebuilt from the loaded one.
  effect_.vehicleType = static_cast<uint8_t>(vehicleType_);
}

// ---- The rider ----

void CPlayerObj::RideVehicle(PlayerVehicle* vehicle) {
  IKRServer* s = g_pKRServer;
  if (!s || !vehicle) return;
  if (HeadInLiquid()) {
    s->PrintToConsole("Can't ride vehicles underwater!!!");
    return;
  }
  const int32_t type = vehicle->VehicleType();
  // Type 0 must stop here, because as a physics model 0 means on foot.
  if (type == 0) return;
  // Set before the model changes, so that MountVehicle attaches this vehicle instead of spawning a
  // new one.
  vehicle_ = vehicle->GetHandle();
  SetPhysicsModel(static_cast<uint8_t>(type), true);
}

void CPlayerObj::SetPhysicsModel(uint8_t model, bool notify) {
  IKRServer* s = g_pKRServer;
  if (model == physicsModel_) return;
  // Only marks the change as pending in the mask; nothing is sent from here.
  if (notify) physicsMask_ |= PHYS_MODEL;
  if (!s) {
    physicsModel_ = model;
    return;
  }
  const ObjectHandle self = GetHandle();
  if (model == 1 || model == 2) {
    MountVehicle(model);
  } else {
    s->SetObjectFlags(self, s->GetObjectFlags(self) | 0x800u);
    if (client) s->SetClientInfoFlags(client, s->GetClientInfoFlags(client) & ~0x08u);
    ReleaseVehicle();
  }
  physicsModel_ = model;
  // Both model bits are cleared first so that at most one is set: going from 1 to 0 removes 0x400
  // and adds nothing.
  uint32_t user = s->GetObjectUserFlags(self) & ~0xC00u;
  if (model == 1) user |= 0x400u;
  if (model == 2) user |= 0x800u;
  s->SetObjectUserFlags(self, user);
}

void CPlayerObj::MountVehicle(uint8_t model) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  // This flag and the client info flag 0x08 below are reversed by SetPhysicsModel when the player
  // goes back on foot.
  s->SetObjectFlags(self, s->GetObjectFlags(self) & ~0x800u);
  if (client) s->SetClientInfoFlags(client, s->GetClientInfoFlags(client) | 0x08u);
  // Reached without a vehicle when the model is set directly and not through RideVehicle; the new
  // one appears at the player's position and rotation.
  if (!vehicle_) {
    KRVector pos;
    KRRotation rot;
    s->GetObjectPos(self, &pos);
    s->GetObjectRotation(self, &rot);
    char text[96];
    std::snprintf(text, sizeof text, "PlayerVehicle VehicleType %s;Gravity 1", model == 1 ? "Motorcycle" : "Snowmobile");
    BaseClass* spawned = SpawnObject(text, pos, rot);
    if (!spawned) return;
    vehicle_ = spawned->GetHandle();
  }
  const KRVector offset;
  const KRRotation identity;
  void* token = nullptr;
  s->CreateAttachment(self, vehicle_, model == 1 ? "Motorcycle" : "Snowmobile", &offset, &identity, &token);
  s->CreateInterObjectLink(self, vehicle_);
  s->SetObjectUserFlags(vehicle_, s->GetObjectUserFlags(vehicle_) | 0x10u);
  s->SetObjectFlags(vehicle_, s->GetObjectFlags(vehicle_) & ~(0x20000u | 0x2000u | 0x1000u));
}

void CPlayerObj::ReleaseVehicle() {
  IKRServer* s = g_pKRServer;
  if (!s || !vehicle_) return;
  const ObjectHandle self = GetHandle();
  const ObjectHandle vehicle = vehicle_;
  // The local copy serves the rest of the method, while the player already counts as having no
  // vehicle.
  vehicle_ = 0;
  void* token = nullptr;
  if (s->FindAttachment(self, vehicle, &token) == KR_OK) {
    s->RemoveAttachment(token);
    s->SetObjectFlags(vehicle, s->GetObjectFlags(vehicle) | 0x1000u);
  }
  s->BreakInterObjectLink(self, vehicle);
  s->SetObjectUserFlags(vehicle, s->GetObjectUserFlags(vehicle) & ~0x10u);
  auto* object = dynamic_cast<PlayerVehicle*>(s->HandleToObject(vehicle));
  if (!object) return;
  KRVector pos, dims;
  const KRVector zero;
  s->GetObjectPos(self, &pos);
  s->GetObjectDims(self, &dims);
  s->SetObjectPos(vehicle, &pos);
  s->SetAcceleration(vehicle, &zero);
  s->SetVelocity(vehicle, &zero);
  // The player's size goes with the player's position, a space the player already fills; Release
  // then restores the vehicle's own size.
  s->SetObjectDims(vehicle, &dims);
  object->Release();
}
