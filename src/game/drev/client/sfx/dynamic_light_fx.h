#pragma once
// CDynamicLightFX (id 7): a short-lived light whose radius follows a delay, rise, hold and
// fall envelope; it removes itself when the fall ends. CVolumeBrushFX (id 11): a volume
// brush's look and sound settings for its server object, marking liquid brushes.
#include "drev/client/sfx/sfx_create_structs.h"

class CDynamicLightFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_DYNAMICLIGHT; }
  const DLCREATESTRUCT& Fields() const { return cs_; }

 private:
  DLCREATESTRUCT cs_;
  float created_ = 0;
};

class CVolumeBrushFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override { return !wantRemove_; }
  uint8_t GetSFXId() const override { return SFX_VOLUMEBRUSH; }
  const VolumeBrushFX& Fields() const { return vb_; }

 protected:
  VolumeBrushFX vb_;
};
