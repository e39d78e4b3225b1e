#pragma once
// CShellCasingFX (12): one spent shell thrown out of a weapon. It flies to the gun's right and
// up, tumbles after its first bounce, clinks once on the surface it first hits, lies flat
// when it rests and goes 10 to 15 seconds after it was made.
#include "drev/client/sfx/client_physics.h"
#include "drev/client/sfx/sfx_create_structs.h"

class CShellCasingFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_SHELLCASING; }

  float ExpiryTime() const { return expiry_; }
  bool IsLanded() const { return landed_; }
  const ClientMovingObject& Motion() const { return motion_; }
  float Yaw() const { return yaw_; }

 private:
  KRRotation rot_;
  KRVector pos_, vel_;
  KRVector scale_{1, 1, 1};
  uint8_t weaponId_ = 255, ammoId_ = 255;
  uint32_t flags_ = 0x1;
  float expiry_ = 0;
  float pitch_ = 0, yaw_ = 0;
  float pitchSpeed_ = 0, yawSpeed_ = 0;
  bool landed_ = false;
  int32_t bouncesLeft_ = 3;
  ClientMovingObject motion_;
};
