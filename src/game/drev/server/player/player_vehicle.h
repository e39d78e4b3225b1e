#pragma once
// PlayerVehicle: a motorcycle or snowmobile standing in a level. It is a Prop until the
// player activates it; the player then rides it (CPlayerObj::RideVehicle): the vehicle is
// attached at the player's socket and moves with it while the client drives the pair.
// When the player gets off, the vehicle is left where the player was or, with a respawn
// time, goes home hidden and reappears after that time.
#include <cstdint>

#include "drev/server/objects/props.h"
#include "drev/shared/sfx_messages.h"

class PlayerVehicle : public Prop {
 public:
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  // The rider left: home (with a respawn time) or stay, hidden until the delay passed.
  void Release();

  int32_t VehicleType() const { return vehicleType_; }
  float RespawnTime() const { return respawnTime_; }
  const KRVector& HomePosition() const { return homePos_; }
  float RespawnDelay() const { return respawnDelay_; }

 protected:
  // The vehicle's fields before the prop's.
  void OnSave(IKRMessage* msg, uint32_t flags) override { SaveVehicle(msg); Prop::OnSave(msg, flags); }
  void OnLoad(IKRMessage* msg, uint32_t flags) override { LoadVehicle(msg); Prop::OnLoad(msg, flags); }

 private:
  void ReadVehicleProps(ObjectCreateStruct* ocs);
  void InitialUpdate();
  void Update();
  void SaveVehicle(IKRMessage* msg);
  // The record's own fields, walked by SaveVehicle and LoadVehicle.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void LoadVehicle(IKRMessage* msg);

  int32_t vehicleType_ = 0;
  float respawnTime_ = -1.0f;
  KRVector homePos_;
  KRRotation homeRot_;
  KRVector homeDims_{10, 10, 10};
  float respawnStart_ = 0;
  float respawnDelay_ = 0;
  float timeOverride_ = 0;
  PVCREATESTRUCT effect_;
};

extern const ServerClassRecord PlayerVehicle_ClassRecord;
