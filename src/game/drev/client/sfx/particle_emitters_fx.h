#pragma once
// The emitters on the particle-system base: CParticleSystemFX (3), a level particle system
// that emits continuously or in bursts while its server object is on; CParticleShowerFX (4),
// one burst in a cone that fades; CSmokeFX (9), drifting puffs for a while; CRandomSparksFX
// (22), one burst of sparks in a cone. Positions handed to the engine are relative to the
// system object, velocities in units a second, colours 0-255.
#include "drev/client/sfx/base_particle_system_fx.h"

// The right, up and forward axes of a cone along the direction, snapped to the world axes
// when the direction nearly is one.
void GetConeAxes(IKRMath* math, const KRVector& direction, KRVector* right, KRVector* up, KRVector* forward);

class CParticleSystemFX : public CBaseParticleSystemFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_PARTICLESYSTEM; }
  const PSCREATESTRUCT& Fields() const { return cs_; }

 private:
  PSCREATESTRUCT cs_;
  bool firstUpdate_ = true;
  float nextWait_ = 0.01f;
  float lastEmission_ = 0;
  // The part of a particle the last emission owed: carried so that slow systems still emit.
  float carry_ = 0;
  KRVector boxMin_, boxMax_;
};

class CParticleShowerFX : public CBaseParticleSystemFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_PARTICLESHOWER; }

 private:
  PARTICLESHOWERCREATESTRUCT cs_;
  float start_ = 0;
};

class CSmokeFX : public CBaseParticleSystemFX {
 public:
  static constexpr const char* kSmokeTexture = "SFX\\Particle\\Smoke1.dtx";
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_SMOKE; }
  void SetDriftVelocities(const KRVector& minimum, const KRVector& maximum) {
    cs_.vMinDriftVel = minimum;
    cs_.vMaxDriftVel = maximum;
  }
  const SMCREATESTRUCT& Fields() const { return cs_; }

 private:
  SMCREATESTRUCT cs_;
  float start_ = -1;
  float lastEmission_ = -1;
};

class CRandomSparksFX : public CBaseParticleSystemFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_RANDOMSPARKS; }

 private:
  RANDOMSPARKSCREATESTRUCT cs_;
  float start_ = 0;
};
