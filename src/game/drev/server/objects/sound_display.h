#pragma once
// Level objects that make sound or show something on the players' screens: SoundFX (a
// placed sound source), DisplayTimer (a countdown on every screen, game message 242),
// DisplayMeter (a 0-100 bar, 243), ScreenShake (217 to players in range) and CServerMark
// (an impact mark stuck to the struck object).
#include <cstdint>

#include "base_class.h"
#include "kr_types.h"

class SoundFX : public BaseClass {
 public:
  SoundFX() : BaseClass(0) {}
  ~SoundFX() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  uintptr_t PlayingSound() const { return sound_; }

 private:
  void ReadProps();
  void Play();
  void Stop();
  void Kill();

  uint32_t startOn_ = 1;
  HSTRING soundName_ = nullptr;
  uintptr_t sound_ = 0;
  float outerRadius_ = 0, innerRadius_ = 0;
  uint8_t volume_ = 0;
  uint8_t filterId_ = 0;
  float pitchShift_ = 1.0f;
  uint32_t ambient_ = 0, loop_ = 1, playAttached_ = 0;
  uint8_t priority_ = 0;
};

// The countdown of a DisplayTimer: game time of the start, its length, the pause time
// (0 when running).
struct DisplayCountdown {
  float start = 0, duration = 0, pauseTime = 0;
  float Reference(float now) const { return pauseTime > 0 ? pauseTime : now; }
  bool Stopped(float now) const { return Reference(now) - start >= duration; }
  float Left(float now) const { return Stopped(now) ? 0.0f : start + duration - Reference(now); }
};

class DisplayTimer : public BaseClass {
 public:
  DisplayTimer() : BaseClass(0) {}
  ~DisplayTimer() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  const DisplayCountdown& Countdown() const { return timer_; }

 private:
  void Start(float seconds);
  void Add(float seconds);
  void End();
  void Kill();
  void Display();

  HSTRING startCommand_ = nullptr;
  HSTRING endCommand_ = nullptr;
  uint32_t removeWhenDone_ = 1;
  DisplayCountdown timer_;
  bool killed_ = false;
};

class DisplayMeter : public BaseClass {
 public:
  static constexpr int kPhases = 5;

  DisplayMeter() : BaseClass(0) {}
  ~DisplayMeter() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  uint8_t Value() const { return value_; }

 private:
  struct PhaseData {
    int32_t value = 0;
    HSTRING command = nullptr;
  };
  void Show();
  void Display();
  void Hide();
  void TellCharacterMeter(bool show);

  PhaseData phases_[kPhases];
  uint32_t removeWhenEmpty_ = 1;
  uint8_t value_ = 0;
};

class ScreenShake : public BaseClass {
 public:
  ScreenShake() : BaseClass(0) {}
  ~ScreenShake() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

 private:
  void Shake();

  HSTRING sound_ = nullptr;
  float soundRadius_ = 500;
  KRVector amount_{1, 1, 1};
  int32_t shakesLeft_ = -1;
  float areaOfEffect_ = -1;
  float frequency_ = 1.0f;
};

// Where a shot hit: the struck object, the point and the surface normal.
struct MarkImpact {
  ObjectHandle struck = 0;
  KRVector point;
  KRVector normal;
};

class CServerMark : public BaseClass {
 public:
  CServerMark() : BaseClass(OT_SPRITE) {}
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  // Sticks the mark to the struck object; a mark that cannot be attached removes itself.
  void Setup(const MarkImpact& impact);
};

extern const ServerClassRecord SoundFX_ClassRecord;
extern const ServerClassRecord DisplayTimer_ClassRecord;
extern const ServerClassRecord DisplayMeter_ClassRecord;
extern const ServerClassRecord ScreenShake_ClassRecord;
extern const ServerClassRecord CServerMark_ClassRecord;
