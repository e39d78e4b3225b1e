#pragma once
// CPickupItemFX (id 23): turns a pickup about its vertical axis (one turn in about three
// seconds) while Rotate is set. CPlayerVehicleFX (id 42): records the type of a rideable
// vehicle; it follows its server object and draws nothing.
#include "drev/client/sfx/sfx_create_structs.h"

class CPickupItemFX : public CSpecialFX {
 public:
  static constexpr float kTurnRate = 2.0941856f;  // radians a second
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_PICKUPITEM; }
  const PICKUPITEMCREATESTRUCT& Fields() const { return f_; }

 private:
  PICKUPITEMCREATESTRUCT f_;
};

class CPlayerVehicleFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  uint8_t GetSFXId() const override { return SFX_PLAYERVEHICLE; }
  uint8_t VehicleType() const { return f_.vehicleType; }

 private:
  PVCREATESTRUCT f_;
};
