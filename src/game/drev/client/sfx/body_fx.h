#pragma once
// CBodyFX (id 38): the client half of a dead body. It has no object of its own; it plays the
// fall sounds of the surface under the body when the body's animation keys say so and fades
// the body's model out over three seconds once the server says the body is fading.
#include "drev/client/sfx/sfx_create_structs.h"

class CBodyFX : public CSpecialFX {
 public:
  static constexpr uint32_t kFadeState = 14;  // the body state of a fading body
  static constexpr float kFadeTime = 3.0f;

  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  void OnModelKey(ObjectHandle object, void* args) override;
  bool OnServerMessage(IKRMessage* msg) override;
  uint8_t GetSFXId() const override { return SFX_BODY; }

  uint32_t BodyState() const { return bodyState_; }
  uint8_t ClientId() const { return clientId_; }

 private:
  uint32_t bodyState_ = 0;
  uint8_t clientId_ = 255;
  float fadeTimer_ = kFadeTime;
  float fadeTime_ = kFadeTime;
};
