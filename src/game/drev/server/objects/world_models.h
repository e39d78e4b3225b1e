#pragma once
// World geometry with a behaviour: RotatingWorldModel spins a brush about up to three axes
// (spin-up and spin-down phases with their sounds, light animations "RWM_<name>_LA_<n>"
// following one axis), TranslucentWorldModel fades its alpha on CHANGEALPHA and may carry a
// lens flare, Terrain is always visible, solid and hit by rays, and TeleportPoint is the
// marker characters teleport to.
#include <cstdint>

#include "drev/server/objects/level_object.h"
#include "drev/server/objects/props.h"
#include "drev/server/objects/timers_flares.h"

class RotatingWorldModel : public LevelObject<GameBase> {
 public:
  enum SpinState : int32_t { kOff = 0, kOn = 1, kSpinningUp = 2, kSpinningDown = 3 };
  static constexpr int kMaxLightAnims = 16;

  RotatingWorldModel();
  ~RotatingWorldModel() override;

  int32_t State() const { return state_; }
  const KRVector& Speeds() const { return speeds_; }
  const KRVector& FullSpeeds() const { return fullSpeeds_; }
  KRVector Angles() const { return KRVector{pitch_, yaw_, roll_}; }
  int LightAnimCount() const { return lightAnimCount_; }
  uint32_t LightAnim(int i) const { return i >= 0 && i < lightAnimCount_ ? lightAnims_[i] : 0; }
  uintptr_t Sound() const { return sound_; }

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

  void Rotate();
  void PlayRotatingSound(const char* sound, bool loop);
  void RebuildLightAnims();
  float Now() const;

  CDestructibleModel damage_;
  KRVector speeds_, fullSpeeds_, spinUpTimes_, spinDownTimes_, remaining_;
  KRVector directions_{1, 1, 1};
  float lastUpdateTime_ = 0, spinStartTime_ = 0;
  float pitch_ = 0, yaw_ = 0, roll_ = 0;
  int32_t state_ = kOn;
  KeptString busySound_, spinUpSound_, spinDownSound_, shadowLights_;
  uintptr_t sound_ = 0;
  float soundRadius_ = 1000;
  int32_t boxPhysics_ = 1;
  uint32_t lightAnims_[kMaxLightAnims] = {};
  int lightAnimCount_ = 0;
  int32_t lightFrames_ = 1;
  int32_t shadowAxis_ = 0;
  int32_t rebuildLightAnims_ = 1;
};

class TranslucentWorldModel : public LevelObject<GameBase> {
 public:
  TranslucentWorldModel();

  float Alpha() const { return alpha_; }
  float TargetAlpha() const { return targetAlpha_; }
  const LensFlareBlock& Flare() const { return flare_; }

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

  float CurrentAlpha() const;
  void SetAlpha(float alpha);

  CDestructibleModel damage_;
  int32_t lensFlare_ = 0;
  float alpha_ = 1, targetAlpha_ = 1, fadeDuration_ = 0, fadeStart_ = 0;
  LensFlareBlock flare_;
  int32_t isKeyframed_ = 0;
};

class Terrain : public LevelObject<GameBase> {
 public:
  Terrain() : LevelObject<GameBase>(OT_WORLDMODEL) {}
  // After the base's initial update and load, the flags are made sure again.
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
};

class TeleportPoint : public LevelObject<BaseClass> {
 public:
  const KRVector& Rotation() const { return rotation_; }
  bool MovesToFloor() const { return moveToFloor_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  KRVector rotation_;
  uint8_t moveToFloor_ = 1;
};

extern const ServerClassRecord RotatingWorldModel_ClassRecord;
extern const ServerClassRecord TranslucentWorldModel_ClassRecord;
extern const ServerClassRecord Terrain_ClassRecord;
extern const ServerClassRecord TeleportPoint_ClassRecord;
