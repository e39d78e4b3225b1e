#pragma once
// Level objects whose look is a client effect or a plain sprite: Steam (a jet of steam
// particles, effect 35, that can scald what stands in front of it and switch itself off),
// Sprinkles (up to eight kinds of drifting particles, effect 29, which the engine does not
// send), ScaleSprite (a sprite that can be damaged, destroyed, switched, laid flat on the
// wall behind it and given a lens flare) and ObjectiveSprite (the numbered marker of a
// mission objective, effect 44). Their trigger texts are compared whole.
#include <cstdint>
#include <string>

#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/objects/timers_flares.h"

// The steam's particle and sound values: what its effect message carries and its save keeps.
struct SteamCreateStruct {
  float range = 0, particleVelocity = 0, soundRadius = 0, particleRadius = 0;
  float startAlpha = 0, endAlpha = 0, startScale = 0, endScale = 0;
  float createDelta = 0, volumeRadius = 0;
  uint8_t particleCount = 0;
  KeptString soundName, particle;
  KRVector minDriftVel, maxDriftVel, color1, color2;

  // The creation properties (texts kept only when not empty).
  void ReadProp();
  // Takes every value of another struct; its texts move here.
  void TakeFrom(SteamCreateStruct& other);
  SteamFXBody Fields() const;
  // The saved fields, walked by the steam's save and load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
};

class Steam : public LevelObject<GameBase> {
 public:
  Steam() : LevelObject<GameBase>(0) {}

  // For code that makes a steam object (a breaking world model): takes the struct's values
  // (its texts pass to this object), then writes the effect and starts or sleeps as at
  // InitialUpdate.
  void Setup(SteamCreateStruct& fx, float lifetime, bool startActive);
  void TurnOn();
  void TurnOff();

  bool IsOn() const { return on_ != 0; }
  const SteamCreateStruct& Fx() const { return fx_; }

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

 private:
  void WriteEffect();
  void StartOrSleep();
  // Damages the first object the jet reaches within its range.
  void DoDamage(float amount);

  uint32_t on_ = 0;
  float damage_ = 0;
  float lifetime_ = -1;
  uint32_t startActive_ = 0;
  CTimer lifeTimer_;
  SteamCreateStruct fx_;
};

class Sprinkles : public LevelObject<BaseClass> {
 public:
  static constexpr int kMaxTypes = 8;
  struct Type {
    KeptString filename, skinName;
    uint32_t count = 0;
    float speed = 0, size = 0, spawnRadius = 0;
    KRVector anglesVel, colorMin, colorMax;
  };

  Sprinkles() : LevelObject<BaseClass>(0) {}

  int TypeCount() const { return typeCount_; }
  const Type& GetType(int i) const { return types_[i]; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;

 private:
  int typeCount_ = 0;
  Type types_[kMaxTypes];
};

class ScaleSprite : public LevelObject<GameBase> {
 public:
  static constexpr uint32_t kGlow = 0x20;
  static constexpr uint32_t kZBias = 0x4;

  ScaleSprite();

  const LensFlareBlock& Flare() const { return flare_; }
  uint32_t ExtraFlags() const { return extraFlags_; }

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

 private:
  void ApplyColour();

  KRVector scale_{1, 1, 1};
  KRVector colour_{1, 1, 1};
  float alpha_ = 1;
  uint32_t flushWithWorld_ = 0, rotatable_ = 0, startOn_ = 1;
  uint32_t extraFlags_ = 0;
  KeptString damagedFilename_, destroyedFilename_;
  LensFlareBlock flare_;
};

class ObjectiveSprite : public LevelObject<GameBase> {
 public:
  static constexpr const char* kCompleteSprite = "spr\\spr0039.spr";

  ObjectiveSprite() : LevelObject<GameBase>(OT_SPRITE) {}

  uint8_t ObjectiveNumber() const { return objectiveNumber_; }
  // The objective's own sprite ("spr\spr0040.spr" ... "spr\spr0043.spr").
  std::string OwnSprite() const;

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

 private:
  KRVector scale_{1, 1, 1};
  uint8_t objectiveNumber_ = 1;
  uint32_t on_ = 0;
};

extern const ServerClassRecord Steam_ClassRecord;
extern const ServerClassRecord Sprinkles_ClassRecord;
extern const ServerClassRecord ScaleSprite_ClassRecord;
extern const ServerClassRecord ObjectiveSprite_ClassRecord;
