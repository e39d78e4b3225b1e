#pragma once
// CExplosionFX (id 36): plays an explosion's impact record once, at the explosion's place and
// radius, and goes at once (its CreateObject always fails, so the manager deletes it).
#include "drev/client/sfx/sfx_create_structs.h"

class CExplosionFX : public CSpecialFX {
 public:
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  uint8_t GetSFXId() const override { return SFX_EXPLOSION; }

 private:
  ExplosionFX f_;
};
