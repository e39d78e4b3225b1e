#pragma once
// CFireFX (id 30): a level fire built from one radius: a smoke column and two flame layers
// (smoke systems), a flickering light, a looping sound and, now and then, sparks made through
// the manager. The systems and the light follow the server object's on bit themselves; the
// fire switches only its sound and sparks with it.
#include <memory>

#include "drev/client/sfx/light_fx.h"
#include "drev/client/sfx/particle_emitters_fx.h"

class CFireFX : public CSpecialFX {
 public:
  ~CFireFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_FIRE; }

  float Radius() const { return radius_; }
  float SizeFactor() const { return g_; }
  const FireFXBody& Fields() const { return f_; }
  CSmokeFX* Smoke() const { return smoke_.get(); }
  CSmokeFX* Flame(int i) const { return (i == 0 ? flame1_ : flame2_).get(); }
  CLightFX* Light() const { return light_.get(); }
  uintptr_t Sound() const { return sound_; }

 private:
  // Makes one system from the shared description; false (and no system) on any failure.
  bool MakeSystem(std::unique_ptr<CSmokeFX>* out, SMCREATESTRUCT& sm, const char* textureKey);
  void PlayFireSound();

  FireFXBody f_;
  KRVector pos_;
  float radius_ = 20;
  float g_ = 0.2f;
  uintptr_t sound_ = 0;
  std::unique_ptr<CSmokeFX> smoke_, flame1_, flame2_;
  std::unique_ptr<CLightFX> light_;
};
