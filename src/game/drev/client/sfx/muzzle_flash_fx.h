#pragma once
// CMuzzleFlashFX (32): the flash at a gun's muzzle, up to three pieces from the weapon's
// muzzle record: a dynamic light, a scale effect and a line of muzzle particles
// (CMuzzleFlashParticleFX). While it lives the pieces follow the "Flash" socket on one of the
// firer's attachments, or the firer's place plus the weapon's muzzle offset.
#include "drev/client/sfx/base_particle_system_fx.h"
#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/dynamic_light_fx.h"

class CMuzzleFlashParticleFX : public CBaseParticleSystemFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  bool Emit();
  // Re-arms a made system for the next shot; false without an object or a record.
  bool Reset(const MFPCREATESTRUCT& cs);

 private:
  MFPCREATESTRUCT cs_;
  float start_ = 0;
};

class CMuzzleFlashFX : public CSpecialFX {
 public:
  ~CMuzzleFlashFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  void Term() override;
  uint8_t GetSFXId() const override { return SFX_MUZZLEFLASH; }
  bool ResetFX();

  bool HasLight() const { return lightActive_; }
  bool HasScale() const { return scaleActive_; }
  bool HasParticles() const { return particlesActive_; }
  const CDynamicLightFX& Light() const { return light_; }
  const CBaseScaleFX& Scale() const { return scale_; }
  const CMuzzleFlashParticleFX& Particles() const { return particles_; }

 private:
  MUZZLEFLASHCREATESTRUCT cs_;
  CMuzzleFlashParticleFX particles_;
  CBaseScaleFX scale_;
  CDynamicLightFX light_;
  bool particlesActive_ = false, scaleActive_ = false, lightActive_ = false;
};

// The world place of the named socket on the first of the object's attachments that has it.
bool FindAttachedSocket(IKRClient* client, ObjectHandle object, const char* socket, KRVector* pos, KRRotation* rot);
