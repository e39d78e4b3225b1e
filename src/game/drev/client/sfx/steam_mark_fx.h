#pragma once
// CSteamFX (35): a steam vent's client half, smoke-style particles blown along the server
// object's forward axis and a looping hiss that starts and stops with the vent. CMarkSFX
// (20): an impact mark laid on a surface that stays, fades and goes; a crowded spot moves an
// existing mark instead of adding one.
#include "drev/client/sfx/particle_emitters_fx.h"

class CSteamFX : public CSpecialFX {
 public:
  ~CSteamFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_STEAM; }
  void StopSound();

  const CSmokeFX& Particles() const { return smoke_; }
  HSOUNDDE Sound() const { return sound_; }

 private:
  SteamFXBody steam_;
  CSmokeFX smoke_;
  HSOUNDDE sound_ = 0;
  uint32_t lastUserFlags_ = 0;
};

class CMarkSFX : public CSpecialFX {
 public:
  static constexpr int kCrowdLimit = 11;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  void WantRemove(bool remove = true) override;
  uint8_t GetSFXId() const override { return SFX_MARK; }
  const MARKCREATESTRUCT& Fields() const { return cs_; }

 private:
  MARKCREATESTRUCT cs_;
  float created_ = 0;
};
