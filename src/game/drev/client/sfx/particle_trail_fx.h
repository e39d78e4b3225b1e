#pragma once
// Smoke and blood trails behind a moving server object: CParticleTrailFX (2) makes a
// CParticleTrailSegmentFX (8) every segment time; each segment fills the path its object
// travelled with particles for its emission time, then fades out as a whole. Under water a
// smoke trail turns to bubbles and a blood trail makes nothing.
#include "drev/client/sfx/base_particle_system_fx.h"

class CParticleTrailFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_PARTICLETRAIL; }

 private:
  KRVector driftOffset_, colour1_, colour2_;
  float lifetime_ = 0, fadeTime_ = 0, segmentTime_ = 0;
  int32_t perPuff_ = 1;
  uint8_t type_ = 0;
  float lastSegment_ = -1;
  float emissionInterval_ = 0;
};

class CParticleTrailSegmentFX : public CBaseParticleSystemFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_PARTICLETRAILSEGMENT; }

 private:
  KRVector lastOffset_, driftOffset_;
  uint8_t type_ = 0;
  float lifetime_ = 0, fadeTime_ = 0, emissionInterval_ = 0;
  uint8_t perPuff_ = 1;
  bool firstUpdate_ = true;
  float start_ = -1, lastEmission_ = -1;
};
