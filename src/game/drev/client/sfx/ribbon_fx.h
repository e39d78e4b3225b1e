#pragma once
// Effects that draw camera-facing ribbons through an embedded CPolyLineFX: CLightningFX (28)
// strikes again and again after random delays with an optional flash light; CBeamFX (41) is
// a straight beam for a fixed time; CLaserTriggerFX (39) is a laser trigger's beam, seen only
// through the infrared sunglasses; CTracerFX (5) grows from the muzzle toward the impact,
// leaving fading segments.
#include <memory>
#include <string>

#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/poly_line_fx.h"

// The ribbon's initialisation: Init and CreateObject on a ribbon without a canvas yet, else
// the initialisation run directly. False when the first two fail.
bool InitRibbon(CPolyLineFX& ribbon, const PLFXCREATESTRUCT& cs, IKRClient* client);

class CLightningFX : public CSpecialFX {
 public:
  ~CLightningFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_LIGHTNING; }
  bool Strike();

  float StrikeStart() const { return strikeStart_; }
  float StrikeEnd() const { return strikeEnd_; }
  const CPolyLineFX& Ribbon() const { return ribbon_; }
  ObjectHandle LightObject() const { return light_; }

 private:
  void ShowLight(bool shown);
  PLFXCREATESTRUCT RibbonStruct() const;

  LightningFXBody lfx_;
  CPolyLineFX ribbon_;
  ObjectHandle light_ = 0;
  float strikeStart_ = 0, strikeEnd_ = 0;
  KRVector mid_;
  bool showLight_ = true;
  bool lastOn_ = true;
};

class CBeamFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle, IKRMessage*) override { return false; }
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_BEAM; }
  const CPolyLineFX& Ribbon() const { return ribbon_; }

 private:
  BEAMCREATESTRUCT cs_;
  CPolyLineFX ribbon_;
  bool firstUpdate_ = true;
  float start_ = 0;
};

class CLaserTriggerFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_LASERTRIGGER; }
  bool ComputeBeamEnds();
  void SetSpriteVisible(CBaseScaleFX& sprite, bool visible);

  const CPolyLineFX& Ribbon() const { return ribbon_; }
  const KRVector& BeamStart() const { return start_; }
  const KRVector& BeamEnd() const { return end_; }
  float Width() const { return width_; }
  bool SpritesMade() const { return spritesMade_; }
  const CBaseScaleFX& Sprite(int i) const { return sprites_[i]; }

 private:
  PLFXCREATESTRUCT RibbonStruct(float alpha, bool additive) const;

  LaserTriggerFX lt_;
  CPolyLineFX ribbon_;
  KRVector start_, end_;
  float width_ = 0;
  CBaseScaleFX sprites_[2];
  bool spritesMade_ = false;
  int shownInInfrared_ = -1;  // how the beam was last drawn (traced on a change), -1 not yet
};

class CTracerFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle, IKRMessage*) override { return false; }
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_TRACER; }
  float TravelTime() const { return travelTime_; }
  const CPolyLineFX& Ribbon() const { return ribbon_; }

 private:
  TRCREATESTRUCT cs_;
  CPolyLineFX ribbon_;
  KRVector dir_;
  float distance_ = 0, velocity_ = 0, travelTime_ = 0;
  KRVector head_;
  float start_ = 0, last_ = 0;
  bool firstUpdate_ = true;
};
