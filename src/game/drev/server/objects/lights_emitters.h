#pragma once
// Level objects whose look is a client effect: the ClientLightFX light and its wave kinds
// (effect 21), and the emitters Video (45), Fire (30), Lightning (28), ParticleSystem (3)
// and PolyGrid (1), plus CClientFX. Each writes its effect message once at its first
// InitialUpdate; the engine keeps it with the object for every client, also after a
// restore. User flag 0x1 switches the effect on and off.
#include <cstdint>

#include "drev/server/destructible.h"
#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/sfx_messages.h"

class ClientLightFX : public LevelObject<GameBase> {
 public:
  ClientLightFX();
  // Damage reaches GameBase and the destructible first; a light they report dead removes
  // itself.
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  CDestructible& Damage() { return damage_; }
  bool IsLit() const { return lightSwitch_ != 0; }
  float LifeTime() const { return lifeTime_; }
  float StartTime() const { return startTime_; }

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

  uint32_t lightSwitch_ = 1;
  uint32_t fromLevel_ = 1;
  float colour_[3] = {255, 255, 255};
  float intensityMin_ = 0.5f, intensityMax_ = 1.0f, intensityPhase_ = 0, intensityFreq_ = 4;
  int32_t intensityWaveform_ = 0;
  float radiusMin_ = 0, radiusMax_ = 500, radiusPhase_ = 0, radiusFreq_ = 0;
  int32_t radiusWaveform_ = 0;
  float lifeTime_ = -1;
  KeptString rampUpSound_, rampDownSound_;
  uint32_t useLightAnims_ = 1;
  float startTime_ = 0;
  uint32_t lightFlags_ = 0;
  float hitPoints_ = 1;
  CDestructible damage_;
};

// The light kinds differ only in the default waveform of their class table.
#define DREV_LIGHT_KIND(Name) \
  class Name : public ClientLightFX {};
DREV_LIGHT_KIND(SquareWaveLightFX)
DREV_LIGHT_KIND(SawWaveLightFX)
DREV_LIGHT_KIND(RampUpWaveLightFX)
DREV_LIGHT_KIND(RampDownWaveLightFX)
DREV_LIGHT_KIND(SineWaveLightFX)
DREV_LIGHT_KIND(Flicker1WaveLightFX)
DREV_LIGHT_KIND(Flicker2WaveLightFX)
DREV_LIGHT_KIND(Flicker3WaveLightFX)
DREV_LIGHT_KIND(Flicker4WaveLightFX)
DREV_LIGHT_KIND(StrobeWaveLightFX)
DREV_LIGHT_KIND(SearchWaveLightFX)
DREV_LIGHT_KIND(FlickerLight)
DREV_LIGHT_KIND(GlowingLight)
#undef DREV_LIGHT_KIND

// The abstract base of the emitters: an engine object without a model.
class CClientSFX : public LevelObject<BaseClass> {
 public:
  explicit CClientSFX(uint8_t objectType = 0) : LevelObject<BaseClass>(objectType) {}
};

// Video, Fire and ParticleSystem share one switch: ON, OFF and REMOVE.
class SwitchedEmitter : public CClientSFX {
 public:
  bool IsOn() const { return on_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;
  virtual void ReadProps() = 0;
  // The effect message: the SFXId, then the fields.
  virtual void Write(GameMessageWriter& w) = 0;
  uint32_t on_ = 1;
};

class Video : public SwitchedEmitter {
 protected:
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  void ReadProps() override;
  void Write(GameMessageWriter& w) override;
  KeptString video_;
};

class Fire : public SwitchedEmitter {
 public:
  const FireFXBody& Fields() const { return fx_; }

 private:
  void ReadProps() override;
  void Write(GameMessageWriter& w) override;
  FireFXBody fx_{100, 300, 125, 0, 3, {}, {1, 0.5f, 0.25f}, 1, 1, 1, 1, 0, 0};
};

class ParticleSystem : public SwitchedEmitter {
 public:
  ParticleSystem();
  const ParticleSystemFXBody& Fields() const { return fx_; }

 private:
  void ReadProps() override;
  void Write(GameMessageWriter& w) override;
  ParticleSystemFXBody fx_;
  uint32_t flags_ = 0;
  KeptString texture_;
};

class Lightning : public CClientSFX {
 public:
  Lightning();
  bool IsOn() const { return on_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  void ReadProps();
  uint32_t on_ = 1;
  LightningFXBody fx_;
  KeptString texture_;
};

class PolyGrid : public CClientSFX {
 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;

 private:
  void ReadProps();
  PolyGridFXBody fx_;
  KRVector color1_, color2_;
  bool dimsGiven_ = false;
  uint32_t numPolies_ = 160;
  KeptString sprite_;
};

class CClientFX : public LevelObject<BaseClass> {
 public:
  CClientFX() : LevelObject<BaseClass>(0) {}
  const char* FxName() const { return fxName_.Text(); }
  bool Loops() const { return loop_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  KeptString fxName_;
  uint32_t loop_ = 1;
};

extern const ServerClassRecord ClientLightFX_ClassRecord;
extern const ServerClassRecord CClientSFX_ClassRecord;
extern const ServerClassRecord Video_ClassRecord;
extern const ServerClassRecord Fire_ClassRecord;
extern const ServerClassRecord Lightning_ClassRecord;
extern const ServerClassRecord ParticleSystem_ClassRecord;
extern const ServerClassRecord PolyGrid_ClassRecord;
extern const ServerClassRecord CClientFX_ClassRecord;
