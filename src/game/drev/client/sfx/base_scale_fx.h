#pragma once
// CBaseScaleFX (id 15; CObjSpriteFX, id 44, is the same with its own id): one sprite or model
// at a fixed place that changes colour, alpha and scale between a start and an end value over
// its lifetime, optionally after a delay, spinning or facing the camera.
#include "drev/client/sfx/sfx_create_structs.h"

class CBaseScaleFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_BASESCALE; }
  virtual void UpdateAlpha(float elapsed);
  virtual void UpdateScale(float elapsed);
  // Restarts a made effect from its first look; false without an object.
  bool Reset();

  const BSCREATESTRUCT& Fields() const { return cs_; }
  float StartTime() const { return startTime_; }
  float EndTime() const { return endTime_; }

 protected:
  BSCREATESTRUCT cs_;
  KRVector startColour_;
  float startTime_ = 0, endTime_ = 0, lastTime_ = 0;
  float angle_ = 0;
};

class CObjSpriteFX : public CBaseScaleFX {
 public:
  uint8_t GetSFXId() const override { return SFX_OBJSPRITE; }
};
