#pragma once
// CLightFX (id 21): a level light whose intensity and radius follow waveforms of game time,
// shown while its server object's user-flag bit 0x1 is set, and which drives the world light
// animation that belongs to it. The fire embeds one. EvaluateLightWaveform is the waveform
// function both use.
#include "drev/client/sfx/sfx_create_structs.h"

enum LightWaveform : uint8_t {
  LWF_NONE = 0,
  LWF_SQUARE = 1,
  LWF_SAW = 2,
  LWF_RAMPUP = 3,
  LWF_RAMPDOWN = 4,
  LWF_SINE = 5,
  LWF_FLICKER1 = 6,
  LWF_FLICKER2 = 7,
  LWF_FLICKER3 = 8,
  LWF_FLICKER4 = 9,
  LWF_STROBE = 10,
  LWF_SEARCH = 11,
};

// The value of waveform `kind` between minimum and maximum at `angle` radians. The angle is
// wrapped into [0, 2 pi) first, so negative frequencies and phases run the tables backwards
// rather than indexing below them. Kind 0 and unknown kinds give the maximum.
float EvaluateLightWaveform(uint8_t kind, float minimum, float maximum, float angle);

// The light's create struct: the wire layout plus the offset from the server object, which
// only the fire fills.
struct LIGHTFXCREATESTRUCT : LIGHTCREATESTRUCT {
  KRVector vOffset;
};

class CLightFX : public CSpecialFX {
 public:
  ~CLightFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_LIGHT; }

  void UpdateIntensity();
  void UpdateRadius();
  void SetRadius(float radius);
  void UpdateLightAnim(bool on);

  const LightFXBody& Fields() const { return f_; }
  float CurrentRadius() const { return radius_; }
  float IntensityFraction() const { return fraction_; }

 private:
  LightFXBody f_;
  KRVector offset_;
  float radius_ = 0;
  float fraction_ = 1.0f;
  uint32_t animGeneration_ = 0;
  bool haveGeneration_ = false;
};
