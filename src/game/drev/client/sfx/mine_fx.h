#pragma once
// CMineFX (id 40): a pulsing translucent sphere around a mine, made the first time the
// sunglasses are in their mine-detecting mode (1) and shown only in that mode. Each pulse
// lasts a second, growing and shrinking between the two radii.
#include "drev/client/sfx/base_scale_fx.h"

struct MineMarkerParams {
  float initialScale = 0, finalScale = 0;
  float initialAlpha = 0, finalAlpha = 0;
  KRVector initialColour, finalColour;
};

class CMineFX : public CSpecialFX {
 public:
  CMineFX();
  ~CMineFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_MINE; }

  void ApplyMarkerParams(const MineMarkerParams& params);
  bool MarkerMade() const { return made_; }
  const CBaseScaleFX& Marker() const { return marker_; }
  float MinRadius() const { return mine_.size; }
  float MaxRadius() const { return mine_.radius; }

 private:
  MineFX mine_;  // size: the minimum radius, radius: the maximum
  BSCREATESTRUCT bs_;
  CBaseScaleFX marker_;
  bool made_ = false;
};
