#pragma once
// CProjectileFX (id 19): the look of a flying projectile from its ammunition's ProjectileFX
// record: a smoke trail, a flare sprite, a light and a fly sound that stay on the projectile
// while it flies and go the moment it goes.
#include <memory>

#include "drev/client/sfx/particle_trail_fx.h"

struct ProjectileFXRecord;

using PROJECTILECREATESTRUCT = WireCreateStruct<ProjectileFX, WriteProjectileFX, ReadProjectileFX>;

class CProjectileFX : public CSpecialFX {
 public:
  ~CProjectileFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_PROJECTILE; }

  // Deletes the trail, removes the flare and the light and stops the fly sound.
  void RemoveParts();

  const ProjectileFXRecord* Record() const { return record_; }
  ObjectHandle Flare() const { return flare_; }
  ObjectHandle Light() const { return light_; }
  HSOUNDDE FlySound() const { return sound_; }
  bool HasTrail() const { return trail_ != nullptr; }

 private:
  ObjectHandle MakePart(uint8_t type, uint32_t flags, const KRVector& pos, const KRRotation& rot, const char* file);

  ProjectileFX ids_;
  const ProjectileFXRecord* record_ = nullptr;
  std::unique_ptr<CParticleTrailFX> trail_;
  ObjectHandle flare_ = 0;
  ObjectHandle light_ = 0;
  HSOUNDDE sound_ = 0;
};
