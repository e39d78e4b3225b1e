#pragma once
// Line systems and weather. CBaseLineSystemFX makes the engine's line-system object;
// CLineSystemFX keeps a pool of its lines moving, placing them in a box around the object and
// leaving out those far from the camera; CNodeLinesFX (26) is a bare line system.
// CWeatherFX (27) fills a weather volume with rain (a line system with splash or ripple
// sprites where drops end) and snow (a particle system).
#include <array>
#include <vector>

#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/dynamic_light_fx.h"
#include "drev/client/sfx/particle_emitters_fx.h"

class CBaseLineSystemFX : public CSpecialFX {
 public:
  bool CreateObject(IKRClient* client) override;

 protected:
  KRVector pos_;
  KRRotation rot_;
};

class CNodeLinesFX : public CBaseLineSystemFX {
 public:
  bool Update() override { return clientObject_ && client_; }
  uint8_t GetSFXId() const override { return SFX_NODELINES; }
};

// LSCREATESTRUCT: a line system's look and motion (filled by the weather).
struct LSCREATESTRUCT : SFXCREATESTRUCT {
  uint32_t firstWord = 0;
  KRVector startColor, endColor;  // 0-1
  KRVector dims;                  // half extents of the box lines start in
  KRVector minVelocity, maxVelocity;
  KRVector position;
  float startAlpha = 0, endAlpha = 0;
  float burstWait = 0, burstWaitMin = 0, burstWaitMax = 0;  // 0.001 or less: continuous
  float linesPerSecond = 0, lineLifetime = 0, lineLength = 0;
  float viewDistance = 0;
};

class CLineSystemFX : public CBaseLineSystemFX {
 public:
  static constexpr uint32_t kMaxSlots = 2000;
  static constexpr int32_t kMaxLines = 4000;  // across every line system
  using ExpiryFn = void (*)(void* user, uint32_t slot);

  ~CLineSystemFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;

  void AddLine(uint32_t slot, bool initial);
  void RemoveSlotLine(uint32_t slot);
  void SetExpiry(ExpiryFn fn, void* user) {
    expiry_ = fn;
    expiryUser_ = user;
  }

  struct LineSlot {
    KRLine* line = nullptr;
    float life = 0;
    KRVector velocity;
  };
  const std::vector<LineSlot>& Slots() const { return slots_; }
  const LSCREATESTRUCT& Fields() const { return cs_; }
  // Lines of every line system now.
  static int32_t LineCount();

 private:
  LSCREATESTRUCT cs_;
  float viewDistanceSquared_ = 0;
  KRVector firstOffset_, secondOffset_;
  bool continuous_ = false;
  float nextWait_ = 0;
  float lastEmission_ = 0;
  // The part of a line the last placement owed: carried so that slow systems still refill.
  float carry_ = 0;
  bool firstUpdate_ = true;
  ExpiryFn expiry_ = nullptr;
  void* expiryUser_ = nullptr;
  std::vector<LineSlot> slots_;
};

class CWeatherFX : public CVolumeBrushFX {
 public:
  static constexpr int kSplashes = 20;
  ~CWeatherFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_WEATHER; }

  const CLineSystemFX& Rain() const { return rain_; }
  const CParticleSystemFX& Snow() const { return snow_; }
  const CBaseScaleFX& Splash(int i) const { return splashes_[i]; }
  int32_t SplashSurface() const { return splashSurface_; }
  float RainVelocity() const { return rainVelocity_; }

 private:
  bool CreateRain();
  bool CreateSnow();
  void CreateSplashes();
  static void OnRainLineExpired(void* user, uint32_t slot);

  uint32_t flags_ = 0;
  float viewDistance_ = 1000;
  float rainVelocity_ = 0, snowVelocity_ = 0;
  KRVector pos_, dims_, topCentre_;
  float bottom_ = 0, volume_ = 0;
  int32_t splashSurface_ = 0;
  bool splashesMade_ = false;
  bool firstUpdate_ = true;
  CLineSystemFX rain_;
  CParticleSystemFX snow_;
  std::array<CBaseScaleFX, kSplashes> splashes_;
  // Which splashes are shown: the weather alone shows and hides them.
  std::array<bool, kSplashes> splashShown_{};
};
