#pragma once
// CBaseParticleSystemFX: the base of every effect that shows engine particles. It makes one
// particle-system object, sets it up (texture, gravity, particle radius, flags, blending),
// keeps it with its server object and fades or grows each particle over its life; the derived
// emitters decide what to emit. CBulletTrailFX (10) and CParticleExplosionFX (14) are the base
// with their own ids.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "drev/client/sfx/sfx_create_structs.h"

class CBaseParticleSystemFX : public CSpecialFX {
 public:
  static constexpr const char* kDefaultTexture = "SFX\\Particle\\particle.dtx";

  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;

  virtual bool SetupSystem();
  virtual void GetRandomColor(KRVector* colour);
  // The count thinned out with the camera's distance when distance scaling is on.
  virtual int32_t GetNumParticles(int32_t count);
  virtual void RemoveAllParticles();

  float ParticleRadius() const { return particleRadius_; }
  std::string_view Texture() const { return texture_; }
  bool IsFixedPosition() const { return bps_.bFixedPosition; }

 protected:
  // The base part of a struct, and the members reset to their defaults.
  void InitBase(const BPSCREATESTRUCT& bps);
  // The texture name, cut to the room of a create struct's name (null: the default).
  void SetTexture(const char* name) {
    if (!name) name = kDefaultTexture;
    const size_t n = std::min(std::strlen(name), sizeof texture_ - 1);
    std::memcpy(texture_, name, n);
    texture_[n] = '\0';
  }

  BPSCREATESTRUCT bps_;
  // In place: an effect is made with every shot.
  char texture_[128] = "SFX\\Particle\\particle.dtx";
  float gravity_ = -500;
  float particleRadius_ = 500;
  uint32_t particleFlags_ = 0;
  KRVector pos_;
  KRRotation rot_;
  KRVector offset_;
  KRVector minColour_{255, 255, 255};
  KRVector maxColour_{255, 255, 255};
  KRVector colourRange_;
};

template <uint8_t Id>
class CPlainParticleSystemFX : public CBaseParticleSystemFX {
 public:
  uint8_t GetSFXId() const override { return Id; }
};
using CBulletTrailFX = CPlainParticleSystemFX<SFX_BULLETTRAIL>;
using CParticleExplosionFX = CPlainParticleSystemFX<SFX_PARTICLEEXPLOSION>;
