#pragma once
// CWeaponFX (6): one shot as the clients see it. While its object is being created it makes
// everything the shot looks and sounds like at both ends (shell casing, muzzle flash, fire
// sound, tracer and beams at the muzzle; mark, impact effect, surface effects, blood
// splats, water ripple and impact sound at the hit point), then fails so that the manager
// deletes it at once.
#include "drev/client/sfx/sfx_create_structs.h"

struct AmmoRecord;
struct WeaponRecord;

// The fire-effect bits the constant adds to every shot's FireFX flags, and the impact bit.
constexpr uint32_t kWeaponFireFlagsAlways = 0x1850;
constexpr uint32_t kWeaponImpactFlagsAlways = 0x4000;

class CWeaponFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  uint8_t GetSFXId() const override { return SFX_WEAPON; }
  void CreateBloodSplats();

  uint32_t FireFlags() const { return fireFlags_; }
  uint32_t ImpactFlags() const { return impactFlags_; }

 private:
  WeaponFX shot_;
  const WeaponRecord* weapon_ = nullptr;
  const AmmoRecord* ammo_ = nullptr;
  int32_t localClientId_ = 0;
  KRVector dir_;
  float length_ = 0;
  KRRotation shotRot_, surfaceRot_;
  uint32_t fireFlags_ = 0, impactFlags_ = 0;
};
