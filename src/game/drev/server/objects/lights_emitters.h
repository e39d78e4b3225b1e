#pragma once
// Level objects whose look is a client effect: the ClientLightFX light and its wave kinds
// (effect 21), and the emitters Video (45), Fire (30), Lightning (28), ParticleSystem (3)
// and PolyGrid (1), plus CClientFX. Each writes its effect message once at its first
// InitialUpdate; the engine keeps it with the object for every client, also after a
// restore. User flag 0x1 switches the effect on and off.
#include <cstdint>

#include "destructible.h"
#include "game_base.h"
#include "sfx_messages.h"

class ClientLightFX : public GameBase {
 public:
  ClientLightFX();
  ~ClientLightFX() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  CDestructible& Damage() { return damage_; }

 private:
  void ReadProps();
  void InitialUpdate();
  void WriteEffect();

  uint32_t lightSwitch_ = 1;
  uint32_t fromLevel_ = 1;
  float colour_[3] = {255, 255, 255};
  float intensityMin_ = 0.5f, intensityMax_ = 1.0f, intensityPhase_ = 0, intensityFreq_ = 4;
  int32_t intensityWaveform_ = 0;
  float radiusMin_ = 0, radiusMax_ = 500, radiusPhase_ = 0, radiusFreq_ = 0;
  int32_t radiusWaveform_ = 0;
  float lifeTime_ = -1;
  HSTRING rampUpSound_ = nullptr, rampDownSound_ = nullptr;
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
class CClientSFX : public BaseClass {
 public:
  explicit CClientSFX(uint8_t objectType = 0) : BaseClass(objectType) {}
};

// Video, Fire and ParticleSystem share one switch: ON, OFF and REMOVE.
class SwitchedEmitter : public CClientSFX {
 public:
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;
  bool IsOn() const { return on_ != 0; }

 protected:
  virtual void ReadProps() = 0;
  virtual void Write(GameMessageWriter& w) = 0;
  virtual void SaveOwn(IKRMessage* msg);
  virtual void LoadOwn(IKRMessage* msg);
  uint32_t on_ = 1;
};

class Video : public SwitchedEmitter {
 public:
  ~Video() override;

 private:
  void ReadProps() override;
  void Write(GameMessageWriter& w) override;
  void SaveOwn(IKRMessage* msg) override;
  void LoadOwn(IKRMessage* msg) override;
  HSTRING video_ = nullptr;
};

class Fire : public SwitchedEmitter {
 private:
  void ReadProps() override;
  void Write(GameMessageWriter& w) override;
  FireFXBody fx_{100, 300, 125, 0, 3, {}, {1, 0.5f, 0.25f}, 1, 1, 1, 1, 0, 0};
};

class ParticleSystem : public SwitchedEmitter {
 public:
  ~ParticleSystem() override;

 private:
  void ReadProps() override;
  void Write(GameMessageWriter& w) override;
  ParticleSystemFXBody fx_;
  uint32_t flags_ = 0;
  HSTRING texture_ = nullptr;
};

class Lightning : public CClientSFX {
 public:
  ~Lightning() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

 private:
  void ReadProps();
  uint32_t on_ = 1;
  LightningFXBody fx_;
  HSTRING texture_ = nullptr;
};

class PolyGrid : public CClientSFX {
 public:
  ~PolyGrid() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

 private:
  void ReadProps();
  PolyGridFXBody fx_;
  KRVector color1_, color2_;
  bool dimsGiven_ = false;
  uint32_t numPolies_ = 160;
  HSTRING sprite_ = nullptr;
};

class CClientFX : public BaseClass {
 public:
  CClientFX() : BaseClass(0) {}
  ~CClientFX() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

 private:
  HSTRING fxName_ = nullptr;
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
