#pragma once
// Volume brushes: world-model containers (engine object type 9) that mark water, ice,
// corrosive or freezing liquid, poison gas, electricity, a bottomless drop, wind, cold air,
// filters, a safety net, a ladder or weather. Each tells the clients its fog, tint, light
// and sound filter (effect 11, or 27 for weather), may float a PolyGrid surface on its top,
// and acts on the objects inside it: the engine hands every volume, once a server step,
// the container-physics record of each object inside (engine message 9, argument 1), and
// the volume drags, pushes, marks (liquid, ladder) and damages them.
#include <cstdint>

#include "container_physics.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_player.h"

// A volume tells the player's movement report its current, liquid gravity, viscosity,
// friction and hidden switch through IVolumeFacts.
class VolumeBrush : public LevelObject<GameBase>, public IVolumeFacts {
 public:
  VolumeBrush(uint16_t containerCode = 12, uint32_t extraFlags = 0);

  virtual void ReadProps(ObjectCreateStruct* ocs);
  virtual void UpdatePhysics(ContainerPhysics* record);
  virtual void UpdateGravity(ContainerPhysics* record);
  virtual void WriteEffect(IKRMessage* msg);
  virtual void HandleTriggerText(const char* text);

  uint16_t ContainerCode() const { return containerCode_; }
  float Viscosity() const { return viscosity_; }
  float Friction() const { return friction_; }
  float Damage() const { return damage_; }
  int32_t DamageType() const { return damageType_; }
  float Gravity() const { return gravity_; }
  const KRVector& Current() const { return current_; }
  bool Hidden() const { return hidden_ != 0; }
  uint8_t SoundFilterId() const { return soundFilterId_; }
  ObjectHandle Surface() const { return surfaceObject_; }
  uint32_t SavedFlags() const { return savedFlags_; }

  KRVector VolumeCurrent() const override { return current_; }
  float VolumeLiquidGravity() const override { return gravity_; }
  float VolumeViscosity() const override { return viscosity_; }
  float VolumeFriction() const override { return friction_; }
  bool VolumeHidden() const override { return hidden_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;
  void OnEngineMessage(uint32_t id, void* data, float argument) override;

  void MakeSurface();
  bool IsLiquid() const { return containerCode_ == 1 || containerCode_ == 2 || containerCode_ == 4; }

  KeptString spriteSurfaceName_;
  ObjectHandle surfaceObject_ = 0;
  KRVector current_;
  KRVector surfaceColor1_{255, 255, 255}, surfaceColor2_{255, 255, 255};
  KRVector lastPosition_;
  KRVector fogColor_;
  KRVector tintColor_{255, 255, 255};
  KRVector lightAdd_;
  float viscosity_ = 0, friction_ = 1, damage_ = 0, surfaceHeight_ = 5, gravity_ = -200;
  float xScaleMin_ = 15, xScaleMax_ = 25, yScaleMin_ = 15, yScaleMax_ = 25;
  float xScaleDuration_ = 10, yScaleDuration_ = 10;
  float fogFarZ_ = 300, fogNearZ_ = -100;
  float surfaceAlpha_ = 0.7f;
  uint32_t numSurfacePolies_ = 160;
  uint32_t flagsToAdd_ = 0x21210000;
  uint32_t savedFlags_ = 0;
  int32_t damageType_ = 0;
  uint16_t containerCode_ = 12;
  int32_t showSurface_ = 1, fogEnable_ = 0, hidden_ = 0, additive_ = 0, multiply_ = 0, canPlayMovementSounds_ = 1;
  uint8_t sfxId_ = 11;
  uint8_t soundFilterId_ = 0;
};

class Ladder : public VolumeBrush {
 public:
  Ladder() : VolumeBrush(10) {}
  void UpdatePhysics(ContainerPhysics* record) override;
};

class Weather : public VolumeBrush {
 public:
  Weather();
  void ReadProps(ObjectCreateStruct* ocs) override;
  void UpdatePhysics(ContainerPhysics*) override {}
  void WriteEffect(IKRMessage* msg) override;

  uint32_t WeatherFlags() const { return weatherFlags_; }

 private:
  uint32_t weatherFlags_ = 0;
  float maxViewDistance_ = 1000;
};

// false for handle 0 and for volume brushes: rays pass through volumes.
int ObjectFilterNotVolumeBrush(ObjectHandle handle, void* userData);

extern const ServerClassRecord VolumeBrush_ClassRecord;
extern const ServerClassRecord Water_ClassRecord;
extern const ServerClassRecord Ladder_ClassRecord;
extern const ServerClassRecord EndlessFall_ClassRecord;
